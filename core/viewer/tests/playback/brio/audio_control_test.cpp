/*
 * Tests AudioController, which turns navigation events into voice-over playback and into play and
 * stop reports. The controller chooses tracks by path step, AudioPlayer puts them on channels and
 * fades them as Update passes time, and a recording SoundManager and host keep what came out at
 * either end. Channel commands and reports are separate records: a fade can go on after its stop
 * was reported. The fixture registers the host in Services before a test runs.
 */
#include "../../mipmap_test_support.h"
#include "brio_scene.h"

#include <kevra/engine/services.h>
#include <kevra/viewer/path/z_path.h>
#include <kevra/viewer/playback/brio/audio_control.h>
#include <kevra/viewer/playback/sound_manager.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>
#include <memory>
#include <string>
#include <vector>

using namespace kevra::viewer;
using namespace kevra::viewer::brio;
using mipmaptest::RecordingHost;
using State = AudioController::State;

namespace {

// A channel that writes down what it is told, named by the order the manager made it.
class RecordingChannel final : public ISoundChannel {
public:
    // The log is held by reference and shared by the channels of one manager, so commands to A and
    // B appear in the order they were given.
    RecordingChannel(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}
    void Load(const std::string& trackId) override { Note("load " + trackId); }
    void Play() override { Note("play"); }
    void SetChannelVolume(float volume) override { Note("volume " + std::to_string(std::lround(volume * 100))); }
    void Pause() override { Note("pause"); }
    void Stop() override { Note("stop"); }
    void SeekTo(int) override {}
    void SetLooping(bool) override {}
    bool HasSound() const override { return false; }
    std::string GetTrackId() const override { return ""; }
    int GetPosition() const override { return 0; }
    bool IsPlaying() const override { return false; }
    bool IsPaused() const override { return false; }
    bool IsLooping() const override { return false; }
    void Release() override { Note("release"); }

private:
    void Note(const std::string& what) { m_log.push_back(m_name + " " + what); }
    std::string m_name;
    std::vector<std::string>& m_log;
};

// No track is registered: every location reads "unknown".
class RecordingSounds final : public SoundManager {
public:
    // The first channel is A and any later one B, so names are unique for two channels at most.
    // The manager owns them; the returned pointer stays valid when the vector grows, because the
    // objects live on the heap.
    ISoundChannel* CreateChannel() override
    {
        channels.push_back(std::make_unique<RecordingChannel>(channels.empty() ? "A" : "B", log));
        return channels.back().get();
    }
    // Empties the log in place, so the channels' references stay good and the next check sees what
    // came after this one.
    std::vector<std::string> TakeLog() { return std::exchange(log, {}); }
    std::vector<std::string> log;
    std::vector<std::unique_ptr<RecordingChannel>> channels;
};

class BrioAudio : public ::testing::Test, public kevra::viewer::testing::BrioScene {
protected:
    void SetUp() override
    {
        host = std::make_shared<RecordingHost>();
        // The factory reads host when it is called, so a test can put in a fresh host.
        kevra::Services().Register<kevra::HostInterface>([this] { return host; });
    }
    // The factory captured this fixture, so it must not stay registered after the test.
    void TearDown() override { kevra::Services().Register<kevra::HostInterface>(nullptr); }

    // "play a/navigation", "stop b/start_video": what the telemetry heard, in order.
    std::vector<std::string> Lines()
    {
        std::vector<std::string> lines;
        // Plays are listed before stops, whatever their real order; within a kind the order holds.
        for (const char* action : { "play", "stop" }) {
            for (const auto& event : host->Events(action))
                lines.push_back(std::string(action) + " " + RecordingHost::Text(event, "url") + "/" + event.trigger);
        }
        return lines;
    }
    std::vector<std::string> Steps(std::initializer_list<double> steps)
    {
        // The returned log also holds commands given before the first step, unless they were taken
        // earlier.
        for (double step : steps)
            player.Update(step);
        return sounds.TakeLog();
    }
    using Log = std::vector<std::string>;

    std::shared_ptr<RecordingHost> host;
    RecordingSounds sounds;
    // Step 0 flies to the overview; the others to pages and objects.
    ZPath PathOfTracks(std::initializer_list<std::pair<const char*, const char*>> tracks)
    {
        std::vector<ZPathStep> steps;
        for (const auto& [track, target] : tracks) {
            steps.emplace_back(target ? Object(target) : nullptr);
            // An empty track makes the step silent.
            steps.back().trackId = track;
        }
        return ZPath(std::move(steps));
    }

