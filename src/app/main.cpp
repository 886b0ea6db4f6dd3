// canopy — the game's entry point. Without options it plays; --headless runs without a window.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/cli.hpp"
#include "app/game_host.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // The drivers end the process once the store is saved and the logs written, without taking the
    // game apart (GameHost::finish).
    canopy::GameHost::setQuickExit(true);
    int status = canopy::runCli(args);
    // Progress the settings store could not write is lost: never a success.
    if (status == 0 && canopy::GameHost::progressLostAtExit()) status = 1;
    return status;
}
