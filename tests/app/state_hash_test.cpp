// The state hash: what counts as the same number, what the hash must notice, and that references
// and handles do not leak run-specific identities into it.
#include "app/state_hash.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "platform/core/probe.hpp"
#include "platform/engine.hpp"
#include "platform/store/settings_store.hpp"
#include "support/memory_engine.hpp"

using namespace canopy;

namespace {

// Tests the state hash from the bottom up: single numbers, then the borders between items, then
// whole game states and the periodic log. World builds the same small scene each time, and the
// later tests change it, tick it or build it twice. Digests are compared with each other and not
// with fixed values, so the tests pin down which states must agree or differ, not the hash
// function itself.
struct World : fixtures::MemoryEngine {
    // These three pointers are borrowed: the engine in the base class holds the objects, so they
    // are good only as long as this World.
    GameObject* parent = nullptr;
    GameObject* child = nullptr;
    LifecycleProbe* probe = nullptr;

    // Two objects, the child with a probe that refers to its parent and to itself.
    World() {
        parent = &e->createObject("Parent");
        parent->setLocalPosition({1, 2, 3});
        child = &e->createObject("Child", parent);
        child->setLocalPosition({0, 1, 0});
        probe = &child->addComponent<LifecycleProbe>();
        probe->label = "probe";
        probe->target = parent;
        // Refers to itself on purpose: a hash that followed references into their targets would
        // never finish here.
        probe->other = probe;
    }
    uint64_t hash() { return hashGameState(*e); }
};

// Builds a quiet NaN: the constant sets all exponent bits and the top fraction bit, and the
// payload goes into the bits below, so it stays a NaN whatever small payload is given.
double nanWithPayload(uint64_t payload) {
    uint64_t bits = 0x7ff8000000000000ull | payload;
    double d;
    // Copying the bytes keeps the bit pattern exactly and avoids the undefined behaviour of
    // reading an integer through a double pointer.
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

TEST(StateHash, NumbersThatAreTheSameHashAlike) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        double a, b;
        bool same;
    };
    // Numbers are compared in steps of 1/10000: 1.00001 and 1.00004 both become 10000, while
    // 1.0001 becomes 10001. The float 0.1f differs from 0.1 only around the ninth decimal, far
    // below a step. NaN and the infinities must stay apart from ordinary numbers, even from 1e300,
    // which is too large to scale into an integer.
    const Case cases[] = {
        {"signed zeros", 0.0, -0.0, true},
        {"NaN payloads", nanWithPayload(1), nanWithPayload(0x12345), true},
        {"negative NaN", nanWithPayload(1), -nanWithPayload(7), true},
        {"float widened to double", static_cast<double>(0.1f), 0.1, true},
        {"within one step", 1.00001, 1.00004, true},
        {"one step apart", 1.0, 1.0001, false},
        {"NaN and zero", nanWithPayload(1), 0.0, false},
        {"NaN and infinity", nanWithPayload(1), inf, false},
        {"the two infinities", inf, -inf, false},
        {"infinity and a huge number", inf, 1e300, false},
        {"sign", 0.5, -0.5, false},
    };
    for (const Case& c : cases) {
        StateHasher ha, hb;
        ha.number(c.a);
        hb.number(c.b);
        EXPECT_EQ(ha.digest() == hb.digest(), c.same) << c.what;
    }
    // -1.23456 times 10000 is -12345.6, which goes to the nearest step, -12346, and is not cut
    // towards zero.
    EXPECT_EQ(quantiseForHash(-1.23456), -12346);
    // Converting a double to an integer type that cannot hold it is undefined in C++, so both
    // values must be clamped first and end at the same limit.
    EXPECT_EQ(quantiseForHash(-1e300), quantiseForHash(-1e200)) << "saturates, no overflow";
}

TEST(StateHash, ItemsDoNotRunIntoEachOther) {
    auto of = [](const std::function<void(StateHasher&)>& f) {
        StateHasher h;
        f(h);
        return h.digest();
    };
    // Both sides feed the letters a, b, c in the same order; only the border between the two
    // strings differs, so it has to be part of the hash.
    EXPECT_NE(of([](StateHasher& h) { h.str("ab"), h.str("c"); }),
              of([](StateHasher& h) { h.str("a"), h.str("bc"); }));
    // One value of each kind: all different, so a field that changes kind changes the hash.
    const Value kinds[] = {Value(),
                           Value(true),
                           Value(1),
                           Value(1.0),
                           Value("1"),
                           Value(Vec3{1, 0, 0}),
                           Value(ValueList{}),
                           Value(ValueMap{}),
                           Value(ValueList{Value(1)}),
                           Value(ValueMap{{"1", Value(1)}})};
    // Starting j after i compares each pair once: ten values give 45 pairs, among them the close
    // ones true, 1, 1.0 and "1".
    for (std::size_t i = 0; i < std::size(kinds); ++i)
        for (std::size_t j = i + 1; j < std::size(kinds); ++j)
            EXPECT_NE(of([&](StateHasher& h) { h.value(kinds[i]); }),
                      of([&](StateHasher& h) { h.value(kinds[j]); }))
                << toText(kinds[i]) << " vs " << toText(kinds[j]);
}

