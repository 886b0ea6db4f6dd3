/*
 * Chooses a clip for a character's state, samples it into local node transforms and turns those
 * into bone matrices for skinning. CharacterPoser::pose runs that chain for one owner a call:
 * chooseClip, sampleClip, a fade from what was shown before, a short flinch on top, then
 * paletteOf. Each owner's track carries the last choice and drawn pose to the next call, which is
 * how a change of clip is noticed. The working poses a_ and b_ are shared by the owners, so calls
 * on one poser must not overlap.
 */
#include "platform/render/skin_model.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace canopy::render {

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool has(const std::string& s, const char* word) { return s.find(word) != std::string::npos; }

// q and -q are the same rotation, so b is negated when the dot product is negative. Mixing
// linearly shortens the result, hence the normalizing; a length near 0 gives the default Quat
// instead.
Quat nlerp(Quat a, Quat b, float t) {
    const float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    const float s = d < 0 ? -1.f : 1.f;  // the short way round
    Quat q{a.x + (s * b.x - a.x) * t, a.y + (s * b.y - a.y) * t, a.z + (s * b.z - a.z) * t,
           a.w + (s * b.w - a.w) * t};
    const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return n > 1e-8f ? Quat{q.x / n, q.y / n, q.z / n, q.w / n} : Quat{};
}

// The key pair around `time` and the fraction between them (times ascending, at least one).
void bracket(const std::vector<float>& times, float time, std::size_t& i, std::size_t& j, float& f) {
    // Finds the first key later than time. With keys at 0, 0.5 and 1, time 0.6 gives i = 1, j = 2,
    // f = 0.2. Before the first key or from the last one on, i equals j and that key is held.
    auto it = std::upper_bound(times.begin(), times.end(), time);
    j = static_cast<std::size_t>(it - times.begin());
    if (j == 0) {
        i = j = 0, f = 0;
        return;
    }
    if (j >= times.size()) {
        i = j = times.size() - 1, f = 0;
        return;
    }
    i = j - 1;
    const float span = times[j] - times[i];
    f = span > 1e-6f ? (time - times[i]) / span : 0;
}

template <class T, class Mix>
T sample(const std::vector<float>& times, const std::vector<T>& keys, float time, Mix mix) {
    std::size_t i = 0, j = 0;
    float f = 0;
    bracket(times, time, i, j, f);
    return mix(keys[i], keys[j], f);
}

// The first clip whose lower-case name contains one of the words.
int clipWith(const SkinnedModel& m, std::initializer_list<const char*> words) {
    // The order of the words outranks the order of the clips: with clips walk, run the words {run,
    // walk} pick run.
    for (const char* w : words)
        for (std::size_t i = 0; i < m.clips.size(); ++i)
            if (has(m.clips[i].key, w)) return static_cast<int>(i);
    return -1;
}

}  // namespace

int SkinnedModel::clipIndex(const std::string& name) const {
    const std::string k = lower(name);
    for (std::size_t i = 0; i < clips.size(); ++i)
        if (clips[i].key == k) return static_cast<int>(i);
    return -1;
}

