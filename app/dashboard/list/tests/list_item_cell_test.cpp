/*
 * Checks the visible pieces of a card: the cell's accessibility texts, the overlay with its round
 * buttons, the thumbnail outline, and the animations of card layers and grid. Animations are
 * tested by moving a virtual clock forward and reading the layers' presentation values, which tell
 * what is on screen at that moment rather than the target. Shared UI state is reset around each
 * test while the virtual clock is in place, so animations of one test do not run on into the next.
 */
#include "support/list_fakes.h"

#include <app/dashboard/list/ui/list_animator.h>
#include <app/dashboard/list/ui/list_item_cell.h>

#include <platform/base/assert.h>
#include <platform/ui/animation.h>
#include <platform/ui/testing.h>
#include <platform/ui/window.h>

#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

namespace ui = platform::ui;

namespace {

class CardPiecesTest : public ::testing::support::VirtualClockTest {
protected:
    void SetUp() override
    {
        VirtualClockTest::SetUp();
        ui::testing::resetUI();
    }
    void TearDown() override
    {
        // The reverse of SetUp: the UI is reset while the virtual clock is still there, and the
        // clock goes last.
        ui::testing::resetUI();
        VirtualClockTest::TearDown();
    }
};

// Returns the message of the assertion the body broke, or an empty string when it broke none;
// other exceptions pass through. Callers search the message for an argument's name, so an empty
// result fails their check.
std::string failureOf(const std::function<void()>& body)
{
    try {
        body();
    } catch (const platform::base::AssertionFailure& failure) {
        return failure.loggedMessage();
    }
    return {};
}

TEST_F(CardPiecesTest, CellAccessibilityTellsTheSyncStateOfACardThatCanSync)
{
    struct Case {
        bool canBeSynced;
        unsigned syncState;
        const char* identifier;
    };
    // For an item that can sync, states 1, 2 and 7 each have their own text, while 0 falls back to
    // the storage id.
    const Case cases[] = {
        { true, 1, "sync scheduled" },
        { true, 2, "syncing" },
        { true, 7, "idle" },
        { true, 0, "s-k1" },
        { false, 2, "s-k1" }, // offline: the storage id instead
    };
    for (const auto& c : cases) {
        QVListItemCell cell;
        auto item = QVListItem::create();
        item->setCanBeSynced(c.canBeSynced);
        item->setKevra(makeKevra({ .syncState = c.syncState }));
        cell.setModel(item);
        EXPECT_EQ(cell.accessibilityIdentifier(), c.identifier) << c.canBeSynced << " " << c.syncState;
        EXPECT_EQ(cell.accessibilityLabel(), "Plan");
        EXPECT_EQ(cell.accessibilityValue(), "abcdefghijkl");
    }
    // The identifier follows the item.
    QVListItemCell cell;
    auto item = QVListItem::create();
    item->setKevra(makeKevra({ .syncState = 2 }));
    cell.setModel(item);
    // A new item cannot sync, so state 2 still gives the storage id. The two changes below reach
    // the cell without another setModel call.
    EXPECT_EQ(cell.accessibilityIdentifier(), "s-k1");
    item->setCanBeSynced(true);
    EXPECT_EQ(cell.accessibilityIdentifier(), "syncing");
    item->setKevra(makeKevra({ .syncState = 1 }));
    EXPECT_EQ(cell.accessibilityIdentifier(), "sync scheduled");
    // No frame was given to the cell; it takes the card's size by itself.
    EXPECT_EQ(cell.frame().size, QVListItemCellGetSize());
}

TEST_F(CardPiecesTest, OverlayModesChooseBetweenEditAndComment)
{
    auto overlay = QVThumbnailOverlay::create(QVKevraCardRenderer::thumbnailRect());
    struct State {
        bool editShown, editEnabled, commentShown;
        bool operator==(const State&) const = default;
    };
    // Reads the flags from the buttons at each call, so one comparison covers everything a mode
    // changes.
    auto state = [&] { return State { !overlay->editButton()->isHidden(), overlay->editButton()->isEnabled(), !overlay->commentButton()->isHidden() }; };
    EXPECT_EQ(state(), (State { false, true, false })) << "edit and comment start hidden";
    struct Step {
        std::uint64_t mode;
        State state;
    };
    // The steps share one overlay and depend on their order. Mode 5 touches no button and so keeps
    // what 2 left behind, and the last 0 has to enable the edit button again.
    const Step steps[] = {
        { 0, { true, true, false } },
        { 1, { false, false, true } },
        { 2, { true, false, false } }, // after 1: comment hides, edit greyed
        { 5, { true, false, false } }, // only stored
        { 0, { true, true, false } },
    };
    for (const auto& step : steps) {
        // Plants a wrong frame, so the check below can tell whether setMode put the button back:
        // modes 0 to 2 do, 5 leaves the 10 by 10 square.
        overlay->presentButton()->setFrame({ 0, 0, 10, 10 });
        overlay->setMode(step.mode);
        EXPECT_EQ(overlay->mode(), step.mode);
        EXPECT_EQ(state(), step.state) << step.mode;
        EXPECT_EQ(overlay->presentButton()->frame() == QVThumbnailOverlay::presentButtonFrame(), step.mode <= 2) << step.mode;
    }
}

TEST_F(CardPiecesTest, OverlayStartsInvisibleWithItsButtonsInPlace)
{
    auto overlay = QVThumbnailOverlay::create(QVKevraCardRenderer::thumbnailRect());
    // The overlay hides through its opacity, separately from the hidden flags of its buttons.
    EXPECT_EQ(overlay->layer()->opacity(), 0);
    ASSERT_EQ(overlay->subviews().size(), 4u);
    struct Expected {
        std::shared_ptr<QVCircularImageButton> button;
        const char* identifier;
        ui::Rect frame;
    };
    // Edit and comment share a frame because a mode shows one or the other. All centres lie on the
    // middle line of the 202 high thumbnail: 55 + 92 / 2 = 101 and 75.5 + 51 / 2 = 101. The outer
    // buttons keep 51 from the sides, as 254 + 51 + 51 = 356.
    const Expected expected[] = {
        { overlay->presentButton(), "presentButton", { 132, 55, 92, 92 } },
        { overlay->editButton(), "editButton", { 51, 75.5, 51, 51 } },
        { overlay->commentButton(), "commentButton", { 51, 75.5, 51, 51 } },
        { overlay->moreButton(), "moreButton", { 254, 75.5, 51, 51 } },
    };
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(overlay->subviews()[i], expected[i].button) << "added in order";
        EXPECT_EQ(expected[i].button->accessibilityIdentifier(), expected[i].identifier);
        EXPECT_EQ(expected[i].button->frame(), expected[i].frame) << expected[i].identifier;
        EXPECT_TRUE(expected[i].button->image()) << expected[i].identifier << " has no image";
    }
    EXPECT_EQ(overlay->moreButton()->accessibilityLabel(), "moreButton");
    EXPECT_EQ(overlay->maskLayer()->superlayer(), overlay->layer());
    EXPECT_EQ(overlay->maskLayer()->path().elements().back().type, ui::BezierPath::ElementType::ClosePath);
}

