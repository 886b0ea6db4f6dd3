#pragma once
// The packed date-time form kept under "UnlockChestTime": the decimal text of a signed 64-bit integer
// whose bits 0-61 hold a moment in ticks (100 ns units since 0001-01-01 00:00:00) and whose bits 62-63
// say what the ticks mean: 0 unspecified (wall-clock ticks, taken as local), 1 UTC, 2 local (the
// ticks are UTC, read back in the current zone). The game writes only the local form (2), so its
// texts are negative numbers. Pure functions: no clock, no store.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace canopy::packed_time {

inline constexpr std::int64_t kTicksPerSecond = 10'000'000;
inline constexpr std::int64_t kTicksPerMinute = 60 * kTicksPerSecond;
inline constexpr std::int64_t kTicksPerHour = 60 * kTicksPerMinute;
inline constexpr std::int64_t kTicksPerDay = 24 * kTicksPerHour;
// Ticks of 1970-01-01 00:00:00 and of the last representable moment, 9999-12-31 23:59:59.9999999.
inline constexpr std::int64_t kUnixEpochTicks = 621'355'968'000'000'000;
inline constexpr std::int64_t kMaxTicks = 3'155'378'975'999'999'999;

// Ticks of a moment given in seconds since 1970 (plus a fraction of a second in [0, 1)); nothing when
// it falls outside 0001-01-01 .. 9999-12-31.
std::optional<std::int64_t> ticksFromEpoch(std::int64_t epochSeconds, double fraction = 0);

// The local moment `localTicks` in the local form, with the zone `utcOffsetTicks` ahead of UTC;
// nothing when the UTC moment falls outside the representable range.
std::optional<std::int64_t> packLocal(std::int64_t localTicks, std::int64_t utcOffsetTicks);

// The local moment a packed value stands for, read in the zone `utcOffsetTicks`; nothing for kind 3
// or a moment outside the representable range.
std::optional<std::int64_t> unpackToLocal(std::int64_t packed, std::int64_t utcOffsetTicks);

// Strict decimal: an optional '-', then 1..19 digits (no blanks, no '+', nothing after), within the
// signed 64-bit range.
std::optional<std::int64_t> parseInt64(std::string_view text);

// parseInt64 then unpackToLocal: the local moment stored as `text`, or nothing when it does not parse.
std::optional<std::int64_t> parseLocal(std::string_view text, std::int64_t utcOffsetTicks);
// The text to store for a local moment (nothing when out of range).
std::optional<std::string> formatLocal(std::int64_t localTicks, std::int64_t utcOffsetTicks);

// "YYYY-MM-DD HH:MM:SS" of a tick count (for log lines).
std::string calendarText(std::int64_t ticks);

// The hours (0-23, days dropped), minutes and seconds components of a non-negative span of ticks.
struct SpanParts {
    std::int64_t days = 0;
    int hours = 0, minutes = 0, seconds = 0;
};
SpanParts spanParts(std::int64_t spanTicks);

}  // namespace canopy::packed_time
