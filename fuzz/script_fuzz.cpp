// Scenario-script parsing of arbitrary text: every malformed line is reported with FILE:LINE.
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "app/script/script_parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto r = canopy::script::parseScript(text, "fuzz.scn");
    if (r.error && r.error->describe().rfind("fuzz.scn:", 0) != 0) {
        std::fprintf(stderr, "error without FILE:LINE: %s\n", r.error->describe().c_str());
        __builtin_trap();
    }
    return 0;
}
