#pragma once
// The game's one persistent owner of its four audio channels: music, one-shot effects, the button
// click and the looping footsteps. It lives in a scene that loads once per run (the splash scene) and
// keeps itself alive across every later load. Volumes are never cached here: every play reads "bg",
// "sfx" or "click" from the settings store at that moment, so a slider takes effect at the next play.
#include "platform/engine.hpp"

namespace canopy {

class soundManger : public Component {
  public:
    // Channels (authored). The music and footsteps channels carry their own looping setting.
    Ref<AudioSource> bgPlayer;
    Ref<AudioSource> sfxPlayer;
    Ref<AudioSource> clickPlayer;
    Ref<AudioSource> footSteps;
    // Clips (authored); the last three are for other components to play.
    const AudioClip* clickSound = nullptr;
    const AudioClip* breakWood = nullptr;
    const AudioClip* punchAttack = nullptr;
    const AudioClip* successSound = nullptr;

    // The cached sound manager. Use Instance(), which refills it.
    static Ref<soundManger> instance;
    // The sound manager, or nullptr when no live one exists in the loaded scenes (callers skip their
    // sound then). The result, present or not, is cached until its target is destroyed.
    static soundManger* Instance();

    void awake() override;  // marks its object persistent
    void start() override;  // first-start volume defaults

    void PlayBg();                               // music from the start at "bg"
    void ChangeBgSound(const AudioClip* _clip);  // switch and play; no-op when already holding _clip
    void StopBg();
    // Starts PlaySfx on the sound manager itself, so the effect survives a scene change.
    void playSfx(const AudioClip* clip, float delay);
    // Waits `_delay` scaled seconds, then plays `clip` once on the effects channel at "sfx".
    Sequence PlaySfx(const AudioClip* clip, float _delay);
    void onClick();  // `clickSound` once on the click channel at "click"
    void PlayFootSteps();
    void StopFootSteps();

    static void reflect(TypeBuilder<soundManger>& t);
};

}  // namespace canopy
