#pragma once
// GLSL programs: compiling and linking, and a cache of linked programs between runs in the driver's
// own binary format (where the driver offers program binaries). Needs a current GL context.
#include <string>

namespace canopy::render {

// Compiles and links a vertex and fragment shader; 0 with `error` on failure.
unsigned linkProgram(const char* vs, const char* fs, std::string& error);

// Linked programs kept as files under `dir` (one per source pair, named by a hash of the sources and
// the driver). A file that is missing, stale or refused by the driver is rebuilt from the sources;
// a cache that cannot be written costs only the next start's compile.
class ProgramCache {
  public:
    // `dir` empty: no cache. Call with a current context (it asks the driver what it offers).
    explicit ProgramCache(std::string dir);
    // Whether the driver offers program binaries.
    bool available() const { return available_; }
    unsigned link(const char* vs, const char* fs, std::string& error);
    int hits() const { return hits_; }

  private:
    std::string dir_;
    std::string driver_;  // renderer and version strings, part of every key
    bool available_ = false;
    int hits_ = 0;
};

}  // namespace canopy::render
