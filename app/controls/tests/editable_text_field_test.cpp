/*
 * Checks an inline-editable text field inside a window: how its width follows the text, how an
 * edit starts, ends or is cancelled, and how the edit icon to its right is placed, shown and
 * clicked. The fixture builds one borderless, editable field holding "Budget" and attaches a
 * delegate that records how edits end. The tests drive the field with typed keys and clicks, and
 * compare its frame with text widths measured separately. Starting an edit queues work on the main
 * thread, which is drained before the results are read.
 */
#include "controls_fixture.h"

#include <app/controls/editable_text_field.h>

#include <platform/ui/application.h>
#include <platform/ui/layer.h>

#include <cmath>
#include <string>
#include <vector>

namespace ui = platform::ui;
namespace uit = platform::ui::testing;

namespace {

class EditableTextFieldTest : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        field = place(QVEditableTextField::create({ 20, 20, 100, 20 }));
        field->setEditable(true);
        field->setBordered(false);
        field->setBezeled(false);
        // Off at rest, so that the background seen during an edit comes from the edit itself.
        field->setDrawsBackground(false);
        field->setStringValue("Budget");
        delegate = std::make_shared<Recorder>(*field);
        field->setDelegate(delegate);
    }
    void startEditing()
    {
        window->makeFirstResponder(field);
        field->selectText();
        ::testing::support::drainMain();
    }
    double textWidth(const std::string& text, double allowance) const
    {
        // The attributes come from the first character of the field's current text, so the
        // measurement uses the field's own font. Rounding up comes after the allowance: a text
        // 41.3 wide gives 42 at rest and 47 with 5 added.
        auto value = field->attributedStringValue();
        return std::ceil(ui::AttributedString(text, value.attributesAt(0)).size().width + allowance);
    }
    ui::Point iconCentreInWindow() const
    {
        auto icon = field->editIcon()->frame();
        // The icon's frame is in the field's coordinates, and a null target converts to the
        // window's. The result goes stale once an edit starts, because the icon moves.
        return field->convertPointToView({ icon.midX(), icon.midY() }, nullptr);
    }

    struct Recorder : ui::TextFieldDelegate {
        explicit Recorder(QVEditableTextField& f) : field(f) {}
        void controlTextDidEndEditing(const ui::Notification&) override
        {
            // Flag and text are read during the notification, which proves that both are already
            // settled when the delegate hears of the end.
            ends.push_back({ field.isEditingCanceled(), field.stringValue() });
        }
        // A plain reference, so the recorder does not keep the field alive;
        // ReleaseRemovesTheMonitor relies on that.
        QVEditableTextField& field;
        std::vector<std::pair<bool, std::string>> ends;
    };

    std::shared_ptr<QVEditableTextField> field;
    std::shared_ptr<Recorder> delegate;
};

TEST_F(EditableTextFieldTest, GrowsWithTheTextUpToItsMaximumWidthAndThenScrolls)
{
    EXPECT_DOUBLE_EQ(field->frame().width(), textWidth("Budget", 0));
    EXPECT_EQ(field->intrinsicContentSize(), (ui::Size { -1, -1 }));
    const std::string longTitle = "A presentation title far too long to fit on one kevra card of the list";
    field->setMaxWidth(310);
    startEditing();
    ASSERT_TRUE(field->isEditing());
    EXPECT_TRUE(field->drawsBackground());
    EXPECT_DOUBLE_EQ(field->frame().width(), textWidth("Budget", 5));
    uit::typeText(longTitle);
    // Guards the next check: if the title fitted into 310, the width would not show the limit at
    // work.
    ASSERT_GT(textWidth(longTitle, 5), 310);
    EXPECT_DOUBLE_EQ(field->frame().width(), 310);
    EXPECT_TRUE(field->cell()->isScrollable());
    uit::pressKey("\r");
    EXPECT_FALSE(field->isEditing());
    EXPECT_FALSE(field->cell()->isScrollable());
    EXPECT_FALSE(field->drawsBackground());
    // The limit holds at rest too, not just during an edit.
    EXPECT_DOUBLE_EQ(field->frame().width(), 310);

    // Zero lifts the limit, so the same title now gets its full width.
    field->setMaxWidth(0);
    field->setStringValue(longTitle);
    EXPECT_DOUBLE_EQ(field->frame().width(), textWidth(longTitle, 0));
}

