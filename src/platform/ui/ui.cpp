/*
 * Carries the use of a control through to game operations, and registers the interface, audio and
 * scene components under their reflected names. Codec<Binding> turns authored data into a Binding
 * with its operation already looked up; a press or a changed value tells the input observer, then
 * runs the bindings through fireAll and fire. Targets are kept as handles and resolved at each
 * firing, so one destroyed since load is skipped. Panel appearance and sound playback are worked
 * out from start times when asked.
 */
#include "platform/ui/ui.hpp"

#include "platform/store/settings_store.hpp"

#include <atomic>
#include <cmath>

namespace canopy {

// --- bindings ---
bool Binding::fire(const Value* dynamic) const {
    if (targetIsObject) {
        GameObject* o = detail::resolveObject(target);
        if (!o) return false;
        if (opName == "SetActive") {
            // An authored argument wins and counts as false unless it is a bool; without one, a
            // bool from the control is used, and anything else means true. So a toggle switched
            // off deactivates the object, while a plain button click activates it.
            bool on = hasArg ? (arg.isBool() ? std::get<bool>(arg.v) : false)
                             : (dynamic && dynamic->isBool() ? std::get<bool>(dynamic->v) : true);
            o->setActive(on);
        }
        return true;
    }
    Component* c = detail::resolveComponent(target);
    if (!c || !op) return false;
    std::string err;
    bool ok = false;
    // An operation without parameters ignores both arguments, and an authored argument takes
    // precedence over the control's value. A one-argument operation with neither is not called: ok
    // stays false and the failure is logged below.
    if (op->arity == 0)
        op->call(*c, {}, nullptr, err, ok);
    else if (hasArg)
        op->call(*c, std::span<const Value>(&arg, 1), nullptr, err, ok);
    else if (dynamic)
        op->call(*c, std::span<const Value>(dynamic, 1), nullptr, err, ok);
    if (!ok && Engine::currentOrNull())
        engine().services.log.error("binding " + c->type().name + "." + opName + " failed: " + err);
    return true;
}

void fireAll(const std::vector<Binding>& bindings, const Value* dynamic) {
    // Bindings that a handler adds wait for the next firing, and ones it removes still run this
    // time.
    auto copy = bindings;  // a handler may change the list (or destroy its owner)
    for (auto& b : copy) b.fire(dynamic);
}

Value Codec<Binding>::toValue(const Binding& b) {
    ValueMap m;
    m.push_back(
        {"target", b.targetIsObject ? Value(ObjectHandle{b.target}) : Value(ComponentHandle{b.target})});
    m.push_back({"op", b.opName});
    if (b.hasArg) m.push_back({"arg", b.arg});
    return m;
}

// Writes out only on success; a failure leaves it as it was.
bool Codec<Binding>::fromValue(const Value& v, Binding& out, const RefResolver* r, std::string& err) {
    if (!v.isMap()) {
        err = "a binding must be {\"target\", \"op\", \"arg\"}";
        return false;
    }
    const Value* target = v.find("target");
    const Value* op = v.find("op");
    if (!target || !op || !op->isString()) {
        err = "a binding needs \"target\" and \"op\"";
        return false;
    }
    Binding b;
    b.opName = op->str();
    if (const Value* a = v.find("arg")) {
        b.arg = *a;
        b.hasArg = true;
    }
    // A string with a colon, such as "@GameManager:GameManager", names a component; other targets
    // go to the object codec, where only SetActive is accepted.
    bool isComponentRef =
        (target->isString() && target->str().find(':') != std::string::npos) || target->isComponent();
    if (!isComponentRef) {
        ObjRef o;
        if (!Codec<ObjRef>::fromValue(*target, o, r, err)) return false;
        if (b.opName != "SetActive") {
            err = "an object target answers only \"SetActive\", not \"" + b.opName + "\"";
            return false;
        }
        b.target = o.handle();
        b.targetIsObject = true;
        out = b;
        return true;
    }
    Handle h;
    if (target->isComponent())
        h = std::get<ComponentHandle>(target->v).h;
    else if (r)
        h = r->component(target->str(), nullptr, err);
    if (h.empty()) {
        // Also reached when a string target comes without a resolver. A message already in err is
        // kept.
        if (err.empty()) err = "binding target not found";
        return false;
    }
    Component* c = detail::resolveComponent(h);
    if (!c) {
        err = "binding target not found";
        return false;
    }
    b.target = h;
    // An authored argument asks first for a one-argument operation; if none matches, the name
    // alone decides, which may pick one without parameters, and fire then drops the argument.
    int arity = b.hasArg ? 1 : -1;
    b.op = c->type().op(b.opName, arity);
    if (!b.op) b.op = c->type().op(b.opName);
    if (!b.op) {
        err = c->type().name + " has no operation \"" + b.opName + "\"";
        return false;
    }
    if (b.op->arity > 1) {
        err = "bound operation \"" + b.opName + "\" takes more than one argument";
        return false;
    }
    out = b;
    return true;
}

// --- components ---
void RectTransform::reflect(TypeBuilder<RectTransform>& t) {
    t.field("anchor", &RectTransform::anchor)
        .field("x", &RectTransform::x)
        .field("y", &RectTransform::y)
        .field("width", &RectTransform::width)
        .field("height", &RectTransform::height);
}
CANOPY_COMPONENT(RectTransform)

void Canvas::reflect(TypeBuilder<Canvas>& t) {
    t.field("sortingOrder", &Canvas::sortingOrder)
        .field("referenceWidth", &Canvas::referenceWidth)
        .field("referenceHeight", &Canvas::referenceHeight)
        .field("matchWidthOrHeight", &Canvas::matchWidthOrHeight);
}
CANOPY_COMPONENT(Canvas)

float Panel::appearance(double now) const {
    // now must come from the same unscaled clock as openedAt_. A quarter of the way in, k is 0.25
    // and u is 0.75, giving 0.4375; halfway gives 0.75.
    const double k = (now - openedAt_) / kAppearSeconds;
    if (k <= 0) return 0;
    if (k >= 1) return 1;
    const float u = static_cast<float>(1 - k);
    return 1 - u * u;  // eases out
}
void Panel::onEnable() {
    static std::atomic<uint64_t> openings{0};
    openedAt_ = engine().time().unscaledTime;
    // The counter is shared by all panels and only grows, so the panel enabled last has the
    // highest number even when two open at the same clock reading.
    openOrder_ = ++openings;
}
void Panel::reflect(TypeBuilder<Panel>& t) {
    t.field("modal", &Panel::modal).field("dim", &Panel::dim).field("transition", &Panel::transition);
}
CANOPY_COMPONENT(Panel)

bool LockBadge::locked() const { return !key.empty() && engine().store().getInt(key, 0) != 1; }
void LockBadge::reflect(TypeBuilder<LockBadge>& t) { t.field("key", &LockBadge::key); }
CANOPY_COMPONENT(LockBadge)

void Image::reflect(TypeBuilder<Image>& t) {
    t.prop("fillAmount", &Image::fillAmount, &Image::setFillAmount)
        .field("color", &Image::color)
        .field("sprite", &Image::sprite);
}
CANOPY_COMPONENT(Image)

void Text::reflect(TypeBuilder<Text>& t) {
    t.field("text", &Text::text).field("fontSize", &Text::fontSize).field("color", &Text::color);
}
CANOPY_COMPONENT(Text)

namespace {
// One observer at a time: observeUiInput replaces it, and null turns reporting off.
UiInputObserver g_uiObserver = nullptr;
void tellUiObserver(Component& c, float value) {
    // The game's own changes (in a frame, or while a scene is created) are not input.
    if (g_uiObserver && !engine().insideFrame() && !engine().loadingSceneNow()) g_uiObserver(c, value);
}
}  // namespace
void observeUiInput(UiInputObserver fn) { g_uiObserver = fn; }

bool Button::press() {
    if (!interactable || !isActiveAndEnabled()) return false;
    tellUiObserver(*this, 1);
    fireAll(onClick);
    return true;
}
void Button::reflect(TypeBuilder<Button>& t) {
    t.field("interactable", &Button::interactable)
        .field("onClick", &Button::onClick)
        .op("press", &Button::press);
}
CANOPY_COMPONENT(Button)

float Slider::clampValue(float v) const {
    v = v < minValue ? minValue : (v > maxValue ? maxValue : v);
    // Rounding comes after clamping: in a range of 0 to 10, 12 becomes 10 and 3.5 becomes 4.
    return wholeNumbers ? std::round(v) : v;
}
void Slider::setValue(float v) {
    v = clampValue(v);
    // Compared after clamping, so dragging further past the end of the range notifies nobody. It
    // also stops a handler that writes the same value back from looping.
    if (v == value_) return;
    // Stored before anyone is told, so a handler that reads the slider sees the new value.
    value_ = v;
    tellUiObserver(*this, v);
    Value dyn(static_cast<double>(v));
    fireAll(onValueChanged, &dyn);
}
void Slider::setValueWithoutNotify(float v) { value_ = clampValue(v); }
void Slider::reflect(TypeBuilder<Slider>& t) {
    t.field("minValue", &Slider::minValue)
        .field("maxValue", &Slider::maxValue)
        .field("wholeNumbers", &Slider::wholeNumbers)
        .field("interactable", &Slider::interactable)
        .field("onValueChanged", &Slider::onValueChanged)
        .prop("value", &Slider::value, &Slider::setValue);
}
CANOPY_COMPONENT(Slider)

void Toggle::setIsOn(bool on) {
    if (on == on_) return;
    on_ = on;
    tellUiObserver(*this, on ? 1.f : 0.f);
    // Passed as a bool, which is what lets a SetActive binding without an authored argument follow
    // the toggle.
    Value dyn(on);
    fireAll(onValueChanged, &dyn);
}
void Toggle::reflect(TypeBuilder<Toggle>& t) {
    t.field("onValueChanged", &Toggle::onValueChanged).prop("isOn", &Toggle::isOn, &Toggle::setIsOn);
}
CANOPY_COMPONENT(Toggle)

void LineRenderer::reflect(TypeBuilder<LineRenderer>& t) {
    t.field("positions", &LineRenderer::positions)
        .field("startWidth", &LineRenderer::startWidth)
        .field("endWidth", &LineRenderer::endWidth)
        .field("color", &LineRenderer::color)
        .prop("positionCount", &LineRenderer::positionCount, &LineRenderer::setPositionCount);
}
CANOPY_COMPONENT(LineRenderer)

bool AudioSource::isPlaying() const {
    if (startedAt_ < 0 || paused_ || !clip) return false;
    if (loop) return true;
    // A clip of length 2 started at 10 counts as playing until the clock reads 12; nothing marks
    // the end, the comparison simply turns false.
    return engine().time().unscaledTime - startedAt_ < clip->length;
}
void AudioSource::play() {
    paused_ = false;
    // Without a clip nothing is recorded and startedAt_ keeps its old value.
    if (!clip) return;
    startedAt_ = engine().time().unscaledTime;
    engine().services.audio.record(clip->name, volume);
}
void AudioSource::stop() { startedAt_ = -1; }
void AudioSource::playOneShot(const AudioClip* c, float volumeScale) {
    // Leaves startedAt_ alone, so a one-shot does not affect isPlaying. The volumes multiply: 0.5
    // and 0.5 record 0.25.
    if (c) engine().services.audio.record(c->name, volume * volumeScale);
}
void AudioSource::awake() {
    if (playOnAwake) play();
}
void AudioSource::reflect(TypeBuilder<AudioSource>& t) {
    // Bindings look operations up by these strings, so authored data must say "Play", not the
    // method's own name.
    t.field("clip", &AudioSource::clip)
        .field("volume", &AudioSource::volume)
        .field("loop", &AudioSource::loop)
        .field("playOnAwake", &AudioSource::playOnAwake)
        .prop("isPlaying", &AudioSource::isPlaying)
        .op("Play", &AudioSource::play)
        .op("Stop", &AudioSource::stop);
}
CANOPY_COMPONENT(AudioSource)

void ParticleSystem::reflect(TypeBuilder<ParticleSystem>& t) {
    // Here isPlaying is the stored flag itself, unlike AudioSource, which computes it from the
    // clock.
    t.field("playOnAwake", &ParticleSystem::playOnAwake)
        .field("isPlaying", &ParticleSystem::playing)
        .op("Play", &ParticleSystem::play)
        .op("Stop", &ParticleSystem::stop);
}
CANOPY_COMPONENT(ParticleSystem)

void Camera::reflect(TypeBuilder<Camera>& t) {
    t.field("farClipPlane", &Camera::farClipPlane)
        .field("fieldOfView", &Camera::fieldOfView)
        .field("layerCullDistances", &Camera::layerCullDistances);
}
CANOPY_COMPONENT(Camera)

void Light::reflect(TypeBuilder<Light>& t) {
    t.field("shadows", &Light::shadows).field("color", &Light::color).field("intensity", &Light::intensity);
}
CANOPY_COMPONENT(Light)

void MeshRenderer::reflect(TypeBuilder<MeshRenderer>& t) {
    t.field("mesh", &MeshRenderer::mesh)
        .field("material", &MeshRenderer::material)
        .field("color", &MeshRenderer::color)
        .field("castShadows", &MeshRenderer::castShadows);
}
CANOPY_COMPONENT(MeshRenderer)

}  // namespace canopy
