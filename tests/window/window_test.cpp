// The window layer's logic that runs without a display: pictures, layout, culling, poses, meshes,
// input mapping, desktop settings, synthesised sounds and the ads screens' geometry.
#ifdef CANOPY_WINDOW
#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/window/ad_screens.hpp"
#include "app/window/audio_synth.hpp"
#include "app/window/check_layout.hpp"
#include "app/window/desktop_settings.hpp"
#include "app/window/input_map.hpp"
#include "app/window/settings_screen.hpp"
#include "app/window/window_app.hpp"
#include "platform/animal/free_look_camera.hpp"
#include "platform/animal/mobile_joystick.hpp"
#include "platform/render/meshes.hpp"
#include "platform/render/png.hpp"
#include "platform/render/poses.hpp"
#include "platform/render/scene_view.hpp"
#include "platform/render/text_fit.hpp"
#include "platform/render/ui_draw.hpp"
#include "platform/render/ui_layout.hpp"
#include "platform/store/settings_store.hpp"
#include "platform/ui/ui.hpp"
#include "shotcheck.hpp"

namespace canopy {
namespace {

namespace fs = std::filesystem;

// Builds an opaque picture of one colour as the starting point for the picture tests. The width is
// widened to size_t before the multiplication, so the byte count is reckoned in size_t rather than
// int. at() gives a pointer to a pixel's four bytes, which is how the tests paint over single
// pixels afterwards.
png::Image solid(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    png::Image img;
    img.width = w, img.height = h;
    img.rgba.resize(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = img.at(x, y);
            p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
        }
    return img;
}

TEST(WindowPng, RoundTripsAndRejectsDamage) {
    // The two checksums are held against their published check values first. A round trip alone
    // would not notice a wrong sum, because encode and decode would agree with each other while
    // other PNG readers refused the file.
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(png::crc32(check, 9), 0xCBF43926u);
    EXPECT_EQ(png::adler32(reinterpret_cast<const uint8_t*>("Wikipedia"), 9), 0x11E60398u);

    // PNG puts a filter byte before each row, so the data to pack is 250 * (1 + 300 * 4) = 300250
    // bytes, which needs at least five stored blocks.
    png::Image img = solid(300, 250, 10, 20, 30);  // rows past one stored block (65535 bytes)
    // One row gets a red ramp, so rows or pixels that come back shifted make the comparison below
    // fail; a picture of one colour would hide that. The cast wraps past 255: x = 256 stores 0
    // again.
    for (int x = 0; x < 300; ++x) img.at(x, 100)[0] = static_cast<uint8_t>(x);
    std::vector<uint8_t> bytes = png::encode(img);
    png::Image back;
    std::string err;
    ASSERT_TRUE(png::decode(bytes, back, err)) << err;
    EXPECT_EQ(back.width, 300);
    EXPECT_EQ(back.height, 250);
    EXPECT_EQ(back.rgba, img.rgba);

    struct Case {
        const char* what;
        std::size_t at;  // byte to damage; size() truncates instead
        // When set, at is the length to keep instead of the index of a byte to change.
        bool truncate;
        const char* message;
    };
    // Byte 20 lies inside the IHDR data: 8 bytes of signature, 4 of length and 4 of chunk type put
    // the width at 16..19 and the height at 20..23. The chunk's stored CRC no longer matches, and
    // the refusal has to name that rather than a strange height.
    const Case cases[] = {
        {"signature", 0, false, "signature"},
        {"IHDR data", 20, false, "CRC"},
        {"truncated", bytes.size() / 2, true, ""},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = bytes;
        // XOR with a nonzero mask changes the byte whatever it held, where writing a fixed value
        // might happen to store the one already there.
        if (c.truncate)
            bad.resize(c.at);
        else
            bad[c.at] ^= 0x55;
        png::Image out;
        std::string e;
        EXPECT_FALSE(png::decode(bad, out, e)) << c.what;
        EXPECT_NE(e.find(c.message), std::string::npos) << c.what << ": " << e;
    }
}

TEST(WindowShotCheck, MeasuresRegionsAndFills) {
    // At a tenth of 1920x1080 per side, regions given in 1920x1080 units come out as whole pixels.
    png::Image img = solid(192, 108, 0, 0, 0);
    EXPECT_FALSE([&] {
        std::string d;
        return shotcheck::notBlank(img, d);
    }());
    // A bar filled to 30% in red over a grey back.
    for (int x = 10; x < 110; ++x)
        for (int y = 40; y < 50; ++y) {
            uint8_t* p = img.at(x, y);
            // The bar is 100 pixels wide, x = 10..109, and red for x = 10..39. That is 30 of 100
            // columns, hence the fill of 0.3 and the grey share of 0.7 expected below.
            bool filled = x < 40;
            p[0] = filled ? 230 : 80, p[1] = filled ? 50 : 80, p[2] = filled ? 50 : 80;
        }
    // The corners are in 1920x1080 units and shrink to the picture's size: 100..1100 by 400..500
    // becomes 10..110 by 40..50. The right and bottom ends are exclusive, so the region is just
    // the painted bar.
    shotcheck::Region bar = shotcheck::scaleRegion(img, 100, 400, 1100, 500);
    EXPECT_EQ(bar.x0, 10);
    EXPECT_EQ(bar.x1, 110);
    EXPECT_NEAR(shotcheck::rowFillFraction(img, bar, 230, 50, 50, 10), 0.3, 1e-9);
    EXPECT_NEAR(shotcheck::colorFraction(img, bar, 80, 80, 80, 5), 0.7, 1e-9);
    EXPECT_GT(shotcheck::luminanceStd(img, bar), 10);
    // This region scales to x = 120..190, y = 0..30, clear of the bar. Its pixels are equal, so
    // the spread has to be exactly zero, not merely small.
    EXPECT_EQ(shotcheck::luminanceStd(img, shotcheck::scaleRegion(img, 1200, 0, 1900, 300)), 0);
    png::Image other = img;
    other.at(0, 0)[0] = 255;
    // The region is the one changed pixel. Averaged over red, green and blue the change is 255 / 3
    // = 85, which passes the limit of 80; an average that took in the unchanged alpha would give
    // about 64 and fail.
    EXPECT_GT(shotcheck::meanDifference(img, other, {0, 0, 1, 1}), 80);
}

TEST(WindowShotCheck, CheckFileReportsFailuresAndMalformedLines) {
    // The process id in the name keeps test processes running at the same time out of each other's
    // directory.
    fs::path dir = fs::temp_directory_path() / ("canopy_shotcheck_test-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string err;
    ASSERT_TRUE(png::write((dir / "red.png").string(), solid(64, 36, 230, 50, 50), err)) << err;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before runChecks opens it. The picture has the 16:9 shape of the reference size, so the
    // region 0 0 1920 1080 covers it whole.
    std::ofstream(dir / "c.checks") << "red.png color 0 0 1920 1080 230 50 50 4 0.99\n"
                                       "red.png color 0 0 1920 1080 0 0 255 4 0.5   # fails\n"
                                       "red.png notblank                             # flat: fails\n"
                                       "red.png bogus 1 2\n"
                                       "missing.png notblank\n";
    int passed = 0;
    std::vector<std::string> errors;
    int failed = shotcheck::runChecks((dir / "c.checks").string(), dir.string(), false, passed, errors);
    EXPECT_EQ(passed, 1);
    EXPECT_EQ(failed, 3);  // two failed checks and the missing picture
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("c.checks:4: unknown check \"bogus\""), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("missing.png"), std::string::npos) << errors[1];
    fs::remove_all(dir);
}

struct EngineFixture : ::testing::Test {
    // Declared before the engine because the engine's config holds a pointer to it. Members are
    // destroyed in reverse order, so the engine goes first and does not outlive its store.
    SettingsStore store = SettingsStore::inMemory();
    std::unique_ptr<Engine> e;
    void SetUp() override {
        EngineConfig cfg;
        cfg.store = &store;
        cfg.contentDir = CANOPY_CONTENT_DIR;
        e = std::make_unique<Engine>(cfg);
    }
    // Makes an object with a RectTransform; a null parent makes it a root. The anchor is a
    // fraction of the parent, y counts downwards, and x and y run from the anchor point to the
    // object's centre. So {1, 0, 0}, -80, 80 with size 100 in a 1920 wide canvas spans 1790..1890
    // across and 30..130 down.
    GameObject& ui(const char* name, GameObject* parent, Vec3 anchor, float x, float y, float w, float h) {
        GameObject& o = e->createObject(name, parent);
        auto& rt = o.addComponent<RectTransform>();
        rt.anchor = anchor, rt.x = x, rt.y = y, rt.width = w, rt.height = h;
        return o;
    }
};

using WindowLayout = EngineFixture;

TEST_F(WindowLayout, PlacesChildrenByAnchorScaleAndStretch) {
    GameObject& canvas = ui("Canvas", nullptr, {0, 0, 0}, 960, 540, 1920, 1080);
    GameObject& pause = ui("Pause", &canvas, {1, 0, 0}, -80, 80, 100, 100);
    // As large as the canvas's reference size, which makes it a stretched layer: it takes the
    // canvas's whole width even where the window has another shape, so a child anchored to its
    // left edge stays at the window's left.
    GameObject& layer = ui("Layer", &canvas, {0.5f, 0.5f, 0}, 0, 0, 1920, 1080);
    GameObject& stick = ui("Stick", &layer, {0, 1, 0}, 260, -260, 300, 300);
    GameObject& group = e->createObject("Group", &canvas);  // no RectTransform: its children are walked
    GameObject& label = ui("Label", &group, {0.5f, 0.5f, 0}, 0, 0, 200, 50);
    GameObject& hidden = ui("Hidden", &canvas, {0.5f, 0.5f, 0}, 0, 0, 10, 10);
    hidden.setActive(false);

    struct Case {
        float w, h, scale;
        const GameObject* obj;
        render::UiRect want;
    };
    // At 2560x1080 the scale is sqrt(2560 / 1920 * 1) = 1.1547. The stick's centre lands at 260 *
    // 1.1547 = 300.2 and its half width is 173.2, so it starts at 127.0. Were the layer merely
    // scaled, it would be 2217 pixels wide and centred, which would push the stick about 171
    // pixels to the right. The case with scale 2 doubles offsets and sizes alike.
    const Case cases[] = {
        {1920, 1080, 1, &pause, {1790, 30, 1890, 130}},
        {1280,
         720,
         1,
         &pause,
         {1280 - 80 * 0.6667f - 33.33f, 53.33f - 33.33f, 1280 - 80 * 0.6667f + 33.33f, 86.67f}},
        {1920, 1080, 1, &stick, {110, 670, 410, 970}},
        // A wide window scales by width and height alike; the stretched layer keeps it at the left.
        {2560, 1080, 1, &stick, {127.0f, 606.6f, 473.4f, 953.0f}},
        {1920, 1080, 2, &pause, {1920 - 160 - 100, 160 - 100, 1920 - 160 + 100, 260}},
        {1920, 1080, 1, &label, {860, 515, 1060, 565}},
    };
    for (const Case& c : cases) {
        // The layout is computed afresh from the engine for each window size, so one scene serves
        // all the cases. The node is looked up by object pointer and is null when the object was
        // not laid out, hence the assertion before its rectangle is read.
        render::UiLayout l = render::layoutUi(*e, c.w, c.h, c.scale);
        const render::UiNode* n = render::findNode(l, c.obj);
        ASSERT_NE(n, nullptr) << c.obj->name;
        EXPECT_NEAR(n->rect.x0, c.want.x0, 0.1) << c.obj->name << " at " << c.w << "x" << c.h;
        EXPECT_NEAR(n->rect.y0, c.want.y0, 0.1) << c.obj->name;
        EXPECT_NEAR(n->rect.x1, c.want.x1, 0.1) << c.obj->name;
        EXPECT_NEAR(n->rect.y1, c.want.y1, 0.1) << c.obj->name;
    }
    render::UiLayout l = render::layoutUi(*e, 1920, 1080, 1);
    EXPECT_EQ(render::findNode(l, &hidden), nullptr);
    // One tree: the label is walked from the canvas, not laid out as a root of its own.
    int roots = 0;
    for (auto& n : l.nodes) roots += n.depth == 0;
    EXPECT_EQ(roots, 1);
    // The window has 0.667 of the reference width and all of its height. Without a match argument
    // the two ratios are blended by their geometric mean, sqrt(0.667 * 1) = 0.816; a match of 0
    // takes the width's ratio alone and 1 the height's.
    EXPECT_FLOAT_EQ(render::canvasScale(1280, 1080, 1), std::sqrt(1280 / 1920.f));
    EXPECT_FLOAT_EQ(render::canvasScale(1280, 1080, 1, 1920, 1080, 0), 1280 / 1920.f);  // by width
    EXPECT_FLOAT_EQ(render::canvasScale(1280, 1080, 1, 1920, 1080, 1), 1);              // by height
}

// The painter on an ImGui context without a window: the mouse is fed through ImGui's IO.
struct WindowUiInput : EngineFixture {
    ImGuiContext* ctx = nullptr;
    render::UiPainter painter;
    // The base set-up has to run first, because frame() hands the engine it creates to the
    // painter.
    void SetUp() override {
        EngineFixture::SetUp();
        ctx = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // Stops ImGui from reading or writing its window settings file in the working directory,
        // which would carry state from one run to the next.
        io.IniFilename = nullptr;
        io.DisplaySize = {1920, 1080};
        unsigned char* px = nullptr;
        int w = 0, h = 0;
        // Asking for the pixels makes ImGui build the font atlas. With no renderer here to do it,
        // NewFrame would otherwise stop on an unbuilt atlas. The pixels themselves are not used.
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    }
    // The context is destroyed here, while the painter and the engine last until the fixture
    // itself goes.
    void TearDown() override { ImGui::DestroyContext(ctx); }
    // Runs one ImGui frame with the mouse at (x, y). The input has to be in the IO before
    // NewFrame, which finds presses and releases by comparing the button with the frame before; a
    // click therefore takes two calls. Render closes the frame so that the next one can begin.
    render::UiFrameResult frame(float x, float y, bool down) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.f / 60;
        io.MousePos = {x, y};
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        render::UiFrameResult r = painter.frame(*e, ImGui::GetForegroundDrawList(), 1920, 1080);
        ImGui::Render();
        return r;
    }
    // Down and then up at one point, adding the presses of both frames, so a test need not know
    // which of the two frames counts the press.
    int click(float x, float y) {
        int n = frame(x, y, true).pressed;
        return n + frame(x, y, false).pressed;
    }
};

TEST_F(WindowUiInput, ClicksPressDragsSetAndPanelsTakeTheInput) {
    GameObject& canvas = ui("Canvas", nullptr, {0, 0, 0}, 960, 540, 1920, 1080);
    GameObject& btn = ui("Btn", &canvas, {0.5f, 0.5f, 0}, 0, 0, 300, 100);  // 810..1110 x 490..590
    btn.addComponent<Image>();
    auto& button = btn.addComponent<Button>();
    GameObject& label = ui("Label", &btn, {0.5f, 0.5f, 0}, 0, 0, 300, 100);
    label.addComponent<Text>().text = "Go";
    GameObject& sl = ui("Slider", &canvas, {0.5f, 0.5f, 0}, 0, 300, 1000, 40);  // 460..1460 at y 840
    auto& slider = sl.addComponent<Slider>();
    slider.maxValue = 10;
    GameObject& tg = ui("Toggle", &canvas, {0.5f, 0.5f, 0}, 0, -300, 60, 60);  // around 960, 240
    auto& toggle = tg.addComponent<Toggle>();

    EXPECT_EQ(click(960, 540), 1);  // through the label, onto the button
    EXPECT_EQ(click(100, 100), 0);
    // Down on the button, up elsewhere: no press.
    frame(960, 540, true);
    EXPECT_EQ(frame(300, 300, false).pressed, 0);
    button.interactable = false;
    EXPECT_EQ(click(960, 540), 0);
    button.interactable = true;

    // The track runs from x = 460 to 1460, so letting go at 1210 is (1210 - 460) / 1000 = 0.75 of
    // the way, or 7.5 on a scale up to 10. The value is read after the release, which must leave
    // it where the drag put it.
    frame(500, 840, true);
    frame(1210, 840, true);  // dragged to 75%
    frame(1210, 840, false);
    EXPECT_NEAR(slider.value(), 7.5f, 0.01f);
    click(960, 240);
    EXPECT_TRUE(toggle.isOn());
    click(960, 240);
    EXPECT_FALSE(toggle.isOn());

    // A panel over the button takes the click and blocks the game's controls.
    GameObject& panel = ui("Panel", &canvas, {0.5f, 0.5f, 0}, 0, 0, 1000, 700);
    // Made after the button, so it is drawn over it, and it has no button of its own: its picture
    // alone has to stop the click. It covers 460..1460 by 190..890, which takes in the whole
    // button.
    panel.addComponent<Image>().color = {0, 0, 0, 0.75f};
    render::UiFrameResult r = frame(960, 540, false);
    EXPECT_TRUE(r.panelCovers);
    EXPECT_TRUE(r.pointerOverUi);
    EXPECT_EQ(click(960, 540), 0);
    panel.setActive(false);
    EXPECT_FALSE(frame(100, 100, false).panelCovers);
    EXPECT_EQ(click(960, 540), 1);

    // A hold control is held while the mouse is down on it and not clicked on release.
    painter.isHoldControl = [&](GameObject& o) { return &o == &btn; };
    // The hold control shows up as held in the frame the mouse goes down. The release that follows
    // must not count as a press, or letting go of such a control would trigger it a second time.
    EXPECT_EQ(frame(960, 540, true).held, &btn);
    EXPECT_EQ(frame(960, 540, false).pressed, 0);
}

TEST_F(WindowUiInput, KeysAndPadMoveFocusPressAndBackOutOfTheTopmostPanel) {
    GameObject& canvas = ui("Canvas", nullptr, {0, 0, 0}, 960, 540, 1920, 1080);
    // The presses, by button name, as the replay recorder hears them.
    static std::string pressed;
    pressed.clear();
    observeUiInput([](Component& c, float) { pressed += c.gameObject().name + " "; });
    auto button = [&](const char* name, GameObject& parent, float x, float y) -> GameObject& {
        GameObject& o = ui(name, &parent, {0.5f, 0.5f, 0}, x, y, 300, 100);
        o.addComponent<Image>();
        o.addComponent<Button>();
        return o;
    };
    GameObject& play = button("PlayBtn", canvas, 0, -200);
    GameObject& exit = button("ExitBtn", canvas, 0, 0);
    GameObject& popup = ui("ExitPopup", &canvas, {0.5f, 0.5f, 0}, 0, 0, 900, 500);
    popup.addComponent<Image>().color = {0, 0, 0, 0.8f};
    popup.addComponent<Panel>();
    GameObject& yes = button("YesBtn", popup, -200, 100);
    GameObject& no = button("NoBtn", popup, 200, 100);
    popup.setActive(false);

    // The pointer is put outside the window so that it touches no control. A frame has to run
    // before the focus is asked for, because that is when the painter sees which controls exist.
    render::UiFrameResult r = frame(-1, -1, false);
    EXPECT_TRUE(r.menuFocus);  // no on-screen stick: a menu
    EXPECT_EQ(painter.focus.focused(), play.handle());
    EXPECT_FALSE(painter.focus.visible());
    painter.navigate(FocusMove::Down);  // the first key shows the focus where it is
    EXPECT_EQ(painter.focus.focused(), play.handle());
    painter.navigate(FocusMove::Down);
    EXPECT_EQ(painter.focus.focused(), exit.handle());
    EXPECT_TRUE(painter.pressFocused());
    // back() presses the way out by itself, so together with pressFocused() just before it the log
    // holds ExitBtn twice.
    EXPECT_TRUE(painter.back());  // no panel: the way out of the screen
    EXPECT_EQ(pressed, "ExitBtn ExitBtn ");

    // The popup opens on its way out (No) and keeps focus inside; Escape presses its No.
    popup.setActive(true);
    // Switching the popup on does not move the focus by itself; the next frame finds the panel and
    // takes the focus into it.
    frame(-1, -1, false);
    EXPECT_EQ(painter.focus.focused(), no.handle());
    // ExitBtn lies above NoBtn on the screen but outside the popup. The focus stays put, which
    // shows that the search for a neighbour does not leave the open panel.
    painter.navigate(FocusMove::Up);
    EXPECT_EQ(painter.focus.focused(), no.handle());
    painter.navigate(FocusMove::Left);
    EXPECT_EQ(painter.focus.focused(), yes.handle());
    painter.navigate(FocusMove::Next);
    EXPECT_EQ(painter.focus.focused(), no.handle());
    painter.navigate(FocusMove::Next);
    EXPECT_EQ(painter.focus.focused(), yes.handle());  // Tab wraps inside the popup
    EXPECT_TRUE(painter.back());
    EXPECT_EQ(pressed, "ExitBtn ExitBtn NoBtn ");
    // The mouse moving hides the focus again.
    frame(100, 100, false);
    // The focus hides because the pointer moved between two frames, hence two calls with different
    // x positions: the first brings the mouse back into the window, the second moves it there.
    frame(120, 100, false);
    EXPECT_FALSE(painter.focus.visible());

    // In play (the on-screen stick is up and no panel) the keys play the game.
    popup.setActive(false);
    ui("Stick", &canvas, {0, 1, 0}, 260, -260, 300, 300).addComponent<MobileJoystick>();
    EXPECT_FALSE(frame(-1, -1, false).menuFocus);
    // A focused slider takes left and right as steps.
    GameObject& sl = ui("Volume", &canvas, {0.5f, 0.5f, 0}, 0, 300, 600, 40);
    auto& slider = sl.addComponent<Slider>();
    slider.maxValue = 10;
    slider.wholeNumbers = true;
    slider.setValue(5);
    // With both buttons switched off, the focus falls on the slider in the next frame. In whole
    // numbers, two moves to the right then take it from 5 to 7.
    play.setActive(false);
    exit.setActive(false);
    frame(-1, -1, false);
    EXPECT_EQ(painter.focus.focused(), sl.handle());
    painter.navigate(FocusMove::Right);
    painter.navigate(FocusMove::Right);
    EXPECT_FLOAT_EQ(slider.value(), 7);
    // The observer belongs to the whole process, not to this fixture, so it is taken off here;
    // otherwise presses in later tests would go on being written to the log.
    observeUiInput(nullptr);
}

TEST_F(WindowUiInput, PopupsOpenOnTheirWayOutAndChoosersOnTheirFirstChoice) {
    GameObject& canvas = ui("Canvas", nullptr, {0, 0, 0}, 960, 540, 1920, 1080);
    // Builds a panel with a button at each given place, using just x and y of the Vec3. It is left
    // switched off, so that the loop below can open one panel at a time.
    auto panel = [&](const char* name, std::vector<std::pair<const char*, Vec3>> buttons) -> GameObject& {
        GameObject& p = ui(name, &canvas, {0.5f, 0.5f, 0}, 0, 0, 1600, 900);
        p.addComponent<Image>().color = {0, 0, 0, 0.8f};
        p.addComponent<Panel>();
        for (auto& [n, at] : buttons) {
            GameObject& b = ui(n, &p, {0.5f, 0.5f, 0}, at.x, at.y, 200, 100);
            b.addComponent<Image>();
            b.addComponent<Button>();
        }
        p.setActive(false);
        return p;
    };
    struct Case {
        GameObject* panel;
        const char* focused;  // where focus starts
        bool backs;           // Escape finds a way out
    };
    GameObject& question = panel("Question", {{"YesBtn", {-200, 200, 0}}, {"NoBtn", {200, 200, 0}}});
    // Levels come before BackBtn and PlayBtn, and the focus starts on the first level, not on the
    // way out. BackBtn still serves Escape, as there is no NextBtn beside it.
    GameObject& chooser = panel("Levels", {{"Level0", {-450, -100, 0}},
                                           {"Level1", {-150, -100, 0}},
                                           {"Level2", {150, -100, 0}},
                                           {"Level3", {450, -100, 0}},
                                           {"BackBtn", {-200, 250, 0}},
                                           {"PlayBtn", {200, 250, 0}}});
    // Here BackBtn and NextBtn stand at one height as a pair that steps through choices. BackBtn
    // must then not be taken for the way out: it gets the focus as the first choice, and back()
    // finds nothing to press.
    GameObject& arrows =
        panel("Quality", {{"BackBtn", {-400, 0, 0}}, {"NextBtn", {400, 0, 0}}, {"OkBtn", {0, 250, 0}}});
    const Case cases[] = {
        {&question, "NoBtn", true}, {&chooser, "Level0", true}, {&arrows, "BackBtn", false}};
    for (const Case& c : cases) {
        c.panel->setActive(true);
        frame(-1, -1, false);
        // The focus is kept as a handle, not a pointer, and is resolved back to its object here.
        // The result may be null, so it is asserted before its name is read. back() is asked last
        // in the loop, since it presses a button.
        GameObject* f = detail::resolveObject(painter.focus.focused());
        ASSERT_NE(f, nullptr) << c.panel->name;
        EXPECT_EQ(f->name, c.focused) << c.panel->name;
        EXPECT_EQ(painter.back(), c.backs) << c.panel->name;
        c.panel->setActive(false);
    }
}

TEST_F(WindowUiInput, SettingsScreenWorksWithKeysAndMouseAlike) {
    using Kind = window::SettingsItem::Kind;
    std::vector<std::string> heard;
    // Makes a callback that notes what was called and with which value. The label is captured by
    // value, as the parameter is gone once the callback runs; the log is captured by reference and
    // outlives the screen. Four characters are kept of the number, so 1.1f, printed as 1.100000,
    // is noted as 1.10.
    auto said = [&](const char* what) {
        return [&heard, what](float v) { heard.push_back(what + std::to_string(v).substr(0, 4)); };
    };
    window::SettingsScreen screen;
    // Like frame(), but it draws the settings screen in place of the scene's interface. The items
    // are passed in anew with the same values at each call, so a change reaches the test through
    // the callbacks alone and does not add up from one draw to the next.
    auto draw = [&](float x, float y, bool down) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.f / 60;
        io.MousePos = {x, y};
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        screen.draw(ImGui::GetForegroundDrawList(), painter, 1920, 1080,
                    {{Kind::Slider, "Interface size", "100%", 1, 0.5f, 2, 0.1f, false, said("scale ")},
                     {Kind::Toggle, "Vertical sync", "", 0, 0, 1, 0, false, said("vsync ")},
                     {Kind::Key, "Run", "Left Shift", 0, 0, 1, 0, false, said("run ")},
                     {Kind::Key, "Attack", "J", 0, 0, 1, 0, false, said("attack ")},
                     {Kind::Button, "", "Close", 0, 0, 1, 0, false, said("close ")}},
                    "hint", 0);
        ImGui::Render();
    };
    // The items reach the screen through draw(), so one frame has to run before the keys have
    // anything to move between.
    draw(-1, -1, false);
    screen.navigate(FocusMove::Down);   // the first key only shows the focus, on the slider
    screen.navigate(FocusMove::Right);  // a slider steps
    screen.navigate(FocusMove::Down);
    screen.activate();  // the tick box below it flips
    screen.navigate(FocusMove::Down);
    screen.navigate(FocusMove::Right);  // the keys side by side
    screen.activate();
    screen.navigate(FocusMove::Down);
    screen.activate();
    // The slider reports its new value, 1 + one step of 0.1. The tick box reports the state it
    // flips to, 1. A key row and a button have no value to give and report 0.
    EXPECT_EQ(heard, (std::vector<std::string>{"scale 1.10", "vsync 1.00", "attack 0.00", "close 0.00"}));
    // The mouse presses the same items: a click on the Close button (centred at the bottom).
    heard.clear();
    // Climbs the middle of the window from the bottom edge in steps of 4 pixels until something is
    // heard, so the test does not depend on the button's exact height. The frame with the mouse up
    // before each press gives ImGui a fresh press at every step.
    for (float y = 1079; y > 540 && heard.empty(); y -= 4) {
        draw(960, y, false);
        draw(960, y, true);
    }
    EXPECT_EQ(heard, (std::vector<std::string>{"close 0.00"}));
}

