#pragma once
#include <string>

namespace canopy {

// The game's log file under the XDG state directory ($XDG_STATE_HOME/canopy, or
// ~/.local/state/canopy): canopy.log, rotated to canopy.log.1 .. .3 when it passes 1 MB.
class LogFile {
  public:
    static std::string defaultDir();
    explicit LogFile(std::string dir);
    void write(const std::string& line, bool isError);
    const std::string& path() const { return path_; }

  private:
    void rotate();
    std::string dir_, path_;
    long size_ = 0;
};

}  // namespace canopy