TEST_F(EditableTextFieldTest, EscapeRestoresTheTextAndStaysCancelledUntilTheNextEdit)
{
    startEditing();
    EXPECT_FALSE(field->becomeFirstResponder()) << "already editing";
    uit::typeText("Forecast");
    uit::pressKey("\033");
    EXPECT_EQ(field->stringValue(), "Budget");
    EXPECT_TRUE(field->isEditingCanceled());
    EXPECT_FALSE(field->isEditing());
    ASSERT_FALSE(delegate->ends.empty());
    EXPECT_EQ(delegate->ends.front(), (std::pair<bool, std::string> { true, "Budget" }));

    // Emptied so that front() is the first end of the second edit.
    delegate->ends.clear();
    startEditing();
    // The flag outlives the cancelled edit and is cleared by the start of the next one, so code
    // that runs after the end can still ask how it ended.
    EXPECT_FALSE(field->isEditingCanceled());
    uit::typeText("Forecast");
    uit::pressKey("\r");
    ASSERT_FALSE(delegate->ends.empty());
    EXPECT_EQ(delegate->ends.front(), (std::pair<bool, std::string> { false, "Forecast" }));
    EXPECT_EQ(field->stringValue(), "Forecast");

    field->setEditable(false);
    EXPECT_FALSE(field->becomeFirstResponder());
}

// The icon is a subview beyond the field's right edge, so its x is the field's width plus a gap
// and moves whenever the width does.
TEST_F(EditableTextFieldTest, IconSitsTenPointsRightOfTheTextAtRestAndFiveWhileEditing)
{
    auto icon = field->editIcon();
    EXPECT_EQ(icon->superview(), field);
    EXPECT_EQ(icon->frame().size, (ui::Size { 14, 14 }));
    EXPECT_DOUBLE_EQ(icon->frame().minX(), field->frame().width() + 10);
    // Half the field's height, less half the icon's, less 2 more: 10 - 7 - 2 = 1.
    EXPECT_DOUBLE_EQ(icon->frame().minY(), 20.0 / 2 - 7 - 2);
    EXPECT_EQ(icon->image(), ui::Image::named("edit_inactive"));
    startEditing();
    EXPECT_DOUBLE_EQ(icon->frame().minX(), field->frame().width() + 5);
    field->updateTrackingAreas();
    ASSERT_EQ(field->trackingAreas().size(), 1u);
    // The area also spans the 5 point gap and the 14 point icon. With the bounds alone, the
    // pointer would leave it before reaching the icon.
    EXPECT_DOUBLE_EQ(field->trackingAreas().front()->rect().width(), field->bounds().width() + 14 + 5);
}

TEST_F(EditableTextFieldTest, IconShowsOnlyUnderThePointerWhenAskedAndTakesItsHoveredImage)
{
    field->setAlwaysShowEditIcon(false);
    field->adjustEditIcon(false);
    EXPECT_TRUE(field->editIcon()->isHidden());
    field->mouseEntered(ui::Event {});
    EXPECT_FALSE(field->editIcon()->isHidden());
    EXPECT_EQ(field->editIcon()->image(), ui::Image::named("edit_active"));
    field->mouseExited(ui::Event {});
    EXPECT_TRUE(field->editIcon()->isHidden());
    auto own = square(14);
    field->setHoveredEditImage(own);
    field->mouseEntered(ui::Event {});
    EXPECT_EQ(field->editIcon()->image(), own);
}