TEST_F(WindowUiInput, ModalPanelsStackByOpeningAndCanvasesBySortOrder) {
    // The popups' canvas comes first in the scene but sorts over the level's.
    GameObject& popups = ui("Popups", nullptr, {0, 0, 0}, 960, 540, 1920, 1080);
    popups.addComponent<Canvas>().sortingOrder = 5;
    GameObject& canvas = ui("Canvas", nullptr, {0, 0, 0}, 960, 540, 1920, 1080);
    auto button = [&](const char* name, GameObject& parent, float x, float y) -> GameObject& {
        GameObject& o = ui(name, &parent, {0.5f, 0.5f, 0}, x, y, 200, 100);
        o.addComponent<Image>();
        o.addComponent<Button>();
        return o;
    };
    auto panel = [&](const char* name, GameObject& parent, float w, float h) -> GameObject& {
        GameObject& o = ui(name, &parent, {0.5f, 0.5f, 0}, 0, 0, w, h);
        o.addComponent<Image>().color = {0, 0, 0, 0.8f};
        o.addComponent<Panel>();
        o.setActive(false);
        return o;
    };
    GameObject& hud = button("Hud", canvas, 0, 0);               // 860..1060 x 490..590
    GameObject& overlay = button("Overlay", canvas, -600, 0);    // 260..460, under the popups' one
    GameObject& popupBtn = button("PopupBtn", popups, -600, 0);  // 260..460
    GameObject& first = panel("First", canvas, 1200, 800);
    GameObject& firstBtn = button("FirstBtn", first, -400, 0);  // 460..660 x 490..590
    // It spans 660..1260 by 340..740, so FirstBtn at 460..660 stays in view beside it. That lets
    // the test press a control that can be seen but belongs to the panel underneath.
    GameObject& second = panel("Second", canvas, 600, 400);
    GameObject& secondBtn = button("SecondBtn", second, 0, 0);  // 860..1060 x 490..590
    GameObject& wide = panel("Wide", canvas, 4000, 500);        // wider than the window
    // The control a press at (x, y) goes to (nullptr: none), and the press released again.
    auto target = [&](float x, float y) {
        GameObject* held = frame(x, y, true).held;
        frame(x, y, false);
        return held;
    };
    (void)overlay;
    EXPECT_EQ(target(960, 540), &hud);
    EXPECT_EQ(target(360, 540), &popupBtn);

    // The second panel opened after the first lies on top, though the first comes later in the
    // tree; everything else, the popups' canvas too, waits under the dimming and takes no press.
    second.setActive(true);
    // The panels are opened as Second, First and then Second once more. Closing and reopening has
    // to move Second to the top; a stack ordered by the first opening would leave First there.
    first.setActive(true);
    second.setActive(false);
    second.setActive(true);
    render::UiLayout l = render::layoutUi(*e, 1920, 1080, 1);
    ASSERT_EQ(l.modals.size(), 2u);
    EXPECT_EQ(l.top()->panel, &second);
    render::UiFrameResult r = frame(100, 100, false);
    EXPECT_TRUE(r.panelCovers);
    EXPECT_TRUE(r.pointerOverUi);  // outside every panel the mouse still belongs to the UI
    EXPECT_EQ(target(960, 540), &secondBtn);
    // This point is on FirstBtn, outside Second. The press is swallowed, not passed down, because
    // a modal panel on top takes the input of the whole window.
    EXPECT_EQ(target(560, 540), nullptr);
    EXPECT_EQ(target(360, 540), nullptr);
    second.setActive(false);
    EXPECT_EQ(target(560, 540), &firstBtn);
    first.setActive(false);
    EXPECT_EQ(target(960, 540), &hud);

    // A panel wider than its canvas shrinks, keeping its shape.
    wide.setActive(true);
    l = render::layoutUi(*e, 1920, 1080, 1);
    const render::UiNode* n = render::findNode(l, &wide);
    ASSERT_NE(n, nullptr);
    // The limit is 96% of the canvas width: 1920 * 0.96 = 1843.2, so k is 0.4608. The height
    // shrinks by the same factor, from 500 to 230.4, though it would have fitted as it was.
    const float k = 1920 * 0.96f / 4000;
    EXPECT_NEAR(n->rect.width(), 4000 * k, 0.5f);
    EXPECT_NEAR(n->rect.height(), 500 * k, 0.5f);
    EXPECT_NEAR(n->scale, k, 1e-4f);
}

