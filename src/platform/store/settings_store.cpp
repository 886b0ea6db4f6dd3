#include "platform/store/settings_store.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include <fmt/format.h>

namespace canopy {

namespace fs = std::filesystem;

namespace {

// File identity ("Cnpy") and layout version, kept in the database header.
constexpr std::int32_t kApplicationId = 0x436E7079;
constexpr std::int32_t kSchemaVersion = 1;
// Type codes in the `type` column.
constexpr int kTypeInt = 1;
constexpr int kTypeFloat = 2;
constexpr int kTypeString = 3;
constexpr int kOpenBusyTimeoutMs = 250;

constexpr const char* kCreateSchema =
    "CREATE TABLE settings(key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value) WITHOUT ROWID;";

// Files SQLite may keep next to a database; moved aside together with it.
constexpr std::array<const char*, 4> kFileSuffixes = {"", "-wal", "-shm", "-journal"};

using Value = std::variant<std::int32_t, float, std::string>;

SettingType typeOfValue(const Value& v) {
    switch (v.index()) {
        case 0:
            return SettingType::Int;
        case 1:
            return SettingType::Float;
        default:
            return SettingType::String;
    }
}

// Keys may hold any bytes; messages show a bounded, printable form.
std::string printable(std::string_view s) {
    std::string out;
    for (char c : s.substr(0, 64)) {
        auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7f) {
            out += c;
        } else {
            out += fmt::format("\\x{:02x}", u);
        }
    }
    if (s.size() > 64) out += "...";
    return out;
}

std::string describeSqlite(sqlite3* db, int rc) {
    const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return fmt::format("{} (SQLite code {})", msg ? msg : sqlite3_errstr(rc), rc);
}

// Why an open attempt failed: Broken means the file's content is unusable and must be moved aside;
// Unavailable means the file could not be used right now (locks, permissions, I/O, space) and must be
// left alone.
enum class Fault { None, Broken, Unavailable };

Fault classify(int rc) {
    switch (rc & 0xff) {
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
        case SQLITE_FORMAT:
        case SQLITE_ERROR:
        case SQLITE_SCHEMA:
        case SQLITE_MISMATCH:
        case SQLITE_RANGE:
        case SQLITE_CONSTRAINT:
            return Fault::Broken;
        default:
            return Fault::Unavailable;
    }
}

struct Attempt {
    Fault fault = Fault::None;
    std::string cause;
    bool ok() const { return fault == Fault::None; }
};

Attempt failed(Fault f, std::string cause) { return Attempt{f, std::move(cause)}; }

class Stmt {
  public:
    Stmt() = default;
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    ~Stmt() { reset(); }
    int prepare(sqlite3* db, const char* sql) {
        reset();
        return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s_, nullptr);
    }
    void reset() {
        sqlite3_finalize(s_);
        s_ = nullptr;
    }
    sqlite3_stmt* get() const { return s_; }

  private:
    sqlite3_stmt* s_ = nullptr;
};

// Runs a statement to completion (expecting no rows) and rearms it. Bindings are dropped so that no
// statement keeps pointing into strings the store may free.
int runOnce(sqlite3_stmt* s) {
    int rc = sqlite3_step(s);
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Runs a one-off query returning a single integer.
int queryInt(sqlite3* db, const char* sql, std::int64_t* out) {
    Stmt q;
    int rc = q.prepare(db, sql);
    if (rc != SQLITE_OK) return rc;
    rc = sqlite3_step(q.get());
    if (rc == SQLITE_ROW) {
        *out = sqlite3_column_int64(q.get(), 0);
        return SQLITE_OK;
    }
    return rc == SQLITE_DONE ? SQLITE_ERROR : rc;
}

int queryText(sqlite3* db, const char* sql, std::string* out) {
    Stmt q;
    int rc = q.prepare(db, sql);
    if (rc != SQLITE_OK) return rc;
    rc = sqlite3_step(q.get());
    if (rc == SQLITE_ROW) {
        const auto* t = sqlite3_column_text(q.get(), 0);
        *out = t ? reinterpret_cast<const char*>(t) : "";
        return SQLITE_OK;
    }
    return rc == SQLITE_DONE ? SQLITE_ERROR : rc;
}

// rename() that never replaces an existing target. Returns 0 or an errno value.
int renameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // The file system does not support the flag: check, then rename (single writer, main thread).
    if (::access(to.c_str(), F_OK) == 0) return EEXIST;
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

bool pathExists(const fs::path& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

// `p` for a SQLite URI: every byte but unreserved ones and '/' percent-encoded.
std::string uriPath(const fs::path& p) {
    std::string out;
    for (char c : p.string()) {
        auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += fmt::format("%{:02X}", u);
        }
    }
    return out;
}

fs::path withSuffix(const fs::path& p, const char* suffix) {
    fs::path out = p;
    out += suffix;
    return out;
}

// Moves `file` and its sidecar files to `file`.broken-<stamp>[-N]. Returns the new main path, or an
// empty path with *error set; on failure nothing stays half-moved if it can be helped.
fs::path moveAside(const fs::path& file, const std::string& stamp, std::string* error) {
    for (int attempt = 1; attempt <= 100; ++attempt) {
        fs::path target = file;
        target +=
            attempt > 1 ? fmt::format(".broken-{}-{}", stamp, attempt) : fmt::format(".broken-{}", stamp);
        bool taken = false;
        for (const char* sfx : kFileSuffixes) taken = taken || pathExists(withSuffix(target, sfx));
        if (taken) continue;

        std::vector<const char*> moved;
        for (const char* sfx : kFileSuffixes) {
            fs::path from = withSuffix(file, sfx);
            if (!pathExists(from)) continue;
            int err = renameNoReplace(from, withSuffix(target, sfx));
            if (err == EEXIST) break;  // raced with another writer: try the next name
            if (err != 0) {
                *error = fmt::format("cannot rename '{}' to '{}': {}", from.string(),
                                     withSuffix(target, sfx).string(), std::strerror(err));
                // A log left behind without its database (or the reverse) must not be paired with a
                // new file: put back what was moved.
                for (const char* back : moved)
                    renameNoReplace(withSuffix(target, back), withSuffix(file, back));
                return {};
            }
            moved.push_back(sfx);
        }
        bool complete = true;
        for (const char* sfx : kFileSuffixes) complete = complete && !pathExists(withSuffix(file, sfx));
        if (complete) return target;
        for (const char* back : moved) renameNoReplace(withSuffix(target, back), withSuffix(file, back));
    }
    *error = fmt::format("no free name for a copy of '{}'", file.string());
    return {};
}

// Changes not yet in the file: the latest state of each changed key (empty: deleted), applied after
// deleting every key when `clearAll` is set.
struct Changes {
    std::map<std::string, std::optional<Value>, std::less<>> values;
    bool clearAll = false;

    bool empty() const { return !clearAll && values.empty(); }
    void clear() {
        values.clear();
        clearAll = false;
    }
    // Lays `later` over these changes (its values win) and leaves it empty. Map nodes are moved, so
    // handing a frame's changes on allocates nothing.
    void absorb(Changes& later) {
        if (later.clearAll) {
            values.swap(later.values);
            clearAll = true;
        } else {
            values.merge(later.values);
            for (auto& [key, value] : later.values) values.find(key)->second = std::move(value);
        }
        later.clear();
    }
};

}  // namespace

