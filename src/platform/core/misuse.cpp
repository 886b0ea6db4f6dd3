/*
 * Prints the message to stderr, flushes it and aborts the process, so it never returns.
 */
#include "platform/core/misuse.hpp"

#include <cstdio>
#include <cstdlib>

namespace canopy {

void misuse(std::string_view message) {
    std::fprintf(stderr, "canopy: engine misuse: %.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace canopy
