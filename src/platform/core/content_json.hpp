#pragma once
// Reading authored JSON (scenes, prefabs, includes, animators, clips, materials, the build list):
// a size and nesting limit before parsing, and typed access whose errors name the file and the JSON
// pointer of the value ("content/scenes/x.json: /objects/3/name: expected a string").
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/checked_number.hpp"

namespace canopy::content {

// Larger files are refused unread: the biggest authored file is well under a tenth of this.
inline constexpr std::size_t kMaxFileBytes = 8u << 20;
// Deeper nesting of lists and objects is refused before parsing (the builders recurse over it).
inline constexpr int kMaxNesting = 512;

// The whole file, or false with err naming the file (cannot open, too large, cannot be read).
bool readFile(const std::string& file, std::string& text, std::string& err);
// Parses text read from file; false with err naming the file (nesting, syntax).
bool parse(const std::string& file, const std::string& text, nlohmann::json& out, std::string& err);

// The member of an object, or nothing (also when j is not an object).
const nlohmann::json* member(const nlohmann::json& j, const char* key);
// An object key as one step of a JSON pointer.
std::string pointerKey(const std::string& key);

// A JSON number as T when it is whole and T can hold it.
template <class T>
std::optional<T> wholeNumber(const nlohmann::json& j) {
    if (j.is_number_unsigned()) return wholeAs<T>(j.get<unsigned long long>());
    if (j.is_number_integer()) return wholeAs<T>(j.get<long long>());
    if (j.is_number_float()) return wholeAs<T>(j.get<double>());
    return std::nullopt;
}

// Typed reads of the members of one object at `ptr` in `file`. Each failure appends
// "FILE: PTR/KEY: expected ..." to errors and leaves `out` as it was; an absent optional member is fine.
struct Fields {
    const nlohmann::json& obj;
    const std::string& file;
    std::string ptr;
    std::vector<std::string>& errors;
    bool ok = true;

    bool text(const char* key, std::string& out, bool required = false);
    bool number(const char* key, float& out);
    bool flag(const char* key, bool& out);
    bool whole(const char* key, int& out);
    void fail(const std::string& sub, const std::string& what);
};

}  // namespace canopy::content
