#pragma once
// Built navigation tiles kept for reuse, so a scene that loads again (every level of a run, every
// restart) does not voxelise its geometry again.
//
// Entries are keyed by a digest of everything the build reads: the triangles, the blocker volumes
// (not their on/off state, which is applied after the build), the build settings and the tile data
// format. Two layers:
//   * memory: the last few builds of this process;
//   * a directory of files (optional): one file per key, written atomically (temporary file, then
//     rename), so concurrent games and a killed writer never leave a torn entry. A file that does not
//     read back completely and exactly (magic, versions, key, sizes, checksum, tile headers) is ignored
//     and rebuilt; the caller learns why through `lastProblem()`;
//   * a read-only directory of the same files baked when the game was built (optional), looked in
//     after the writable one.
// The cache is not thread-safe; each engine owns its own.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace canopy {

struct NavBakeKey {
    uint64_t a = 0, b = 0;
    bool operator==(const NavBakeKey&) const = default;
    std::string hex() const;  // 32 hex digits, used as the file name
};

// The tile blobs of one build, exactly as the tile builder produced them (before any blocker flag
// was applied).
struct NavBakedTiles {
    std::vector<std::vector<unsigned char>> tiles;
};

// Incremental 128-bit digest over the build's inputs (XXH3): the key is the same however the
// bytes are split between calls.
class NavBakeHasher {
  public:
    NavBakeHasher();
    ~NavBakeHasher();
    NavBakeHasher(const NavBakeHasher&) = delete;
    NavBakeHasher& operator=(const NavBakeHasher&) = delete;

    void bytes(const void* data, size_t size);
    template <class T>
    void value(const T& v) {
        bytes(&v, sizeof v);
    }
    // The digest of every byte given so far; more bytes may follow.
    NavBakeKey key() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

class NavBakeCache {
  public:
    // `directory` empty: memory only. The directory is created on the first store. `bakedDirectory`
    // (may be empty) is only read.
    explicit NavBakeCache(std::string directory = {}, std::string bakedDirectory = {},
                          size_t memoryEntries = 4);

    // The tiles stored under `key`, or null. Looks in memory first, then in the directory, then in
    // the baked directory (a file found is kept in memory too).
    std::shared_ptr<const NavBakedTiles> find(const NavBakeKey& key);
    // Keeps `tiles` in memory and writes them to the directory. A failed write is reported through
    // lastProblem() and otherwise ignored: the cache only saves time.
    void store(const NavBakeKey& key, std::shared_ptr<const NavBakedTiles> tiles);

    const std::string& directory() const { return dir_; }
    const std::string& bakedDirectory() const { return baked_; }
    // What went wrong with the file of the last find() or the store() after it ("" when nothing did).
    const std::string& lastProblem() const { return problem_; }

    // File form, for tools and tests. `parse` returns null with *why filled when the bytes are not a
    // complete entry for `key`.
    static std::vector<unsigned char> serialize(const NavBakeKey& key, const NavBakedTiles& tiles);
    static std::shared_ptr<NavBakedTiles> parse(const NavBakeKey& key, const unsigned char* data, size_t size,
                                                std::string* why);

  private:
    struct Entry {
        NavBakeKey key;
        std::shared_ptr<const NavBakedTiles> tiles;
    };
    void remember(const NavBakeKey& key, std::shared_ptr<const NavBakedTiles> tiles);
    std::shared_ptr<const NavBakedTiles> readFile(const std::string& dir, const NavBakeKey& key);

    std::string dir_;
    std::string baked_;
    size_t capacity_;
    std::vector<Entry> memory_;  // most recent last
    std::string problem_;
};

}  // namespace canopy
