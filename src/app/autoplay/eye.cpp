/*
 * Answers questions about scene objects by path and turns the bot's decisions into engine input. A
 * path goes through look, which finds its Seen entry by the address of the text or in the map, and
 * refreshes it once the structure version or the count of name writes has moved. The shown, kept
 * and part helpers then read and fill that same entry, so the const queries do change the mutable
 * caches. Hands records which controls and stick are down so that presses and releases pair up,
 * and asks Eye about the target before it presses a button or drags a slider.
 */
#include "app/autoplay/eye.hpp"

#include <algorithm>
#include <cstdio>

#include "platform/animal/animal.hpp"
#include "platform/animal/free_look_camera.hpp"
#include "platform/physics/physics_world.hpp"
#include "platform/sdk/sdk_services.hpp"

namespace canopy::autoplay {

// One decimal per coordinate, so {12.34, 0, 45.6} gives "(12.3, 0.0, 45.6)". Huge values are cut
// off at 95 characters instead of overrunning the buffer.
std::string describe(Vec3 p) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "(%.1f, %.1f, %.1f)", p.x, p.y, p.z);
    return buf;
}

// ---------------- seeing ----------------

std::string_view Eye::sceneName() const {
    const Scene* s = e_.activeScene();
    return s ? std::string_view(s->name) : std::string_view();
}

// Gives -1 when no scene is active, as sceneLoad does.
int Eye::sceneIndex() const {
    const Scene* s = e_.activeScene();
    return s ? s->buildIndex : -1;
}

int Eye::sceneLoad() const {
    const Scene* s = e_.activeScene();
    return s ? s->id : -1;
}

// Mixes higher address bits into the lower ones. Address 8200 gives 1025 ^ 1 = 1024, which is slot
// 0. Two texts may share a slot, so callers must compare address and size before using its entry.
std::size_t Eye::slotOf(const char* text) {
    const auto addr = reinterpret_cast<std::uintptr_t>(text);
    return ((addr >> 3) ^ (addr >> 13)) % kRecentSlots;
}

// The common case in a few instructions: a path written in the code, seen at its slot, with its
// answer standing (null otherwise: the long way).
inline Eye::Seen* Eye::standing(PathRef ref) const {
    const Recent& slot = recent_[slotOf(ref.text().data())];
    // An unused slot has a null address, which no path written in the code has, so slot.entry is
    // set once this check passes.
    if (!ref.fixed() || slot.data != ref.text().data() || slot.size != ref.text().size()) return nullptr;
    Seen& seen = slot.entry->second;
    return seen.version == e_.structureVersion() && seen.names == ObjectName::writes() ? &seen : nullptr;
}

inline Eye::Seen& Eye::look(PathRef ref) const {
    Seen* seen = standing(ref);
    return seen ? *seen : lookLong(ref);
}

Eye::Seen& Eye::lookLong(PathRef ref) const {
    // Most paths are the same ones every frame: a slot keyed by where the text lives finds the
    // entry without hashing it. The text is compared too, unless the path is one written in the
    // code (a reused buffer may hold another path; the program's own texts stay as they are).
    const std::string_view path = ref.text();
    Recent& slot = recent_[slotOf(path.data())];
    // The test of slot.entry matters for a default string_view: its null address and zero size
    // match an unused slot.
    PathEntry* entry = slot.data == path.data() && slot.size == path.size() && slot.entry &&
                               (ref.fixed() || slot.entry->first == path)
                           ? slot.entry
                           : nullptr;
    if (!entry) {
        auto it = paths_.find(path);
        if (it == paths_.end()) it = paths_.emplace(std::string(path), Seen{}).first;
        entry = &*it;
        // The path that held this slot before loses only its shortcut; its entry stays in the map
        // and is found there by hashing.
        slot = {path.data(), path.size(), entry};
    }
    Seen& seen = entry->second;
    if (seen.version != e_.structureVersion() || seen.names != ObjectName::writes()) lookAfresh(seen, path);
    return seen;
}

void Eye::lookAfresh(Seen& seen, std::string_view path) const {
    GameObject* o = e_.objectAtPath(path);
    // Clears the kept components and the shown answer too, since they belonged to the object found
    // before.
    seen = Seen{};
    seen.object = ObjRef(o);
    seen.found = o != nullptr;
    seen.version = e_.structureVersion();
    seen.names = ObjectName::writes();
}

GameObject* Eye::kept(Seen& seen, PathRef path) const {
    if (!seen.found) return nullptr;  // absent when last asked
    // The versions can still match while the handle no longer resolves, hence the second lookup
    // below. It may find nothing, so callers must expect null.
    if (GameObject* o = seen.object.get()) return o;
    lookAfresh(seen, path.text());
    return seen.object.get();
}

