#pragma once
// The game's sounds, synthesised at start-up: music loops, click, footsteps, roar, punch, wood,
// success, dying, eating and drinking. A clip name is matched by the words it contains (music, click,
// foot, roar, punch, wood, success, dying, eat, drink); any other name gets a short soft blip.
#include <cstdint>
#include <string>
#include <vector>

namespace canopy::window {

enum class SoundKind {
    Music,
    MenuMusic,
    Click,
    Footsteps,
    Roar,
    Punch,
    Wood,
    Success,
    Dying,
    Eating,
    Drinking,
    Blip
};

SoundKind soundKindFor(const std::string& clipName);
// Mono 16-bit samples at `sampleRate`. Music is a seamless loop.
std::vector<int16_t> synthesize(SoundKind kind, int sampleRate, uint32_t seed = 1);
// A RIFF/WAVE file image of mono 16-bit samples.
std::vector<uint8_t> wavFile(const std::vector<int16_t>& samples, int sampleRate);

}  // namespace canopy::window
