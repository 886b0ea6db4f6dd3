/*
 * Works out ground heights from a set of parameters: a margin rising round a flat floor, hills,
 * flat patches round objects standing near them, and a channel cut through. build() copies the
 * parameters into inputs_, gathers the objects that flatten the ground, and turns it all into a
 * byte key. The key is looked up among the grounds kept by the process, then in a baked file, and
 * only then are the heights computed by fill(). The queries call build() or buildDrawn() first,
 * and build() returns at once while built_ is set. The drawn field is separate: same functions,
 * wider grid.
 */
#include "platform/physics/height_field_collider.hpp"

#include "platform/core/baked_file.hpp"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace canopy {

namespace {

constexpr float kTau = 6.2831853f;

// The baked file: magic, format, the key's length and bytes, the heights' count and bits, then an
// XXH3-64 checksum of everything before it; integers and floats little-endian.
constexpr char kBakedMagic[8] = {'C', 'N', 'G', 'R', 'O', 'U', 'N', 'D'};
// Bump whenever the heights worked out for the same inputs change (any of the height functions
// below, or the key's layout), or the file's layout does.
constexpr std::uint32_t kBakedFormat = 1;
// Heights of a baked file compared with the functions' own: this many spread over the grid, and as
// many over the vertices off the floor.
constexpr std::size_t kBakedSamples = 32;

// 32 hex digits, the 7 characters of the suffix and the end mark take 40 of the 48 bytes. The hash
// only finds the file; readBaked compares the full key, so two keys with one hash cannot be mixed
// up.
std::string bakedName(const std::vector<std::byte>& key) {
    const XXH128_hash_t h = XXH3_128bits(key.data(), key.size());
    char buf[48];
    std::snprintf(buf, sizeof buf, "%016llx%016llx.ground", static_cast<unsigned long long>(h.high64),
                  static_cast<unsigned long long>(h.low64));
    return buf;
}

void putBytes(std::vector<unsigned char>& out, const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    out.insert(out.end(), b, b + n);
}

// Stricter than ==: 0 and -0 differ, and a NaN equals itself when its bits match.
bool sameBits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

float smooth01(float t) {
    // The clamp makes the curve exactly 0 or 1 outside the range, which flatness() relies on when
    // it skips far rectangles. Its slope is 0 at both ends; t = 0.25 gives 0.0625 * 2.5 = 0.15625.
    t = std::clamp(t, 0.f, 1.f);
    return t * t * (3 - 2 * t);
}

// Distance on the xz plane from (x, z) to a rectangle (0 inside it).
float distanceToRect(float x, float z, float minX, float minZ, float maxX, float maxZ) {
    // On each axis at most one of the outer terms is positive. Being 3 past one side and 4 past
    // the other gives 5.
    const float dx = std::max({minX - x, 0.f, x - maxX}), dz = std::max({minZ - z, 0.f, z - maxZ});
    return std::sqrt(dx * dx + dz * dz);
}

}  // namespace

// The heights worked out for one set of inputs, kept for the process under the inputs' bits.
struct HeightFieldCollider::Built {
    std::vector<std::byte> key;
    physics::HeightField ground;
    float top = 0;
};

// A few grounds at most (one a level), newest last: the oldest goes first.
struct HeightFieldCollider::Kept {
    static constexpr std::size_t kGrounds = 8;
    // Guards both grounds and workedOut. A Built in the list is shared as const, so reading its
    // heights needs no lock.
    std::mutex mutex;
    std::vector<std::shared_ptr<const Built>> grounds;
    std::size_t workedOut = 0;
};

HeightFieldCollider::Kept& HeightFieldCollider::kept() {
    static Kept k;
    return k;
}

std::size_t HeightFieldCollider::groundsWorkedOut() {
    Kept& k = kept();
    std::lock_guard lock(k.mutex);
    // Counts only grounds computed by fill(), not those found in memory or read from a baked file.
    return k.workedOut;
}

void HeightFieldCollider::forgetKept() {
    Kept& k = kept();
    std::lock_guard lock(k.mutex);
    // Drops only the list's own references; a collider that already holds a ground keeps it alive.
    k.grounds.clear();
}