TEST_F(WindowLayout, CheckReportsOverlapsTheBannerStripAndTheWindowEdge) {
    GameObject& canvas = ui("Canvas", nullptr, {0, 0, 0}, 960, 540, 1920, 1080);
    canvas.addComponent<Canvas>().matchWidthOrHeight = 1;  // by height: the strip shrinks the canvas
    auto button = [&](const char* name, Vec3 anchor, float x, float y) -> GameObject& {
        GameObject& o = ui(name, &canvas, anchor, x, y, 200, 100);
        o.addComponent<Image>();
        o.addComponent<Button>();
        return o;
    };
    // A spans -100..100 from the canvas centre and B 50..250, so they share 50 units. Bottom
    // reaches down exactly to the edge of the canvas, which is allowed; Low has its centre 20
    // below that edge, which puts its lower 70 units in the strip.
    button("A", {0.5f, 0.5f, 0}, 0, 0);
    button("B", {0.5f, 0.5f, 0}, 150, 0);    // on A's right half
    button("Edge", {1, 0, 0}, 50, 100);      // half past the right edge
    button("Bottom", {0.5f, 1, 0}, 0, -50);  // on the safe area's bottom edge: clear
    button("Low", {0, 1, 0}, 300, 20);       // past it, into the strip (beside the banner itself)
    button("Off", {0.5f, 0.5f, 0}, -600, 0).getComponent<Button>()->interactable = false;  // not counted
    window::AdScreenState ads;
    ads.bannerVisible = true;
    ads.bannerSize = sdk::AdSize::banner();
    std::vector<std::string> got = window::layoutProblems(*e, ads, 1920, 1080, 1, "here");
    std::vector<std::string> want = {"here: Canvas/A overlaps Canvas/B",
                                     "here: Canvas/Edge extends past the window",
                                     "here: Canvas/Low lies under the banner strip"};
    EXPECT_EQ(got, want);
    // The strip runs the window's width at the banner's height; the canvas lays out above it.
    const render::UiRect strip = window::AdScreens::stripRect(ads, 1920, 1080);
    EXPECT_FLOAT_EQ(strip.width(), 1920);
    const render::UiRect safe = window::AdScreens::safeArea(ads, 1920, 1080);
    EXPECT_FLOAT_EQ(safe.y1, strip.y0);
    // A banner 50 dp high, with 400 dp to the window's height, is 50 * 1080 / 400 = 135 pixels.
    // The canvas is laid out in the 945 above it, and matched by height it scales to 945 / 1080 =
    // 0.875.
    EXPECT_FLOAT_EQ(strip.height(), 1080 / 8.f);
}