// The main thread owns `values` and `outgoing`. commit() hands `outgoing` to the store thread, which
// owns the connection from then on and writes each hand-over in one transaction while the next frame
// runs; save() and flush() wait for it. Fields under "shared" are guarded by `mutex`.
namespace {
// Revisions come from one counter for every store, so no two stores ever share one.
std::uint64_t nextRevision() {
    static std::atomic<std::uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}
}  // namespace

struct SettingsStore::Impl {
    std::map<std::string, Value, std::less<>> values;
    Changes outgoing;
    // Moved on by every write of `values` made once the store is handed out (each goes through
    // queue() or deleteAll()) and by the hand-out itself.
    std::uint64_t revision = 0;

    sqlite3* db = nullptr;
    Stmt begin, commitTx, rollback, upsert, remove, removeAll;
    int checkpointPages = 0;
    bool durable = true;

    fs::path file;
    fs::path movedAside;
    std::string openError;
    std::string lastError;

    // shared
    std::mutex mutex;
    std::condition_variable wake;    // the store thread waits here for work
    std::condition_variable served;  // save() and flush() wait here for their ticket
    Changes incoming;                // handed over, not yet picked up
    std::uint64_t requested = 0;     // ticket of the latest hand-over
    std::uint64_t done = 0;          // the latest ticket the store thread has finished
    std::uint64_t saveTicket = 0;    // the latest ticket that asked for a full sync
    bool lastOk = true;              // outcome of ticket `done`
    std::string writeError;          // why ticket `done` failed
    bool stop = false;
    // Set while the latest write failed and its changes wait for a retry; readable without the lock.
    std::atomic<bool> failing{false};

    // store thread only (or the main thread when no thread could be started)
    Changes work;  // picked up, not yet written
    bool dirSynced = false;

    std::thread writer;
    bool threadless = false;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() {
        if (db) {
            // One last attempt at everything still queued, then the close copies the log in.
            {
                std::lock_guard<std::mutex> lock(mutex);
                incoming.absorb(outgoing);
                ++requested;
                stop = true;
            }
            if (writer.joinable()) {
                wake.notify_one();
                writer.join();
            } else {
                serveInline();
            }
        }
        closeDatabase(false);
    }

    bool hasPending() {
        if (!outgoing.empty()) return true;
        if (!db) return false;
        std::lock_guard<std::mutex> lock(mutex);
        return requested != done || failing.load();
    }

    // Only while no store thread runs (opening, or after it was joined).
    void closeDatabase(bool keepFilesAsIs) {
        begin.reset();
        commitTx.reset();
        rollback.reset();
        upsert.reset();
        remove.reset();
        removeAll.reset();
        if (db) {
            // A file being given up on must not be touched again: no checkpoint into it on close.
            if (keepFilesAsIs) sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            sqlite3_close_v2(db);
            db = nullptr;
        }
    }

    bool checkKey(std::string_view key) {
        if (key.size() <= kMaxKeyBytes) return true;
        lastError = fmt::format("settings key '{}' is {} bytes long; at most {} are allowed", printable(key),
                                key.size(), kMaxKeyBytes);
        return false;
    }

    // Records the key's new state for the next hand-over.
    void queue(std::string_view key, const Value* value) {
        revision = nextRevision();
        auto it = outgoing.values.find(key);
        if (!value && outgoing.clearAll) {
            // The pending delete-all already covers it.
            if (it != outgoing.values.end()) outgoing.values.erase(it);
            return;
        }
        if (it == outgoing.values.end()) it = outgoing.values.emplace(std::string(key), std::nullopt).first;
        if (!value) {
            it->second.reset();
        } else if (const auto* s = std::get_if<std::string>(value);
                   s && it->second && std::holds_alternative<std::string>(*it->second)) {
            std::get<std::string>(*it->second).assign(*s);  // reuses the buffer
        } else {
            it->second = *value;
        }
    }

    template <typename T>
    void put(std::string_view key, T&& value) {
        auto it = values.find(key);
        if (it != values.end()) {
            it->second = std::forward<T>(value);
        } else {
            it = values.emplace(std::string(key), std::forward<T>(value)).first;
        }
        queue(key, &it->second);
    }

    const Value* find(std::string_view key) const {
        auto it = values.find(key);
        return it == values.end() ? nullptr : &it->second;
    }

    Attempt openDatabase(const fs::path& path, const std::string& vfs);
    // Reads the values of a file this process may not write; leaves no connection open.
    Attempt readOnly(const fs::path& path, const std::string& vfs);
    // Whether the open file is a settings file of this game (*fresh: an empty database).
    Attempt checkContent(bool* fresh);
    Attempt loadValues();

