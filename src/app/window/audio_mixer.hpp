#pragma once
// Plays what the game starts. Every frame the mixer reads the new entries of the engine's record of
// started clips (services.audio.started) and plays each: with the volume and loop setting of the
// AudioSource that holds the clip and plays it now, or as a one-shot at the "sfx" volume. A looping
// source keeps its channel until it stops or goes away; its volume follows the source. Without an
// audio device the game runs silent (say so once).
#include <map>
#include <memory>
#include <string>

#include "platform/core/engine.hpp"

struct Mix_Chunk;

namespace canopy::window {

class AudioMixer {
  public:
    AudioMixer() = default;
    ~AudioMixer();
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    // Opens the device and synthesises the clips; false (with the reason) runs silent.
    bool open(std::string& why);
    bool active() const { return open_; }
    float master = 1;

    // Plays what started since the last call.
    void update(Engine& e);
    void setPaused(bool paused);
    int playingChannels() const;

  private:
    Mix_Chunk* chunkFor(const std::string& clip);

    bool open_ = false;
    std::size_t seen_ = 0;
    std::map<std::string, Mix_Chunk*> chunks_;
    struct Loop {
        Handle source;
        std::string clip;
    };
    std::map<int, Loop> loops_;  // channel -> looping source
};

}  // namespace canopy::window