// Every character is half the size wide: widths are easy to reckon.
float halfEm(float size, const std::string& line) { return static_cast<float>(line.size()) * size * 0.5f; }

TEST(WindowText, WrapsThenShrinksToFitItsBox) {
    struct Case {
        const char* what;
        const char* text;
        float boxW, boxH, size;
        std::vector<std::string> lines;
        float fitSize;
    };
    // With half the size per character, "Stay Out" at 20 is 8 * 10 = 80 wide. In a box of 50 the
    // size drops by 0.85 a step: 14.45 still needs 57.8, 12.28 needs 49.1 and fits. "Unbelievable"
    // has 12 characters and no place to break, so a width of 60 allows size 10. In the case of the
    // lone mark, "Stay Out" would fill its 80 exactly and leave the mark alone on a line, so "Out"
    // moves down with it.
    const Case cases[] = {
        {"fits as it is", "Stay Out", 200, 30, 20, {"Stay Out"}, 20},
        {"wraps where the box is tall enough", "Stay Out Of It", 100, 45, 20, {"Stay Out", "Of It"}, 20},
        {"shrinks to one line in a low box",
         "Stay Out",
         50,
         20,
         20,
         {"Stay Out"},
         20 * 0.85f * 0.85f * 0.85f},
        {"a word longer than the box shrinks to its width", "Unbelievable", 60, 40, 20, {"Unbelievable"}, 10},
        {"a lone mark stays with its word", "Stay Out .", 80, 45, 20, {"Stay", "Out ."}, 20},
        {"a line break is kept", "Stay\nOut", 200, 45, 20, {"Stay", "Out"}, 20},
    };
    for (const Case& c : cases) {
        // The measure is passed in as a function, so the wrapping is tested without a font and the
        // expected widths can be worked out by hand.
        const render::TextFit fit = render::fitText(c.text, c.boxW, c.boxH, c.size, halfEm);
        EXPECT_EQ(fit.lines, c.lines) << c.what;
        EXPECT_NEAR(fit.size, c.fitSize, 0.05f) << c.what;
        EXPECT_LE(fit.width, c.boxW + 0.01f) << c.what;
    }
    // A box wider than the screen is narrowed to it, less a margin.
    const render::UiRect box = render::textBox({-100, 0, 900, 50}, {0, 0, 720, 1280});
    EXPECT_GT(box.x0, 0);
    EXPECT_LT(box.x1, 720);
}