float HeightFieldCollider::bowl(const Shape& s, float x, float z) {
    // Distance inwards from the nearest floor edge, negative outside the floor. The ground is flat
    // from band inwards, and a zero or NaN band gives no margin at all.
    const float d = std::min({x - s.floorMin.x, s.floorMax.x - x, z - s.floorMin.z, s.floorMax.z - z});
    if (!(s.band > 0) || d >= s.band) return 0;
    float h;
    if (d >= 0) {
        // A parabola from 0 at the inner end of the band to rise at the floor's edge. With band 10
        // and rise 4, a point 5 inside the edge stands at 4 * 0.25 = 1.
        const float t = 1 - d / s.band;
        h = s.rise * t * t;
    } else {
        // Outside, the ground stays level for shelf, then climbs at 2 * rise / band, the slope the
        // parabola has at the edge, until skirt. With band 10, rise 4, shelf 2 and skirt 12, a
        // point 7 out stands at 4 + 0.8 * 5 = 8.
        h = s.rise + 2 * s.rise / s.band * std::clamp(-d - s.shelf, 0.f, std::max(s.skirt - s.shelf, 0.f));
    }
    const float k = s.rollLength > 0 ? kTau / s.rollLength : 0;
    // The wave stays within -1 to 1, as each half contributes at most 0.5. With no rollLength, k
    // is 0 and the wave is one constant, not zero, so roll still scales the height evenly.
    const float wave = 0.5f * std::sin(k * x + 1.7f) * std::cos(0.8f * k * z + 0.3f) +
                       0.5f * std::sin(0.6f * k * (x + z) + 2.1f);
    // A roll above 1 could turn the factor negative; the margin never dips under the floor.
    return std::max(0.f, h * (1 + s.roll * wave));
}

float HeightFieldCollider::hillsAt(const Inputs& in, float x, float z) {
    float h = 0;
    for (const Vec3& top : in.hills) {
        // A hill's x and z are its centre and its y is its height, so taller hills are wider in
        // proportion.
        const float r = top.y * in.shape.hillSpread;
        const float dx = x - top.x, dz = z - top.z, d2 = dx * dx + dz * dz;
        if (!(r > 0) || d2 >= r * r) continue;
        // Level at the top and at the foot, so a hill joins the ground without a crease. Height 3
        // with spread 2 has radius 6; at distance 3 u is 0.75 and the hill adds 3 * 0.5625 =
        // 1.6875. Overlapping hills add up.
        const float u = 1 - d2 / (r * r);
        h += top.y * u * u;
    }
    return h;
}

float HeightFieldCollider::flatness(const Inputs& in, float x, float z) {
    float f = 1;
    const float flatRadius = in.shape.flatRadius;
    // Never 0, as it is divided by below.
    const float blend = std::max(in.shape.flatBlend, 1e-3f);
    // A keep farther than this on x or on z leaves f as it is (smooth01 of 1 or more is exactly 1):
    // it is passed over without its distance. The margin is far above the rounding of that test.
    const float reach = flatRadius + blend + 1e-3f * (std::fabs(flatRadius) + blend) + 1e-2f;
    for (const Keep& k : in.keep) {
        if (x < k.minX - reach || x > k.maxX + reach || z < k.minZ - reach || z > k.maxZ + reach) continue;
        const float d = distanceToRect(x, z, k.minX, k.minZ, k.maxX, k.maxZ);
        // Flat within flatRadius of the rectangle, then easing to full height over blend. The
        // smallest factor wins, so once it is 0 the remaining rectangles cannot change it.
        f = std::min(f, smooth01((d - flatRadius) / blend));
        if (f == 0) break;
    }
    // Areas come as pairs of opposite corners in any order, and an odd one at the end is ignored.
    // flatRadius does not apply here: the ground begins to rise right at the area's side.
    for (std::size_t i = 0; i + 1 < in.flatAreas.size(); i += 2) {
        const Vec3 a = in.flatAreas[i], b = in.flatAreas[i + 1];
        const float d = distanceToRect(x, z, std::min(a.x, b.x), std::min(a.z, b.z), std::max(a.x, b.x),
                                       std::max(a.z, b.z));
        f = std::min(f, smooth01(d / blend));
    }
    return f;
}

