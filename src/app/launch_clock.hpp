#pragma once
// How long ago this process was launched, for start-up reports. Header-only and free of the game,
// so that the bare SDL2 + GL yardstick of the start-up benchmark measures the same way.
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace canopy::launch {

inline double msBetween(const timespec& from, const timespec& to) {
    return static_cast<double>(to.tv_sec - from.tv_sec) * 1e3 +
           static_cast<double>(to.tv_nsec - from.tv_nsec) / 1e6;
}

// Milliseconds since this process was started. The launcher's stamp (CANOPY_LAUNCH_NS, CLOCK_MONOTONIC
// nanoseconds taken just before it spawned us) is exact; without it the kernel's start time of the
// process (clock ticks of boot time) stands in. Negative when neither can be read.
inline double msSinceLaunch(bool& exact) {
    exact = false;
    if (const char* env = std::getenv("CANOPY_LAUNCH_NS"); env && *env) {
        char* end = nullptr;
        const unsigned long long ns = std::strtoull(env, &end, 10);
        if (end && *end == '\0') {
            timespec now{}, launch{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            launch.tv_sec = static_cast<time_t>(ns / 1000000000ull);
            launch.tv_nsec = static_cast<long>(ns % 1000000000ull);
            exact = true;
            return msBetween(launch, now);
        }
    }
    std::ifstream f("/proc/self/stat");
    std::string line;
    if (!std::getline(f, line)) return -1;
    auto paren = line.rfind(')');  // the command name may hold spaces and parentheses
    if (paren == std::string::npos) return -1;
    std::istringstream fields(line.substr(paren + 1));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i)
        if (i == 22) {
            const long ticks = sysconf(_SC_CLK_TCK);
            timespec now{};
            clock_gettime(CLOCK_BOOTTIME, &now);
            const double startMs = std::strtod(field.c_str(), nullptr) * 1e3 / static_cast<double>(ticks);
            return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6 - startMs;
        }
    return -1;
}

}  // namespace canopy::launch
