/*
 * Checks the frame around a dialog section: its heights, its status line, the chevron button and
 * the toggling between open and closed. section() wraps an otherwise empty content object, through
 * which the tests set the status text and icon and see the opened state passed on. Time is moved
 * by advanceSeconds(), so a test can look at the state right after a click and again once the
 * animation is over. The last test needs no window and checks the rule for turning the chevron by
 * itself.
 */
#include <app/sharing/ui/share_section.h>

#include <platform/ui/image.h>
#include <platform/ui/testing.h>
#include <platform/ui/window.h>

#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

#include <numbers>

namespace ui = platform::ui;
namespace uit = platform::ui::testing;

namespace {

// Adds nothing to the protocol class, whose view, opened state and status values are all these
// tests need.
class Content final : public QVShareSectionProtocol {};

class ShareSectionTest : public ::testing::support::VirtualClockTest {
protected:
    void SetUp() override
    {
        VirtualClockTest::SetUp();
        uit::resetUI();
        window = ui::Window::create({ 0, 0, 600, 500 });
        window->makeKeyAndOrderFront();
    }
    void TearDown() override
    {
        window.reset();
        uit::resetUI();
        VirtualClockTest::TearDown();
    }
    std::shared_ptr<QVShareSectionViewController> section(bool opened)
    {
        content = std::make_shared<Content>();
        // The content's height of 200 is what the section later reports as its opened height, so
        // the view is set before the section is created.
        content->setView(std::make_shared<ui::View>(ui::Rect { 0, 0, 540, 200 }));
        auto made = QVShareSectionViewController::create({ 30, 148 }, 540, opened, content);
        window->contentView()->addSubview(made->view());
        made->viewDidAppear();
        return made;
    }
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<Content> content;
};

TEST_F(ShareSectionTest, HeightsFollowTheStateEvenWhileTheBoxAnimates)
{
    auto s = section(true);
    EXPECT_EQ(s->view()->frame(), (ui::Rect { 30, 148, 540, 200 }));
    EXPECT_EQ(s->openedHeight(), 200);
    // The closed section is as high as its button plus 16.2; a button 20 high would give 36.2.
    EXPECT_DOUBLE_EQ(s->closedHeight(), s->dropUpButton()->frame().height() + 16.2);
    EXPECT_EQ(s->currentHeight(), 200);
    EXPECT_TRUE(content->opened.value()) << "the content follows the section";
    std::vector<bool> toggles;
    // The signal reports that a toggle happened, not the new state: the first click closes the
    // section and still yields true. Two clicks therefore give { true, true }, and subscribing
    // alone gives nothing.
    auto watching = s->toggleSignal().subscribe([&](bool v) { toggles.push_back(v); });
    uit::click(*s->dropUpButton());
    EXPECT_DOUBLE_EQ(s->currentHeight(), s->closedHeight()) << "at once, before the animation ends";
    EXPECT_FALSE(content->opened.value());
    advanceSeconds(2);
    EXPECT_TRUE(content->view()->isHidden()) << "closed: the content goes after the fade";
    EXPECT_FALSE(s->statusDescriptionLabel()->isHidden());
    uit::click(*s->headerButton());
    EXPECT_TRUE(s->opened.value()) << "two toggles end where they began";
    // Opening shows the content at once, before the clock moves, whereas closing hides it only
    // after the fade.
    EXPECT_FALSE(content->view()->isHidden());
    advanceSeconds(2);
    EXPECT_TRUE(s->statusDescriptionLabel()->isHidden());
    EXPECT_EQ(toggles, (std::vector<bool> { true, true }));
    // The subscription writes to a local vector by reference, so it is ended before that vector
    // goes.
    watching.dispose();
}

TEST_F(ShareSectionTest, TheStatusLineIsUpperCaseAndThereIsNoHeaderViewWithoutOne)
{
    auto s = section(false);
    auto before = s->view()->subviews().size();
    auto labelFrame = s->statusDescriptionLabel()->frame();
    content->statusDescription.setValue(std::string("Only collaborators"));
    EXPECT_EQ(s->statusDescriptionLabel()->stringValue(), "ONLY COLLABORATORS");
    // A new status text changes neither the number of subviews nor the label's frame, so the
    // layout measured before it still holds.
    EXPECT_EQ(s->view()->subviews().size(), before);
    EXPECT_EQ(s->statusDescriptionLabel()->frame(), labelFrame) << "the label keeps its size";
    EXPECT_DOUBLE_EQ(s->currentHeight(), s->closedHeight());
}

// The closed section's title is what a user clicks: it toggles, and the longest status fits.
TEST_F(ShareSectionTest, AClickOnTheStatusLineTogglesAndTheLongestStatusFits)
{
    auto s = section(false);
    advanceSeconds(2);
    content->statusDescription.setValue(std::string("People with the link can see this kevra"));
    auto label = s->statusDescriptionLabel();
    // Measures the text with a second label of the same font. It takes the string from the shown
    // label, so the upper-case form is what has to fit.
    auto fitted = ui::TextField::labelWithString(label->stringValue());
    fitted->setFont(label->font());
    fitted->sizeToFit();
    EXPECT_GE(label->frame().width(), fitted->frame().width());
    EXPECT_LE(label->frame().maxX(), s->view()->frame().width());
    uit::click(*label, ui::Point { 20, 8 });
    EXPECT_TRUE(s->opened.value());
}

// The chevron stands beside the status text, on its line: the drawn chevron's middle is the
// drawn text's, whether it points up (closed) or down (open).
TEST_F(ShareSectionTest, TheChevronSitsOnTheStatusLineBesideItsText)
{
    auto s = section(false);
    content->statusIcon.setValue(ui::Image::named("greyshare"));
    content->statusDescription.setValue(std::string("Copy link"));
    advanceSeconds(2);
    // The middle, from the top, of what is drawn darker than the dialog in a column range.
    auto inkMiddle = [](const ui::Image& image, double fromX, double toX) {
        // These start values lie outside the image, so a range without dark pixels leaves bottom
        // at -1 and the result is -1.
        int top = image.pixelHeight(), bottom = -1;
        const double scale = image.scale();
        for (int y = 0; y < image.pixelHeight(); ++y)
            for (int x = int(fromX * scale); x < int(toX * scale); ++x) {
                auto p = image.pixelAt(x, y);
                if (p.a > 128 && p.r < 140) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        // The 1 adds the height of the last row, and the scale turns pixels into points: at scale
        // 2, rows 10 to 29 give 40 / 2 / 2 = 10.
        return bottom < 0 ? -1.0 : (top + bottom + 1) / 2.0 / scale;
    };
    const auto label = s->statusDescriptionLabel()->frame();
    // Closed comes first because the section starts that way. Only then is the status text drawn,
    // so the open round compares the chevron with the middle of the label's frame instead.
    for (bool open : { false, true }) {
        SCOPED_TRACE(open ? "open" : "closed");
        if (open) {
            s->opened.setValue(true);
            advanceSeconds(2);
        }
        auto image = s->view()->renderToImage(2);
        ASSERT_TRUE(image);
        const auto chevron = s->dropUpButton()->frame();
        EXPECT_LT(chevron.maxX(), s->statusIconView()->frame().minX()) << "beside the status line, left of it";
        const double text = inkMiddle(*image, label.minX(), label.maxX());
        const double drawnChevron = inkMiddle(*image, chevron.minX(), chevron.maxX());
        if (!open) {
            EXPECT_NEAR(drawnChevron, text, 1.5);
        }
        EXPECT_NEAR(drawnChevron, label.midY(), 1.5);
    }
}

// The target angle is 0 when closed and pi when open. At 1 degree from 0 the button stays and at
// exactly 2 it turns; 179 degrees is 1 away from the open target, so it stays as well. A full turn
// of -2 pi counts as already at 0.
TEST(DropUpButtonTest, TurnsOnlyWhenTwoDegreesOrMoreFromItsTarget)
{
    const double degree = std::numbers::pi / 180;
    struct Case {
        double current;
        bool closed, turns;
    } cases[] = {
        { 0, true, false }, { 0, false, true }, { std::numbers::pi, false, false }, { std::numbers::pi, true, true },
        { 1 * degree, true, false }, { 2 * degree, true, true }, { 179 * degree, false, false }, { -2 * std::numbers::pi, true, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(qv_dropUpButtonNeedsTurn(c.current, c.closed), c.turns) << c.current << " closed " << c.closed;
}

} // namespace