TEST_F(WindowLayout, CheckReportsTextsThatRunPastTheWindowOrCoverEachOther) {
    GameObject& canvas = ui("Canvas", nullptr, {0, 0, 0}, 960, 540, 1920, 1080);
    canvas.addComponent<Canvas>();
    auto text = [&](const char* name, float y, float w, const char* words) -> GameObject& {
        GameObject& o = ui(name, &canvas, {0.5f, 0.5f, 0}, 0, y, w, 60);
        o.addComponent<Text>().text = words, o.getComponent<Text>()->fontSize = 40;
        return o;
    };
    text("Wide", -400, 3000, "A line far wider than any window could ever show in one piece");
    // Narrowed to the window, the wide one wraps and shrinks into it: no fault. Two messages of one
    // slot stack: they do not cover each other, but a text laid across the second does.
    GameObject& first = text("First", 0, 1000, "The First Message");
    GameObject& second = text("Second", 0, 1000, "The Second Message");
    text("Across", 80, 1000, "Right Across The Second");
    GameObject& tiny = text("Tiny", 400, 100, "Far Too Many Words For So Small A Box To Hold");
    // The helper makes its boxes 60 high. At 20, with a width of 100, the sentence does not fit
    // even after wrapping and shrinking, which is the problem the check has to report.
    tiny.getComponent<RectTransform>()->height = 20;
    const window::AdScreenState ads;
    const std::vector<std::string> got = window::textProblems(*e, ads, 720, 1280, 1, halfEm, "here");
    const std::vector<std::string> want = {
        "here: text Canvas/Tiny \"Far Too Many Words For So Small A Box To Hold\" is taller than its box",
        "here: text Canvas/Second overlaps text Canvas/Across"};
    EXPECT_EQ(got, want);
    const render::UiLayout l = render::layoutUi(*e, 720, 1280, 1);
    const render::UiNode* a = render::findNode(l, &first);
    const render::UiNode* b = render::findNode(l, &second);
    // Both nodes are read on the next line, and findNode gives null for an object that was not
    // laid out.
    ASSERT_TRUE(a && b);
    EXPECT_NEAR(b->rect.y0, a->rect.y1, 0.01f);
}