float HeightFieldCollider::channel(const Inputs& in, float x, float z) {
    const Channel& c = in.channel;
    if (!(c.width > 0)) return 0;
    // Distance on the xz plane to the channel's line.
    const float dx = c.to.x - c.from.x, dz = c.to.z - c.from.z, len2 = dx * dx + dz * dz;
    // Clamping to 0..1 stops at the ends of the line, which gives the channel round ends. If both
    // ends coincide, the distance is taken to that one point.
    const float t = len2 > 0 ? std::clamp(((x - c.from.x) * dx + (z - c.from.z) * dz) / len2, 0.f, 1.f) : 0;
    const float d = std::hypot(c.from.x + dx * t - x, c.from.z + dz * t - z);
    const float bank = std::max(c.bankWidth, 1e-3f);
    if (d >= c.width + bank) return 0;
    // How far the bank is cut here: 0 in a kept rectangle, 1 clear of them all.
    float cut = 1;
    const float blend = std::max(in.shape.flatBlend, 1e-3f);
    for (std::size_t i = 0; i + 1 < in.bankKeep.size(); i += 2) {
        const Vec3 a = in.bankKeep[i], b = in.bankKeep[i + 1];
        const float e = distanceToRect(x, z, std::min(a.x, b.x), std::min(a.z, b.z), std::max(a.x, b.x),
                                       std::max(a.z, b.z));
        cut = std::min(cut, smooth01(e / blend));
    }
    // Height of the bank where it meets the bed, 0 or below. A kept rectangle raises this rim back
    // to the floor but leaves the depth of the bed's middle alone.
    const float rim = -std::max(c.bankDrop, 0.f) * cut;
    // Eases from the rim up to the floor across the bank. With width 2, bank 4, drop 1 and no kept
    // rectangle near, d = 4 is halfway and gives -0.5.
    if (d >= c.width) return cut > 0 ? rim * (1 - smooth01((d - c.width) / bank)) : 0;
    const float u = d / c.width;
    // A parabola from -|depth| on the middle line to the rim at d = width, so bed and bank meet
    // without a step. Depth 3 and rim -1 give -1 - 2 * 0.75 = -2.5 at half the width.
    return rim + (-std::fabs(c.depth) - rim) * (1 - u * u);
}

float HeightFieldCollider::heightOf(const Inputs& in, float x, float z) {
    const float b = bowl(in.shape, x, z) + hillsAt(in, x, z);
    // Flatness scales the margin and hills but not the channel, which is cut through flat patches
    // as well. Where nothing rises the search through the rectangles is skipped.
    return in.shape.floorMin.y + (b > 0 ? b * flatness(in, x, z) : 0) + channel(in, x, z);
}

// Evaluates the height functions at the exact point instead of interpolating the grid, so between
// vertices it can differ from the surface that collisions use.
float HeightFieldCollider::heightAt(float x, float z) const {
    build();
    return heightOf(inputs_, x, z);
}

void HeightFieldCollider::gatherKept(const GameObject& o, const Inputs& in, std::vector<Keep>& keep) const {
    const Shape& s = in.shape;
    // Returning here leaves out the children too: nothing below this object or an ignored one
    // flattens the ground.
    if (&o == &gameObject()) return;
    for (const ObjRef& r : ignore)
        if (r.get() == &o) return;
    // Only what stands near the rising margin or a hill can flatten it.
    const float reach = s.band + s.flatRadius + s.flatBlend;
    // True for a rectangle close enough to a floor edge, or beyond it, or to a hill. With band 10,
    // flatRadius 2 and flatBlend 3 the reach is 15, so an object 16 from every edge and clear of
    // the hills is left out, and moving it there does not change the key.
    auto nearMargin = [&](float minX, float minZ, float maxX, float maxZ) {
        const float inX = std::min(minX - s.floorMin.x, s.floorMax.x - maxX);
        const float inZ = std::min(minZ - s.floorMin.z, s.floorMax.z - maxZ);
        if (std::min(inX, inZ) < reach) return true;
        for (const Vec3& top : in.hills)
            if (distanceToRect(top.x, top.z, minX, minZ, maxX, maxZ) <
                top.y * s.hillSpread + s.flatRadius + s.flatBlend)
                return true;
        return false;
    };
    const Vec3 p = o.position();
    // The object's own position counts as a rectangle of no size, even without a collider, unless
    // it lies 2 or more under the floor.
    if (p.y > s.floorMin.y - 2 && nearMargin(p.x, p.z, p.x, p.z)) keep.push_back({p.x, p.z, p.x, p.z});
    const TypeInfo* colliderType = Registry::get().typeOf<Collider>();
    const TypeInfo* groundType = Registry::get().typeOf<HeightFieldCollider>();
    // Other height-field grounds are passed over, so one ground does not flatten another.
    for (const auto& c : o.components()) {
        // By the registered type: every collider's type names Collider as its base.
        if (!c->type().isA(colliderType) || c->type().isA(groundType)) continue;
        const auto* col = static_cast<const Collider*>(c.get());
        physics::Aabb b;
        try {
            b = col->bounds();
        } catch (const std::exception&) {
            continue;  // the physics names a broken collider itself
        }
        if (b.max.y < s.floorMin.y - 1 || b.min.y > s.floorMin.y + 2) continue;  // not standing on the floor
        if (nearMargin(b.min.x, b.min.z, b.max.x, b.max.z))
            keep.push_back({b.min.x, b.min.z, b.max.x, b.max.z});
    }
    for (const GameObject* ch : o.children()) gatherKept(*ch, in, keep);
}

