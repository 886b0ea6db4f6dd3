/*
 * Keeps one snapshot, state_, of the ads on screen, and everything drawn or measured comes from
 * it. update() refills the snapshot from the SDK and the ads manager, so it has to run before
 * remaining(), closable() and draw() in a frame, with all of them given the same clock. The static
 * rectangle functions turn a banner and a window size into pixels without touching the object.
 * draw() paints the snapshot and reports a click on the close button only through skipRequested;
 * it does not end the ad itself.
 */
#include "app/window/ad_screens.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "ads/ads_manager.hpp"
#include "platform/sdk/sdk_services.hpp"

namespace canopy::window {

namespace {

// Channels are clamped to 0..1 and rounded to the nearest byte: 0.55 gives 140.25 + 0.5, cut to
// 140.
ImU32 rgba(float r, float g, float b, float a = 1) {
    auto c = [](float v) { return static_cast<int>(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); };
    return IM_COL32(c(r), c(g), c(b), c(a));
}

const char* formatTitle(sdk::AdFormat f) {
    switch (f) {
        case sdk::AdFormat::Rewarded:
        case sdk::AdFormat::RewardedInterstitial:
            return "Rewarded ad";
        case sdk::AdFormat::AppOpen:
            return "Welcome back";
        default:
            return "Advertisement";
    }
}

}  // namespace

// A full-screen ad is noticed by comparing the SDK's answer with the previous snapshot, so the new
// format is stored only after that comparison.
void AdScreens::update(double hostTime) {
    SdkServices* s = SdkServices::current();
    std::optional<sdk::AdFormat> now = s ? s->ads.showing() : std::nullopt;
    // The start time is stamped only when an ad appears or its format changes; stamping it on
    // every call would hold the countdown at its full length. s is not null here, since `now` has
    // a value only when the services exist.
    if (now && (!state_.fullScreen || *state_.fullScreen != *now)) {
        state_.shownAt = hostTime;
        state_.onScreen = s->ads.onScreenDuration();
    }
    // A click belongs to the ad it was made on: dropping it once nothing is showing keeps it from
    // skipping the next one.
    if (!now) skipRequested = false;
    state_.fullScreen = now;
    // Position and size keep their old values while the banner is hidden, so check bannerVisible
    // before reading them.
    state_.bannerVisible = false;
    if (AdsManager* m = AdsManager::Instance(); m && m->hasBannerView() && m->bannerView.isVisible()) {
        state_.bannerVisible = true;
        state_.bannerPosition = m->bannerView.position();
        state_.bannerSize = m->bannerView.size();
    }
}

double AdScreens::remaining(double hostTime) const {
    if (!state_.fullScreen) return 0;
    // An ad shown at 10 s for 5 s has 3 s left at 12 s; past 15 s the result stays 0.
    return std::max(0.0, state_.onScreen - (hostTime - state_.shownAt));
}

// False both without an ad and for the two rewarded formats. draw() uses it to choose the wording
// and the dimming, not to decide whether a click counts.
bool AdScreens::closable() const {
    if (!state_.fullScreen) return false;
    auto f = *state_.fullScreen;
    return f != sdk::AdFormat::Rewarded && f != sdk::AdFormat::RewardedInterstitial;
}

// In a 1600 x 800 window dp is 2, so a 320 x 50 banner at the bottom is 640 x 100 pixels and lands
// at {480, 700, 1120, 800}.
render::UiRect AdScreens::bannerRect(sdk::AdPosition pos, sdk::AdSize size, float w, float h) {
    // One density-independent pixel: the window's shorter side over 400 (a phone's width).
    const float dp = std::min(w, h) / 400.f;
    // A fixed width is capped at the window's, so x0 never goes negative in a narrow window.
    float bw = size.width == sdk::AdSize::kFullWidth ? w : std::min(w, size.width * dp);
    float bh = (size.height == sdk::AdSize::kAutoHeight ? 50.f : static_cast<float>(size.height)) * dp;
    // Starts from bottom centre; each case below changes only the coordinates that differ from it.
    float x0 = (w - bw) / 2, y0 = h - bh;
    switch (pos) {
        case sdk::AdPosition::Top:
            y0 = 0;
            break;
        case sdk::AdPosition::Bottom:
            break;
        case sdk::AdPosition::TopLeft:
            x0 = 0, y0 = 0;
            break;
        case sdk::AdPosition::TopRight:
            x0 = w - bw, y0 = 0;
            break;
        case sdk::AdPosition::BottomLeft:
            x0 = 0;
            break;
        case sdk::AdPosition::BottomRight:
            x0 = w - bw;
            break;
        case sdk::AdPosition::Center:
            y0 = (h - bh) / 2;
            break;
    }
    return {x0, y0, x0 + bw, y0 + bh};
}

// Only the vertical extent of the banner is used, so a banner in a corner still reserves the full
// width of its edge.
render::UiRect AdScreens::stripRect(const AdScreenState& s, float w, float h) {
    if (!s.bannerVisible || s.bannerPosition == sdk::AdPosition::Center) return {};  // no edge to give up
    const render::UiRect b = bannerRect(s.bannerPosition, s.bannerSize, w, h);
    return {0, b.y0, w, b.y1};
}

// With a bottom strip from 700 to 800 in an 800-pixel-high window the safe area ends at 700; with
// a top strip from 0 to 100 it starts at 100.
render::UiRect AdScreens::safeArea(const AdScreenState& s, float w, float h) {
    render::UiRect safe{0, 0, w, h};
    const render::UiRect strip = stripRect(s, w, h);
    if (strip.height() <= 0) return safe;
    // A strip that touches y = 0 is a top one; any other strip is taken to lie on the bottom edge,
    // which holds because stripRect() gives nothing for a centred banner.
    if (strip.y0 <= 0)
        safe.y0 = strip.y1;
    else
        safe.y1 = strip.y0;
    return safe;
}

// A square of 7% of the height, at least 36 pixels, set half its side in from the corner. At 1920
// x 1080 the side is 75.6 and the square starts at x = 1806.6, y = 37.8. draw() uses this same
// rectangle for the picture and the click test.
render::UiRect AdScreens::closeButtonRect(float w, float h) {
    float s = std::max(36.f, h * 0.07f);
    return {w - s * 1.5f, s * 0.5f, w - s * 0.5f, s * 1.5f};
}

// The banner goes into the draw list first, so a full-screen ad covers it.
bool AdScreens::draw(ImDrawList* dl, const render::UiPainter& painter, float w, float h, double hostTime,
                     bool interactive) {
    const float t = static_cast<float>(hostTime);
    if (state_.bannerVisible) {
        render::UiRect b = bannerRect(state_.bannerPosition, state_.bannerSize, w, h);
        dl->AddRectFilled({b.x0, b.y0}, {b.x1, b.y1}, rgba(0.98f, 0.97f, 0.92f));
        dl->AddRectFilled({b.x0, b.y0}, {b.x0 + b.height() * 1.1f, b.y1}, rgba(1, 0.55f, 0.1f));
        painter.drawText(dl, "Ad", {b.x0, b.y0, b.x0 + b.height() * 1.1f, b.y1}, b.height() * 0.45f,
                         {1, 1, 1, 1}, false);
        // The banner is laid out in multiples of its own height. At 640 x 100 the badge takes 0 to
        // 110, this text 130 to 380 and the button 400 to 620.
        painter.drawText(dl, "Mango Rush - the juiciest puzzle game. Play free!",
                         {b.x0 + b.height() * 1.3f, b.y0, b.x1 - b.height() * 2.6f, b.y1}, b.height() * 0.38f,
                         {0.15f, 0.15f, 0.15f, 1}, false);
        render::UiRect cta{b.x1 - b.height() * 2.4f, b.y0 + b.height() * 0.18f, b.x1 - b.height() * 0.2f,
                           b.y1 - b.height() * 0.18f};
        dl->AddRectFilled({cta.x0, cta.y0}, {cta.x1, cta.y1}, rgba(0.2f, 0.55f, 0.95f), cta.height() * 0.3f);
        painter.drawText(dl, "INSTALL", cta, cta.height() * 0.5f, {1, 1, 1, 1}, false);
    }
    if (!state_.fullScreen) return false;

    const sdk::AdFormat f = *state_.fullScreen;
    const double left = remaining(hostTime);
    // Backdrop: a bright, animated product card.
    dl->AddRectFilledMultiColor({0, 0}, {w, h}, rgba(0.98f, 0.55f, 0.15f), rgba(0.95f, 0.3f, 0.4f),
                                rgba(0.45f, 0.15f, 0.55f), rgba(0.9f, 0.45f, 0.2f));
    // Nine discs spread from 10% to 90% of the width, each 0.7 rad ahead of its left neighbour, so
    // they bob as a travelling wave.
    for (int i = 0; i < 9; ++i) {
        float a = t * 0.6f + static_cast<float>(i) * 0.7f;
        dl->AddCircleFilled({w * (0.1f + 0.1f * static_cast<float>(i)), h * (0.5f + 0.3f * std::sin(a))},
                            h * 0.05f, rgba(1, 1, 1, 0.12f), 24);
    }
    // Fixed sizes below are for a window 1080 pixels high and scale with the height.
    const float s = h / 1080.f;
    dl->AddCircleFilled({w * 0.5f, h * 0.42f}, 170 * s, rgba(1, 0.85f, 0.2f), 64);
    dl->AddCircleFilled({w * 0.5f, h * 0.42f}, 120 * s, rgba(1, 0.6f, 0.1f), 64);
    painter.drawText(dl, "MANGO RUSH", {0, h * 0.62f, w, h * 0.72f}, 90 * s, {1, 1, 1, 1});
    painter.drawText(dl, "Match the fruit. Beat the heat.", {0, h * 0.72f, w, h * 0.78f}, 44 * s,
                     {1, 0.95f, 0.85f, 1});
    painter.drawText(dl, formatTitle(f), {w * 0.02f, h * 0.02f, w * 0.3f, h * 0.08f}, 36 * s,
                     {1, 1, 1, 0.9f});

    // Negating closable() means "rewarded" only because the return above has ruled out the case
    // without an ad.
    const bool rewarded = !closable();
    std::string line;
    // Seconds are rounded up, so 2.1 shows as 3. The 0.05 s margin stops the last instant from
    // still reading "Reward in 1 s"; the close button's dimming uses the same margin.
    if (rewarded)
        line = left > 0.05 ? "Reward in " + std::to_string(static_cast<int>(std::ceil(left))) + " s"
                           : "Reward earned!";
    else
        line = "Ad ends in " + std::to_string(static_cast<int>(std::ceil(left))) + " s";
    render::UiRect pill{w * 0.35f, h * 0.84f, w * 0.65f, h * 0.92f};
    dl->AddRectFilled({pill.x0, pill.y0}, {pill.x1, pill.y1}, rgba(0, 0, 0, 0.45f), pill.height() * 0.5f);
    painter.drawText(dl, line, pill, 40 * s, {1, 1, 1, 1}, false);

    // Countdown ring and close button at the top right.
    render::UiRect cb = closeButtonRect(w, h);
    ImVec2 c{(cb.x0 + cb.x1) / 2, (cb.y0 + cb.y1) / 2};
    float r = cb.width() / 2;
    dl->AddCircleFilled(c, r, rgba(0, 0, 0, 0.55f), 32);
    // An on-screen time of zero would divide by zero; it draws no ring instead.
    float frac = state_.onScreen > 0 ? static_cast<float>(left / state_.onScreen) : 0;
    if (frac > 0) {
        // The arc starts at twelve o'clock (-pi/2) and, with y pointing down, runs clockwise: a
        // quarter left ends at three o'clock. As time passes its end moves back towards the top.
        dl->PathArcTo(c, r - 3, -1.5708f, -1.5708f + 6.2832f * frac, 32);
        dl->PathStroke(rgba(1, 1, 1, 0.9f), 0, 4);
    }
    // A rewarded ad's close is dimmer while closing would forfeit the reward.
    const bool forfeits = rewarded && left > 0.05;
    ImU32 xcol = forfeits ? rgba(1, 1, 1, 0.55f) : rgba(1, 1, 1);
    float k = r * 0.4f;
    dl->AddLine({c.x - k, c.y - k}, {c.x + k, c.y + k}, xcol, 4);
    dl->AddLine({c.x + k, c.y - k}, {c.x - k, c.y + k}, xcol, 4);
    // The glyph is optional: the callback may be unset, and an empty label means there is none to
    // draw over the cross.
    if (painter.glyphFor)
        if (const render::ControlGlyph g = painter.glyphFor("close"); !g.label.empty())
            painter.drawGlyph(dl, g, cb, s);
    // The release position alone decides. When not interactive the ad is drawn the same but takes
    // no clicks.
    if (interactive) {
        ImGuiIO& io = ImGui::GetIO();
        if (io.MouseReleased[0] && cb.contains(io.MousePos.x, io.MousePos.y)) skipRequested = true;
    }
    return true;
}

}  // namespace canopy::window
