// Creatures and combat in the gameplay scene: the tiger's chase bands and idle draw, the barbarian's
// death and the axe it leaves, the player's hit zone, the trees and the mesh explosion.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "creatures/attack_gorilla.hpp"
#include "creatures/decrease_health.hpp"
#include "creatures/enemy.hpp"
#include "creatures/tree_cutting.hpp"
#include "creatures/wood_impact_script.hpp"
#include "level/game_manager.hpp"
#include "objectives/objectives_manager.hpp"
#include "platform/core/scene_loader.hpp"
#include "platform/engine.hpp"
#include "platform/physics/physics_world.hpp"
#include "platform/physics/world_systems.hpp"
#include "platform/sdk/mesh_explosion.hpp"
#include "platform/store/settings_store.hpp"
#include "services/sound_manger.hpp"
#include "support/gameplay_scene.hpp"

namespace canopy {
namespace {

constexpr double kDt = 1.0 / 60.0;

// Loads the gameplay scene of a level, lets it run for 0.6 s, then switches on the named creatures
// group and runs one more frame before the test body touches anything. A path that finds nothing
// is passed over here, so tests check the creatures they fetch.
struct Level : fixtures::GameplayScene {
    explicit Level(int level, const char* creatures) : GameplayScene(level) {
        EXPECT_TRUE(loaded()) << loadError;
        run(0.6);
        // The creatures group switched on with the level's content.
        if (GameObject* g = e->objectAtPath(creatures)) g->setActive(true);
        run(kDt);
    }
    // Dereferences the singleton without a check, so it may be used only while the scene's
    // GameManager exists.
    GameManager& gm() const { return *GameManager::instance.get(); }
    ObjectivesManager& om() const { return *ObjectivesManager::Instance.get(); }
};

// A collider that the component handlers receive as "the other side".
Collider& taggedCollider(Engine& e, const std::string& tag, GameObject* parent = nullptr) {
    // The parent matters: the handlers judge a contact by its tag and by which creature or player
    // stands above the collider.
    GameObject& o = e.createObject("Other", parent);
    o.tag = tag;
    auto& c = o.addComponent<SphereCollider>();
    c.isTrigger = true;
    c.setEnabled(false);  // keep it out of the physics steps; handlers are called directly
    return c;
}

// ---------------- tiger ----------------

TEST(TigerIdleDraw, FewerThanTwoValuesDrawZeroAtOnceOtherwiseNeverTheCurrentNorTheLast) {
    Level lv(3, "CreaturesLevel3");
    // With up to two values the answer is 0 whatever the current index is, even when that is 0
    // itself or, like 5, out of range.
    for (int n : {0, 1, 2})
        for (int current : {0, 1, 5})
            EXPECT_EQ(AttackGorilla::drawIdle(n, current), 0) << n << " " << current;
    // Of the values 0, 1 and 2, the current 0 and the last 2 are both ruled out, which leaves only
    // 1.
    for (int i = 0; i < 50; ++i) EXPECT_EQ(AttackGorilla::drawIdle(3, 0), 1);
    std::set<int> seen;
    for (int i = 0; i < 400; ++i) {
        int r = AttackGorilla::drawIdle(5, 2);
        // Of 0 to 4, the current 2 and the last 4 are ruled out.
        EXPECT_TRUE(r == 0 || r == 1 || r == 3) << r;
        seen.insert(r);
    }
    // All three allowed values must turn up; with 400 draws, a fair draw has practically no chance
    // of missing one.
    EXPECT_EQ(seen.size(), 3u);
}

TEST(TigerIdleDraw, TwoClipsMadeInCodeKeepPlayingTheFirstAndAreReported) {
    Level lv(3, "CreaturesLevel3");
    GameObject& o = lv.e->createObject("CodeTiger");
    // Kept inactive while the fields are filled in, so that the tiger first wakes with its lists
    // complete.
    o.setActive(false);
    o.addComponent<Animator>().controller = lv.e->assets().animator("Tiger");
    auto& t = o.addComponent<AttackGorilla>();
    t.animController = o.getComponent<Animator>();
    t.animationsList = {"sit", "look"};
    t.animClips = {lv.e->assets().clip("tiger_sit"), lv.e->assets().clip("tiger_look")};
    // A player at or beyond this distance is not engaged, so zero rules out a chase that would
    // disturb the idle clips.
    t.remainingDistance = 0;
    o.setActive(true);
    EXPECT_THAT(
        lv.e->services.log.lines(),
        testing::Contains(testing::HasSubstr("CodeTiger\": animClips needs at least 3 idle clips, has 2")));
    lv.run(10);  // three idle changes
    // Each change draws from two clips and so gets 0, which is "sit", the first entry of the list.
    EXPECT_EQ(t.currentAnim, 0);
    EXPECT_EQ(o.getComponent<Animator>()->state(), "sit");
}

TEST(TigerIdleDraw, SceneContentWithTooFewClipsIsRejectedByName) {
    Level lv(3, "CreaturesLevel3");
    // The process id keeps test processes that run at the same time from sharing the file.
    const auto file = std::filesystem::temp_directory_path() /
                      ("canopy_creatures_two_clips-" + std::to_string(::getpid()) + ".json");
    {
        std::ofstream out(file);
        out << R"({"scene": "T", "objects": [{"name": "Den", "children": [{"name": "Tiger", "components": [
               {"type": "AttackGorilla", "animationsList": ["idle", "sit"],
                "animClips": ["tiger_idle", "tiger_sit"]}]}]}]})";
    }
    SceneLoader loader(*lv.e);
    auto parsed = loader.parseFile(file.string());
    ASSERT_TRUE(parsed);
    // The JSON is well formed, so parsing succeeds; it is the build that turns the short list
    // down, naming the object's path, the field and the reason.
    EXPECT_FALSE(loader.build(*parsed));
    EXPECT_THAT(loader.error(), testing::HasSubstr("Den/Tiger"));
    EXPECT_THAT(loader.error(), testing::HasSubstr("animClips"));
    EXPECT_THAT(loader.error(), testing::HasSubstr("needs at least 3 idle clips"));
    std::filesystem::remove(file);
}

