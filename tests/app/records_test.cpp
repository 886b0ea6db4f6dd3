// The records behind scenario queries: a normal game keeps only the latest entries (flat memory over
// any length of play) and counts what it dropped; scripted and autoplay hosts keep every entry.
#include <gtest/gtest.h>

#include <string>

#include "app/game_host.hpp"
#include "platform/core/record_ring.hpp"
#include "platform/sdk/sdk_services.hpp"

namespace canopy {
namespace {

TEST(Records, ARingKeepsTheLatestAndCountsTheDroppedSoFollowersSeeWhatIsNew) {
    RecordRing<int> r(3);
    r.keepAll(false);
    for (int i = 0; i < 5; ++i) r.push(i);
    EXPECT_EQ(r.toVector(), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(r.dropped(), 2u);
    EXPECT_EQ(r.total(), 5u);
    // A follower that had read 1 entry resumes at the oldest kept one; clear() never rewinds it.
    std::size_t seen = 1;
    seen = std::max(seen, r.dropped());
    EXPECT_EQ(r[seen - r.dropped()], 2);
    r.clear();
    EXPECT_EQ(r.total(), 5u);
    r.keepAll(true);
    for (int i = 0; i < 10; ++i) r.push(i);
    EXPECT_EQ(r.size(), 10u);
    r.keepAll(false);
    EXPECT_EQ(r.toVector(), (std::vector<int>{7, 8, 9}));
}

TEST(Records, ANormalGameKeepsTheLatestEntriesScriptsAndTheAutoplayKeepAll) {
    struct Case {
        bool scripted, keepRecords;
        std::size_t kept;
    };
    constexpr std::size_t kMany = 5000, kRing = RecordRing<std::string>::kDefaultCapacity;
    for (const Case& c : {Case{false, false, kRing}, Case{true, false, kMany}, Case{false, true, kMany}}) {
        HostOptions ho;
        ho.temporaryStore = true;
        ho.scripted = c.scripted;
        ho.keepRecords = c.keepRecords;
        GameHost host(ho);
        Services& s = host.engine().services;
        SdkServices* sdk = SdkServices::current();
        ASSERT_NE(sdk, nullptr);
        s.log.enabled = true;
        for (std::size_t i = 0; i < kMany; ++i) {
            const std::string n = std::to_string(i);
            s.app.openURL("https://example.com/" + n);
            s.audio.record("clip" + n, 0.5f);
            s.log.debug("line " + n);
            sdk->analytics.logEvent("event_" + n);
            sdk::InterstitialAd(sdk->ads, "unit" + n).load(sdk::AdRequest{});
        }
        SCOPED_TRACE(c.scripted ? "scripted" : c.keepRecords ? "autoplay" : "normal game");
        EXPECT_EQ(s.app.urls.size(), c.kept);
        EXPECT_EQ(s.app.urls.back(), "https://example.com/4999");
        EXPECT_EQ(s.audio.started.size(), c.kept);
        EXPECT_EQ(s.audio.started.total(), kMany);
        EXPECT_EQ(s.log.lines().size(), c.kept);
        EXPECT_EQ(sdk->analytics.events().size(), c.kept);
        EXPECT_EQ(sdk->ads.requests().size(), c.kept);
        // What the queries answer from beside the lists stays exact.
        EXPECT_EQ(sdk->ads.requestCount(sdk::AdFormat::Interstitial), kMany);
        EXPECT_FLOAT_EQ(s.audio.lastVolume.at("clip0"), 0.5f);
    }
}

}  // namespace
}  // namespace canopy
