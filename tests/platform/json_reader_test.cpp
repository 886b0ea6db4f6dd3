// The quick content reader gives what nlohmann's parser gives, value and kind alike, or declines.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/core/content_json.hpp"
#include "platform/core/json_reader.hpp"

using nlohmann::json;

namespace {

// Equal values of equal kinds all the way down (json's == counts 1u and 1 as equal).
::testing::AssertionResult same(const json& a, const json& b, const std::string& at = "") {
    if (a.type() != b.type()) return ::testing::AssertionFailure() << at << ": kinds differ";
    if (a.is_object()) {
        if (a.size() != b.size()) return ::testing::AssertionFailure() << at << ": sizes differ";
        for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
            if (ia.key() != ib.key()) return ::testing::AssertionFailure() << at << ": keys differ";
            if (auto r = same(*ia, *ib, at + "/" + ia.key()); !r) return r;
        }
        return ::testing::AssertionSuccess();
    }
    if (a.is_array()) {
        if (a.size() != b.size()) return ::testing::AssertionFailure() << at << ": sizes differ";
        for (std::size_t i = 0; i < a.size(); ++i)
            if (auto r = same(a[i], b[i], at + "/" + std::to_string(i)); !r) return r;
        return ::testing::AssertionSuccess();
    }
    if (a.is_number_float()) {  // bit for bit (-0.0, the last place)
        const double x = a.get<double>(), y = b.get<double>();
        if (std::memcmp(&x, &y, sizeof x) != 0)
            return ::testing::AssertionFailure() << at << ": " << x << " vs " << y;
        return ::testing::AssertionSuccess();
    }
    if (a != b) return ::testing::AssertionFailure() << at << ": " << a.dump() << " vs " << b.dump();
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(ContentJsonReader, ReadsWhatNlohmannReadsOrDeclines) {
    struct Case {
        const char* text;
        bool read;  // the quick reader takes it (otherwise nlohmann decides, error or value)
    };
    const Case cases[] = {
        {R"({"a": 1, "b": [true, false, null], "c": {"d": "e"}})", true},
        {R"( [ ] )", true},
        {R"({})", true},
        {R"("text with \" \\ \/ \b \f \n \r \t")", true},
        {R"({"k": 1, "k": [2], "k": {"x": 3}})", true},  // the last repeated key stands
        {R"({"k": {"x": 3}, "k": 4})", true},
        {"[0, -0, 7, -7, 999999999999999999, -999999999999999999]", true},
        {"[1.0, -0.0, 0.1, 1e2, 1E-2, 2.5e+3, 0.30000000000000004, 1.7976931348623157e308, 4.9e-324]", true},
        {"[18446744073709551615, 123456789012345678901234567890, -9223372036854775809]", false},  // long
        {"[1e400]", false},  // out of range: an error
        {R"("\u00e9 \ud83d\ude00")", false},
        {"\"caf\xc3\xa9\"", false},
        {"\xef\xbb\xbf{}", false},  // a byte order mark
        {"", false},
        {"  ", false},
        {"{", false},
        {"[1,]", false},
        {"{\"a\" 1}", false},
        {"[01]", false},
        {"[1.]", false},
        {"[.5]", false},
        {"[-]", false},
        {"[1e]", false},
        {"tru", false},
        {"nul", false},
        {"[1] 2", false},
        {"\"a\nb\"", false},  // a raw line break inside a string
        {"[\"\\x\"]", false},
        {"12abc", false},
    };
    for (const Case& c : cases) {
        json quick;
        const bool read = canopy::content::readSimpleJson(c.text, quick);
        EXPECT_EQ(read, c.read) << c.text;
        if (!read) continue;
        EXPECT_TRUE(same(quick, json::parse(c.text))) << c.text;
    }
    // Nesting as deep as a hostile file likes is left to nlohmann's parser, which does not recurse.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    json quick;
    EXPECT_FALSE(canopy::content::readSimpleJson(deep, quick));
    const std::string nested = std::string(100, '[') + std::string(100, ']');
    EXPECT_TRUE(canopy::content::readSimpleJson(nested, quick));
}

TEST(ContentJsonReader, EveryContentFileReadsAlikeAndErrorsKeepTheirWords) {
    int files = 0;
    for (const auto& f : std::filesystem::recursive_directory_iterator(CANOPY_CONTENT_DIR)) {
        if (f.path().extension() != ".json") continue;
        std::string text, err;
        ASSERT_TRUE(canopy::content::readFile(f.path().string(), text, err)) << err;
        json quick;
        ASSERT_TRUE(canopy::content::readSimpleJson(text, quick)) << f.path() << " is not read quickly";
        EXPECT_TRUE(same(quick, json::parse(text))) << f.path();
        ++files;
    }
    EXPECT_GT(files, 0);
    // A broken file is worded by nlohmann, as before.
    json out;
    std::string err;
    EXPECT_FALSE(canopy::content::parse("x.json", "{\"a\": [1, 2}", out, err));
    EXPECT_EQ(
        err.rfind("x.json: not valid JSON ([json.exception.parse_error.101] parse error at line 1, column 12",
                  0),
        0u)
        << err;
}
