#include "app/log_file.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace canopy {

namespace fs = std::filesystem;

std::string LogFile::defaultDir() {
    if (const char* x = std::getenv("XDG_STATE_HOME"); x && *x) return (fs::path(x) / "canopy").string();
    if (const char* h = std::getenv("HOME"); h && *h) return (fs::path(h) / ".local/state/canopy").string();
    return {};
}

LogFile::LogFile(std::string dir) : dir_(std::move(dir)) {
    if (dir_.empty()) return;
    std::error_code ec;
    fs::create_directories(dir_, ec);
    path_ = (fs::path(dir_) / "canopy.log").string();
    size_ = fs::exists(path_, ec) ? static_cast<long>(fs::file_size(path_, ec)) : 0;
}

void LogFile::rotate() {
    std::error_code ec;
    for (int i = 3; i >= 1; --i) {
        fs::path from = i == 1 ? fs::path(path_) : fs::path(path_ + "." + std::to_string(i - 1));
        fs::rename(from, path_ + "." + std::to_string(i), ec);
    }
    size_ = 0;
}

void LogFile::write(const std::string& line, bool isError) {
    if (path_.empty()) return;
    if (size_ > 1024 * 1024) rotate();
    std::ofstream out(path_, std::ios::app);
    if (!out) return;
    std::string text = (isError ? "error: " : "") + line + "\n";
    out << text;
    size_ += static_cast<long>(text.size());
}

}  // namespace canopy
