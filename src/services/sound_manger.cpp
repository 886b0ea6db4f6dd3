/*
 * Plays music, effects, clicks and footsteps through separate audio sources and keeps its own
 * object across scene loads. Callers reach it through Instance, and start stores the default
 * volumes that the later plays read. Each source reference is checked before use, so a missing
 * source makes the call silent.
 */
#include "services/sound_manger.hpp"

#include "platform/store/settings_store.hpp"

namespace canopy {

Ref<soundManger> soundManger::instance;

soundManger* soundManger::Instance() {
    if (soundManger* s = instance.get()) return s;
    // Reached while the cached reference gives null, so a manager created later is found by the
    // next call.
    instance = engine().findObjectOfType<soundManger>();
    return instance.get();
}

void soundManger::awake() { engine().dontDestroyOnLoad(&gameObject()); }

void soundManger::start() {
    SettingsStore& store = engine().store();
    // Tests for the key, not its value, so a volume the player set to 0 stays 0 on the next run.
    if (!store.hasKey("click")) store.setFloat("click", 1.0f);
    if (!store.hasKey("bg")) store.setFloat("bg", 1.0f);
    if (!store.hasKey("sfx")) store.setFloat("sfx", 0.3f);
}

void soundManger::PlayBg() {
    AudioSource* bg = bgPlayer.get();
    if (!bg) return;
    bg->volume = engine().store().getFloat("bg", 0.0f);
    bg->stop();
    bg->play();
}

void soundManger::ChangeBgSound(const AudioClip* _clip) {
    AudioSource* bg = bgPlayer.get();
    // Returning here lets the same music run on without a restart. A new clip plays at the
    // source's current volume, since "bg" is read in PlayBg.
    if (!bg || bg->clip == _clip) return;
    bg->clip = _clip;
    bg->play();
}

void soundManger::StopBg() {
    if (AudioSource* bg = bgPlayer.get()) bg->stop();
}

void soundManger::playSfx(const AudioClip* clip, float delay) { startSequence(PlaySfx(clip, delay)); }

Sequence soundManger::PlaySfx(const AudioClip* clip, float _delay) {
    co_await wait(_delay);
    // Source and volume are read after the wait, so a source destroyed meanwhile is skipped and a
    // slider moved during the delay counts. The clip must outlive the delay.
    if (AudioSource* sfx = sfxPlayer.get()) sfx->playOneShot(clip, engine().store().getFloat("sfx", 0.0f));
}

void soundManger::onClick() {
    if (AudioSource* click = clickPlayer.get())
        click->playOneShot(clickSound, engine().store().getFloat("click", 0.0f));
}

void soundManger::PlayFootSteps() {
    AudioSource* steps = footSteps.get();
    if (!steps) return;
    steps->volume = engine().store().getFloat("sfx", 0.0f);
    steps->stop();
    steps->play();
}

void soundManger::StopFootSteps() {
    if (AudioSource* steps = footSteps.get()) steps->stop();
}

void soundManger::reflect(TypeBuilder<soundManger>& t) {
    t.field("bgPlayer", &soundManger::bgPlayer)
        .field("sfxPlayer", &soundManger::sfxPlayer)
        .field("clickPlayer", &soundManger::clickPlayer)
        .field("footSteps", &soundManger::footSteps)
        .field("clickSound", &soundManger::clickSound)
        .field("breakWood", &soundManger::breakWood)
        .field("punchAttack", &soundManger::punchAttack)
        .field("successSound", &soundManger::successSound)
        .op("PlayBg", &soundManger::PlayBg)
        .op("ChangeBgSound", &soundManger::ChangeBgSound)
        .op("StopBg", &soundManger::StopBg)
        .op("playSfx", &soundManger::playSfx)
        .op("onClick", &soundManger::onClick)
        .op("PlayFootSteps", &soundManger::PlayFootSteps)
        .op("StopFootSteps", &soundManger::StopFootSteps);
}
CANOPY_COMPONENT(soundManger)

}  // namespace canopy
