#pragma once
// A quick reader for the JSON the game's content is written in: ASCII text, the short escapes
// (\" \\ \/ \b \f \n \r \t), whole numbers of up to 18 digits and decimal numbers. What it reads it
// gives as exactly the value nlohmann::json::parse makes of the same text (objects keep the last of
// repeated keys, whole numbers stay unsigned or signed as written, decimals round as strtod's).
// Anything else, a \u escape, bytes outside ASCII, any syntax error, it declines (false, `out`
// unspecified): the caller parses that text with nlohmann, which also words the errors.
#include <nlohmann/json.hpp>
#include <string_view>

namespace canopy::content {

// Lists and objects nested deeper than this are declined (the reader recurses; nlohmann does not).
inline constexpr int kSimpleJsonMaxDepth = 128;

bool readSimpleJson(std::string_view text, nlohmann::json& out);

}  // namespace canopy::content
