/*
 * Tests sound channels from registering a track to the calls that reach the platform player,
 * without network or audio. Register hands sounds to the manager, which requests their files;
 * Arrive completes a recorded download by id, and channels waiting for that track then get a
 * player and their pending requests. Players write each call into one log owned by the factory, so
 * the tests compare whole call sequences. The other tests cover saved state, a reset during a
 * download and a host that offers no player.
 */
#include "../asset_test_support.h"

#include <kevra/engine/host_hooks.h>
#include <kevra/engine/linux_host.h>
#include <kevra/engine/services.h>
#include <kevra/text/font_registry.h>
#include <kevra/viewer/assets/asset_manager.h>
#include <kevra/foundation/file_system.h>
#include <kevra/viewer/playback/sound_manager.h>
#include <kevra/viewer/scene/components.h>

#include <core/kdom/model.h>

#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace kevra::viewer;
using kevra::NONE;
using kevra::Path;
using kevra::viewer::testing::RecordingDownloads;

namespace {

// A platform player that writes down what it is told; the test sets what it answers.
class ScriptedPlayer final : public QVPlatformMediaPlayer {
public:
    explicit ScriptedPlayer(std::vector<std::string>& log) : m_log(log) {}
    void load(const std::string& url) override { m_log.push_back("load " + url); }
    void play() override
    {
        // Playing and paused exclude each other here, so a test can ask a channel for its state
        // after a chain of requests.
        playing = true;
        paused = false;
        m_log.push_back("play");
    }
    void pause() override
    {
        paused = true;
        playing = false;
        m_log.push_back("pause");
    }
    void stop() override { m_log.push_back("stop"); }
    // Logged in whole milliseconds, rounded, so expected strings hold no fractions: 12 seconds
    // gives "seek 12000".
    void seekTo(double seconds) override { m_log.push_back("seek " + std::to_string(int(std::lround(seconds * 1000)))); }
    double duration() const override { return 0; }
    double position() const override { return positionSeconds; }
    bool hasEnded() const override { return false; }
    bool isPlaying() const override { return playing; }
    bool isPaused() const override { return paused; }
    bool isLooping() const override { return looping; }
    bool isVisible() const override { return false; }
    // Logged as a rounded percentage, which hides float error: 0.5 times 0.8 gives "volume 40".
    void setVolume(float volume) override { m_log.push_back("volume " + std::to_string(int(std::lround(volume * 100)))); }
    void setLooping(bool value) override
    {
        looping = value;
        m_log.push_back(value ? "loop" : "no loop");
    }
    void show() override {}
    void hide() override {}

