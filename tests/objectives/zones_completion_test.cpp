// The level-completion record with its skin grant, and the bridge's plank placing, driven directly on
// a small hand-built level (no scene file, no frames unless a case needs delayed calls).
#include <gtest/gtest.h>

#include <memory>

#include "level/game_manager.hpp"
#include "objectives/drop_obects.hpp"
#include "objectives/level_completion.hpp"
#include "objectives/objectives_manager.hpp"
#include "platform/store/settings_store.hpp"
#include "services/constants.hpp"

using namespace canopy;

namespace {

// A store, an engine and the two managers, wired by hand. The store is declared first because the
// engine's config points at it, so it is built before the engine and destroyed after it.
struct Level {
    SettingsStore store = SettingsStore::inMemory();
    std::unique_ptr<Engine> e;
    GameManager* gm = nullptr;
    ObjectivesManager* om = nullptr;
    std::vector<GameObject*> pictures;

    explicit Level(int skins = 4) {
        EngineConfig cfg;
        cfg.store = &store;
        cfg.contentDir = CANOPY_CONTENT_DIR;
        e = std::make_unique<Engine>(cfg);
        GameObject& managers = e->createObject("Managers");
        gm = &managers.addComponent<GameManager>();
        om = &managers.addComponent<ObjectivesManager>();
        GameObject& panel = e->createObject("adPanel");
        // Both panels start hidden, so a test that finds one active knows the code under test
        // opened it.
        panel.setActive(false);
        gm->adPanel = &panel;
        GameObject& skinPanel = e->createObject("skinUnlockedPanel");
        skinPanel.setActive(false);
        gm->skinUnlockedPanel = &skinPanel;
        for (int i = 0; i < skins; ++i) {
            e->assets().addMaterial(Material{"skin" + std::to_string(i), {}, {}});
            // Material i and picture i belong to skin i. The two lists are matched by index, so
            // they have to be filled in the same order.
            gm->gorillaMaterials.push_back(e->assets().material("skin" + std::to_string(i)));
            GameObject& pic = e->createObject("pic" + std::to_string(i));
            pic.setActive(false);
            gm->gorillaSkinTexture.push_back(&pic);
            pictures.push_back(&pic);
        }
    }
    std::vector<bool> picturesShown() const {
        std::vector<bool> out;
        for (GameObject* p : pictures) out.push_back(p->activeSelf());
        return out;
    }
};

}  // namespace

