/*
 * Turns the engine's log of started clips into sounds on SDL_mixer channels. update() walks the
 * log from the cursor seen_, gets a synthesised chunk for each name and plays it, then goes over
 * loops_ to keep looping channels in step with their sources. open() must succeed before anything
 * sounds; until then update() only moves the cursor. The mixer owns the chunks and keeps them
 * until it is destroyed.
 */
#include "app/window/audio_mixer.hpp"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>

#include "app/window/audio_synth.hpp"
#include "platform/store/settings_store.hpp"
#include "platform/ui/ui.hpp"

namespace canopy::window {

namespace {
// Half the device rate; SDL_mixer converts each clip when it loads it.
constexpr int kRate = 22050;
int mixVolume(float v) { return std::clamp(static_cast<int>(v * MIX_MAX_VOLUME + 0.5f), 0, MIX_MAX_VOLUME); }
}  // namespace

// Channels are halted before their chunks are freed, and chunks are freed while the device is
// still open. A failed open() has already undone its own setup.
AudioMixer::~AudioMixer() {
    if (!open_) return;
    Mix_HaltChannel(-1);
    for (auto& [n, c] : chunks_) Mix_FreeChunk(c);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool AudioMixer::open(std::string& why) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        why = std::string("no audio: ") + SDL_GetError();
        return false;
    }
    if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
        why = std::string("no audio device: ") + Mix_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    // The limit on simultaneous sounds; update() drops a start that finds no free channel.
    Mix_AllocateChannels(24);
    open_ = true;
    return true;
}

// Clips are synthesised on first use and then reused.
Mix_Chunk* AudioMixer::chunkFor(const std::string& clip) {
    auto it = chunks_.find(clip);
    if (it != chunks_.end()) return it->second;
    // Hashing the name gives each clip the same noise on every run.
    uint32_t seed = 1;
    for (char c : clip) seed = seed * 31 + static_cast<unsigned char>(c);
    std::vector<uint8_t> wav = wavFile(synthesize(soundKindFor(clip), kRate, seed), kRate);
    // The chunk gets its own decoded samples, so the local wav buffer may go; the final 1 makes
    // SDL free the stream.
    Mix_Chunk* c = Mix_LoadWAV_RW(SDL_RWFromConstMem(wav.data(), static_cast<int>(wav.size())), 1);
    chunks_[clip] = c;  // null stays cached: a clip that cannot load is not retried every frame
    return c;
}

void AudioMixer::update(Engine& e) {
    // seen_ counts the starts already played; entries dropped before this frame are skipped.
    const auto& started = e.services.audio.started;
    // Skipping ahead keeps silent starts from playing in a burst if the device opens later.
    if (!open_) {
        seen_ = started.total();
        return;
    }
    std::vector<AudioSource*> sources = e.findObjectsOfType<AudioSource>();
    seen_ = std::max(seen_, started.dropped());
    for (; seen_ < started.total(); ++seen_) {
        // Indices count from the oldest entry kept: with 40 dropped, start 45 is started[5].
        const std::string& name = started[seen_ - started.dropped()];
        AudioSource* src = nullptr;
        // If several sources match, the last one wins.
        for (AudioSource* s : sources)
            if (s->enabled() && s->clip && s->clip->name == name && s->isPlaying()) src = s;
        if (src && src->loop) {
            bool already = false;
            for (auto& [ch, l] : loops_)
                if (l.source == src->handle() && l.clip == name && Mix_Playing(ch)) already = true;
            // Starting it again would stack a second endless copy on the first.
            if (already) continue;
            // A source playing a new clip gives up its old loop.
            for (auto it = loops_.begin(); it != loops_.end();)
                if (it->second.source == src->handle()) {
                    Mix_HaltChannel(it->first);
                    it = loops_.erase(it);
                } else {
                    ++it;
                }
        }
        Mix_Chunk* chunk = chunkFor(name);
        if (!chunk) continue;
        // Channel -1 picks a free one; a loop count of -1 repeats without end.
        int ch = Mix_PlayChannel(-1, chunk, src && src->loop ? -1 : 0);
        if (ch < 0) continue;
        // A one-shot plays at the volume it started with (its source's volume times its scale).
        auto recorded = e.services.audio.lastVolume.find(name);
        float vol = src                                             ? src->volume
                    : recorded != e.services.audio.lastVolume.end() ? recorded->second
                                                                    : 1.0f;
        Mix_Volume(ch, mixVolume(vol * master));
        if (src && src->loop) loops_[ch] = {src->handle(), name};
    }
    // Looping sources: follow the volume, stop with the source.
    for (auto it = loops_.begin(); it != loops_.end();) {
        // The handle is resolved every frame because the source may have been destroyed; a null
        // result ends the loop.
        auto* s = dynamic_cast<AudioSource*>(detail::resolveComponent(it->second.source));
        bool keep = s && s->clip && s->clip->name == it->second.clip && s->isPlaying() &&
                    s->gameObject().activeInHierarchy();
        if (!keep) {
            Mix_HaltChannel(it->first);
            it = loops_.erase(it);
            continue;
        }
        Mix_Volume(it->first, mixVolume(s->volume * master));
        ++it;
    }
}

void AudioMixer::setPaused(bool paused) {
    if (!open_) return;
    if (paused)
        Mix_Pause(-1);
    else
        Mix_Resume(-1);
}

// SDL_mixer counts paused channels as playing.
int AudioMixer::playingChannels() const { return open_ ? Mix_Playing(-1) : 0; }

}  // namespace canopy::window
