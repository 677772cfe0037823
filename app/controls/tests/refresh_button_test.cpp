/*
 * Checks the arithmetic that brings the spinner to rest, then drives a whole QVRefreshButton
 * through its setters and reads the labels, layers and animations that result. RefreshButtonTest
 * prepares the delegate, and each test calls load() to build the control, because some need values
 * set before awakeFromBuild binds them. After that a test changes the status, the reachability or
 * the unsynced count and moves time on with advanceSeconds. The two delays that shape the steps
 * are one second before idle counts as synced and 0.3 s before the labels follow a reachability
 * change.
 */
#include "controls_fixture.h"

#include <app/controls/refresh_button.h>

#include <app/foundation/environment/localizer.h>

#include <platform/base/assert.h>
#include <platform/foundation/bundle.h>
#include <platform/foundation/user_defaults.h>
#include <platform/ui/animation.h>
#include <testing/support/temp_dir.h>

#include <filesystem>
#include <numbers>
#include <optional>

namespace ui = platform::ui;
namespace pf = platform::foundation;
namespace uit = platform::ui::testing;

namespace {

constexpr double kPi = std::numbers::pi;

TEST(SpinStopTest, RestsAtTheNearerHalfTurnAhead)
{
    // The last case is not exactly π: as a float it is about 3.14159274, a hair past the double
    // value. It stays at π only because of the 0.1 allowance that also covers 3.2.
    struct Case {
        float angle;
        double rest;
    } cases[] = {
        { 3.2f, kPi },         // just past π, within 0.1: back to π
        { 4.0f, 2 * kPi },     // well past π: on to a full turn
        { 1.0f, kPi },         // before π: on to π
        { 0.0f, kPi },
        { -1.0f, 2 * kPi },    // negative angles count from a full turn
        { static_cast<float>(kPi), kPi },
    };
    for (const auto& c : cases) {
        const auto stop = QVSpinStop::forAngle(c.angle);
        EXPECT_NEAR(stop.restAngle, c.rest, 1e-9) << c.angle;
        // The stop covers half a turn per second, so from 4.0 to 2π it takes (6.283 - 4.0) /
        // 3.142, about 0.73 s. The absolute value is for 3.2, whose rest lies behind it. The start
        // is read from the result because a negative angle is first counted from a full turn.
        EXPECT_NEAR(stop.duration, std::abs(stop.restAngle - stop.fromAngle) / kPi, 1e-9) << c.angle;
    }
    // Worked out without the result's own fromAngle, so a wrong start angle shows here: (3.1416 -
    // 1) / 3.1416 is about 0.68 s.
    EXPECT_NEAR(QVSpinStop::forAngle(1.0f).duration, (kPi - 1.0) / kPi, 1e-7);
}

// Gives the same two objects at each request. Both are null until SetUp fills them in, which has
// to happen before load() hands the delegate to a control.
class FixedDelegate : public QVRefreshButtonDelegate {
public:
    std::shared_ptr<QVLocalizer> localizerForRefreshButton(QVRefreshButton&) override { return localizer; }
    std::shared_ptr<QVRelativeTimeFormatter> timeFormatterForRefreshButton(QVRefreshButton&) override { return formatter; }
    std::shared_ptr<QVLocalizer> localizer;
    std::shared_ptr<QVRelativeTimeFormatter> formatter;
};

class RefreshButtonTest : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        // The formats are set on the class, not on one formatter. Where an entry is a list, the
        // singular comes first and the plural second; the rest are single strings.
        QVRelativeTimeFormatter::setLocalizedFormats({
            { "justNow", std::string("just now") },
            { "minutesAgo", std::vector<std::string> { "%d minute ago", "%d minutes ago" } },
            { "hoursAgo", std::vector<std::string> { "%d hour ago", "%d hours ago" } },
            { "yesterday", std::string("yesterday") },
            { "onThisYearDate", std::string("on %@") },
            { "onPastYearDate", std::string("in %@") },
        });
        folder = temporary.path();
        delegate = std::make_shared<FixedDelegate>();
        // The defaults live in a file in the temporary folder and the language list is fixed to
        // English, so the expected texts do not depend on the settings of whoever runs the tests.
        delegate->localizer = std::make_shared<QVLocalizer>(pf::UserDefaults::create(folder / "defaults.json"), pf::Bundle::main(),
            std::vector<std::string> { "en" });
        // A fixed zone keeps the day boundaries behind "yesterday" and the dates the same on every
        // machine.
        delegate->formatter = std::make_shared<QVRelativeTimeFormatter>(delegate->localizer, "UTC");
    }
    void TearDown() override
    {
        // The fixture gives up its own reference while what the base class set up still stands.
        control.reset();
        ControlsTest::TearDown();
    }
    // As the list loads it: made, delegate set, then awoken.
    void load(std::function<void(QVRefreshButton&)> before = nullptr)
    {
        // The height of 30 and width of 240 are what the frames expected in
        // BuildsItsPartsFromItsSize are derived from.
        control = std::make_shared<QVRefreshButton>(ui::Rect { 100, 10, 240, 30 });
        control->setDelegate(delegate);
        if (before)
            before(*control);
        place(control);
        // Whatever the callback set is already in place when this runs, so it counts as the
        // starting value and not as a change.
        control->awakeFromBuild();
    }
    // Null when nothing turns or when the animation is of another kind. Tests compare the returned
    // pointers to tell a restarted spin from a continuing one; holding the old pointer keeps its
    // address from being reused.
    std::shared_ptr<ui::BasicAnimation> rotation() const
    {
        return std::dynamic_pointer_cast<ui::BasicAnimation>(control->spinnerLayer()->animationForKey("rotation"));
    }
    // The view must already have a layer. A missing animation gives null, so callers assert the
    // result before they read its values.
    std::shared_ptr<ui::BasicAnimation> animation(const std::shared_ptr<ui::View>& view, const char* key) const
    {
        return std::dynamic_pointer_cast<ui::BasicAnimation>(view->layer()->animationForKey(key));
    }

    testing::support::TempDir temporary;
    std::filesystem::path folder;
    std::shared_ptr<FixedDelegate> delegate;
    std::shared_ptr<QVRefreshButton> control;
};

