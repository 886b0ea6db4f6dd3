/*
 * Passes log lines, content errors and addresses to their records first and then to whichever
 * optional outputs are set, and keeps the calendar clock.
 */
#include "platform/core/services.hpp"

#include <cmath>
#include <iostream>

namespace canopy {

void Log::debug(const std::string& line) {
    if (!enabled) return;
    lines_.push(line);
    if (echo) std::cerr << line << '\n';
    if (sink) sink(line, false);
}
void Log::error(const std::string& line) {
    if (!enabled) return;
    lines_.push(line);
    if (echo) std::cerr << "error: " << line << '\n';
    if (sink) sink(line, true);
}

void ContentErrors::report(const std::string& line) {
    lines.push_back(line);
    if (listener) listener(line);
}

void LocalClock::advance(double seconds) {
    fraction += seconds;
    // Whole seconds move to epochSeconds and the rest carries over: 0.75 plus 0.5 adds 1 and
    // leaves 0.25.
    double whole = std::floor(fraction);
    epochSeconds += static_cast<int64_t>(whole);
    fraction -= whole;
}

std::tm LocalClock::local() const {
    std::time_t t = static_cast<std::time_t>(epochSeconds);
    std::tm out{};
    gmtime_r(&t, &out);
    return out;
}

bool AppServices::openURL(const std::string& url) {
    urls.push(url);
    // With no opener set, the request counts as accepted.
    return opener ? opener(url) : true;
}

}  // namespace canopy