// The per-frame decision for a player straight ahead at distance d, from a running or stopped agent.
TEST(TigerChase, StopsBelowTheAttackDistanceRunsBeyondTheBandAndKeepsItsStateInside) {
    struct Case {
        float remaining, attack, plus;
        bool startStopped;
        float d;
        bool stopped;
        const char* state;  // "" = unchanged
    };
    // With 15/2/1 the tiger stops below 2, keeps its state from 2 to 3, runs beyond 3 and ignores
    // the player from 15 on. With 3/6/6 the engagement already ends at 3, below the attack
    // distance of 6, so running is never reached; the rows with 20 widen the engage distance to
    // reach the 6 to 12 band.
    const Case cases[] = {
        {15, 2, 1, false, 1.5f, true, "attack"},  // authored tuning: close range attacks
        {15, 2, 1, false, 2.5f, false, ""},       // inside the band: keeps running
        {15, 2, 1, true, 2.5f, true, "attack"},   // inside the band: stays stopped (and attacks)
        {15, 2, 1, true, 3.5f, false, "run"},     // beyond the band: runs again
        {15, 2, 1, true, 16.f, true, ""},         // outside the engage distance: nothing
        {3, 6, 6, false, 2.9f, true, "attack"},   // defaults: every engagement stops and attacks
        {3, 6, 6, false, 1.0f, true, "attack"},
        {20, 6, 6, false, 9.f, false, ""},  // 6..12 band of the defaults, reachable only here
        {20, 6, 6, true, 9.f, true, "attack"},
        {20, 6, 6, true, 12.5f, false, "run"},
    };
    Level lv(3, "CreaturesLevel3");
    AttackGorilla* t = AttackGorilla::instance.get();
    ASSERT_TRUE(t);
    // A hit starts a retreat after this delay, so a large value keeps one from starting between
    // the cases.
    t->damageImplimentTime = 1000;  // no retreat while the cases run
    NavMeshAgent* agent = t->agent.get();
    ASSERT_TRUE(agent);
    Animator* anim = t->animController.get();
    GameObject& tiger = t->gameObject();
    for (const Case& c : cases) {
        t->remainingDistance = c.remaining;
        t->attackDistance = c.attack;
        t->attackPlusDistance = c.plus;
        t->doAttack = false;
        tiger.setPosition({131, 0, 149});
        tiger.setEulerAngles({0, 0, 0});
        // The agent is moved along with the object, so that both start the case from the same
        // place.
        agent->Warp(tiger.position());
        agent->setStopped(c.startStopped);
        // "sit" serves as a marker: a decision would replace it with "attack" or "run", so finding
        // it afterwards means that the state was left alone.
        anim->Play("sit");
        // The tiger's angles are zero and it faces +z, so this offset puts the player straight
        // ahead at exactly d.
        lv.player()->setPosition(tiger.position() + Vec3{0, 0, c.d});
        lv.run(kDt);
        const std::string what = std::to_string(c.remaining) + "/" + std::to_string(c.attack) + "/" +
                                 std::to_string(c.plus) + " d=" + std::to_string(c.d);
        EXPECT_EQ(agent->isStopped(), c.stopped) << what;
        EXPECT_EQ(anim->state(), *c.state ? std::string(c.state) : std::string("sit")) << what;
        // The tolerance leaves room for what the tiger moves within the frame.
        EXPECT_NEAR(t->distance, c.d, 0.2f) << what;
        // The guidance line shows only outside the engage distance.
        EXPECT_EQ(lv.gm().LineRenderer->getComponent<LineRenderer>()->startWidth,
                  c.d >= c.remaining ? 0.2f : 0.f)
            << what;
    }
}

