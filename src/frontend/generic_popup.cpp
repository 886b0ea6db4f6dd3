/*
 * Keeps a list of named message records and shows one on request. Scene data becomes records
 * through the codec; awake then hides their panels and wires their OK buttons, so it has to run
 * before the first ShowPopup. Showing a record fills its texts, activates its panel and may start
 * sequences that hide things again later. Callers reach the component through the static instance.
 */
#include "frontend/generic_popup.hpp"

#include "ads/ads_manager.hpp"
#include "platform/store/settings_store.hpp"

namespace canopy {

// Empty until the first awake; the awake of another GenericPopup replaces it.
Ref<GenericPopup> GenericPopup::instance;

// ---------------- the record in scene files ----------------

Value Codec<Popup>::toValue(const Popup& p) {
    // These are the same keys fromValue accepts, so a written record can be read back.
    ValueMap m;
    m.push_back({"popupName", p.popupName});
    m.push_back({"panel", Codec<ObjRef>::toValue(p.panel)});
    m.push_back({"heading", Codec<Ref<Text>>::toValue(p.heading)});
    m.push_back({"description", Codec<Ref<Text>>::toValue(p.description)});
    m.push_back({"audio", Codec<const AudioClip*>::toValue(p.audio)});
    m.push_back({"btn_ok", Codec<Ref<Button>>::toValue(p.btn_ok)});
    m.push_back({"additionalObjs", Codec<std::vector<ObjRef>>::toValue(p.additionalObjs)});
    return m;
}

bool Codec<Popup>::fromValue(const Value& v, Popup& out, const RefResolver* r, std::string& err) {
    if (!v.isMap()) {
        err = "a popup record must be an object {\"popupName\", \"panel\", ...}";
        return false;
    }
    // Filled aside and moved into out only at the end, so a record that fails halfway leaves out
    // as it was.
    Popup p;
    // Keys may come in any order, and a missing one keeps its default. The key "comment" is
    // accepted and ignored, while any other unknown key fails the record, so a misspelt name is
    // reported instead of dropped.
    for (const auto& [key, value] : v.map()) {
        bool ok = true;
        if (key == "popupName")
            ok = Codec<std::string>::fromValue(value, p.popupName, r, err);
        else if (key == "panel")
            ok = Codec<ObjRef>::fromValue(value, p.panel, r, err);
        else if (key == "heading")
            ok = Codec<Ref<Text>>::fromValue(value, p.heading, r, err);
        else if (key == "description")
            ok = Codec<Ref<Text>>::fromValue(value, p.description, r, err);
        else if (key == "audio")
            ok = Codec<const AudioClip*>::fromValue(value, p.audio, r, err);
        else if (key == "btn_ok")
            ok = Codec<Ref<Button>>::fromValue(value, p.btn_ok, r, err);
        else if (key == "additionalObjs")
            ok = Codec<std::vector<ObjRef>>::fromValue(value, p.additionalObjs, r, err);
        else if (key == "comment")
            continue;
        else {
            err = "a popup record has no field \"" + key + "\"";
            return false;
        }
        if (!ok) {
            // Puts the key in front of the nested message, so the reader sees which field of the
            // record failed.
            err = "popup record field \"" + key + "\": " + err;
            return false;
        }
    }
    out = std::move(p);
    return true;
}

// ---------------- the service ----------------

void GenericPopup::awake() {
    instance = this;
    engine().dontDestroyOnLoad(&gameObject());
    for (Popup& p : popups) {
        if (GameObject* panel = p.panel.get()) panel->setActive(false);
        // The panel's handle is taken now and bound as the argument, so changing p.panel later
        // does not alter what OK hides. A record without a panel binds an empty value.
        if (Button* button = p.btn_ok.get())
            button->onClick.push_back(Binding::to<&GenericPopup::BtnOkClick>(
                handle(), p.panel.get() ? Value(ObjectHandle{p.panel.handle()}) : Value()));
    }
}

bool GenericPopup::ShowPopup(std::string name, std::string heading, std::string description,
                             bool DisablePopup) {
    const Popup* found = nullptr;
    for (const Popup& p : popups)
        if (p.popupName == name) {
            found = &p;
            break;
        }
    // "null" is the default popupName, so a record left unnamed cannot be shown even by asking for
    // that name.
    if (!found || found->popupName == "null") {
        engine().services.log.error("popup " + name + " not available.");
        return false;
    }
    const Popup& p = *found;
    if (DisablePopup) startSequence(okbuttonOff(p.panel));
    if (Text* t = p.heading.get()) t->text = std::move(heading);
    if (Text* t = p.description.get()) t->text = std::move(description);
    if (GameObject* panel = p.panel.get()) panel->setActive(true);
    // The extra objects are hidden again after 1 s, while the panel stays until OK is pressed or
    // the optional 3 s timer ends.
    if (!p.additionalObjs.empty()) {
        for (const ObjRef& o : p.additionalObjs)
            if (GameObject* obj = o.get()) obj->setActive(true);
        startSequence(OnPoppersDestroy(p, 1.0f));
    }
    // Plays only when "Sound" is exactly 1; a missing key reads as 0, so a store without it stays
    // silent.
    if (engine().store().getInt("Sound", 0) == 1)
        if (AudioSource* source = startAudioSource.get(); source && p.audio) source->playOneShot(p.audio);
    return true;
}

void GenericPopup::BtnOkClick(ObjRef ObjectToDisable) {
    if (GameObject* o = ObjectToDisable.get()) o->setActive(false);
}

void GenericPopup::showad() {
    if (AdsManager* ads = AdsManager::Instance()) ads->ShowAds();
}

Sequence GenericPopup::okbuttonOff(ObjRef panel) {
    co_await wait(3.0);
    // The reference is resolved only after the wait, and one that yields no object by then is
    // skipped.
    if (GameObject* o = panel.get()) o->setActive(false);
}

// Takes the record by value, so the coroutine owns its copy across the wait and does not depend on
// an element of popups.
Sequence GenericPopup::OnPoppersDestroy(Popup popupToShow, float delay) {
    co_await wait(delay);
    for (const ObjRef& o : popupToShow.additionalObjs)
        if (GameObject* obj = o.get()) obj->setActive(false);
}

void GenericPopup::reflect(TypeBuilder<GenericPopup>& t) {
    t.field("startAudioSource", &GenericPopup::startAudioSource)
        .field("popups", &GenericPopup::popups)
        .op("ShowPopup", &GenericPopup::ShowPopup)
        .op("BtnOkClick", &GenericPopup::BtnOkClick)
        .op("showad", &GenericPopup::showad);
}

CANOPY_COMPONENT(GenericPopup)

}  // namespace canopy
