/*
 * Tests Autoplay against a scripted owner, with time given by hand to Update. Autoplay asks the
 * owner for the path, the voice-over lengths and the media state, and answers with navigation
 * commands; the owner records their text and moves its position, which the next query then sees.
 * Two modes are covered: Start with a fixed interval, and StartWithVoiceover, where the interval
 * follows the current position's voice-over.
 */
#include <kevra/viewer/playback/autoplay.h>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace kevra::viewer;

namespace {

// A navigation system reduced to what autoplay reads: a path given as action counts per
// step, voice-over lengths per position, and media state the test sets. Steps and jumps
// move the position as the path walk would.
class ScriptedOwner final : public AutoplayOwner {
public:
    explicit ScriptedOwner(std::vector<int> actions) : actions(std::move(actions)) {}

    int GetPathLength() const override { return static_cast<int>(actions.size()); }
    int GetActionCount(int step) const override
    {
        return step >= 0 && step < GetPathLength() ? actions[static_cast<size_t>(step)] : 0;
    }
    PathPosition GetPathPosition() const override { return position; }
    int GetVoiceoverDuration(const PathPosition& p) const override
    {
        auto it = voiceovers.find(p);
        return it == voiceovers.end() ? 0 : it->second;
    }
    bool IsVoiceoverPlaying() const override { return voiceoverPlaying; }
    bool IsMediaActive() const override { return videoActive || voiceoverPlaying; }
    bool HasMediaEnded() const override { return mediaEnded; }
    bool IsVideoActive() const override { return videoActive; }
    bool IsEagleActive() const override { return eagleActive; }
    // The direction of a StepCommand is not looked at: it moves forward, through the remaining
    // actions and then to the next step. With actions { 1, 0 } that is (0, 0), (0, 1), (1, 0).
    // Nothing stops it at the last step, so one step too many would leave the path.
    void ExecuteCommand(const NavigationCommand& command) override
    {
        std::ostringstream text;
        text << command;
        commands.push_back(text.str());
        if (command.GetIf<GoToPathCommand>())
            position = command.GetIf<GoToPathCommand>()->path_position;
        else if (command.GetIf<StepCommand>()) {
            if (position.action < GetActionCount(position.step))
                ++position.action;
            else
                position = { position.step + 1, 0 };
        }
    }

