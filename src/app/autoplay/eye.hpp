#pragma once
// What a player sees and what a player can do, for the autoplay bot.
//
// Seeing: the active scene, which panels and buttons are on screen (active in the hierarchy), the
// texts and bar fills they show, the guidance line's points while it is drawn (width above 0),
// animations that are playing and where things stand in the world (object positions).
// Doing: the movement stick (Engine::input.axis with the "stick" finger), the on-screen controls by
// name (Engine::input.press / release), a press on a Button that is on screen and interactable, and
// a drag of a slider that is on screen. Nothing here calls a game operation or writes a field.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/animal/free_look_camera.hpp"
#include "platform/engine.hpp"

namespace canopy::autoplay {

// A path written in the code ("Canvas/HUD"): its text lives as long as the program and never
// changes, so the eye knows it again by where it lives, without comparing the text.
struct Path {
    consteval explicit Path(const char* s) : text(s) {}
    constexpr operator std::string_view() const { return text; }
    std::string_view text;
};

// A path the eye is asked about: one written in the code, or any text.
// Sixteen bytes, so that it travels in registers.
class PathRef {
  public:
    PathRef(Path p) : PathRef(p.text, true) {}
    PathRef(std::string_view s) : PathRef(s, false) {}
    PathRef(const std::string& s) : PathRef(std::string_view(s), false) {}
    PathRef(const char* s) : PathRef(std::string_view(s), false) {}
    std::string_view text() const { return {data_, size_}; }
    bool fixed() const { return fixed_; }

  private:
    PathRef(std::string_view s, bool fixed)
        : data_(s.data()), size_(static_cast<std::uint32_t>(s.size())), fixed_(fixed) {}
    const char* data_;
    std::uint32_t size_;
    bool fixed_;
};

class Eye {
  public:
    explicit Eye(Engine& e) : e_(e) {}

    std::string_view sceneName() const;  // valid until the next scene load
    int sceneIndex() const;
    int sceneLoad() const;  // changes with every scene load, also of the same scene

    GameObject* object(PathRef path) const;               // active or not; null when absent
    bool shown(PathRef path) const;                       // exists and is active in the hierarchy
    bool clickable(PathRef path) const;                   // a Button on screen that takes presses
    std::optional<std::string> text(PathRef path) const;  // a Text on screen
    float fill(PathRef path) const;                       // an Image's fill (1 when absent)
    // The Animator's state ("" when none); valid until the game runs again (a frame, a press).
    std::string_view animState(PathRef path) const;
    std::optional<Vec3> where(PathRef path) const;  // world position of a shown object

    // Where a place is: the shown object and its shown children that carry a trigger (the glowing
    // trees of an eating place, the pools of a drinking place).
    std::vector<Vec3> spots(PathRef path) const;

    // The player gorilla while it is in the world, and the camera that follows it.
    GameObject* player() const;
    Vec3 cameraForward() const;  // flattened; the player's facing when no camera follows

    // The guidance line's points while it is drawn; valid until the game runs again.
    std::span<const Vec3> guidance() const;

    // The full-screen ad on screen, if any ("rewarded", "interstitial", ...).
    std::optional<std::string_view> adShowing() const;
    // Analytics events: how many were sent so far, and those after the first `seen` ever sent
    // (the bot prints the new ones); `seen` moves on to the count (the record may drop its oldest).
    std::size_t eventsSent() const;
    std::vector<std::string> eventsSince(std::size_t& seen) const;

    Engine& engine() const { return e_; }

  private:
    // The bot looks the same few dozen paths up every frame. An answer (also "absent") is kept
    // while the engine's structure version stands (no object was created, destroyed or
    // re-parented, no component added or destroyed) and no name was written anywhere
    // (ObjectName::writes()). Kept with it, and dropped with it: whether the object is shown,
    // while the activation version also stands (no object was switched on or off), and the
    // components last asked for (they come and go only with a structure change).
    struct StringHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    struct Part {
        const TypeInfo* type = nullptr;  // null: none kept
        Handle component;                // empty when the object has none of that type
    };
    struct Seen {
        ObjRef object;
        bool found = false;
        uint64_t version = 0;  // the structure version the answer belongs to (0: none yet)
        uint64_t names = 0;    // the count of name writes it belongs to
        uint64_t shownAt = 0;  // the activation version `shown` belongs to (0: not asked yet)
        bool shown = false;
        std::array<Part, 2> parts{};  // the player is asked for two kinds
        std::uint8_t nextPart = 0;    // the slot a third kind replaces
    };
    using PathMap = std::unordered_map<std::string, Seen, StringHash, std::equal_to<>>;
    using PathEntry = PathMap::value_type;
    struct Recent {
        const char* data = nullptr;
        std::size_t size = 0;
        PathEntry* entry = nullptr;  // entries of an unordered_map stay where they are
    };
    // The entry of a path, its answer brought up to the engine's versions.
    Seen& look(PathRef path) const;
    Seen* standing(PathRef path) const;
    [[gnu::noinline]] bool shownLong(PathRef path) const;
    [[gnu::noinline]] Seen& lookLong(PathRef path) const;
    static std::size_t slotOf(const char* text);
    [[gnu::noinline]] void lookAfresh(Seen& seen, std::string_view path) const;
    // The kept object of an entry (null when absent), looked up afresh should it have gone.
    GameObject* kept(Seen& seen, PathRef path) const;
    bool shown(Seen& seen, PathRef path) const;
    // The first live component of `type` on the entry's object `o` (its kept object).
    Component* part(Seen& seen, GameObject& o, const TypeInfo* type) const;
    template <class T>
    T* part(Seen& seen, GameObject& o) const {
        return static_cast<T*>(part(seen, o, Registry::get().typeOf<T>()));
    }
    Engine& e_;
    mutable PathMap paths_;
    static constexpr std::size_t kRecentSlots = 1024;  // roomy: two hot paths seldom share a slot
    mutable std::array<Recent, kRecentSlots> recent_{};
    struct PlayerSeen {
        uint64_t structure = 0, names = 0, activation = 0;  // 0: not asked yet
        ObjRef object;
    };
    mutable PlayerSeen player_;
    mutable Ref<FreeLookCamera> camera_;
};

class Hands {
  public:
    explicit Hands(Engine& e) : e_(e) {}

    // The stick: a finger on it with this value, or lifted (value 0).
    void stick(Vec3 axis);
    void liftStick();
    bool stickDown() const { return stickDown_; }

    // Holds or lets go of an on-screen control by name.
    void hold(std::string_view control);
    void letGo(std::string_view control);
    bool holding(std::string_view control) const;
    // A tap: down and up again, both seen by the next frame.
    void tap(std::string_view control);
    void letGoAll();

    // Presses a Button that is on screen and interactable; false otherwise.
    bool press(const Eye& eye, PathRef path);
    // Drags a slider on screen to a value; false when it is not on screen.
    bool drag(const Eye& eye, PathRef path, float value);

  private:
    Engine& e_;
    bool stickDown_ = false;
    std::vector<std::string> held_;
};

// Horizontal helpers.
inline Vec3 flat(Vec3 v) { return {v.x, 0, v.z}; }
inline float flatDistance(Vec3 a, Vec3 b) { return length(flat(a - b)); }
std::string describe(Vec3 p);  // "(12.3, 0, 45.6)"

}  // namespace canopy::autoplay