using WindowSceneView = EngineFixture;

TEST_F(WindowSceneView, CameraCullsByFarClipAndLayerDistance) {
    GameObject& rig = e->createObject("Follow");
    rig.addComponent<FreeLookCamera>();
    auto& cam = rig.addComponent<Camera>();
    cam.farClipPlane = 100;
    // For objects on layer 8 this shorter distance applies in place of the far plane; layer 0 has
    // none set and keeps the 100 of the clip plane.
    cam.layerCullDistances[8] = 30;
    auto place = [&](const char* n, Vec3 p, int layer) {
        GameObject& o = e->createObject(n);
        o.setPosition(p);
        o.layer = layer;
        o.addComponent<MeshRenderer>().mesh = "tree";
    };
    // The camera stands at the origin, so z is the distance. On layer 8, 20 is within 30 and 40 is
    // not; on layer 0, 90 is within 100 and 120 is not. That leaves two drawn and two counted as
    // culled by distance.
    place("near", {0, 0, 20}, 8);
    place("farOnLayer", {0, 0, 40}, 8);
    place("farDefault", {0, 0, 90}, 0);
    place("beyondClip", {0, 0, 120}, 0);
    render::MotionTracker motion;
    render::SceneView v = render::buildSceneView(*e, motion);
    ASSERT_TRUE(v.camera.found);
    EXPECT_FLOAT_EQ(v.camera.farZ, 100);
    std::vector<std::string> drawn;
    for (auto& it : v.items) drawn.push_back(it.objectPath);
    EXPECT_EQ(drawn, (std::vector<std::string>{"near", "farDefault"}));
    EXPECT_EQ(v.culledByDistance, 2);

    // A hint camera switched on over the follow rig shows the scene.
    GameObject& hint = e->createObject("Hint");
    hint.setPosition({5, 12, -10});
    hint.addComponent<Camera>();
    // The follow rig stays active here, so both cameras could be chosen and the plain one has to
    // win. With the hint switched off, the choice falls back to the rig without any other call.
    EXPECT_EQ(render::pickCamera(*e).objectPath, "Hint");
    hint.setActive(false);
    EXPECT_EQ(render::pickCamera(*e).objectPath, "Follow");
}

TEST_F(WindowSceneView, WorldSpaceImagesMakeOneCameraFacingBarPerHolder) {
    GameObject& rig = e->createObject("Follow");
    rig.addComponent<FreeLookCamera>();
    rig.addComponent<Camera>();
    rig.setEulerAngles({10, 30, 0});
    // A barbarian's bar (frame and fill side by side) and a tiger's (fill inside its frame).
    auto bar = [&](const char* name, Vec3 at, bool nested) {
        GameObject& holder = e->createObject(name);
        holder.setPosition(at);
        GameObject& frame = e->createObject("Frame", &holder);
        frame.addComponent<Image>().color = {0.1f, 0.1f, 0.1f, 0.7f};
        GameObject& fill = e->createObject("Fill", nested ? &frame : &holder);
        auto& img = fill.addComponent<Image>();
        img.color = {0.85f, 0.15f, 0.15f, 1};
        img.setFillAmount(0.5f);
        return &holder;
    };
    bar("Barbarian", {0, 2.5f, 10}, false);
    bar("Tiger", {4, 2.2f, 12}, true);
    // Set 20 beyond the reach at which world bars are still shown. This one and the inactive one
    // drop out, and the icon under a RectTransform belongs to the screen, so two bars are left.
    bar("FarAway", {0, 2, render::kWorldUiReach + 20}, false);
    bar("Hidden", {0, 2, 8}, false)->setActive(false);
    // An Image inside a UI tree belongs to the screen.
    GameObject& canvas = e->createObject("Canvas");
    canvas.addComponent<RectTransform>();
    e->createObject("Icon", &canvas).addComponent<Image>();

    render::MotionTracker motion;
    const render::SceneView v = render::buildSceneView(*e, motion);
    ASSERT_EQ(v.worldUi.size(), 2u);
    for (const render::WorldUiItem& w : v.worldUi) {
        ASSERT_EQ(w.layers.size(), 2u);
        EXPECT_FLOAT_EQ(w.layers[0].color.a, 0.7f);  // the frame first, the fill over it
        EXPECT_FLOAT_EQ(w.layers[1].fill, 0.5f);
    }
    EXPECT_FLOAT_EQ(v.worldUi[0].position.z, 10);
    EXPECT_FLOAT_EQ(v.worldUi[1].position.x, 4);

    // The plates lie across the camera's view: the frame spans
    // the whole width, the half-full fill half of the inside from the left.
    const render::WorldUiItem& b = v.worldUi[0];
    // Measures a plate in the camera's own axes. Turning a corner by the conjugate of the camera's
    // rotation undoes that rotation, so x becomes the distance across the view and z the depth.
    // Equal depth at the corners means that the plate squarely faces the camera.
    auto span = [&](std::size_t layer) {
        const std::vector<render::Vertex> q = render::worldUiPlate(b, layer, v.camera);
        float lo = 1e9f, hi = -1e9f, zLo = 1e9f, zHi = -1e9f;
        for (const render::Vertex& p : q) {
            const Vec3 local = v.camera.rotation.conjugate().rotate(Vec3{p.px, p.py, p.pz} - b.position);
            lo = std::min(lo, local.x), hi = std::max(hi, local.x);
            zLo = std::min(zLo, local.z), zHi = std::max(zHi, local.z);
        }
        EXPECT_NEAR(zHi - zLo, 0, 1e-4f);  // flat, facing the camera
        return std::pair{lo, hi};
    };
    const auto [f0, f1] = span(0);
    EXPECT_NEAR(f1 - f0, b.width, 1e-4f);
    const auto [g0, g1] = span(1);
    // The border is 0.18 of the bar's height on each side. The fill starts one border in from the
    // frame's left edge, and at a fill of 0.5 it is half of the width left between the borders.
    const float border = b.height * 0.18f;
    EXPECT_NEAR(g0, f0 + border, 1e-4f);
    EXPECT_NEAR(g1 - g0, (b.width - 2 * border) * 0.5f, 1e-4f);
}

