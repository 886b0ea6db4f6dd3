#include "platform/render/shadow_schedule.hpp"

#include <algorithm>
#include <cmath>

namespace canopy::render {

namespace {
bool same(Vec3 a, Vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
}  // namespace

TexelRect shadowTexels(const std::vector<Sphere>& spheres, const Mat4& lightVP, int size) {
    if (spheres.empty()) return {};
    // How far a metre reaches across the map's x and y: the lengths of the matrix's first two rows.
    auto reach = [&](int row) {
        return std::sqrt(lightVP.at(row, 0) * lightVP.at(row, 0) + lightVP.at(row, 1) * lightVP.at(row, 1) +
                         lightVP.at(row, 2) * lightVP.at(row, 2));
    };
    const float kx = reach(0), ky = reach(1);
    float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
    for (const Sphere& s : spheres) {
        const Vec3 c = lightVP.point(s.centre);
        lo[0] = std::min(lo[0], c.x - s.radius * kx), hi[0] = std::max(hi[0], c.x + s.radius * kx);
        lo[1] = std::min(lo[1], c.y - s.radius * ky), hi[1] = std::max(hi[1], c.y + s.radius * ky);
    }
    const auto n = static_cast<float>(size);
    auto texel = [&](float ndc, float round) {
        const float t =
            round < 0 ? std::floor((ndc * 0.5f + 0.5f) * n) - 1 : std::ceil((ndc * 0.5f + 0.5f) * n) + 1;
        return static_cast<int>(std::clamp(t, 0.f, n));
    };
    return {texel(lo[0], -1), texel(lo[1], -1), texel(hi[0], 1), texel(hi[1], 1)};
}

Vec3 ShadowSchedule::nearestStep(Vec3 eye) {
    return {std::round(eye.x / kStep) * kStep, std::round(eye.y / kStep) * kStep,
            std::round(eye.z / kStep) * kStep};
}

Vec3 ShadowSchedule::follow(Vec3 eye) {
    motion_ = set_ ? eye - lastEye_ : Vec3{};
    lastEye_ = eye;
    const Vec3 off = eye - focus_;
    const float far = std::max({std::fabs(off.x), std::fabs(off.y), std::fabs(off.z)});
    if (!set_ || far > 2 * kStep) {
        focus_ = nearestStep(eye);  // a jump
        set_ = true;
    } else if (far > kStep) {
        // One step along each way the eye is a whole step off: the box it goes to is a neighbour,
        // which ahead() can tell from the eye's course.
        auto stepped = [](float f, float o) {
            return std::fabs(o) > kStep ? f + (o > 0 ? kStep : -kStep) : f;
        };
        focus_ = {stepped(focus_.x, off.x), stepped(focus_.y, off.y), stepped(focus_.z, off.z)};
    }
    return focus_;
}

ShadowSchedule::Kept ShadowSchedule::kept(uint64_t key, Slice& rest) {
    rest = {};
    if (keptValid_ && key == keptKey_) return Kept::Keep;
    if (spare_.valid && spare_.key == key) {
        // The spare map becomes the kept one once its last casters are drawn; the kept map left
        // behind, complete, becomes the spare.
        rest = {spare_.drawn, spare_.count};
        const bool hadKept = keptValid_;
        const Spare old{hadKept, keptFocus_, keptKey_, 0, 0};
        keptKey_ = key;
        keptValid_ = true;
        keptFocus_ = focus_;
        spare_ = old;
        return Kept::Swap;
    }
    keptKey_ = key;
    keptValid_ = true;
    keptFocus_ = focus_;
    return Kept::Redraw;
}

bool ShadowSchedule::ahead(Vec3& focus) {
    if (!set_) return false;
    // The side of its box the eye leaves first if it goes on as in the last frame, and in how many
    // frames: the box steps to the neighbour there. An eye standing still heads nowhere.
    float t = -1;
    int axis = -1;
    const float eye[3] = {lastEye_.x, lastEye_.y, lastEye_.z}, v[3] = {motion_.x, motion_.y, motion_.z};
    float f[3] = {focus_.x, focus_.y, focus_.z};
    for (int a = 0; a < 3; ++a) {
        if (std::fabs(v[a]) < 1e-4f) continue;
        const float ta = std::max(0.f, (f[a] + (v[a] > 0 ? kStep : -kStep) - eye[a]) / v[a]);
        if (axis < 0 || ta < t) t = ta, axis = a;
    }
    if (axis < 0) return false;
    framesLeft_ = static_cast<std::size_t>(std::clamp(t, 1.f, static_cast<float>(kSlices)));
    f[axis] += v[axis] > 0 ? kStep : -kStep;
    focus = {f[0], f[1], f[2]};
    return true;
}

bool ShadowSchedule::beginSpare(Vec3 focus, uint64_t key, std::size_t casters) {
    if (spare_.valid && spare_.key == key && same(spare_.focus, focus)) return false;
    spare_ = {true, focus, key, 0, casters};
    return true;
}

ShadowSchedule::Slice ShadowSchedule::nextSlice() {
    if (!spare_.valid || spare_.drawn >= spare_.count) return {};
    // A share of at least 1/kSlices, more when the eye is to step sooner.
    const std::size_t left = spare_.count - spare_.drawn;
    const std::size_t share =
        std::max((spare_.count + kSlices - 1) / kSlices, (left + framesLeft_ - 1) / framesLeft_);
    Slice s{spare_.drawn, std::min(spare_.count, spare_.drawn + share)};
    spare_.drawn = s.end;
    return s;
}

void ShadowSchedule::forget() {
    keptValid_ = false;
    spare_ = {};
}

}  // namespace canopy::render
