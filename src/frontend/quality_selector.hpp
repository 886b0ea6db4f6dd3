#pragma once
// Graphics quality: three levels LOW, MEDIUM, HIGH stored as quality numbers 0, 2, 4 under
// "qualityLevel". A level sets the engine preset of the same number and, in this scene, the sun's
// shadows, the camera's far clip, the two layer draw distances (on the camera's DistanceDrawByLayer)
// and the ambient particles. On the first run the selector opens the first-run quality dialog; it
// comes back at each creation until a quality arrow has been pressed once ("set" = 1).
#include "frontend/distance_draw_by_layer.hpp"
#include "platform/engine.hpp"

namespace canopy {

class QualitySelector : public Component {
  public:
    // ---------------- settings ----------------
    Ref<Camera> cam;  // required where a level 0, 2 or 4 is applied; carries a DistanceDrawByLayer
    Ref<Light> directionalLight;  // optional
    ObjRef particles;             // optional
    ObjRef QuaitySettingDB;       // the first-run dialog, optional
    int QualityIndex = 2;
    Ref<Text> QualityText;

    static constexpr int defualtQualityLevel = 2;
    static Ref<QualitySelector> instance;
    // The cached selector while it lives, else the first one among the loaded scenes (cached).
    static QualitySelector* Instance();

    // "qualityLevel" (default 2); writing stores it and sets the engine preset.
    static int QualityLevel();
    static void QualityLevel(int value);

    void awake() override;  // creation: apply the stored level, first-run dialog
    void SetQualityLevel(int qualityLevel);
    void next();
    void back();
    // "set" = 1 and the click.
    void PrefToEnableMenu();

    // "LOW", "MEDIUM", "HIGH" for 0, 2, 4; nullptr for any other number.
    static const char* label(int quality);

    static void reflect(TypeBuilder<QualitySelector>& t);

  private:
    void showLabel(int quality);
};

}  // namespace canopy