    std::vector<int> actions;
    std::map<PathPosition, int> voiceovers;
    PathPosition position { 0, 0 };
    // Set by the tests alone; a command does not clear them, so a test must end a video itself
    // after a step.
    bool voiceoverPlaying = false, videoActive = false, mediaEnded = false, eagleActive = false;
    std::vector<std::string> commands;
};

TEST(Autoplay, StartsOnlyWithAPositiveIntervalAndSomethingToPlay)
{
    struct Case {
        std::vector<int> actions;
        int interval;
        bool started;
    };
    // Two positions are the least that can be played: { 0 } has one and {} none, while { 1 } and {
    // 0, 0 } have two.
    const Case cases[] = {
        { { 0, 0 }, 0, false }, { { 0, 0 }, -5, false }, { { 0 }, 3000, false }, { {}, 3000, false },
        { { 1 }, 3000, true }, { { 0, 0 }, 1, true },
    };
    for (const Case& c : cases) {
        ScriptedOwner owner(c.actions);
        Autoplay autoplay(&owner);
        autoplay.Start(c.interval);
        EXPECT_EQ(autoplay.IsStarted(), c.started) << c.interval;
        EXPECT_EQ(autoplay.GetInterval(), c.started ? c.interval : 0);
        autoplay.Update(100000);
        EXPECT_EQ(owner.commands.empty(), !c.started);
    }
    ScriptedOwner single({ 0 });
    Autoplay voiceover(&single);
    voiceover.StartWithVoiceover();
    EXPECT_FALSE(voiceover.IsStarted());
}

TEST(Autoplay, VoiceoverPacesTheInterval)
{
    struct Case {
        int actions;
        int duration;
        int interval;
    };
    // With actions, the voice-over is shared among the actions + 1 positions of the step: 9000 / 3
    // = 3000, and 1000 / 3 is cut to 333. Without actions the interval is at least 4000, so 2500
    // becomes 4000 and 9000 stays. No voice-over also gives 4000.
    const Case cases[] = { { 2, 9000, 3000 }, { 0, 2500, 4000 }, { 0, 9000, 9000 }, { 1, 0, 4000 }, { 3, 1000, 250 }, { 2, 1000, 333 } };
    for (const Case& c : cases) {
        ScriptedOwner owner({ c.actions, 0 });
        if (c.duration)
            owner.voiceovers[{ 0, 0 }] = c.duration;
        Autoplay autoplay(&owner);
        autoplay.StartWithVoiceover();
        EXPECT_EQ(autoplay.GetInterval(), c.interval) << c.actions << " " << c.duration;
    }
}

TEST(Autoplay, OvershootCarriesIntoTheNextStep)
{
    ScriptedOwner owner({ 0, 0, 0, 0 });
    Autoplay autoplay(&owner);
    autoplay.Start(2000);
    // A long frame makes one step, not two. The rest, 5000 modulo 2000 = 1000, stays on the timer,
    // so another 1000 brings the next step.
    autoplay.Update(5000);
    EXPECT_EQ(owner.commands, std::vector<std::string> { "Step(next)" });
    EXPECT_FLOAT_EQ(autoplay.GetTimer(), 1000);
    autoplay.Update(999);
    EXPECT_EQ(owner.commands.size(), 1u);
    autoplay.Update(1);
    EXPECT_EQ(owner.commands.size(), 2u);
}

TEST(Autoplay, AtTheEndFixedModeLoopsAndVoiceoverModeStops)
{
    ScriptedOwner owner({ 1, 0 });
    Autoplay autoplay(&owner);
    std::vector<int> intervals;
    autoplay.GetIntervalSignal().AddObserver(
        std::make_unique<kevra::DynamicObserver<int>>([&](const int& v) { intervals.push_back(v); }));
    autoplay.Start(100);
    // The three updates go to (0, 1), to (1, 0), then back to (0, 0), since no position follows
    // (1, 0).
    for (int i = 0; i < 3; ++i)
        autoplay.Update(100);
    EXPECT_EQ(owner.commands, (std::vector<std::string> { "Step(next)", "Step(next)", "GoToPath((0, 0))" }));
    EXPECT_EQ(owner.position, PathPosition(0, 0));

    autoplay.Start(200); // a second start replaces the interval without stopping
    EXPECT_TRUE(autoplay.IsStarted());
    owner.commands.clear();
    autoplay.StartWithVoiceover();
    for (int i = 0; i < 3; ++i)
        autoplay.Update(4000);
    EXPECT_EQ(owner.commands, (std::vector<std::string> { "Step(next)", "Step(next)" }));
    EXPECT_FALSE(autoplay.IsStarted());
    EXPECT_EQ(autoplay.GetInterval(), 0);
    // No 0 appears between 100, 200 and 4000, because changing the interval or mode is not a stop.
    // The 4000 is sent once, although it holds for several positions.
    EXPECT_EQ(intervals, (std::vector<int> { 100, 200, 4000, 0 }));
}

TEST(Autoplay, VoiceoverModeWaitsForTheVoiceoverToBegin)
{
    ScriptedOwner owner({ 0, 0, 0 });
    owner.voiceovers[{ 0, 0 }] = 5000;
    Autoplay autoplay(&owner);
    autoplay.StartWithVoiceover();
    // None of these 20000 count: the voice-over must then play its full 5000 before the step.
    autoplay.Update(20000);
    EXPECT_TRUE(owner.commands.empty()) << "time alone does not advance before the voice-over plays";
    owner.voiceoverPlaying = true;
    autoplay.Update(4000);
    EXPECT_TRUE(owner.commands.empty());
    autoplay.Update(1000);
    EXPECT_EQ(owner.commands, std::vector<std::string> { "Step(next)" });
    EXPECT_EQ(autoplay.GetInterval(), 4000) << "the next step has no voice-over";
}

TEST(Autoplay, TimerStandsStillDuringFlightsAndMediaAndAStepFollowsTheEnd)
{
    ScriptedOwner owner({ 0, 0, 0, 0 });
    Autoplay autoplay(&owner);
    autoplay.Start(1000);
    autoplay.Update(600);
    owner.eagleActive = true;
    autoplay.Update(5000);
    EXPECT_TRUE(owner.commands.empty());
    owner.eagleActive = false;
    // In fixed mode a playing voice-over holds the timer, while in voice-over mode the timer runs
    // along with it.
    owner.voiceoverPlaying = true;
    autoplay.Update(5000);
    EXPECT_TRUE(owner.commands.empty());
    owner.voiceoverPlaying = false;
    // The 600 from before the pauses plus 400 reach the interval of 1000.
    autoplay.Update(400);
    EXPECT_EQ(owner.commands.size(), 1u) << "resumes where it stood";

    owner.videoActive = true;
    autoplay.Update(100000);
    EXPECT_EQ(owner.commands.size(), 1u);
    owner.mediaEnded = true;
    autoplay.Update(10);
    EXPECT_EQ(owner.commands.size(), 2u) << "a video's end steps at once";
    EXPECT_EQ(autoplay.GetTimer(), 0);
}

TEST(Autoplay, AVideoThatNeverEndsReleasesTheWaitAfterTheLimit)
{
    for (bool voiceoverMode : { false, true }) {
        ScriptedOwner owner({ 0, 0, 0 });
        Autoplay autoplay(&owner);
        autoplay.SetMediaWaitLimit(60000);
        voiceoverMode ? autoplay.StartWithVoiceover() : autoplay.Start(1000);
        owner.videoActive = true;
        autoplay.Update(30000);
        // The wait adds up over frames: 30000 + 29999 is one short of the limit, so the next 1
        // releases it.
        autoplay.Update(29999);
        EXPECT_TRUE(owner.commands.empty()) << voiceoverMode;
        autoplay.Update(1);
        EXPECT_EQ(owner.commands, std::vector<std::string> { "Step(next)" }) << voiceoverMode;
        owner.videoActive = false; // the step stopped the video: the timer runs again
        // 4000 fills the voice-over mode's interval and is four times the fixed one, yet either
        // mode makes a single step in this update.
        autoplay.Update(4000);
        EXPECT_EQ(owner.commands.size(), 2u) << voiceoverMode;
    }
    EXPECT_GT(Autoplay::kDefaultMediaWaitLimitMs, 60 * 1000);
}

} // namespace