// An exact clip name wins, then a word found in the state, then a gait if the character moves,
// then idle. With none of them clip stays -1, which sampleClip shows as the rest pose.
ClipChoice chooseClip(const SkinnedModel& m, const std::string& state, float stateTime, float speed,
                      float clock) {
    const std::string s = lower(state);
    ClipChoice c;
    c.clip = m.clipIndex(s);
    const bool still = s.empty() || has(s, "idle");
    if (c.clip < 0) {
        // The tests are substring searches and the first that matches decides, so their order
        // counts: "death" also contains "eat" and has to be caught here.
        if (has(s, "death") || has(s, "dead") || has(s, "die"))
            c.clip = clipWith(m, {"death"});
        else if (has(s, "attack") || has(s, "punch"))
            c.clip = clipWith(m, {"attack"});
        else if (has(s, "hit"))
            c.clip = clipWith(m, {"hit"});
        else if (has(s, "eat"))
            c.clip = clipWith(m, {"eat"});
        else if (has(s, "drink"))
            c.clip = clipWith(m, {"drink"});
        else if (has(s, "drum"))
            c.clip = clipWith(m, {"drum", "roar"});
        else if (has(s, "roar") || has(s, "howl"))
            c.clip = clipWith(m, {"roar"});
        else if (has(s, "run") || has(s, "sprint"))
            c.clip = clipWith(m, {"run"});
        else if (has(s, "walk") || has(s, "move"))
            c.clip = clipWith(m, {"walk"});
    }
    // Moving under a state that shows no motion of its own: walk or run at the clock's pace.
    if ((c.clip < 0 || still) && speed > 0.3f) {
        // Either gait stands in for the other when the model has only one. A state with a clip of
        // its own, such as an attack, is not overridden even at speed.
        const int gait = speed > 4.5f ? clipWith(m, {"run", "walk"}) : clipWith(m, {"walk", "run"});
        if (gait >= 0) {
            c.clip = gait;
            c.loop = true;
            c.time = std::fmod(clock, m.clips[static_cast<std::size_t>(gait)].duration);
            return c;
        }
    }
    if (c.clip < 0) c.clip = clipWith(m, {"idle"});
    if (c.clip < 0) return c;
    const Clip& clip = m.clips[static_cast<std::size_t>(c.clip)];
    // Clips that end settle (death, one blow); the others loop. A state's time runs the clip, so
    // what shows keeps the times of the animator's events.
    // Clips that end settle (death, a flinch); the others loop. A state's time runs the clip, so
    // what shows keeps the times of the animator's events; without a state the clock runs it.
    c.loop = !(has(clip.key, "death") || has(clip.key, "hit"));
    const float t = s.empty() ? clock : stateTime;
    // In a 1 second clip a time of 2.5 shows 0.5 when it loops and holds the end, 1, when it
    // settles.
    if (clip.duration <= 0)
        c.time = 0;
    else if (c.loop)
        c.time = std::fmod(std::max(t, 0.f), clip.duration);
    else
        c.time = std::clamp(t, 0.f, clip.duration);
    return c;
}

void sampleClip(const SkinnedModel& m, int clip, float time, std::vector<Transform>& out) {
    out.resize(m.nodes.size());
    // Starting from rest keeps nodes without a channel, and parts of a channel without keys, in
    // their rest place; a clip index out of range gives the whole rest pose.
    for (std::size_t i = 0; i < m.nodes.size(); ++i) out[i] = m.nodes[i].rest;
    if (clip < 0 || clip >= static_cast<int>(m.clips.size())) return;
    for (const Channel& ch : m.clips[static_cast<std::size_t>(clip)].channels) {
        if (ch.node < 0 || ch.node >= static_cast<int>(out.size())) continue;
        Transform& x = out[static_cast<std::size_t>(ch.node)];
        if (!ch.t.empty())
            x.t = sample(ch.tTimes, ch.t, time, [](Vec3 a, Vec3 b, float f) { return lerp(a, b, f); });
        if (!ch.r.empty()) x.r = sample(ch.rTimes, ch.r, time, nlerp);
        if (!ch.s.empty())
            x.s = sample(ch.sTimes, ch.s, time, [](Vec3 a, Vec3 b, float f) { return lerp(a, b, f); });
    }
}

void blendPoses(std::vector<Transform>& a, const std::vector<Transform>& b, float w) {
    if (w <= 0) return;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        a[i].t = lerp(a[i].t, b[i].t, w);
        a[i].r = nlerp(a[i].r, b[i].r, w);
        a[i].s = lerp(a[i].s, b[i].s, w);
    }
}