    // Main thread.
    std::uint64_t handOver(bool fullSync);
    bool waitFor(std::uint64_t ticket);
    bool commit();
    bool flush();
    bool save();

    // Store thread.
    void run();
    void serveOne(std::unique_lock<std::mutex>& lock);
    void serveInline() {
        std::unique_lock<std::mutex> lock(mutex);
        if (requested != done) serveOne(lock);
    }
    bool writeChanges(const Changes& changes, std::string* error);
    bool syncToDisk(std::string* error);
};

Attempt SettingsStore::Impl::checkContent(bool* fresh) {
    std::string check;
    int rc = queryText(db, "PRAGMA quick_check(1)", &check);
    if (rc != SQLITE_OK) return failed(classify(rc), describeSqlite(db, rc));
    if (check != "ok") return failed(Fault::Broken, "integrity check failed: " + check);

    std::int64_t appId = 0, version = 0, objects = 0;
    if ((rc = queryInt(db, "PRAGMA application_id", &appId)) != SQLITE_OK ||
        (rc = queryInt(db, "PRAGMA user_version", &version)) != SQLITE_OK ||
        (rc = queryInt(db, "SELECT count(*) FROM sqlite_schema", &objects)) != SQLITE_OK) {
        return failed(classify(rc), describeSqlite(db, rc));
    }
    *fresh = appId == 0 && version == 0 && objects == 0;
    if (*fresh) return {};
    if (appId != kApplicationId) {
        return failed(Fault::Broken,
                      fmt::format("not a settings file of this game (application id {:#x})", appId));
    }
    if (version != kSchemaVersion) {
        return failed(Fault::Broken, fmt::format("unsupported settings layout version {}", version));
    }
    return {};
}

Attempt SettingsStore::Impl::readOnly(const fs::path& path, const std::string& vfs) {
    Attempt result;
    // Read through the log as well when SQLite may create its shared index next to the file; in a
    // folder that is read-only too, read the database file alone as it stands.
    for (const bool immutable : {false, true}) {
        std::string name = path.string();
        int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
        if (immutable) {
            name = "file:" + uriPath(path) + "?immutable=1";
            flags |= SQLITE_OPEN_URI;
        }
        int rc = sqlite3_open_v2(name.c_str(), &db, flags, vfs.empty() ? nullptr : vfs.c_str());
        bool fresh = false;
        if (rc == SQLITE_OK) {
            sqlite3_extended_result_codes(db, 1);
            result = checkContent(&fresh);
            if (result.ok() && !fresh) result = loadValues();
        } else {
            result = failed(Fault::Unavailable, describeSqlite(db, rc));
        }
        closeDatabase(true);
        if (result.ok()) return result;
        values.clear();
        if (result.fault == Fault::Broken) return result;
    }
    return result;
}

Attempt SettingsStore::Impl::openDatabase(const fs::path& path, const std::string& vfs) {
    int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        vfs.empty() ? nullptr : vfs.c_str());
    if (rc != SQLITE_OK) {
        // The file could not even be opened: nothing about its content is known.
        return failed(Fault::Unavailable, describeSqlite(db, rc));
    }
    sqlite3_extended_result_codes(db, 1);
    // Until the file is known to be ours, closing must leave it exactly as found.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_busy_timeout(db, kOpenBusyTimeoutMs);
    if (sqlite3_db_readonly(db, "main") == 1) {
        return failed(Fault::Unavailable, "the file can only be opened read-only");
    }

    bool fresh = false;
    if (Attempt checked = checkContent(&fresh); !checked.ok()) return checked;

    // A durable store keeps the default full syncs while it switches to the log; a scratch store
    // never syncs, so it says so before that switch.
    char* err = nullptr;
    if (!durable) {
        rc = sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, &err);
        sqlite3_free(err);
        if (rc != SQLITE_OK) return failed(classify(rc), describeSqlite(db, rc));
    }
    std::string mode;
    rc = queryText(db, "PRAGMA journal_mode=WAL", &mode);
    if (rc != SQLITE_OK) return failed(classify(rc), describeSqlite(db, rc));
    if (mode != "wal")
        return failed(Fault::Unavailable, "write-ahead logging is not available (mode " + mode + ")");
    if (durable) {
        rc = sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, &err);
        sqlite3_free(err);
        if (rc != SQLITE_OK) return failed(classify(rc), describeSqlite(db, rc));
    }
    // Checkpoints run inside the commit that fills the log, which is on the store thread.
    sqlite3_wal_autocheckpoint(db, checkpointPages);

    if (fresh) {
        std::string sql =
            fmt::format("BEGIN IMMEDIATE; {} PRAGMA application_id={}; PRAGMA user_version={}; COMMIT;",
                        kCreateSchema, kApplicationId, kSchemaVersion);
        rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
        sqlite3_free(err);
        if (rc != SQLITE_OK) {
            std::string cause = "cannot create the settings table: " + describeSqlite(db, rc);
            if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            return failed(Fault::Unavailable, std::move(cause));
        }
    }

    struct {
        Stmt* stmt;
        const char* sql;
    } const statements[] = {
        {&begin, "BEGIN IMMEDIATE"},
        {&commitTx, "COMMIT"},
        {&rollback, "ROLLBACK"},
        {&upsert,
         "INSERT INTO settings(key, type, value) VALUES(?1, ?2, ?3) "
         "ON CONFLICT(key) DO UPDATE SET type = excluded.type, value = excluded.value"},
        {&remove, "DELETE FROM settings WHERE key = ?1"},
        {&removeAll, "DELETE FROM settings"},
    };
    for (const auto& s : statements) {
        rc = s.stmt->prepare(db, s.sql);
        if (rc != SQLITE_OK) {
            return failed(classify(rc),
                          "the settings table has an unexpected layout: " + describeSqlite(db, rc));
        }
    }

    Attempt loaded = loadValues();
    if (!loaded.ok()) return loaded;

    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    // A frame must never wait for a lock: a busy file fails the commit, which is retried next frame.
    sqlite3_busy_timeout(db, 0);
    return {};
}

