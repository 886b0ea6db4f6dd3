#pragma once
// The popup service: one persistent component holding the named popup records laid out in the
// scene. Callers ask for a popup by name with a heading and a text:
//
//     if (GenericPopup::instance) GenericPopup::instance->ShowPopup("popup", "Oops", text, false);
//
// Every message of the game goes through the record named "popup". Main thread only.
#include <string>
#include <vector>

#include "platform/engine.hpp"

namespace canopy {

// One popup record. In scene files: {"popupName": "popup", "panel": "@..", "heading": "@..:Text",
// "description": "@..:Text", "audio": CLIP, "btn_ok": "@..:Button", "additionalObjs": ["@..", ...]};
// every key is optional.
struct Popup {
    std::string popupName = "null";
    ObjRef panel;
    Ref<Text> heading;
    Ref<Text> description;
    const AudioClip* audio = nullptr;
    Ref<Button> btn_ok;
    std::vector<ObjRef> additionalObjs;
};

template <>
struct Codec<Popup> {
    static Value toValue(const Popup& p);
    static bool fromValue(const Value& v, Popup& out, const RefResolver* r, std::string& err);
};

class GenericPopup : public Component {
  public:
    static Ref<GenericPopup> instance;

    // ---------------- settings ----------------
    Ref<AudioSource> startAudioSource;
    std::vector<Popup> popups;

    // Creation: publishes the instance, survives scene loads, hides every record's panel and wires
    // its OK button to BtnOkClick(panel).
    void awake() override;

    // Shows the first record named `name` (exact case) with the texts; true when shown. An unknown
    // name (or a record named "null") logs the error "popup NAME not available." and returns false.
    // With DisablePopup the panel closes itself after 3 s of game time.
    bool ShowPopup(std::string name, std::string heading, std::string description, bool DisablePopup);
    void BtnOkClick(ObjRef ObjectToDisable);
    void showad();

    Sequence okbuttonOff(ObjRef panel);
    Sequence OnPoppersDestroy(Popup popupToShow, float delay);

    static void reflect(TypeBuilder<GenericPopup>& t);
};

}  // namespace canopy