std::vector<std::byte> HeightFieldCollider::keyOf(const Inputs& in) {
    // Plain floats with no padding: their bytes are the whole of each (bits compared, so -0 and 0
    // are told apart: at worst a field worked out once more).
    static_assert(sizeof(Vec3) == 3 * sizeof(float));
    static_assert(sizeof(Shape) == 2 * sizeof(Vec3) + 10 * sizeof(float));
    static_assert(sizeof(Keep) == 4 * sizeof(float));
    static_assert(sizeof(Channel) == 2 * sizeof(Vec3) + 5 * sizeof(float));
    std::vector<std::byte> key;
    auto put = [&](const void* p, std::size_t n) {
        const auto* b = static_cast<const std::byte*>(p);
        key.insert(key.end(), b, b + n);
    };
    // Each list is preceded by its length. Without it, two points in flatAreas and none in hills
    // would give the same bytes as the reverse.
    const std::uint64_t areas = in.flatAreas.size(), kept = in.bankKeep.size(), hills = in.hills.size(),
                        keeps = in.keep.size();
    put(&in.shape, sizeof in.shape);
    // Includes waterLevel: no height depends on it, but layOut copies it into the field, so
    // grounds that differ in it must not be shared.
    put(&in.channel, sizeof in.channel);
    put(&areas, sizeof areas);
    put(in.flatAreas.data(), areas * sizeof(Vec3));
    put(&kept, sizeof kept);
    put(in.bankKeep.data(), kept * sizeof(Vec3));
    put(&hills, sizeof hills);
    put(in.hills.data(), hills * sizeof(Vec3));
    put(&keeps, sizeof keeps);
    put(in.keep.data(), keeps * sizeof(Keep));
    return key;
}

