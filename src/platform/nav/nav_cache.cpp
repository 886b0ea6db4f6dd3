/*
 * Stores built navigation tiles under a 128-bit key hashed from the bytes given to the hasher. A
 * lookup goes through memory, then the writable directory, then the baked one, and what it reads
 * from disk is remembered. Files carry versions, the key and a checksum, and parse checks them all
 * before returning tiles. A file that fails is reported through problem_ and treated as absent, so
 * the caller sees the same null as for a missing entry.
 */
#include "platform/nav/nav_cache.hpp"

#include "platform/core/baked_file.hpp"

#include <DetourNavMesh.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>

namespace canopy {

namespace fs = std::filesystem;

namespace {

constexpr char kMagic[8] = {'C', 'N', 'A', 'V', 'B', 'A', 'K', 'E'};
// Bump whenever the tile builder's output for the same inputs changes, or the key's digest or the
// file's checksum does (2: both are XXH3).
constexpr uint32_t kFormatVersion = 2;
// Upper bounds that parse puts on counts read from a file: 65536 tiles, and 64 MiB for each tile.
constexpr uint32_t kMaxTiles = 1u << 16;
constexpr uint32_t kMaxTileBytes = 64u << 20;

uint64_t checksum(const unsigned char* p, size_t n) { return XXH3_64bits(p, n); }

using baked::put32;
using baked::put64;
using Reader = baked::Reader;

// The size Detour's tile layout gives for the counts in `h`, or 0 when a count is negative.
size_t expectedTileSize(const dtMeshHeader& h) {
    const int counts[] = {h.vertCount,       h.polyCount,      h.maxLinkCount, h.detailMeshCount,
                          h.detailVertCount, h.detailTriCount, h.bvNodeCount,  h.offMeshConCount};
    for (int c : counts)
        if (c < 0) return 0;
    // Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
    auto align4 = [](size_t n) { return (n + 3) & ~size_t{3}; };
    // Widened before multiplying, so large counts do not overflow int.
    auto z = [](int c) { return static_cast<size_t>(c); };
    return align4(sizeof(dtMeshHeader)) + align4(sizeof(float) * 3 * z(h.vertCount)) +
           align4(sizeof(dtPoly) * z(h.polyCount)) + align4(sizeof(dtLink) * z(h.maxLinkCount)) +
           align4(sizeof(dtPolyDetail) * z(h.detailMeshCount)) +
           align4(sizeof(float) * 3 * z(h.detailVertCount)) + align4(4 * z(h.detailTriCount)) +
           align4(sizeof(dtBVNode) * z(h.bvNodeCount)) +
           align4(sizeof(dtOffMeshConnection) * z(h.offMeshConCount));
}

}  // namespace

// Zero-padded to 32 digits, so equal keys give equal file names of fixed length; the buffer's last
// byte holds the terminator.
std::string NavBakeKey::hex() const {
    char buf[33];
    std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(a),
                  static_cast<unsigned long long>(b));
    return buf;
}

struct NavBakeHasher::State {
    XXH3_state_t xxh;
};

NavBakeHasher::NavBakeHasher() : state_(std::make_unique<State>()) { XXH3_128bits_reset(&state_->xxh); }
// Defaulted here, where State is complete, because unique_ptr needs the full type to delete it.
NavBakeHasher::~NavBakeHasher() = default;

// Only the joined byte stream counts: "ab" then "c" hashes like "abc". Callers feeding
// variable-length items should add their lengths too.
void NavBakeHasher::bytes(const void* data, size_t size) {
    if (size) XXH3_128bits_update(&state_->xxh, data, size);
}

// Taking the digest leaves the state unchanged, so more bytes may follow and a later key covers
// them all.
NavBakeKey NavBakeHasher::key() const {
    const XXH128_hash_t h = XXH3_128bits_digest(&state_->xxh);
    return {h.high64, h.low64};
}

NavBakeCache::NavBakeCache(std::string directory, std::string bakedDirectory, size_t memoryEntries)
    : dir_(std::move(directory)),
      baked_(std::move(bakedDirectory)),
      capacity_(std::max<size_t>(1, memoryEntries)) {}

namespace {
std::string pathIn(const std::string& dir, const NavBakeKey& key) { return dir + "/" + key.hex() + ".nav"; }
}  // namespace

// memory_ runs from least to most recently used. An older entry with the same key goes first, so
// replacing it evicts nothing else: with capacity 2, [A, B] plus C gives [B, C], while [A, B] plus
// A gives [B, A].
void NavBakeCache::remember(const NavBakeKey& key, std::shared_ptr<const NavBakedTiles> tiles) {
    auto it = std::find_if(memory_.begin(), memory_.end(), [&](const Entry& e) { return e.key == key; });
    if (it != memory_.end()) memory_.erase(it);
    if (memory_.size() >= capacity_) memory_.erase(memory_.begin());
    memory_.push_back({key, std::move(tiles)});
}

