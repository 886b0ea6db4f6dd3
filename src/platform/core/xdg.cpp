/*
 * Finds base directories from environment variables, read afresh on each call. Values that are not
 * absolute paths are passed over in favour of the next fallback.
 */
#include "platform/core/xdg.hpp"

#include <cstdlib>
#include <string_view>

namespace canopy::xdg {

namespace {
// An unset variable (null) and an empty one both fail here.
bool absolute(const char* v) { return v && v[0] == '/'; }
}  // namespace

std::filesystem::path home(const char* var, const char* underHome) {
    if (const char* v = std::getenv(var); absolute(v)) return v;
    if (const char* h = std::getenv("HOME"); absolute(h)) return std::filesystem::path(h) / underHome;
    return {};
}

std::vector<std::filesystem::path> dataDirs() {
    std::vector<std::filesystem::path> out;
    if (const char* env = std::getenv("XDG_DATA_DIRS")) {
        std::string_view rest = env;
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            const std::string_view entry = rest.substr(0, colon);
            if (entry.starts_with('/')) out.emplace_back(entry);
            // After the last entry the rest becomes empty and ends the loop. For "/a::rel:/b" the
            // result is /a and /b.
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    if (out.empty()) out = {"/usr/local/share", "/usr/share"};
    return out;
}

}  // namespace canopy::xdg