void HeightFieldCollider::build() const {
    if (built_) return;
    // Filled by position, and nearly all of it is floats, so a changed order would still compile
    // and quietly mix up parameters. Keep it in step with the members of Shape; the same goes for
    // Channel.
    inputs_.shape = {floorMin,   floorMax, cellSize, band,       rise,      roll,
                     rollLength, skirt,    shelf,    flatRadius, flatBlend, hillSpread};
    inputs_.channel = {channelFrom, channelTo, channelWidth, channelDepth, bankWidth, bankDrop, waterLevel};
    inputs_.flatAreas = flatAreas;
    inputs_.bankKeep = bankKeep;
    inputs_.hills = hills;
    // Gathered anew below, since what stands in the scene may have changed.
    inputs_.keep.clear();
    const GameObject& me = gameObject();
    const Scene* scene = me.sceneId() == 0 ? &engine().persistentScene() : engine().activeScene();
    // Only the margin and the hills are flattened, so without them the object tree is not walked
    // and the key does not depend on it.
    if (!(band > 0) && hills.empty()) {
        // Nothing rises: what stands in the scene shapes nothing.
    } else if (scene && scene->id == me.sceneId()) {
        for (const GameObject* root : scene->roots) gatherKept(*root, inputs_, inputs_.keep);
    } else {
        // The object's scene is not the one at hand: only the tree the object itself belongs to is
        // searched.
        const GameObject* root = &me;
        while (root->parent()) root = root->parent();
        gatherKept(*root, inputs_, inputs_.keep);
    }

    std::vector<std::byte> key = keyOf(inputs_);
    Kept& k = kept();
    {
        // Held for the lookup only, not for the slow work after it. Two threads that miss on one
        // key may both work it out and both add it, which costs time and a place in the list but
        // gives the same heights.
        std::lock_guard lock(k.mutex);
        for (const auto& b : k.grounds)
            if (b->key == key) {
                built_ = b;
                return;
            }
    }
    std::shared_ptr<Built> b;
    if (const std::string& baked = engine().config().bakedDir; !baked.empty()) {
        std::string why;
        // A null result with why empty means there was no file, which is not logged; with why set,
        // a file was found and turned down. Either way the heights are computed below.
        b = readBaked(baked, inputs_, key, &why);
        if (!why.empty()) engine().services.log.debug("baked ground: " + why);
    }
    if (!b) {
        b = std::make_shared<Built>();
        fill(inputs_, b->ground, 0);
        b->key = std::move(key);
        std::lock_guard lock(k.mutex);
        ++k.workedOut;
    }
    // Sealing has to come before the ground is shared, as other users read it without a lock from
    // then on.
    b->ground.seal();  // kept, so never changed again
    // Starts at the floor's height, so top is not below it even where the channel is the only
    // thing shaped.
    b->top = inputs_.shape.floorMin.y;
    for (float h : b->ground.heights) b->top = std::max(b->top, h);
    // Has to come before b is moved into the list.
    built_ = b;
    std::lock_guard lock(k.mutex);
    // At 8 grounds the first, the oldest, makes room. Colliders still using it hold their own
    // reference.
    if (k.grounds.size() >= Kept::kGrounds) k.grounds.erase(k.grounds.begin());
    k.grounds.push_back(std::move(b));
}

std::shared_ptr<HeightFieldCollider::Built> HeightFieldCollider::readBaked(const std::string& dir,
                                                                           const Inputs& in,
                                                                           const std::vector<std::byte>& key,
                                                                           std::string* why) {
    const std::string path = dir + "/ground/" + bakedName(key);
    std::vector<unsigned char> bytes;
    if (!baked::readWhole(path, bytes)) return nullptr;  // not baked
    auto reject = [&](const char* reason) -> std::shared_ptr<Built> {
        *why = path + ": " + reason + "; ignored";
        return nullptr;
    };
    // The smallest size that can be read at all: the magic, 4 bytes of format and 8 of checksum.
    // It also keeps the subtraction for body from wrapping.
    if (bytes.size() < sizeof kBakedMagic + 12 ||
        std::memcmp(bytes.data(), kBakedMagic, sizeof kBakedMagic) != 0)
        return reject("not a baked ground");
    const std::size_t body = bytes.size() - 8;
    // The reader covers what lies between the magic and the checksum, so the length checks below
    // cannot take the checksum for data.
    baked::Reader r{bytes.data() + sizeof kBakedMagic, body - sizeof kBakedMagic};
    std::uint32_t format = 0;
    // The version first: a file of another version may have another checksum too.
    if (!r.get32(format) || format != kBakedFormat) return reject("made by another version");
    baked::Reader tail{bytes.data() + body, 8};
    std::uint64_t sum = 0;
    tail.get64(sum);
    if (sum != XXH3_64bits(bytes.data(), body)) return reject("checksum mismatch (truncated or damaged)");
    std::uint64_t keySize = 0, count = 0;
    // The sizes are compared first, so memcmp stays within both buffers.
    if (!r.get64(keySize) || keySize != key.size() || r.left < keySize ||
        std::memcmp(r.p, key.data(), key.size()) != 0)
        return reject("made for another ground");
    r.p += keySize, r.left -= keySize;
    auto b = std::make_shared<Built>();
    physics::HeightField& f = b->ground;
    // The grid comes from the inputs, not from the file, which then has to supply exactly that
    // many heights. Margin 0, as build() uses for this ground.
    layOut(in, f, 0);
    // count is already known to equal the grid's size when it is multiplied, so a huge value in
    // the file cannot overflow. No bytes may be left over either.
    if (!r.get64(count) || count != f.heights.size() || r.left != count * sizeof(float))
        return reject("heights for another grid");
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(f.heights.data(), r.p, r.left);
    } else {
        for (float& h : f.heights) {
            std::uint32_t v = 0;
            r.get32(v);
            h = std::bit_cast<float>(v);
        }
    }
    // A spread of heights must be those worked out here: a file of other height functions is not
    // taken for this ground whatever its name and key say.
    const float cell = f.cell;
    auto holds = [&](std::size_t j) {
        const int i = static_cast<int>(j % static_cast<std::size_t>(f.columns));
        const int k = static_cast<int>(j / static_cast<std::size_t>(f.columns));
        return sameBits(f.heights[j], heightOf(in, f.originX + i * cell, f.originZ + k * cell));
    };
    const std::size_t n = f.heights.size();
    std::size_t off = 0;
    for (float h : f.heights) off += f.offFloor(h);
    // Takes the middle of 32 equal stretches: 6400 heights are checked at 100, 300, up to 6300. A
    // grid with fewer than 32 checks some twice, and the index stays below n.
    for (std::size_t s = 0; s < kBakedSamples && n > 0; ++s)
        if (!holds((2 * s + 1) * n / (2 * kBakedSamples)))
            return reject("heights other than worked out here");
    // The spread above may land mostly on flat floor, so the shaped vertices are sampled on their
    // own. With 320 of them the stride is 10 and the 5th, 15th and so on are checked, counting
    // from 0; with fewer than 64 the stride is 1 and each one is checked.
    const std::size_t stride = std::max<std::size_t>(1, off / kBakedSamples);
    for (std::size_t j = 0, seen = 0; j < n; ++j) {
        if (!f.offFloor(f.heights[j])) continue;
        if (seen++ % stride == stride / 2 && !holds(j)) return reject("heights other than worked out here");
    }
    b->key = key;
    return b;
}

