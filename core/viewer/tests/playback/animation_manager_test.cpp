/*
 * Drives an AnimationManager by hand with chosen frame times and checks what the animations did.
 * Starting one queues it and returns an id; Update passes time on, and an animation that reaches
 * its duration leaves the manager in that same call. Sequences are observed through callbacks that
 * write down the time they were given, fades through the alpha of a topic container.
 */
#include <kevra/viewer/playback/animation_manager.h>
#include <kevra/viewer/scene/topic.h>
#include <kevra/viewer/scene/z_objects.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kevra::viewer;

namespace {

TEST(Animations, AFadeEndsOnTheStepThatReachesItsDuration)
{
    ZTopicContainer entity("e", TOPIC_PAGE);
    entity.SetAlpha(0);
    AnimationManager manager;
    manager.StartAnimation(CreateAlphaFadeAnimation(&entity, 0, 1, 280));
    EXPECT_EQ(entity.GetAlpha(), 0) << "nothing runs before the next frame";
    // Frames of 100 against a duration of 280: the third would reach 300 / 280, and alpha stops at
    // 1.
    const float expected[] = { 100.0f / 280, 200.0f / 280, 1.0f };
    for (float alpha : expected) {
        EXPECT_EQ(manager.GetAnimationsCount(), 1u);
        manager.Update(100);
        EXPECT_FLOAT_EQ(entity.GetAlpha(), alpha);
    }
    EXPECT_EQ(manager.GetAnimationsCount(), 0u);
}

// Records the time each part of a sequence was given.
struct Recorder {
    // The callback receives progress as a fraction, so the difference from the last call times the
    // duration gives back the time, and 0.5 rounds it. For a duration of 150, progress 100 / 150
    // gives 100, then 1 gives 50. The callback keeps this recorder's address, so the recorder must
    // outlive the manager.
    TimedAnimation Part(const char* name, float duration)
    {
        return TimedAnimation(
            [this, name, last = 0.0f, duration](float progress) mutable {
                steps.push_back(std::string(name) + ":" + std::to_string(static_cast<int>((progress - last) * duration + 0.5f)));
                last = progress;
                return true;
            },
            duration);
    }
    std::vector<std::string> steps;
};

TEST(Animations, ASequenceSplitsTheStepThatCrossesItsFirstPart)
{
    // Time left over from the first part goes to the second within the same frame: at 200 the wait
    // takes its last 50 and the fade gets the other 50. A part of length 0 is still called once
    // and uses up no time.
    struct Case {
        const char* name;
        float wait;
        std::vector<std::vector<std::string>> frames;
    } cases[] = {
        { "wait 150, fade 200", 150, { { "wait:100" }, { "wait:50", "fade:50" }, { "fade:100" }, { "fade:50" } } },
        { "no wait", 0, { { "wait:0", "fade:100" }, { "fade:100" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        AnimationManager manager;
        manager.StartAnimation(AnimationSequence<TimedAnimation, TimedAnimation>(recorder.Part("wait", c.wait), recorder.Part("fade", 200)));
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            recorder.steps.clear();
            manager.Update(100);
            EXPECT_EQ(recorder.steps, c.frames[i]) << "frame " << i;
            EXPECT_EQ(manager.GetAnimationsCount(), i + 1 < c.frames.size() ? 1u : 0u) << "frame " << i;
        }
    }
}

TEST(Animations, CancelMarksTakeEffectAtOnce)
{
    ZTopicContainer entity("e", TOPIC_PAGE);
    AnimationManager manager;
    int fade = manager.StartAnimation(CreateAlphaFadeAnimation(&entity, 1, 0, 200));
    int wait = manager.StartAnimation(CreateWaitAnimation(1000));
    manager.Update(100);
    manager.CancelAnimation(fade);
    manager.CancelAnimation(fade);
    // Ids that are unknown or already cancelled are ignored.
    manager.CancelAnimation(0);
    manager.CancelAnimation(99);
    EXPECT_FALSE(manager.AnimationExists(fade));
    EXPECT_TRUE(manager.AnimationExists(wait));
    manager.Update(100); // the fade would have finished in this frame
    EXPECT_FLOAT_EQ(entity.GetAlpha(), 0.5f);
    EXPECT_EQ(manager.GetAnimationsCount(), 1u);

    manager.CancelAnimations();
    EXPECT_EQ(manager.GetAnimationsCount(), 0u);
    EXPECT_FALSE(manager.AnimationExists(wait));
    // Ids keep counting after a cancel: 1 and 2 were used, so the next is 3.
    EXPECT_EQ(manager.StartAnimation(CreateWaitAnimation(10)), 3);
}

TEST(Animations, AFinishedAnimationTakesTheLastOnesPlace)
{
    std::vector<char> order;
    auto named = [&order](char name, float duration) {
        return TimedAnimation(
            [&order, name](float) {
                order.push_back(name);
                return true;
            },
            duration);
    };
    AnimationManager manager;
    manager.StartAnimation(named('P', 100));
    manager.StartAnimation(named('Q', 1000));
    manager.StartAnimation(named('R', 1000));
    manager.Update(100);
    // P ends, R moves from the back into its slot and runs in the same pass, so it misses no
    // frame. The new order lasts: the next frame runs R before Q.
    EXPECT_EQ(order, (std::vector<char> { 'P', 'R', 'Q' }));
    order.clear();
    manager.Update(100);
    EXPECT_EQ(order, (std::vector<char> { 'R', 'Q' }));
}

} // namespace
