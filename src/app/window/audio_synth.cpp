/*
 * Builds every sound from sines, noise and decay curves, with no audio assets. A clip name goes
 * through soundKindFor() to a kind, synthesize() adds that kind's waveform into a float buffer and
 * toPcm() squeezes it to 16 bits, and wavFile() wraps the samples for a loader. The functions
 * share no global state: the same kind, rate and seed give the same samples. Times are in seconds
 * and become sample indices by multiplying by the rate.
 */
#include "app/window/audio_synth.hpp"

#include <algorithm>
#include <cmath>

namespace canopy::window {

namespace {

constexpr float kTau = 6.2831853f;

// A xorshift generator. Its state must not be zero, because zero would map to itself forever;
// synthesize() sets the lowest bit for that reason.
struct Noise {
    uint32_t s;
    float next() {
        s ^= s << 13, s ^= s >> 17, s ^= s << 5;
        // The low 16 bits become a value from -1 (0) to 1 (65535).
        return static_cast<float>(s & 0xffff) / 32767.5f - 1.f;
    }
};

bool has(const std::string& s, const char* w) { return s.find(w) != std::string::npos; }

// A straight rise to 1 over `attack`, then an exponential fall: `decay` seconds after the peak
// about 37% is left.
float env(float t, float attack, float decay) {
    if (t < 0) return 0;
    if (t < attack) return t / attack;
    return std::exp(-(t - attack) / decay);
}

// Sounds are summed freely and may pass 1, so tanh bends peaks over softly instead of clipping
// them. A sample of 1 at gain 1.2 comes out near 25000; the ceiling of 30000 stays inside the
// 16-bit range. A higher gain is louder and more distorted.
void toPcm(const std::vector<float>& f, std::vector<int16_t>& out, float gain) {
    out.resize(f.size());
    for (std::size_t i = 0; i < f.size(); ++i)
        out[i] = static_cast<int16_t>(std::clamp(std::tanh(f[i] * gain), -1.f, 1.f) * 30000.f);
}

// A plucked, wooden-sounding note (a marimba-like tone).
void note(std::vector<float>& buf, int rate, float start, float freq, float len, float vol) {
    // Adds to what is already in the buffer, so notes can overlap, and stops at the buffer's end,
    // so a late note is cut short. `start` must not be negative.
    int s0 = static_cast<int>(start * rate), n = static_cast<int>(len * rate);
    for (int i = 0; i < n && s0 + i < static_cast<int>(buf.size()); ++i) {
        float t = static_cast<float>(i) / rate;
        // With a decay of 0.35 of the length, about 6% of the level is left where the note stops,
        // which keeps the cut quiet.
        float e = env(t, 0.004f, len * 0.35f);
        // The overtone two octaves up fades within a few hundredths of a second, leaving the plain
        // sine.
        buf[s0 + i] +=
            vol * e *
            (std::sin(kTau * freq * t) + 0.35f * std::sin(kTau * freq * 4.f * t) * std::exp(-t * 30));
    }
}

void music(std::vector<float>& buf, int rate, bool menu, Noise& rnd) {
    // synthesize() repeats these tempos to size the buffer; change both together or the tune and
    // the loop length drift apart.
    const float bpm = menu ? 96.f : 112.f;
    const float beat = 60.f / bpm;
    const float total = static_cast<float>(buf.size()) / rate;
    const float root = menu ? 220.f : 196.f;
    // Semitones of a major pentatonic scale, running on into the next octave.
    const int scale[] = {0, 2, 4, 7, 9, 12, 14, 16};
    // Equal temperament: step 3 one octave up in the menu tune is 7 + 12 = 19 semitones above 220
    // Hz, about 659 Hz.
    auto hz = [&](int step, int octave) {
        return root * std::pow(2.f, (scale[step % 8] + 12 * octave) / 12.f);
    };
    const int melody[] = {0, 2, 4, 2, 5, 4, 2, 1, 0, 3, 4, 6, 5, 3, 2, 0};
    const int bass[] = {0, 0, 3, 3, 4, 4, 2, 2};
    int beats = static_cast<int>(total / beat);
    for (int b = 0; b < beats; ++b) {
        float t = b * beat;
        // The bass changes every second beat, so its eight entries last 16 beats, the same as the
        // melody. Each note rings for 1.8 beats and overlaps the next.
        note(buf, rate, t, hz(bass[(b / 2) % 8], -1), beat * 1.8f, 0.35f);
        // Outside the menu the melody sounds only on even beats.
        if (b % 2 == 0 || menu) note(buf, rate, t, hz(melody[b % 16], 1), beat * 0.9f, 0.22f);
        // A quieter fill half a beat after every fourth beat, five entries ahead in the melody:
        // beat 3 plays entry 8.
        if (!menu && b % 4 == 3)
            note(buf, rate, t + beat * 0.5f, hz(melody[(b + 5) % 16], 1), beat * 0.5f, 0.15f);
        // Shaker on the off-beats, a soft drum on the beat.
        for (int k = 0; k < 2; ++k) {
            // k = 0 falls on the beat at half strength, k = 1 half a beat later at full strength.
            int s0 = static_cast<int>((t + k * beat * 0.5f) * rate);
            for (int i = 0; i < rate / 20 && s0 + i < static_cast<int>(buf.size()); ++i)
                buf[s0 + i] +=
                    rnd.next() * 0.05f * std::exp(-static_cast<float>(i) / (rate / 90.f)) * (k ? 1.f : 0.5f);
        }
        int s0 = static_cast<int>(t * rate);
        // The phase 70t - 30t² makes the pitch fall from 70 Hz to 60 Hz over the sixth of a
        // second; odd beats are half as loud.
        for (int i = 0; i < rate / 6 && s0 + i < static_cast<int>(buf.size()); ++i) {
            float tt = static_cast<float>(i) / rate;
            buf[s0 + i] +=
                0.3f * std::sin(kTau * (70.f - 30.f * tt) * tt) * std::exp(-tt * 18.f) * (b % 2 ? 0.5f : 1.f);
        }
    }
    // Seamless loop: fade the last 20 ms into the start.
    int fade = rate / 50;
    for (int i = 0; i < fade; ++i) {
        float k = static_cast<float>(i) / fade;
        buf[buf.size() - fade + i] = buf[buf.size() - fade + i] * (1 - k) + buf[i] * k;
    }
}

}  // namespace

// The first matching group wins, so the order matters: "button_hit" is a click, not a punch.
// Matching is case-sensitive and finds words inside longer ones. "menu" counts only beside a music
// word: "menu_theme" is menu music, while "menu_open" falls through to the blip.
SoundKind soundKindFor(const std::string& n) {
    if (has(n, "music") || has(n, "theme") || has(n, "bg"))
        return has(n, "menu") ? SoundKind::MenuMusic : SoundKind::Music;
    if (has(n, "click") || has(n, "button")) return SoundKind::Click;
    if (has(n, "foot") || has(n, "step")) return SoundKind::Footsteps;
    if (has(n, "roar") || has(n, "howl")) return SoundKind::Roar;
    if (has(n, "punch") || has(n, "hit") || has(n, "attack")) return SoundKind::Punch;
    if (has(n, "wood") || has(n, "tree") || has(n, "plank")) return SoundKind::Wood;
    if (has(n, "success") || has(n, "win") || has(n, "complete") || has(n, "reward"))
        return SoundKind::Success;
    if (has(n, "dying") || has(n, "death") || has(n, "die")) return SoundKind::Dying;
    if (has(n, "eat")) return SoundKind::Eating;
    if (has(n, "drink")) return SoundKind::Drinking;
    return SoundKind::Blip;
}

// Each case sizes the buffer, fills it and may change the gain. The seed feeds only the noise, so
// Success, Drinking and Blip come out the same for every seed.
std::vector<int16_t> synthesize(SoundKind kind, int rate, uint32_t seed) {
    // The multiplication spreads neighbouring seeds apart; the set bit keeps the state from being
    // zero.
    Noise rnd{seed * 2654435761u | 1u};
    // The buffer starts at zero because several cases add into it.
    auto secs = [&](float s) { return std::vector<float>(static_cast<std::size_t>(s * rate), 0.f); };
    std::vector<float> b;
    float gain = 1.2f;
    switch (kind) {
        case SoundKind::Music:
        case SoundKind::MenuMusic: {
            const bool menu = kind == SoundKind::MenuMusic;
            // The tempo has to match the one in music(), which fills these 32 beats.
            const float beat = 60.f / (menu ? 96.f : 112.f);
            b = secs(beat * 32);
            music(b, rate, menu, rnd);
            gain = 0.9f;
            break;
        }
        case SoundKind::Click:
            b = secs(0.06f);
            for (std::size_t i = 0; i < b.size(); ++i) {
                float t = static_cast<float>(i) / rate;
                // The noise dies about twice as fast as the tone, so it colours only the first
                // milliseconds.
                b[i] = std::sin(kTau * 1800 * t) * std::exp(-t * 90) + rnd.next() * 0.3f * std::exp(-t * 200);
            }
            break;
        case SoundKind::Footsteps:
            b = secs(1.2f);
            // The last step starts at 0.9 s and lasts an eighth of a second, ending inside the 1.2
            // s buffer. The inner loop has no bounds check, so keep that true when changing count,
            // spacing or length.
            for (int step = 0; step < 4; ++step) {
                int s0 = static_cast<int>(step * 0.3f * rate);
                for (int i = 0; i < rate / 8; ++i) {
                    float t = static_cast<float>(i) / rate;
                    b[s0 + i] += (rnd.next() * 0.5f + std::sin(kTau * 90 * t)) * std::exp(-t * 40) * 0.6f;
                }
            }
            break;
        case SoundKind::Roar:
            b = secs(1.8f);
            for (std::size_t i = 0, ph = 0; i < b.size(); ++i, ++ph) {
                float t = static_cast<float>(i) / rate;
                float f = 95 + 40 * std::sin(t * 3.0f) - 25 * t;
                // Swings the loudness between 0 and 1 at 28 times a second for the rasp.
                float growl = 0.5f + 0.5f * std::sin(kTau * 28 * t);
                // fmod keeps the sign of its argument, so this sawtooth covers -1..1 only while f
                // is positive; over these 1.8 s it stays above 10.
                float saw = std::fmod(f * t, 1.f) * 2 - 1;
                b[i] = (saw * 0.7f + rnd.next() * 0.4f) * growl * env(t, 0.12f, 0.9f);
            }
            gain = 1.6f;
            break;
        case SoundKind::Punch:
            b = secs(0.3f);
            for (std::size_t i = 0; i < b.size(); ++i) {
                float t = static_cast<float>(i) / rate;
                // The phase 140t - 200t² drops the pitch from 140 Hz to 20 Hz at 0.3 s; a longer
                // buffer would take it through zero and up again.
                b[i] = std::sin(kTau * (140 - 200 * t) * t) * std::exp(-t * 25) +
                       rnd.next() * std::exp(-t * 60) * 0.6f;
            }
            gain = 2.f;
            break;
        case SoundKind::Wood:
            b = secs(1.2f);
            for (int crack = 0; crack < 5; ++crack) {
                // Three cracks, a pause, then two more: they start at 0, 0.09, 0.18, 0.57 and 0.66
                // s, and each is 40 Hz lower than the one before.
                int s0 = static_cast<int>((crack * 0.09f + (crack > 2 ? 0.3f : 0)) * rate);
                for (int i = 0; i < rate / 5 && s0 + i < static_cast<int>(b.size()); ++i) {
                    float t = static_cast<float>(i) / rate;
                    b[s0 + i] += (rnd.next() * 0.8f + std::sin(kTau * (320 - crack * 40) * t) * 0.6f) *
                                 std::exp(-t * 28);
                }
            }
            break;
        case SoundKind::Success: {
            b = secs(1.6f);
            const float notes[] = {523.25f, 659.25f, 783.99f, 1046.5f};
            // A rising C major arpeggio. The last note starts at 0.42 s and would end at 1.62 s,
            // so note() trims it at the buffer's end.
            for (int k = 0; k < 4; ++k) note(b, rate, k * 0.14f, notes[k], k == 3 ? 1.2f : 0.4f, 0.45f);
            break;
        }
        case SoundKind::Dying:
            b = secs(2.2f);
            for (std::size_t i = 0; i < b.size(); ++i) {
                float t = static_cast<float>(i) / rate;
                // The phase is f * t, so the heard pitch sinks faster than f: at 1 s f is about
                // 99, but the tone moves at about 40 Hz.
                float f = 180 * std::exp(-t * 0.6f);
                b[i] = (std::sin(kTau * f * t) + 0.4f * std::sin(kTau * f * 1.5f * t) + 0.2f * rnd.next()) *
                       env(t, 0.05f, 0.9f) * 0.6f;
            }
            break;
        case SoundKind::Eating:
            b = secs(1.6f);
            for (int bite = 0; bite < 5; ++bite) {
                int s0 = static_cast<int>(bite * 0.3f * rate);
                // Unchecked writes: the last bite ends at 1.3 s of 1.6 s.
                for (int i = 0; i < rate / 10; ++i)
                    b[s0 + i] += rnd.next() * std::exp(-static_cast<float>(i) / (rate / 60.f)) * 0.7f;
            }
            break;
        case SoundKind::Drinking:
            b = secs(1.5f);
            for (int gulp = 0; gulp < 4; ++gulp) {
                int s0 = static_cast<int>(gulp * 0.35f * rate);
                // Unchecked as well: the last gulp ends near 1.22 s of 1.5 s. Within each gulp the
                // pitch climbs from 300 Hz to 600 Hz.
                for (int i = 0; i < rate / 6; ++i) {
                    float t = static_cast<float>(i) / rate;
                    b[s0 + i] += std::sin(kTau * (300 + 900 * t) * t) * std::exp(-t * 20) * 0.6f;
                }
            }
            break;
        case SoundKind::Blip:
            b = secs(0.15f);
            for (std::size_t i = 0; i < b.size(); ++i) {
                float t = static_cast<float>(i) / rate;
                b[i] = std::sin(kTau * 660 * t) * std::exp(-t * 30) * 0.5f;
            }
            break;
    }
    std::vector<int16_t> out;
    toPcm(b, out, gain);
    return out;
}

// Writes a 44-byte header and then the samples, low byte first whatever the machine's byte order.
// Three samples make 6 data bytes, a RIFF size of 42 and a 50-byte image.
std::vector<uint8_t> wavFile(const std::vector<int16_t>& samples, int rate) {
    std::vector<uint8_t> w;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) w.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        w.push_back(static_cast<uint8_t>(v));
        w.push_back(static_cast<uint8_t>(v >> 8));
    };
    const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
    w.insert(w.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own 8-byte chunk header, hence 36 and not 44.
    u32(36 + data);
    w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // The 16-byte format chunk: PCM, one channel, the rate, bytes a second, bytes a sample frame,
    // bits a sample. Stereo or another width would change several of these together.
    u32(16);
    u16(1);
    u16(1);
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate * 2));
    u16(2);
    u16(16);
    w.insert(w.end(), {'d', 'a', 't', 'a'});
    u32(data);
    for (int16_t s : samples) u16(static_cast<uint16_t>(s));
    return w;
}

}  // namespace canopy::window