bool HeightFieldCollider::bakeKept(const std::string& dir, std::string* error) {
    namespace fs = std::filesystem;
    std::vector<std::shared_ptr<const Built>> grounds;
    {
        // The list is copied under the lock and written without it, so slow disk work does not
        // block build(). The copied pointers keep the grounds alive meanwhile.
        Kept& k = kept();
        std::lock_guard lock(k.mutex);
        grounds = k.grounds;
    }
    const std::string folder = dir + "/ground";
    std::error_code ec;
    fs::create_directories(folder, ec);
    for (const auto& g : grounds) {
        std::vector<unsigned char> out(std::begin(kBakedMagic), std::end(kBakedMagic));
        baked::put32(out, kBakedFormat);
        baked::put64(out, g->key.size());
        putBytes(out, g->key.data(), g->key.size());
        baked::put64(out, g->ground.heights.size());
        for (float h : g->ground.heights) baked::put32(out, std::bit_cast<std::uint32_t>(h));
        // The size is taken before put64 appends, so the sum covers everything but itself, as
        // readBaked expects.
        baked::put64(out, XXH3_64bits(out.data(), out.size()));
        const std::string path = folder + "/" + bakedName(g->key);
        // Stops at the first file that fails; those written before it stay. With no ground kept,
        // nothing is written and the result is true.
        if (!baked::replace(path, out, error)) return false;
    }
    return true;
}

void HeightFieldCollider::layOut(const Inputs& in, physics::HeightField& f, int margin) {
    const Shape& s = in.shape;
    // A lower limit on the cell size, which keeps the division safe from 0 and bounds the number
    // of vertices. buildDrawn applies the same limit.
    const float cell = std::max(s.cellSize, 0.25f);
    // Rounded to whole cells: a floor 10.3 wide with cells of 1 gets 10 cells and 11 vertices,
    // ending 0.3 short of floorMax.
    const int cols = static_cast<int>(std::lround((s.floorMax.x - s.floorMin.x) / cell));
    const int rows = static_cast<int>(std::lround((s.floorMax.z - s.floorMin.z) / cell));
    f.cell = cell;
    f.floor = s.floorMin.y;
    f.waterLevel = in.channel.waterLevel;
    // The margin is added on every side. Three cells of size 2 move the origin back by 6 and add 6
    // columns and 6 rows, while the inner vertices keep their places.
    f.originX = s.floorMin.x - margin * cell;
    f.originZ = s.floorMin.z - margin * cell;
    f.columns = cols + 1 + 2 * margin;
    f.rows = rows + 1 + 2 * margin;
    f.heights.assign(static_cast<std::size_t>(f.columns) * f.rows, s.floorMin.y);
}

