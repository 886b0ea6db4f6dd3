#pragma once
// Number <-> text rules shared by everything the game shows or stores as text: UI labels, settings
// values written as text, scenario output and logs. Locale-independent.
#include <optional>
#include <string>
#include <string_view>

#include "platform/math.hpp"

namespace canopy {

// The value as a 32-bit float, written with the fewest significant digits (at most 7) that read
// back to the same float, in fixed notation, never with an exponent and without a trailing ".0":
// 37 -> "37", 12.3f -> "12.3", 1e-7 -> "0.0000001", 123456789 -> "123456800", -0 -> "0".
// Non-finite values read "NaN", "Infinity", "-Infinity".
std::string formatFloat(double v);

// "x y z", each component by formatFloat.
std::string formatVec3(Vec3 v);

// Strict conversions: the whole text must be the number, with an optional sign and no blanks.
// parseInt takes decimal digits only and fails on overflow. parseFloat takes decimal or exponent
// notation ("2", "-0.5", ".5", "1e-3") and fails on anything that is not finite.
std::optional<long long> parseInt(std::string_view s);
std::optional<double> parseFloat(std::string_view s);

}  // namespace canopy
