/*
 * Checks the notice strip of a list item, from the rules that choose its content to the drawn
 * pixels. A plan is worked out from seven sync inputs and says which elements go at the left and
 * right ends; the controller turns it into labels, buttons, an image or a spinner in the view. The
 * fixture feeds the inputs through subjects, and nothing is laid out until all seven have sent a
 * value. Content goes in at once, but an emptied strip hides only after 0.1 s, so tests move the
 * clock before checking visibility.
 */
#include "controls_fixture.h"

#include <app/controls/list_item_info_view.h>

#include <platform/base/assert.h>
#include <platform/reactive/reactive.h>
#include <platform/ui/animation.h>
#include <platform/ui/text_field.h>

#include <numbers>

namespace ui = platform::ui;
namespace uit = platform::ui::testing;
namespace rx = platform::reactive;

namespace {

using Element = QVListItemInfoPlan::Element;
using Entry = QVListItemInfoPlan::Entry;

// A plan holds the key and not the wording. The label shows the string looked up for it, such as
// "Sync scheduled" for kScheduled.
Entry text(const char* key) { return { Element::Text, key }; }
Entry item(Element element) { return { element, {} }; }

constexpr const char* kScheduled = "listView.listItem.syncStateLabel.text[scheduled]";
constexpr const char* kSyncing = "listView.listItem.syncStateLabel.text[syncing]";
constexpr const char* kDownloadFailed = "listView.listItem.syncStateLabel.text[downloadFailed]";
constexpr const char* kUploadFailed = "listView.listItem.syncStateLabel.text[uploadFailed]";
constexpr const char* kConflict = "listView.listItem.syncStateLabel.text[conflict]";
constexpr const char* kNotYetDownloaded = "listView.listItem.unavailableNoticeLabel[notYetDownloaded].text";

// The last two flags have defaults, so a row names them only to differ. The body puts the values
// back into the order of the struct's fields, on which the brace initialisation depends.
QVListItemSyncStates states(std::uint64_t sync, std::uint64_t result, bool notDownloaded, std::uint64_t local, std::uint64_t online,
    bool canBeSynced = true, bool empty = false)
{
    return { sync, result, notDownloaded, canBeSynced, local, online, empty };
}

// Failures share one shape, with image and text at the left and a button at the right; the text
// and the button are what varies.
QVListItemInfoPlan failed(const char* key, Element button)
{
    return { std::vector<Entry> { item(Element::FailedImage), text(key) }, std::vector<Entry> { item(button) } };
}

// Rules are tried in order and the first match wins: an empty or unsyncable item, then queued,
// transferring, failed, finished and, last, not yet downloaded. The first row has values that
// would also fit the queued, conflict and not-downloaded rules, yet its plan is empty.
TEST(ListItemInfoPlanTest, ChoosesTheFirstMatchingRule)
{
    const QVListItemInfoPlan empty;
    const QVListItemInfoPlan scheduled { std::vector<Entry> { text(kScheduled) }, std::nullopt };
    // The right-hand list runs from the edge inwards, so the spinner is outermost and the text
    // stands to its left.
    const QVListItemInfoPlan syncing { std::nullopt, std::vector<Entry> { item(Element::Spinner), text(kSyncing) } };
    const QVListItemInfoPlan notDownloaded { std::vector<Entry> { text(kNotYetDownloaded) }, std::vector<Entry> { item(Element::DownloadButton) } };
    // For a failed result, which is 2, the online state picks the notice: 2 or 3 a download, 0 or
    // 1 an upload, 4 a conflict. Another value, such as 9, matches no failure, and the
    // not-downloaded rule gets its turn.
    struct Case {
        const char* what;
        QVListItemSyncStates states;
        QVListItemInfoPlan plan;
    } cases[] = {
        { "empty model", states(1, 2, true, 1, 4, true, true), empty },
        { "cannot be synced", states(1, 2, true, 1, 4, false), empty },
        { "transferring without a local copy", states(2, 2, true, 0, 2), empty },
        { "queued, no local copy", states(1, 0, false, 0, 2), scheduled },
        { "queued beats a failure", states(1, 2, true, 1, 4), scheduled },
        { "transferring with a local copy", states(2, 2, false, 1, 4), syncing },
        { "download failed, local copy", states(0, 2, false, 1, 2), failed(kDownloadFailed, Element::TryAgainButton) },
        { "download failed, server newer", states(0, 2, false, 1, 3), failed(kDownloadFailed, Element::TryAgainButton) },
        { "download failed, no local copy", states(0, 2, true, 0, 3), failed(kDownloadFailed, Element::DownloadButton) },
        { "upload failed, local only", states(0, 2, false, 1, 0), failed(kUploadFailed, Element::TryAgainButton) },
        { "upload failed, local changes", states(0, 2, false, 0, 1), failed(kUploadFailed, Element::TryAgainButton) },
        { "conflict", states(0, 2, false, 1, 4), failed(kConflict, Element::ResolveButton) },
        { "success hides a not-downloaded kevra", states(0, 1, true, 0, 2), empty },
        { "aborted hides a not-downloaded kevra", states(0, 3, true, 0, 2), empty },
        { "not yet downloaded", states(0, 0, true, 0, 2), notDownloaded },
        { "failed in an unknown online state falls through", states(0, 2, true, 0, 9), notDownloaded },
        { "nothing to tell", states(0, 0, false, 1, 2), empty },
    };
    for (const auto& c : cases) {
        const auto plan = QVListItemInfoPlan::forStates(c.states);
        EXPECT_EQ(plan, c.plan) << c.what;
        EXPECT_EQ(plan.isEmpty(), c.plan.isEmpty()) << c.what;
    }
}

TEST(SyncSpinnerTest, TurnsOnceASecondUnderOneKey)
{
    auto spinner = QVSyncSpinner::create();
    EXPECT_EQ(spinner->frame(), (ui::Rect { 0, 0, 16, 16 }));
    EXPECT_TRUE(spinner->contents());
    auto rotation = spinner->rotationAnimation();
    EXPECT_EQ(rotation->keyPath(), "transform.rotation.z");
    EXPECT_EQ(rotation->fromValue(), ui::AnimationValue(0.0));
    EXPECT_EQ(rotation->toValue(), ui::AnimationValue(2 * std::numbers::pi));
    EXPECT_DOUBLE_EQ(rotation->duration(), 1.0);
    EXPECT_EQ(rotation->repeatCount(), ui::HugeRepeatCount);
    spinner->startAnimation();
    auto running = spinner->animationForKey("rotation");
    ASSERT_TRUE(running);
    // A second start must not replace the animation, as the turn would then jump back to its
    // beginning.
    spinner->startAnimation();
    EXPECT_EQ(spinner->animationForKey("rotation"), running) << "a running turn is kept";
    // A leftover angle makes the reset visible: stopping also has to return the layer to the
    // identity transform, or it would stay tilted.
    spinner->setTransform(ui::LayerTransform::rotationZ(1));
    spinner->stopAnimation();
    EXPECT_FALSE(spinner->hasAnimations());
    EXPECT_EQ(spinner->transform(), ui::LayerTransform::identity());
}

// A strip 356 × 40 in the window, fed by subjects.
class ListItemInfoTest : public ControlsTest {
protected:
    // The controller is not built here, so that the tests of the view alone and of missing
    // arguments can do without it.
    void SetUp() override
    {
        ControlsTest::SetUp();
        view = place(QVListItemInfoView::create({ 0, 0, 356, 40 }));
        downloads = 0;
        download = QVControlCommand::create([this](const rx::Unit&) {
            ++downloads;
            // An empty signal completes without sending a value, so a run of the command is over
            // at once and only the counter shows it.
            return rx::Signal<rx::Unit>::empty();
        });
        resolve = QVControlCommand::create([](const rx::Unit&) { return rx::Signal<rx::Unit>::empty(); });
    }
    void TearDown() override
    {
        // The controller works on the view, so it goes first, and both go before the base fixture
        // is taken down.
        controller.reset();
        view.reset();
        ControlsTest::TearDown();
    }
    void makeController()
    {
        // Tests call this before they send anything, because a subject hands a value to its
        // current subscribers and does not keep it for later ones.
        controller = QVListItemInfoViewController::create(view, syncState->signal(), lastSyncResult->signal(), notYetDownloaded->signal(),
            canBeSynced->signal(), localState->signal(), onlineState->signal(), emptyModel->signal(), download, resolve);
    }
    void send(const QVListItemSyncStates& s)
    {
        // Inputs change one at a time, so a second call passes through mixed states. Going from
        // (0, 2, true, 0, 3) to (0, 2, false, 1, 4) in the order of states(), local state 1 meets
        // online state 3 for a moment, which counts as a failed download until the 4 arrives.
        // Check the strip only after the last send.
        syncState->sendNext(s.syncState);
        lastSyncResult->sendNext(s.lastSyncResult);
        notYetDownloaded->sendNext(s.isNotYetDownloaded);
        canBeSynced->sendNext(s.canBeSynced);
        localState->sendNext(s.localState);
        onlineState->sendNext(s.onlineState);
        emptyModel->sendNext(s.isEmptyModel);
    }
    std::vector<std::shared_ptr<ui::TextField>> labels() const
    {
        std::vector<std::shared_ptr<ui::TextField>> result;
        // Images and the spinner are sublayers, and the buttons are not text fields, so the cast
        // leaves just the notice texts, in subview order.
        for (const auto& subview : view->subviews())
            if (auto label = std::dynamic_pointer_cast<ui::TextField>(subview))
                result.push_back(label);
        return result;
    }

