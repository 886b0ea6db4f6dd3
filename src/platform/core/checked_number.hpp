#pragma once
// Checked conversions for numbers that come from outside the program: content files, scenario
// scripts, stored values. A number the target type cannot hold is refused, never wrapped or cast:
// casting an out-of-range floating-point value to an integer is undefined behaviour, and a plain
// integer narrowing silently wraps (3000000000 read into an int would become -2147483648).
//
//   wholeAs<T>(x)    x as T when it is a whole number within T's range (NaN, infinities, fractions
//                    and out-of-range values give nothing)
//   nearestAs<T>(x)  x rounded to the nearest whole number, then as wholeAs (for counts derived from
//                    measured quantities, like frames in a duration)
//   floatOf(x)       x as a float; a finite x beyond the float range gives nothing (infinities and
//                    NaN stay what they are)
//   wholeRange<T>()  "a whole number from MIN to MAX", for the error a caller reports
#include <cmath>
#include <concepts>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace canopy {

template <class T>
concept WholeNumber = std::integral<T> && !std::is_same_v<T, bool>;

template <WholeNumber T>
constexpr std::optional<T> wholeAs(double x) {
    // Both bounds are powers of two (or 0), so they are exact as doubles: MIN is -2^(bits-1) or 0 and
    // the exclusive upper bound is 2^(bits-1) or 2^bits.
    constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double hiExclusive = 2.0 * static_cast<double>(std::numeric_limits<T>::max() / 2 + 1);
    if (!(x >= lo && x < hiExclusive)) return std::nullopt;  // NaN fails both comparisons
    if (std::trunc(x) != x) return std::nullopt;
    return static_cast<T>(x);
}

template <WholeNumber T, WholeNumber U>
constexpr std::optional<T> wholeAs(U x) {
    if (!std::in_range<T>(x)) return std::nullopt;
    return static_cast<T>(x);
}

template <WholeNumber T>
std::optional<T> nearestAs(double x) {
    return wholeAs<T>(std::round(x));
}

inline std::optional<float> floatOf(double x) {
    if (std::isfinite(x) && std::fabs(x) > static_cast<double>(std::numeric_limits<float>::max()))
        return std::nullopt;
    return static_cast<float>(x);
}

template <WholeNumber T>
std::string wholeRange() {
    return "a whole number from " + std::to_string(std::numeric_limits<T>::min()) + " to " +
           std::to_string(std::numeric_limits<T>::max());
}

}  // namespace canopy
