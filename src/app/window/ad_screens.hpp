#pragma once
// The simulated ads SDK's screens in the window: a full-screen ad (interstitial, rewarded, rewarded
// interstitial, app-open) over everything while the SDK has it on screen, with a countdown of its
// on-screen time and a close button; the banner strip at its position while the game's banner is
// visible. A rewarded ad pays only when it is watched to the end: its close button waits for the
// countdown (the SDK reports the reward, then the close, at the end of the on-screen time). An
// interstitial or app-open ad can be closed at once: the window then lets the ad's remaining
// on-screen time pass for the services, without game frames.
#include <optional>
#include <string>

#include "platform/render/ui_draw.hpp"
#include "platform/sdk/ads_sdk.hpp"

struct ImDrawList;

namespace canopy::window {

struct AdScreenState {
    std::optional<sdk::AdFormat> fullScreen;  // the format on screen now
    double shownAt = 0;                       // host time it appeared
    double onScreen = 1;                      // its on-screen time
    bool bannerVisible = false;
    sdk::AdPosition bannerPosition = sdk::AdPosition::Bottom;
    sdk::AdSize bannerSize;
};

class AdScreens {
  public:
    // Reads what the SDK and the game's ads manager show now.
    void update(double hostTime);
    const AdScreenState& state() const { return state_; }
    // Seconds of the ad's on-screen time still to run (0 without a full-screen ad).
    double remaining(double hostTime) const;
    // Closing skips the rest of the ad (interstitials, app-open). A rewarded ad can be closed too,
    // but closing it before its time forfeits the reward (see AdsSdk::closeShowingNow).
    bool closable() const;

    // Draws the banner and the full-screen ad; returns true when a full-screen ad covers the window.
    // A click on the close button of a full-screen ad sets skipRequested.
    bool draw(ImDrawList* dl, const render::UiPainter& painter, float w, float h, double hostTime,
              bool interactive);
    bool skipRequested = false;

    // Screen rectangle of the banner strip in a w x h window (pixels), for the checker and tests.
    static render::UiRect bannerRect(sdk::AdPosition pos, sdk::AdSize size, float w, float h);
    static render::UiRect closeButtonRect(float w, float h);
    // The strip the banner reserves: the window's width at the banner's height along the edge it is
    // shown on (empty without a banner, or for one in the middle).
    static render::UiRect stripRect(const AdScreenState& s, float w, float h);
    // Where the game's interface lays out in a w x h window: all of it less the strip of the edge
    // the banner is shown on (the banner's height, the window's width), so nothing lies under it.
    static render::UiRect safeArea(const AdScreenState& s, float w, float h);

  private:
    AdScreenState state_;
};

}  // namespace canopy::window
