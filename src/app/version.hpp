#pragma once
// What this build is: the project version ("0.1.0") and the build id, the linker's hash of this very
// executable (hex), which tells two builds of one version apart. Replays carry both.
#include <string>

namespace canopy {

const char* version();
// Empty when the executable carries no build id note.
const std::string& buildId();
// "canopy 0.1.0 (build 1a2b...)"
std::string versionLine();

}  // namespace canopy