TEST_F(CardPiecesTest, ThumbnailOutlineRoundsOnlyTheTopCorners)
{
    using T = ui::BezierPath::ElementType;
    const auto& elements = QVKevraCardRenderer::thumbnailPath().elements();
    ASSERT_EQ(elements.size(), 7u);
    struct Expected {
        T type;
        ui::Point end;
    };
    // The path starts at the bottom left, where y is 202, and runs along the bottom, up the right
    // side and over the top at y 0. The corners there are cut 6 before the edge and joined by
    // curves.
    const Expected expected[] = { { T::MoveTo, { 0, 202 } }, { T::LineTo, { 356, 202 } }, { T::LineTo, { 356, 6 } }, { T::CurveTo, { 350, 0 } },
        { T::LineTo, { 6, 0 } }, { T::CurveTo, { 0, 6 } }, { T::LineTo, { 0, 202 } } };
    for (std::size_t i = 0; i < elements.size(); ++i) {
        EXPECT_EQ(elements[i].type, expected[i].type) << i;
        // A curve stores two control points before its end, so the end is points[2]; moves and
        // lines have it in points[0].
        EXPECT_EQ(elements[i].points[elements[i].type == T::CurveTo ? 2 : 0], expected[i].end) << i;
    }
    EXPECT_EQ(elements[3].points[0], ui::Point(356, 0));
    EXPECT_EQ(elements[3].points[1], ui::Point(356, 0));
    auto icon = ui::Image::create({ 48, 40 }, 1);
    // Across, the icon is centred: (356 - 48) / 2 = 154. Down, it starts at 110, below the 81 that
    // centring in a height of 202 would give.
    EXPECT_EQ(QVKevraCardRenderer::iconFrameForIcon(icon), ui::Rect(154, 110, 48, 40));
}