std::shared_ptr<const NavBakedTiles> NavBakeCache::find(const NavBakeKey& key) {
    problem_.clear();
    for (auto it = memory_.begin(); it != memory_.end(); ++it) {
        if (it->key != key) continue;
        // Moved out before the erase, which invalidates the iterator; the loop is left straight
        // afterwards.
        Entry e = std::move(*it);
        memory_.erase(it);
        memory_.push_back(std::move(e));
        return memory_.back().tiles;
    }
    // The writable directory comes first. If its file is merely missing, problem_ stays empty and
    // the baked copy is used without being written there.
    for (const std::string* dir : {&dir_, &baked_}) {
        if (dir->empty()) continue;
        if (auto tiles = readFile(*dir, key)) {
            remember(key, tiles);
            // A damaged file in the writable directory is replaced by the good baked one.
            if (dir == &baked_ && !problem_.empty()) store(key, tiles);
            return tiles;
        }
    }
    return nullptr;
}

std::shared_ptr<const NavBakedTiles> NavBakeCache::readFile(const std::string& dir, const NavBakeKey& key) {
    const std::string path = pathIn(dir, key);
    std::vector<unsigned char> bytes;
    if (!baked::readWhole(path, bytes)) return nullptr;  // not baked yet
    std::string why;
    std::shared_ptr<const NavBakedTiles> tiles = parse(key, bytes.data(), bytes.size(), &why);
    if (!tiles) {
        // Keeps the first problem, so damage in the writable directory is not hidden by a second
        // failure in the baked one.
        if (problem_.empty()) problem_ = path + ": " + why + "; ignored";
        return nullptr;
    }
    return tiles;
}

void NavBakeCache::store(const NavBakeKey& key, std::shared_ptr<const NavBakedTiles> tiles) {
    if (!tiles) return;
    // Remembered before any disk work, so the tiles stay available in memory even if writing fails
    // or no directory is set.
    remember(key, tiles);
    if (dir_.empty()) return;
    std::error_code ec;
    fs::create_directories(dir_, ec);
    const std::string path = pathIn(dir_, key);
    baked::replace(path, serialize(key, *tiles), &problem_);
}

// Writes magic, format and Detour versions, key, tile count, then each tile as its length and raw
// bytes. The checksum comes last and covers everything before it. parse reads the same order, so
// both must change together, along with kFormatVersion.
std::vector<unsigned char> NavBakeCache::serialize(const NavBakeKey& key, const NavBakedTiles& tiles) {
    std::vector<unsigned char> out(std::begin(kMagic), std::end(kMagic));
    put32(out, kFormatVersion);
    put32(out, DT_NAVMESH_VERSION);
    put64(out, key.a);
    put64(out, key.b);
    put32(out, static_cast<uint32_t>(tiles.tiles.size()));
    for (const auto& t : tiles.tiles) {
        put32(out, static_cast<uint32_t>(t.size()));
        out.insert(out.end(), t.begin(), t.end());
    }
    put64(out, checksum(out.data(), out.size()));
    return out;
}

std::shared_ptr<NavBakedTiles> NavBakeCache::parse(const NavBakeKey& key, const unsigned char* data,
                                                   size_t size, std::string* why) {
    auto reject = [&](const char* reason) -> std::shared_ptr<NavBakedTiles> {
        if (why) *why = reason;
        return nullptr;
    };
    // The minimum size makes room for the magic and the checksum, so the subtractions below cannot
    // wrap: 16 bytes leave a body of 8 and a reader with 0 left.
    if (size < sizeof kMagic + 8 || std::memcmp(data, kMagic, sizeof kMagic) != 0)
        return reject("not a navigation bake");
    const size_t body = size - 8;
    Reader r{data + sizeof kMagic, body - sizeof kMagic};
    uint32_t format = 0, detour = 0, count = 0;
    NavBakeKey stored;
    // The versions first: a file of another version may have another checksum too.
    if (!r.get32(format) || !r.get32(detour)) return reject("header cut short");
    if (format != kFormatVersion || detour != DT_NAVMESH_VERSION) return reject("made by another version");
    Reader tail{data + body, 8};
    uint64_t sum = 0;
    tail.get64(sum);
    if (sum != checksum(data, body)) return reject("checksum mismatch (truncated or damaged)");
    if (!r.get64(stored.a) || !r.get64(stored.b) || !r.get32(count)) return reject("header cut short");
    // The file name already encodes the key; the stored copy also catches a file that was renamed
    // or copied.
    if (!(stored == key)) return reject("made for other geometry");
    // Checked before reserve, so a bad count cannot request a huge allocation.
    if (count > kMaxTiles) return reject("implausible tile count");
    auto tiles = std::make_shared<NavBakedTiles>();
    tiles->tiles.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t n = 0;
        // The length must fit what is left and hold at least a header before any tile byte is
        // read.
        if (!r.get32(n) || n > r.left || n > kMaxTileBytes || n < sizeof(dtMeshHeader))
            return reject("tile cut short");
        dtMeshHeader header;
        // Copied out because the tile may start at an address not aligned for dtMeshHeader.
        std::memcpy(&header, r.p, sizeof header);
        if (header.magic != DT_NAVMESH_MAGIC || header.version != DT_NAVMESH_VERSION ||
            expectedTileSize(header) != n)
            return reject("tile header damaged");
        tiles->tiles.emplace_back(r.p, r.p + n);
        r.p += n, r.left -= n;
    }
    // The tile count must account for the whole body; leftover bytes mean that count and content
    // disagree.
    if (r.left != 0) return reject("trailing bytes");
    return tiles;
}

}  // namespace canopy
