/*
 * Exercises a persistent key-value settings store backed by SQLite, from plain reads and writes up
 * to killed writers and simulated power cuts. Small helpers build temporary folders, raw file
 * contents and fixed clock times, which the tests combine to put a store file into a chosen state
 * before opening it. The later tests route the store's file access through FaultVfs, whose fault
 * settings and observer are process-wide, so each user has to clear them again before the next
 * reopen. The crash and power-loss tests share one frame generator and one checker: each frame's
 * contents follow from its number alone, so a reopened file can be matched against exactly one
 * frame.
 */
#include "platform/store/settings_store.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace canopy {
namespace {

namespace fs = std::filesystem;

// Owns a fresh folder and deletes it with everything inside on destruction. Tests declare it
// before the store that lives in it, so the store closes first and the folder goes last.
class TempDir {
  public:
    explicit TempDir(const fs::path& base = fs::temp_directory_path()) {
        // mkdtemp replaces the six X characters in place with a unique suffix, so it needs a
        // writable buffer rather than the path's own string.
        std::string tmpl = (base / "canopy-store-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor,
        // which would end the whole test program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    fs::path file(const std::string& name = SettingsStore::kFileName) const { return path_ / name; }

  private:
    fs::path path_;
};

// Returns an empty string for a file that cannot be opened, so a missing file and an empty one
// look the same to callers; PowerCut relies on this for files that do not exist yet.
std::string readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Truncates first, so the file ends up holding exactly these bytes with nothing left of a longer
// predecessor. The string carries its own length, so embedded NUL bytes are written too.
void writeBytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Runs SQL directly against a file, bypassing the store.
void execSql(const fs::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    // The message is copied because SQLite owns the buffer until sqlite3_free. Closing the
    // database ahead of the assertion means that a failed statement still releases the file.
    std::string msg = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << msg;
}

// Builds a time point from local calendar fields, the inverse of what the broken-file stamp does,
// so the expected stamps hold in whatever time zone the tests run.
std::chrono::system_clock::time_point localTime(int year, int month, int day, int h, int m, int s) {
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0: January 2026 becomes tm_year 126 and
    // tm_mon 0.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_sec = s;
    // A negative value asks mktime to work out itself whether daylight saving applies on that
    // date; 0 would shift summer times by an hour in zones that have it.
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// Pins the clock the store uses when it names a broken file, which lets a test know that name in
// advance.
SettingsOpenOptions at(std::chrono::system_clock::time_point now, std::string vfs = {}) {
    SettingsOpenOptions o;
    o.now = now;
    o.vfs = std::move(vfs);
    return o;
}

// ---------------------------------------------------------------------------------------------------

TEST(SettingsStoreValues, ReadsReturnTheDefaultWhenAbsentOrOfAnotherType) {
    SettingsStore s = SettingsStore::inMemory();
    EXPECT_EQ(s.getInt("missing", 7), 7);
    EXPECT_EQ(s.getFloat("missing", 2.5f), 2.5f);
    EXPECT_EQ(s.getString("missing", "dflt"), "dflt");
    EXPECT_FALSE(s.hasKey("missing"));
    EXPECT_EQ(s.typeOf("missing"), SettingType::None);

    s.setInt("i", 5);
    s.setFloat("f", 0.75f);
    s.setString("s", "text");
    // Each of the three keys is read through all three getters. Only the getter of the stored type
    // may return the value; the other two must give the caller's default, with no conversion such
    // as int 5 to 5.0f.
    struct Case {
        const char* key;
        SettingType type;
    } const cases[] = {{"i", SettingType::Int}, {"f", SettingType::Float}, {"s", SettingType::String}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_TRUE(s.hasKey(c.key));
        EXPECT_EQ(s.typeOf(c.key), c.type);
        EXPECT_EQ(s.getInt(c.key, -1), c.type == SettingType::Int ? 5 : -1);
        EXPECT_EQ(s.getFloat(c.key, -1.f), c.type == SettingType::Float ? 0.75f : -1.f);
        EXPECT_EQ(s.getString(c.key, "d"), c.type == SettingType::String ? "text" : "d");
    }
    // Keys are case-sensitive.
    EXPECT_FALSE(s.hasKey("I"));
}

// One key goes through string, float and int in turn. After each change the getter of the former
// type has to fall back to its default, and the final size of 1 shows that no second entry was
// kept for an older type.
TEST(SettingsStoreValues, WritingReplacesValueAndType) {
    SettingsStore s = SettingsStore::inMemory();
    s.setInt("k", 1);
    s.setString("k", "now a string");
    EXPECT_EQ(s.typeOf("k"), SettingType::String);
    EXPECT_EQ(s.getInt("k", -3), -3);
    EXPECT_EQ(s.getString("k", ""), "now a string");
    s.setFloat("k", 3.5f);
    EXPECT_EQ(s.typeOf("k"), SettingType::Float);
    EXPECT_EQ(s.getString("k", "gone"), "gone");
    EXPECT_EQ(s.getFloat("k", 0), 3.5f);
    s.setInt("k", 9);
    EXPECT_EQ(s.getInt("k", 0), 9);
    EXPECT_EQ(s.size(), 1u);
}

TEST(SettingsStoreValues, DeleteKeyDeleteAllAndSortedKeys) {
    SettingsStore s = SettingsStore::inMemory();
    // The list mixes cases where orderings differ: upper and lower case, the empty key, a space
    // against a dot, and UTF-8. Byte order gives "", B, Volume, a, "a b", a.b, volume, z and then
    // the accented word, whose first byte 0xc3 compares as unsigned.
    const std::vector<std::string> inserted = {
        "volume", "Volume", "a.b", "", "z", "a", "B", "\xc3\xa9t\xc3\xa9", "a b"};
    // Each key's value is its index in the list, so "volume" holds 0 and "Volume" holds 1. That is
    // how the later read of 0 proves that deleting one left the other untouched.
    for (std::size_t i = 0; i < inserted.size(); ++i) s.setInt(inserted[i], static_cast<int>(i));
    std::vector<std::string> expected = inserted;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(s.keys(), expected);

    EXPECT_TRUE(s.deleteKey("Volume"));
    // The second delete finds nothing and reports false, so the return value tells whether a key
    // was really removed.
    EXPECT_FALSE(s.deleteKey("Volume"));
    EXPECT_FALSE(s.hasKey("Volume"));
    EXPECT_EQ(s.getInt("volume", -1), 0);
    expected.erase(std::find(expected.begin(), expected.end(), "Volume"));
    EXPECT_EQ(s.keys(), expected);

    s.deleteAll();
    EXPECT_TRUE(s.keys().empty());
    EXPECT_EQ(s.getInt("volume", -1), -1);
    // Writing after the delete-all shows that the emptied store still takes new keys and that none
    // of the old ones come back with them.
    s.setInt("after", 1);
    EXPECT_EQ(s.keys(), std::vector<std::string>{"after"});
}

// A reader keeps what it read while the revision stands: every write moves it on (also a write of
// the value already there, and a string rewritten in place), reads and refused writes do not, and
// two stores never share one, so a reader cannot mistake one store for another.
TEST(SettingsStoreValues, TheRevisionMovesOnAtEveryWriteAndIsNeverShared) {
    SettingsStore s = SettingsStore::inMemory();
    SettingsStore other = SettingsStore::inMemory();
    // Seeding the set with 0 also demands that an opened store has a nonzero revision, so a reader
    // can use 0 to mean that it has read nothing yet.
    std::set<std::uint64_t> seen = {0, other.revision()};
    // insert() reports false for a number already in the set, so each call checks the revision
    // against all earlier ones of both stores, not just the previous one.
    auto moved = [&](const char* what) {
        EXPECT_TRUE(seen.insert(s.revision()).second) << what;
        EXPECT_NE(s.revision(), other.revision()) << what;
    };
    moved("opened");
    const std::pair<const char*, std::function<void()>> writes[] = {
        {"a new int", [&] { s.setInt("level", 1); }},
        {"the same int again", [&] { s.setInt("level", 1); }},
        {"an int over it", [&] { s.setInt("level", 2); }},
        {"a float over an int", [&] { s.setFloat("level", 2.5f); }},
        {"a string", [&] { s.setString("name", "ab"); }},
        {"a string in place", [&] { s.setString("name", "cd"); }},
        {"a delete", [&] { s.deleteKey("name"); }},
        {"a delete-all", [&] { s.deleteAll(); }},
        {"a delete-all of nothing", [&] { s.deleteAll(); }},
    };
    for (const auto& [what, write] : writes) {
        write();
        moved(what);
        other.setInt("level", 9);  // the other store's writes do not move this one's
        EXPECT_TRUE(seen.insert(other.revision()).second) << what;
    }
    // From here on nothing may move the revision: two reads, a delete that finds no key, a refused
    // oversized string and a commit, which stores changes but makes none.
    const std::uint64_t before = s.revision();
    (void)s.getInt("level", 0);
    (void)s.keys();
    EXPECT_FALSE(s.deleteKey("absent"));
    EXPECT_FALSE(s.setString("big", std::string(SettingsStore::kMaxStringBytes + 1, 'x')));
    s.commit();
    EXPECT_EQ(s.revision(), before);
    // Moving the store object hands its revision over unchanged, so what a reader cached from it
    // stays valid under the new object.
    SettingsStore movedTo = std::move(s);
    EXPECT_EQ(movedTo.revision(), before);
}

// Checks both sides of the limits: one byte over kMaxKeyBytes or kMaxStringBytes is refused,
// exactly the limit is accepted. A refusal has to explain itself in lastError() and leave neither
// a key nor a pending change behind.
TEST(SettingsStoreValues, OversizedKeysAndValuesAreRefused) {
    SettingsStore s = SettingsStore::inMemory();
    std::string longKey(SettingsStore::kMaxKeyBytes + 1, 'k');
    EXPECT_FALSE(s.setInt(longKey, 1));
    EXPECT_NE(s.lastError().find("key"), std::string::npos) << s.lastError();
    EXPECT_FALSE(s.setString("big", std::string(SettingsStore::kMaxStringBytes + 1, 'x')));
    EXPECT_NE(s.lastError().find("'big'"), std::string::npos) << s.lastError();
    EXPECT_FALSE(s.hasKey(longKey));
    EXPECT_FALSE(s.hasKey("big"));
    EXPECT_FALSE(s.hasPendingChanges());
    EXPECT_TRUE(s.setString(std::string(SettingsStore::kMaxKeyBytes, 'k'),
                            std::string(SettingsStore::kMaxStringBytes, 'x')));
}

TEST(SettingsStorePaths, DataDirFollowsXdgRules) {
    // An XDG directory counts only when it is an absolute path. Null, empty and relative values
    // fall through to the home directory, which has to be absolute as well; when neither is usable
    // the result is an empty path.
    struct Case {
        const char* xdg;
        const char* home;
        const char* expected;
    } const cases[] = {
        {"/xdg/data", "/srv/u", "/xdg/data/canopy"},
        {nullptr, "/srv/u", "/srv/u/.local/share/canopy"},
        {"", "/srv/u", "/srv/u/.local/share/canopy"},
        {"relative/dir", "/srv/u", "/srv/u/.local/share/canopy"},
        {nullptr, nullptr, ""},
        {"", "", ""},
        {"relative/dir", "relative/home", ""},
    };
    for (const Case& c : cases) {
        // Null pointers are replaced by a visible text here because building a std::string from a
        // null pointer is undefined behaviour.
        SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(null)") + " / " + (c.home ? c.home : "(null)"));
        EXPECT_EQ(SettingsStore::dataDirFrom(c.xdg, c.home), fs::path(c.expected));
    }
}

TEST(SettingsStorePaths, BrokenFileStampIsLocalTime) {
    // The stamp is year, month and day, a dash, then hour, minute and second, each padded with
    // zeros to a fixed width, so stamps sort by time as plain text.
    EXPECT_EQ(SettingsStore::brokenFileStamp(localTime(2026, 1, 1, 12, 0, 0)), "20260101-120000");
    EXPECT_EQ(SettingsStore::brokenFileStamp(localTime(2031, 11, 30, 23, 59, 58)), "20311130-235958");
}

// ---------------------------------------------------------------------------------------------------

TEST(SettingsStorePersistence, ValuesSurviveReopenExactly) {
    TempDir dir;
    // The explicit length of 3 keeps the NUL and the b after it; built from the literal alone, the
    // string would end after the a. It serves below both as a value and as a key.
    const std::string withNul("a\0b", 3);
    {
        SettingsStore s = SettingsStore::open(dir.path());
        ASSERT_TRUE(s.openError().empty()) << s.openError();
        ASSERT_TRUE(s.isPersistent());
        EXPECT_EQ(s.filePath(), dir.file());
        // The values sit at the edges of their types, where a detour through text or a narrower
        // type would show: the int32 limits, negative zero, infinity, NaN, the smallest denormal
        // and a third, which has no exact decimal form.
        s.setInt("min", std::numeric_limits<std::int32_t>::min());
        s.setInt("max", std::numeric_limits<std::int32_t>::max());
        s.setFloat("negzero", -0.0f);
        s.setFloat("inf", -std::numeric_limits<float>::infinity());
        s.setFloat("nan", std::numeric_limits<float>::quiet_NaN());
        s.setFloat("tiny", std::numeric_limits<float>::denorm_min());
        s.setFloat("huge", std::numeric_limits<float>::max());
        s.setFloat("third", 1.0f / 3.0f);
        s.setString("empty", "");
        s.setString("nul", withNul);
        s.setString("utf8", "\xe6\xa3\xae \xf0\x9f\x8c\xb4");
        s.setString("", "empty key");
        s.setString(withNul, "key with nul");
        s.setInt("Case", 1);
        s.setInt("case", 2);
        EXPECT_TRUE(s.hasPendingChanges());
        ASSERT_TRUE(s.commit()) << s.lastError();
        // commit() hands the changes over, while flush() waits until they are written; only after
        // the flush can hasPendingChanges() be expected to be false.
        ASSERT_TRUE(s.flush()) << s.lastError();
        EXPECT_FALSE(s.hasPendingChanges());
        // Left uncommitted: destruction commits it.
        s.setInt("late", 42);
    }
    SettingsStore s = SettingsStore::open(dir.path());
    ASSERT_TRUE(s.openError().empty()) << s.openError();
    EXPECT_EQ(s.getInt("min", 0), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(s.getInt("max", 0), std::numeric_limits<std::int32_t>::max());
    // Negative zero compares equal to positive zero, so the bits are compared instead; a lost sign
    // would go unnoticed otherwise.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(s.getFloat("negzero", 1)), std::bit_cast<std::uint32_t>(-0.0f));
    EXPECT_EQ(s.getFloat("inf", 0), -std::numeric_limits<float>::infinity());
    // NaN is unequal even to itself, which rules out EXPECT_EQ. The default passed is 0, so a NaN
    // result can only have come from the file.
    EXPECT_TRUE(std::isnan(s.getFloat("nan", 0)));
    EXPECT_EQ(s.typeOf("nan"), SettingType::Float);
    EXPECT_EQ(s.getFloat("tiny", 0), std::numeric_limits<float>::denorm_min());
    EXPECT_EQ(s.getFloat("huge", 0), std::numeric_limits<float>::max());
    EXPECT_EQ(s.getFloat("third", 0), 1.0f / 3.0f);
    EXPECT_EQ(s.getString("empty", "x"), "");
    EXPECT_EQ(s.typeOf("empty"), SettingType::String);
    EXPECT_EQ(s.getString("nul", ""), withNul);
    EXPECT_EQ(s.getString("utf8", ""), "\xe6\xa3\xae \xf0\x9f\x8c\xb4");
    EXPECT_EQ(s.getString("", ""), "empty key");
    EXPECT_EQ(s.getString(withNul, ""), "key with nul");
    EXPECT_EQ(s.getInt("Case", 0), 1);
    EXPECT_EQ(s.getInt("case", 0), 2);
    EXPECT_EQ(s.getInt("late", 0), 42);
    // Eight numbers, three strings, the two odd keys, the two spellings of "case" and the late int
    // make 16. A smaller count would mean that two keys were merged on the way to disk, for
    // instance by ignoring case or cutting at the NUL.
    EXPECT_EQ(s.size(), 16u);
}

TEST(SettingsStorePersistence, DeletesAndReplacementsPersist) {
    TempDir dir;
    {
        SettingsStore s = SettingsStore::open(dir.path());
        for (int i = 0; i < 10; ++i) s.setInt(fmt::format("old{}", i), i);
        s.setInt("kept", 1);
        s.setInt("retyped", 1);
        // This commit puts the first versions in the store's hands, so the delete and the retyping
        // that follow act on committed rows instead of being folded into unsaved changes.
        ASSERT_TRUE(s.commit());
        s.deleteKey("old3");
        s.setString("retyped", "string now");
        ASSERT_TRUE(s.commit());
    }
    {
        SettingsStore s = SettingsStore::open(dir.path());
        EXPECT_FALSE(s.hasKey("old3"));
        EXPECT_EQ(s.getInt("old4", -1), 4);
        EXPECT_EQ(s.getString("retyped", ""), "string now");
        // Delete-all followed by writes in the same frame: only the writes remain.
        s.deleteAll();
        s.setInt("fresh", 5);
        s.setInt("kept", 2);
        // Within this one frame "fresh" is set to 5, deleted and set to 6, and "kept" is rewritten
        // after the delete-all. The file must end with 6 and 2, so the order of operations within
        // a frame matters and the last one wins.
        s.deleteKey("fresh");
        s.setInt("fresh", 6);
        ASSERT_TRUE(s.save()) << s.lastError();
    }
    {
        SettingsStore s = SettingsStore::open(dir.path());
        EXPECT_EQ(s.keys(), (std::vector<std::string>{"fresh", "kept"}));
        EXPECT_EQ(s.getInt("fresh", 0), 6);
        EXPECT_EQ(s.getInt("kept", 0), 2);
        // Set then delete within a frame leaves nothing behind.
        s.setInt("temp", 1);
        s.deleteKey("temp");
        // This pair of changes has no commit of its own; the store's destructor writes it when the
        // block ends.
        s.deleteKey("kept");
    }
    SettingsStore s = SettingsStore::open(dir.path());
    EXPECT_EQ(s.keys(), std::vector<std::string>{"fresh"});
}

TEST(SettingsStorePersistence, SaveLeavesNoLogBehindAndCreatesMissingDirectory) {
    TempDir dir;
    // Neither level exists yet, so open() has to create both folders.
    fs::path nested = dir.path() / "a" / "b";
    SettingsStore s = SettingsStore::open(nested);
    ASSERT_TRUE(s.openError().empty()) << s.openError();
    s.setString("name", "x");
    ASSERT_TRUE(s.save()) << s.lastError();
    // The log has been copied into the database and emptied.
    EXPECT_EQ(fs::file_size(nested / "settings.db-wal"), 0u);
}

TEST(SettingsStorePersistence, BackgroundCheckpointsCopyTheLogIntoTheDatabase) {
    TempDir dir;
    SettingsOpenOptions options;
    // A limit of four log pages makes checkpoints due after very few frames, so the test needs
    // little data to see one happen.
    options.checkpointPages = 4;
    std::vector<std::string> expected;
    {
        SettingsStore s = SettingsStore::open(dir.path(), options);
        ASSERT_TRUE(s.openError().empty()) << s.openError();
        // Until a checkpoint, everything written lives in the log.
        const auto initialSize = fs::file_size(dir.file());
        // The 500 writes cycle through 150 keys: frame 30 starts at k0 again. As 150 is a multiple
        // of 5, a key gets the same letter each time, so the final contents are known whichever
        // rewrite came last.
        for (int frame = 0; frame < 100; ++frame) {
            for (int k = 0; k < 5; ++k)
                s.setString(fmt::format("k{}", (frame * 5 + k) % 150), std::string(300, 'a' + k));
            ASSERT_TRUE(s.commit()) << s.lastError();
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The 150 distinct values of 300 bytes amount to 45,000 bytes, more than the 40,960 asked
        // for here, so the database has to pass the mark once the log has been copied over.
        const auto copied = [&] { return fs::file_size(dir.file()) > initialSize + 40 * 1024; };
        // The copying runs in the background and has no event to wait for, so its effect is
        // polled, with a 10 second limit to keep a store that does no checkpoint from hanging the
        // test.
        while (!copied() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(copied()) << "the log was not copied into the database; its size is "
                              << fs::file_size(dir.file());
        // save() must cooperate with a checkpoint that may still be running.
        s.setInt("last", 1);
        ASSERT_TRUE(s.save()) << s.lastError();
        EXPECT_EQ(fs::file_size(dir.file("settings.db-wal")), 0u);
        // The contents are collected after save() and compared with a second store opened on the
        // same files, which shows that copying the log changed no value.
        for (const std::string& k : s.keys()) expected.push_back(k + "=" + s.getString(k, "?"));
    }
    SettingsStore s = SettingsStore::open(dir.path());
    std::vector<std::string> actual;
    for (const std::string& k : s.keys()) actual.push_back(k + "=" + s.getString(k, "?"));
    EXPECT_EQ(actual, expected);
}

// ---------------------------------------------------------------------------------------------------
// Unreadable files

// A valid store file holding `n` keys, written and closed.
void makeStoreFile(const TempDir& dir, int n) {
    // The store is local, so it is closed on return and the caller can alter the file without a
    // connection still holding it.
    SettingsStore s = SettingsStore::open(dir.path());
    ASSERT_TRUE(s.openError().empty()) << s.openError();
    // Each value is one letter repeated 40 times, chosen by the key's number modulo 26: key0 gets
    // a's, key1 b's and key26 a's again. With 3000 keys this fills well over the handful of pages
    // that the damage cases need.
    for (int i = 0; i < n; ++i) s.setString(fmt::format("key{}", i), std::string(40, 'a' + i % 26));
    ASSERT_TRUE(s.save());
}

// One way to prepare a store file. make is a plain function pointer, so the lambdas below capture
// nothing and get all they need from the folder; broken tells whether open() must reject the
// result and move it aside.
struct BrokenCase {
    const char* name;
    void (*make)(const TempDir&);
    bool broken;
};

// Ranges from files that are no database at all, through valid databases with the wrong contents,
// to damaged pages. The last two entries are counterexamples: an empty file and a sound one must
// open without complaint.
const BrokenCase kBrokenCases[] = {
    {"garbage", [](const TempDir& d) { writeBytes(d.file(), std::string(3000, 'G') + "not a database"); },
     true},
    {"garbage with log files",
     [](const TempDir& d) {
         // With a log and index beside it, moving the database alone would not do: SQLite would
         // find the stale log next to the new, empty database that takes its place.
         writeBytes(d.file(), std::string(5000, '\x7f'));
         writeBytes(d.file("settings.db-wal"), std::string(1000, 'W'));
         writeBytes(d.file("settings.db-shm"), std::string(1000, 'S'));
     },
     true},
    {"foreign database",
     [](const TempDir& d) { execSql(d.file(), "CREATE TABLE scores(x); INSERT INTO scores VALUES(1);"); },
     true},
    {"newer layout version",
     [](const TempDir& d) {
         makeStoreFile(d, 3);
         // The table and rows stay perfectly readable; the version number alone has to be enough
         // for the store to refuse the file.
         execSql(d.file(), "PRAGMA user_version=2;");
     },
     true},
    {"missing table",
     [](const TempDir& d) {
         makeStoreFile(d, 3);
         // A table of the expected name exists but lacks the other columns, so checking for the
         // name alone would accept this file.
         execSql(d.file(), "DROP TABLE settings; CREATE TABLE settings(key TEXT);");
     },
     true},
    {"unknown type code",
     [](const TempDir& d) {
         makeStoreFile(d, 3);
         // Only one row of the three is spoilt. The store must reject the file as a whole rather
         // than drop the row and carry on with the other two.
         execSql(d.file(), "UPDATE settings SET type=9 WHERE key='key1';");
     },
     true},
    {"int out of range",
     [](const TempDir& d) {
         makeStoreFile(d, 3);
         // 4294967296 is 2 to the power of 32. Cut down to 32 bits it would become 0, a plausible
         // but wrong value, so the range has to be checked before narrowing.
         execSql(d.file(), "UPDATE settings SET type=1, value=4294967296 WHERE key='key1';");
     },
     true},
    {"string stored as blob",
     [](const TempDir& d) {
         makeStoreFile(d, 3);
         // The row keeps its string type code while the value changes to a blob, so the declared
         // type has to be compared with what SQLite really holds in the column.
         execSql(d.file(), "UPDATE settings SET value=x'00ff' WHERE key='key1';");
     },
     true},
    {"float out of range",
     [](const TempDir& d) {
         makeStoreFile(d, 3);
         // 1e300 is an ordinary double but far beyond the largest float, about 3.4e38. Infinity is
         // a legal stored float, as the reopen test shows, so the check must tell the two apart.
         execSql(d.file(), "UPDATE settings SET type=2, value=1e300 WHERE key='key1';");
     },
     true},
    {"corrupted page",
     [](const TempDir& d) {
         makeStoreFile(d, 3000);
         std::string bytes = readBytes(d.file());
         // Makes sure that the file is long enough for the damaged page to lie in its middle. The
         // size 4096 is SQLite's default page size.
         ASSERT_GT(bytes.size(), 6u * 4096);
         // Overwrites bytes 12288 to 16383, the fourth page. The header on the first page stays
         // intact, so the file still looks like a database until that page is read.
         std::fill(bytes.begin() + 3 * 4096, bytes.begin() + 4 * 4096, '\x5a');
         writeBytes(d.file(), bytes);
     },
     true},
    {"truncated",
     [](const TempDir& d) {
         makeStoreFile(d, 3000);
         // The header still declares the full number of pages, so half of the pages it promises no
         // longer exist.
         fs::resize_file(d.file(), fs::file_size(d.file()) / 2);
     },
     true},
    // Free pages are never read by loading, only by later writes.
    {"corrupted free page list",
     [](const TempDir& d) {
         makeStoreFile(d, 3000);
         {
             SettingsStore s = SettingsStore::open(d.path());
             // Deleting 3000 rows and keeping one empties most pages. SQLite puts them on its free
             // list instead of shrinking the file, which provides the list to be damaged.
             s.deleteAll();
             s.setInt("one", 1);
             ASSERT_TRUE(s.save());
         }
         std::string bytes = readBytes(d.file());
         // Reads a big-endian 32-bit number, the byte order of SQLite's header: bytes 00 00 01 02
         // give 258. The cast to unsigned char stops bytes of 0x80 and above from being
         // sign-extended into the higher bits.
         auto be32 = [&](std::size_t at) {
             std::uint32_t v = 0;
             for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
             return v;
         };
         const std::uint32_t trunk = be32(32);  // first free-list trunk page
         // Zero would mean an empty free list, and page 1 holds the header, so a usable trunk page
         // has a higher number. Without this check the fill below could start before the buffer.
         ASSERT_GT(trunk, 1u);
         ASSERT_GT(be32(36), 2u);  // free page count
         // SQLite numbers pages from 1, so page 5, for example, starts at byte 4 * 4096 = 16384.
         std::fill_n(bytes.begin() + (trunk - 1) * 4096, 4096, '\xee');
         writeBytes(d.file(), bytes);
     },
     true},
    {"empty file", [](const TempDir& d) { writeBytes(d.file(), ""); }, false},
    {"valid file", [](const TempDir& d) { makeStoreFile(d, 3); }, false},
};

TEST(SettingsStoreBrokenFile, IsMovedAsideReportedAndReplacedByAnEmptyStore) {
    const auto now = localTime(2026, 1, 1, 12, 0, 0);
    // The expected name is the store's file name followed by ".broken-20260101-120000", the stamp
    // of the fixed time passed to open().
    const std::string aside =
        std::string(SettingsStore::kFileName) + ".broken-" + SettingsStore::brokenFileStamp(now);
    for (const BrokenCase& c : kBrokenCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.make(dir);
        // A failed ASSERT inside make() returns from that function alone, so the test has to stop
        // itself before it judges a half-prepared file.
        if (HasFatalFailure()) return;
        // The bytes are captured before the store touches the folder; they are the reference for
        // proving that the moved files were renamed and not rewritten.
        std::vector<std::pair<std::string, std::string>> before;  // suffix, bytes
        for (const char* sfx : {"", "-wal", "-shm"}) {
            fs::path p = dir.file(std::string(SettingsStore::kFileName) + sfx);
            if (fs::exists(p)) before.emplace_back(sfx, readBytes(p));
        }
        {
            SettingsStore s = SettingsStore::open(dir.path(), at(now));
            EXPECT_TRUE(s.isPersistent());
            if (!c.broken) {
                EXPECT_TRUE(s.openError().empty()) << s.openError();
                EXPECT_TRUE(s.movedAsidePath().empty());
                // Leaves the whole iteration, not just the block: a file that opened normally has
                // nothing moved aside to compare and goes without the restart check.
                continue;
            }
            EXPECT_NE(s.openError().find(dir.file().string()), std::string::npos) << s.openError();
            EXPECT_NE(s.openError().find("could not be read"), std::string::npos) << s.openError();
            EXPECT_NE(s.openError().find(aside), std::string::npos) << s.openError();
            EXPECT_EQ(s.movedAsidePath(), dir.file(aside));
            EXPECT_EQ(s.size(), 0u);
            // Each companion file that existed before must be found under the same new base name,
            // so the broken database stays together with its log and can still be examined.
            for (const auto& [sfx, bytes] : before) {
                fs::path moved = dir.file(aside + sfx);
                ASSERT_TRUE(fs::exists(moved)) << moved;
                // The -shm index is scratch space SQLite rebuilds from the log while reading.
                if (sfx != "-shm") {
                    EXPECT_TRUE(readBytes(moved) == bytes) << moved << " was altered";
                }
            }
            s.setInt("restart", 1);
            ASSERT_TRUE(s.commit()) << s.lastError();
        }
        // Opening again at the same time stamp shows that the replacement is an ordinary store: no
        // new complaint, and just the one key written after the old file was moved away.
        SettingsStore again = SettingsStore::open(dir.path(), at(now));
        EXPECT_TRUE(again.openError().empty()) << again.openError();
        EXPECT_EQ(again.keys(), std::vector<std::string>{"restart"});
    }
}

TEST(SettingsStoreBrokenFile, EarlierBrokenFilesAreNeverOverwritten) {
    const auto now = localTime(2026, 3, 4, 5, 6, 7);
    const std::string aside =
        std::string(SettingsStore::kFileName) + ".broken-" + SettingsStore::brokenFileStamp(now);
    TempDir dir;
    writeBytes(dir.file(aside), "first");
    // The second candidate name has no database, only a stray log. That still makes it taken,
    // since a database moved there would be paired with a log that is not its own; the store must
    // go on to "-3".
    writeBytes(dir.file(aside + "-2-wal"), "stray log");
    writeBytes(dir.file(), "second, not a database either.........................................");
    {
        SettingsStore s = SettingsStore::open(dir.path(), at(now));
        EXPECT_EQ(s.movedAsidePath(), dir.file(aside + "-3"));
        EXPECT_FALSE(s.openError().empty());
    }
    // The two older files must keep their exact contents, which shows that the search for a free
    // name went past them without touching either.
    EXPECT_EQ(readBytes(dir.file(aside)), "first");
    EXPECT_EQ(readBytes(dir.file(aside + "-2-wal")), "stray log");
    EXPECT_EQ(readBytes(dir.file(aside + "-3")).substr(0, 6), "second");
}

TEST(SettingsStoreBrokenFile, UnusableDirectoryFallsBackToMemory) {
    TempDir dir;
    // A regular file sits where a parent folder would have to be, so the store's folder cannot be
    // created, whatever the user's permissions.
    writeBytes(dir.file("not-a-dir"), "x");
    SettingsStore s = SettingsStore::open(dir.path() / "not-a-dir" / "sub");
    EXPECT_FALSE(s.isPersistent());
    EXPECT_TRUE(s.filePath().empty());
    EXPECT_NE(s.openError().find("not-a-dir"), std::string::npos) << s.openError();
    s.setInt("k", 3);
    // In memory there is no disk to fail, so commit() reports success and callers need no separate
    // path for a store that does not persist.
    EXPECT_TRUE(s.commit());
    EXPECT_EQ(s.getInt("k", 0), 3);
}

// ---------------------------------------------------------------------------------------------------
// Read-only files

// Makes a file or folder unwritable for this process until destroyed: immutable for root (whom
// permissions do not stop), without write permission otherwise. ok() is false where neither works.
class ReadOnly {
  public:
    explicit ReadOnly(fs::path path) : path_(std::move(path)) {
        // Root ignores permission bits, so removing them would not stop the store from writing;
        // the immutable flag binds root as well.
        if (::geteuid() == 0) {
            ok_ = setImmutable(true);
        } else {
            std::error_code ec;
            fs::permissions(path_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove, ec);
            ok_ = !ec;
        }
    }
    ReadOnly(const ReadOnly&) = delete;
    ReadOnly& operator=(const ReadOnly&) = delete;
    ~ReadOnly() {
        // If the constructor failed to protect the path there is nothing to undo, and the file's
        // flags or permissions are left as they were.
        if (!ok_) return;
        if (::geteuid() == 0) {
            setImmutable(false);
        } else {
            std::error_code ec;
            // Write permission for the owner is enough for TempDir to empty and remove the folder
            // afterwards.
            fs::permissions(path_, fs::perms::owner_write, fs::perm_options::add, ec);
        }
    }
    bool ok() const { return ok_; }

  private:
    bool setImmutable(bool on) {
        // Read access suffices for changing inode flags and works for folders as well as files,
        // which lets one function serve both cases.
        int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return false;
        int flags = 0;
        // The flags are read first and written back with one bit changed, so other flags on the
        // file survive. A file system without such flags, or a process without the privilege,
        // makes one of the two calls fail and ok() false.
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }

    fs::path path_;
    bool ok_ = false;
};

// Every file in `dir` that holds data, and its bytes (SQLite may leave its scratch files behind: the
// shared index and an empty log).
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    // The map sorts by file name, so two snapshots compare equal regardless of the order in which
    // the directory is listed.
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        std::string bytes = readBytes(entry.path());
        if (!name.ends_with("-shm") && !bytes.empty()) out[name] = std::move(bytes);
    }
    return out;
}

TEST(SettingsStoreReadOnly, IsReadNeverWrittenAndSaysProgressWillNotBeSaved) {
    struct Case {
        const char* name;
        bool unsavedLog;      // the values sit in the log, as after a crash
        bool readOnlyFolder;  // the folder cannot be written either
        bool broken;
    } const cases[] = {
        {"saved file", false, false, false},
        {"file with values only in its log", true, false, false},
        {"read-only folder too", false, true, false},
        {"broken file", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The store gets a subfolder so that the folder itself can be made read-only while its
        // parent stays writable for cleaning up.
        const fs::path data = dir.path() / "data";
        if (c.broken) {
            fs::create_directories(data);
            writeBytes(data / SettingsStore::kFileName, std::string(3000, 'G'));
        } else if (c.unsavedLog) {
            // Copies of the files of a store that is still open: what a crash leaves.
            TempDir live;
            SettingsStore s = SettingsStore::open(live.path());
            s.setInt("level", 3);
            s.setString("skin", "gold");
            // flush() puts the values on disk without asking for the log to be emptied, which
            // save() would do; the copied database therefore depends on its log.
            ASSERT_TRUE(s.flush());
            fs::create_directories(data);
            // The index file is left out on purpose: SQLite can rebuild it from the log, and the
            // store has to manage that here with a database it may not write.
            for (const char* sfx : {"", "-wal"}) {
                const std::string name = std::string(SettingsStore::kFileName) + sfx;
                fs::copy_file(live.file(name), data / name);
            }
        } else {
            SettingsStore s = SettingsStore::open(data);
            s.setInt("level", 3);
            s.setString("skin", "gold");
        }
        // Taken after any store on this folder has closed, so later differences can only come from
        // opening the files read-only.
        const auto before = snapshot(data);
        {
            ReadOnly file(data / SettingsStore::kFileName);
            if (!file.ok()) GTEST_SKIP() << "cannot make a file read-only here";
            // Declared ahead of the store, so the protection is lifted only after the store has
            // closed. Whatever the destructor does with its unsaved changes thus also meets
            // read-only files.
            std::optional<ReadOnly> folder;
            if (c.readOnlyFolder) folder.emplace(data);
            SettingsStore s = SettingsStore::open(data);
            EXPECT_FALSE(s.isPersistent());
            // Even the broken file stays where it is: it is reported and replaced by an empty
            // store in memory, but not renamed.
            EXPECT_TRUE(s.movedAsidePath().empty());
            EXPECT_NE(s.openError().find((data / SettingsStore::kFileName).string()), std::string::npos)
                << s.openError();
            EXPECT_NE(s.openError().find("read-only"), std::string::npos) << s.openError();
            EXPECT_NE(s.openError().find("will not be saved"), std::string::npos) << s.openError();
            if (c.broken) {
                EXPECT_NE(s.openError().find("could not be read"), std::string::npos) << s.openError();
                EXPECT_EQ(s.size(), 0u);
            } else {
                EXPECT_EQ(s.getInt("level", 0), 3);
                EXPECT_EQ(s.getString("skin", ""), "gold");
            }
            // The game plays on: its writes are kept in memory and every save "succeeds".
            s.setInt("level", 4);
            EXPECT_TRUE(s.commit());
            EXPECT_TRUE(s.save());
            EXPECT_EQ(s.getInt("level", 0), 4);
        }
        EXPECT_TRUE(snapshot(data) == before) << "the read-only files changed";
        if (!c.broken) {
            // With the protection gone, the file still yields 3; the 4 set during play lived in
            // memory and vanished with that store.
            EXPECT_EQ(SettingsStore::open(data).getInt("level", 0), 3);
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Injected I/O faults

class SettingsStoreFaults : public ::testing::Test {
  protected:
    void SetUp() override {
        // An ASSERT in SetUp keeps the test body from running, so no test can pass by quietly
        // using the normal file layer.
        ASSERT_TRUE(FaultVfs::install());
        // Fault settings belong to the process, not to a store, so they are cleared both before
        // and after each test, even when the previous one stopped halfway.
        FaultVfs::reset();
    }
    void TearDown() override { FaultVfs::reset(); }
    static SettingsOpenOptions faulty() { return at(std::chrono::system_clock::now(), FaultVfs::kName); }
};

// Every key/value of `s`, rendered, for comparing stores.
std::vector<std::string> dump(const SettingsStore& s) {
    // Each value carries a letter for its type, so int 1 becomes "k=i1" and string 1 becomes
    // "k=s1"; a value that came back with the wrong type would not compare equal.
    std::vector<std::string> out;
    for (const std::string& k : s.keys()) {
        switch (s.typeOf(k)) {
            case SettingType::Int:
                out.push_back(fmt::format("{}=i{}", k, s.getInt(k, 0)));
                break;
            case SettingType::Float:
                out.push_back(fmt::format("{}=f{}", k, s.getFloat(k, 0)));
                break;
            case SettingType::String:
                out.push_back(fmt::format("{}=s{}", k, s.getString(k, "")));
                break;
            case SettingType::None:
                out.push_back(k + "=?");
                break;
        }
    }
    return out;
}

TEST_F(SettingsStoreFaults, FailedCommitKeepsChangesPendingAndRetries) {
    struct Case {
        const char* name;
        int code;
    } const cases[] = {{"I/O error", SQLITE_IOERR_WRITE}, {"disk full", SQLITE_FULL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> expected;
        {
            SettingsStore s = SettingsStore::open(dir.path(), faulty());
            ASSERT_TRUE(s.openError().empty()) << s.openError();
            s.setInt("keep", 1);
            s.setInt("gone", 2);
            s.setString("name", "old");
            ASSERT_TRUE(s.flush());

            // From the next write on, every write fails with this code until reset(). The three
            // changes after it are an overwrite, a delete and a new key, so each kind has to
            // survive the failure.
            FaultVfs::failAfter(FaultVfs::Op::Write, 0, c.code);
            s.setString("name", "new");
            s.deleteKey("gone");
            s.setFloat("f", 1.5f);
            EXPECT_TRUE(s.commit());  // the write happens on the store thread
            // flush() waits for the store thread and so is the first call that can report the
            // failed write; the commit before it had only queued the changes.
            EXPECT_FALSE(s.flush());
            EXPECT_GT(FaultVfs::failures(FaultVfs::Op::Write), 0);
            EXPECT_NE(s.lastError().find(dir.file().string()), std::string::npos) << s.lastError();
            EXPECT_TRUE(s.hasPendingChanges());
            // More changes while the disk keeps failing: every commit reports the failure.
            s.setInt("keep", 3);
            // The failure is known by now, so commit() reports it at once, although this new
            // change has not been tried yet. The change must still be kept for the next attempt.
            EXPECT_FALSE(s.commit());
            EXPECT_FALSE(s.lastError().empty());
            EXPECT_FALSE(s.flush());
            // Reads keep returning the newest values from memory while the file is behind,
            // including the absence of the deleted key.
            EXPECT_EQ(s.getString("name", ""), "new");
            EXPECT_FALSE(s.hasKey("gone"));
            EXPECT_EQ(s.getInt("keep", 0), 3);

            FaultVfs::reset();
            EXPECT_FALSE(s.commit());  // still failing as far as is known; this call retries
            EXPECT_TRUE(s.flush()) << s.lastError();
            // The flush has succeeded, so commit() returns true again and the old error text is
            // gone; a stale message would make callers report a problem that has passed.
            EXPECT_TRUE(s.commit());
            EXPECT_TRUE(s.lastError().empty());
            EXPECT_FALSE(s.hasPendingChanges());
            expected = dump(s);
            // Nothing pending after this: the file must already hold everything.
            FaultVfs::failAfter(FaultVfs::Op::Write, 0);
            FaultVfs::failAfter(FaultVfs::Op::Sync, 0);
        }
        FaultVfs::reset();
        SettingsStore reopened = SettingsStore::open(dir.path());
        EXPECT_EQ(dump(reopened), expected);
    }
}

// A scratch store never waits for the disk, yet writes and reopens exactly as a durable one.
TEST_F(SettingsStoreFaults, AScratchStoreWritesEverythingAndNeverSyncs) {
    for (const bool durable : {true, false}) {
        SCOPED_TRACE(durable ? "durable" : "scratch");
        TempDir dir;
        std::vector<std::string> expected;
        // Clears the call counters as well, so the sync count of the scratch run does not include
        // those of the durable run before it.
        FaultVfs::reset();
        {
            SettingsOpenOptions options = faulty();
            options.durable = durable;
            SettingsStore s = SettingsStore::open(dir.path(), options);
            ASSERT_TRUE(s.openError().empty()) << s.openError();
            s.setInt("level", 3);
            s.setString("name", "gorilla");
            EXPECT_TRUE(s.commit());
            s.setFloat("volume", 0.5f);
            EXPECT_TRUE(s.save()) << s.lastError();
            expected = dump(s);
        }
        // Proves that the store really went through the counting file layer; without it, a sync
        // count of zero would say nothing.
        EXPECT_GT(FaultVfs::calls(FaultVfs::Op::Write), 0);
        if (durable)
            EXPECT_GT(FaultVfs::calls(FaultVfs::Op::Sync), 0);
        else
            EXPECT_EQ(FaultVfs::calls(FaultVfs::Op::Sync), 0);
        FaultVfs::reset();
        // Reopens with default options: a file written without syncs has the same format and
        // contents and needs no special treatment.
        EXPECT_EQ(dump(SettingsStore::open(dir.path())), expected);
    }
}

TEST_F(SettingsStoreFaults, FailingAnySingleCallOfACommitOrSaveLosesNothing) {
    struct Case {
        const char* name;
        FaultVfs::Op op;
        bool viaSave;
    } const cases[] = {
        {"write in commit", FaultVfs::Op::Write, false}, {"write in save", FaultVfs::Op::Write, true},
        {"sync in save", FaultVfs::Op::Sync, true},      {"truncate in save", FaultVfs::Op::Truncate, true},
        {"read in save", FaultVfs::Op::Read, true},
    };
    for (const Case& c : cases) {
        // Runs the same work again and again, failing its first call, then its second and so on.
        // The loop ends at the first n beyond the number of calls made, when the fault is no
        // longer hit, so each call has had its turn.
        for (int n = 0;; ++n) {
            SCOPED_TRACE(fmt::format("{}, call {}", c.name, n));
            ASSERT_LT(n, 200) << "the fault never stopped being hit";
            TempDir dir;
            std::vector<std::string> expected;
            bool hit = false;
            {
                SettingsStore s = SettingsStore::open(dir.path(), faulty());
                ASSERT_TRUE(s.openError().empty()) << s.openError();
                // Builds up a saved database first, so that the operation under test replaces
                // existing pages and has old contents to lose, instead of merely filling an empty
                // file.
                for (int i = 0; i < 40; ++i) s.setString(fmt::format("base{}", i), std::string(200, 'b'));
                ASSERT_TRUE(s.save());
                s.deleteAll();
                for (int i = 0; i < 30; ++i) s.setInt(fmt::format("k{}", i), i * 7);
                s.setString("name", std::string(3000, 'n'));

                // Restarts the counting after the preparation, so n refers to calls from here on
                // and not to those of opening and filling the store.
                FaultVfs::reset();
                // Not sticky: just one call fails and the next works again, so a single retry must
                // be enough below.
                FaultVfs::failAfter(c.op, n, 0, /*sticky=*/false);
                bool ok = c.viaSave ? s.save() : s.flush();
                hit = FaultVfs::failures(c.op) > 0;
                // A hit fault need not make the operation fail, but a failed operation must have
                // been caused by the fault, must explain itself and must succeed when repeated.
                if (!ok) {
                    EXPECT_TRUE(hit);
                    EXPECT_FALSE(s.lastError().empty());
                    EXPECT_TRUE(c.viaSave ? s.save() : s.flush()) << s.lastError();
                }
                EXPECT_FALSE(s.hasPendingChanges());
                expected = dump(s);
            }
            FaultVfs::reset();
            SettingsStore reopened = SettingsStore::open(dir.path());
            ASSERT_TRUE(reopened.openError().empty()) << reopened.openError();
            EXPECT_EQ(dump(reopened), expected);
            // This last run had no fault, yet it passed through all the checks above, which
            // confirms that the work itself is sound.
            if (!hit) break;
        }
    }
}

// The frame never waits for the disk: while the store thread is stuck inside a write, commits return,
// reads see every change at once, and the frames queued meanwhile (deletes and a delete-all among
// them) reach the file as one, latest state winning.
TEST_F(SettingsStoreFaults, CommitsWhileTheDiskIsSlowNeverWaitAndLandInOrder) {
    TempDir dir;
    std::vector<std::string> expected;
    {
        SettingsStore s = SettingsStore::open(dir.path(), faulty());
        ASSERT_TRUE(s.openError().empty()) << s.openError();
        s.setInt("a", 1);
        s.setInt("b", 1);
        ASSERT_TRUE(s.flush());

        // Holds the next write inside the file layer, so the store thread gets stuck there while
        // this thread carries on.
        FaultVfs::setPaused(FaultVfs::Op::Write, true);
        s.setInt("a", 2);
        s.setString("c", "held");
        EXPECT_TRUE(s.commit());
        // Waits until the store thread really is inside a write. Otherwise the frames below might
        // be queued before the first one is picked up, and the test would not cover changes
        // arriving during a write.
        ASSERT_TRUE(FaultVfs::waitUntilPausedCall(std::chrono::seconds(10)));
        // The first frame is held in the write with a=2 and c=held. The next drops a and sets
        // c=second, the following one clears all and sets d=1, the last sets b=3 and c=third. What
        // remains is b, c and d.
        const std::function<void()> frames[] = {
            [&] {
                EXPECT_TRUE(s.deleteKey("a"));
                s.setString("c", "second");
            },
            [&] {
                s.deleteAll();
                s.setInt("d", 1);
            },
            [&] {
                s.setInt("b", 3);
                s.setString("c", "third");
            },
        };
        for (const auto& frame : frames) {
            frame();
            EXPECT_TRUE(s.commit());
            EXPECT_TRUE(s.hasPendingChanges());
        }
        EXPECT_EQ(dump(s), (std::vector<std::string>{"b=i3", "c=sthird", "d=i1"}));
        // The write has to be released before flush(), which waits for the store thread and would
        // not return while that thread is held.
        FaultVfs::setPaused(FaultVfs::Op::Write, false);
        ASSERT_TRUE(s.flush()) << s.lastError();
        EXPECT_FALSE(s.hasPendingChanges());
        expected = dump(s);
        // Nothing is left to write at destruction: a failing disk now must not matter.
        FaultVfs::failAfter(FaultVfs::Op::Write, 0);
    }
    FaultVfs::reset();
    SettingsStore reopened = SettingsStore::open(dir.path());
    EXPECT_EQ(dump(reopened), expected);
}

TEST_F(SettingsStoreFaults, TransientOpenFailureLeavesTheFileAlone) {
    // Neither failure says anything about the file's contents: it could not be reached, but it may
    // be perfectly good. Such a file must not be treated as broken, renamed or replaced.
    struct Case {
        const char* name;
        FaultVfs::Op op;
    } const cases[] = {{"open refused", FaultVfs::Op::Open}, {"read error", FaultVfs::Op::Read}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        {
            SettingsStore s = SettingsStore::open(dir.path());
            s.setInt("precious", 7);
        }
        const std::string bytes = readBytes(dir.file());
        {
            FaultVfs::failAfter(c.op, 0);
            SettingsStore s = SettingsStore::open(dir.path(), faulty());
            // The disk works again from here on, yet the store stays in memory for its lifetime;
            // the 8 written below must not reach the file.
            FaultVfs::reset();
            EXPECT_FALSE(s.isPersistent());
            EXPECT_NE(s.openError().find(dir.file().string()), std::string::npos) << s.openError();
            EXPECT_NE(s.openError().find("will not be saved"), std::string::npos) << s.openError();
            EXPECT_TRUE(s.movedAsidePath().empty());
            s.setInt("precious", 8);  // stays in memory only
            EXPECT_TRUE(s.commit());
            EXPECT_EQ(s.getInt("precious", 0), 8);
        }
        EXPECT_TRUE(readBytes(dir.file()) == bytes);
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            EXPECT_EQ(entry.path().filename().string().find(".broken-"), std::string::npos) << entry.path();
        }
        // The next start without faults finds the old value 7, so a passing disk problem cost the
        // changes of one session and no saved data.
        SettingsStore s = SettingsStore::open(dir.path());
        EXPECT_TRUE(s.openError().empty()) << s.openError();
        EXPECT_EQ(s.getInt("precious", 0), 7);
    }
}

TEST_F(SettingsStoreFaults, DiskFullWhileCreatingFallsBackToMemory) {
    TempDir dir;
    {
        // Fails the very first write, so creating the database stops before it is complete.
        FaultVfs::failAfter(FaultVfs::Op::Write, 0, SQLITE_FULL);
        SettingsStore s = SettingsStore::open(dir.path(), faulty());
        FaultVfs::reset();
        EXPECT_FALSE(s.isPersistent());
        EXPECT_NE(s.openError().find("will not be saved"), std::string::npos) << s.openError();
        EXPECT_TRUE(s.movedAsidePath().empty());
        s.setString("name", "mem");
        EXPECT_EQ(s.getString("name", ""), "mem");
    }
    // Whatever the failed attempt left in the folder must not count as a broken file: the next
    // open has to give an empty, persistent store without any complaint.
    SettingsStore s = SettingsStore::open(dir.path());
    EXPECT_TRUE(s.openError().empty()) << s.openError();
    EXPECT_TRUE(s.isPersistent());
    EXPECT_EQ(s.size(), 0u);
}

// ---------------------------------------------------------------------------------------------------
// Crash safety: a writer killed at random moments never loses a committed frame nor breaks the file.

std::string nameFor(int c) {
    // Adds between 0 and 96 dots, so the length keeps changing: frame 100 gives "v100" with three
    // dots. Rewriting the key thus changes the record's size too and not just its bytes.
    return fmt::format("v{}{}", c, std::string(static_cast<std::size_t>(c % 97), '.'));
}

// The state after commit `c`: every key is a function of c, so a torn commit is detectable.
void applyFrame(SettingsStore& s, int c) {
    // Frame 5 sets seq and slot.5 to 5, ratio to 1.25 and odd to 5; frame 6 writes slot.6 and
    // deletes odd. Inserts, overwrites and deletes thus all occur within a few frames.
    s.setInt("seq", c);
    s.setInt(fmt::format("slot.{}", c % 8), c);
    s.setString("name", nameFor(c));
    // A quarter of a small whole number is exact in binary, so the checker can compare for
    // equality without a tolerance.
    s.setFloat("ratio", static_cast<float>(c) * 0.25f);
    if (c % 2) {
        s.setInt("odd", c);
    } else {
        s.deleteKey("odd");
    }
}

void expectStateAfter(const SettingsStore& s, int c) {
    // Frame 0 stands for a store that no frame has reached, as after a kill during startup.
    if (c == 0) {
        EXPECT_EQ(s.size(), 0u);
        return;
    }
    EXPECT_EQ(s.getInt("seq", -1), c);
    // seq, name and ratio exist after each frame and odd after odd-numbered ones; the loop adds
    // one for each slot written so far. After frame 10 that makes 3 + 0 + 8 = 11 keys.
    std::size_t expectedKeys = 3 + (c % 2);
    for (int slot = 0; slot < 8; ++slot) {
        // Goes back from c to the latest number with this slot's remainder; adding 8 corrects the
        // negative remainders of C++. For c = 10, slot 3 gives 10 - 7 = 3 and slot 2 gives 10. For
        // c = 2, slot 5 gives 2 - 5 = -3: not written yet, as frames start at 1.
        int v = c - (((c - slot) % 8) + 8) % 8;  // latest commit that wrote this slot
        if (v >= 1) {
            ++expectedKeys;
            EXPECT_EQ(s.getInt(fmt::format("slot.{}", slot), -1), v) << "slot " << slot;
        } else {
            EXPECT_FALSE(s.hasKey(fmt::format("slot.{}", slot)));
        }
    }
    EXPECT_EQ(s.getString("name", ""), nameFor(c));
    EXPECT_EQ(s.getFloat("ratio", -1), static_cast<float>(c) * 0.25f);
    EXPECT_EQ(s.getInt("odd", -1), c % 2 ? c : -1);
    // The exact count catches keys that should be gone, such as parts of a different frame, which
    // the single lookups above would miss.
    EXPECT_EQ(s.size(), expectedKeys);
}

// Also the largest distance the file may be ahead of the last report, which the parent uses as its
// upper bound after a kill.
constexpr int kReportEvery = 10;

// Body of the forked child; it runs until it is killed. It leaves by _exit so that the test
// framework's state and buffers copied by fork are not torn down or printed twice. Codes 2, 3 and
// 4 stand for a failed open, lasting write failures and a failed report.
[[noreturn]] void crashingWriter(const fs::path& dir, int checkpointPages, int reportFd) {
    SettingsOpenOptions options;
    options.checkpointPages = checkpointPages;
    SettingsStore s = SettingsStore::open(dir, options);
    if (!s.openError().empty()) ::_exit(2);
    // Continues after the last frame in the file, so the numbers grow over all rounds and each
    // writer starts from what the previous kill left behind.
    int c = s.getInt("seq", 0);
    for (;;) {
        ++c;
        applyFrame(s, c);
        // Like the game: every frame is committed (and written while the next one runs); now and then
        // the writer waits for the file and reports what is known to be in it. A failed write is
        // retried; only a persistent failure is an error.
        s.commit();
        if (c % kReportEvery != 0) continue;
        int failures = 0;
        // Every fifth report uses save(), so kills also land while the log is being copied and
        // emptied. Frame 50 saves; frames 10 to 40 only flush.
        while (!(c % 50 == 0 ? s.save() : s.flush())) {
            if (++failures == 100) ::_exit(3);
        }
        // Reported only after the wait has succeeded, so the number is a promise about the file. A
        // pipe takes such a small write in one piece, so the parent cannot read half a number from
        // a killed child.
        if (::write(reportFd, &c, sizeof c) != static_cast<ssize_t>(sizeof c)) ::_exit(4);
    }
}

TEST(SettingsStoreCrash, KilledWriterNeverLosesCommittedFrames) {
    TempDir dir;
    const unsigned seed = 20260101;
    // The fixed seed repeats the same sequence of delays, though where a kill lands in the
    // writer's work still depends on scheduling.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> delayUs(0, 20000);
    int known = 0;  // last commit known to be in the file
    int writingRounds = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(fmt::format("seed {}, round {}", seed, round));
        // Every fourth writer is killed while it may still be starting up; the others only once
        // they have committed a frame, so that the kill lands while frames are being written.
        const bool killDuringStartup = round % 4 == 0;
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        // The store opened at the end of the previous round has been closed by now, so the child
        // inherits no open SQLite connection, which must not be carried across a fork.
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            // Tiny logs in odd rounds, so that kills also land during background checkpoints.
            crashingWriter(dir.path(), round % 2 ? 4 : 1000, fds[1]);
        }
        ::close(fds[1]);
        // Without a new report the best lower bound is what the previous round found in the file.
        int reported = known;
        int c = 0;
        if (killDuringStartup) {
            // Between 0 and 2 milliseconds, a tenth of the other delay, so the kill can strike
            // while the writer is still opening the store.
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs(rng) / 10));
        } else {
            pollfd p{fds[0], POLLIN, 0};
            bool ready =
                ::poll(&p, 1, 10000) == 1 && ::read(fds[0], &c, sizeof c) == static_cast<ssize_t>(sizeof c);
            // The child is killed before the assertion leaves the test; otherwise it would go on
            // writing into a folder that is about to be removed.
            if (!ready) ::kill(pid, SIGKILL);
            ASSERT_TRUE(ready) << "the writer committed nothing within 10 s";
            reported = c;
            ++writingRounds;
            // Up to 20 milliseconds more, so that the kill falls at varying points of the ongoing
            // commits.
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs(rng)));
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // The writer must have died from the signal. If it ended by itself, the open or the writes
        // failed, and the exit code says which.
        ASSERT_TRUE(WIFSIGNALED(status)) << "writer exited by itself with code " << WEXITSTATUS(status);
        // Collects the reports still in the pipe, which outlive the writer. The loop ends at end
        // of file, since the child is dead and the parent closed its own copy of the writing end.
        while (::read(fds[0], &c, sizeof c) == static_cast<ssize_t>(sizeof c))
            reported = std::max(reported, c);
        ::close(fds[0]);

        SettingsStore s = SettingsStore::open(dir.path());
        ASSERT_TRUE(s.openError().empty()) << s.openError();
        ASSERT_TRUE(s.isPersistent());
        // With a last report of 20, for example, the writer may have committed frames 21 to 30 but
        // has to wait for the flush at 30 before going on. So the file holds a frame from 20 to
        // 30.
        int seq = s.getInt("seq", 0);
        // The writer may have been killed with frames committed after its report, or before
        // reporting a flush.
        ASSERT_TRUE(seq >= reported && seq <= reported + kReportEvery)
            << "file holds " << seq << ", writer reported " << reported;
        expectStateAfter(s, seq);
        known = seq;
    }
    // Ten of the 40 rounds are killed during startup. Each of the other 30 reported at least one
    // new frame before its kill, so the last known frame must have reached at least 30.
    EXPECT_GE(known, writingRounds);
}

// ---------------------------------------------------------------------------------------------------
// Power loss: what the disk holds after a cut is each file as of its last sync, plus any of the
// writes made since (some dropped, the rest landed in any order) and the write in progress torn
// within its last sector.

class PowerCut : public FaultVfs::Observer {
  public:
    // The cut falls on the `cutAt`-th write, truncation or sync (counting from 1); `onCut` runs then.
    PowerCut(int cutAt, unsigned seed, std::function<void()> onCut)
        : cutAt_(cutAt), rng_(seed), onCut_(std::move(onCut)) {}

    int changes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }
    bool happened() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return cutDone_;
    }
    // Writes what the disk held after the cut into `dir`, by file name.
    void restoreInto(const fs::path& dir) const {
        std::lock_guard<std::mutex> lock(mutex_);
        // Keeps the file name but drops the old folder, so a database and its log sit side by side
        // again in the new place and SQLite pairs them up.
        for (const auto& [path, bytes] : images_) writeBytes(dir / fs::path(path).filename(), bytes);
    }

    void opened(const char* path) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Contents found at the first opening count as durable. Later openings of the same path
        // are ignored, because reading the file again would pass off unsynced writes as safely on
        // disk.
        if (!files_.count(path)) files_[path].durable = readBytes(path);
    }
    void write(const char* path, const void* data, int size, std::int64_t offset) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Copies the bytes, since the change is kept until a later sync while the pointer belongs
        // to the caller of this callback.
        Change c{offset, false, std::string(static_cast<const char*>(data), static_cast<std::size_t>(size))};
        // tick() runs before the write is added to pending, so at the cut this write enters the
        // image only in its torn form and not a second time as a complete one.
        if (tick(path, &c)) files_[path].pending.push_back(std::move(c));
    }
    void truncate(const char* path, std::int64_t size) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // A truncation uses the offset field for the new size and carries no bytes.
        Change c{size, true, {}};
        // There is nothing to tear in a truncation, so none is passed on; one that is being cut
        // simply does not happen.
        if (tick(path, nullptr)) files_[path].pending.push_back(std::move(c));
    }
    void synced(const char* path, bool ok) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // A sync is cut before it completes; only a completed one makes the writes durable.
        if (!tick(path, nullptr) || !ok) return;
        File& f = files_[path];
        // Applied in the order of issue, so where writes overlap the later one wins, unlike in the
        // random order used at the cut.
        for (const Change& c : f.pending) apply(f.durable, c);
        f.pending.clear();
    }
    void deleted(const char* path) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Deleting a file takes effect at once and does not count as a change where a cut can
        // fall.
        if (!cutDone_) files_.erase(path);
    }

  private:
    // One write or truncation that has been issued but is not yet covered by a completed sync.
    struct Change {
        std::int64_t offset;  // the new size for a truncation
        bool truncation;
        std::string bytes;
    };
    // What the model knows of one file: durable survives a cut for certain, while each pending
    // change may or may not.
    struct File {
        std::string durable;
        std::vector<Change> pending;
    };

    static void apply(std::string& file, const Change& c) {
        const auto at = static_cast<std::size_t>(c.offset);
        if (c.truncation) {
            // Growing by truncation is covered too, as resize fills the added part with zero
            // bytes.
            file.resize(at);
            return;
        }
        // A write may start past the end, all the more when earlier writes were dropped. The gap
        // becomes zeros: 100 bytes at offset 8192 in a file of 4096 give 8292 bytes, with 4096 to
        // 8191 zero. Without this, replace() would throw for such an offset.
        if (file.size() < at + c.bytes.size()) file.resize(at + c.bytes.size(), '\0');
        file.replace(at, c.bytes.size(), c.bytes);
    }

    // Counts a change; at the cut, takes the images (`inFlight` is the write being cut, torn).
    // Returns whether the change still counts (false once the power is gone).
    bool tick(const std::string& path, const Change* inFlight) {
        // The callers hold mutex_ already; it is not recursive, so tick() must not lock it again.
        if (cutDone_) return false;
        // With cutAt_ 3, the first two changes are counted and return true, and the third takes
        // the images.
        if (++count_ < cutAt_) return true;
        cutDone_ = true;
        // The power fails for all files at once, so each gets its image now, not just the one
        // being written. The map's sorted order keeps the random draws in the same sequence for
        // the same seed.
        for (const auto& [name, f] : files_) {
            std::string image = f.durable;
            std::vector<const Change*> landed;
            for (const Change& c : f.pending)
                if (rng_() % 2) landed.push_back(&c);
            // A disk may reorder writes between syncs, so of two overlapping ones the older bytes
            // can end up on top.
            std::shuffle(landed.begin(), landed.end(), rng_);
            for (const Change* c : landed) apply(image, *c);
            // An empty write is left out because size() - 1 would wrap around below.
            if (inFlight && name == path && !inFlight->bytes.empty()) {
                Change torn = *inFlight;
                // The start of the sector containing the last byte: 4096 bytes give 3584, and 24
                // bytes give 0. The cut then keeps 3584 to 4095, or 0 to 23 bytes, so at least the
                // final byte is missing.
                const std::size_t lastSector = (torn.bytes.size() - 1) / 512 * 512;
                torn.bytes.resize(lastSector + rng_() % (torn.bytes.size() - lastSector));
                apply(image, torn);
            }
            images_[name] = std::move(image);
        }
        // Called with the mutex held, so the callback must not call back into this object; the
        // test's callback only reads two atomics.
        if (onCut_) onCut_();
        return false;
    }

    const int cutAt_;
    std::mt19937 rng_;
    std::function<void()> onCut_;
    // Changes can arrive from the store thread as well as from the test's own thread, so all the
    // state below is guarded by this mutex.
    mutable std::mutex mutex_;
    int count_ = 0;
    bool cutDone_ = false;
    std::map<std::string, File> files_;
    // Stays empty until the cut and is not changed after it, whatever the workload still writes.
    std::map<std::string, std::string> images_;
};