Attempt SettingsStore::Impl::loadValues() {
    Stmt q;
    int rc = q.prepare(db, "SELECT key, type, value FROM settings");
    if (rc != SQLITE_OK) return failed(classify(rc), describeSqlite(db, rc));
    sqlite3_stmt* s = q.get();
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        if (sqlite3_column_type(s, 0) != SQLITE_TEXT)
            return failed(Fault::Broken, "a stored key is not text");
        std::string key(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                        static_cast<std::size_t>(sqlite3_column_bytes(s, 0)));
        const int valueType = sqlite3_column_type(s, 2);
        const std::int64_t code =
            sqlite3_column_type(s, 1) == SQLITE_INTEGER ? sqlite3_column_int64(s, 1) : -1;
        auto bad = [&](const char* what) {
            return failed(Fault::Broken,
                          fmt::format("the value of '{}' is unreadable: {}", printable(key), what));
        };
        if (code == kTypeInt) {
            if (valueType != SQLITE_INTEGER) return bad("integer expected");
            std::int64_t v = sqlite3_column_int64(s, 2);
            if (v < std::numeric_limits<std::int32_t>::min() ||
                v > std::numeric_limits<std::int32_t>::max()) {
                return bad("integer out of 32-bit range");
            }
            values.emplace(std::move(key), static_cast<std::int32_t>(v));
        } else if (code == kTypeFloat) {
            // NaN is stored as NULL (SQLite has no NaN).
            if (valueType == SQLITE_NULL) {
                values.emplace(std::move(key), std::numeric_limits<float>::quiet_NaN());
                continue;
            }
            if (valueType != SQLITE_FLOAT && valueType != SQLITE_INTEGER) return bad("number expected");
            double v = sqlite3_column_double(s, 2);
            if (std::isfinite(v) && std::fabs(v) > std::numeric_limits<float>::max()) {
                return bad("number out of 32-bit float range");
            }
            values.emplace(std::move(key), static_cast<float>(v));
        } else if (code == kTypeString) {
            if (valueType != SQLITE_TEXT) return bad("text expected");
            values.emplace(std::move(key),
                           std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 2)),
                                       static_cast<std::size_t>(sqlite3_column_bytes(s, 2))));
        } else {
            return bad("unknown type code");
        }
    }
    if (rc != SQLITE_DONE) return failed(classify(rc), describeSqlite(db, rc));
    return {};
}

std::uint64_t SettingsStore::Impl::handOver(bool fullSync) {
    std::uint64_t ticket = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        incoming.absorb(outgoing);
        ticket = ++requested;
        if (fullSync) saveTicket = ticket;
    }
    if (!threadless && !writer.joinable()) {
        try {
            writer = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            threadless = true;  // no thread to be had: write on the caller's thread
        }
    }
    if (threadless) {
        serveInline();
    } else {
        wake.notify_one();
    }
    return ticket;
}

bool SettingsStore::Impl::waitFor(std::uint64_t ticket) {
    std::unique_lock<std::mutex> lock(mutex);
    served.wait(lock, [&] { return done >= ticket; });
    if (lastOk) {
        lastError.clear();
    } else {
        lastError = writeError;
    }
    return lastOk;
}

bool SettingsStore::Impl::commit() {
    if (!db) {
        outgoing.clear();
        return true;
    }
    const bool wasFailing = failing.load();
    if (outgoing.empty() && !wasFailing) return true;
    handOver(false);  // a failed write is retried with this frame's changes
    if (!wasFailing) {
        lastError.clear();
        return true;
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (!writeError.empty()) lastError = writeError;
    return false;
}

bool SettingsStore::Impl::flush() {
    if (!db) {
        outgoing.clear();
        return true;
    }
    return waitFor(handOver(false));
}

bool SettingsStore::Impl::save() {
    if (!db) {
        outgoing.clear();
        return true;
    }
    return waitFor(handOver(true));
}

void SettingsStore::Impl::run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stop || requested != done; });
        if (requested != done) {
            serveOne(lock);
        } else if (stop) {
            return;
        }
    }
}

void SettingsStore::Impl::serveOne(std::unique_lock<std::mutex>& lock) {
    const std::uint64_t ticket = requested;
    const bool fullSync = saveTicket > done;
    work.absorb(incoming);
    lock.unlock();
    std::string error;
    const bool written = work.empty() || writeChanges(work, &error);
    if (written) work.clear();  // a failure keeps them for the next hand-over to retry
    const bool ok = written && (!fullSync || syncToDisk(&error));
    lock.lock();
    failing = !written;
    lastOk = ok;
    writeError = std::move(error);
    done = ticket;
    served.notify_all();
}