void paletteOf(const SkinnedModel& m, const std::vector<Transform>& local, std::vector<Mat4>& palette) {
    std::vector<Mat4> global(m.nodes.size());
    for (std::size_t i = 0; i < m.nodes.size(); ++i) {
        const Mat4 l = local[i].matrix();
        const int p = m.nodes[i].parent;
        global[i] = p >= 0 ? global[static_cast<std::size_t>(p)] * l : l;
    }
    palette.resize(m.boneNode.size());
    // The inverse bind matrix takes a vertex into the bone's space and the global matrix brings it
    // back out with the posed bone; in the bind pose the two cancel.
    for (std::size_t b = 0; b < m.boneNode.size(); ++b)
        palette[b] = global[static_cast<std::size_t>(m.boneNode[b])] * m.inverseBind[b];
}

void CharacterPoser::pose(uint64_t owner, const SkinnedModel& m, const std::string& state, float stateTime,
                          float speed, float hitAge, double now, std::vector<Mat4>& palette) {
    Track& tr = tracks_[owner];
    // Wrapped each hour while still a double, so the float keeps fine steps; at 100000 seconds
    // they would be about 8 ms.
    const float clock = static_cast<float>(std::fmod(now, 3600.0));
    const ClipChoice want = chooseClip(m, state, stateTime, speed, clock);
    if (tr.model != &m) {
        tr = Track{};
        tr.model = &m;
        tr.current = want;
    } else if (want.clip != tr.current.clip) {
        tr.previous = tr.current;
        tr.previousTimeAtSwitch = tr.current.time;
        tr.switchedAt = now;
        tr.byState = state != tr.state;
        // fading still holds the last call's value here. If that fade was unfinished, neither clip
        // alone matches what was on show, so the new fade starts from the drawn blend, frozen in
        // from.
        tr.fromDrawn = tr.fading && tr.drawn.size() == m.nodes.size();
        if (tr.fromDrawn) tr.from = tr.drawn;
    }
    tr.current = want;
    tr.state = state;
    tr.seenAt = now;
    sampleClip(m, want.clip, want.time, a_);
    // A new state fades in over its own first moments (however few frames were drawn meanwhile);
    // a change of gait under one state fades in over the clock.
    const float since = tr.byState ? stateTime : static_cast<float>(now - tr.switchedAt);
    tr.fading = since < kFadeSeconds && (tr.fromDrawn || tr.previous.clip >= 0);
    if (tr.fading) {
        if (tr.fromDrawn) {
            b_ = tr.from;
        } else {
            // The clip left behind keeps playing while it fades out.
            const Clip& pc = m.clips[static_cast<std::size_t>(tr.previous.clip)];
            float pt = tr.previousTimeAtSwitch + since;
            pt = tr.previous.loop && pc.duration > 0 ? std::fmod(pt, pc.duration) : std::min(pt, pc.duration);
            sampleClip(m, tr.previous.clip, pt, b_);
        }
        const float w = std::max(since, 0.f) / kFadeSeconds;
        // Smoothstep easing: a quarter of the way gives 0.156, halfway 0.5. The blend lands in b_,
        // so the swap puts it in a_, which the steps below read.
        blendPoses(b_, a_, w * w * (3 - 2 * w));
        std::swap(a_, b_);
    }
    // Saved before the flinch is added, so a later fade does not start from a pose with the flinch
    // in it.
    tr.drawn = a_;
    const Clip* shown = want.clip >= 0 ? &m.clips[static_cast<std::size_t>(want.clip)] : nullptr;
    if (hitAge >= 0 && hitAge < kHitSeconds && !(shown && has(shown->key, "death"))) {
        const int hit = clipWith(m, {"hit"});
        if (hit >= 0) {
            sampleClip(m, hit, hitAge, b_);
            // The half sine rises from 0 to 0.85 midway through kHitSeconds and returns to 0, so
            // the flinch enters and leaves without a jump.
            blendPoses(a_, b_, 0.85f * std::sin(3.14159265f * hitAge / kHitSeconds));
        }
    }
    paletteOf(m, a_, palette);
}

void CharacterPoser::forgetOlderThan(double before) {
    // erase hands back the next iterator, since the erased one can no longer be advanced.
    for (auto it = tracks_.begin(); it != tracks_.end();)
        it = it->second.seenAt < before ? tracks_.erase(it) : std::next(it);
}

}  // namespace canopy::render