    bool playing = false, paused = false, looping = false;
    double positionSeconds = 0;

private:
    std::vector<std::string>& m_log;
};

class ScriptedFactory final : public QVMediaPlayerFactory {
public:
    std::shared_ptr<QVPlatformMediaPlayer> createMediaPlayerWithType(int) override
    {
        // Whatever type is asked for, a scripted player is returned. The factory keeps a share of
        // each one, so a test can still reach it through players.
        players.push_back(std::make_shared<ScriptedPlayer>(log));
        return players.back();
    }
    // Declared before the players because they refer to it and it must be destroyed after them.
    std::vector<std::string> log;
    std::vector<std::shared_ptr<ScriptedPlayer>> players;
};

// The Linux host over a scripted player factory; downloads are recorded and finished by hand.
class SoundManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = std::make_shared<kevra::LinuxHost>();
        kevra::Services().Register<kevra::HostInterface>([this] { return host; });
        factory = std::make_shared<ScriptedFactory>();
        QVCoreEngineMediaPlayer::setMediaPlayerFactory(factory);
        assets.Init(&downloads, &fonts);
        // The document and shared folders both lie in a temporary directory, so a finished
        // download in one test cannot satisfy another.
        assets.SetPathGenerator(std::make_unique<AssetPathGenerator>(Path(NONE, (dir / "doc").string()), Path(NONE, (dir / "shared").string())));
    }
    void TearDown() override
    {
        // Channels go first, while the factory and host they use are still registered. The host
        // function captures this fixture and is removed last.
        sounds.Reset();
        QVCoreEngineMediaPlayer::setMediaPlayerFactory({});
        host->Reset();
        kevra::Services().Register<kevra::HostInterface>(nullptr);
    }
    void Register(std::initializer_list<const char*> ids)
    {
        for (const char* id : ids) {
            auto sound = std::make_unique<tinykdom2::Sound>();
            sound->SetOnlineAssetId(tinykdom2::String(id));
            sound->SetOnlineAssetUrl(tinykdom2::String(std::string("https://media.example/") + id + ".mp3"));
            sound->SetAudioType(tinykdom2::String("audio/mpeg"));
            sound->SetMediaLength(4000);
            documentSounds.push_back(std::move(sound));
        }
        // The list holds raw pointers to all sounds added so far, including those of earlier
        // calls; documentSounds owns them and keeps them alive for the test.
        std::vector<const tinykdom2::Sound*> list;
        for (auto& sound : documentSounds)
            list.push_back(sound.get());
        sounds.RegisterSounds(list, assets);
    }
    void Arrive(const std::string& id)
    {
        // Completes each download with a matching id; an id that was not requested changes
        // nothing. The size is read again on each round, so the loop stays valid if finishing one
        // download adds another.
        for (std::size_t i = 0; i < downloads.items.size(); ++i) {
            if (downloads.items[i].id == id)
                downloads.Finish(i, true);
        }
    }
    std::string Location(const std::string& id) const
    {
        // Asks the same path generator the manager's assets use, so tests need not know the naming
        // scheme. The address and audio type must match those set in Register.
        return kevra::FileSystem::Get().BuildOSPath(assets.GetPathGenerator()->GetSoundPath(MediaAssetComponent("", id, "", "https://media.example/" + id + ".mp3"), "audio/mpeg"));
    }
    std::vector<std::string>& Log() { return factory->log; }

    ::testing::support::TempDir dir;
    std::shared_ptr<kevra::LinuxHost> host;
    std::shared_ptr<ScriptedFactory> factory;
    RecordingDownloads downloads;
    kevra::FontRegistry fonts;
    AssetManager assets;
    SoundManager sounds;
    std::vector<std::unique_ptr<tinykdom2::Sound>> documentSounds;
};

TEST_F(SoundManagerTest, RequestsBeforeTheTrackArrivesRunInOrderAfterIt)
{
    Register({ "voice" });
    sounds.SetMasterVolume(0.5f);
    ISoundChannel* channel = sounds.CreateChannel("voice");
    channel->SetChannelVolume(0.8f);
    channel->Play();
    channel->Pause();
    EXPECT_TRUE(Log().empty()) << "nothing plays while the track downloads";
    EXPECT_FALSE(channel->HasSound());

    Arrive("voice");
    // The volume sent is master times channel, 0.5 times 0.8, logged as 40. It is set before
    // playback begins, and the early play and pause follow in the order they were requested.
    EXPECT_EQ(Log(), (std::vector<std::string> { "load " + Location("voice"), "volume 40", "volume 40", "play", "pause" }));
    // The length comes from the sound's description in the document; the scripted player itself
    // would answer 0.
    EXPECT_EQ(sounds.GetTrackDuration("voice"), 4000);
    EXPECT_EQ(sounds.GetTrackDuration("unknown"), 0);
    Log().clear();
    // A new master volume reaches the existing channel at once, even while it is paused: 1.0 times
    // 0.8 gives 80.
    sounds.SetMasterVolume(1.0f);
    EXPECT_EQ(Log(), (std::vector<std::string> { "volume 80" }));
}

TEST_F(SoundManagerTest, EveryChannelOfATrackWakesAndOthersWait)
{
    Register({ "a", "b" });
    ISoundChannel* first = sounds.CreateChannel("a");
    ISoundChannel* second = sounds.CreateChannel("a");
    ISoundChannel* other = sounds.CreateChannel("b");
    first->Play();
    // Two channels share one track, and each has to start when it arrives; waking just the first
    // would leave this one silent.
    second->Play();
    other->Play();
    Arrive("a");
    EXPECT_TRUE(first->IsPlaying());
    EXPECT_TRUE(second->IsPlaying());
    EXPECT_FALSE(other->HasSound());
}