// A first completion stores the status, writes the unlock key and grants the lowest skin whose key
// is not set: with 0 and 2 owned it grants 1. With every skin owned the level is still recorded
// and the result is -1. A repeated completion writes no unlock key and grants nothing.
TEST(ZonesCompletion, FirstCompletionGrantsTheFirstSkinNotOwnedOnce) {
    struct Case {
        const char* what;
        std::vector<int> owned;  // skins already unlocked
        bool alreadyCompleted;   // "levelStatus" + n already 1
        int granted;             // expected granted skin, -1 none
        bool unlockKeyWritten;
    };
    const Case cases[] = {
        {"fresh store", {}, false, 0, true},
        {"skins 0 and 1 owned", {0, 1}, false, 2, true},
        {"a gap is filled first", {0, 2}, false, 1, true},
        {"every skin owned", {0, 1, 2, 3}, false, -1, true},
        {"repeated completion", {0}, true, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new level for each row, so that neither stored keys nor shown pictures carry over.
        Level lv;
        for (int s : c.owned) lv.store.setInt(Constants::key("skinUnlocked", s), 1);
        if (c.alreadyCompleted) lv.store.setInt("levelStatus2", 1);

        EXPECT_EQ(recordLevelCompletion(2, "level3Unlocked"), c.granted);
        EXPECT_EQ(lv.store.getInt("levelStatus2", 0), 1);
        EXPECT_EQ(lv.store.hasKey("level3Unlocked"), c.unlockKeyWritten);
        EXPECT_EQ(lv.gm->isSkinUnlocked, c.granted >= 0);
        for (int s = 0; s < 4; ++s) {
            bool owned = std::find(c.owned.begin(), c.owned.end(), s) != c.owned.end() || s == c.granted;
            // Checks all the skins and not just the granted one, so an extra grant or a lost skin
            // would show too.
            EXPECT_EQ(lv.store.getInt(Constants::key("skinUnlocked", s), 0), owned ? 1 : 0) << "skin " << s;
            EXPECT_EQ(lv.picturesShown()[s], s == c.granted) << "picture " << s;
        }
    }
}

// Skin 0 is owned, so skin 1 is granted, but the picture list ends at index 0. The grant must be
// stored all the same, and the last log line has to name the list that is too short.
TEST(ZonesCompletion, MissingSkinPictureIsReportedAndTheSkinStillGranted) {
    Level lv;
    lv.gm->gorillaSkinTexture.resize(1);  // pictures for skin 0 only
    lv.store.setInt("skinUnlocked0", 1);
    EXPECT_EQ(recordLevelCompletion(1, "level2Unlocked"), 1);
    EXPECT_EQ(lv.store.getInt("skinUnlocked1", 0), 1);
    ASSERT_FALSE(lv.e->services.log.lines().empty());
    EXPECT_NE(lv.e->services.log.lines().back().find("gorillaSkinTexture"), std::string::npos);
}

namespace {

// Adds a bridge with four hidden pieces and four planks. Pieces are named from 0 and planks from
// 1, so planks[0] is Plank1 and goes with findPlank1. The game starts as running so that finishing
// the bridge can be seen to stop it.
struct Bridge : Level {
    DropObects* bridge = nullptr;
    std::vector<GameObject*> pieces, planks;
    Bridge() {
        GameObject& b = e->createObject("Bridge");
        bridge = &b.addComponent<DropObects>();
        for (int i = 0; i < 4; ++i) {
            GameObject& piece = e->createObject("Piece" + std::to_string(i), &b);
            piece.setActive(false);
            pieces.push_back(&piece);
            GameObject& plank = e->createObject("Plank" + std::to_string(i + 1));
            plank.tag = "plank";
            planks.push_back(&plank);
            bridge->bridgePieces.push_back(&piece);
            bridge->planks.push_back(&plank);
        }
        om->gameStarted = true;
    }
    std::vector<bool> flags() const {
        return {om->findPlank1, om->findPlank2, om->findPlank3, om->findPlank4};
    }
    int piecesShown() const {
        int n = 0;
        for (GameObject* p : pieces) n += p->activeSelf() ? 1 : 0;
        return n;
    }
};

}  // namespace

// Placing a plank hides it, and then the flag of each inactive plank is raised. With plank 4
// already hidden, placing plank 3 sets flags 3 and 4 although only one piece is placed and
// counted. The flags and plankCount can therefore disagree.
TEST(ZonesBridge, PlacingPlanksFlagsExactlyTheInactivePlanks) {
    Bridge b;
    b.planks[3]->setActive(false);  // plank 4 is somewhere not in play (picked up and hidden)
    b.bridge->plankEntered(*b.planks[2]);
    EXPECT_EQ(b.bridge->totalPlacedPieces, 1);
    EXPECT_EQ(b.om->plankCount, 1);
    EXPECT_EQ(b.piecesShown(), 1);
    EXPECT_FALSE(b.planks[2]->activeSelf());
    EXPECT_EQ(b.flags(), (std::vector<bool>{false, false, true, true}));

    b.bridge->plankEntered(*b.planks[0]);
    EXPECT_EQ(b.flags(), (std::vector<bool>{true, false, true, true}));
    EXPECT_EQ(b.piecesShown(), 2);
    // No frame runs in this test, so the delayed call can only be seen as pending, not by its
    // effect.
    EXPECT_TRUE(b.om->isInvoking<&ObjectivesManager::delayAdEnable>());  // the task button comes back in its
                                                                         // paid form
    EXPECT_FALSE(b.om->isInvoking<&ObjectivesManager::delayEnable>());
    EXPECT_TRUE(b.om->gameStarted);
    EXPECT_FALSE(b.store.hasKey("levelStatus3"));
}

// A plank is remembered once placed, so showing it again and re-entering adds nothing. The fourth
// distinct plank completes the bridge: the game stops, the level status and next unlock are
// stored, and the panel is scheduled. A fifth plank is then left visible.
TEST(ZonesBridge, APlankCountsOnceAndEntriesAfterTheBridgeIsWholeAreIgnored) {
    Bridge b;
    b.bridge->plankEntered(*b.planks[0]);
    b.planks[0]->setActive(true);  // the same plank again (a second collider, or re-shown)
    b.bridge->plankEntered(*b.planks[0]);
    EXPECT_EQ(b.bridge->totalPlacedPieces, 1);
    EXPECT_EQ(b.om->plankCount, 1);

    for (int k = 1; k < 4; ++k) b.bridge->plankEntered(*b.planks[k]);
    EXPECT_EQ(b.bridge->totalPlacedPieces, 4);
    EXPECT_EQ(b.piecesShown(), 4);
    EXPECT_FALSE(b.om->gameStarted);
    EXPECT_TRUE(b.gm->levelEnded);
    EXPECT_EQ(b.store.getInt("levelStatus3", 0), 1);
    EXPECT_EQ(b.store.getInt("level4Unlocked", 0), 1);
    // The default of -1 tells a stored 0 apart from a key that was never written.
    EXPECT_EQ(b.store.getInt("gotoSkinSelection", -1), 0);
    EXPECT_TRUE(b.bridge->isInvoking<&DropObects::showPanel>());

    GameObject& extra = b.e->createObject("Plank5");
    extra.tag = "plank";
    b.bridge->plankEntered(extra);
    EXPECT_EQ(b.bridge->totalPlacedPieces, 4);
    EXPECT_EQ(b.om->plankCount, 4);
    EXPECT_TRUE(extra.activeSelf());  // not taken by a finished bridge
}

// The bridge is whole when its pieces run out, whatever the number of planks. With two pieces and
// four planks the second placing completes the level, and the third is ignored.
TEST(ZonesBridge, AShorterBridgeIsWholeAtItsLastPiece) {
    Bridge b;
    b.bridge->bridgePieces.resize(2);
    b.bridge->plankEntered(*b.planks[0]);
    b.bridge->plankEntered(*b.planks[1]);
    EXPECT_EQ(b.bridge->totalPlacedPieces, 2);
    EXPECT_EQ(b.store.getInt("levelStatus3", 0), 1);
    b.bridge->plankEntered(*b.planks[2]);
    EXPECT_EQ(b.bridge->totalPlacedPieces, 2);
}

// Calls showPanel directly instead of waiting for its delay. The bridge belongs to the third
// level, so the text is entry 2 of the zero-based list. The skin panel opens only while
// isSkinUnlocked is set, which the second call shows.
TEST(ZonesBridge, ShowPanelOpensTheCompletePanelWithTheThirdText) {
    Bridge b;
    GameObject& textObj = b.e->createObject("Text");
    Text& text = textObj.addComponent<Text>();
    b.gm->completePanelText = &text;
    b.gm->levelCompleteText = {"zero", "one", "two"};
    b.store.setInt("levelStatus3", 0);
    b.bridge->showPanel();
    EXPECT_EQ(text.text, "two");
    EXPECT_TRUE(b.gm->adPanel->activeSelf());
    EXPECT_FALSE(b.gm->skinUnlockedPanel->activeSelf());
    b.gm->isSkinUnlocked = true;
    b.bridge->showPanel();
    EXPECT_TRUE(b.gm->skinUnlockedPanel->activeSelf());
}