TEST(TigerChase, WithoutAPlayerItNeitherChasesNorTouchesTheLine) {
    Level lv(3, "CreaturesLevel3");
    AttackGorilla* t = AttackGorilla::instance.get();
    ASSERT_TRUE(t);
    // Near enough to be engaged but too far to attack, so the agent must be running before the
    // player is taken away.
    lv.player()->setPosition(t->gameObject().position() + Vec3{0, 0, 5});
    lv.run(kDt);
    ASSERT_FALSE(t->agent->isStopped());
    lv.e->destroy(lv.player());
    // Destruction takes effect with the frame, after which the objectives manager no longer has a
    // current player.
    lv.run(kDt);
    ASSERT_EQ(lv.om().currentPlayer.get(), nullptr);
    auto* line = lv.gm().LineRenderer->getComponent<LineRenderer>();
    // An engaging tiger would set the width to 0, so a width of 0.2 that survives the next second
    // shows that the line was not written.
    line->startWidth = 0.2f;
    const float before = t->distance;
    lv.run(1);
    EXPECT_EQ(t->distance, before);
    EXPECT_EQ(line->startWidth, 0.2f);
    // A tiger switched on with no player keeps its agent stopped.
    GameObject& tiger = t->gameObject();
    tiger.setActive(false);
    tiger.setActive(true);
    EXPECT_TRUE(t->agent->isStopped());
}