TEST_F(SoundManagerTest, LoopingAndLoadsWaitForTheirTrack)
{
    Register({ "loop", "later" });
    ISoundChannel* channel = sounds.CreateChannel("loop");
    channel->SetLooping(true);
    channel->Play();
    Arrive("loop");
    EXPECT_TRUE(channel->IsLooping()) << "a looping request made early still loops";

    // Loading another track not there yet waits for it, though the channel had a player.
    channel->Load("later");
    // Waits for the new track. Sending it to the player left from the first one would restart the
    // wrong sound.
    channel->Play();
    EXPECT_FALSE(channel->HasSound());
    // Cleared so that the first entry afterwards must be the load of the new track.
    Log().clear();
    Arrive("later");
    ASSERT_FALSE(Log().empty());
    EXPECT_EQ(Log().front(), "load " + Location("later"));
    EXPECT_TRUE(channel->IsPlaying());
}

TEST_F(SoundManagerTest, SavedStateByChannelSlot)
{
    Register({ "bg" });
    Arrive("bg");
    Json::Value empty;
    sounds.SaveState(empty);
    // Without channels the state has no "sounds" entry at all.
    EXPECT_EQ(empty.getMemberNames(), (std::vector<std::string> { "master_volume" }));

    ISoundChannel* gone = sounds.CreateChannel("bg");
    ISoundChannel* kept = sounds.CreateChannel("bg");
    kept->Play();
    // The last player created belongs to the kept channel. Its 12 seconds are saved as 12000
    // milliseconds.
    factory->players.back()->positionSeconds = 12;
    kept->Pause();
    sounds.RemoveChannel(gone);
    Json::Value state;
    sounds.SaveState(state);
    ASSERT_TRUE(state["sounds"].isArray());
    ASSERT_EQ(state["sounds"].size(), 2u);
    // A removed channel leaves a null in its slot, so the later channel keeps index 1 and finds
    // its own entry again when restored.
    EXPECT_TRUE(state["sounds"][0].isNull());
    EXPECT_EQ(state["sounds"][1]["track_id"].asString(), "bg");
    EXPECT_EQ(state["sounds"][1]["position"].asInt(), 12000);
    EXPECT_TRUE(state["sounds"][1]["is_paused"].asBool());

    SoundManager restored;
    restored.RegisterSounds({ documentSounds[0].get() }, assets); // on disk now: at once
    // Restoring goes by slot, so the second manager needs as many channels as the saved one had;
    // these begin without a track.
    restored.CreateChannel();
    restored.CreateChannel();
    Log().clear();
    restored.RestoreState(state);
    // The seek comes after play and the pause after both, so the channel ends up paused at the
    // saved position. The empty first slot causes no load.
    EXPECT_EQ(Log(), (std::vector<std::string> { "load " + Location("bg"), "volume 100", "no loop", "play", "seek 12000", "pause", "volume 100" }));
}

TEST_F(SoundManagerTest, ResetDropsTheDownloadsStillRunning)
{
    Register({ "late" });
    sounds.Reset();
    // The download completes after the reset, and its result must not bring the track back.
    Arrive("late");
    EXPECT_FALSE(sounds.ContainsTrack("late"));
}

TEST_F(SoundManagerTest, WithoutAPlayerTheChannelStaysSilent)
{
    QVCoreEngineMediaPlayer::setMediaPlayerFactory({});
    // This host supplies no player, and the scripted factory is removed too, so the channel has a
    // track but nothing to play it with.
    auto silent = std::make_shared<kevra::LinuxHostInterfaceBase>();
    kevra::Services().Register<kevra::HostInterface>([silent] { return silent; });
    Register({ "quiet" });
    Arrive("quiet");
    ISoundChannel* channel = sounds.CreateChannel("quiet");
    channel->Play();
    EXPECT_FALSE(channel->HasSound());
    EXPECT_EQ(channel->GetPosition(), 0);
    EXPECT_FALSE(channel->IsPlaying());
    // TearDown resets the fixture's host and not this one, so it is done by hand.
    silent->Reset();
}

} // namespace