    // The path is built with the base class's scene, and player and controller use members
    // declared above them, so this order must stay.
    ZPath path = PathOfTracks({ { "a", nullptr }, { "b", "p2" }, { "", "x" }, { "c", "y" }, { "d", "p1" }, { "e", "w" } });
    AudioPlayer player { sounds };
    AudioController controller { player, sounds, path };
};

TEST_F(BrioAudio, AFlightBetweenVoiceOversCrossFadesAndReportsOnlyTheStart)
{
    controller.InitPosition({ 0, 0 });
    EXPECT_EQ(sounds.TakeLog(), (Log { "A load a", "A volume 100", "A play" }));
    EXPECT_EQ(controller.GetState(), State::Playing);

    controller.StartTransitionTo({ 1, 0 });
    EXPECT_EQ(sounds.TakeLog(), (Log { "B load b", "B volume 100", "B play" }));
    // The fade lasts 500 and starts at full volume: 100 leaves 80, 250 in total leaves 50, and 500
    // stops and releases the channel.
    EXPECT_EQ(Steps({ 100, 150 }), (Log { "A volume 80", "A volume 50" }));
    EXPECT_EQ(Steps({ 250 }), (Log { "A stop", "A release" }));
    EXPECT_EQ(Steps({ 100 }), Log {}); // the fade is over
    controller.EndTransition();
    EXPECT_EQ(controller.GetState(), State::Playing);
    EXPECT_EQ(Lines(), (Log { "play unknown/navigation", "play unknown/navigation" }));
    EXPECT_EQ(host->Events("stop").size(), 0u);
}

TEST_F(BrioAudio, AFlightIntoSilenceFadesOutAndReportsOneStop)
{
    controller.InitPosition({ 1, 0 });
    sounds.TakeLog();
    controller.StartTransitionTo({ 2, 0 });
    EXPECT_EQ(controller.GetState(), State::TransitionToSilent);
    EXPECT_EQ(Steps({ 250, 250 }), (Log { "A volume 50", "A stop", "A release" }));
    controller.EndTransition();
    EXPECT_EQ(controller.GetState(), State::Silent);
    EXPECT_EQ(host->Events("stop").size(), 1u);
    EXPECT_EQ(Lines().back(), "stop unknown/navigation");
}

TEST_F(BrioAudio, ASecondFlightCutsTheFadingChannel)
{
    controller.InitPosition({ 0, 0 });
    controller.StartTransitionTo({ 1, 0 }); // a fades on A, b plays on B
    Steps({ 100 });
    // Two tracks already sound, so c takes over A without a stop, and b starts its own fade of
    // 500, half done after 250.
    controller.StartTransitionTo({ 3, 0 });
    // The fading channel takes c at once; b fades on B.
    EXPECT_EQ(sounds.TakeLog(), (Log { "A load c", "A volume 100", "A play" }));
    EXPECT_EQ(Steps({ 250 }), (Log { "B volume 50" }));

    controller.StartTransitionTo({ 2, 0 }); // into silence while b still fades
    // Now c has to fade, so b is cut at once instead of finishing its fade.
    EXPECT_EQ(sounds.TakeLog(), (Log { "B stop", "B release" }));
    EXPECT_EQ(Steps({ 500 }), (Log { "A stop", "A release" }));
}

TEST_F(BrioAudio, QuickSteppingStopsOnceAndStartsTheLandingStepWhenItEnds)
{
    controller.InitPosition({ 3, 0 });
    controller.StartTransitionTo({ 4, 0 });
    // The jumps stop d but start nothing, so passing over steps does not load their tracks; e
    // starts in JumpModeEnd. The three plays are c, d and e.
    controller.JumpTo({ 5, 0 });
    controller.JumpTo({ 4, 0 });
    controller.JumpTo({ 5, 0 });
    EXPECT_EQ(controller.GetState(), State::JumpToAudio);
    EXPECT_EQ(host->Events("stop").size(), 1u); // the later stops find nothing playing
    sounds.TakeLog();
    controller.JumpModeEnd();
    EXPECT_EQ(sounds.TakeLog(), (Log { "B load e", "B volume 100", "B play" })); // d had started on B
    EXPECT_EQ(controller.GetState(), State::Playing);
    EXPECT_EQ(host->Events("play").size(), 3u);
}

TEST_F(BrioAudio, NavigationEventsMoveThroughTheStates)
{
    struct Case {
        const char* name;
        std::function<void(AudioController&)> events;
        State state;
        std::size_t plays, stops;
    };
    // Positions (0, 0) and (0, 1) share a track, so moving between them neither restarts nor
    // reports. An init on another step stops the old track, whereas a flight to a step with audio
    // reports a second play and no stop.
    const Case cases[] = {
        { "another action of the same step", [](auto& c) { c.InitPosition({ 0, 0 }); c.StartTransitionTo({ 0, 1 }); },
            State::Playing, 1, 0 },
        { "init on the same step again", [](auto& c) { c.InitPosition({ 0, 0 }); c.InitPosition({ 0, 1 }); },
            State::Playing, 1, 0 },
        { "init elsewhere stops first", [](auto& c) { c.InitPosition({ 0, 0 }); c.InitPosition({ 2, 0 }); },
            State::Silent, 1, 1 },
        { "quick stepping back onto the flight's step lands it",
            [](auto& c) { c.InitPosition({ 0, 0 }); c.StartTransitionTo({ 1, 0 }); c.JumpTo({ 1, 0 }); },
            State::Playing, 2, 0 },
        { "quick stepping into silence", [](auto& c) { c.InitPosition({ 0, 0 }); c.JumpTo({ 2, 0 }); c.JumpModeEnd(); },
            State::Silent, 1, 1 },
        { "a video fades the voice-over",
            [](auto& c) { c.InitPosition({ 0, 0 }); c.VideoStarted(); }, State::StoppedForVideo, 1, 1 },
        { "a video in silence changes nothing", [](auto& c) { c.InitPosition({ 2, 0 }); c.VideoStarted(); },
            State::Silent, 0, 0 },
        { "the end of a flight outside a flight", [](auto& c) { c.InitPosition({ 0, 0 }); c.EndTransition(); },
            State::Playing, 1, 0 },
    };
    for (const Case& c : cases) {
        // A new host keeps the counts of the cases from adding up; player and controller are new
        // too, so no state carries over.
        host = std::make_shared<RecordingHost>();
        RecordingSounds caseSounds;
        AudioPlayer casePlayer(caseSounds);
        AudioController caseController(casePlayer, caseSounds, path);
        c.events(caseController);
        EXPECT_EQ(caseController.GetState(), c.state) << c.name;
        EXPECT_EQ(host->Events("play").size(), c.plays) << c.name;
        EXPECT_EQ(host->Events("stop").size(), c.stops) << c.name;
    }
}

TEST_F(BrioAudio, AVideoFadeReportsItsReasonAndTheStoredTrack)
{
    controller.InitPosition({ 0, 0 });
    controller.VideoStarted();
    const auto stops = host->Events("stop");
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].trigger, "start_video");
    EXPECT_EQ(RecordingHost::Text(stops[0], "url"), "unknown");
    // Nothing took the log before this, so the start of a is in it. A single step of 500 goes
    // straight to the stop, with no volume between.
    EXPECT_EQ(Steps({ 500 }), (Log { "A load a", "A volume 100", "A play", "A stop", "A release" }));
    controller.StartTransitionTo({ 1, 0 }); // the next step leaves the video's silence
    EXPECT_EQ(controller.GetState(), State::TransitionToAudio);
}

TEST_F(BrioAudio, LinesNameTheStepsTargetAsTopic)
{
    EXPECT_TRUE(controller.HasAudio({ 0, 0 }));
    EXPECT_FALSE(controller.HasAudio({ 2, 0 }));
    controller.InitPosition({ 0, 0 });
    controller.StartTransitionTo({ 1, 0 });
    // This flight starts before the first has ended. Its stop is reported as the flight begins,
    // without waiting for an Update to finish the fade.
    controller.StartTransitionTo({ 2, 0 });
    const auto plays = host->Events("play");
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_EQ(RecordingHost::Text(plays[0], "topic_id"), ""); // the overview
    EXPECT_EQ(RecordingHost::Text(plays[1], "topic_id"), "p2");
    const auto stops = host->Events("stop");
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(RecordingHost::Text(stops[0], "topic_id"), "p2"); // the track that stops, not the step reached
    EXPECT_EQ(controller.GetTrackUrlOrUnknown("b"), "unknown"); // never registered
}

} // namespace