bool Eye::shown(Seen& seen, PathRef path) const {
    // Being shown changes only with the activation version (going objects move the structure
    // version). "Shown" is checked against the object still being there; "not shown" needs no
    // object.
    const uint64_t activation = e_.activationVersion();
    if (seen.shownAt == activation && (!seen.shown || seen.object.get())) return seen.shown;
    GameObject* o = kept(seen, path);
    // Written only after kept, which may reset the whole entry through lookAfresh. A true result
    // means that seen.object resolves, and callers dereference it on that promise.
    seen.shown = o && !o->isDestroying() && o->activeInHierarchy();
    seen.shownAt = activation;
    return seen.shown;
}

// Keeps two component answers per entry and replaces them in turn: after Button and Text, an Image
// takes Button's place and the next new type takes Text's.
Component* Eye::part(Seen& seen, GameObject& o, const TypeInfo* type) const {
    for (Part& p : seen.parts)
        if (p.type == type) {
            // An empty handle is a kept "has none", so the object is not searched again.
            if (p.component.empty()) return nullptr;
            if (Component* c = detail::resolveComponent(p.component)) return c;
            p.type = nullptr;  // gone without a structure change: not expected, but look again
        }
    Component* c = o.getComponent(type);
    seen.parts[seen.nextPart] = {type, c ? detail::handleOf(c) : Handle{}};
    seen.nextPart = static_cast<std::uint8_t>((seen.nextPart + 1) % seen.parts.size());
    return c;
}

GameObject* Eye::object(PathRef path) const {
    GameObject* o = kept(look(path), path);
    // The kept object may already be on its way out, so this is tested on every call and not
    // stored.
    return o && !o->isDestroying() ? o : nullptr;
}

bool Eye::shown(PathRef path) const {
    // Most asks are about a panel that is not up: answered from its slot and nothing more.
    if (const Seen* s = standing(path); s && !s->shown && s->shownAt == e_.activationVersion()) return false;
    return shownLong(path);
}

bool Eye::shownLong(PathRef path) const { return shown(look(path), path); }

bool Eye::clickable(PathRef path) const {
    Seen& s = look(path);
    if (!shown(s, path)) return false;
    auto* b = part<Button>(s, *s.object.get());
    return b && b->interactable && b->isActiveAndEnabled();
}

// A shown Text with nothing written in it gives an empty string; nullopt means there is no active
// Text to read.
std::optional<std::string> Eye::text(PathRef path) const {
    Seen& s = look(path);
    if (!shown(s, path)) return std::nullopt;
    auto* t = part<Text>(s, *s.object.get());
    if (!t || !t->isActiveAndEnabled()) return std::nullopt;
    return t->text;
}

// Works on hidden objects too, as animState does, because it goes through kept and not shown. A
// result of 1 can mean a full bar or no image.
float Eye::fill(PathRef path) const {
    Seen& s = look(path);
    GameObject* o = kept(s, path);
    auto* img = o && !o->isDestroying() ? part<Image>(s, *o) : nullptr;
    return img ? img->fillAmount() : 1.f;
}

std::string_view Eye::animState(PathRef path) const {
    Seen& s = look(path);
    GameObject* o = kept(s, path);
    auto* a = o && !o->isDestroying() ? part<Animator>(s, *o) : nullptr;
    return a ? std::string_view(a->state()) : std::string_view();
}

std::optional<Vec3> Eye::where(PathRef path) const {
    Seen& s = look(path);
    if (!shown(s, path)) return std::nullopt;
    return s.object.get()->position();
}

std::vector<Vec3> Eye::spots(PathRef path) const {
    std::vector<Vec3> out;
    GameObject* o = object(path);
    if (!o || !o->activeInHierarchy()) return out;
    // Only the object itself and its direct children are tested; deeper descendants are not
    // visited.
    auto isPlace = [](GameObject* g) {
        auto* c = g->getComponent<Collider>();
        return c && c->isTrigger;
    };
    if (isPlace(o)) out.push_back(o->position());
    for (GameObject* c : o->children())
        if (c->activeInHierarchy() && isPlace(c)) out.push_back(c->position());
    return out;
}

GameObject* Eye::player() const {
    // Asked several times a turn: the answer stands while all three versions do (an absent player
    // is an empty handle; a kept one that went resolves to nothing, as a fresh look would find).
    const uint64_t structure = e_.structureVersion(), names = ObjectName::writes(),
                   activation = e_.activationVersion();
    if (player_.structure == structure && player_.names == names && player_.activation == activation)
        return player_.object.get();
    static constexpr Path kPlayer{"Player"};
    Seen& s = look(kPlayer);
    GameObject* p = shown(s, kPlayer) ? s.object.get() : nullptr;
    // A shown object at this path without an Animal counts as no player, and that null is kept
    // below like any other answer.
    if (p && !part<Animal>(s, *p)) p = nullptr;
    player_ = {structure, names, activation, ObjRef(p)};
    return p;
}

