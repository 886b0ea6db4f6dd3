// The persistent sound manager: first-start volume defaults, the music switch, delayed effects in
// scaled time, the cached instance, volumes read at every play.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "platform/store/settings_store.hpp"
#include "services/sound_manger.hpp"

using namespace canopy;

namespace {

// The engine is configured with the address of `store`, so `store` is declared before `e`: members
// are destroyed in reverse order, and the engine is gone before its store. The channel and manager
// pointers stay null until `build()` runs, which lets a test look at an engine that has no manager
// yet.
struct Rig {
    SettingsStore store = SettingsStore::inMemory();
    std::unique_ptr<Engine> e;
    soundManger* sm = nullptr;
    AudioSource *bg = nullptr, *sfx = nullptr, *click = nullptr, *steps = nullptr;

    Rig() {
        EngineConfig cfg;
        cfg.store = &store;
        cfg.contentDir = CANOPY_CONTENT_DIR;
        e = std::make_unique<Engine>(cfg);
        for (const char* c : {"menu", "level", "tap", "steps", "boom"}) e->assets().addClip(AudioClip{c, 30});
    }
    // Builds the manager as the splash scene holds it; its set-up runs on the first frame.
    void build() {
        // The four channels are children of the manager's object. Calling `build()` again makes a
        // new set and points the rig's fields at it, so pointers kept from an earlier call no
        // longer match them.
        GameObject& root = e->createObject("SoundManager");
        auto channel = [&](const char* name) {
            return &e->createObject(name, &root).addComponent<AudioSource>();
        };
        bg = channel("Bg");
        sfx = channel("Sfx");
        click = channel("Click");
        steps = channel("Steps");
        bg->loop = steps->loop = true;
        bg->clip = e->assets().clip("menu");
        steps->clip = e->assets().clip("steps");
        sm = &root.addComponent<soundManger>();
        // The fields are wired after the component is added but before any tick, so the set-up on
        // the first frame already finds its players and clips.
        sm->bgPlayer = bg;
        sm->sfxPlayer = sfx;
        sm->clickPlayer = click;
        sm->footSteps = steps;
        sm->clickSound = e->assets().clip("tap");
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) e->tick(1.0 / 60);
    }
    // Counts starts since the engine was made, not clips sounding now, so a test that plays a clip
    // twice expects 2 the second time.
    std::size_t played(const std::string& clip) const {
        auto& s = e->services.audio.started;
        return static_cast<std::size_t>(std::count(s.begin(), s.end(), clip));
    }
};

}  // namespace

TEST(FlowSound, FirstStartWritesOnlyTheAbsentVolumes) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, float>> stored;
        float click, bg, sfx;
    };
    const Case cases[] = {
        {"fresh store", {}, 1.0f, 1.0f, 0.3f},
        {"silenced by the player", {{"click", 0}, {"bg", 0}, {"sfx", 0}}, 0, 0, 0},
        {"only music stored", {{"bg", 0.4f}}, 1.0f, 0.4f, 0.3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        // The stored values go in before the manager exists, so its set-up sees them as left by an
        // earlier session. A stored 0 must survive as a real choice and not be taken for an absent
        // key.
        for (auto& [k, v] : c.stored) r.store.setFloat(k, v);
        r.build();
        if (c.stored.empty()) {
            EXPECT_FALSE(r.store.hasKey("sfx"));  // nothing before set-up
        }
        r.frames(1);
        // The fallback of -1 matches no expected volume, so a key that was never written fails
        // here instead of passing as silence.
        EXPECT_FLOAT_EQ(r.store.getFloat("click", -1), c.click);
        EXPECT_FLOAT_EQ(r.store.getFloat("bg", -1), c.bg);
        EXPECT_FLOAT_EQ(r.store.getFloat("sfx", -1), c.sfx);
        EXPECT_EQ(r.played("menu"), 0u);  // the music waits for a scene to ask
    }
}

TEST(FlowSound, ChangeBgSoundSwitchesOnceAndKeepsTheMusicGoing) {
    Rig r;
    r.build();
    r.frames(1);
    r.sm->PlayBg();
    EXPECT_EQ(r.played("menu"), 1u);
    r.frames(30);
    r.sm->ChangeBgSound(r.e->assets().clip("menu"));  // already holding it: uninterrupted
    EXPECT_EQ(r.played("menu"), 1u);
    EXPECT_TRUE(r.bg->isPlaying());

    // The channel (0.25) and the store (0.9) are set apart on purpose, so the checks below can
    // tell which of the two each call used.
    r.bg->volume = 0.25f;
    r.store.setFloat("bg", 0.9f);
    r.sm->ChangeBgSound(r.e->assets().clip("level"));
    EXPECT_EQ(r.played("level"), 1u);
    EXPECT_EQ(r.bg->clip, r.e->assets().clip("level"));
    EXPECT_FLOAT_EQ(r.bg->volume, 0.25f);  // at the channel's current volume
    r.sm->PlayBg();                        // the music slider: restarts at the stored volume
    EXPECT_FLOAT_EQ(r.bg->volume, 0.9f);
    EXPECT_EQ(r.played("level"), 2u);
    r.sm->StopBg();
    EXPECT_FALSE(r.bg->isPlaying());
}

TEST(FlowSound, DelayedEffectWaitsForGameTime) {
    Rig r;
    r.build();
    r.frames(1);
    // Time is frozen before the effect is asked for, so none of its 2 second delay can pass during
    // the 600 frames.
    r.e->setTimeScale(0);
    r.sm->playSfx(r.e->assets().clip("boom"), 2);
    r.frames(600);  // ten real seconds frozen
    EXPECT_EQ(r.played("boom"), 0u);
    r.e->setTimeScale(1);
    // At 60 frames a second, 115 frames are about 1.92 s of game time, just short of the delay.
    // The 10 after them bring it to about 2.08 s, so the effect falls between the two checks
    // without depending on an exact frame.
    r.frames(115);
    EXPECT_EQ(r.played("boom"), 0u);
    r.frames(10);
    EXPECT_EQ(r.played("boom"), 1u);
}

TEST(FlowSound, VolumesAreReadFromTheStoreAtEveryPlay) {
    Rig r;
    r.build();
    r.frames(1);
    r.store.setFloat("sfx", 0.6f);
    r.sm->PlayFootSteps();
    EXPECT_FLOAT_EQ(r.steps->volume, 0.6f);
    EXPECT_TRUE(r.steps->isPlaying());
    r.sm->StopFootSteps();
    EXPECT_FALSE(r.steps->isPlaying());
    // A second, different volume shows that the value is read again; one kept from the first play
    // would still give 0.6.
    r.store.setFloat("sfx", 0.1f);
    r.sm->PlayFootSteps();
    EXPECT_FLOAT_EQ(r.steps->volume, 0.1f);
    r.sm->onClick();
    EXPECT_EQ(r.played("tap"), 1u);
}

TEST(FlowSound, InstanceIsLookedUpCachedAndRefilled) {
    Rig r;
    EXPECT_EQ(soundManger::Instance(), nullptr);  // a scene without a sound manager
    r.build();
    // No frame has run since `build()`, so the lookup must work before the manager's set-up.
    EXPECT_EQ(soundManger::Instance(), r.sm);
    GameObject* first = &r.sm->gameObject();
    r.e->destroy(first);
    // Checked straight after the destroy, with no tick between: the cached pointer must not
    // outlive its object. The second `build()` then has to be found in its place.
    EXPECT_EQ(soundManger::Instance(), nullptr);
    r.build();
    EXPECT_EQ(soundManger::Instance(), r.sm);
}
