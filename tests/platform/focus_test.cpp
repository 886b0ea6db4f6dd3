#include "platform/ui/focus.hpp"

#include <gtest/gtest.h>

#include <string>

namespace canopy {
namespace {

// A menu column on the left, a wide panel button to its right, and a Yes/No row below.
//   Play(0)   Shop(3)
//   Skins(1)         Far(4)
//   Exit(2)
//        Yes(5) No(6)
FocusRect box(float cx, float cy, float w = 200, float h = 60) {
    return {cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2};
}
const std::vector<FocusRect> kMenu = {
    box(150, 100), box(150, 200), box(150, 300), box(500, 110), box(900, 230), box(400, 450), box(650, 455),
};
const char* const kNames[] = {"Play", "Skins", "Exit", "Shop", "Far", "Yes", "No"};

TEST(FocusNavigation, MovesToTheNearestControlThatWay) {
    struct Case {
        int from;
        FocusMove move;
        int to;
    };
    const Case cases[] = {
        {0, FocusMove::Down, 1},   // straight down the column
        {1, FocusMove::Down, 2},   //
        {2, FocusMove::Up, 1},     //
        {0, FocusMove::Up, 0},     // nothing above: stays
        {0, FocusMove::Right, 3},  // across to the button level with it
        {1, FocusMove::Right, 3},  // Shop lies nearer than Far, whose row is closer
        {3, FocusMove::Left, 0},   // back to the one level with it, not Skins
        {3, FocusMove::Right, 4},  //
        {4, FocusMove::Right, 4},  // the right edge: stays
        {2, FocusMove::Down, 5},   // from the column into the Yes/No row
        {5, FocusMove::Right, 6},  //
        {6, FocusMove::Left, 5},   //
        {6, FocusMove::Up, 3},     // up from No: Shop above it beats Far off to the side
        {-1, FocusMove::Down, 0},  // no focus yet: the first in reading order
    };
    for (const Case& c : cases)
        EXPECT_EQ(nextFocus(kMenu, c.from, c.move), c.to)
            << "from " << (c.from < 0 ? "none" : kNames[c.from]) << " move " << static_cast<int>(c.move);
    EXPECT_EQ(nextFocus({}, -1, FocusMove::Down), -1);
}

TEST(FocusNavigation, TabWalksInReadingOrderAndWraps) {
    // Rows: Play+Shop (centres 10 apart), Skins+Far, Exit, Yes+No.
    const std::vector<int> order = readingOrder(kMenu);
    std::string walked;
    for (int i : order) walked += std::string(kNames[i]) + " ";
    EXPECT_EQ(walked, "Play Shop Skins Far Exit Yes No ");
    EXPECT_EQ(nextFocus(kMenu, 6, FocusMove::Next), 0);
    EXPECT_EQ(nextFocus(kMenu, 0, FocusMove::Previous), 6);
    EXPECT_EQ(nextFocus(kMenu, 3, FocusMove::Next), 1);
}

TEST(FocusNavigation, FocusStaysOnItsControlAndOtherwiseStartsAtTheTop) {
    auto h = [](uint32_t i) { return Handle{i, i}; };
    FocusNavigator nav;
    nav.setCandidates({{h(1), box(150, 300)}, {h(2), box(150, 100)}});
    EXPECT_EQ(nav.focused(), h(2));  // the topmost first
    EXPECT_TRUE(nav.move(FocusMove::Down));
    EXPECT_EQ(nav.focused(), h(1));
    EXPECT_FALSE(nav.move(FocusMove::Down));
    // A modal opens: only its controls are candidates, so focus moves inside it and stays there.
    nav.setCandidates({{h(7), box(400, 450)}, {h(8), box(650, 450)}});
    EXPECT_EQ(nav.focused(), h(7));
    EXPECT_FALSE(nav.move(FocusMove::Up));
    EXPECT_EQ(nav.focused(), h(7));
    // The same controls again (next frame): focus keeps its place.
    nav.move(FocusMove::Right);
    nav.setCandidates({{h(7), box(400, 450)}, {h(8), box(650, 450)}});
    EXPECT_EQ(nav.focused(), h(8));
    // A popup opens on its way out when it has one.
    nav.setCandidates({{h(20), box(400, 100)}, {h(21), box(400, 200)}, {h(22), box(400, 300), true}});
    EXPECT_EQ(nav.focused(), h(22));
    nav.setCandidates({{h(30), box(400, 100)}, {h(31), box(400, 50)}});
    EXPECT_EQ(nav.focused(), h(31));
    nav.setCandidates({});
    EXPECT_TRUE(nav.focused().empty());
}

}  // namespace
}  // namespace canopy
