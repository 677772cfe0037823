/*
 * Checks two layer-drawn controls by reading their layers directly: a button that sizes itself to
 * its padding, image and title, and a sliding switch. Simulated mouse events change their state,
 * and the tests compare geometry, colours, opacity and the number of actions sent. The two differ
 * on release: the button acts only when the mouse comes up inside it, the switch wherever it comes
 * up.
 */
#include "controls_fixture.h"

#include <app/controls/layer_controls.h>

#include <platform/ui/attributed_string.h>

namespace ui = platform::ui;
namespace uit = platform::ui::testing;

namespace {

using LayerControlsTest = ControlsTest;

double titleWidth(const CustomButton& button)
{
    // Measured with the button's own font, so the expected widths do not depend on a fixed number
    // for one font.
    return ui::AttributedString(button.title(), ui::TextAttributes { .font = button.font() }).size().width;
}

TEST_F(LayerControlsTest, CustomButtonWidthFollowsItsContent)
{
    auto button = place(CustomButton::create({ 10, 10, 200, 30 }));
    button->setTitle("Share");
    EXPECT_NEAR(button->frame().width(), 8 + titleWidth(*button) + 8, 1e-9) << "no gap without an image";
    EXPECT_EQ(button->frame().origin, (ui::Point { 10, 10 }));
    EXPECT_DOUBLE_EQ(button->frame().height(), 30);
    EXPECT_EQ(button->titleLayer()->string(), "Share");
    EXPECT_EQ(button->intrinsicContentSize(), button->frame().size);

    button->setImage(square(16));
    // The 37 is 8 of left padding, 16 of image, a gap of 5 and 8 of right padding.
    EXPECT_NEAR(button->frame().width(), titleWidth(*button) + 37, 1e-9);
    // Centred in the height of 30: (30 - 16) / 2 = 7.
    EXPECT_EQ(button->iconLayer()->frame(), (ui::Rect { 8, 7, 16, 16 }));
    EXPECT_NEAR(button->titleLayer()->frame().minX(), 8 + 16 + 5, 1e-9);
    button->setLeftPadding(20);
    // Raising the left padding from 8 to 20 adds 12, so 37 becomes 49.
    EXPECT_NEAR(button->frame().width(), titleWidth(*button) + 49, 1e-9);
}

TEST_F(LayerControlsTest, CustomButtonStatesPickImageColoursAndAction)
{
    // Three different sizes, so that a change of image also shows in the icon layer's frame.
    auto normal = square(16), hovered = square(12), pressed = square(10);
    auto button = place(CustomButton::create({ 10, 10, 200, 30 }));
    button->setTitle("Go");
    button->setImage(normal);
    button->setHoveredImage(hovered);
    button->setHighlightedImage(pressed);
    button->setBackgroundColor(ui::Color::white());
    button->setHoveredBackgroundColor(ui::Color::redColor());
    button->setHoveredTextColor(ui::Color::blueColor());
    int actions = 0;
    button->setOnAction([&](const auto&) { ++actions; });
    button->updateTrackingAreas();
    EXPECT_EQ(button->trackingArea()->options(), 0x21u);

    uit::moveMouseTo(*button);
    EXPECT_TRUE(button->isHovered());
    EXPECT_EQ(button->iconLayer()->contents(), hovered);
    // The smaller image keeps x at 8 and is centred anew: (30 - 12) / 2 = 9.
    EXPECT_EQ(button->iconLayer()->frame(), (ui::Rect { 8, 9, 12, 12 })) << "same padding, centred";
    EXPECT_EQ(button->layer()->backgroundColor(), ui::Color::redColor());
    EXPECT_EQ(button->titleLayer()->foregroundColor(), ui::Color::blueColor());

    uit::mouseDown(*button);
    EXPECT_EQ(button->iconLayer()->contents(), pressed);
    // The pointer is still over the button, so this also shows that a press does not borrow the
    // hovered colour.
    EXPECT_EQ(button->layer()->backgroundColor(), ui::Color::white()) << "no pressed colour: the normal one";
    uit::mouseUp(*button);
    EXPECT_EQ(actions, 1);

    uit::moveMouse(window, { 390, 290 });
    EXPECT_FALSE(button->isHovered());
    EXPECT_EQ(button->iconLayer()->contents(), normal);
    EXPECT_EQ(button->iconLayer()->frame(), (ui::Rect { 8, 7, 16, 16 }));

    uit::mouseDown(*button);
    uit::mouseUp(*button, ui::Point { -20, -20 });
    EXPECT_EQ(actions, 1) << "a release outside sends nothing";
    EXPECT_FALSE(button->isDown());
}

TEST_F(LayerControlsTest, SwitchKnobSitsLeftWhenOffAndFlipsOnRelease)
{
    auto toggle = place(Switch::create({ 10, 10, 40, 20 }));
    // The knob is inset by 1 on each side: 20 - 2 = 18. Half of that as corner radius makes it a
    // circle.
    EXPECT_EQ(toggle->knobLayer()->frame(), (ui::Rect { 1, 1, 18, 18 }));
    EXPECT_DOUBLE_EQ(toggle->knobLayer()->cornerRadius(), 9);
    EXPECT_DOUBLE_EQ(toggle->backgroundLayer()->cornerRadius(), 10);
    // Two equal colours make the gradient flat while the switch is off.
    EXPECT_EQ(toggle->backgroundLayer()->colors(), (std::vector { Switch::Colors::gray(), Switch::Colors::gray() }));
    int actions = 0;
    toggle->setOnAction([&](const auto&) { ++actions; });

    uit::mouseDown(*toggle);
    EXPECT_DOUBLE_EQ(toggle->knobLayer()->opacity(), 0.5) << "dimmed while pressed";
    uit::mouseUp(*toggle, ui::Point { 200, 200 });
    EXPECT_TRUE(toggle->isOn()) << "wherever the release";
    EXPECT_EQ(actions, 1);
    EXPECT_DOUBLE_EQ(toggle->knobLayer()->opacity(), 1);
    // At the right end the same inset of 1 remains: 40 - 18 - 1 = 21.
    EXPECT_EQ(toggle->knobLayer()->frame().origin, (ui::Point { 21, 1 }));
    EXPECT_EQ(toggle->backgroundLayer()->colors(), (std::vector { Switch::Colors::lighterBlue(), Switch::Colors::darkerBlue() }));
    EXPECT_EQ(toggle->backgroundLayer()->borderColor(), Switch::Colors::darkerBlue());

    toggle->setEnabled(false);
    EXPECT_DOUBLE_EQ(toggle->backgroundLayer()->opacity(), 0.5);
    EXPECT_DOUBLE_EQ(toggle->knobLayer()->opacity(), 0.5);
    uit::mouseDown(*toggle);
    uit::mouseUp(*toggle);
    EXPECT_TRUE(toggle->isOn()) << "a disabled switch ignores the mouse";
    EXPECT_EQ(actions, 1);

    // This call changes the state but not the layers of the disabled switch; they catch up in the
    // setEnabled call below.
    toggle->setIsOn(false);
    EXPECT_EQ(toggle->knobLayer()->frame().origin, (ui::Point { 21, 1 })) << "the look follows at the next refresh";
    toggle->setEnabled(true);
    EXPECT_EQ(toggle->knobLayer()->frame().origin, (ui::Point { 1, 1 }));
}

} // namespace
