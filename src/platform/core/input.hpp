#pragma once
// The on-screen controls and the stick as a driver reports them before a frame.
//
// Controls are named ("run", "stick", ...). The names live in string maps that the recorder walks
// and the replay writes, so their content and order are the record; the game reads them every frame
// through InputName, a name interned once (an id), which finds its flag without comparing text.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/math.hpp"

namespace canopy {

// A control's name, interned: equal names have equal ids, in every engine of the process.
class InputName {
  public:
    InputName() = default;  // no control: never held or pressed
    explicit InputName(std::string_view name);
    std::uint32_t id() const { return id_; }

  private:
    std::uint32_t id_ = UINT32_MAX;
};

// A control name kept beside the text it was made from, for names that are fields (content or a
// script may change them): the id is made again only when the text differs.
class InputNameCache {
  public:
    InputName of(const std::string& name) {
        if (!made_ || name != text_) {
            text_ = name;
            id_ = InputName(name);
            made_ = true;
        }
        return id_;
    }

  private:
    std::string text_;
    InputName id_;
    bool made_ = false;
};

// One flag per control name: a std::unordered_map<std::string, bool> (walked and written as one),
// plus where each interned name's flag lives (elements of an unordered_map stay where they are).
class InputFlags {
  public:
    using Map = std::unordered_map<std::string, bool>;

    InputFlags() = default;
    InputFlags(const InputFlags& o) : map_(o.map_) { reindex(); }
    InputFlags& operator=(const InputFlags& o) {
        if (this != &o) {
            map_ = o.map_;
            reindex();
        }
        return *this;
    }

    bool& operator[](const std::string& name) {
        const std::size_t before = map_.size();
        bool& flag = map_[name];
        if (map_.size() != before) note(name, &flag);
        return flag;
    }
    bool get(InputName n) const { return n.id() < byId_.size() && byId_[n.id()] && *byId_[n.id()]; }
    bool get(const std::string& name) const {
        auto it = map_.find(name);
        return it != map_.end() && it->second;
    }

    Map::const_iterator find(const std::string& name) const { return map_.find(name); }
    std::size_t count(const std::string& name) const { return map_.count(name); }
    std::size_t size() const { return map_.size(); }
    bool empty() const { return map_.empty(); }
    Map::iterator begin() { return map_.begin(); }
    Map::iterator end() { return map_.end(); }
    Map::const_iterator begin() const { return map_.begin(); }
    Map::const_iterator end() const { return map_.end(); }

  private:
    void note(const std::string& name, bool* flag);
    void reindex();

    Map map_;
    std::vector<bool*> byId_;
};

struct Input {
    Vec3 axis;  // x: right, y: forward (the stick's two axes; z unused)
    InputFlags held;
    InputFlags pressed;   // went down since the last frame
    InputFlags released;  // went up since the last frame
    bool isHeld(const std::string& n) const { return held.get(n); }
    bool wasPressed(const std::string& n) const { return pressed.get(n); }
    bool wasReleased(const std::string& n) const { return released.get(n); }
    bool isHeld(InputName n) const { return held.get(n); }
    bool wasPressed(InputName n) const { return pressed.get(n); }
    bool wasReleased(InputName n) const { return released.get(n); }
    void press(const std::string& n);
    void release(const std::string& n);
    void endFrame();
};

}  // namespace canopy