bool SettingsStore::Impl::writeChanges(const Changes& changes, std::string* error) {
    const char* step = "begin";
    int rc = runOnce(begin.get());
    if (rc == SQLITE_OK && changes.clearAll) {
        step = "delete all";
        rc = runOnce(removeAll.get());
    }
    for (auto it = changes.values.begin(); rc == SQLITE_OK && it != changes.values.end(); ++it) {
        const std::string& key = it->first;
        if (!it->second) {
            if (changes.clearAll) continue;
            step = "delete";
            sqlite3_bind_text(remove.get(), 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
            rc = runOnce(remove.get());
            continue;
        }
        step = "write";
        sqlite3_stmt* s = upsert.get();
        sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        const Value& v = *it->second;
        if (const auto* i = std::get_if<std::int32_t>(&v)) {
            sqlite3_bind_int(s, 2, kTypeInt);
            sqlite3_bind_int(s, 3, *i);
        } else if (const auto* f = std::get_if<float>(&v)) {
            sqlite3_bind_int(s, 2, kTypeFloat);
            if (std::isnan(*f)) {
                sqlite3_bind_null(s, 3);
            } else {
                sqlite3_bind_double(s, 3, *f);
            }
        } else {
            const auto& str = std::get<std::string>(v);
            sqlite3_bind_int(s, 2, kTypeString);
            sqlite3_bind_text(s, 3, str.data(), static_cast<int>(str.size()), SQLITE_STATIC);
        }
        rc = runOnce(s);
    }
    if (rc == SQLITE_OK) {
        step = "commit";
        rc = runOnce(commitTx.get());
    }
    if (rc == SQLITE_OK) return true;
    *error = fmt::format("settings not written to '{}' ({} failed): {}", file.string(), step,
                         describeSqlite(db, rc));
    if (!sqlite3_get_autocommit(db)) runOnce(rollback.get());
    return false;
}

bool SettingsStore::Impl::syncToDisk(std::string* error) {
    // With synchronous=NORMAL a checkpoint syncs the log before copying it into the database and
    // the database afterwards; TRUNCATE also empties the log so it cannot grow across sessions.
    int rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        *error = fmt::format("settings in '{}' not made durable (checkpoint failed): {}", file.string(),
                             describeSqlite(db, rc));
        return false;
    }
    if (!dirSynced && durable) {
        // A newly created file is only durable once its directory entry is.
        int fd = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            dirSynced = ::fsync(fd) == 0;
            ::close(fd);
        }
    }
    return true;
}

SettingsStore::SettingsStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    impl_->revision = nextRevision();
}
SettingsStore::SettingsStore(SettingsStore&&) noexcept = default;
SettingsStore& SettingsStore::operator=(SettingsStore&&) noexcept = default;
SettingsStore::~SettingsStore() = default;

SettingsStore SettingsStore::inMemory() { return SettingsStore(std::make_unique<Impl>()); }

SettingsStore SettingsStore::open(const fs::path& dir) {
    SettingsOpenOptions options;
    options.now = std::chrono::system_clock::now();
    return open(dir, options);
}

SettingsStore SettingsStore::open(const fs::path& dir, const SettingsOpenOptions& options) {
    auto im = std::make_unique<Impl>();
    im->checkpointPages = options.checkpointPages;
    im->durable = options.durable;
    const fs::path file = dir / kFileName;
    const std::string notSaved = "; settings will not be saved this session";

    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        im->openError =
            fmt::format("cannot create settings directory '{}': {}{}", dir.string(), ec.message(), notSaved);
        return SettingsStore(std::move(im));
    }
    const bool existed = pathExists(file) || pathExists(withSuffix(file, "-wal"));
    if (pathExists(file)) {
        const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
        const int err = fd < 0 ? errno : 0;
        if (fd >= 0) ::close(fd);
        if (err == EACCES || err == EPERM || err == EROFS) {
            // The player's progress is read and used, but the file is never written, moved or
            // replaced: the store runs in memory.
            Attempt read = im->readOnly(file, options.vfs);
            im->openError =
                read.ok() ? fmt::format(
                                "settings file '{}' is read-only ({}): progress will not be saved "
                                "this session",
                                file.string(), std::strerror(err))
                          : fmt::format("settings file '{}' is read-only ({}) and could not be read: {}{}",
                                        file.string(), std::strerror(err), read.cause, notSaved);
            return SettingsStore(std::move(im));
        }
        if (err != 0) {
            im->openError = fmt::format("settings file '{}' cannot be opened: {}{}", file.string(),
                                        std::strerror(err), notSaved);
            return SettingsStore(std::move(im));
        }
    }

    im->file = file;
    Attempt first = im->openDatabase(file, options.vfs);
    if (first.ok()) return SettingsStore(std::move(im));
    im->closeDatabase(true);
    im->values.clear();
    if (first.fault == Fault::Unavailable || !existed) {
        // A file that cannot be written now (a full disk, a lock, an I/O error) may still be read:
        // the session then starts with the player's progress.
        const bool read = existed && pathExists(file) && im->readOnly(file, options.vfs).ok();
        im->openError = fmt::format("settings file '{}' cannot be opened: {}{}{}", file.string(), first.cause,
                                    read ? "; the progress it holds was read" : "", notSaved);
        return SettingsStore(std::move(im));
    }

    std::string moveError;
    fs::path aside = moveAside(file, brokenFileStamp(options.now), &moveError);
    if (aside.empty()) {
        im->openError =
            fmt::format("settings file '{}' could not be read: {}; and it could not be moved aside: {}{}",
                        file.string(), first.cause, moveError, notSaved);
        return SettingsStore(std::move(im));
    }
    im->movedAside = aside;
    Attempt second = im->openDatabase(file, options.vfs);
    if (!second.ok()) {
        im->closeDatabase(true);
        im->values.clear();
        im->openError = fmt::format(
            "settings file '{}' could not be read: {}; moved it to '{}', but a new file "
            "cannot be created: {}{}",
            file.string(), first.cause, aside.string(), second.cause, notSaved);
        return SettingsStore(std::move(im));
    }
    im->openError = fmt::format(
        "settings file '{}' could not be read: {}; moved it to '{}' and started with empty "
        "settings",
        file.string(), first.cause, aside.string());
    return SettingsStore(std::move(im));
}

fs::path SettingsStore::dataDirFrom(const char* xdgDataHome, const char* home) {
    // Relative values are invalid for XDG variables and are ignored.
    if (xdgDataHome && xdgDataHome[0] == '/') return fs::path(xdgDataHome) / "canopy";
    if (home && home[0] == '/') return fs::path(home) / ".local" / "share" / "canopy";
    return {};
}

