/*
 * Checks number formatting and parsing with tables of input and expected result, plus a sweep over
 * random floats. The sweep joins the two directions: it formats a float, counts the digits in the
 * text, then parses that text and compares the result with the float it started from.
 */
#include "platform/text.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

namespace canopy {
namespace {

TEST(TextFormatFloat, Table) {
    // The input is a double so that a row can hold 1e300, which no float can.
    struct Case {
        double in;
        const char* out;
    };
    const Case cases[] = {
        {37, "37"},
        {37.5, "37.5"},
        {12.3f, "12.3"},
        {0.3f, "0.3"},
        {0.1, "0.1"},
        {-0.5, "-0.5"},
        {1e-7, "0.0000001"},
        {123456789, "123456800"},  // 7 significant digits, then zeros
        {-0.0, "0"},
        {0, "0"},
        {100, "100"},
        {1000000, "1000000"},
        {16777216, "16777220"},
        {1.0f / 3.0f, "0.3333333"},
        {2.0f / 3.0f, "0.6666667"},
        {0.15f, "0.15"},
        {1e-4f, "0.0001"},
        {0.00012345f, "0.00012345"},
        {-1234.5678f, "-1234.568"},
        {3.14159265358979, "3.141593"},
        {0.99999994f, "0.9999999"},
        {0.01f, "0.01"},  // the float lies just below 0.01
        {1e11f, "100000000000"},
        {1e10, "10000000000"},
        {0.016666668f, "0.01666667"},
        {NAN, "NaN"},
        {INFINITY, "Infinity"},
        {-INFINITY, "-Infinity"},
        {1e300, "Infinity"},  // beyond a float
    };
    for (const auto& c : cases) EXPECT_EQ(formatFloat(c.in), c.out) << "input " << c.in;
}

// Over many random floats: never an exponent, at most 7 significant digits, and exact read-back
// whenever the float's own shortest form needs no more than 7 digits.
TEST(TextFormatFloat, ShortestRoundTripWithinSevenDigits) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::uint32_t> bits;
    for (int i = 0; i < 20000; ++i) {
        std::uint32_t b = bits(rng);
        float f;
        std::memcpy(&f, &b, sizeof f);
        if (!std::isfinite(f)) continue;
        // Odd rounds keep only the fraction and scale it by 2^-19 to 2^19, so magnitudes stay
        // below 524288. Floats from 2^23 up have no fraction and become zero here.
        if (i % 2) f = std::ldexp(std::fmod(f, 1.0f), (i % 40) - 20);  // bias towards everyday magnitudes
        const std::string s = formatFloat(f);
        ASSERT_EQ(s.find_first_of("eE"), std::string::npos) << s;
        // Significant digits: no sign or point, no leading zeros, and no trailing zeros of a whole
        // number (those are padding).
        std::string sig;
        for (char c : s)
            if (c >= '0' && c <= '9') sig += c;
        // For "0" no other digit is found, so the erase runs to the end and leaves sig empty.
        sig.erase(0, sig.find_first_not_of('0'));
        if (s.find('.') == std::string::npos) sig.erase(sig.find_last_not_of('0') + 1);
        ASSERT_LE(sig.size(), 7u) << s;

        char shortest[32];
        // Without a precision, to_chars gives the shortest text that reads back as the same float.
        // It writes no terminating null, so the string below needs the returned end.
        auto end = std::to_chars(shortest, shortest + sizeof shortest, f).ptr;
        std::string sh(shortest, end);
        std::size_t shortDigits = 0;
        bool lead = true;
        for (char c : sh.substr(0, sh.find('e'))) {
            if (c < '0' || c > '9') continue;
            if (c != '0') lead = false;
            if (!lead) ++shortDigits;
        }
        auto back = parseFloat(s);
        ASSERT_TRUE(back) << s;
        // Where seven digits are enough, the round trip must be exact. Otherwise rounding to seven
        // digits costs at most 5e-7 of the value, which the 6e-7 tolerance covers. Zero also goes
        // there, with a tolerance of 0.
        if (shortDigits <= 7 && f != 0) {
            EXPECT_EQ(static_cast<float>(*back), f) << s << " vs shortest " << sh;
        } else {
            EXPECT_NEAR(*back, f, std::fabs(f) * 6e-7) << s;
        }
    }
}

TEST(TextFormatFloat, Vec3) { EXPECT_EQ(formatVec3({1, -2.5f, 0.3f}), "1 -2.5 0.3"); }

TEST(TextParse, IntTable) {
    struct Case {
        const char* in;
        std::optional<long long> out;
    };
    // The whole text must be a number: a stray space, a point or trailing letters give no value
    // rather than a partial one. The last two rows straddle the largest 64-bit value: one more is
    // refused, not clamped.
    const Case cases[] = {
        {"0", 0},
        {"42", 42},
        {"-7", -7},
        {"+7", 7},
        {"", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {"+-1", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"0x10", std::nullopt},
        {"12abc", std::nullopt},
        {"9223372036854775807", 9223372036854775807LL},
        {"9223372036854775808", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseInt(c.in), c.out) << "'" << c.in << "'";
}

TEST(TextParse, FloatTable) {
    struct Case {
        const char* in;
        std::optional<double> out;
    };
    const Case cases[] = {
        {"2", 2.0},
        {"-0.5", -0.5},
        {"+0.25", 0.25},
        {".5", 0.5},
        {"1e-3", 1e-3},
        {"2.5E2", 250.0},
        {"", std::nullopt},
        {"1.5s", std::nullopt},
        {" 1", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1e999", std::nullopt},
        {"0x1p3", std::nullopt},
        {"1,5", std::nullopt},
        {"--1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseFloat(c.in), c.out) << "'" << c.in << "'";
}

}  // namespace
}  // namespace canopy
