// canopy — the game's entry point. Without options it plays; --headless runs without a window.
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/cli.hpp"
#include "app/game_host.hpp"

int main(int argc, char** argv) {
    // Memory the game frees stays with the process for its next use: scene loads free and take
    // again blocks of the same sizes, and every page handed back to the system is a page fault
    // (a zeroed page) when it is taken again. The heap's top is not trimmed and big blocks come
    // from the heap instead of mappings of their own. The peak is what it was.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest the allocator takes
    std::vector<std::string> args(argv + 1, argv + argc);
    // The drivers end the process once the store is saved and the logs written, without taking the
    // game apart (GameHost::finish).
    canopy::GameHost::setQuickExit(true);
    int status = canopy::runCli(args);
    // Progress the settings store could not write is lost: never a success.
    if (status == 0 && canopy::GameHost::progressLostAtExit()) status = 1;
    return status;
}