TEST_F(RefreshButtonTest, BuildsItsPartsFromItsSize)
{
    load();
    // The icon area is a square as wide as the control is high, set against the right edge: 240 -
    // 30 = 210.
    EXPECT_EQ(control->backgroundLayer()->frame(), (ui::Rect { 210, 0, 30, 30 }));
    EXPECT_DOUBLE_EQ(control->backgroundLayer()->opacity(), 0);
    EXPECT_DOUBLE_EQ(control->backgroundLayer()->cornerRadius(), 3);
    EXPECT_EQ(control->button()->frame(), (ui::Rect { 210, 0, 30, 30 }));
    EXPECT_EQ(control->button()->accessibilityIdentifier(), "refreshButton");
    // A 16 point icon centred in the 30 point square leaves (30 - 16) / 2 = 7 on each side.
    EXPECT_EQ(control->spinnerLayer()->frame(), (ui::Rect { 7, 7, 16, 16 }));
    EXPECT_FALSE(control->spinnerLayer()->contents()) << "no icon before the first reachability change";
    EXPECT_EQ(control->offlineLayer()->frame(), (ui::Rect { 12, 12, 14, 14 }));
    EXPECT_DOUBLE_EQ(control->offlineLayer()->opacity(), 0);
    // The labels end 6 points before the square: 210 - 6 = 204.
    EXPECT_EQ(control->statusLabel()->frame(), (ui::Rect { 0, 0, 204, 30 }));
    EXPECT_EQ(control->offlineLabel()->frame().width(), 204);
    EXPECT_EQ(control->unsyncedLabel()->frame().width(), 204);
    EXPECT_EQ(control->offlineLabel()->stringValue(), "You are offline");
    for (const auto& label : { control->statusLabel(), control->offlineLabel(), control->unsyncedLabel() }) {
        EXPECT_DOUBLE_EQ(label->layer()->opacity(), 0);
        EXPECT_EQ(label->alignment(), ui::TextAlignment::Right);
    }
    EXPECT_THROW(QVRefreshButton::syncLabelValueWithDate(pf::Date::now(), nullptr), platform::base::AssertionFailure);
    EXPECT_THROW(QVRefreshButton::syncLabelValueWithDate(std::nullopt, delegate->formatter), platform::base::AssertionFailure);
    EXPECT_THROW(QVRefreshButton::startSpinAnimationOnLayer(nullptr), platform::base::AssertionFailure);
}

