/*
 * Runs real players through LinuxHost and the installed factory, using a sound and a video written
 * to a temporary folder. The tests cover which types get a player, the transport of a sound, and
 * files that can't be played. Times at this level are in milliseconds, while the platform player
 * counts in seconds. What happens on player threads is awaited with WaitFor.
 */
#include "media_test_support.h"

#include <kevra/engine/linux_host.h>
#include <kevra/media/linux_media_player.h>

#include <testing/media/test_video.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <fstream>

using mediatest::WaitFor;

namespace {

// folder is declared before the paths built from it, since members are initialised in order of
// declaration.
class LinuxMediaPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes before any player is made, because SDL reads the driver's name when its audio
        // starts.
        ASSERT_TRUE(mediatest::UseDummyAudio());
        ASSERT_TRUE(testing::media::writeTestSound(sound, 2.0));
        ASSERT_TRUE(testing::media::writeTestVideo(video, 10, 10, [](int) { return testing::media::Colour { 255, 0, 0 }; }));
        // The handle must be kept: the hook doesn't keep the factory alive.
        factory = kevra::media::InstallMediaPlayerFactory();
    }
    void TearDown() override { QVCoreEngineMediaPlayer::setMediaPlayerFactory({}); }

    testing::support::TempDir folder;
    std::filesystem::path sound = folder / "voice.wav";
    std::filesystem::path video = folder / "clip.mp4";
    std::shared_ptr<QVMediaPlayerFactory> factory;
    kevra::LinuxHost host;
};

} // namespace

TEST_F(LinuxMediaPlayerTest, TheHostMakesPlayersForFilesOnly)
{
    mediatest::Log log;
    // The viewer's kinds: 0 YouTube, 1 Vimeo, 2 a local video, 3 sound.
    struct Case {
        kevra::MediaPlayer::Type type;
        bool plays;
        // Type 7 stands for a number that is no kind at all.
        bool pictures;
    } cases[] = { { 0, false, false }, { 1, false, false }, { 2, true, true }, { 3, true, false }, { 7, false, false } };
    for (const Case& c : cases) {
        std::unique_ptr<kevra::MediaPlayer> player = host.CreateMediaPlayer(c.type);
        // The host returns an object even for types that can't play, so callers may use it without
        // a null check.
        ASSERT_NE(player, nullptr) << c.type;
        EXPECT_EQ(player->GetType(), c.type);
        EXPECT_EQ(player->GetVideoSurface() != nullptr, c.pictures) << c.type;
        player->Load(c.type == 3 ? sound.string() : video.string());
        player->Play();
        EXPECT_EQ(player->IsPlaying(), c.plays) << c.type;
    }
    // The log shows the platform's numbers, not the viewer's: viewer types 0 and 1 arrive at the
    // factory as 1 and 2.
    EXPECT_TRUE(log.Contains(kevra::LOG_ERROR, "online videos (player type 1)"));
    EXPECT_TRUE(log.Contains(kevra::LOG_ERROR, "online videos (player type 2)"));

    // The factory goes with whoever installed it.
    factory.reset();
    EXPECT_EQ(host.CreateMediaPlayer(3)->GetVideoSurface(), nullptr);
    EXPECT_FALSE(QVCoreEngineMediaPlayer::mediaPlayerFactory());
}

TEST_F(LinuxMediaPlayerTest, ASoundsPositionAdvancesInMillisecondsAndFollowsTheTransport)
{
    std::unique_ptr<kevra::MediaPlayer> player = host.CreateMediaPlayer(3);
    player->Load(sound.string());
    player->SetVolume(0.4f);
    player->Play();
    ASSERT_TRUE(WaitFor([&] { return player->GetPosition() > 250; }));
    EXPECT_TRUE(player->IsPlaying());
    // The sound was written with a length of 2.0 seconds.
    EXPECT_NEAR(player->GetDuration(), 2000, 20);
    player->Pause();
    EXPECT_TRUE(player->IsPaused());
    player->SeekTo(1500);
    // Exact, because the player is paused and the position can't move on after the seek.
    EXPECT_EQ(player->GetPosition(), 1500);
    player->Play();
    // From 1500 about 500 ms remain, well within WaitFor's default limit of five seconds.
    ASSERT_TRUE(WaitFor([&] { return player->HasEnded(); }));
    EXPECT_FALSE(player->IsPlaying());
    player->Stop();
    EXPECT_EQ(player->GetPosition(), 0);
}

TEST_F(LinuxMediaPlayerTest, AMissingOrDamagedFileIsLoggedAndLeavesAnEmptyPlayer)
{
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // a player opens it.
    std::ofstream(folder / "broken.mp4") << "no video in here";
    for (const char* name : { "missing.mp4", "broken.mp4" }) {
        // A new log for each file, so the second can't pass on the first one's message.
        mediatest::Log log;
        std::unique_ptr<kevra::MediaPlayer> player = host.CreateMediaPlayer(2);
        player->Load((folder / name).string());
        player->Show();
        player->Play();
        ASSERT_TRUE(WaitFor([&] { return log.Contains(kevra::LOG_ERROR, "QVLinuxMediaPlayer: can't play the file"); })) << name;
        EXPECT_FALSE(player->IsPlaying()) << name;
        EXPECT_EQ(player->GetPosition(), 0) << name;
        EXPECT_EQ(player->GetDuration(), 0) << name;
        // The surface depends on the player's type and not on the file, so it exists even though
        // it has no picture.
        ASSERT_NE(player->GetVideoSurface(), nullptr);
        EXPECT_EQ(player->GetVideoSurface()->AcquirePicture(), nullptr) << name;
    }
    mediatest::Log log;
    host.CreateMediaPlayer(3)->Load("");
    // No wait is needed: load reports an empty name before it returns.
    EXPECT_TRUE(log.Contains(kevra::LOG_ERROR, "nothing to load"));
}
