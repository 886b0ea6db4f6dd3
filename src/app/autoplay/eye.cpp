#include "app/autoplay/eye.hpp"

#include <algorithm>
#include <cstdio>

#include "platform/animal/animal.hpp"
#include "platform/animal/free_look_camera.hpp"
#include "platform/physics/physics_world.hpp"
#include "platform/sdk/sdk_services.hpp"

namespace canopy::autoplay {

std::string describe(Vec3 p) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "(%.1f, %.1f, %.1f)", p.x, p.y, p.z);
    return buf;
}

// ---------------- seeing ----------------

std::string Eye::sceneName() const {
    const Scene* s = e_.activeScene();
    return s ? s->name : std::string();
}

int Eye::sceneIndex() const {
    const Scene* s = e_.activeScene();
    return s ? s->buildIndex : -1;
}

int Eye::sceneLoad() const {
    const Scene* s = e_.activeScene();
    return s ? s->id : -1;
}

GameObject* Eye::lookUp(PathRef ref) const {
    // Most paths are the same ones every frame: a slot keyed by where the text lives finds the
    // entry without hashing it. The text is compared too, unless the path is one written in the
    // code (a reused buffer may hold another path; the program's own texts stay as they are).
    const std::string_view path = ref.text();
    const auto addr = reinterpret_cast<std::uintptr_t>(path.data());
    Recent& slot = recent_[((addr >> 3) ^ (addr >> 13)) % recent_.size()];
    PathEntry* entry = slot.data == path.data() && slot.size == path.size() && slot.entry &&
                               (ref.fixed() || slot.entry->first == path)
                           ? slot.entry
                           : nullptr;
    if (!entry) {
        auto it = paths_.find(path);
        if (it == paths_.end()) it = paths_.emplace(std::string(path), Seen{}).first;
        entry = &*it;
        slot = {path.data(), path.size(), entry};
    }
    Seen& seen = entry->second;
    const uint64_t version = e_.structureVersion();
    const uint64_t names = ObjectName::writes();
    if (seen.version == version && seen.names == names) {
        if (!seen.found) return nullptr;  // absent when last asked
        if (GameObject* kept = seen.object.get()) return kept;
    }
    GameObject* o = e_.objectAtPath(path);
    seen.object = ObjRef(o);
    seen.found = o != nullptr;
    seen.version = version;
    seen.names = names;
    return o;
}

GameObject* Eye::object(PathRef path) const {
    GameObject* o = lookUp(path);
    return o && !o->isDestroying() ? o : nullptr;
}

bool Eye::shown(PathRef path) const {
    GameObject* o = object(path);
    return o && o->activeInHierarchy();
}

bool Eye::clickable(PathRef path) const {
    GameObject* o = object(path);
    if (!o || !o->activeInHierarchy()) return false;
    auto* b = o->getComponent<Button>();
    return b && b->interactable && b->isActiveAndEnabled();
}

std::optional<std::string> Eye::text(PathRef path) const {
    GameObject* o = object(path);
    if (!o || !o->activeInHierarchy()) return std::nullopt;
    auto* t = o->getComponent<Text>();
    if (!t || !t->isActiveAndEnabled()) return std::nullopt;
    return t->text;
}

float Eye::fill(PathRef path) const {
    GameObject* o = object(path);
    auto* img = o ? o->getComponent<Image>() : nullptr;
    return img ? img->fillAmount() : 1.f;
}

std::string Eye::animState(PathRef path) const {
    GameObject* o = object(path);
    auto* a = o ? o->getComponent<Animator>() : nullptr;
    return a ? a->state() : std::string();
}

std::optional<Vec3> Eye::where(PathRef path) const {
    GameObject* o = object(path);
    if (!o || !o->activeInHierarchy()) return std::nullopt;
    return o->position();
}

std::vector<Vec3> Eye::spots(PathRef path) const {
    std::vector<Vec3> out;
    GameObject* o = object(path);
    if (!o || !o->activeInHierarchy()) return out;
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
    static constexpr Path kPlayer{"Player"};
    GameObject* p = object(kPlayer);
    return p && p->activeInHierarchy() && p->getComponent<Animal>() ? p : nullptr;
}

Vec3 Eye::cameraForward() const {
    GameObject* p = player();
    auto usable = [&](FreeLookCamera* cam) {
        return cam && cam->gameObject().activeInHierarchy() && (!p || cam->Target.get() == p) &&
               lengthSq(flat(cam->gameObject().forward())) > 1e-6f;
    };
    if (!usable(camera_.get())) {
        camera_ = {};
        for (FreeLookCamera* cam : e_.findObjectsOfType<FreeLookCamera>())
            if (usable(cam)) {
                camera_ = cam;
                break;
            }
    }
    if (FreeLookCamera* cam = camera_.get()) return normalize(flat(cam->gameObject().forward()));
    if (p) return normalize(flat(p->forward()));
    return {0, 0, 1};
}

std::vector<Vec3> Eye::guidance() const {
    static constexpr Path kGuidanceLine{"Level/GuidanceLine"};
    GameObject* o = object(kGuidanceLine);
    if (!o || !o->activeInHierarchy()) return {};
    auto* line = o->getComponent<LineRenderer>();
    if (!line || !line->isActiveAndEnabled() || !(line->startWidth > 0 || line->endWidth > 0)) return {};
    return line->positions;
}

std::optional<std::string> Eye::adShowing() const {
    SdkServices* s = SdkServices::current();
    if (!s) return std::nullopt;
    auto f = s->ads.showing();
    if (!f) return std::nullopt;
    return std::string(sdk::formatName(*f));
}

std::size_t Eye::eventsSent() const {
    SdkServices* s = SdkServices::current();
    return s ? s->analytics.total() : 0;
}

std::vector<std::string> Eye::eventsSince(std::size_t& seen) const {
    SdkServices* s = SdkServices::current();
    return s ? s->analytics.since(seen) : std::vector<std::string>{};
}

// ---------------- doing ----------------

void Hands::stick(Vec3 axis) {
    if (!stickDown_) {
        e_.input.press("stick");
        stickDown_ = true;
    }
    axis.z = 0;
    e_.input.axis = axis;
}

void Hands::liftStick() {
    e_.input.axis = {};
    if (stickDown_) e_.input.release("stick");
    stickDown_ = false;
}

void Hands::hold(const std::string& control) {
    if (holding(control)) return;
    held_.push_back(control);
    e_.input.press(control);
}

void Hands::letGo(const std::string& control) {
    if (!holding(control)) return;
    std::erase(held_, control);
    e_.input.release(control);
}

bool Hands::holding(const std::string& control) const {
    return std::find(held_.begin(), held_.end(), control) != held_.end();
}

void Hands::tap(const std::string& control) {
    if (holding(control)) letGo(control);
    e_.input.press(control);
    e_.input.release(control);
}

void Hands::letGoAll() {
    while (!held_.empty()) letGo(held_.back());
    liftStick();
}

bool Hands::press(const Eye& eye, PathRef path) {
    if (!eye.clickable(path)) return false;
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
