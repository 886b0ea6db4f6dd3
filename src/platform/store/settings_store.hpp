#pragma once
// Persistent key/value settings (options, progress flags, last-used choices).
//
// Reads are served from an in-memory map; writes change that map at once and are queued. The engine
// calls commit() once per frame, which hands everything queued to the store's own thread; that thread
// writes it in one SQLite transaction while the next frame runs (WAL mode, synchronous=NORMAL: a
// written frame survives a crash of the game, and becomes durable against power loss at the next
// checkpoint, which also runs on that thread). So a frame lands in the file about a frame after its
// commit(), never torn. flush() waits until everything committed is written; save() also checkpoints
// with a full sync, so that on return everything written so far survives power loss: call it at
// natural pauses (menus, level end, quit). Destruction writes what is still queued (best effort) and
// checkpoints.
//
// A failed write (disk full, I/O error, file locked by another process) keeps every change it held
// and is retried with the next commit(); the in-memory view is always what the game wrote. commit()
// returns false while the latest write has failed, flush() and save() report the outcome of their own.
//
// A settings file that cannot be used (not a database, corrupt, foreign or newer schema, bad values)
// is moved aside under a dated name next to it, the store starts empty and openError() says what
// happened. If the file cannot be opened or moved aside, the store runs in memory only for the
// session (isPersistent() is false) and openError() says so. A file this process may not write is
// read and never touched: the store starts with its values, runs in memory only, and openError() says
// that progress will not be saved (a broken read-only file is reported and left as it is).
//
// Thread-safety: a store is used from the main thread only. Internally, a file-backed store starts
// one thread at its first commit, which alone uses the SQLite connection from then on, and joins it
// on destruction. Configure FaultVfs from the main thread only.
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
    // When the log holds this many pages (4 KiB each) after a write, the store thread copies it into
    // the database (a "checkpoint", which syncs). 0 leaves checkpoints to save() and closing.
    int checkpointPages = 1000;
    // False for a scratch store that its run removes at exit (scripts, the autoplay without a data
    // folder): every commit is still written through the log in one transaction, but nothing waits
    // for the disk (no sync, not even in save()), as a file removed at exit has nothing to keep across
    // a power cut. Leave it true for any store a later run may read.
    bool durable = true;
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
    // Moves on at every write (a set, a delete, a delete-all); no two stores and no two states of
    // one store share a value, and 0 is never one. A reader that keeps what it read under a revision
    // may use it while the revision stands (a value read every frame, for instance).
    std::uint64_t revision() const;

    // Hands every queued change to the store thread, to be written in one transaction. Cheap when
    // nothing is queued; never waits for the disk. Returns false (lastError() set) while the latest
    // write has failed; the changes stay queued and this call retries them. A store without a file
    // (inMemory() or the fallback after a failed open) just drops the queue and returns true.
    bool commit();
    // commit(), then waits until the store thread has written everything (it survives a crash of the
    // game from then on). Returns false (lastError() set) if that write failed.
    bool flush();
    // flush(), then checkpoint the log into the database with a full sync so that everything written
    // so far survives power loss. Returns false (lastError() set) if any step failed.
    bool save();
    // True while changes exist that are not yet in the file (queued, being written, or failed).
    bool hasPendingChanges() const;
    // True from a failed write until a retry succeeds: the game's progress is not reaching the file.
    // The window shows it; lastError() (as of the latest commit) says why.
    bool writeFailing() const;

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
    // While paused, calls of `op` wait (on whatever thread makes them) until it is resumed.
    static void setPaused(Op op, bool paused);
    // Waits until some call is held by a pause; false after `timeout` without one.
    static bool waitUntilPausedCall(std::chrono::milliseconds timeout);
    // Sees every change a file opened through this VFS undergoes, after faults and pauses, from
    // whatever thread makes it (so it must be thread-safe). `path` is the file's full name; the
    // shared-memory index is not a file on disk and is not reported.
    class Observer {
      public:
        virtual ~Observer() = default;
        virtual void opened(const char* path) = 0;  // before the real open
        virtual void write(const char* path, const void* data, int size, std::int64_t offset) = 0;
        virtual void truncate(const char* path, std::int64_t size) = 0;
        virtual void synced(const char* path, bool ok) = 0;  // after the real sync
        virtual void deleted(const char* path) = 0;
    };
    // Reports to `observer` from now on (nullptr stops). It must outlive every call it can see.
    static void observe(Observer* observer);
    // Removes every fault and pause and zeroes the counters.
    static void reset();
    static int calls(Op op);     // calls seen since reset(), failed ones included
    static int failures(Op op);  // calls failed since reset()
};

}  // namespace canopy