// The status, and offline its two lines (the notice over the count), each lie with their full
// line height within the control, so nothing cuts a descender ("not synced").
TEST_F(RefreshButtonTest, EveryLineLiesWithinTheControl)
{
    load();
    auto lineOf = [&](const std::shared_ptr<QVCrossfadeTextField>& label, const std::string& text) {
        // The text goes in first, so that the measured rect belongs to it. The rect is then
        // converted from the label's coordinates to the control's, where the three lines can be
        // compared.
        label->setStringValue(text);
        return label->convertRectToView(label->cell()->titleRectForBounds(label->bounds()), control.get());
    };
    auto bounds = control->bounds();
    auto status = lineOf(control->statusLabel(), "Synced just now");
    auto notice = lineOf(control->offlineLabel(), "You are offline");
    auto count = lineOf(control->unsyncedLabel(), "2 kevras not synced");
    for (const auto& [name, line] : { std::pair { "status", status }, std::pair { "notice", notice }, std::pair { "count", count } }) {
        SCOPED_TRACE(name);
        // The descender is negative, so subtracting it adds the part below the baseline: 12 and
        // -3, say, make 15. The 0.01 absorbs rounding.
        EXPECT_GE(line.height(), ui::Font::systemFont(13).ascender() - ui::Font::systemFont(13).descender() - 0.01) << "the whole line";
        EXPECT_GE(line.minY(), bounds.minY());
        EXPECT_LE(line.maxY(), bounds.maxY());
    }
    // The y axis points up here, so the upper line is the one with the larger values.
    EXPECT_GE(notice.minY(), count.maxY()) << "the notice over the count, apart";
}

TEST_F(RefreshButtonTest, ValuesPresentAtBindingCauseNothing)
{
    load([](QVRefreshButton& c) {
        c.setButtonStatus(1);
        c.setIsReachable(false);
    });
    // Longer than both the one second idle hold and the 0.3 s label delay, so a late reaction to
    // the early values would show as well.
    advanceSeconds(2);
    EXPECT_EQ(control->statusLabel()->stringValue(), "");
    EXPECT_FALSE(control->spinnerLayer()->contents());
    EXPECT_FALSE(control->spinnerLayer()->hasAnimations());
    EXPECT_FALSE(control->offlineLabel()->layer()->hasAnimations());
}

TEST_F(RefreshButtonTest, IdleHoldsOneSecondAndTheSpinEasesToRest)
{
    load();
    control->setButtonStatus(1);
    EXPECT_EQ(control->statusLabel()->stringValue(), "Syncing…");
    auto spin = rotation();
    ASSERT_TRUE(spin);
    EXPECT_EQ(spin->repeatCount(), ui::HugeRepeatCount);
    EXPECT_EQ(spin->toValue(), ui::AnimationValue(2 * kPi));

    // Back to idle and busy again within the second: no synced text, still turning.
    control->setButtonStatus(0);
    advanceSeconds(0.9);
    // The idle status is dropped because it did not last its second. The two seconds that follow
    // would bring out the synced text if it were still pending.
    control->setButtonStatus(1);
    advanceSeconds(2);
    EXPECT_EQ(control->statusLabel()->stringValue(), "Syncing…");
    EXPECT_EQ(rotation(), spin) << "a repeated status restarts nothing";

    control->setButtonStatus(2);
    EXPECT_EQ(control->statusLabel()->stringValue(), "Updating templates…");
    EXPECT_NE(rotation(), spin) << "a new status turns from 0 again";

    advanceSeconds(0.25); // a quarter turn
    // Taken before the status goes idle, so the check on lastSynced below shows that the date is
    // stamped when the one second hold ends, not when idle was reported.
    const auto before = pf::Date::now();
    control->setButtonStatus(0);
    advanceSeconds(0.99);
    EXPECT_EQ(control->statusLabel()->stringValue(), "Updating templates…");
    advanceSeconds(0.01);
    EXPECT_EQ(control->statusLabel()->stringValue(), "Synced just now");
    EXPECT_GE(control->lastSynced().timeIntervalSinceReferenceDate(), before.timeIntervalSinceReferenceDate() + 1.0 - 1e-6);
    auto rest = rotation();
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->timingFunction(), ui::TimingFunction::named(ui::TimingFunction::Name::EaseOut));
    EXPECT_EQ(rest->repeatCount(), 0);
    // The spin ran 0.25 s before idle and 1 s during the hold, one and a quarter turns at a turn
    // per second. It therefore stands at π/2, and the next half turn ahead is π.
    EXPECT_EQ(rest->toValue(), ui::AnimationValue(kPi));
    advanceSeconds(2);
    EXPECT_FALSE(control->spinnerLayer()->hasAnimations()) << "removed once at rest";
    control->setButtonStatus(7);
    advanceSeconds(2);
    EXPECT_EQ(control->statusLabel()->stringValue(), "Synced just now") << "other values are ignored";
}

