#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/nav/nav_cache.hpp"
#include "platform/nav/navmesh.hpp"

namespace canopy {
namespace {

namespace fs = std::filesystem;

// A 40 m ground with a wall across its middle (a doorway at |z| < 1.5, open ends past |z| = 15),
// in 7 m tiles, with one blocker in the doorway.
NavGeometry level() {
    NavGeometry g;
    g.addGround({0, 0, 0}, 20, 20);
    g.addBox({0, 1, 8.25f}, {0.25f, 1, 6.75f});
    g.addBox({0, 1, -8.25f}, {0.25f, 1, 6.75f});
    return g;
}
const std::vector<NavArea> kGate = {{7, {0, 0.5f, 0}, {1, 1, 1.5f}, 0, false}};

NavBuildSettings tiled() {
    NavBuildSettings s;
    s.tileSize = 7;
    return s;
}

std::vector<Vec3> pathOf(const NavMesh& m, Vec3 a, Vec3 b) {
    std::vector<Vec3> corners;
    m.findPath(a, b, corners);
    return corners;
}

class TempDir {
  public:
    TempDir() {
        std::string t = (fs::temp_directory_path() / "canopy-navcache-XXXXXX").string();
        path_ = mkdtemp(t.data()) ? t : std::string();
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    fs::path operator/(const fs::path& p) const { return fs::path(path_) / p; }

  private:
    std::string path_;
};

std::vector<fs::path> bakes(const std::string& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".nav") out.push_back(e.path());
    return out;
}

// The digest names the cache files: it is the same however the bytes are split between calls (the
// build hashes its inputs piece by piece), for lengths on both sides of the digest's internal
// blocks, and any byte changed moves it.
TEST(NavBakeCache, KeyIsTheSameHoweverTheBytesArrive) {
    std::vector<unsigned char> bytes;
    for (size_t n = 0; n < 1300; ++n) bytes.push_back(static_cast<unsigned char>(n * 37 + 11));
    for (size_t n : {size_t{0}, size_t{1}, size_t{15}, size_t{17}, size_t{129}, size_t{241}, size_t{1299}}) {
        SCOPED_TRACE(n);
        NavBakeHasher whole;
        whole.bytes(bytes.data(), n);
        const NavBakeKey key = whole.key();
        EXPECT_EQ(whole.key(), key) << "reading the key does not change it";
        for (size_t split : {size_t{1}, size_t{3}, size_t{64}, size_t{1000}}) {
            NavBakeHasher pieces;
            for (size_t i = 0; i < n; i += split) pieces.bytes(bytes.data() + i, std::min(split, n - i));
            EXPECT_EQ(pieces.key(), key) << "in pieces of " << split;
        }
        if (n == 0) continue;
        std::vector<unsigned char> changed(bytes.begin(), bytes.begin() + static_cast<long>(n));
        changed[n / 2] ^= 1;
        NavBakeHasher other;
        other.bytes(changed.data(), n);
        EXPECT_NE(other.key(), key);
    }
}

// A mesh made from cached tiles is the mesh the build makes: same polygons, same paths, and the
// blockers' state applied on top (a gate that was open in the build that filled the cache can be
// closed in the next).
TEST(NavBakeCache, CachedMeshEqualsBuiltMesh) {
    NavBakeCache cache;
    std::string err;
    auto fresh = NavMesh::build(level(), kGate, tiled(), &err, &cache);
    ASSERT_NE(fresh, nullptr) << err;
    std::vector<NavArea> closed = kGate;
    closed[0].enabled = true;
    auto cached = NavMesh::build(level(), closed, tiled(), &err, &cache);
    ASSERT_NE(cached, nullptr) << err;
    auto reference = NavMesh::build(level(), closed, tiled(), &err);
    ASSERT_NE(reference, nullptr) << err;

    EXPECT_EQ(cached->polygonCount(), reference->polygonCount());
    EXPECT_EQ(cached->tileCount(), reference->tileCount());
    const Vec3 west{-10, 0, 0}, east{10, 0, 0}, far{10, 0, 18};
    EXPECT_EQ(pathOf(*cached, west, far), pathOf(*reference, west, far));
    EXPECT_TRUE(pathOf(*cached, west, east).size() > 2) << "the closed gate makes the path go round";
    EXPECT_EQ(pathOf(*cached, west, east), pathOf(*reference, west, east));
    EXPECT_TRUE(cached->isBlockerEnabled(7));
    EXPECT_FALSE(fresh->isBlockerEnabled(7));
}

// A mesh of an earlier build is taken again only for the same inputs, and then answers as a fresh
// build of them does: the blockers switched as now given, the snap reach now given, nothing kept
// from the queries asked of it before, and a version later than any it had.
TEST(NavBakeCache, AnEarlierMeshOfTheSameInputsAnswersAsAFreshBuild) {
    NavBakeCache cache;
    std::string err;
    const Vec3 gate{0, 0, 0}, east{10, 0, 0}, beyond{-10, 0, 22.5f};  // beyond: 3 m off the mesh
    std::vector<NavArea> closed = kGate;
    closed[0].enabled = true;
    auto first = NavMesh::build(level(), closed, tiled(), &err, &cache);
    ASSERT_NE(first, nullptr) << err;
    const NavMesh* kept = first.get();
    // Asked while the gate is closed: the point in the doorway snaps beside it, the far one not at all.
    const std::vector<Vec3> aside = pathOf(*first, gate, east);
    ASSERT_FALSE(aside.empty());
    EXPECT_FALSE(aside.front() == gate);
    EXPECT_TRUE(pathOf(*first, beyond, east).empty());
    // Built again as it was: the same mesh and answers, a later version (followers plan again).
    const std::uint32_t version = first->version();
    auto same = NavMesh::build(level(), closed, tiled(), &err, &cache, std::move(first));
    ASSERT_EQ(same.get(), kept) << err;
    EXPECT_GT(same->version(), version);
    EXPECT_EQ(pathOf(*same, gate, east), aside);

    NavBuildSettings reach = tiled();
    reach.snapRadius = 4;
    auto again = NavMesh::build(level(), kGate, reach, &err, &cache, std::move(same));
    ASSERT_EQ(again.get(), kept) << err;
    auto reference = NavMesh::build(level(), kGate, reach, &err);
    ASSERT_NE(reference, nullptr) << err;
    EXPECT_FALSE(again->isBlockerEnabled(7));
    EXPECT_GT(again->version(), version);
    for (Vec3 from : {gate, beyond}) {
        const std::vector<Vec3> path = pathOf(*again, from, east);
        EXPECT_FALSE(path.empty());
        EXPECT_EQ(path, pathOf(*reference, from, east));
    }

    // Nothing switched at all: still a later version.
    const std::uint32_t openVersion = again->version();
    auto open = NavMesh::build(level(), kGate, reach, &err, &cache, std::move(again));
    ASSERT_EQ(open.get(), kept) << err;
    EXPECT_GT(open->version(), openVersion);

    // Other inputs: a mesh of its own, as built without the earlier one.
    NavGeometry moved = level();
    moved.vertices[0].x += 0.01f;
    auto other = NavMesh::build(moved, closed, reach, &err, &cache, std::move(open));
    ASSERT_NE(other, nullptr) << err;
    auto otherReference = NavMesh::build(moved, closed, reach, &err);
    ASSERT_NE(otherReference, nullptr) << err;
    EXPECT_TRUE(other->isBlockerEnabled(7));
    EXPECT_EQ(pathOf(*other, gate, east), pathOf(*otherReference, gate, east));
}

// Any input the build reads changes the key; the blockers' on/off state does not.
TEST(NavBakeCache, KeyFollowsEveryBuildInput) {
    NavBakeCache cache;
    std::string err;
    ASSERT_NE(NavMesh::build(level(), kGate, tiled(), &err, &cache), nullptr) << err;
    TempDir dir;
    NavBakeCache files(dir.path());
    ASSERT_NE(NavMesh::build(level(), kGate, tiled(), &err, &files), nullptr);
    ASSERT_EQ(bakes(dir.path()).size(), 1u);

    NavGeometry moved = level();
    moved.vertices[0].x += 0.01f;
    NavBuildSettings radius = tiled();
    radius.agentRadius = 0.6f;
    std::vector<NavArea> wider = kGate;
    wider[0].halfExtents.z = 2;
    std::vector<NavArea> switched = kGate;
    switched[0].enabled = true;
    struct Case {
        const char* what;
        NavGeometry g;
        std::vector<NavArea> b;
        NavBuildSettings s;
        size_t files;
    } cases[] = {{"blocker switched on", level(), switched, tiled(), 1},
                 {"a vertex moved", moved, kGate, tiled(), 2},
                 {"another agent radius", level(), kGate, radius, 3},
                 {"a wider blocker", level(), wider, tiled(), 4}};
    for (Case& c : cases) {
        ASSERT_NE(NavMesh::build(c.g, c.b, c.s, &err, &files), nullptr) << c.what << ": " << err;
        EXPECT_EQ(bakes(dir.path()).size(), c.files) << c.what;
    }
}

// Bakes outlive the process in the directory; a damaged or foreign file is reported, ignored and
// replaced by a fresh build, and the mesh is right either way.
TEST(NavBakeCache, FilesRoundTripAndDamageIsRebuilt) {
    TempDir dir;
    std::string err;
    std::vector<Vec3> expected;
    {
        NavBakeCache first(dir.path());
        auto m = NavMesh::build(level(), kGate, tiled(), &err, &first);
        ASSERT_NE(m, nullptr) << err;
        EXPECT_EQ(first.lastProblem(), "");
        expected = pathOf(*m, {-10, 0, 0}, {10, 0, 18});
    }
    const auto files = bakes(dir.path());
    ASSERT_EQ(files.size(), 1u);
    std::vector<char> good;
    {
        std::ifstream in(files[0], std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(good.size(), 100u);

    struct Damage {
        const char* what;
        std::vector<char> bytes;
        const char* problem;  // empty: the file is good
    };
    std::vector<char> flipped = good;
    flipped[flipped.size() / 2] ^= 0x20;
    std::vector<char> cut(good.begin(), good.begin() + static_cast<long>(good.size() / 3));
    std::vector<char> foreign = good;
    foreign[0] = 'X';
    std::vector<char> older = good;
    older[8] = static_cast<char>(older[8] - 1);  // the format version, just after the magic
    const Damage damages[] = {{"intact", good, ""},
                              {"one byte flipped", flipped, "checksum mismatch"},
                              {"cut short", cut, "checksum mismatch"},
                              {"not a bake", foreign, "not a navigation bake"},
                              {"an older format", older, "made by another version"},
                              {"empty", {}, "not a navigation bake"}};
    for (const Damage& d : damages) {
        {
            std::ofstream out(files[0], std::ios::binary | std::ios::trunc);
            out.write(d.bytes.data(), static_cast<std::streamsize>(d.bytes.size()));
        }
        NavBakeCache cache(dir.path());
        auto m = NavMesh::build(level(), kGate, tiled(), &err, &cache);
        ASSERT_NE(m, nullptr) << d.what << ": " << err;
        EXPECT_EQ(pathOf(*m, {-10, 0, 0}, {10, 0, 18}), expected) << d.what;
        if (*d.problem) {
            EXPECT_NE(cache.lastProblem().find(d.problem), std::string::npos)
                << d.what << ": " << cache.lastProblem();
        }
        // Whatever was there, the file is a good bake again.
        std::ifstream in(files[0], std::ios::binary);
        std::vector<char> now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(now, good) << d.what;
    }
}

}  // namespace
}  // namespace canopy

namespace canopy {
namespace {

// The baked directory is read after the writable one and never written; a damaged file in the
// writable directory is replaced with the baked one.
TEST(NavBakeCache, BakedDirectoryIsReadOnlyAndRepairsTheWritableOne) {
    TempDir baked, user;
    std::string err;
    {
        NavBakeCache bake(baked.path());
        ASSERT_NE(NavMesh::build(level(), kGate, tiled(), &err, &bake), nullptr) << err;
    }
    ASSERT_EQ(bakes(baked.path()).size(), 1u);
    const fs::path bakedFile = bakes(baked.path())[0];
    const auto bakedTime = fs::last_write_time(bakedFile);

    NavBakeCache fromBake(user.path(), baked.path());
    ASSERT_NE(NavMesh::build(level(), kGate, tiled(), &err, &fromBake), nullptr) << err;
    EXPECT_EQ(fromBake.lastProblem(), "");
    EXPECT_TRUE(bakes(user.path()).empty()) << "a baked hit is not copied";

    const fs::path userFile = user / bakedFile.filename();
    std::ofstream(userFile, std::ios::binary) << "damaged";
    NavBakeCache repaired(user.path(), baked.path());
    ASSERT_NE(NavMesh::build(level(), kGate, tiled(), &err, &repaired), nullptr) << err;
    EXPECT_NE(repaired.lastProblem().find("not a navigation bake"), std::string::npos)
        << repaired.lastProblem();
    EXPECT_EQ(fs::file_size(userFile), fs::file_size(bakedFile));
    EXPECT_EQ(fs::last_write_time(bakedFile), bakedTime);
}

}  // namespace
}  // namespace canopy