// An overlay whose outline has no elements, a case the card's real outline does not produce.
class EmptyOutlineOverlay final : public QVThumbnailOverlay {
public:
    EmptyOutlineOverlay() : QVThumbnailOverlay(QVKevraCardRenderer::thumbnailRect()) {}
    static std::shared_ptr<EmptyOutlineOverlay> create()
    {
        auto overlay = std::make_shared<EmptyOutlineOverlay>();
        // Has to follow construction: a virtual call from the base constructor would reach the
        // base's thumbnailOutline, not the override here.
        overlay->build();
        return overlay;
    }
    // Returns a reference, so the path has to be a member that lives as long as the overlay.
    const ui::BezierPath& thumbnailOutline() const override { return m_empty; }

private:
    ui::BezierPath m_empty;
};

TEST_F(CardPiecesTest, AnOutlineWithoutElementsLeavesTheOverlayShapeEmpty)
{
    auto overlay = EmptyOutlineOverlay::create();
    EXPECT_FALSE(overlay->createCardThumbnailPath());
    EXPECT_TRUE(overlay->maskLayer()->path().elements().empty());
}

TEST_F(CardPiecesTest, DownloadCompleteShowsTheBadgeThenRemovesIt)
{
    auto card = ui::Layer::create();
    card->setFrame({ 0, 0, kQVKevraCardWidth, kQVKevraCardHeight });
    // Stands for what a card already holds: the badge's three layers must go above it, and later
    // they alone must be removed.
    auto existing = ui::Layer::create();
    card->addSublayer(existing);
    QVListItemAnimator::downloadCompleteAnimation(card);
    ASSERT_EQ(card->sublayers().size(), 4u);
    auto backdrop = card->sublayers()[1], icon = card->sublayers()[2], text = card->sublayers()[3];
    EXPECT_EQ(backdrop->frame(), QVKevraCardRenderer::thumbnailRect());
    EXPECT_EQ(text->frame(), QVKevraCardRenderer::overlayRect());
    EXPECT_EQ(std::static_pointer_cast<ui::TextLayer>(text)->string(), "Downloaded");
    // The checks follow one run: at 0.9 seconds the icon is fully opaque, at 1.3 it is fading and
    // growing, at 1.7 the badge layers are gone.
    advanceSeconds(0.9);
    EXPECT_DOUBLE_EQ(icon->presentationOpacity(), 1.0) << "the badge stands for a second";
    advanceSeconds(0.4);
    EXPECT_LT(icon->presentationOpacity(), 1.0);
    EXPECT_GT(icon->presentationTransform().scaleX, 1.0);
    advanceSeconds(0.4);
    ASSERT_EQ(card->sublayers().size(), 1u);
    EXPECT_EQ(card->sublayers()[0], existing);
}

TEST_F(CardPiecesTest, ResetStopsEveryAnimationAndShowsTheDefaultCard)
{
    auto card = ui::Layer::create();
    card->setFrame({ 0, 0, kQVKevraCardWidth, kQVKevraCardHeight });
    card->setTransform({ 0, 2, 2, 0, 0 });
    auto strip = ui::Layer::create();
    card->addSublayer(strip);
    QVListItemAnimator::fadeLayer(strip, false);
    QVListItemAnimator::downloadCompleteAnimation(card);
    QVListItemAnimator::fadeLayer(card, false);
    // By now the badge is past its second at rest and in its fade, so the reset meets it halfway.
    advanceSeconds(1.2);
    QVListItemAnimator::reset(card);
    EXPECT_FALSE(card->hasAnimations());
    EXPECT_FALSE(strip->hasAnimations());
    // The badge goes with its stopped fade; the card's own sublayers stay.
    ASSERT_EQ(card->sublayers().size(), 1u);
    EXPECT_EQ(card->sublayers()[0], strip);
    EXPECT_EQ(card->contents(), QVKevraCardRenderer::defaultCardImage());
    EXPECT_EQ(card->transform(), ui::LayerTransform::identity());
}