fs::path SettingsStore::defaultDataDir(std::string* error) {
    fs::path dir = dataDirFrom(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    if (dir.empty()) {
        if (error) *error = "cannot find a data directory: neither XDG_DATA_HOME nor HOME is set";
        return {};
    }
    std::error_code ec;
    if (fs::create_directories(dir, ec)) {
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
        ec.clear();
    }
    if (ec) {
        if (error) *error = fmt::format("cannot create data directory '{}': {}", dir.string(), ec.message());
        return {};
    }
    return dir;
}

std::string SettingsStore::brokenFileStamp(std::chrono::system_clock::time_point now) {
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    char buf[32];
    std::size_t n = std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &local);
    return std::string(buf, n);
}

std::int32_t SettingsStore::getInt(std::string_view key, std::int32_t def) const {
    const Value* v = impl_->find(key);
    const auto* i = v ? std::get_if<std::int32_t>(v) : nullptr;
    return i ? *i : def;
}

float SettingsStore::getFloat(std::string_view key, float def) const {
    const Value* v = impl_->find(key);
    const auto* f = v ? std::get_if<float>(v) : nullptr;
    return f ? *f : def;
}

std::string SettingsStore::getString(std::string_view key, std::string_view def) const {
    const Value* v = impl_->find(key);
    const auto* s = v ? std::get_if<std::string>(v) : nullptr;
    return s ? *s : std::string(def);
}

bool SettingsStore::hasKey(std::string_view key) const { return impl_->find(key) != nullptr; }

SettingType SettingsStore::typeOf(std::string_view key) const {
    const Value* v = impl_->find(key);
    return v ? typeOfValue(*v) : SettingType::None;
}

std::vector<std::string> SettingsStore::keys() const {
    std::vector<std::string> out;
    out.reserve(impl_->values.size());
    for (const auto& [k, v] : impl_->values) out.push_back(k);
    return out;
}

std::size_t SettingsStore::size() const { return impl_->values.size(); }

bool SettingsStore::setInt(std::string_view key, std::int32_t value) {
    if (!impl_->checkKey(key)) return false;
    impl_->put(key, Value(value));
    return true;
}

bool SettingsStore::setFloat(std::string_view key, float value) {
    if (!impl_->checkKey(key)) return false;
    impl_->put(key, Value(value));
    return true;
}

bool SettingsStore::setString(std::string_view key, std::string_view value) {
    if (!impl_->checkKey(key)) return false;
    if (value.size() > kMaxStringBytes) {
        impl_->lastError = fmt::format("settings value for '{}' is {} bytes long; at most {} are allowed",
                                       printable(key), value.size(), kMaxStringBytes);
        return false;
    }
    auto it = impl_->values.find(key);
    if (it != impl_->values.end()) {
        if (auto* s = std::get_if<std::string>(&it->second)) {
            s->assign(value);  // reuses the buffer
        } else {
            it->second = std::string(value);
        }
        impl_->queue(key, &it->second);
    } else {
        impl_->put(key, Value(std::string(value)));
    }
    return true;
}

bool SettingsStore::deleteKey(std::string_view key) {
    auto it = impl_->values.find(key);
    if (it == impl_->values.end()) return false;
    impl_->values.erase(it);
    impl_->queue(key, nullptr);
    return true;
}

std::uint64_t SettingsStore::revision() const { return impl_->revision; }

void SettingsStore::deleteAll() {
    impl_->revision = nextRevision();
    impl_->values.clear();
    impl_->outgoing.clear();
    impl_->outgoing.clearAll = true;
}

bool SettingsStore::commit() { return impl_->commit(); }
bool SettingsStore::flush() { return impl_->flush(); }
bool SettingsStore::save() { return impl_->save(); }
bool SettingsStore::hasPendingChanges() const { return impl_->hasPending(); }
bool SettingsStore::writeFailing() const { return impl_->failing.load(); }
bool SettingsStore::isPersistent() const { return impl_->db != nullptr; }
const fs::path& SettingsStore::filePath() const {
    static const fs::path none;
    return impl_->db ? impl_->file : none;
}
const std::string& SettingsStore::openError() const { return impl_->openError; }
const fs::path& SettingsStore::movedAsidePath() const { return impl_->movedAside; }
const std::string& SettingsStore::lastError() const { return impl_->lastError; }

// ---------------------------------------------------------------------------------------------------
// FaultVfs

