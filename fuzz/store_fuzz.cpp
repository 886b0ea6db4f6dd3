// Opening a settings-store file (and its write-ahead log) of arbitrary bytes: the store always opens
// (moving a broken file aside and starting empty), reads work, and writes commit.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/store/settings_store.hpp"
#include "removed_at_exit.hpp"

using namespace canopy;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("canopy-store-fuzz-" + std::to_string(::getpid()));
    static const RemovedAtExit removed{dir};
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir);
    // An input is the database file, optionally followed by kWalMark and its write-ahead log, so
    // that the corpus holds real stores caught with commits still in the log.
    static constexpr std::string_view kWalMark = "\n--canopy-wal--\n";
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const auto mark = in.find(kWalMark);
    const std::string_view db = in.substr(0, mark);
    {
        std::ofstream out(dir / SettingsStore::kFileName, std::ios::binary);
        out.write(db.data(), static_cast<std::streamsize>(db.size()));
    }
    if (mark != std::string_view::npos) {
        const std::string_view wal = in.substr(mark + kWalMark.size());
        std::ofstream out(dir / (std::string(SettingsStore::kFileName) + "-wal"), std::ios::binary);
        out.write(wal.data(), static_cast<std::streamsize>(wal.size()));
    }
    SettingsStore s = SettingsStore::open(dir);
    for (const std::string& k : s.keys()) {
        (void)s.getInt(k, 0);
        (void)s.getFloat(k, 0);
        (void)s.getString(k, "");
    }
    s.setInt("fuzz", 1);
    if (!s.commit() && s.isPersistent()) {
        std::fprintf(stderr, "commit failed on a store that opened: %s\n", s.lastError().c_str());
        __builtin_trap();
    }
    return 0;
}