TEST_F(CardPiecesTest, FadesEndAtTheirTargetAndTheLatestWins)
{
    auto layer = ui::Layer::create();
    layer->setOpacity(0);
    QVListItemAnimator::fadeLayer(layer, true);
    // The fade in is under way after 0.1 seconds and has ended after 0.3.
    advanceSeconds(0.1);
    EXPECT_GT(layer->presentationOpacity(), 0.0);
    EXPECT_LT(layer->presentationOpacity(), 1.0);
    advanceSeconds(0.2);
    EXPECT_DOUBLE_EQ(layer->presentationOpacity(), 1.0);
    QVListItemAnimator::fadeLayer(layer, false);
    advanceSeconds(0.3);
    EXPECT_DOUBLE_EQ(layer->presentationOpacity(), 0.0);
}

TEST_F(CardPiecesTest, ListAnimatorSizesTheGridAndTheSecondFadeWins)
{
    // The grid needs a scroll view around it here, because the animator's constructor also paints
    // that view's background white.
    auto scrollView = ui::ScrollView::create({ 0, 0, 800, 600 });
    auto grid = QVGridView::create({ 0, 0, 800, 600 });
    scrollView->setDocumentView(grid);
    auto view = ui::View::create({ 0, 0, 800, 600 });
    EXPECT_NE(failureOf([&] { QVListAnimator(nullptr, view); }).find("aCollectionView"), std::string::npos);
    EXPECT_NE(failureOf([&] { QVListAnimator(grid, nullptr); }).find("aView"), std::string::npos);

    QVListAnimator animator(grid, view);
    EXPECT_EQ(grid->itemSize(), ui::Size(378, 299));
    EXPECT_EQ(scrollView->backgroundColor(), ui::Color::white());
    animator.animateCollectionViewToVisible(false);
    advanceSeconds(0.05);
    // Starts 0.05 seconds into the first fade and takes its place under the same key, so the
    // animation found there must lead to 1.0.
    animator.animateCollectionViewToVisible(true);
    auto fade = std::dynamic_pointer_cast<ui::BasicAnimation>(grid->layer()->animationForKey("kQVFadeAnimationKey"));
    ASSERT_TRUE(fade);
    EXPECT_EQ(fade->toValue(), ui::AnimationValue(1.0));
    EXPECT_EQ(fade->timingFunction(), ui::TimingFunction::named(ui::TimingFunction::Name::EaseOut));
    advanceSeconds(0.2);
    EXPECT_DOUBLE_EQ(grid->layer()->presentationOpacity(), 1.0);
    // The curve depends on the direction: fading in eases out, fading out eases in.
    EXPECT_EQ(QVListAnimator::fadeGridAnimation(false)->timingFunction(), ui::TimingFunction::named(ui::TimingFunction::Name::EaseIn));
}

TEST_F(CardPiecesTest, CircularImageKeepsTheRadiusOfItsFirstSize)
{
    auto view = QVCircularImageView::create({ 0, 0, 30, 30 });
    EXPECT_EQ(view->layer()->mask(), view->maskLayer());
    // The radius is half the first side, 30 / 2 = 15. The later size of 60 resizes the mask but
    // leaves the radius at 15 instead of 30.
    EXPECT_DOUBLE_EQ(view->maskLayer()->cornerRadius(), 15);
    view->setFrame({ 0, 0, 60, 60 });
    EXPECT_EQ(view->maskLayer()->frame(), ui::Rect(0, 0, 60, 60));
    EXPECT_DOUBLE_EQ(view->maskLayer()->cornerRadius(), 15);
    auto image = ui::Image::create({ 30, 30 }, 1);
    view->setImage(image);
    EXPECT_EQ(view->layer()->contents(), image);
    // Emptying the layer directly shows whether setImage does anything: given the image it already
    // has, the view leaves the contents alone. Code that clears the layer this way cannot count on
    // setImage to fill it again.
    view->layer()->setContents(nullptr);
    view->setImage(image);
    EXPECT_EQ(view->layer()->contents(), nullptr) << "the same image is not set again";
}

} // namespace