namespace {

constexpr int kOpCount = 5;

// Atomic because a store's checkpoint thread does I/O through the VFS too.
struct FaultPlan {
    std::atomic<int> calls{0};
    std::atomic<int> failures{0};
    std::atomic<bool> armed{false};
    std::atomic<bool> sticky{true};
    std::atomic<int> okLeft{0};
    std::atomic<int> code{0};
};

std::array<FaultPlan, kOpCount>& plans() {
    static std::array<FaultPlan, kOpCount> p;
    return p;
}

constexpr std::array<int, kOpCount> kNaturalCodes = {SQLITE_CANTOPEN, SQLITE_IOERR_READ, SQLITE_IOERR_WRITE,
                                                     SQLITE_IOERR_FSYNC, SQLITE_IOERR_TRUNCATE};

// Calls of paused operations wait here until resumed.
struct Pause {
    std::mutex mutex;
    std::condition_variable resumed;
    std::array<bool, kOpCount> paused{};
    int waiting = 0;
};

Pause& pause() {
    static Pause p;
    return p;
}

void waitWhilePaused(FaultVfs::Op op) {
    Pause& p = pause();
    std::unique_lock<std::mutex> lock(p.mutex);
    if (!p.paused[static_cast<int>(op)]) return;
    ++p.waiting;
    p.resumed.notify_all();
    p.resumed.wait(lock, [&] { return !p.paused[static_cast<int>(op)]; });
    --p.waiting;
}

// Counts the call and returns the error to inject, or SQLITE_OK.
int injected(FaultVfs::Op op) {
    waitWhilePaused(op);
    FaultPlan& p = plans()[static_cast<int>(op)];
    p.calls.fetch_add(1, std::memory_order_relaxed);
    if (!p.armed.load()) return SQLITE_OK;
    if (p.okLeft.fetch_sub(1) > 0) return SQLITE_OK;
    if (!p.sticky.load()) p.armed = false;
    p.failures.fetch_add(1, std::memory_order_relaxed);
    return p.code.load();
}

std::atomic<FaultVfs::Observer*>& observer() {
    static std::atomic<FaultVfs::Observer*> o{nullptr};
    return o;
}

struct FaultFile {
    sqlite3_file base;
    sqlite3_file* real;
    const char* path;  // SQLite keeps the name alive until the file is closed; null: not reported
};
// The wrapped file is placed right after this header and needs 8-byte alignment.
static_assert(sizeof(FaultFile) % 8 == 0);

sqlite3_file* realFile(sqlite3_file* f) { return reinterpret_cast<FaultFile*>(f)->real; }

int fClose(sqlite3_file* f) { return realFile(f)->pMethods->xClose(realFile(f)); }
int fRead(sqlite3_file* f, void* buf, int n, sqlite3_int64 off) {
    if (int rc = injected(FaultVfs::Op::Read)) return rc;
    return realFile(f)->pMethods->xRead(realFile(f), buf, n, off);
}
// The observer for calls on `f`, or null.
FaultVfs::Observer* observing(sqlite3_file* f) {
    const char* path = reinterpret_cast<FaultFile*>(f)->path;
    return path ? observer().load() : nullptr;
}
const char* pathOf(sqlite3_file* f) { return reinterpret_cast<FaultFile*>(f)->path; }

int fWrite(sqlite3_file* f, const void* buf, int n, sqlite3_int64 off) {
    if (int rc = injected(FaultVfs::Op::Write)) return rc;
    if (auto* o = observing(f)) o->write(pathOf(f), buf, n, off);
    return realFile(f)->pMethods->xWrite(realFile(f), buf, n, off);
}
int fTruncate(sqlite3_file* f, sqlite3_int64 size) {
    if (int rc = injected(FaultVfs::Op::Truncate)) return rc;
    if (auto* o = observing(f)) o->truncate(pathOf(f), size);
    return realFile(f)->pMethods->xTruncate(realFile(f), size);
}
int fSync(sqlite3_file* f, int flags) {
    if (int rc = injected(FaultVfs::Op::Sync)) return rc;
    int rc = realFile(f)->pMethods->xSync(realFile(f), flags);
    if (auto* o = observing(f)) o->synced(pathOf(f), rc == SQLITE_OK);
    return rc;
}
int fFileSize(sqlite3_file* f, sqlite3_int64* size) {
    return realFile(f)->pMethods->xFileSize(realFile(f), size);
}
int fLock(sqlite3_file* f, int level) { return realFile(f)->pMethods->xLock(realFile(f), level); }
int fUnlock(sqlite3_file* f, int level) { return realFile(f)->pMethods->xUnlock(realFile(f), level); }
int fCheckReservedLock(sqlite3_file* f, int* out) {
    return realFile(f)->pMethods->xCheckReservedLock(realFile(f), out);
}
int fFileControl(sqlite3_file* f, int op, void* arg) {
    return realFile(f)->pMethods->xFileControl(realFile(f), op, arg);
}
int fSectorSize(sqlite3_file* f) { return realFile(f)->pMethods->xSectorSize(realFile(f)); }
int fDeviceCharacteristics(sqlite3_file* f) {
    return realFile(f)->pMethods->xDeviceCharacteristics(realFile(f));
}
int fShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    sqlite3_file* r = realFile(f);
    if (r->pMethods->iVersion < 2) return SQLITE_IOERR_SHMMAP;
    return r->pMethods->xShmMap(r, region, size, extend, out);
}
int fShmLock(sqlite3_file* f, int offset, int n, int flags) {
    sqlite3_file* r = realFile(f);
    if (r->pMethods->iVersion < 2) return SQLITE_IOERR_SHMLOCK;
    return r->pMethods->xShmLock(r, offset, n, flags);
}
void fShmBarrier(sqlite3_file* f) {
    sqlite3_file* r = realFile(f);
    if (r->pMethods->iVersion >= 2) r->pMethods->xShmBarrier(r);
}
int fShmUnmap(sqlite3_file* f, int deleteFlag) {
    sqlite3_file* r = realFile(f);
    if (r->pMethods->iVersion < 2) return SQLITE_OK;
    return r->pMethods->xShmUnmap(r, deleteFlag);
}
int fFetch(sqlite3_file* f, sqlite3_int64 off, int n, void** out) {
    sqlite3_file* r = realFile(f);
    if (r->pMethods->iVersion < 3) {
        *out = nullptr;
        return SQLITE_OK;
    }
    return r->pMethods->xFetch(r, off, n, out);
}
int fUnfetch(sqlite3_file* f, sqlite3_int64 off, void* p) {
    sqlite3_file* r = realFile(f);
    if (r->pMethods->iVersion < 3) return SQLITE_OK;
    return r->pMethods->xUnfetch(r, off, p);
}

const sqlite3_io_methods kFaultIo = {
    3,
    fClose,
    fRead,
    fWrite,
    fTruncate,
    fSync,
    fFileSize,
    fLock,
    fUnlock,
    fCheckReservedLock,
    fFileControl,
    fSectorSize,
    fDeviceCharacteristics,
    fShmMap,
    fShmLock,
    fShmBarrier,
    fShmUnmap,
    fFetch,
    fUnfetch,
};

sqlite3_vfs* realVfs(sqlite3_vfs* v) { return static_cast<sqlite3_vfs*>(v->pAppData); }