Vec3 Eye::cameraForward() const {
    GameObject* p = player();
    Vec3 seen;  // the usable camera's forward on the ground
    // Leaves the flattened forward in `seen` as a side effect. Without a player any active camera
    // will do. One looking almost straight down is refused, since a flattened length of 0.001 or
    // less gives no dependable direction.
    auto usable = [&](FreeLookCamera* cam) {
        if (!cam || !cam->gameObject().activeInHierarchy() || (p && cam->Target.get() != p)) return false;
        seen = flat(cam->gameObject().forward());
        return lengthSq(seen) > 1e-6f;
    };
    if (!usable(camera_.get())) {
        // Emptied before the search so that a set camera_ afterwards means the last usable call
        // succeeded and `seen` belongs to that camera.
        camera_ = {};
        for (FreeLookCamera* cam : e_.findObjectsOfType<FreeLookCamera>())
            if (usable(cam)) {
                camera_ = cam;
                break;
            }
    }
    if (camera_.get()) return normalize(seen);
    if (p) return normalize(flat(p->forward()));
    return {0, 0, 1};
}

std::span<const Vec3> Eye::guidance() const {
    static constexpr Path kGuidanceLine{"Level/GuidanceLine"};
    Seen& s = look(kGuidanceLine);
    if (!shown(s, kGuidanceLine)) return {};
    auto* line = part<LineRenderer>(s, *s.object.get());
    // One end with width is enough: widths 0 and 0.2 count as drawn, 0 and 0 do not.
    if (!line || !line->isActiveAndEnabled() || !(line->startWidth > 0 || line->endWidth > 0)) return {};
    return line->positions;
}

std::optional<std::string_view> Eye::adShowing() const {
    SdkServices* s = SdkServices::current();
    if (!s) return std::nullopt;
    auto f = s->ads.showing();
    if (!f) return std::nullopt;
    return sdk::formatName(*f);
}

std::size_t Eye::eventsSent() const {
    SdkServices* s = SdkServices::current();
    return s ? s->analytics.total() : 0;
}

// Without services `seen` stays untouched, so the caller keeps its place.
std::vector<std::string> Eye::eventsSince(std::size_t& seen) const {
    SdkServices* s = SdkServices::current();
    return s ? s->analytics.since(seen) : std::vector<std::string>{};
}

// ---------------- doing ----------------

void Hands::stick(Vec3 axis) {
    // The press goes out only when the finger comes down; later calls just move the axis.
    if (!stickDown_) {
        e_.input.press("stick");
        stickDown_ = true;
    }
    axis.z = 0;
    e_.input.axis = axis;
}

// The axis is zeroed even if the finger is already up, but a release is sent only to match an
// earlier press.
void Hands::liftStick() {
    e_.input.axis = {};
    if (stickDown_) e_.input.release("stick");
    stickDown_ = false;
}

void Hands::hold(std::string_view control) {
    // Holding a control again sends no second press, so a single letGo is enough to end it.
    if (holding(control)) return;
    held_.emplace_back(control);
    e_.input.press(held_.back());
}

void Hands::letGo(std::string_view control) {
    auto it = std::find(held_.begin(), held_.end(), control);
    if (it == held_.end()) return;
    // Taken out before the erase because `control` may view this very element, as it does when
    // called from letGoAll. Use `name`, not `control`, from here on.
    const std::string name = std::move(*it);
    held_.erase(it);
    e_.input.release(name);
}

bool Hands::holding(std::string_view control) const {
    return std::find(held_.begin(), held_.end(), control) != held_.end();
}

// A held control is let go first so that the tap starts with a new press; it is no longer held
// afterwards.
void Hands::tap(std::string_view control) {
    if (holding(control)) letGo(control);
    const std::string name(control);
    e_.input.press(name);
    e_.input.release(name);
}

// Each letGo removes one name from held_, which is what ends the loop.
void Hands::letGoAll() {
    while (!held_.empty()) letGo(held_.back());
    liftStick();
}

bool Hands::press(const Eye& eye, PathRef path) {
    if (!eye.clickable(path)) return false;
    // Needs no null checks: clickable has just found both the object and its Button.
    return eye.object(path)->getComponent<Button>()->press();
}

bool Hands::drag(const Eye& eye, PathRef path, float value) {
    GameObject* o = eye.object(path);
    if (!o || !o->activeInHierarchy()) return false;
    auto* s = o->getComponent<Slider>();
    if (!s || !s->isActiveAndEnabled() || !s->interactable) return false;
    s->setValue(value);
    return true;
}

}  // namespace canopy::autoplay
