#pragma once
// Models of the platform's UI and media components. The window draws them; headless runs read them.
#include <string>
#include <vector>

#include "platform/core/assets.hpp"
#include "platform/core/engine.hpp"
#include "platform/ui/binding.hpp"

namespace canopy {

// Screen placement of a UI object, in a 1920x1080 reference canvas (x, y of the centre; y down).
class RectTransform : public Component {
  public:
    Vec3 anchor;  // x, y in 0..1 of the parent rectangle; z unused
    float x = 0, y = 0, width = 100, height = 40;
    static void reflect(TypeBuilder<RectTransform>& t);
};

// The root of a UI tree: its place in the drawing order among the trees and how its reference
// canvas scales to the window. Trees are drawn and hit-tested in ascending sortingOrder (at equal
// order the persistent trees over the scene's). The reference canvas scales by the window's width
// and height blended in log space: 0 follows the width alone, 1 the height alone.
class Canvas : public Component {
  public:
    int sortingOrder = 0;
    float referenceWidth = 1920, referenceHeight = 1080;
    float matchWidthOrHeight = 0.5f;
    static void reflect(TypeBuilder<Canvas>& t);
};

enum class PanelTransition { Fade, Slide, None };
template <>
struct EnumNames<PanelTransition> {
    static constexpr std::string_view names[] = {"fade", "slide", "none"};
};

// A panel of the interface. While a modal panel is the topmost one open it dims everything behind
// it and takes all input; a panel opened later lies over one opened earlier (panels opened in one
// frame stack in drawing order). A panel larger than its parent shrinks to fit inside it. It
// appears with its transition over kAppearSeconds of unscaled time; all of this is presentation:
// it changes no game state and takes no game time.
class Panel : public Component {
  public:
    static constexpr double kAppearSeconds = 0.15;
    bool modal = true;
    float dim = 0.55f;  // opacity of the dimming behind a modal panel
    PanelTransition transition = PanelTransition::Fade;
    // Unscaled time when the panel last came on screen, and a process-wide count that orders the
    // openings (later openings are larger).
    double openedAt() const { return openedAt_; }
    uint64_t openOrder() const { return openOrder_; }
    // 0 when just opened .. 1 once the transition is over, at unscaled time `now`.
    float appearance(double now) const;
    void onEnable() override;
    static void reflect(TypeBuilder<Panel>& t);

  private:
    double openedAt_ = -1e9;
    uint64_t openOrder_ = 0;
};

// A padlock on a control for as long as a settings-store flag is not set (its integer is not 1): a
// locked level's tile shows it before the player picks it. The window draws it; it only reads.
class LockBadge : public Component {
  public:
    std::string key;  // "levelStatus1"
    bool locked() const;
    static void reflect(TypeBuilder<LockBadge>& t);
};

class Image : public Component {
  public:
    float fillAmount() const { return fill_; }
    void setFillAmount(float f) { fill_ = f < 0 ? 0 : (f > 1 ? 1 : f); }
    Color color;
    std::string sprite;
    static void reflect(TypeBuilder<Image>& t);

  private:
    float fill_ = 1;
};

class Text : public Component {
  public:
    std::string text;
    int fontSize = 32;
    Color color;
    static void reflect(TypeBuilder<Text>& t);
};

// Hears each button press and each slider or toggle value change made from outside a frame and
// outside a scene load (by a player, a bot or a script between frames; not the game's own settings
// while a scene is created): the replay recorder writes them down. `value` is the
// new value (1 for a press). Null: nobody listens.
using UiInputObserver = void (*)(Component& source, float value);
void observeUiInput(UiInputObserver fn);

class Button : public Component {
  public:
    bool interactable = true;
    std::vector<Binding> onClick;
    // Presses the button as a player would; nothing happens unless it is active and interactable.
    bool press();
    static void reflect(TypeBuilder<Button>& t);
};

class Slider : public Component {
  public:
    float minValue = 0, maxValue = 1;
    bool wholeNumbers = false;
    bool interactable = true;  // a player can drag it (setValue still works for the game)
    std::vector<Binding> onValueChanged;
    float value() const { return value_; }
    // Sets the value (clamped, rounded for whole numbers) and raises value-changed when it changed.
    void setValue(float v);
    void setValueWithoutNotify(float v);
    static void reflect(TypeBuilder<Slider>& t);

  private:
    float clampValue(float v) const;
    float value_ = 0;
};

class Toggle : public Component {
  public:
    std::vector<Binding> onValueChanged;
    bool isOn() const { return on_; }
    void setIsOn(bool on);
    static void reflect(TypeBuilder<Toggle>& t);

  private:
    bool on_ = false;
};

class LineRenderer : public Component {
  public:
    std::vector<Vec3> positions;
    float startWidth = 0.2f, endWidth = 0.2f;
    Color color;
    int positionCount() const { return static_cast<int>(positions.size()); }
    void setPositionCount(int n) { positions.resize(n < 0 ? 0 : static_cast<std::size_t>(n)); }
    void setPosition(int i, Vec3 p) {
        if (i >= 0 && i < positionCount()) positions[static_cast<std::size_t>(i)] = p;
    }
    static void reflect(TypeBuilder<LineRenderer>& t);
};

class AudioSource : public Component {
  public:
    const AudioClip* clip = nullptr;
    float volume = 1;
    bool loop = false;
    bool playOnAwake = false;
    bool isPlaying() const;
    void play();
    void stop();
    void pause() { paused_ = true; }
    void playOneShot(const AudioClip* c, float volumeScale = 1);
    void awake() override;
    static void reflect(TypeBuilder<AudioSource>& t);

  private:
    double startedAt_ = -1;
    bool paused_ = false;
};

class ParticleSystem : public Component {
  public:
    bool playOnAwake = false;
    bool playing = false;
    void play() { playing = true; }
    void stop() { playing = false; }
    void awake() override { playing = playOnAwake; }
    static void reflect(TypeBuilder<ParticleSystem>& t);
};

class Camera : public Component {
  public:
    float farClipPlane = 1000;
    float fieldOfView = 60;
    std::vector<float> layerCullDistances = std::vector<float>(32, 0.f);
    static void reflect(TypeBuilder<Camera>& t);
};

class Light : public Component {
  public:
    std::string shadows = "soft";  // none, hard, soft
    Color color;
    float intensity = 1;
    static void reflect(TypeBuilder<Light>& t);
};

// A scene object's look for the window: a primitive or composed mesh with a material.
class MeshRenderer : public Component {
  public:
    std::string mesh = "cube";  // cube, sphere, cylinder, capsule, plane, tree, rock, gorilla, ...
    const Material* material = nullptr;
    Color color;
    bool castShadows = true;
    static void reflect(TypeBuilder<MeshRenderer>& t);
};

}  // namespace canopy
