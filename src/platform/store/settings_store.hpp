#pragma once
// Persistent key/value settings (options, progress flags, last-used choices).
//
// Reads are served from an in-memory map; writes change that map at once and are queued. The engine
// calls commit() once per frame, which writes everything queued in one SQLite transaction (WAL mode,
// synchronous=NORMAL: a committed frame survives a crash of the game, and becomes durable against
// power loss at the next checkpoint). Checkpoints run on a helper thread so a frame never waits for
// a sync. save() commits and checkpoints with a full sync; call it at natural pauses (menus, level
// end, quit). Destruction commits what is still queued (best effort) and checkpoints.
//
// A failed commit (disk full, I/O error, file locked by another process) keeps every queued change
// queued and is retried by the next commit(); the in-memory view is always what the game wrote.
//
// A settings file that cannot be used (not a database, corrupt, foreign or newer schema, bad values)
// is moved aside under a dated name next to it, the store starts empty and openError() says what
// happened. If the file cannot be opened or moved aside, the store runs in memory only for the
// session (isPersistent() is false) and openError() says so.
//
// Thread-safety: a store is used from the main thread only. Internally, a file-backed store starts
// one helper thread the first time its log grows past SettingsOpenOptions::checkpointPages; the
// thread only runs SQLite checkpoints on its own connection and is joined on destruction. Configure
// FaultVfs from the main thread only.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace canopy {

enum class SettingType : std::uint8_t { None, Int, Float, String };

struct SettingsOpenOptions {
    // Local wall-clock time used only to name a broken file that is moved aside.
    std::chrono::system_clock::time_point now{};
    // SQLite VFS to open the file through; empty means the platform default. Tests pass
    // FaultVfs::kName to make chosen I/O calls fail.
    std::string vfs;
    // When the log holds this many pages (4 KiB each) after a commit, a helper thread copies it into
    // the database (a "checkpoint", which syncs). 0 leaves checkpoints to save() and closing.
    int checkpointPages = 1000;
};

class SettingsStore {
  public:
    static constexpr const char* kFileName = "settings.db";
    // Setters refuse keys and string values longer than this (one oversized value must not be able to
    // block every later commit). Nothing changes and lastError() explains.
    static constexpr std::size_t kMaxKeyBytes = 1024;
    static constexpr std::size_t kMaxStringBytes = std::size_t{1} << 20;

    // Opens or creates `dir`/settings.db (creating `dir` if needed). Never throws and always returns a
    // usable store; check openError() for problems. The first overload reads the system clock.
    static SettingsStore open(const std::filesystem::path& dir);
    static SettingsStore open(const std::filesystem::path& dir, const SettingsOpenOptions& options);
    // A store with no file behind it, for tests and tools.
    static SettingsStore inMemory();

    // $XDG_DATA_HOME/canopy when XDG_DATA_HOME is set to an absolute path, else ~/.local/share/canopy;
    // created if missing. Returns an empty path and sets *error when neither can be determined or the
    // directory cannot be created.
    static std::filesystem::path defaultDataDir(std::string* error = nullptr);
    // The same rule without touching the environment or the disk; null or empty arguments count as
    // unset. Returns an empty path when no directory can be derived.
    static std::filesystem::path dataDirFrom(const char* xdgDataHome, const char* home);
    // "YYYYMMDD-HHMMSS" in local time: the suffix of a moved-aside file.
    static std::string brokenFileStamp(std::chrono::system_clock::time_point now);

    SettingsStore(SettingsStore&&) noexcept;
    SettingsStore& operator=(SettingsStore&&) noexcept;
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;
    ~SettingsStore();

    // Reads return `def` when the key is absent or holds a value of another type.
    std::int32_t getInt(std::string_view key, std::int32_t def) const;
    float getFloat(std::string_view key, float def) const;
    std::string getString(std::string_view key, std::string_view def) const;
    bool hasKey(std::string_view key) const;
    SettingType typeOf(std::string_view key) const;  // None when absent
    std::vector<std::string> keys() const;           // every key, sorted bytewise
    std::size_t size() const;

    // Writing replaces the key's value and type. Returns false only for an oversized key or value.
    bool setInt(std::string_view key, std::int32_t value);
    bool setFloat(std::string_view key, float value);
    bool setString(std::string_view key, std::string_view value);
    bool deleteKey(std::string_view key);  // true when the key existed
    void deleteAll();

    // Writes every queued change in one transaction. Cheap when nothing is queued. On failure returns
    // false, sets lastError() and keeps the changes queued for the next call. A store without a file
    // (inMemory() or the fallback after a failed open) just drops the queue and returns true.
    bool commit();
    // commit(), then checkpoint the log into the database with a full sync so that everything written
    // so far survives power loss. Returns false (lastError() set) if any step failed.
    bool save();
    bool hasPendingChanges() const;

    bool isPersistent() const;                      // false for inMemory() and after a failed open
    const std::filesystem::path& filePath() const;  // the database file; empty when not persistent
    // Empty when the file opened normally; otherwise names the file and the cause.
    const std::string& openError() const;
    // Where a broken file was moved; empty when nothing was moved.
    const std::filesystem::path& movedAsidePath() const;
    // The most recent failure of a set/commit/save; cleared by the next successful commit or save.
    const std::string& lastError() const;

  private:
    struct Impl;
    explicit SettingsStore(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Test hook: a SQLite VFS that forwards to the platform default and can be told to fail chosen I/O
// calls. Open a store with SettingsOpenOptions::vfs = FaultVfs::kName. Counters and faults are global
// to the process and apply to every file opened through this VFS.
class FaultVfs {
  public:
    static constexpr const char* kName = "canopy-fault";
    enum class Op : int { Open, Read, Write, Sync, Truncate };

    // Registers the VFS (idempotent; not made the default). Returns false if SQLite refused.
    static bool install();
    // Lets `okCalls` more calls of `op` succeed, then fails the next one with `sqliteError` (0 = the
    // natural code: CANTOPEN, IOERR_READ, IOERR_WRITE, IOERR_FSYNC, IOERR_TRUNCATE). A sticky fault
    // keeps failing every later call until reset(); otherwise only that one call fails.
    static void failAfter(Op op, int okCalls, int sqliteError = 0, bool sticky = true);
    // Removes every fault and zeroes the counters.
    static void reset();
    static int calls(Op op);     // calls seen since reset(), failed ones included
    static int failures(Op op);  // calls failed since reset()
};

}  // namespace canopy
