/*
 * Checks how a moment becomes one signed 64-bit number, and its decimal text, and how it is read
 * back. Moments are ticks counted from 0001-01-01; the top two bits of the number hold a kind and
 * the other 62 the ticks. The local form stores UTC, so writing subtracts the zone offset and
 * reading adds the offset given at that time. Ticks outside 0 to kMaxTicks, an unknown kind or
 * loose text must give nullopt instead of a wrapped value.
 */
#include "frontend/packed_date_time.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace canopy::packed_time {
namespace {

constexpr std::int64_t kHour = kTicksPerHour;
// 2026-01-01 12:00:00 UTC, the scenario clock's start.
constexpr std::int64_t kNewYearNoon = kUnixEpochTicks + 1767268800LL * kTicksPerSecond;

TEST(PackedDateTime, LocalFormOfKnownMoments) {
    struct Case {
        std::int64_t local, offset;
        std::string text;
    };
    // Kind 2 in the top two bits is -9223372036854775808 as a signed number, and the UTC ticks are
    // added to it. Noon is 639028656000000000 ticks, which gives the first text; the 5:30 offset
    // takes 198000000000 ticks off and gives the third.
    const std::vector<Case> cases = {
        {kNewYearNoon, 0, "-8584343380854775808"},
        {kNewYearNoon + 4 * kHour, 0, "-8584343236854775808"},
        // The same wall-clock noon in a zone 5:30 ahead is 5:30 earlier in UTC.
        {kNewYearNoon, 5 * kHour + 30 * kTicksPerMinute, "-8584343578854775808"},
        {0, 0, "-9223372036854775808"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatLocal(c.local, c.offset), c.text) << c.local << " " << c.offset;
        EXPECT_EQ(parseLocal(c.text, c.offset), c.local) << c.text;
    }
}

TEST(PackedDateTime, LocalFormIsReadBackInTheCurrentZone) {
    const std::vector<std::int64_t> offsets = {0, 5 * kHour + 30 * kTicksPerMinute, -8 * kHour, 14 * kHour};
    // The odd 7 ticks would expose any rounding to seconds. The 30-hour margins at both ends
    // exceed the largest shift between two of the offsets, 22 hours from +14 to -8, so no
    // combination leaves the valid range.
    const std::vector<std::int64_t> moments = {kNewYearNoon, kNewYearNoon + 26 * kHour + 7, kUnixEpochTicks,
                                               30 * kHour, kMaxTicks - 30 * kHour};
    for (std::int64_t written : offsets)
        for (std::int64_t read : offsets)
            for (std::int64_t t : moments) {
                const auto packed = packLocal(t, written);
                ASSERT_TRUE(packed) << t;
                EXPECT_LT(*packed, 0) << "the local form is a negative number";
                // Noon written at +5:30 is 06:30 UTC; read at -8:00 it becomes 22:30 on the day
                // before.
                EXPECT_EQ(unpackToLocal(*packed, read), t - written + read)
                    << t << " " << written << " " << read;
            }
}

TEST(PackedDateTime, KindsAndRanges) {
    const std::int64_t ticks = kNewYearNoon;
    const std::int64_t offset = 2 * kHour;
    // The shift is done unsigned because kinds 2 and 3 reach the sign bit. The ticks must be
    // non-negative and below 2^62 or they would spill into the kind; kMaxTicks + 1 still fits.
    const auto withKind = [](std::uint64_t kind, std::int64_t t) {
        return static_cast<std::int64_t>((kind << 62) | static_cast<std::uint64_t>(t));
    };
    EXPECT_EQ(unpackToLocal(withKind(0, ticks), offset), ticks) << "no zone: wall-clock ticks as they are";
    EXPECT_EQ(unpackToLocal(withKind(1, ticks), offset), ticks + offset) << "UTC";
    EXPECT_EQ(unpackToLocal(withKind(2, ticks), offset), ticks + offset) << "local, kept as UTC";
    EXPECT_EQ(unpackToLocal(withKind(3, ticks), offset), std::nullopt);
    EXPECT_EQ(unpackToLocal(withKind(0, kMaxTicks + 1), 0), std::nullopt);
    EXPECT_EQ(unpackToLocal(withKind(2, kMaxTicks), kHour), std::nullopt) << "read past the last moment";
    EXPECT_EQ(unpackToLocal(withKind(2, 0), -kHour), std::nullopt) << "read before the first moment";
    // All bits set means kind 3, which is refused whatever the offset.
    EXPECT_EQ(unpackToLocal(-1, 0), std::nullopt);
    EXPECT_EQ(packLocal(-1, 0), std::nullopt);
    EXPECT_EQ(packLocal(kMaxTicks + 1, 0), std::nullopt);
    // The range check applies to the UTC value that gets stored: local tick 0 in a zone one hour
    // ahead would be one hour before the first moment.
    EXPECT_EQ(packLocal(0, kHour), std::nullopt) << "UTC before the first moment";
    EXPECT_EQ(packLocal(kMaxTicks, -kHour), std::nullopt);
    // Subtracting the smallest 64-bit offset would overflow, so the offset has to be checked
    // before the arithmetic. The largest one lands far below tick 0.
    EXPECT_EQ(packLocal(kNewYearNoon, std::numeric_limits<std::int64_t>::min()), std::nullopt);
    EXPECT_EQ(packLocal(kNewYearNoon, std::numeric_limits<std::int64_t>::max()), std::nullopt);
}

TEST(PackedDateTime, StrictDecimalText) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
    };
    // The whole text must be an optional minus and digits, and both 64-bit limits are accepted
    // while one step past them is not. Twenty digits are refused even when leading zeros keep the
    // value at 1.
    const std::vector<Case> cases = {
        {"0", 0},
        {"-0", 0},
        {"42", 42},
        {"-8584343380854775808", -8584343380854775808LL},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"00000000000000000001", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"12a", std::nullopt},
        {"1.5", std::nullopt},
        {"--1", std::nullopt},
        {"tomorrow", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseInt64(c.text), c.value) << '"' << c.text << '"';
    // The explicit length keeps the zero byte and the 3 in view; a plain C string would end at
    // "12" and parse. The literal is split because "\03" would be read as a single octal escape.
    EXPECT_EQ(parseInt64(std::string_view("12\0"
                                          "3",
                                          4)),
              std::nullopt);
}

