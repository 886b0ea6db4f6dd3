#pragma once
// A fuzzer's scratch folder in the temporary folder, removed when the run ends (libFuzzer ends by
// exit(), which runs static destructors). Hold it in a function-local static beside the folder.
#include <filesystem>
#include <system_error>

struct RemovedAtExit {
    std::filesystem::path dir;
    ~RemovedAtExit() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};