TEST(TigerClaws, TwoContactsWithinTheHitDelayScheduleOneRetreatAndBothHurt) {
    Level lv(3, "CreaturesLevel3");
    AttackGorilla* t = AttackGorilla::instance.get();
    ASSERT_TRUE(t);
    decreaseHealth* marker = decreaseHealth::instance.get();
    ASSERT_TRUE(marker);
    GameObject* paw = t->gameObject().findChild("PawLeft");
    ASSERT_TRUE(paw);
    Collider& claw = *paw->getComponent<SphereCollider>();
    const float health = lv.gm().currentHealth;
    marker->onTriggerEnter(claw);
    EXPECT_TRUE(t->attacked);
    // Half of the 1.2 s hit delay, so the second contact arrives while the first is still pending.
    lv.run(0.6);
    marker->onTriggerEnter(claw);
    // Both contacts cost health, 5 and then 5.25, although only the first one is accepted by
    // DamageReceived.
    EXPECT_NEAR(lv.gm().currentHealth, health - 5 - 5.25f, 1e-4);
    EXPECT_FALSE(t->DamageReceived()) << "still processing the first hit";
    lv.run(0.65);  // 1.25 s after the first contact
    EXPECT_TRUE(t->doAttack);
    EXPECT_FALSE(t->attacked);
    lv.run(2.9);  // 4.15 s: the retreat started at 1.2 s lasts doAttackLater (3 s)
    EXPECT_TRUE(t->doAttack);
    // At 4.25 s the single retreat is over, since 1.2 + 3 = 4.2. One scheduled by the second
    // contact at 0.6 s would last from 1.8 to 4.8 s and would still show here.
    lv.run(0.1);
    EXPECT_FALSE(t->doAttack) << "one retreat of doAttackLater";
    lv.run(1.0);
    EXPECT_FALSE(t->doAttack) << "no second retreat";
}

// ---------------- the player's hit zone ----------------

TEST(HitZone, OnlyLivingBarbarianAxesAndTigerClawsHurt) {
    Level lv(1, "CreaturesLevel1");
    Enemy* barbarian = lv.e->findObjectOfType<Enemy>();
    ASSERT_TRUE(barbarian);
    // A tiger of level 3 in the same run, for its claws.
    GameObject* den = lv.e->objectAtPath("CreaturesLevel3");
    ASSERT_TRUE(den);
    den->setActive(true);
    AttackGorilla* tiger = AttackGorilla::instance.get();
    ASSERT_TRUE(tiger);
    // Keeps the tiger from engaging the player by itself, so that the health lost in a case comes
    // from the direct handler call.
    tiger->remainingDistance = 0;
    decreaseHealth* marker = decreaseHealth::instance.get();
    struct Case {
        const char* tag;
        GameObject* under;
        float barbarianHealth, tigerHealth;
        bool hurts;
    };
    GameObject& loose = lv.e->createObject("Loose");
    // Each hurting row has near twins that differ in tag, owner or health. Health can drop below
    // zero, as punches are not clamped, so -25 must count as dead just like 0.
    const Case cases[] = {
        {"axe", &barbarian->gameObject(), 100, 100, true},
        {"axe", &barbarian->gameObject(), 0, 100, false},
        {"axe", &barbarian->gameObject(), -25, 100, false},
        {"prop", &barbarian->gameObject(), 100, 100, false},
        {"axe", &loose, 100, 100, false},
        {"claw", &tiger->gameObject(), 100, 100, true},
        {"claw", &tiger->gameObject(), 100, 0, false},
        {"claw", &loose, 100, 100, false},
        {"punch", &barbarian->gameObject(), 100, 100, false},
        {"Untagged", &tiger->gameObject(), 100, 100, false},
    };
    for (const Case& c : cases) {
        barbarian->health = c.barbarianHealth;
        tiger->health = c.tigerHealth;
        // A hit still being processed makes the tiger refuse the next, so both the flag and the
        // delayed call left by an earlier claw row are cleared.
        tiger->attacked = false;
        tiger->cancelInvoke();
        Collider& other = taggedCollider(*lv.e, c.tag, c.under);
        // Read anew for each row, because the damage adds up over the cases.
        const float before = lv.gm().currentHealth;
        marker->onTriggerEnter(other);
        EXPECT_EQ(lv.gm().currentHealth < before, c.hurts) << c.tag << " under " << c.under->name;
        // Claws have a second effect: the tiger is told of its hit, and this must happen exactly
        // when the player is hurt.
        if (std::string(c.tag) == "claw") {
            EXPECT_EQ(tiger->attacked, c.hurts) << "DamageReceived";
        }
        lv.e->destroy(&other.gameObject());
        // Lets the destroyed collider go before the next row adds its own.
        lv.run(kDt);
    }
}

// ---------------- the barbarian ----------------

