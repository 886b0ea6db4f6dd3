// How the game host reports a settings store whose writes fail (a full disk).
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "app/game_host.hpp"
#include "platform/store/settings_store.hpp"

namespace canopy {
namespace {

namespace fs = std::filesystem;

int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Frames until the store thread's outcome of the latest commit is known to the host.
void settle(GameHost& host) {
    host.step(1.0 / 60);
    host.store().flush();
    host.step(1.0 / 60);
}

TEST(SettingsStoreHost, AFailingDiskIsSaidOnceShownWhileItLastsAndFailsTheExit) {
    ASSERT_TRUE(FaultVfs::install());
    FaultVfs::reset();
    std::string tmpl = (fs::temp_directory_path() / "canopy-host-store-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path dir = tmpl;
    HostOptions ho;
    ho.dataDir = dir.string();
    ho.storeVfs = FaultVfs::kName;

    // The disk fills and frees again: the player is told while it lasts, nothing is lost at exit.
    ::testing::internal::CaptureStderr();
    {
        GameHost host(ho);
        host.store().setInt("progress", 1);
        settle(host);
        EXPECT_FALSE(host.progressNotSaved());
        FaultVfs::failAfter(FaultVfs::Op::Write, 0, SQLITE_FULL);
        for (int frame = 2; frame < 6; ++frame) {
            host.store().setInt("progress", frame);
            settle(host);
            EXPECT_TRUE(host.progressNotSaved()) << "frame " << frame;
        }
        FaultVfs::reset();
        settle(host);
        EXPECT_FALSE(host.progressNotSaved());
    }
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(occurrences(said, GameHost::kProgressNotSaved), 1) << said;
    EXPECT_NE(said.find("settings store"), std::string::npos) << said;
    EXPECT_FALSE(GameHost::progressLostAtExit());
    EXPECT_EQ(SettingsStore::open(dir).getInt("progress", 0), 5);

    // The disk stays full up to the exit: the values are lost, and the exit says so, naming the file.
    ::testing::internal::CaptureStderr();
    {
        GameHost host(ho);
        FaultVfs::failAfter(FaultVfs::Op::Write, 0, SQLITE_FULL);
        host.store().setInt("progress", 6);
        settle(host);
        EXPECT_TRUE(host.progressNotSaved());
    }
    FaultVfs::reset();
    said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(occurrences(said, GameHost::kProgressNotSaved), 2) << said;
    EXPECT_NE(said.find((dir / SettingsStore::kFileName).string()), std::string::npos) << said;
    EXPECT_TRUE(GameHost::progressLostAtExit()) << said;
    EXPECT_EQ(SettingsStore::open(dir).getInt("progress", 0), 5);

    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace canopy
