/*
 * Turns a scene request into an asynchronous load and mirrors its progress on screen. Each
 * LoadLevel form ends in a sequence that, after its delay, stores the load in the shared field a.
 * From then on update polls that load, and it does nothing while the field is empty.
 */
#include "frontend/loading.hpp"

#include "ads/ads_manager.hpp"
#include "platform/text.hpp"

namespace canopy {

Value Codec<SceneTarget>::toValue(const SceneTarget& s) {
    if (s.byName) return s.name;
    return static_cast<long long>(s.index);
}

bool Codec<SceneTarget>::fromValue(const Value& v, SceneTarget& out, const RefResolver* r, std::string& err) {
    SceneTarget s;
    // Any text picks the name form, even digits: "3" in quotes is a scene named 3, while a bare 3
    // is build index 3.
    if (v.isString()) {
        s.byName = true;
        s.name = v.str();
    } else if (!Codec<int>::fromValue(v, s.index, r, err)) {
        err = "a scene is a build index or a scene name: " + err;
        return false;
    }
    out = std::move(s);
    return true;
}

namespace {
bool validIndex(int level) { return level >= 0 && level < static_cast<int>(engine().buildList().size()); }
}  // namespace

std::string Loading::progressText(float progress) {
    const float percent = progress * 100.0f;
    std::string text = formatFloat(percent);
    // The cut drops digits and does not round: 0.05678 becomes "5.678" and then "5.67".
    if (text.size() > 4) text.resize(4);
    return text + " %";
}

void Loading::LoadLevel(int level, float delay) {
    // Shown before the sequence starts, so the loading screen also covers the delay.
    gameObject().setActive(true);
    startSequence(loadLevel(level, delay));
}

void Loading::LoadLevel(std::string level, float delay) {
    gameObject().setActive(true);
    startSequence(loadLevel(std::move(level), delay));
}

void Loading::LoadLevel(SceneTarget level, float delay) {
    if (level.byName)
        LoadLevel(std::move(level.name), delay);
    else
        LoadLevel(level.index, delay);
}

Sequence Loading::loadLevel(int level, float delay) {
    co_await wait(delay);
    engine().services.log.debug("--");
    if (AdsManager* ads = AdsManager::Instance()) ads->ShowAds();
    // The interstitial has already been requested at this point; a bad index ends the sequence
    // without touching the load field.
    if (!validIndex(level)) {
        engine().services.log.error("Loading: no scene with build index " + std::to_string(level));
        co_return;
    }
    a = engine().loadSceneAsync(level);
}

Sequence Loading::loadLevel(std::string level, float delay) {
    co_await wait(delay);
    if (engine().buildIndexOf(level) < 0)
        engine().services.log.error("Loading: no scene named \"" + level + "\" in the build list");
    else
        a = engine().loadSceneAsync(level);
    // Reached for an unknown name too, as the error branch above does not return.
    if (AdsManager* ads = AdsManager::Instance()) {
        engine().services.log.debug("--");
        ads->ShowAds();
    }
}

void Loading::onEnable() {
    if (Image* bar = loadingBar.get()) bar->setFillAmount(0);
    if (Text* counter = LoadingCounter.get()) counter->text = "0 %";
}

void Loading::update() {
    if (!a) return;
    if (Image* bar = loadingBar.get()) bar->setFillAmount(a->progress);
    if (Text* counter = LoadingCounter.get()) counter->text = progressText(a->progress);
    // Tested after the display step, so the last progress value is written before the object goes.
    if (a->isDone) engine().destroy(&gameObject());
}

void Loading::reflect(TypeBuilder<Loading>& t) {
    t.field("loadingBar", &Loading::loadingBar)
        .field("LoadingCounter", &Loading::LoadingCounter)
        .op("LoadLevel", static_cast<void (Loading::*)(SceneTarget, float)>(&Loading::LoadLevel));
}

CANOPY_COMPONENT(Loading)

}  // namespace canopy