TEST_F(RefreshButtonTest, GoingOfflineSwapsIconAtOnceAndLabelsLater)
{
    load();
    control->setIsReachable(true);
    advanceSeconds(5);
    EXPECT_EQ(control->spinnerLayer()->contents(), ui::Image::named("sync_icon"));
    EXPECT_TRUE(control->offlineLabel()->isHidden()) << "slid out and faded";
    EXPECT_FALSE(control->statusLabel()->isHidden());

    control->setIsReachable(false);
    EXPECT_EQ(control->spinnerLayer()->contents(), ui::Image::named("sync_icon_disabled"));
    // The 0.29 s and the 0.01 s after it bracket the delay: nothing may slide before 0.3 s, and
    // the slide must be there once it is reached.
    advanceSeconds(0.29);
    EXPECT_FALSE(animation(control->offlineLabel(), "slide"));
    advanceSeconds(0.01);
    auto slide = animation(control->offlineLabel(), "slide");
    ASSERT_TRUE(slide);
    // An offset of 0 is a label's place in view, and 10 is where it goes when it slides out.
    EXPECT_EQ(slide->toValue(), ui::AnimationValue(0.0));
    EXPECT_FALSE(control->offlineLabel()->isHidden()) << "made visible before sliding in";
    EXPECT_EQ(animation(control->statusLabel(), "slide")->toValue(), ui::AnimationValue(10.0));
    EXPECT_FALSE(control->statusLabel()->isHidden()) << "hidden only once its fade has finished";
    ASSERT_TRUE(control->offlineLayer()->animationForKey("scale"));
    advanceSeconds(5);
    EXPECT_TRUE(control->statusLabel()->isHidden());
    EXPECT_NEAR(control->offlineLayer()->opacity(), 1, 1e-9);
    EXPECT_NEAR(control->offlineLabel()->layer()->position().x, 0, 1e-9);

    // Two changes within 0.3 s: each runs its set, the later replacing the earlier's animations.
    control->setIsReachable(true);
    advanceSeconds(0.1);
    control->setIsReachable(false);
    // Counted from the first change, this is 0.3 s: the set for going online runs and slides the
    // notice out to 10. The offline change came 0.1 s later, so its set runs at 0.4 s and brings
    // the notice back to 0.
    advanceSeconds(0.2);
    auto first = animation(control->offlineLabel(), "slide");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->toValue(), ui::AnimationValue(10.0));
    advanceSeconds(0.1);
    auto second = animation(control->offlineLabel(), "slide");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->toValue(), ui::AnimationValue(0.0));
    // Gives the replaced fade ample time to finish, since hiding the label is what normally
    // follows a fade out.
    advanceSeconds(5);
    EXPECT_FALSE(control->offlineLabel()->isHidden()) << "the replaced fade never hid it";
}

