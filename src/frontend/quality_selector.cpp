/*
 * Applies a quality number to the scene and keeps it in the settings store, where the next
 * creation reads it back. The arrow operations step through the numbers and hand the result to
 * SetQualityLevel, which adjusts light, camera and particles before storing it. The keys "set" and
 * "FirstQuality" together decide whether the first-run dialog is offered at creation.
 */
#include "frontend/quality_selector.hpp"

#include "frontend/menu_manager.hpp"
#include "platform/store/settings_store.hpp"
#include "services/sound_manger.hpp"

namespace canopy {

Ref<QualitySelector> QualitySelector::instance;

QualitySelector* QualitySelector::Instance() {
    if (!instance) instance = engine().findObjectOfType<QualitySelector>();
    return instance.get();
}

int QualitySelector::QualityLevel() { return engine().store().getInt("qualityLevel", defualtQualityLevel); }

void QualitySelector::QualityLevel(int value) {
    engine().store().setInt("qualityLevel", value);
    engine().services.quality.level = value;  // applied at once, costly changes included
}

const char* QualitySelector::label(int quality) {
    switch (quality) {
        case 0:
            return "LOW";
        case 2:
            return "MEDIUM";
        case 4:
            return "HIGH";
        default:
            return nullptr;
    }
}

void QualitySelector::showLabel(int quality) {
    // A number without a label leaves the shown text as it was.
    if (const char* text = label(quality))
        if (Text* t = QualityText.get()) t->text = text;
}

void QualitySelector::awake() {
    QualityIndex = QualityLevel();
    showLabel(QualityIndex);
    SetQualityLevel(QualityLevel());
    SettingsStore& store = engine().store();
    if (store.getInt("set", 0) == 0) store.deleteKey("FirstQuality");  // never confirmed: offer again
    if (store.hasKey("FirstQuality")) return;
    // The dialog takes precedence; the menu panel is asked for only when no dialog is assigned.
    if (GameObject* dialog = QuaitySettingDB.get())
        dialog->setActive(true);
    else if (MenuManager* menu = MenuManager::instance.get())
        menu->EnableMenu();
    // Written whether or not a dialog was found. While "set" is still 0, the next creation deletes
    // this mark again, so it lasts only after an arrow press.
    store.setInt("FirstQuality", 1);
    store.save();
}

void QualitySelector::SetQualityLevel(int q) {
    struct Preset {
        const char* shadows;
        float farClip, props, walls;
        bool particles;
    };
    // Stays null for numbers other than 0, 2 and 4: the scene objects are then left alone, but the
    // number is still stored and passed to the engine at the end.
    const Preset* preset = nullptr;
    static constexpr Preset kHigh{"soft", 500, 70, 150, true};
    static constexpr Preset kMedium{"none", 350, 50, 150, false};
    static constexpr Preset kLow{"none", 250, 30, 125, false};
    if (q == 4) preset = &kHigh;
    if (q == 2) preset = &kMedium;
    if (q == 0) preset = &kLow;
    if (preset) {
        if (Light* sun = directionalLight.get()) sun->shadows = preset->shadows;
        Camera* camera = cam.get();
        DistanceDrawByLayer* layers =
            camera ? camera->gameObject().getComponent<DistanceDrawByLayer>() : nullptr;
        // Far clip and layer distances change together or not at all; shadows and particles do not
        // depend on the camera.
        if (camera && layers) {
            camera->farClipPlane = preset->farClip;
            layers->roomPropsDis = preset->props;
            layers->roomWallDis = preset->walls;
        } else {
            engine().services.log.error(std::string("QualitySelector on ") + gameObject().name +
                                        ": cam must be a camera that carries a DistanceDrawByLayer");
        }
        if (GameObject* p = particles.get()) p->setActive(preset->particles);
    }
    QualityLevel(q);
}

void QualitySelector::next() {
    // Steps by two because the presets sit on even numbers: 0, 2, 4, then 6 wraps to 0.
    QualityIndex += 2;
    if (QualityIndex > 4) QualityIndex = 0;
    showLabel(QualityIndex);
    PrefToEnableMenu();
    SetQualityLevel(QualityIndex);
}

void QualitySelector::back() {
    // Going down from 0 gives -2, which wraps to 4.
    QualityIndex -= 2;
    if (QualityIndex < 0) QualityIndex = 4;
    showLabel(QualityIndex);
    PrefToEnableMenu();
    SetQualityLevel(QualityIndex);
}

void QualitySelector::PrefToEnableMenu() {
    // Counts as the player's confirmation: from now on awake keeps "FirstQuality" and the dialog
    // stays closed.
    engine().store().setInt("set", 1);
    if (soundManger* sound = soundManger::Instance()) sound->onClick();
}

void QualitySelector::reflect(TypeBuilder<QualitySelector>& t) {
    t.field("cam", &QualitySelector::cam)
        .field("directionalLight", &QualitySelector::directionalLight)
        .field("particles", &QualitySelector::particles)
        .field("QuaitySettingDB", &QualitySelector::QuaitySettingDB)
        .field("QualityIndex", &QualitySelector::QualityIndex)
        .field("QualityText", &QualitySelector::QualityText)
        .op("SetQualityLevel", &QualitySelector::SetQualityLevel)
        .op("next", &QualitySelector::next)
        .op("back", &QualitySelector::back)
        .op("PrefToEnableMenu", &QualitySelector::PrefToEnableMenu);
}

CANOPY_COMPONENT(QualitySelector)

}  // namespace canopy