TEST(StateHash, NoticesEveryPartOfTheState) {
    struct Case {
        const char* what;
        std::function<void(World&)> change;
    };
    const Case cases[] = {
        {"a frame passes", [](World& w) { w.e->tick(1.0 / 60); }},
        {"the time scale", [](World& w) { w.e->setTimeScale(0.5f); }},
        {"an object's name", [](World& w) { w.child->name = "Other"; }},
        {"an object's active switch", [](World& w) { w.child->setActive(false); }},
        {"the parent moves (the child's world position)",
         [](World& w) {
             w.parent->setLocalPosition(w.parent->localPosition() + Vec3{1, 0, 0});
         }},
        {"a rotation",
         [](World& w) {
             w.child->setEulerAngles({0, 90, 0});
         }},
        {"a component's enabled switch", [](World& w) { w.probe->setEnabled(false); }},
        {"an int field", [](World& w) { w.probe->counter = 1; }},
        {"a string field", [](World& w) { w.probe->label = "other"; }},
        {"a list field", [](World& w) { w.probe->calls.push_back("x"); }},
        {"an object reference", [](World& w) { w.probe->target = w.child; }},
        {"a reference that no longer resolves", [](World& w) { w.probe->target = nullptr; }},
        {"a component added", [](World& w) { w.parent->addComponent<LifecycleProbe>(); }},
        {"an object added", [](World& w) { w.e->createObject("New", w.parent); }},
    };
    for (const Case& c : cases) {
        // A new world for each row, so that changes do not add up and one row cannot hide another.
        World w;
        const uint64_t before = w.hash();
        // Hashing twice without a change must agree; otherwise the difference checked below would
        // prove nothing about the change.
        EXPECT_EQ(w.hash(), before) << "hashing changes nothing";
        c.change(w);
        EXPECT_NE(w.hash(), before) << c.what;
    }
}

TEST(StateHash, TwoWorldsBuiltAlikeHashAlike) {
    // The later world's handles have other generations (they are unique for the process): the
    // references must hash by what they point at. Signed zeros in positions hash alike too.
    auto run = [](int frames, bool signedZeros) {
        World w;
        // The child's x and z are already 0, so this changes only their signs.
        if (signedZeros) w.child->setLocalPosition({-0.0f, 1, -0.0f});
        for (int i = 0; i < frames; ++i) w.e->tick(1.0 / 60);
        return w.hash();
    };
    // Compared before any frame and after three, so that neither the handles nor the signs make
    // the worlds drift apart while running. The last check makes sure that the hash does follow
    // the frames.
    EXPECT_EQ(run(0, false), run(0, true));
    EXPECT_EQ(run(3, false), run(3, true));
    EXPECT_NE(run(3, false), run(4, false));
}

TEST(StateHash, TheLogWritesALineEverySixtyFrames) {
    World w;
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::string expected;
    {
        // The test still reads f after the log is destroyed and closes it itself, so the log must
        // not close it; false asks for that.
        StateHashLog log(f, false);
        // 130 frames pass two multiples of sixty, 60 and 120, and end between two lines, so
        // exactly two lines are expected.
        for (int i = 1; i <= 130; ++i) {
            w.e->tick(1.0 / 60);
            log.afterFrame(*w.e);
            log.afterFrame(*w.e);  // a second call for the same frame writes nothing
            if (i % 60 == 0) {
                char line[64];
                std::snprintf(line, sizeof line, "frame %d hash %016llx\n", i,
                              static_cast<unsigned long long>(w.hash()));
                expected += line;
            }
        }
    }
    // Besides going back to the start, this is the repositioning that C requires between writing
    // and reading on the same stream.
    std::rewind(f);
    // The two expected lines take 31 and 32 bytes, so 256 leaves room for surplus lines to be read
    // and fail the comparison.
    std::string got(256, '\0');
    got.resize(std::fread(got.data(), 1, got.size(), f));
    std::fclose(f);
    EXPECT_EQ(got, expected);
}

}  // namespace