int vOpen(sqlite3_vfs* v, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    auto* ff = reinterpret_cast<FaultFile*>(f);
    ff->base.pMethods = nullptr;
    ff->real = reinterpret_cast<sqlite3_file*>(ff + 1);
    ff->real->pMethods = nullptr;
    ff->path = nullptr;
    if (int rc = injected(FaultVfs::Op::Open)) return rc;
    constexpr int kOnDisk = SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_JOURNAL;
    if (name && (flags & kOnDisk)) {
        ff->path = name;
        if (auto* o = observer().load()) o->opened(name);
    }
    sqlite3_vfs* r = realVfs(v);
    int rc = r->xOpen(r, name, ff->real, flags, outFlags);
    // SQLite closes a file whose methods are set, even after a failed open.
    if (ff->real->pMethods) ff->base.pMethods = &kFaultIo;
    return rc;
}
int vDelete(sqlite3_vfs* v, const char* name, int syncDir) {
    int rc = realVfs(v)->xDelete(realVfs(v), name, syncDir);
    if (auto* o = observer().load(); o && rc == SQLITE_OK) o->deleted(name);
    return rc;
}
int vAccess(sqlite3_vfs* v, const char* name, int flags, int* out) {
    return realVfs(v)->xAccess(realVfs(v), name, flags, out);
}
int vFullPathname(sqlite3_vfs* v, const char* name, int n, char* out) {
    return realVfs(v)->xFullPathname(realVfs(v), name, n, out);
}
void* vDlOpen(sqlite3_vfs* v, const char* name) { return realVfs(v)->xDlOpen(realVfs(v), name); }
void vDlError(sqlite3_vfs* v, int n, char* out) { realVfs(v)->xDlError(realVfs(v), n, out); }
void (*vDlSym(sqlite3_vfs* v, void* h, const char* sym))(void) {
    return realVfs(v)->xDlSym(realVfs(v), h, sym);
}
void vDlClose(sqlite3_vfs* v, void* h) { realVfs(v)->xDlClose(realVfs(v), h); }
int vRandomness(sqlite3_vfs* v, int n, char* out) { return realVfs(v)->xRandomness(realVfs(v), n, out); }
int vSleep(sqlite3_vfs* v, int us) { return realVfs(v)->xSleep(realVfs(v), us); }
int vCurrentTime(sqlite3_vfs* v, double* out) { return realVfs(v)->xCurrentTime(realVfs(v), out); }
int vGetLastError(sqlite3_vfs* v, int n, char* out) { return realVfs(v)->xGetLastError(realVfs(v), n, out); }
int vCurrentTimeInt64(sqlite3_vfs* v, sqlite3_int64* out) {
    sqlite3_vfs* r = realVfs(v);
    if (r->iVersion >= 2 && r->xCurrentTimeInt64) return r->xCurrentTimeInt64(r, out);
    double d = 0;
    int rc = r->xCurrentTime(r, &d);
    *out = static_cast<sqlite3_int64>(d * 86400000.0);
    return rc;
}
int vSetSystemCall(sqlite3_vfs* v, const char* name, sqlite3_syscall_ptr p) {
    sqlite3_vfs* r = realVfs(v);
    return r->iVersion >= 3 ? r->xSetSystemCall(r, name, p) : SQLITE_NOTFOUND;
}
sqlite3_syscall_ptr vGetSystemCall(sqlite3_vfs* v, const char* name) {
    sqlite3_vfs* r = realVfs(v);
    return r->iVersion >= 3 ? r->xGetSystemCall(r, name) : nullptr;
}
const char* vNextSystemCall(sqlite3_vfs* v, const char* name) {
    sqlite3_vfs* r = realVfs(v);
    return r->iVersion >= 3 ? r->xNextSystemCall(r, name) : nullptr;
}

}  // namespace

bool FaultVfs::install() {
    static sqlite3_vfs vfs{};
    static bool registered = false;
    if (registered) return true;
    if (sqlite3_initialize() != SQLITE_OK) return false;
    sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
    if (!real) return false;
    vfs.iVersion = 3;
    vfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + real->szOsFile;
    vfs.mxPathname = real->mxPathname;
    vfs.zName = kName;
    vfs.pAppData = real;
    vfs.xOpen = vOpen;
    vfs.xDelete = vDelete;
    vfs.xAccess = vAccess;
    vfs.xFullPathname = vFullPathname;
    vfs.xDlOpen = vDlOpen;
    vfs.xDlError = vDlError;
    vfs.xDlSym = vDlSym;
    vfs.xDlClose = vDlClose;
    vfs.xRandomness = vRandomness;
    vfs.xSleep = vSleep;
    vfs.xCurrentTime = vCurrentTime;
    vfs.xGetLastError = vGetLastError;
    vfs.xCurrentTimeInt64 = vCurrentTimeInt64;
    vfs.xSetSystemCall = vSetSystemCall;
    vfs.xGetSystemCall = vGetSystemCall;
    vfs.xNextSystemCall = vNextSystemCall;
    registered = sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
    return registered;
}

void FaultVfs::failAfter(Op op, int okCalls, int sqliteError, bool sticky) {
    FaultPlan& p = plans()[static_cast<int>(op)];
    p.armed = false;
    p.sticky = sticky;
    p.okLeft = okCalls < 0 ? 0 : okCalls;
    p.code = sqliteError != 0 ? sqliteError : kNaturalCodes[static_cast<int>(op)];
    p.armed = true;
}

void FaultVfs::observe(Observer* o) { observer() = o; }

void FaultVfs::reset() {
    for (int op = 0; op < kOpCount; ++op) setPaused(static_cast<Op>(op), false);
    for (FaultPlan& p : plans()) {
        p.armed = false;
        p.okLeft = 0;
        p.calls = 0;
        p.failures = 0;
    }
}

void FaultVfs::setPaused(Op op, bool paused) {
    Pause& p = pause();
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        p.paused[static_cast<int>(op)] = paused;
    }
    p.resumed.notify_all();
}

bool FaultVfs::waitUntilPausedCall(std::chrono::milliseconds timeout) {
    Pause& p = pause();
    std::unique_lock<std::mutex> lock(p.mutex);
    return p.resumed.wait_for(lock, timeout, [&] { return p.waiting > 0; });
}

int FaultVfs::calls(Op op) { return plans()[static_cast<int>(op)].calls.load(); }
int FaultVfs::failures(Op op) { return plans()[static_cast<int>(op)].failures.load(); }

}  // namespace canopy