    std::shared_ptr<QVListItemInfoView> view;
    std::shared_ptr<QVListItemInfoViewController> controller;
    std::shared_ptr<QVControlCommand> download, resolve;
    int downloads = 0;
    std::shared_ptr<rx::Subject<std::uint64_t>> syncState = rx::Subject<std::uint64_t>::create();
    std::shared_ptr<rx::Subject<std::uint64_t>> lastSyncResult = rx::Subject<std::uint64_t>::create();
    std::shared_ptr<rx::Subject<bool>> notYetDownloaded = rx::Subject<bool>::create();
    std::shared_ptr<rx::Subject<bool>> canBeSynced = rx::Subject<bool>::create();
    std::shared_ptr<rx::Subject<std::uint64_t>> localState = rx::Subject<std::uint64_t>::create();
    std::shared_ptr<rx::Subject<std::uint64_t>> onlineState = rx::Subject<std::uint64_t>::create();
    std::shared_ptr<rx::Subject<bool>> emptyModel = rx::Subject<bool>::create();
};

TEST_F(ListItemInfoTest, WaitsForEveryInputThenFillsAndShows)
{
    makeController();
    syncState->sendNext(1);
    lastSyncResult->sendNext(0);
    notYetDownloaded->sendNext(false);
    canBeSynced->sendNext(true);
    localState->sendNext(0);
    onlineState->sendNext(2);
    // A full second rules out that the content is merely late.
    advanceSeconds(1);
    EXPECT_FALSE(view->isHidden());
    EXPECT_TRUE(view->subviews().empty()) << "six of seven inputs fill nothing";

    emptyModel->sendNext(false);
    ASSERT_EQ(labels().size(), 1u) << "the content goes in at once";
    EXPECT_EQ(labels()[0]->stringValue(), "Sync scheduled");
    // The text itself starts at the margin of 16; the label's frame reaches 5 points further out
    // on either side of its text.
    EXPECT_DOUBLE_EQ(labels()[0]->frame().minX(), 16 - 5);
    EXPECT_EQ(view->layer()->sublayers().size(), 0u);

    // Empty content hides 0.1 s later, keeping the items; the same content again lays out nothing.
    auto shownLabel = labels()[0];
    // Without canBeSynced the plan is empty. The two steps stop the clock at 0.09 s and 0.11 s, on
    // either side of the delay.
    canBeSynced->sendNext(false);
    advanceSeconds(0.09);
    EXPECT_FALSE(view->isHidden());
    advanceSeconds(0.02);
    EXPECT_TRUE(view->isHidden());
    EXPECT_EQ(labels(), std::vector { shownLabel });
    canBeSynced->sendNext(true);
    advanceSeconds(0.11);
    EXPECT_FALSE(view->isHidden());
    // The pointers are compared, so a new label with the same text would fail here.
    EXPECT_EQ(labels(), std::vector { shownLabel }) << "no new layout";
}

TEST_F(ListItemInfoTest, SyncingPutsTheSpinnerAtTheRightAndTurnsItWhileShown)
{
    makeController();
    send(states(2, 0, false, 1, 2));
    advanceSeconds(0.2);
    auto spinner = controller->syncSpinner();
    ASSERT_EQ(spinner->superlayer(), view->layer());
    EXPECT_DOUBLE_EQ(spinner->frame().maxX(), 356 - 16);
    // Centred in the strip: (40 - 16) / 2 = 12.
    EXPECT_DOUBLE_EQ(spinner->frame().minY(), 12);
    ASSERT_TRUE(spinner->animationForKey("rotation"));
    ASSERT_EQ(labels().size(), 1u);
    // The text ends at 356 - 16 - 16 - 10 = 314, and the label's frame 5 further right, at 319.
    EXPECT_DOUBLE_EQ(labels()[0]->frame().maxX(), 356 - 16 - 16 - 10 + 5) << "the text ends 10 pt left of the spinner";

    controller->hide();
    EXPECT_FALSE(spinner->hasAnimations()) << "hiding stops the turn";
    EXPECT_FALSE(controller->downloadButton()->isHovered());
    // The strip is shown through the view and not the controller, so the restart has to follow the
    // view's own visibility.
    view->setHidden(false);
    EXPECT_TRUE(spinner->animationForKey("rotation")) << "showing again restarts it";
}

TEST_F(ListItemInfoTest, FailedSyncOffersABoundButton)
{
    makeController();
    // This is the failed download without a local copy, so the button offered is Download and not
    // Try again.
    send(states(0, 2, true, 0, 3));
    advanceSeconds(0.2);
    auto button = controller->downloadButton();
    ASSERT_EQ(button->superview().get(), view.get());
    EXPECT_DOUBLE_EQ(button->frame().maxX(), 356 - 16);
    EXPECT_DOUBLE_EQ(button->frame().minY(), (40 - button->frame().height()) / 2);
    EXPECT_EQ(button->title(), "Download");
    // The label and the button are subviews and do not count here, so the image is the one
    // sublayer.
    ASSERT_EQ(view->layer()->sublayers().size(), 1u) << "the failure image";
    EXPECT_DOUBLE_EQ(view->layer()->sublayers()[0]->frame().minX(), 16);
    ASSERT_EQ(labels().size(), 1u);
    // The image spans 16 to 32 and a gap of 10 puts the text at 42, so the label's frame starts at
    // 37.
    EXPECT_DOUBLE_EQ(labels()[0]->frame().minX(), 16 + 16 + 10 - 5);

    uit::click(*button);
    EXPECT_EQ(downloads, 1);
    EXPECT_EQ(controller->syncButton()->title(), "Try again");
    EXPECT_EQ(controller->resolveButton()->title(), "Resolve");

    // The same failed result with online state 4 is a conflict, which swaps the Download button
    // for Resolve.
    send(states(0, 2, false, 1, 4));
    EXPECT_EQ(controller->resolveButton()->superview().get(), view.get());
    EXPECT_FALSE(button->superview()) << "the strip is laid out anew";
}

TEST_F(ListItemInfoTest, LaysOutItemsFromBothEnds)
{
    auto other = std::make_shared<ui::Object>();
    auto image = square(16);
    // The first list runs from the left margin inwards, the second from the right margin.
    view->updateLeftAlignedItems(QVListItemInfoItems { other, image }, QVListItemInfoItems { other, image });
    ASSERT_EQ(view->layer()->sublayers().size(), 2u);
    // The right-hand list is laid out before the left-hand one, which is why its image is sublayer
    // 0. Its right edge is at 340 - 10 = 330, while the left image starts at 26.
    EXPECT_DOUBLE_EQ(view->layer()->sublayers()[0]->frame().maxX(), 356 - 16 - 10) << "an unknown object still moves the next by 10";
    EXPECT_DOUBLE_EQ(view->layer()->sublayers()[1]->frame().minX(), 16 + 10);

    // A text taller than half the strip sits 3 pt below centre.
    const std::string longText = "A long notice that wraps onto more than one line in a narrow strip";
    view->updateLeftAlignedItems(QVListItemInfoItems { longText }, std::nullopt);
    ASSERT_EQ(labels().size(), 1u);
    EXPECT_TRUE(view->layer()->sublayers().empty()) << "every old item went";
    auto tall = labels()[0]->frame();
    // Makes sure the case under test is the right one: only a text taller than 20, half the strip,
    // gets the shift of 3.
    EXPECT_GT(tall.height(), 20);
    EXPECT_NEAR(tall.minY(), (40 - tall.height()) / 2 + 3, 1e-9);
    view->updateLeftAlignedItems(QVListItemInfoItems { std::string("Short") }, std::nullopt);
    auto shortFrame = labels()[0]->frame();
    EXPECT_NEAR(shortFrame.minY(), (40 - shortFrame.height()) / 2, 1e-9);
}

TEST_F(ListItemInfoTest, DrawsADarkStripSquareAtTheTopAndRoundAtTheFoot)
{
    view->setFrame({ 10, 10, 100, 40 });
    // At scale 1 a point is a pixel. The strip's top edge is at y 10 + 40 = 50, counted from the
    // bottom, which is row 300 - 50 = 250 of the picture.
    auto picture = window->contentView()->renderToImage(1);
    // Picture rows run from the top; the strip spans rows 250…290.
    const auto inside = picture->pixelAt(60, 270);
    EXPECT_GT(inside.a, 200);
    EXPECT_LT(inside.r, 80);
    EXPECT_GT(inside.b, inside.r) << "the notice colour";
    // Columns 10 and 109 are the first and last of the strip, and rows 250 and 289 its top and
    // bottom ones. The loose alpha limits leave room for blended edges.
    EXPECT_GT(picture->pixelAt(10, 250).a, 200) << "top corner square";
    EXPECT_GT(picture->pixelAt(109, 250).a, 200);
    EXPECT_LT(picture->pixelAt(10, 289).a, 100) << "foot corner round";
    EXPECT_LT(picture->pixelAt(109, 289).a, 100);
}

TEST_F(ListItemInfoTest, RequiresEveryArgument)
{
    auto sig = syncState->signal();
    auto flag = canBeSynced->signal();
    using Numbers = std::optional<QVListItemInfoViewController::NumberSignal>;
    using Flags = std::optional<QVListItemInfoViewController::FlagSignal>;
    // Returns the text logged by the failed assertion. Each call below leaves out one argument and
    // looks for that parameter's name, so an assertion about a different argument does not pass.
    const auto message = [&](std::shared_ptr<QVListItemInfoView> v, Numbers a, Numbers b, Flags c, Flags d, Numbers e, Numbers f, Flags g,
                             std::shared_ptr<QVControlCommand> h, std::shared_ptr<QVControlCommand> i) -> std::string {
        try {
            QVListItemInfoViewController::create(v, a, b, c, d, e, f, g, h, i);
        } catch (const platform::base::AssertionFailure& failure) {
            return failure.loggedMessage();
        }
        // Reached when create accepts the arguments; the search for a parameter name then finds
        // nothing and the expectation fails.
        return {};
    };
    EXPECT_NE(message(nullptr, sig, sig, flag, flag, sig, sig, flag, download, resolve).find("aInfoView"), std::string::npos);
    EXPECT_NE(message(view, sig, std::nullopt, flag, flag, sig, sig, flag, download, resolve).find("aLastSyncResultSignal"), std::string::npos);
    EXPECT_NE(message(view, sig, sig, flag, flag, sig, sig, std::nullopt, download, resolve).find("aEmptyModelSignal"), std::string::npos);
    EXPECT_NE(message(view, sig, sig, flag, flag, sig, sig, flag, download, nullptr).find("aResolveCommand"), std::string::npos);
    EXPECT_THROW(QVListItemInfoView::renderImage(nullptr, *view->layer(), 0, false, 10), platform::base::AssertionFailure);
}

} // namespace
