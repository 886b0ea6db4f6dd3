// canopy_shotcheck [--verbose] --dir DIR CHECKFILE...: tests the window runs' screenshots.
#include <cstdio>
#include <string>
#include <vector>

#include "shotcheck.hpp"

// Options are all read before any file is checked, so --dir applies to every check file wherever
// it stands, and the last one given wins.
int main(int argc, char** argv) {
    std::string dir = ".";
    bool verbose = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--dir" && i + 1 < argc)
            dir = argv[++i];
        else if (a == "--verbose")
            verbose = true;
        else
            files.push_back(a);
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: canopy_shotcheck [--verbose] --dir DIR CHECKFILE...\n");
        return 2;
    }
    int passed = 0, failed = 0;
    std::vector<std::string> errors;
    for (const std::string& f : files)
        failed += canopy::shotcheck::runChecks(f, dir, verbose, passed, errors);
    for (const std::string& e : errors) std::printf("error: %s\n", e.c_str());
    std::printf("%d passed, %d failed\n", passed, failed);
    // Errors outrank failures: 2 means some check could not be carried out (or no file was named),
    // 1 that pictures failed, 0 that neither happened.
    return errors.empty() ? (failed ? 1 : 0) : 2;
}
