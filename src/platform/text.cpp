/*
 * Turns numbers into text and back. Formatting narrows the double to a float, tries ever longer
 * digit strings until one survives the trip through to_chars and from_chars, then places the
 * decimal point by hand. Parsing drops a leading plus and accepts the text only if from_chars
 * consumes it to the end. The functions share no state, so they can be called in any order.
 */
#include "platform/text.hpp"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace canopy {

namespace {

// std::from_chars takes no '+'; drop one, but leave "+-5" and "+" to fail.
std::string_view dropPlus(std::string_view s) {
    if (s.size() > 1 && s[0] == '+' && s[1] != '+' && s[1] != '-') s.remove_prefix(1);
    return s;
}

}  // namespace

std::string formatFloat(double v) {
    if (std::isnan(v)) return "NaN";
    // Tested before the narrowing cast, since converting a double beyond float's range is
    // undefined; a finite 1e39 therefore reads "Infinity".
    if (std::fabs(v) > FLT_MAX) return v > 0 ? "Infinity" : "-Infinity";
    const float f = static_cast<float>(v);
    // A nonzero double too small for a float, such as 1e-50, also ends here.
    if (f == 0) return "0";  // also -0

    // Shortest scientific form of at most 7 significant digits that reads back to f; when none
    // does, the 7-digit rounding.
    char buf[48];
    char* end = buf;
    for (int digits = 1; digits <= 7; ++digits) {
        end = std::to_chars(buf, buf + sizeof buf, static_cast<double>(f), std::chars_format::scientific,
                            digits - 1)
                  .ptr;
        float back = 0;
        auto [p, ec] = std::from_chars(buf, end, back);
        if (ec == std::errc() && p == end && back == f) break;
    }

    // buf holds "[-]d[.ddd]e(+|-)XX".
    std::string_view sci(buf, static_cast<std::size_t>(end - buf));
    const bool negative = sci.front() == '-';
    if (negative) sci.remove_prefix(1);
    const std::size_t e = sci.find('e');
    std::string mantissa;
    for (char c : sci.substr(0, e))
        if (c != '.') mantissa += c;
    while (mantissa.size() > 1 && mantissa.back() == '0') mantissa.pop_back();
    const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());

    std::string out = negative ? "-" : "";
    const int n = static_cast<int>(mantissa.size());
    // With mantissa 123, n is 3: exponent 1 splits it into 12.3, exponent 4 pads two zeros for
    // 12300, and exponent -2 puts one zero after the point for 0.0123.
    if (exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += mantissa;
    } else if (exponent >= n - 1) {
        out += mantissa;
        out.append(static_cast<std::size_t>(exponent - (n - 1)), '0');
    } else {
        out += mantissa.substr(0, static_cast<std::size_t>(exponent) + 1);
        out += '.';
        out += mantissa.substr(static_cast<std::size_t>(exponent) + 1);
    }
    return out;
}

std::string formatVec3(Vec3 v) { return formatFloat(v.x) + " " + formatFloat(v.y) + " " + formatFloat(v.z); }

std::optional<long long> parseInt(std::string_view s) {
    s = dropPlus(s);
    if (s.empty()) return std::nullopt;
    long long v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<double> parseFloat(std::string_view s) {
    s = dropPlus(s);
    if (s.empty()) return std::nullopt;
    double v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    // from_chars accepts "inf" and "nan", so the finiteness test is what rejects them; the pointer
    // test rejects trailing text such as "1.5x".
    if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace canopy
