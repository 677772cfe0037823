/*
 * Pins down how the circular image button looks and reacts by reading its backing layer's colour,
 * radius, border and opacity. The first test covers what creation sets up, and the other two drive
 * simulated pointer events and watch the fill change. Each test places its buttons in the
 * fixture's window first, so that pointer moves and clicks have a real target. The expectations
 * run in sequence on the same button, so each step depends on the hover, press and enabled state
 * left by the one before.
 */
#include "controls_fixture.h"

#include <app/controls/circular_image_button.h>
#include <app/foundation/ui/palette.h>

#include <platform/ui/layer.h>

namespace ui = platform::ui;
namespace uit = platform::ui::testing;

namespace {

using CircularImageButtonTest = ControlsTest;

TEST_F(CircularImageButtonTest, SetsUpADiscOnItsOwnLayer)
{
    auto image = square(16);
    auto ringed = place(QVCircularImageButton::create({ 10, 10, 40, 30 }, image, qv_kevraCardMiscButtonBackgroundColor(),
        qv_kevraCardMiscButtonHoverBackgroundColor(), qv_kevraCardButtonBorderColor()));
    auto layer = ringed->layer();
    ASSERT_TRUE(layer);
    // The cast turns the button pointer into the same base type as the delegate, so the comparison
    // is between equal pointer types.
    EXPECT_EQ(layer->delegate().get(), static_cast<ui::LayerDelegate*>(ringed.get()));
    EXPECT_DOUBLE_EQ(layer->cornerRadius(), 20) << "half the width, whatever the height";
    EXPECT_FALSE(layer->masksToBounds());
    EXPECT_EQ(layer->backgroundColor(), qv_kevraCardMiscButtonBackgroundColor());
    EXPECT_EQ(layer->borderColor(), qv_kevraCardButtonBorderColor());
    EXPECT_DOUBLE_EQ(layer->borderWidth(), 1.5);
    EXPECT_EQ(ringed->bezelStyle(), ui::BezelStyle::TexturedRounded);
    EXPECT_EQ(ringed->imagePosition(), ui::CellImagePosition::ImageOnly);
    EXPECT_EQ(ringed->image(), image);
    EXPECT_EQ(ringed->alternateImage(), image);
    EXPECT_EQ(ringed->buttonCell()->highlightsBy(), 1u);
    // The first picture already shows the contents the button answers with.
    auto picture = ringed->renderToImage(1);
    EXPECT_EQ(layer->contents(), image);
    // With a frame of 40 by 30, the point (20, 15) is the middle of the button, where the 16-point
    // black square is drawn.
    EXPECT_EQ(picture->pixelAt(20, 15), (ui::Image::Pixel { 0, 0, 0, 255 }));

    // Half of the new width would be 40, so a radius that tracked resizing would fail here.
    ringed->setFrameSize({ 80, 80 });
    EXPECT_DOUBLE_EQ(layer->cornerRadius(), 20) << "not followed later";

    // Without a border colour at creation the width stays 0, and the later setBorderColor call
    // changes only the colour.
    auto plain = place(QVCircularImageButton::create({ 60, 10, 30, 30 }, image, qv_colorWithHexRGB(0x3181FF), std::nullopt, std::nullopt));
    plain->setBorderColor(ui::Color::white());
    EXPECT_DOUBLE_EQ(plain->layer()->borderWidth(), 0) << "no ring added later";

    // This way of creating a button takes no colours, so neither a layer nor a background colour
    // exists yet.
    auto built = QVCircularImageButton::createForInterface({ 0, 0, 30, 30 });
    EXPECT_FALSE(built->layer());
    EXPECT_FALSE(built->backgroundColor());
}

TEST_F(CircularImageButtonTest, FillFollowsPointerAndPressWhileEnabled)
{
    const auto normal = qv_colorWithHexRGB(0x3181FF), hovered = qv_colorWithHexRGB(0x15549A);
    auto button = place(QVCircularImageButton::create({ 10, 10, 30, 30 }, square(16), normal, hovered, std::nullopt));
    int clicks = 0;
    button->setOnAction([&](const auto&) { ++clicks; });
    button->updateTrackingAreas();
    uit::moveMouseTo(*button);
    EXPECT_EQ(button->layer()->backgroundColor(), hovered);
    // Pressing brings back the normal fill although the pointer is still inside; releasing there
    // returns to the hover fill and fires the action once.
    uit::mouseDown(*button);
    EXPECT_EQ(button->layer()->backgroundColor(), normal);
    uit::mouseUp(*button);
    EXPECT_EQ(button->layer()->backgroundColor(), hovered);
    EXPECT_EQ(clicks, 1);
    // A new normal colour shows at once, even under the pointer.
    const auto other = qv_colorWithHexRGB(0x2EC986);
    button->setBackgroundColor(other);
    EXPECT_EQ(button->layer()->backgroundColor(), other);
    // Setting the hover colour does not repaint. The colour passed here differs from the one on
    // show, so an immediate repaint would be noticed.
    button->setHoveredBackgroundColor(normal);
    EXPECT_EQ(button->layer()->backgroundColor(), other);
}

TEST_F(CircularImageButtonTest, DisabledShowsAtHalfOpacityAndIgnoresClicksAndHover)
{
    const auto normal = qv_colorWithHexRGB(0x3181FF), hovered = qv_colorWithHexRGB(0x15549A);
    auto button = place(QVCircularImageButton::create({ 10, 10, 30, 30 }, square(16), normal, hovered, std::nullopt));
    int clicks = 0;
    button->setOnAction([&](const auto&) { ++clicks; });
    button->updateTrackingAreas();
    button->setEnabled(false);
    EXPECT_DOUBLE_EQ(button->layer()->opacity(), 0.5);
    // The pointer enters while the button is disabled, so the fill stays normal, and it is still
    // inside when the button is enabled again.
    uit::moveMouseTo(*button);
    EXPECT_EQ(button->layer()->backgroundColor(), normal);
    uit::click(*button);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(button->layer()->backgroundColor(), normal);
    button->setEnabled(true);
    EXPECT_DOUBLE_EQ(button->layer()->opacity(), 1.0);
    EXPECT_EQ(button->layer()->backgroundColor(), normal) << "the fill waits for the next hover change";
    // The pointer has to leave before it can enter again. The point (390, 290) lies inside the 400
    // by 300 window but well outside the button.
    uit::moveMouse(window, { 390, 290 });
    uit::moveMouseTo(*button);
    EXPECT_EQ(button->layer()->backgroundColor(), hovered);
}

} // namespace
