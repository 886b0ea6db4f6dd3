#pragma once
// Skinned characters on the CPU side: a model's vertices with their bone weights, its skeleton and
// its keyframed clips (as loaded from content/models/NAME.gltf), the clip an animator state shows,
// and the pose of a character: two clips cross-faded and a short hit layered on top, turned into
// the bone palette the GPU skins with. No GL here.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/render/mat4.hpp"
#include "platform/render/meshes.hpp"

namespace canopy::render {

constexpr int kMaxBones = 64;

struct SkinVertex {
    float px, py, pz;
    float nx, ny, nz;
    float r, g, b;  // the fixed colour (white for the colour roles)
    float role;     // ColorRole: 0 main, 1 shade, 2 skin, 3 fixed
    float joints[4];
    float weights[4];
};

struct Transform {
    Vec3 t;
    Quat r;
    Vec3 s{1, 1, 1};
    Mat4 matrix() const { return Mat4::trs(t, r, s); }
};

// One node's keys in a clip (times in seconds, ascending; a missing path keeps the rest value).
struct Channel {
    int node = -1;
    std::vector<float> tTimes, rTimes, sTimes;
    std::vector<Vec3> t, s;
    std::vector<Quat> r;
};

struct Clip {
    std::string name;
    std::string key;  // the name in lower case
    float duration = 0;
    std::vector<Channel> channels;
};

struct SkinNode {
    std::string name;
    int parent = -1;  // parents come before their children
    Transform rest;
};

struct SkinnedModel {
    std::string name;
    std::vector<SkinVertex> vertices;  // three per triangle
    std::vector<SkinNode> nodes;
    std::vector<int> boneNode;      // the node each bone follows
    std::vector<Mat4> inverseBind;  // per bone
    std::vector<Clip> clips;
    Vec3 boundsMin, boundsMax;  // of the rest pose

    // The clip of this name (any case), or -1.
    int clipIndex(const std::string& name) const;
};

// The clip an animator state shows: the state's own name first, then the clip whose name shares
// the state's kind (death, attack, hit, eat, drink, roar/drum, run, walk, idle). A character that
// moves while its state shows no motion of its own walks (or runs when fast). -1: none fits.
// `stateTime` is the animator's time in the state; `clock` drives clips chosen by motion alone.
struct ClipChoice {
    int clip = -1;
    float time = 0;
    bool loop = true;
};
ClipChoice chooseClip(const SkinnedModel& m, const std::string& state, float stateTime, float speed,
                      float clock);

// Local transforms of every node: `clip` sampled at `time` (-1: the rest pose).
void sampleClip(const SkinnedModel& m, int clip, float time, std::vector<Transform>& out);
// a towards b by w (0..1), node by node.
void blendPoses(std::vector<Transform>& a, const std::vector<Transform>& b, float w);
// The bone palette (model space) of a pose of local node transforms.
void paletteOf(const SkinnedModel& m, const std::vector<Transform>& local, std::vector<Mat4>& palette);

// What each character shows from frame to frame: the clip of its state, cross-faded over
// kFadeSeconds from the one before when the state changes (over the state's first kFadeSeconds,
// so a frame drawn late shows what the state's time says; a change during a fade fades from the
// pose as it was last drawn), and a brief hit clip over it after a
// blow (hitAge: seconds since it, below 0: none). Keyed by the object that moves the character.
class CharacterPoser {
  public:
    static constexpr float kFadeSeconds = 0.2f;
    static constexpr float kHitSeconds = 0.35f;

    // The palette for this frame; `now` is the host's clock in seconds.
    void pose(uint64_t owner, const SkinnedModel& m, const std::string& state, float stateTime, float speed,
              float hitAge, double now, std::vector<Mat4>& palette);
    // Drops characters not posed since `before`.
    void forgetOlderThan(double before);

  private:
    struct Track {
        const SkinnedModel* model = nullptr;
        ClipChoice current, previous;
        std::string state;  // the animator state last seen
        double switchedAt = -1e9, seenAt = 0;
        float previousTimeAtSwitch = 0;
        bool byState = false;  // the last switch came with a change of state
        // The pose last drawn (before any flinch) and whether a fade was running in it: a switch
        // in the middle of a fade fades from that pose, held still, so nothing jumps.
        std::vector<Transform> drawn, from;
        bool fading = false, fromDrawn = false;
    };
    std::unordered_map<uint64_t, Track> tracks_;
    std::vector<Transform> a_, b_;
};

}  // namespace canopy::render