TEST(WindowRender, PosesFollowStatesAndMotion) {
    struct Case {
        const char* state;
        float stateTime, speed;
        const char* label;
    };
    // A named state such as Walk or Run sets its pose even while standing still, whereas Idle
    // gives way to the speed: 2 walks and 6 runs. Death keeps its pose although the speed is 3, so
    // a body that is still moving does not get up and walk.
    const Case cases[] = {
        {"Idle", 0, 0, "idle"},     {"Idle", 0, 2, "walk"},   {"Walk", 0, 0, "walk"},
        {"Idle", 0, 6, "run"},      {"Run", 0, 0, "run"},     {"Attack1_1", 0.2f, 0, "attack"},
        {"Eat", 1, 0, "eat"},       {"Drink", 1, 0, "drink"}, {"Roar", 0, 0, "roar"},
        {"Drumming", 0, 0, "roar"}, {"Death", 2, 3, "death"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(render::poseFor(c.state, c.stateTime, c.speed, 1.3f).label, c.label) << c.state;
    // Falling over takes time: under half way down at 0.1 seconds and flat by 2.
    EXPECT_FLOAT_EQ(render::poseFor("Death", 2, 0, 0).lying, 1);
    EXPECT_LT(render::poseFor("Death", 0.1f, 0, 0).lying, 0.5f);
    EXPECT_LT(render::poseFor("Attack", 0.2f, 0, 0).armR, -1);  // the punching arm swings forward
    EXPECT_GT(render::poseFor("Eat", 1, 0, 0).body, 0.5f);      // bent down to the food
}

TEST(WindowRender, MeshesAreClosedOutwardAndModelsResolve) {
    for (const char* name : {"cube", "sphere", "cylinder", "capsule", "cone", "rock_mesh"}) {
        const render::MeshData* m = render::primitiveMesh(name);
        ASSERT_NE(m, nullptr) << name;
        EXPECT_GT(m->triangleCount(), 0) << name;
        Vec3 lo = m->boundsMin(), hi = m->boundsMax();
        Vec3 centre = (lo + hi) * 0.5f;
        // The vertices come in threes without an index list, so a step of 3 is one triangle. Its
        // normal must not point towards the centre of the mesh's box. A triangle turned the wrong
        // way round would be lit from the wrong side or dropped by back-face culling.
        for (std::size_t i = 0; i < m->vertices.size(); i += 3) {
            const auto& a = m->vertices[i];
            Vec3 mid{(a.px + m->vertices[i + 1].px + m->vertices[i + 2].px) / 3,
                     (a.py + m->vertices[i + 1].py + m->vertices[i + 2].py) / 3,
                     (a.pz + m->vertices[i + 1].pz + m->vertices[i + 2].pz) / 3};
            EXPECT_GE(dot(Vec3{a.nx, a.ny, a.nz}, mid - centre), -1e-4f) << name << " triangle " << i / 3;
        }
    }
    const render::MeshData* cube = render::primitiveMesh("cube");
    EXPECT_EQ(cube->boundsMin(), (Vec3{-0.5f, -0.5f, -0.5f}));
    EXPECT_EQ(cube->boundsMax(), (Vec3{0.5f, 0.5f, 0.5f}));
    const render::MeshData* rock = render::primitiveMesh("rock_mesh");  // fills the unit box of a blocker
    EXPECT_GE(rock->boundsMin().y, -0.5f);
    EXPECT_LE(rock->boundsMax().x, 0.5f);
    for (const std::string& name : render::composedModelNames()) {
        const render::Model* m = render::modelFor(name);
        ASSERT_NE(m, nullptr) << name;
        EXPECT_EQ(m->name, name);
        // Parts name their mesh by string, so a misspelt name would not show up when compiling;
        // looking each one up here catches it.
        for (const auto& p : m->parts)
            EXPECT_NE(render::primitiveMesh(p.mesh), nullptr) << name << ": " << p.mesh;
    }
    for (const char* name :
         {"gorilla", "tiger", "barbarian", "tree", "rock", "banana", "bridge", "plank", "terrain", "water"})
        EXPECT_NE(render::modelFor(name), nullptr) << name;
    EXPECT_TRUE(render::modelFor("gorilla")->animated);
    EXPECT_EQ(render::modelFor("no-such-mesh"), nullptr);
}

TEST(WindowInput, KeysBecomeAxisAndControls) {
    window::InputMapper m;
    Input in;
    m.keyDown("W");
    m.keyDown("D");
    m.apply(in, false);
    // Two keys would give an axis of (1, 1), of length 1.41. It is brought back to length 1, which
    // leaves sqrt(0.5) on either axis.
    EXPECT_NEAR(in.axis.x, std::sqrt(0.5f), 1e-5);  // diagonals are not faster
    EXPECT_NEAR(in.axis.y, std::sqrt(0.5f), 1e-5);
    EXPECT_TRUE(in.isHeld("stick"));
    m.keyDown("Left Shift");
    m.keyDown("Mouse Left");
    m.apply(in, false);
    EXPECT_TRUE(in.wasPressed("run"));
    EXPECT_TRUE(in.wasPressed("attack"));
    // Ends the frame, which clears the pressed and released marks but keeps what is held. Applying
    // the same keys again must then not count as a new press.
    in.endFrame();
    m.apply(in, false);
    EXPECT_FALSE(in.wasPressed("run"));  // held, pressed once
    EXPECT_TRUE(in.isHeld("run"));
    // A covering panel lets everything go.
    m.apply(in, true);
    EXPECT_EQ(in.axis, Vec3{});
    EXPECT_TRUE(in.wasReleased("run"));
    EXPECT_TRUE(in.wasReleased("stick"));
    EXPECT_FALSE(in.isHeld("attack"));

    // Rebinding: attack on K only.
    window::Bindings b = window::DesktopSettings::defaultBindings();
    b["attack"] = {"K"};
    m.setBindings(b);
    EXPECT_EQ(m.controlForKey("K"), "attack");
    EXPECT_EQ(m.controlForKey("J"), "");
    EXPECT_EQ(m.controlForKey("Escape"), "pause");
    // W, D, Left Shift and the mouse button have been down since the start of the test. They are
    // let go here so that the axis below comes from the pad alone, and a new Input keeps the
    // earlier held controls out of it.
    m.releaseAll();
    m.padX = -1;
    m.padControls.insert("pick");
    Input pad;
    m.apply(pad, false);
    EXPECT_FLOAT_EQ(pad.axis.x, -1);
    EXPECT_TRUE(pad.wasPressed("pick"));

    // The mouse dragging the on-screen stick and holding the run button.
    m.padX = 0;
    m.padControls.clear();
    m.pointerStick = true;
    // The offset has length 0.5, which is under 1, so it passes through unscaled and half a push
    // stays half a push.
    m.pointerX = 0.3f, m.pointerY = -0.4f;
    m.pointerControls = {"run"};
    Input mouse;
    m.apply(mouse, false);
    EXPECT_FLOAT_EQ(mouse.axis.x, 0.3f);
    EXPECT_FLOAT_EQ(mouse.axis.y, -0.4f);
    EXPECT_TRUE(mouse.isHeld("run"));
    // pointerX and pointerY keep their old values here. The stick must still be let go, because
    // the flag decides whether the pointer drives it. The same Input is used again, since a
    // release shows up only against what was held before.
    m.pointerStick = false;
    m.pointerControls.clear();
    m.apply(mouse, false);
    EXPECT_TRUE(mouse.wasReleased("run"));
    EXPECT_FALSE(mouse.isHeld("stick"));
}

TEST(WindowSettings, SavesLoadsAndReportsBadEntries) {
    fs::path dir = fs::temp_directory_path() / ("canopy_desktop_settings_test-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    // The canopy directory does not exist yet. A missing file must load as the defaults without a
    // warning, as on a first start, and save() has to create the directories on the way.
    const std::string path = (dir / "canopy" / "desktop.json").string();
    std::vector<std::string> warnings;
    window::DesktopSettings fresh = window::DesktopSettings::load(path, warnings);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(fresh.width, 1280);

    window::DesktopSettings s;
    s.width = 1600, s.height = 900, s.fullscreen = true, s.uiScale = 1.25f;
    s.bindings["drop"] = {"H", "Mouse Right"};
    std::string err;
    ASSERT_TRUE(s.save(path, err)) << err;
    window::DesktopSettings back = window::DesktopSettings::load(path, warnings);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(back.width, 1600);
    EXPECT_EQ(back.height, 900);
    EXPECT_TRUE(back.fullscreen);
    EXPECT_FLOAT_EQ(back.uiScale, 1.25f);
    EXPECT_EQ(back.bindings["drop"], (std::vector<std::string>{"H", "Mouse Right"}));

    struct Case {
        const char* text;
        const char* warning;
    };
    const Case cases[] = {
        {"{not json", "not valid JSON"},
        {"[1, 2]", "expected an object"},
        {R"({"width": 12})", "\"width\" must be a number from 320"},
        {R"({"uiScale": "big"})", "\"uiScale\" must be a number"},
        {R"({"fullscreen": 1})", "\"fullscreen\" must be true or false"},
        {R"({"bindings": {"jump": ["Space"]}})", "unknown control \"jump\""},
        {R"({"bindings": {"run": "Left Shift"}})", "\"run\" must be a list of key names"},
    };
    for (const Case& c : cases) {
        // Opening the stream empties the file, which the save in the round before had filled with
        // settings, and the end of the statement closes it before load() reads it.
        std::ofstream(path) << c.text;
        std::vector<std::string> w;
        window::DesktopSettings d = window::DesktopSettings::load(path, w);
        ASSERT_EQ(w.size(), 1u) << c.text;
        EXPECT_NE(w[0].find(c.warning), std::string::npos) << w[0];
        EXPECT_NE(w[0].find(path), std::string::npos) << "names the file: " << w[0];
        // One bad entry must not cost the player the rest: the controls keep their default keys,
        // even where the bad entry was the list for run itself.
        EXPECT_EQ(d.bindings.at("run"), window::DesktopSettings::defaultBindings().at("run"));
        // What the player wrote survives the next save, beside the file and named in the warning.
        std::string err;
        ASSERT_TRUE(d.save(path, err)) << err;
        std::vector<fs::path> aside;
        // The name of the file put aside is not fixed, so it is found by its beginning; rfind from
        // position 0 matches at the start of the name or not at all. It is removed at the end of
        // the round, or the next case would count two.
        for (auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
            if (entry.path().filename().string().rfind("desktop.json.broken-", 0) == 0)
                aside.push_back(entry.path());
        ASSERT_EQ(aside.size(), 1u) << c.text;
        EXPECT_NE(w[0].find(aside[0].string()), std::string::npos) << w[0];
        std::ifstream kept(aside[0]);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), c.text);
        fs::remove(aside[0]);
    }
    // The default path has to follow this variable and add canopy/desktop.json, which is how path
    // was put together above. The environment belongs to the whole process, so the variable is
    // taken out again before other tests run.
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    EXPECT_EQ(window::DesktopSettings::defaultPath(), path);
    unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(dir);
}

TEST(WindowAudio, EveryClipHasASound) {
    struct Case {
        const char* clip;
        window::SoundKind kind;
    };
    // The last name is not a known clip and falls back to Blip, so an unknown clip still makes a
    // sound instead of staying silent.
    const Case cases[] = {
        {"menu_music", window::SoundKind::MenuMusic},      {"gameplay_music", window::SoundKind::Music},
        {"button_click", window::SoundKind::Click},        {"footsteps", window::SoundKind::Footsteps},
        {"wood_break", window::SoundKind::Wood},           {"punch_attack", window::SoundKind::Punch},
        {"success", window::SoundKind::Success},           {"gorilla_roar", window::SoundKind::Roar},
        {"gorilla_drinking", window::SoundKind::Drinking}, {"gorilla_eating", window::SoundKind::Eating},
        {"gorilla_dying", window::SoundKind::Dying},       {"whatever", window::SoundKind::Blip},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(window::soundKindFor(c.clip), c.kind) << c.clip;
        std::vector<int16_t> s = window::synthesize(c.kind, 22050);
        ASSERT_GT(s.size(), 1000u) << c.clip;
        int peak = 0;
        double energy = 0;
        // Sums the squares in a double, since one loud sample squared is already near 1e9 and
        // thousands of them would overflow an int. A mean above 1e4 is an effective level above
        // 100, which a single spike in an otherwise silent clip would hardly reach.
        for (int16_t v : s) peak = std::max(peak, std::abs(static_cast<int>(v))), energy += double(v) * v;
        EXPECT_GT(peak, 3000) << c.clip << " is audible";
        EXPECT_LE(peak, 30000) << c.clip << " does not clip";
        EXPECT_GT(energy / s.size(), 1e4) << c.clip;
    }
    std::vector<uint8_t> wav = window::wavFile({1, -1, 2}, 22050);
    // A WAV header takes 44 bytes, and three samples of 16 bits take 6. The four bytes between
    // RIFF and WAVE hold a size, which is why the second mark is looked for at 8.
    ASSERT_EQ(wav.size(), 44u + 6u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 12), "WAVE");
}

TEST(WindowAds, BannerSitsAtItsPosition) {
    using sdk::AdPosition;
    const sdk::AdSize smart = sdk::AdSize::smartBanner(), small = sdk::AdSize::banner();
    struct Case {
        AdPosition pos;
        sdk::AdSize size;
        render::UiRect want;
    };
    // 1280x720: 1 dp = 1.8 px; a 320x50 banner is 576x90 px.
    const Case cases[] = {
        {AdPosition::Bottom, smart, {0, 630, 1280, 720}},
        {AdPosition::Top, small, {352, 0, 928, 90}},
        {AdPosition::TopRight, small, {704, 0, 1280, 90}},
        {AdPosition::BottomLeft, small, {0, 630, 576, 720}},
        {AdPosition::Center, small, {352, 315, 928, 405}},
    };
    for (const Case& c : cases) {
        render::UiRect r = window::AdScreens::bannerRect(c.pos, c.size, 1280, 720);
        EXPECT_NEAR(r.x0, c.want.x0, 0.5);
        EXPECT_NEAR(r.y0, c.want.y0, 0.5);
        EXPECT_NEAR(r.x1, c.want.x1, 0.5);
        EXPECT_NEAR(r.y1, c.want.y1, 0.5);
    }
    window::AdScreens screens;
    // No ad has been shown on this object, so there is no time left to wait and nothing that could
    // be closed, whatever clock value is passed in.
    EXPECT_EQ(screens.remaining(10), 0);
    EXPECT_FALSE(screens.closable());
}

TEST(WindowCli, SizeOption) {
    struct Case {
        const char* text;
        bool ok;
        int w, h;
    };
    // The separator may be a capital X. 100x100 is well formed but refused as too small, and the
    // eight-digit width as too large. A letter among the digits spoils the whole text: 12a0 is not
    // read as 12.
    const Case cases[] = {{"1280x720", true, 1280, 720}, {"1920X1080", true, 1920, 1080},
                          {"100x100", false, 0, 0},      {"1280", false, 0, 0},
                          {"x720", false, 0, 0},         {"12a0x720", false, 0, 0},
                          {"99999999x720", false, 0, 0}};
    for (const Case& c : cases) {
        int w = 0, h = 0;
        EXPECT_EQ(window::parseSize(c.text, w, h), c.ok) << c.text;
        // Width and height are compared for accepted texts alone, so what parseSize leaves in them
        // after a refusal is not laid down here.
        if (c.ok) {
            EXPECT_EQ(w, c.w);
            EXPECT_EQ(h, c.h);
        }
    }
}

}  // namespace
}  // namespace canopy
#endif  // CANOPY_WINDOW
