/*
 * Shows a pop-over beside a text field in a window, then checks where it lands, what it draws and
 * which clicks and keys close it. The fixture builds the window, field, content and pop-over but
 * leaves the showing to the tests, so a test can still change the behaviour first. Input goes
 * through the testing helpers, and the outcome is read from isShown, the pop-over's own window and
 * a button's action count.
 */
#include "ui_fixture.h"

#include <platform/ui/application.h>
#include <platform/ui/button.h>
#include <platform/ui/image.h>
#include <platform/ui/popover.h>
#include <platform/ui/testing.h>
#include <platform/ui/text_field.h>
#include <platform/ui/window.h>

using namespace platform::ui;
namespace uit = platform::ui::testing;

namespace {

class PopoverTest : public UITest {
protected:
    void SetUp() override
    {
        UITest::SetUp();
        window = Window::create({ 100, 100, 400, 300 });
        field = std::make_shared<TextField>(Rect { 50, 200, 300, 22 });
        window->contentView()->addSubview(field);
        window->makeKeyAndOrderFront();
        content = std::make_shared<View>(Rect { 0, 0, 306, 54 });
        // Inset by 5 on each side (306 − 10 = 296, 54 − 10 = 44), so a click on it falls well
        // within the pop-over.
        inside = std::make_shared<View>(Rect { 5, 5, 296, 44 });
        content->addSubview(inside);
        controller = std::make_shared<ViewController>();
        controller->setView(content);
        popover = Popover::create();
        popover->setContentViewController(controller);
        popover->setContentSize({ 306, 54 });
        popover->setBehavior(PopoverBehavior::Transient);
        // The tests check isShown and isVisible straight after showing and closing, with no wait
        // in between.
        popover->setAnimates(false);
    }
    void TearDown() override
    {
        // The pop-over goes before the window it was anchored in, and both before the base
        // fixture's teardown: the reverse of SetUp.
        popover.reset();
        window.reset();
        UITest::TearDown();
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<TextField> field;
    std::shared_ptr<View> content, inside;
    std::shared_ptr<ViewController> controller;
    std::shared_ptr<Popover> popover;
};

TEST_F(PopoverTest, ShowsUnderTheAnchorWithoutTakingTheKeyWindow)
{
    popover->showRelativeToRect(field->bounds(), field, RectEdge::MaxY);
    ASSERT_TRUE(popover->isShown());
    auto shown = popover->window();
    ASSERT_TRUE(shown && shown->isVisible());
    EXPECT_EQ(shown->contentView()->bounds().size, (Size { 306, 54 }));
    // A null view converts to window coordinates, and the window then adds its place on the
    // screen. The pop-over has a window of its own, so the two can be compared only in screen
    // coordinates.
    Rect anchor = window->convertRectToScreen(field->convertRectToView(field->bounds(), nullptr));
    Rect frame = shown->frame();
    ASSERT_FALSE(field->isFlipped());
    EXPECT_DOUBLE_EQ(frame.minY(), anchor.maxY()) << "in an unflipped view the max-Y edge is the top";
    EXPECT_DOUBLE_EQ(frame.midX(), anchor.midX());
    popover->close();
    popover->showRelativeToRect(field->bounds(), field, RectEdge::MinY);
    EXPECT_DOUBLE_EQ(popover->window()->frame().maxY(), anchor.minY()) << "and the min-Y edge the bottom";
    EXPECT_TRUE(window->isKeyWindow()) << "typing stays in the field";
    // A light panel inside a grey edge, not the window's grey the content would seem drawn on.
    auto image = shown->renderToImage();
    ASSERT_TRUE(image);
    auto edge = image->pixelAt(0, 0), middle = image->pixelAt(int(image->pixelWidth() / 2), int(image->pixelHeight() / 2));
    auto expectedEdge = Popover::edgeColor();
    // Colour components run from 0 to 1 and pixels from 0 to 255; the tolerance of 2 absorbs
    // rounding.
    EXPECT_NEAR(edge.r, expectedEdge.red() * 255, 2);
    EXPECT_EQ(middle.r, 255);
    EXPECT_EQ(middle.g, 255);
    EXPECT_EQ(middle.b, 255);
}

TEST_F(PopoverTest, AClickOutsideClosesATransientPopoverAndAClickInsideKeepsIt)
{
    popover->showRelativeToRect(field->bounds(), field, RectEdge::MaxY);
    uit::click(*inside);
    EXPECT_TRUE(popover->isShown());
    // The field starts at x 50, y 200 and the pop-over sits above it, so this point hits neither.
    uit::clickAtWindowPoint(window, { 10, 10 });
    EXPECT_FALSE(popover->isShown());
    // The window is dereferenced after the close, so a closed pop-over has to keep it, merely
    // hidden.
    EXPECT_FALSE(popover->window()->isVisible());
    popover->close();
    EXPECT_FALSE(popover->isShown()) << "closing twice is harmless";
    popover->showRelativeToRect(field->bounds(), field, RectEdge::MaxY);
    EXPECT_TRUE(popover->isShown()) << "it shows again after closing";
}

// Escape closes a transient pop-over before the window's own Escape button sees the key; keys
// with other meanings, and pop-overs the application closes itself, leave it to the window.
TEST_F(PopoverTest, EscapeClosesATransientPopoverBeforeTheWindowsEscapeButton)
{
    int closes = 0;
    auto close = Button::withTitle("Close", [&](const std::shared_ptr<Control>&) { ++closes; });
    close->setKeyEquivalent(KeyCharacters::Escape);
    window->contentView()->addSubview(close);
    window->makeFirstResponder(field);
    struct Case {
        PopoverBehavior behavior;
        std::uint64_t modifiers;
        bool closesThePopover;
    };
    for (const Case& c : { Case { PopoverBehavior::Transient, 0, true }, Case { PopoverBehavior::Semitransient, 0, true },
             Case { PopoverBehavior::Transient, ModifierFlags::Command, false }, Case { PopoverBehavior::ApplicationDefined, 0, false } }) {
        SCOPED_TRACE(static_cast<int>(c.behavior) * 100 + int(c.modifiers != 0));
        auto shown = Popover::create();
        shown->setContentViewController(std::make_shared<ViewController>());
        shown->contentViewController()->setView(std::make_shared<View>(Rect { 0, 0, 100, 40 }));
        shown->setContentSize({ 100, 40 });
        shown->setBehavior(c.behavior);
        shown->showRelativeToRect(field->bounds(), field, RectEdge::MaxY);
        closes = 0;
        uit::pressKey(KeyCharacters::Escape, c.modifiers);
        EXPECT_EQ(shown->isShown(), !c.closesThePopover);
        // With Command held the count stays 0 though the pop-over remains, because the button's
        // equivalent is Escape alone. Plain Escape in the ApplicationDefined case reaches the
        // button and gives 1.
        EXPECT_EQ(closes, c.closesThePopover ? 0 : (c.modifiers ? 0 : 1));
        if (c.closesThePopover) {
            uit::pressKey(KeyCharacters::Escape);
            EXPECT_EQ(closes, 1) << "the next Escape is the window's";
        }
        // The cases share one window; a pop-over left open, as in the last two, would still be
        // there for the next Escape.
        shown->close();
    }
}

TEST_F(PopoverTest, AnApplicationDefinedPopoverStaysUntilClosed)
{
    popover->setBehavior(PopoverBehavior::ApplicationDefined);
    popover->showRelativeToRect(field->bounds(), field, RectEdge::MaxY);
    uit::clickAtWindowPoint(window, { 10, 10 });
    EXPECT_TRUE(popover->isShown());
    popover->close();
    EXPECT_FALSE(popover->isShown());
}

} // namespace
