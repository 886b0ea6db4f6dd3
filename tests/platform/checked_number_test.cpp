// Numbers from content, scripts and the store reach typed members only when the type can hold them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/core/checked_number.hpp"
#include "platform/core/probe.hpp"
#include "platform/engine.hpp"
#include "platform/store/settings_store.hpp"

using namespace canopy;

// Refusal shows as an empty optional, so one equality check covers both the accepted value and the
// refusal, and NaN is never compared with itself. The rows pair each 32-bit limit with the number
// just past it: 2147483648 is refused for 32 bits and kept for 64.
TEST(CheckedNumber, WholeNumbersOutsideTheTargetRangeOrNotWholeAreRefused) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double x;
        std::optional<std::int32_t> as32;
        std::optional<std::int64_t> as64;
    };
    const Case cases[] = {
        {0, 0, 0},
        {-0.0, 0, 0},
        {2147483647.0, 2147483647, 2147483647},
        {-2147483648.0, std::numeric_limits<std::int32_t>::min(), -2147483648LL},
        {2147483648.0, std::nullopt, 2147483648LL},
        {3000000000.0, std::nullopt, 3000000000LL},
        {-2147483649.0, std::nullopt, -2147483649LL},
        {2.5, std::nullopt, std::nullopt},
        {9223372036854775808.0, std::nullopt, std::nullopt},  // 2^63: one past the 64-bit range
        {-9223372036854775808.0, std::nullopt, std::numeric_limits<std::int64_t>::min()},
        {1e300, std::nullopt, std::nullopt},
        {inf, std::nullopt, std::nullopt},
        {-inf, std::nullopt, std::nullopt},
        {std::nan(""), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wholeAs<std::int32_t>(c.x), c.as32) << c.x;
        EXPECT_EQ(wholeAs<std::int64_t>(c.x), c.as64) << c.x;
    }
    // The largest unsigned 64-bit value must come back exactly, though a double would round it up
    // to 2^64.
    EXPECT_EQ(wholeAs<std::uint8_t>(-1.0), std::nullopt);
    EXPECT_EQ(wholeAs<std::uint64_t>(18446744073709551615ULL), 18446744073709551615ULL);
    EXPECT_EQ(wholeAs<std::int32_t>(3000000000LL), std::nullopt);
    EXPECT_EQ(wholeAs<std::uint32_t>(-1LL), std::nullopt);
    // 2.5 * 60 - 1e-9 is a hair under 150, so a plain cast would cut it to 149.
    EXPECT_EQ(nearestAs<long long>(2.5 * 60 - 1e-9), 150);
    EXPECT_EQ(nearestAs<long long>(1e300), std::nullopt);
    // Finite numbers past the float range (about 3.4e38) are refused, while infinity passes
    // because a float can hold it.
    EXPECT_EQ(floatOf(1e300), std::nullopt);
    EXPECT_EQ(floatOf(-1e39), std::nullopt);
    EXPECT_EQ(floatOf(0.5), 0.5f);
    EXPECT_TRUE(std::isinf(*floatOf(inf)));
}

TEST(CheckedNumber, AnIntegerFieldRefusesWhatItCannotHoldAndKeepsItsValue) {
    SettingsStore store = SettingsStore::inMemory();
    EngineConfig cfg;
    cfg.store = &store;
    cfg.contentDir = CANOPY_CONTENT_DIR;
    Engine e(cfg);
    auto& p = e.createObject("P").addComponent<LifecycleProbe>();
    const FieldInfo* f = p.type().field("counter");
    p.counter = 7;
    // Integer and floating values alike must fail through the reflected field, name both limits in
    // the message and leave the counter at 7.
    for (const Value& v : {Value(3000000000LL), Value(-2147483649LL), Value(3e9), Value(1e300)}) {
        std::string err;
        EXPECT_FALSE(f->set(p, v, nullptr, err)) << toText(v);
        EXPECT_NE(err.find("from -2147483648 to 2147483647"), std::string::npos) << err;
        EXPECT_EQ(p.counter, 7);
    }
    std::string err;
    EXPECT_TRUE(f->set(p, Value(2147483647LL), nullptr, err)) << err;
    EXPECT_EQ(p.counter, 2147483647);
}