TEST(Barbarian, DeathLeavesTheAxeInTheRightHandAtItsLocalPoseOnce) {
    Level lv(1, "CreaturesLevel1");
    Enemy* b = lv.e->findObjectOfType<Enemy>();
    ASSERT_TRUE(b);
    GameObject* hand = lv.player()->findChild("RightHand");
    ASSERT_TRUE(hand);
    // The killed barbarian puts its axe into the hand named by the decreaseHealth above the fist,
    // so this has to be set before the deadly punch.
    decreaseHealth::instance->rightHand = hand;
    // Placed under the player, because a punch without a decreaseHealth above it is ignored.
    Collider& fist = taggedCollider(*lv.e, "punch", lv.player());
    // A punch takes 25: the first leaves 5, shown as 0.05 of a full 100 on the bar, and the second
    // leaves -20 and kills.
    b->health = 30;
    b->onTriggerEnter(fist);
    EXPECT_FLOAT_EQ(b->health, 5);
    EXPECT_FLOAT_EQ(b->healthBar->fillAmount(), 0.05f);
    EXPECT_EQ(hand->childCount(), 0);
    b->onTriggerEnter(fist);
    ASSERT_EQ(hand->childCount(), 1);
    GameObject* copy = hand->child(0);
    EXPECT_EQ(copy->name, "AxeFull");
    EXPECT_EQ(copy->localPosition(), (Vec3{-0.09f, -0.109f, 0.226f}));
    const Quat want = Quat::euler({180, -130, 0});
    const Quat got = copy->localRotation();
    // A quaternion and its negative describe the same rotation, so the absolute dot product is
    // compared with 1 instead of the components.
    EXPECT_NEAR(std::fabs(want.x * got.x + want.y * got.y + want.z * got.z + want.w * got.w), 1.0, 1e-5);
    EXPECT_EQ(copy->localScale(), (Vec3{0.06874429f, 0.06874429f, 0.06874423f}));
    GameObject* edge = copy->findChild("Axe_2");
    ASSERT_TRUE(edge);
    // The copy loses the "axe" tag and its collider is off, so the weapon in the player's own hand
    // does not act as a barbarian's axe.
    EXPECT_EQ(edge->tag, "prop");
    EXPECT_FALSE(edge->getComponent<BoxCollider>()->enabled());
    EXPECT_TRUE(lv.om().barbarianKilled);
    // Dead: further punches and the player's body change nothing.
    b->onTriggerEnter(fist);
    // Cleared by hand so that the body contact below would show if a dead barbarian still noticed
    // the player.
    b->playerFound = false;
    b->onTriggerEnter(*lv.player()->getComponent<CapsuleCollider>());
    EXPECT_FLOAT_EQ(b->health, -20);
    EXPECT_EQ(hand->childCount(), 1);
    EXPECT_FALSE(b->playerFound);
}

TEST(Barbarian, APunchWithNoPlayerAboveItIsReportedAndIgnored) {
    Level lv(1, "CreaturesLevel1");
    Enemy* b = lv.e->findObjectOfType<Enemy>();
    ASSERT_TRUE(b);
    // No parent is given, so the search upwards from the fist finds no player; the punch costs
    // nothing and leaves a line in the log.
    Collider& stray = taggedCollider(*lv.e, "punch");
    b->onTriggerEnter(stray);
    EXPECT_FLOAT_EQ(b->health, 100);
    EXPECT_THAT(lv.e->services.log.lines(),
                testing::Contains(testing::HasSubstr("has no decreaseHealth above it")));
}

TEST(Barbarian, ImpactParticlesPlayOnEachChopUntilEngaged) {
    Level lv(1, "CreaturesLevel1");
    Enemy* b = lv.e->findObjectOfType<Enemy>();
    ASSERT_TRUE(b);
    ParticleSystem* ps = b->impactParticles.at(0).get();
    ASSERT_TRUE(ps);
    lv.run(1.7);  // the chop event of the first "cutting" loop
    EXPECT_TRUE(ps->playing);
    // Stopped by hand first, so that the system can be playing at the end only if another chop
    // started it.
    ps->stop();
    b->stopParticles = true;
    lv.run(1.7);
    EXPECT_FALSE(ps->playing);
}