TEST_F(RefreshButtonTest, CountTextTakesTheSingularOnlyForCategoryOne)
{
    load();
    EXPECT_EQ(control->unsyncedLabel()->stringValue(), "0 kevras not synced") << "the value at binding counts";
    control->setNumberOfUnsyncedKevras(1);
    EXPECT_EQ(control->unsyncedLabel()->stringValue(), "1 kevra not synced");
    // English puts only 1 in the category one. A rule that looked at the last digit would wrongly
    // give 21 the singular.
    control->setNumberOfUnsyncedKevras(21);
    EXPECT_EQ(control->unsyncedLabel()->stringValue(), "21 kevras not synced");
}

TEST_F(RefreshButtonTest, RewritesTheSyncedTextWhileIdleInAVisibleWindow)
{
    load();
    control->setButtonStatus(1);
    control->setButtonStatus(0);
    advanceSeconds(1);
    EXPECT_EQ(control->statusLabel()->stringValue(), "Synced just now");
    // Just after the first rewrite (a refresh interval after loading): written with the same
    // text, it would crossfade (and redraw the window) every few seconds while idle.
    const double justAfterRewrite = QVRefreshButton::kSyncedTextRefreshInterval - 1 + 0.1;
    advanceSeconds(justAfterRewrite);
    EXPECT_EQ(control->statusLabel()->stringValue(), "Synced just now");
    ASSERT_TRUE(control->statusLabel()->layer());
    EXPECT_FALSE(control->statusLabel()->layer()->animationForKey(QVCrossfadeTextField::kChangeTextTransitionKey))
        << "the same text crossfaded again";
    // Brings the time since the sync to 185 s. The five seconds beyond three minutes leave room
    // for a rewrite to pick up the new text.
    advanceSeconds(185 - justAfterRewrite);
    EXPECT_EQ(control->statusLabel()->stringValue(), "Synced 3 minutes ago");
    control->setButtonStatus(1);
    advanceSeconds(60);
    EXPECT_EQ(control->statusLabel()->stringValue(), "Syncing…") << "never while busy";
}

// Idle with kevras still to be sent, the status says how many rather than that all is synced,
// and follows the count as it changes; a running sync keeps its own text.
TEST_F(RefreshButtonTest, TheIdleStatusCountsWhatIsNotSyncedYet)
{
    load();
    control->setIsReachable(true);
    control->setButtonStatus(1);
    control->setButtonStatus(0);
    advanceSeconds(1);
    struct Step {
        // Without a value the status is left alone, so the count by itself has to change the text.
        std::optional<std::uint64_t> status;
        std::uint64_t count;
        std::string shown;
    };
    // The steps build on one another, each starting from the status and count the last one left,
    // so their order matters.
    for (const auto& step : { Step { std::nullopt, 0, "Synced just now" }, Step { std::nullopt, 2, "2 kevras not synced" },
             Step { std::nullopt, 1, "1 kevra not synced" }, Step { std::nullopt, 0, "Synced just now" }, Step { 1, 3, "Syncing…" },
             Step { 0, 3, "3 kevras not synced" }, Step { 1, 0, "Syncing…" }, Step { 0, 0, "Synced just now" } }) {
        if (step.status)
            control->setButtonStatus(*step.status);
        control->setNumberOfUnsyncedKevras(step.count);
        // A step that goes idle shows its text only after the one second hold.
        advanceSeconds(1);
        EXPECT_EQ(control->statusLabel()->stringValue(), step.shown) << step.count;
    }
}

TEST_F(RefreshButtonTest, ClickRunsTheCommandWhileItCanExecute)
{
    load();
    int runs = 0;
    // A BehaviorSubject hands its current value to a new subscriber, so the command can execute
    // from the start.
    auto enabled = platform::reactive::BehaviorSubject<bool>::create(true);
    auto command = QVControlCommand::create(enabled->signal(), [&](const platform::reactive::Unit&) {
        ++runs;
        // An empty signal completes at once, so a run is over as soon as it has begun.
        return platform::reactive::Signal<platform::reactive::Unit>::empty();
    });
    control->setCommand(command);
    uit::click(*control->button());
    EXPECT_EQ(runs, 1);
    enabled->sendNext(false);
    EXPECT_FALSE(control->button()->isEnabled());
    uit::click(*control->button());
    EXPECT_EQ(runs, 1);
}

} // namespace
