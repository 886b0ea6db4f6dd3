// canopy — the game's entry point. Without options it plays; --headless runs without a window.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/cli.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return canopy::runCli(args);
}