// ---------------- trees and the explosion ----------------

TEST(Trees, OnlyThePlayersBodyDuringALiveSwingFellsATree) {
    Level lv(1, "CreaturesLevel1");
    GameObject* tree = lv.e->objectAtPath("CreaturesLevel1/Trees/Tree3");
    ASSERT_TRUE(tree);
    auto* cut = tree->getComponent<TreeCutting>();
    // A kinematic body standing in for a barbarian or a fragment.
    GameObject& other = lv.e->createObject("Stranger");
    other.addComponent<Rigidbody>().isKinematic = true;
    struct Case {
        GameObject* body;
        bool attacking;
        bool fells;
    };
    // The order counts: the row that fells the tree comes last, as the tree is gone after it. The
    // first two each lack one condition, the swing or the player's body.
    const Case cases[] = {{lv.player(), false, false}, {&other, true, false}, {lv.player(), true, true}};
    for (const Case& c : cases) {
        lv.om().attacking = c.attacking;
        // The contact is handed over directly, without a collider, so only the body and the
        // attacking flag can decide.
        cut->onCollisionEnter(Collision{c.body, nullptr});
        lv.run(kDt);
        // Looked up again by path, because the pointer taken at the start must not be used once
        // the tree has been destroyed.
        EXPECT_EQ(lv.e->objectAtPath("CreaturesLevel1/Trees/Tree3") == nullptr, c.fells) << c.body->name;
        EXPECT_EQ(lv.om().findGate, c.fells);
    }
    // The felled tree also opens the way by switching the blocker off.
    EXPECT_FALSE(lv.e->objectAtPath("Level/TreesBlocker")->activeSelf());
}

TEST(MeshExplosion, FragmentsFlyApartComeToRestUntaggedAndDespawn) {
    Level lv(1, "CreaturesLevel1");
    GameObject& target = lv.e->createObject("Crate");
    target.setPosition({10, 2, 10});
    const Color colour{0.5f, 0.2f, 0.1f, 1};
    target.addComponent<MeshRenderer>().color = colour;
    // The component carries the tuning that explodeMesh takes from its target, so it is filled in
    // before the call.
    auto& tune = target.addComponent<MeshExplosion>();
    tune.fragments = 6;
    tune.despawnTime = 2;
    tune.pieceSize = 0.4f;
    auto pieces = explodeMesh(target);
    ASSERT_EQ(pieces.size(), 6u);
    // The pieces destroy themselves later, which would leave the raw pointers dangling; an ObjRef
    // reads as null instead.
    std::vector<ObjRef> refs(pieces.begin(), pieces.end());
    for (GameObject* p : pieces) {
        EXPECT_EQ(p->tag, "Untagged");
        EXPECT_EQ(p->parent(), nullptr);
        EXPECT_EQ(p->getComponent<MeshRenderer>()->color, colour);
        EXPECT_TRUE(p->getComponent<BoxCollider>());
        EXPECT_TRUE(p->getComponent<Rigidbody>()->isKinematic);
    }
    lv.run(kDt);
    EXPECT_EQ(lv.e->objectAtPath("Crate"), nullptr);
    // About 1.52 s have passed since the explosion, so the pieces have landed but are still short
    // of their 2 s despawn time.
    lv.run(1.5);
    for (const ObjRef& r : refs) {
        ASSERT_TRUE(r.get());
        const Vec3 p = r->position();
        // The object stood at y = 2 and a resting piece has its centre half its size higher: 2 +
        // 0.4 / 2 = 2.2.
        EXPECT_NEAR(p.y, 2.2f, 1e-4) << "rests on the object's base level";
        EXPECT_GT(std::hypot(p.x - 10, p.z - 10), 1.0f) << "flew apart";
        EXPECT_TRUE(r->getComponent<MeshFragment>()->resting);
    }
    // Brings the total to about 2.12 s, just past the despawn time.
    lv.run(0.6);
    for (const ObjRef& r : refs) EXPECT_FALSE(r.get());
}

