// The viewer's sound channels on this platform's players: background sound and voice-over
// play at once through the one sound device (SDL's dummy driver here), as cross-fades need.

#include "asset_test_support.h"
#include "media_test_support.h"

#include <kevra/engine/linux_host.h>
#include <kevra/engine/services.h>
#include <kevra/media/linux_media_player.h>
#include <kevra/text/font_registry.h>
#include <kevra/viewer/assets/asset_manager.h>
#include <kevra/viewer/assets/asset_path_generator.h>
#include <kevra/viewer/playback/sound_manager.h>

#include <core/kdom/model.h>
#include <testing/media/test_video.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <fstream>

using namespace kevra::viewer;
using kevra::NONE;
using kevra::Path;
using mediatest::WaitFor;

namespace {

// Joins the real sound manager, asset manager and players, but records downloads instead of
// running them: Register announces tracks, and Arrive delivers a file when the test chooses.
// Members are destroyed in reverse order, so downloads and fonts outlive the asset manager that
// was given their addresses.
class SoundChannelPlayback : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mediatest::UseDummyAudio());
        // Three seconds, matching the media length of 3000 that Register gives the tracks.
        ASSERT_TRUE(::testing::media::writeTestSound(tone, 3.0));
        host = std::make_shared<kevra::LinuxHost>();
        kevra::Services().Register<kevra::HostInterface>([this] { return host; });
        // Kept in a member for the whole test, since the hook alone would let the factory go.
        factory = kevra::media::InstallMediaPlayerFactory();
        assets.Init(&downloads, &fonts);
        assets.SetPathGenerator(std::make_unique<AssetPathGenerator>(Path(NONE, (dir / "doc").string()), Path(NONE, (dir / "shared").string())));
    }
    void TearDown() override
    {
        // The channels are reset first, while the factory, the host and the document's sounds
        // still exist.
        sounds.Reset();
        QVCoreEngineMediaPlayer::setMediaPlayerFactory({});
        host->Reset();
        // The registered function captures this fixture, so it must be gone before the fixture is.
        kevra::Services().Register<kevra::HostInterface>(nullptr);
    }
    void Register(std::initializer_list<const char*> ids)
    {
        for (const char* id : ids) {
            auto sound = std::make_unique<tinykdom2::Sound>();
            sound->SetOnlineAssetId(tinykdom2::String(id));
            sound->SetOnlineAssetUrl(tinykdom2::String(std::string("https://media.example/") + id + ".wav"));
            sound->SetAudioType(tinykdom2::String("audio/wav"));
            sound->SetMediaLength(3000);
            documentSounds.push_back(std::move(sound));
        }
        // The list only borrows pointers; documentSounds owns the sounds until the fixture ends.
        // It is built from all sounds added so far, so a second call would pass the earlier ones
        // again.
        std::vector<const tinykdom2::Sound*> list;
        for (auto& sound : documentSounds)
            list.push_back(sound.get());
        sounds.RegisterSounds(list, assets);
    }
    // The track's file arrives with `bytes` (the tone unless given).
    void Arrive(const std::string& id, const std::string& bytes = {})
    {
        // An id without a recorded download does nothing, so a mistyped id shows up only later, as
        // a track that never gets its sound.
        for (kevra::DownloadItem& item : downloads.items) {
            if (item.id != id)
                continue;
            std::filesystem::path path(item.path.GetString());
            // Nothing has really been downloaded, so the target folder may not exist yet.
            std::filesystem::create_directories(path.parent_path());
            // No bytes means the tone, so an empty file can't be delivered through this helper.
            if (bytes.empty())
                std::filesystem::copy_file(tone, path, std::filesystem::copy_options::overwrite_existing);
            else
                std::ofstream(path, std::ios::binary) << bytes;
            // Called on the test's own thread and only once the file is complete, since the
            // callback may lead to the file being opened.
            item.callback(item);
        }
    }

    ::testing::support::TempDir dir;
    std::filesystem::path tone = dir / "tone.wav";
    std::shared_ptr<kevra::LinuxHost> host;
    std::shared_ptr<QVMediaPlayerFactory> factory;
    kevra::viewer::testing::RecordingDownloads downloads;
    kevra::FontRegistry fonts;
    AssetManager assets;
    SoundManager sounds;
    std::vector<std::unique_ptr<tinykdom2::Sound>> documentSounds;
};

} // namespace

TEST_F(SoundChannelPlayback, BackgroundAndVoiceOverPlayTogetherAndFollowTheirChannels)
{
    Register({ "background", "voice" });
    ISoundChannel* background = sounds.CreateChannel("background");
    ISoundChannel* voice = sounds.CreateChannel("voice");
    // Play comes before the file does. The channel remembers it: after Arrive the track starts
    // without another call.
    background->Play();
    voice->SetChannelVolume(0.6f);
    voice->Play();
    EXPECT_FALSE(voice->HasSound()) << "the track is still downloading";

    Arrive("background");
    Arrive("voice");
    ASSERT_TRUE(voice->HasSound());
    // Waits on both positions in one condition, so neither channel can pass by playing after the
    // other has finished.
    ASSERT_TRUE(WaitFor([&] { return background->GetPosition() > 300 && voice->GetPosition() > 300; })) << "both are heard at once";
    EXPECT_TRUE(background->IsPlaying());
    EXPECT_TRUE(voice->IsPlaying());

    // A fade's last step and its stop: the voice-over ends, the background plays on.
    voice->SetChannelVolume(0.0f);
    voice->Stop();
    EXPECT_FALSE(voice->IsPlaying());
    EXPECT_EQ(voice->GetPosition(), 0);
    // Measured after the voice has stopped, so the wait below shows progress made without it.
    int before = background->GetPosition();
    ASSERT_TRUE(WaitFor([&] { return background->GetPosition() > before + 100; }));

    sounds.Pause();
    EXPECT_TRUE(background->IsPaused());
    int held = background->GetPosition();
    // A fixed sleep, since standing still can't be waited for. A track that kept playing would be
    // about 150 ms further on, well outside the tolerance of 30.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_NEAR(background->GetPosition(), held, 30);
    sounds.Resume();
    EXPECT_TRUE(background->IsPlaying());

    // A restored channel seeks where it was.
    voice->SeekTo(2000);
    voice->Play();
    // The volume was last set to zero and isn't raised again; the position is what counts here.
    // The tone lasts 3000 ms, so 2100 comes before its end.
    ASSERT_TRUE(WaitFor([&] { return voice->GetPosition() > 2100; }));
}

TEST_F(SoundChannelPlayback, ADamagedTrackIsLoggedAndStaysSilent)
{
    // Set up before the track arrives, so the message can't be missed.
    mediatest::Log log;
    Register({ "voice" });
    ISoundChannel* voice = sounds.CreateChannel("voice");
    voice->Play();
    // The file does arrive and the download succeeds; it is the player that can't read the
    // contents.
    Arrive("voice", "RIFF and then nothing that is a sound");
    // The message comes from the player's error callback, possibly on another thread, so it is
    // awaited.
    ASSERT_TRUE(WaitFor([&] { return log.Contains(kevra::LOG_ERROR, "QVLinuxMediaPlayer: can't play the file"); }));
    EXPECT_FALSE(voice->IsPlaying());
    EXPECT_EQ(voice->GetPosition(), 0);
}
