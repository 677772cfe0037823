/*
 * Runs the player against small clips that SetUp writes afresh for each test. Loading and decoding
 * finish at their own pace, so the tests poll through waitFor instead of expecting a result at
 * once. In the video, colour stands for time: hueOf reads the middle of a picture and so tells
 * which second it shows. Failure reasons come in through the callback that make installs and are
 * read back under the same lock.
 */
#include <platform/media/player.h>
#include <testing/media/test_video.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

using namespace platform::media;
using namespace std::chrono_literals;

namespace {

// No test plays through a real sound device; the dummy driver keeps the same time.
const bool kDummyAudio = [] { return setenv("SDL_AUDIODRIVER", "dummy", 1) == 0; }();

// Polls until `done` holds or the time is up.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms)
{
    auto until = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the time, so it runs at least once, and once more after the
    // last sleep even if the limit passed meanwhile.
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

enum class Hue { Red, Green, Blue, Other };

Hue hueOf(const Picture& picture)
{
    // First byte of the middle pixel, at four bytes a pixel and no padding between rows: 64×48
    // gives (24 * 64 + 32) * 4 = 6272.
    std::size_t at = (static_cast<std::size_t>(picture.height / 2) * static_cast<std::size_t>(picture.width) + static_cast<std::size_t>(picture.width / 2)) * 4;
    int r = picture.rgba[at], g = picture.rgba[at + 1], b = picture.rgba[at + 2];
    // The lead of more than 100 over both other channels leaves room for colours shifted by lossy
    // coding; 200, 120, 90 is Other, as 200 does not exceed 220.
    if (r > g + 100 && r > b + 100)
        return Hue::Red;
    if (g > r + 100 && g > b + 100)
        return Hue::Green;
    if (b > r + 100 && b > g + 100)
        return Hue::Blue;
    return Hue::Other;
}

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no player is made without
        // the dummy driver.
        ASSERT_TRUE(kDummyAudio);
        // Three seconds at 10 fps: red, then green, then blue, a second each.
        ASSERT_TRUE(testing::media::writeTestVideo(video, 30, 10, [](int i) {
            return i < 10 ? testing::media::Colour { 255, 0, 0 } : i < 20 ? testing::media::Colour { 0, 255, 0 } : testing::media::Colour { 0, 0, 255 };
        }));
        ASSERT_TRUE(testing::media::writeTestSound(sound, 3.0));
        ASSERT_TRUE(testing::media::writeTestSound(blip, 0.3));
    }
    Player make()
    {
        // The callback holds `this`, so a player must not outlive the fixture; the tests keep
        // theirs as locals.
        return Player([this](const std::string& why) {
            std::lock_guard guard(lock);
            failures.push_back(why);
        });
    }
    std::vector<std::string> failed()
    {
        std::lock_guard guard(lock);
        return failures;
    }

    // Must stay ahead of the paths, which are built from it in declaration order.
    testing::support::TempDir folder;
    std::filesystem::path video = folder / "clip.mp4";
    std::filesystem::path sound = folder / "tone.wav";
    std::filesystem::path blip = folder / "blip.wav";
    std::mutex lock;
    std::vector<std::string> failures;
};

} // namespace

TEST_F(PlayerTest, ASoundsPositionAdvancesWhilePlayingAndHoldsWhenPaused)
{
    Player player = make();
    player.load(sound.string());
    ASSERT_TRUE(waitFor([&] { return player.status() == Player::Status::Ready; }));
    EXPECT_NEAR(player.duration(), 3.0, 0.05);
    EXPECT_FALSE(player.hasVideo());
    EXPECT_EQ(player.position(), 0);
    EXPECT_FALSE(player.isPlaying());

    player.play();
    EXPECT_TRUE(player.isPlaying());
    ASSERT_TRUE(waitFor([&] { return player.position() > 0.3; })) << "the device's clock should run";
    player.pause();
    EXPECT_TRUE(player.isPaused());
    EXPECT_FALSE(player.isPlaying());
    // A clock still running would gain about 0.15 in the sleep, five times the tolerance.
    double held = player.position();
    std::this_thread::sleep_for(150ms);
    EXPECT_NEAR(player.position(), held, 0.03);

    player.seek(2.0);
    EXPECT_NEAR(player.position(), 2.0, 0.001);
    player.play();
    ASSERT_TRUE(waitFor([&] { return player.position() > 2.2; }));
    player.stop();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(player.isPaused());
    EXPECT_EQ(player.position(), 0);
    EXPECT_TRUE(failed().empty());
}

