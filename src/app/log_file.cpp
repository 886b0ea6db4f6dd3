/*
 * Appends lines to a size-rotated debug.log in a given folder; an empty folder name opens no file,
 * so every write is then dropped.
 */
#include "app/log_file.hpp"

#include <filesystem>

namespace canopy {

namespace fs = std::filesystem;

LogFile::LogFile(const std::string& dir) {
    if (dir.empty()) return;
    std::error_code ec;
    fs::create_directories(dir, ec);
    path_ = (fs::path(dir) / "debug.log").string();
    file_ = std::make_unique<diag::RotatingFile>(path_, 1024 * 1024, 3);
}

void LogFile::write(const std::string& line, bool isError) {
    if (file_) file_->append((isError ? "error: " : "") + line + "\n");
}

}  // namespace canopy