// Frames committed one after another, with a save() every few frames and the store closed at the
// end, cut at every write, truncation and sync in turn: the file always opens and holds the state
// after one whole frame, no older than the last save() that returned before the cut.
TEST(SettingsStorePowerLoss, EveryCutKeepsWhatSaveReportedAndOpens) {
    ASSERT_TRUE(FaultVfs::install());
    constexpr int kFrames = 24;
    constexpr int kSaveEvery = 6;
    constexpr unsigned kVariants = 8;  // different drops, orders and tears at each cut
    // What reaches the disk is decided by PowerCut, so the real syncs need not be slow.
    std::error_code ec;
    // Prefers a memory-backed folder where there is one. With the error_code overload, a missing
    // path simply yields false instead of throwing.
    const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    int cutsTried = 0;
    // Moves the cut one change further each time. The total number of changes is not known in
    // advance; the loop ends when a run finishes without reaching its cut.
    for (int cutAt = 1;; ++cutAt) {
        for (unsigned variant = 0; variant < kVariants; ++variant) {
            SCOPED_TRACE(fmt::format("cut at change {}, variant {}", cutAt, variant));
            ASSERT_LT(cutAt, 2000) << "the workload never ends";
            TempDir dir(base);
            // Atomic because the cut may happen on the store thread, whose callback reads both
            // while this thread keeps counting up.
            std::atomic<int> handed{0};  // the latest frame given to commit()
            std::atomic<int> saved{0};   // the latest frame a save() reported durable
            int oldest = -1, newest = -1;
            // Multiplying cutAt gives each pair of cut and variant its own seed, as the variants
            // stay below 8. The callback freezes both limits at the moment of the cut, because the
            // workload runs on and raises them afterwards.
            PowerCut cut(cutAt, static_cast<unsigned>(cutAt) * 7919u + variant, [&] {
                oldest = saved.load();
                newest = handed.load();
            });
            // Set before the store opens, so cuts during creation are covered, and removed only
            // after the store has closed, because cut lives on this stack frame.
            FaultVfs::observe(&cut);
            {
                SettingsOpenOptions options;
                options.vfs = FaultVfs::kName;
                options.checkpointPages = 4;  // checkpoints between saves too
                SettingsStore s = SettingsStore::open(dir.path(), options);
                ASSERT_TRUE(s.openError().empty()) << s.openError();
                for (int c = 1; c <= kFrames; ++c) {
                    applyFrame(s, c);
                    // Raised before commit(), since the store thread may write the frame before
                    // commit() even returns. Set afterwards, newest could be one too low for a
                    // file that is right.
                    handed = c;
                    s.commit();
                    // Counted only once save() has returned true. A cut during the save at frame
                    // 12 therefore still has 6 as its lower limit, and the file may hold any frame
                    // from 6 to 12.
                    if (c % kSaveEvery == 0 && s.save()) saved = c;
                }
            }
            FaultVfs::observe(nullptr);
            if (!cut.happened()) {
                // More than 24 * 8 = 192 tried cuts mean that the workload made more than 24
                // changes. This keeps the test from passing because the observer was hardly
                // called.
                EXPECT_GT(cutsTried, kFrames * static_cast<int>(kVariants));
                return;  // every change of the workload has had its cuts
            }
            ++cutsTried;
            // The original folder holds the complete files, as the real disk lost nothing; the
            // check needs a separate folder with just what survived the cut.
            TempDir after(base);
            cut.restoreInto(after.path());
            SettingsStore s = SettingsStore::open(after.path());
            ASSERT_TRUE(s.openError().empty()) << s.openError();
            const int seq = s.getInt("seq", 0);
            ASSERT_TRUE(seq >= oldest && seq <= newest)
                << "file holds frame " << seq << "; saved " << oldest << ", handed " << newest;
            expectStateAfter(s, seq);
            // Stops at the first failing combination, whose cut and variant the trace names,
            // instead of repeating similar failures for all later ones.
            if (::testing::Test::HasFailure()) return;
        }
    }
}

}  // namespace
}  // namespace canopy