TEST(PackedDateTime, TextThatIsNoLocalMomentDoesNotParse) {
    // Two of these are valid integers but not local moments: -1 carries kind 3, and
    // -4611686018427387905 carries kind 2 with all 62 tick bits set, far beyond kMaxTicks.
    for (const char* text : {"", "garbage", "-1", "123abc", "-4611686018427387905", " -8584343380854775808"})
        EXPECT_EQ(parseLocal(text, 0), std::nullopt) << text;
}

TEST(PackedDateTime, TicksFromEpochSeconds) {
    EXPECT_EQ(ticksFromEpoch(0), kUnixEpochTicks);
    EXPECT_EQ(ticksFromEpoch(1767268800), kNewYearNoon);
    EXPECT_EQ(ticksFromEpoch(1767268800, 0.25), kNewYearNoon + kTicksPerSecond / 4);
    EXPECT_EQ(ticksFromEpoch(-62135596800LL), 0) << "0001-01-01";
    EXPECT_EQ(ticksFromEpoch(-62135596801LL), std::nullopt);
    // The fraction must yield exactly 9999999 ticks: one fewer misses kMaxTicks, one more leaves
    // the range.
    EXPECT_EQ(ticksFromEpoch(253402300799LL, 0.9999999), kMaxTicks) << "9999-12-31 23:59:59.9999999";
    EXPECT_EQ(ticksFromEpoch(253402300800LL), std::nullopt);
    // Scaling these seconds to ticks would overflow 64 bits, so the limits have to be tested
    // before multiplying.
    EXPECT_EQ(ticksFromEpoch(std::numeric_limits<std::int64_t>::max()), std::nullopt);
    EXPECT_EQ(ticksFromEpoch(std::numeric_limits<std::int64_t>::min()), std::nullopt);
}

TEST(PackedDateTime, CalendarText) {
    EXPECT_EQ(calendarText(0), "0001-01-01 00:00:00");
    EXPECT_EQ(calendarText(kUnixEpochTicks), "1970-01-01 00:00:00");
    EXPECT_EQ(calendarText(kNewYearNoon + 4 * kHour), "2026-01-01 16:00:00");
    EXPECT_EQ(calendarText(*ticksFromEpoch(1709164800)), "2024-02-29 00:00:00");
    // The last second of 29 February 2000, a century year that is a leap year because it divides
    // by 400.
    EXPECT_EQ(calendarText(*ticksFromEpoch(951782400 + 86399)), "2000-02-29 23:59:59");
    EXPECT_EQ(calendarText(kMaxTicks), "9999-12-31 23:59:59");
    EXPECT_EQ(calendarText(-1), "(out of range)");
}

TEST(PackedDateTime, SpanPartsDropTheDays) {
    // 26 hours split into 1 day and 2 hours, so `hours` alone does not tell the whole span. The
    // last term is one tick short of an eighth second.
    const auto p = spanParts(26 * kHour + 5 * kTicksPerMinute + 7 * kTicksPerSecond + kTicksPerSecond - 1);
    EXPECT_EQ(p.days, 1);
    EXPECT_EQ(p.hours, 2);
    EXPECT_EQ(p.minutes, 5);
    EXPECT_EQ(p.seconds, 7) << "parts of a second are cut, not rounded";
    const auto four = spanParts(4 * kHour - 1);
    EXPECT_EQ(four.hours, 3);
    EXPECT_EQ(four.minutes, 59);
    EXPECT_EQ(four.seconds, 59);
    // A negative span counts as nothing left and gives zeros, not negative parts.
    const auto none = spanParts(-5);
    EXPECT_EQ(none.hours + none.minutes + none.seconds, 0);
}

}  // namespace
}  // namespace canopy::packed_time