void HeightFieldCollider::fill(const Inputs& in, physics::HeightField& f, int margin) {
    layOut(in, f, margin);
    const float cell = f.cell;
    for (int k = 0; k < f.rows; ++k)
        for (int i = 0; i < f.columns; ++i)
            f.heights[static_cast<std::size_t>(k) * f.columns + i] =
                heightOf(in, f.originX + i * cell, f.originZ + k * cell);
}

// The drawn field is only needed by a window: worked out on its first use.
void HeightFieldCollider::buildDrawn() const {
    build();
    if (drawnBuilt_) return;
    drawnBuilt_ = true;
    const Shape& s = inputs_.shape;
    // Enough whole cells to cover the skirt: 12 over cells of 5 gives 3. Inside the floor its
    // vertices match those of the collision ground.
    fill(inputs_, drawn_, static_cast<int>(std::ceil(std::max(s.skirt, 0.f) / std::max(s.cellSize, 0.25f))));
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a over the drawn field's layout and heights
    auto mix = [&](float v) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        // Mixes in 32 bits at a time, so the result differs from FNV-1a run over single bytes.
        h = (h ^ bits) * 1099511628211ull;
    };
    for (float v : {drawn_.originX, drawn_.originZ, drawn_.cell, drawn_.floor,
                    static_cast<float>(drawn_.columns), static_cast<float>(drawn_.rows)})
        mix(v);
    for (float v : drawn_.heights) mix(v);
    key_ = h;
}

std::uint64_t HeightFieldCollider::shapeKey() const {
    // The key covers the drawn heights, so the first call has to work out the whole drawn field.
    buildDrawn();
    return key_;
}

const physics::HeightField& HeightFieldCollider::ground() const {
    build();
    return built_->ground;
}

const physics::HeightField& HeightFieldCollider::drawn() const {
    buildDrawn();
    return drawn_;
}

physics::LocalShape HeightFieldCollider::localShape() const {
    build();
    const physics::HeightField& g = built_->ground;
    physics::LocalShape s;
    s.type = physics::ShapeType::HeightField;
    s.center = center;
    // A plain pointer into built_: the shape does not keep the ground alive, so it must not
    // outlive the collider's hold on it.
    s.field = &g;
    s.size = {g.columns * g.cell, built_->top, g.rows * g.cell};
    return s;
}

// Lists the parameters that build() reads. A new one that shapes the heights also has to go into
// inputs_ and into keyOf(), or grounds that differ in it would be taken for the same.
void HeightFieldCollider::reflect(TypeBuilder<HeightFieldCollider>& t) {
    t.base<Collider>()
        .field("floorMin", &HeightFieldCollider::floorMin)
        .field("floorMax", &HeightFieldCollider::floorMax)
        .field("cellSize", &HeightFieldCollider::cellSize)
        .field("band", &HeightFieldCollider::band)
        .field("rise", &HeightFieldCollider::rise)
        .field("roll", &HeightFieldCollider::roll)
        .field("rollLength", &HeightFieldCollider::rollLength)
        .field("skirt", &HeightFieldCollider::skirt)
        .field("shelf", &HeightFieldCollider::shelf)
        .field("flatRadius", &HeightFieldCollider::flatRadius)
        .field("flatBlend", &HeightFieldCollider::flatBlend)
        .field("flatAreas", &HeightFieldCollider::flatAreas)
        .field("ignore", &HeightFieldCollider::ignore)
        .field("hills", &HeightFieldCollider::hills)
        .field("hillSpread", &HeightFieldCollider::hillSpread)
        .field("channelFrom", &HeightFieldCollider::channelFrom)
        .field("channelTo", &HeightFieldCollider::channelTo)
        .field("channelWidth", &HeightFieldCollider::channelWidth)
        .field("channelDepth", &HeightFieldCollider::channelDepth)
        .field("bankWidth", &HeightFieldCollider::bankWidth)
        .field("bankDrop", &HeightFieldCollider::bankDrop)
        .field("bankKeep", &HeightFieldCollider::bankKeep)
        .field("waterLevel", &HeightFieldCollider::waterLevel);
}
CANOPY_COMPONENT(HeightFieldCollider)

}  // namespace canopy