TEST_F(PlayerTest, ASoundEndsUnlessItLoops)
{
    Player once = make();
    once.load(blip.string());
    // Follows load without waiting for Ready, so a play asked for during loading has to take
    // effect later.
    once.play();
    ASSERT_TRUE(waitFor([&] { return once.hasEnded(); }));
    EXPECT_FALSE(once.isPlaying());
    EXPECT_NEAR(once.position(), 0.3, 0.05);

    Player looping = make();
    looping.load(blip.string());
    looping.setLooping(true);
    looping.play();
    // More than two lengths of the 0.3 s sound: without looping it would have ended, and a
    // position that did not wrap would be near 0.7.
    std::this_thread::sleep_for(700ms);
    EXPECT_FALSE(looping.hasEnded());
    EXPECT_TRUE(looping.isPlaying());
    EXPECT_LT(looping.position(), 0.31);
    EXPECT_TRUE(looping.isLooping());
}

TEST_F(PlayerTest, PicturesFollowTheClock)
{
    Player player = make();
    player.load(video.string());
    const Picture* first = nullptr;
    ASSERT_TRUE(waitFor([&] { return (first = player.currentPicture()) != nullptr; }));
    EXPECT_TRUE(player.hasVideo());
    EXPECT_EQ(first->width, 64);
    EXPECT_EQ(first->height, 48);
    EXPECT_EQ(hueOf(*first), Hue::Red) << "the first picture shows before playing";

    player.play();
    ASSERT_TRUE(waitFor([&] { return player.position() >= 1.05; }));
    std::uint64_t serial = 0;
    const Picture* now = player.currentPicture(&serial);
    ASSERT_NE(now, nullptr);
    // Read after the picture was taken: a slow machine that had already reached the blue second
    // fails here, not with a misleading hue.
    ASSERT_LT(player.position(), 2.0);
    EXPECT_EQ(hueOf(*now), Hue::Green) << "a second in, the one-second picture";
    EXPECT_GT(serial, 1u) << "a new picture since the first";

    player.pause();
    player.seek(2.5);
    // Until the sought picture is decoded there may be none, or still an earlier one, so both
    // count as not yet.
    ASSERT_TRUE(waitFor([&] {
        const Picture* p = player.currentPicture();
        return p && hueOf(*p) == Hue::Blue;
    })) << "a seek shows its moment while paused";
    player.play();
    ASSERT_TRUE(waitFor([&] { return player.hasEnded(); }));
    EXPECT_FALSE(player.isPlaying());
    EXPECT_TRUE(failed().empty());
}

TEST_F(PlayerTest, MissingAndDamagedFilesFailWithAReason)
{
    std::ofstream(folder / "damaged.mp4") << "this is not a video, only a few words";
    // A real file cut short after its first bytes.
    {
        std::ifstream in(video, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being read as a function
        // declaration.
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // a player loads them.
        std::ofstream(folder / "cut.mp4", std::ios::binary) << bytes.substr(0, 200);
    }
    for (const char* name : { "missing.mp4", "damaged.mp4", "cut.mp4" }) {
        failures.clear();
        Player player = make();
        player.load((folder / name).string());
        ASSERT_TRUE(waitFor([&] { return player.status() == Player::Status::Failed; })) << name;
        // The reason has to be there by the time Failed can be seen, and only once.
        EXPECT_EQ(failed().size(), 1u) << name;
        // Neither call may revive a failed player: the position stays 0 despite the seek to 1.
        player.play();
        player.seek(1);
        EXPECT_FALSE(player.isPlaying()) << name;
        EXPECT_EQ(player.position(), 0) << name;
        EXPECT_EQ(player.currentPicture(), nullptr) << name;
    }
    Player empty = make();
    EXPECT_EQ(empty.status(), Player::Status::Empty);
    empty.play();
    EXPECT_FALSE(empty.isPlaying());
}