TEST(MeshExplosion, TheSameSeedShattersTheSameWay) {
    std::vector<Vec3> first;
    for (int run = 0; run < 2; ++run) {
        Level lv(1, "CreaturesLevel1");
        // Seeded after loading and right before the explosion, so that random numbers used while
        // the scene loads cannot shift the sequence.
        lv.e->reseed(7);
        GameObject& target = lv.e->createObject("Crate");
        std::vector<Vec3> v;
        for (GameObject* p : explodeMesh(target)) v.push_back(p->getComponent<MeshFragment>()->velocity);
        // The second run is compared exactly, without a tolerance: the same seed must repeat the
        // very same velocities in the same order.
        if (run == 0)
            first = v;
        else
            EXPECT_EQ(v, first);
    }
}

TEST(WoodImpact, DespawnsAfterItsTimeInScaledTime) {
    Level lv(1, "CreaturesLevel1");
    GameObject& fx = lv.e->createObject("Chips");
    fx.addComponent<WoodImpactScript>().despawnTime = 1;
    ObjRef ref(&fx);
    lv.run(0.5);
    // At scale 0 the 3 s that follow do not count, so the effect is still at 0.5 s of its 1 s when
    // time goes on.
    lv.e->setTimeScale(0);
    lv.run(3);
    EXPECT_TRUE(ref.get());
    lv.e->setTimeScale(1);
    // 0.5 + 0.45 = 0.95 s of scaled time, just short of the limit; the 0.1 s below takes it to
    // 1.05 s.
    lv.run(0.45);
    EXPECT_TRUE(ref.get());
    lv.run(0.1);
    EXPECT_FALSE(ref.get());
}

// ---------------- sounds ----------------

TEST(CreatureSounds, TigerAndPunchGoThroughTheSoundManagerTheSwingThroughTheBarbariansSource) {
    Level lv(1, "CreaturesLevel1");
    Enemy* b = lv.e->findObjectOfType<Enemy>();
    GameObject* den = lv.e->objectAtPath("CreaturesLevel3");
    // Level 1 runs without its tiger group, so the one of level 3 is switched on to have both
    // creatures in the same scene.
    den->setActive(true);
    AttackGorilla* tiger = AttackGorilla::instance.get();
    decreaseHealth* marker = decreaseHealth::instance.get();
    ASSERT_TRUE(b && tiger && marker);
    auto started = [&] { return lv.e->services.audio.started.toVector(); };
    // Without a sound manager the tiger and the punch are silent; the swing has its own source.
    tiger->EnableSfx();
    marker->AttackSound();
    // The frame gives a delayed start the chance to show up before the list is expected to be
    // empty.
    lv.run(kDt);
    EXPECT_TRUE(started().empty());
    b->AttackSound();
    EXPECT_EQ(started(), std::vector<std::string>{"barbarian_swing"});
    EXPECT_FLOAT_EQ(b->getComponent<AudioSource>()->volume, 0) << "no \"sfx\" stored reads as 0";
    // The volume is read from the store at each swing, so the new value applies from the next one
    // without any notice to the barbarian.
    lv.store.setFloat("sfx", 0.6f);
    b->AttackSound();
    EXPECT_FLOAT_EQ(b->getComponent<AudioSource>()->volume, 0.6f);

    GameObject& root = lv.e->createObject("SoundManager");
    auto& sfx = lv.e->createObject("Sfx", &root).addComponent<AudioSource>();
    auto& sm = root.addComponent<soundManger>();
    sm.sfxPlayer = &sfx;
    sm.punchAttack = lv.e->assets().clip("punch_attack");
    // The new manager gets a frame to come up before the creatures look for it.
    lv.run(kDt);
    tiger->EnableSfx();
    marker->AttackSound();
    lv.run(2 * kDt);
    // Only containment is checked, as the list can also hold the barbarian's swings from above.
    EXPECT_THAT(started(), testing::Contains("tiger_attack"));
    EXPECT_THAT(started(), testing::Contains("punch_attack"));
}

}  // namespace
}  // namespace canopy
