#pragma once
#include <memory>
#include <string>

#include "platform/diag.hpp"

namespace canopy {

// The game's own log (the engine log, on in development builds only) as a file under the XDG
// state directory ($XDG_STATE_HOME/canopy, or ~/.local/state/canopy): debug.log, rotated to
// debug.log.1 .. .3 when it passes 1 MB. The diagnostic log beside it (canopy.log) is apart.
class LogFile {
  public:
    static std::string defaultDir() { return diag::stateDir(); }
    explicit LogFile(const std::string& dir);
    void write(const std::string& line, bool isError);
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    std::unique_ptr<diag::RotatingFile> file_;
};

}  // namespace canopy