TEST_F(EditableTextFieldTest, ClickOnTheIconStartsAnEditOnlyWhenItMayAndIsAlwaysSwallowed)
{
    struct Catcher : ui::View {
        using View::View;
        int ups = 0;
        void mouseUp(const ui::Event&) override { ++ups; }
    };
    // Covers the whole content view beneath the field, so a mouse-up that is let through gets
    // counted here.
    auto catcher = std::make_shared<Catcher>(window->contentView()->bounds());
    window->contentView()->addSubview(catcher, ui::WindowOrderingMode::Below, nullptr);
    // Taken while the field is still editable, because setEditable(false) takes the icon out of
    // the field.
    ui::Point icon = iconCentreInWindow();

    field->setEditable(false);
    uit::clickAtWindowPoint(window, icon);
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(catcher->ups, 0) << "swallowed";

    field->setEditable(true);
    uit::clickAtWindowPoint(window, icon);
    ::testing::support::drainMain();
    EXPECT_TRUE(field->isEditing());
    EXPECT_TRUE(field->isBeingEdited());
    EXPECT_EQ(catcher->ups, 0);

    // While editing, swallowed and nothing else.
    icon = iconCentreInWindow();
    // The point had to be measured again: the edit changed the field's width and cut the gap from
    // 10 to 5.
    uit::clickAtWindowPoint(window, icon);
    EXPECT_TRUE(field->isEditing());
    EXPECT_EQ(catcher->ups, 0);

    // Elsewhere it passes on.
    uit::clickAtWindowPoint(window, { 380, 280 });
    EXPECT_EQ(catcher->ups, 1);
}

TEST_F(EditableTextFieldTest, ClickAtTheIconsPlaceInAnotherWindowPassesThrough)
{
    auto other = ui::Window::create({ 0, 0, 400, 300 });
    struct Catcher : ui::View {
        using View::View;
        int ups = 0;
        void mouseUp(const ui::Event&) override { ++ups; }
    };
    auto catcher = std::make_shared<Catcher>(other->contentView()->bounds());
    other->contentView()->addSubview(catcher);
    other->makeKeyAndOrderFront(nullptr);
    // The coordinates are those of the icon in the field's own window, so the point alone would
    // match; the windows have to be told apart as well.
    uit::clickAtWindowPoint(other, iconCentreInWindow());
    ::testing::support::drainMain();
    EXPECT_EQ(catcher->ups, 1);
    EXPECT_FALSE(field->isEditing());
}

// With a width constraint in place, a new text changes the constraint's constant, and the frame
// follows at the next layout pass.
TEST_F(EditableTextFieldTest, WidthPinIsResizedThroughItsConstant)
{
    auto pin = ui::LayoutConstraint::create(field, ui::LayoutConstraint::Attribute::Width, 50, false);
    field->addConstraint(pin);
    field->setStringValue("Annual results");
    EXPECT_DOUBLE_EQ(pin->constant(), textWidth("Annual results", 0));
    window->contentView()->layoutSubtreeIfNeeded();
    EXPECT_DOUBLE_EQ(field->frame().width(), pin->constant()) << "the pin sizes the field";
    // With resizing off, the much shorter "x" leaves the constant at the width of the previous
    // text.
    field->setShouldResizeOnEditing(false);
    field->setStringValue("x");
    EXPECT_DOUBLE_EQ(pin->constant(), textWidth("Annual results", 0));
}

TEST_F(EditableTextFieldTest, EditableFlagRemovesAndAddsTheIconOnce)
{
    field->setEditable(false);
    EXPECT_FALSE(field->editIcon()->superview());
    field->setEditable(true);
    // The repeated call must not insert the icon a second time, which the count below would show.
    field->setEditable(true);
    EXPECT_EQ(field->editIcon()->superview(), field);
    EXPECT_EQ(std::count(field->subviews().begin(), field->subviews().end(), field->editIcon()), 1);
}

// Clipping to the layer's bounds would cut off the icon, which lies outside them. A change to the
// flag is undone by the time the queued main-thread work has run.
TEST_F(EditableTextFieldTest, LayerKeepsNotMaskingToItsBounds)
{
    ASSERT_TRUE(field->layer());
    EXPECT_FALSE(field->layer()->masksToBounds());
    field->layer()->setMasksToBounds(true);
    ::testing::support::drainMain();
    EXPECT_FALSE(field->layer()->masksToBounds());
}

TEST_F(EditableTextFieldTest, ReleaseRemovesTheMonitor)
{
    std::weak_ptr<QVEditableTextField> weak = field;
    // Both owners have to let go, the superview and then the fixture. The expired weak pointer
    // shows that nothing else, the event monitor included, holds the field strongly.
    field->removeFromSuperview();
    field.reset();
    EXPECT_TRUE(weak.expired());
    // A click after the field is gone, which a monitor left behind would still receive.
    uit::clickAtWindowPoint(window, { 150, 30 });
}

} // namespace
