/*
 * Starts, resets and stops Foundation and the platform layer, and checks what exists in between:
 * memory, host, service registry and cache directory. This state is shared by the whole process,
 * so a test that calls Init has to call Shutdown before it ends, or the next one starts from the
 * wrong state. Log captures check the messages and their levels.
 */
#include "log_capture.h"

#include <kevra/engine/foundation.h>
#include <kevra/engine/host_interface.h>
#include <kevra/engine/platform.h>
#include <kevra/engine/services.h>
#include <kevra/foundation/memory.h>

#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

using kevra::Foundation;

namespace {

kevra::FileSystemPaths PathsUnder(const std::filesystem::path& root)
{
    kevra::FileSystemPaths paths;
    paths.appData = (root / "data").string();
    paths.cache = (root / "cache").string();
    return paths;
}

TEST(Foundation, StartsAndStopsTheServicesWithTheirBanners)
{
    // Created before Init so that the opening banner is captured too.
    LogCapture log;
    testing::support::TempDir dir;
    // Stops the test if an earlier one left Foundation running, since Init would then just warn
    // and the later checks would mislead.
    ASSERT_FALSE(Foundation::IsInitialized());
    Foundation::Init(PathsUnder(dir.path()));
    EXPECT_TRUE(Foundation::IsInitialized());
    EXPECT_TRUE(kevra::mem::IsInitialized());
    ASSERT_TRUE(kevra::platform::GetHost());
    // The registry and GetHost must hand out the same object, not two hosts.
    EXPECT_EQ(kevra::Services().Get<kevra::HostInterface>(kevra::HostInterface::GetTypeId()), kevra::platform::GetHost());
    EXPECT_EQ(kevra::FileSystem::Get().GetPathByID(kevra::CACHE).GetString(), (dir / "cache").string());

    Foundation::Reset();
    EXPECT_TRUE(Foundation::IsInitialized());
    Foundation::Shutdown();
    EXPECT_FALSE(Foundation::IsInitialized());
    EXPECT_FALSE(kevra::platform::GetHost());
    EXPECT_FALSE(kevra::mem::IsInitialized());

    std::vector<std::string> expected = { "======== Foundation init ========", "Foundation initialized.",
        "======== Foundation Reset ========", "Foundation Reset complete.", "======== Foundation shutdown ========",
        "Foundation shutdown complete." };
    // Compares the whole list, so an extra message or a changed order between Init and Shutdown
    // fails the test.
    EXPECT_EQ(log.Messages(), expected);
    for (auto& line : log.Lines()) {
        EXPECT_EQ(line.level, kevra::LOG_INFO);
        EXPECT_EQ(line.channel, "kevra_log:default");
    }
}

TEST(Foundation, SecondInitWarnsAndKeepsTheFirstDirectories)
{
    testing::support::TempDir first, second;
    Foundation::Init(PathsUnder(first.path()));
    // Starts after the first Init, whose "Foundation initialized." would otherwise break the check
    // that the second one does not log it.
    LogCapture log;
    Foundation::Init(PathsUnder(second.path()));
    EXPECT_EQ(log.LevelOf("Foundation::Init: already initialized"), kevra::LOG_WARN);
    EXPECT_FALSE(log.Contains("Foundation initialized."));
    EXPECT_EQ(kevra::FileSystem::Get().GetPathByID(kevra::CACHE).GetString(), (first / "cache").string());
    Foundation::Shutdown();
}

TEST(Foundation, ResetAndShutdownBeforeInitOnlyComplain)
{
    LogCapture log;
    Foundation::Reset();
    Foundation::Shutdown();
    // These are errors, while a second Init is only a warning.
    EXPECT_EQ(log.LevelOf("Foundation::Reset: Foundation is not initialized"), kevra::LOG_ERROR);
    EXPECT_EQ(log.LevelOf("Foundation::Shutdown: Foundation is not initialized"), kevra::LOG_ERROR);
    EXPECT_FALSE(log.Contains("complete"));
}

TEST(Platform, ScreenSizeInPixelsFollowsTheDisplayScale)
{
    struct Case {
        kevra::platform::DisplayMetrics metrics;
        int32_t width, height;
    };
    // Size times scale, cut to a whole number: 1001 * 1.5 = 1501.5 gives 1501, and 999 * 1.5 =
    // 1498.5 gives 1498. A scale of 0 counts as 1.
    for (Case c : { Case { { 1440, 900, 110, 2.0f }, 2880, 1800 }, Case { { 1280, 800, 96, 0.0f }, 1280, 800 },
             Case { { 1001, 999, 96, 1.5f }, 1501, 1498 } }) {
        // Installed before Init, which takes the screen size from it. The lambda holds its own
        // copy of the metrics.
        kevra::platform::SetDisplayMetricsSource([m = c.metrics] { return m; });
        kevra::platform::Init();
        EXPECT_EQ(kevra::platform::GetSystemInfo().screen_width, c.width);
        EXPECT_EQ(kevra::platform::GetSystemInfo().screen_height, c.height);
        kevra::platform::Shutdown();
    }
    // Removes the source for later tests and covers the case without a display.
    kevra::platform::SetDisplayMetricsSource(nullptr);
    kevra::platform::Init();
    EXPECT_EQ(kevra::platform::GetSystemInfo().screen_width, 0) << "no screen";
    kevra::platform::Shutdown();
}

TEST(Platform, HoldersKeepTheHostAfterShutdown)
{
    kevra::platform::Init();
    // Shared ownership: Shutdown gives up the platform's reference, but the object lives on while
    // this one is held.
    std::shared_ptr<kevra::HostInterface> held = kevra::platform::GetHost();
    kevra::platform::Shutdown();
    EXPECT_FALSE(kevra::platform::GetHost());
    ASSERT_TRUE(held);
    EXPECT_EQ(held->GetDeviceId(), "linux");
}

} // namespace
