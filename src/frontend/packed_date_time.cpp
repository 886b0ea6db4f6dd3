/*
 * Converts between local wall-clock ticks and one signed 64-bit number that carries a moment and a
 * two-bit kind, and between that number and its decimal text. Writing runs from formatLocal
 * through packLocal to the text; reading runs from parseLocal through parseInt64 to unpackToLocal,
 * with the caller supplying the zone offset on both sides. Bad input comes back as an empty
 * optional, and limits are checked before arithmetic that could overflow. No state is kept between
 * calls.
 */
#include "frontend/packed_date_time.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

namespace canopy::packed_time {

namespace {

constexpr std::uint64_t kKindShift = 62;
// The low 62 bits. kMaxTicks is about 3.16e18 and 2^62 about 4.61e18, so an in-range tick count
// never reaches the kind bits.
constexpr std::uint64_t kTicksMask = (std::uint64_t{1} << kKindShift) - 1;
constexpr std::uint64_t kLocalKind = 2;

bool inRange(std::int64_t ticks) { return ticks >= 0 && ticks <= kMaxTicks; }

// a + b when both are within the tick range's magnitude (no overflow: |a|, |b| < 2^62).
std::optional<std::int64_t> addTicks(std::int64_t a, std::int64_t b) {
    constexpr std::int64_t kLimit = std::int64_t{1} << 62;
    if (a <= -kLimit || a >= kLimit || b <= -kLimit || b >= kLimit) return std::nullopt;
    const std::int64_t sum = a + b;
    if (!inRange(sum)) return std::nullopt;
    return sum;
}

}  // namespace

std::optional<std::int64_t> ticksFromEpoch(std::int64_t epochSeconds, double fraction) {
    // The limits are compared in seconds first, because multiplying an unchecked epochSeconds by
    // kTicksPerSecond could overflow.
    constexpr std::int64_t kMinSeconds = -kUnixEpochTicks / kTicksPerSecond;
    constexpr std::int64_t kMaxSeconds = (kMaxTicks - kUnixEpochTicks) / kTicksPerSecond;
    if (epochSeconds < kMinSeconds || epochSeconds > kMaxSeconds) return std::nullopt;
    // A NaN, infinite or out-of-range fraction counts as zero instead of failing the whole
    // conversion.
    if (!std::isfinite(fraction) || fraction < 0 || fraction >= 1) fraction = 0;
    std::int64_t sub = std::llround(fraction * static_cast<double>(kTicksPerSecond));
    // Rounding can reach a full second: 0.99999999 gives 9999999.9, which rounds to 10000000 and
    // is cut to 9999999 so the moment stays within its second.
    if (sub >= kTicksPerSecond) sub = kTicksPerSecond - 1;
    const std::int64_t ticks = kUnixEpochTicks + epochSeconds * kTicksPerSecond + sub;
    if (!inRange(ticks)) return std::nullopt;
    return ticks;
}

std::optional<std::int64_t> packLocal(std::int64_t localTicks, std::int64_t utcOffsetTicks) {
    if (!inRange(localTicks)) return std::nullopt;
    // The minimum value has no positive counterpart, so negating it on the next line would
    // overflow.
    if (utcOffsetTicks == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
    const auto utc = addTicks(localTicks, -utcOffsetTicks);
    if (!utc) return std::nullopt;
    const std::uint64_t bits = static_cast<std::uint64_t>(*utc) | (kLocalKind << kKindShift);
    return static_cast<std::int64_t>(bits);
}

std::optional<std::int64_t> unpackToLocal(std::int64_t packed, std::int64_t utcOffsetTicks) {
    const std::uint64_t bits = static_cast<std::uint64_t>(packed);
    // The shift is done on the unsigned copy, so a negative packed value yields kind 2 or 3 and
    // not a sign-extended number.
    const std::uint64_t kind = bits >> kKindShift;
    const auto ticks = static_cast<std::int64_t>(bits & kTicksMask);
    if (!inRange(ticks)) return std::nullopt;
    switch (kind) {
        case 0:  // wall-clock ticks of no stated zone: taken as local
            return ticks;
        case 1:  // UTC
        case 2:  // local, kept as UTC
            return addTicks(ticks, utcOffsetTicks);
        default:
            return std::nullopt;
    }
}

std::optional<std::int64_t> parseInt64(std::string_view text) {
    bool negative = false;
    std::size_t i = 0;
    if (!text.empty() && text[0] == '-') {
        negative = true;
        i = 1;
    }
    // Refuses empty text and a lone minus. Leading zeros count toward the 19 digits.
    if (i == text.size() || text.size() - i > 19) return std::nullopt;
    std::uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');  // 19 digits fit in 64 bits
    }
    constexpr std::uint64_t kMaxPositive =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        // The negative side reaches one further: 9223372036854775808 is accepted only after a
        // minus, and is returned as a constant because the positive value does not fit the signed
        // type.
        if (magnitude > kMaxPositive + 1) return std::nullopt;
        if (magnitude == kMaxPositive + 1) return std::numeric_limits<std::int64_t>::min();
        return -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > kMaxPositive) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

std::optional<std::int64_t> parseLocal(std::string_view text, std::int64_t utcOffsetTicks) {
    const auto packed = parseInt64(text);
    if (!packed) return std::nullopt;
    return unpackToLocal(*packed, utcOffsetTicks);
}

std::optional<std::string> formatLocal(std::int64_t localTicks, std::int64_t utcOffsetTicks) {
    const auto packed = packLocal(localTicks, utcOffsetTicks);
    if (!packed) return std::nullopt;
    return std::to_string(*packed);
}

std::string calendarText(std::int64_t ticks) {
    if (!inRange(ticks)) return "(out of range)";
    // Days since 0001-01-01 to a civil date (proleptic Gregorian), by 400-year eras from 0000-03-01.
    const std::int64_t dayTicks = ticks % kTicksPerDay;
    // Years are counted from 1 March so that the leap day falls last. Tick 0 gives z = 306, then
    // doy 306, mp 10, day 1, month 1 and year 1.
    const std::int64_t z = ticks / kTicksPerDay + 366 - 60;  // days since 0000-03-01
    const std::int64_t era = z / 146097;
    const std::int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing by 365; the last term keeps the final day of an era
    // (146096) in year 399 instead of 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months run from March as 0 to February as 11; 153 is the length of five months in a row from
    // March.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    const std::int64_t secs = dayTicks / kTicksPerSecond;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", static_cast<long long>(year),
                  static_cast<long long>(month), static_cast<long long>(day),
                  static_cast<long long>(secs / 3600), static_cast<long long>(secs / 60 % 60),
                  static_cast<long long>(secs % 60));
    return buf;
}

SpanParts spanParts(std::int64_t spanTicks) {
    // A negative span reads as zero. Otherwise 90061 seconds' worth of ticks gives 1 day, 1 hour,
    // 1 minute and 1 second.
    if (spanTicks < 0) spanTicks = 0;
    SpanParts p;
    p.days = spanTicks / kTicksPerDay;
    p.hours = static_cast<int>(spanTicks / kTicksPerHour % 24);
    p.minutes = static_cast<int>(spanTicks / kTicksPerMinute % 60);
    p.seconds = static_cast<int>(spanTicks / kTicksPerSecond % 60);
    return p;
}

}  // namespace canopy::packed_time
