/*
 * Checks the buttons' colours, images, geometry and mouse handling through their public state,
 * without comparing pixels. Most tests place a button in the fixture's window, set its state
 * directly or with simulated mouse events, and then read back what the button or its cell would
 * draw with. The cell layout tests build cells on their own, since those results depend on the
 * given bounds alone. The card and drop-down tests pin down where those buttons differ from
 * QVButton.
 */
#include "controls_fixture.h"

#include <app/controls/button.h>
#include <app/controls/card_button.h>
#include <app/controls/drop_down_button.h>
#include <app/foundation/ui/fonts.h>
#include <app/foundation/ui/palette.h>

#include <platform/base/assert.h>
#include <platform/ui/event.h>

#include <optional>

namespace ui = platform::ui;
namespace uit = platform::ui::testing;

namespace {

using ButtonsTest = ControlsTest;

ui::Event anyEvent() { return ui::Event {}; }

// One combination of button state and the background it must give. Several flags may be set at
// once, which is what shows the precedence of the rules.
struct BackgroundCase {
    const char* name;
    bool transparent;
    bool clearBackground;
    bool enabled;
    bool hovered;
    bool pressed;
    bool stateColours;
    std::optional<std::uint32_t> expected; // none: no background
};

TEST_F(ButtonsTest, BackgroundFollowsTheFirstStateRuleThatApplies)
{
    const auto normal = 0x3181FFu;
    // The order proved here is transparent, clear, disabled, pressed, hovered, normal. The first
    // row, for example, is hovered and pressed with state colours set and still has no background,
    // and the pressed row is hovered too but gives 0x222222, not 0x333333.
    const BackgroundCase cases[] = {
        { "transparent", true, false, true, true, true, true, std::nullopt },
        { "clear", false, true, true, false, false, false, std::nullopt },
        { "clear and hovered", false, true, true, true, false, true, std::nullopt },
        { "disabled, no colour", false, false, false, false, false, false, 0xADB1B7 },
        { "disabled, own colour", false, false, false, true, false, true, 0x111111 },
        { "pressed, own colour", false, false, true, true, true, true, 0x222222 },
        { "hovered, own colour", false, false, true, true, false, true, 0x333333 },
        { "normal", false, false, true, false, false, true, normal },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto button = place(QVButton::create({ 10, 10, 100, 30 }));
        button->setBackgroundColor(c.clearBackground ? ui::Color::clear() : qv_colorWithHexRGB(normal));
        button->setTransparent(c.transparent);
        // Left unset, the disabled colour falls back to 0xADB1B7, as the fourth row expects.
        if (c.stateColours) {
            button->setDisabledBackgroundColor(qv_colorWithHexRGB(0x111111));
            button->setHighlightedBackgroundColor(qv_colorWithHexRGB(0x222222));
            button->setHoveredBackgroundColor(qv_colorWithHexRGB(0x333333));
        }
        button->setEnabled(c.enabled);
        if (c.hovered)
            button->mouseEntered(anyEvent());
        button->setIsDown(c.pressed);
        std::optional<ui::Color> expected;
        if (c.expected)
            expected = qv_colorWithHexRGB(*c.expected);
        EXPECT_EQ(button->calcBackgroundColor(), expected);
        // The computed colour and the one handed to the cell are checked separately, as drawing
        // relies on the second.
        button->updateCellColor();
        EXPECT_EQ(button->buttonCell()->backgroundColor(), expected);
        // Takes the button out of the window so that the next case starts without it.
        button->removeFromSuperview();
    }
}

// The fallback for both states is the normal colour at three quarters of its brightness. Unlike
// the test above, this one never calls updateCellColor(), so the mouse handlers have to refresh
// the cell themselves.
TEST_F(ButtonsTest, HoveredOrPressedWithoutAColourDarkensTheNormalOne)
{
    auto button = place(QVButton::create({ 10, 10, 100, 30 }));
    button->setBackgroundColor(qv_colorWithHexRGB(0x3181FF));
    auto darker = qv_darkerColor(qv_colorWithHexRGB(0x3181FF));
    ASSERT_TRUE(darker);
    EXPECT_NEAR(darker->brightness(), qv_colorWithHexRGB(0x3181FF).brightness() * 0.75, 1e-6);
    button->mouseEntered(anyEvent());
    EXPECT_EQ(button->buttonCell()->backgroundColor(), darker);
    button->mouseExited(anyEvent());
    EXPECT_EQ(button->buttonCell()->backgroundColor(), qv_colorWithHexRGB(0x3181FF));
    // A real press: down darkens, the click ends it.
    int clicks = 0;
    button->setOnAction([&](const auto&) { ++clicks; });
    uit::mouseDown(*button);
    EXPECT_TRUE(button->isDown());
    EXPECT_EQ(button->buttonCell()->backgroundColor(), darker);
    uit::mouseUp(*button);
    EXPECT_FALSE(button->isDown());
    EXPECT_EQ(clicks, 1);
}

TEST_F(ButtonsTest, TitleColourFollowsTheStateAndDefaultsToTheControlTextColour)
{
    auto button = place(QVButton::create({ 10, 10, 100, 30 }));
    button->setTitle("Log in");
    // Reads the colour at the first character on each call, so every check sees the title as it is
    // at that moment.
    auto titleColour = [&] { return button->attributedTitle().attributesAt(0).foregroundColor; };
    EXPECT_EQ(titleColour(), qv_colorWithHexRGB(0x475262));
    button->mouseEntered(anyEvent());
    EXPECT_EQ(titleColour(), qv_colorWithHexRGB(0x475262)) << "no hovered colour set";
    button->setHoveredTextColor(qv_colorWithHexRGB(0x00FF00));
    button->setHighlightedTextColor(qv_colorWithHexRGB(0x0000FF));
    button->setDisabledTextColor(qv_colorWithHexRGB(0xFF0000));
    // The test refreshes the title by hand after the colour setters and after setIsDown(). It
    // doesn't after setEnabled(false) below, so that call must refresh the title on its own.
    button->updateTextColor();
    EXPECT_EQ(titleColour(), qv_colorWithHexRGB(0x00FF00));
    // The pointer is still over the button here, so this also shows that the pressed colour wins
    // over the hovered one.
    button->setIsDown(true);
    button->updateTextColor();
    EXPECT_EQ(titleColour(), qv_colorWithHexRGB(0x0000FF));
    button->setEnabled(false);
    EXPECT_EQ(titleColour(), qv_colorWithHexRGB(0xFF0000));
    auto attributes = button->attributedTitle().attributesAt(0);
    // The title carries a shadow attribute, but one without a colour.
    ASSERT_TRUE(attributes.shadow);
    EXPECT_FALSE(attributes.shadow->color);
    EXPECT_EQ(button->attributedTitle().string(), "Log in");
}

TEST_F(ButtonsTest, StateImagesAreCapturedOnFirstUseAndStateChangesClearPressAndHover)
{
    auto image = square(16);
    auto button = place(QVButton::create({ 10, 10, 100, 30 }));
    button->setImage(image);
    // Entering and disabling the button with just a normal image set makes that image serve both
    // states; disabledImage() then returns it although no test line assigned it.
    button->mouseEntered(anyEvent());
    EXPECT_EQ(button->image(), image);
    button->setEnabled(false);
    EXPECT_EQ(button->image(), image);
    EXPECT_EQ(button->disabledImage(), image);

    button->setEnabled(true);
    button->setIsDown(true);
    button->setEnabled(false);
    EXPECT_FALSE(button->isDown()) << "disabling a pressed button";
    button->setEnabled(true);
    button->mouseEntered(anyEvent());
    button->setIsDown(true);
    // Leaving the button drops the press together with the hover, so dragging off it does not
    // leave it looking pressed.
    button->mouseExited(anyEvent());
    EXPECT_FALSE(button->isHovered());
    EXPECT_FALSE(button->isDown());
    button->setIsSelected(true);
    button->mouseEntered(anyEvent());
    // reset() clears selection as well, which leaving the button isn't shown to do.
    button->reset();
    EXPECT_FALSE(button->isHovered());
    EXPECT_FALSE(button->isSelected());
}

TEST_F(ButtonsTest, TrackingAreaIsReplacedOnEveryUpdateAndFollowsThePointer)
{
    auto button = place(QVButton::create({ 10, 10, 100, 30 }));
    button->updateTrackingAreas();
    auto first = button->trackingArea();
    // The second update must remove the area from the first one. If areas piled up, each pointer
    // move could be reported more than once; the size check of 1 guards against that.
    button->updateTrackingAreas();
    ASSERT_TRUE(button->trackingArea());
    EXPECT_NE(button->trackingArea(), first);
    EXPECT_EQ(button->trackingAreas().size(), 1u);
    EXPECT_EQ(button->trackingArea()->options(), 0x81u);
    EXPECT_EQ(button->trackingArea()->rect(), button->bounds());
    uit::moveMouseTo(*button);
    EXPECT_TRUE(button->isHovered());
    // This point lies well outside the button, which covers x 10 to 110 and y 10 to 40.
    uit::moveMouse(window, { 390, 290 });
    EXPECT_FALSE(button->isHovered());
}

// An image position with the rectangles expected in 100 by 30 bounds; for the title only the
// horizontal extent is given.
struct GeometryCase {
    ui::CellImagePosition position;
    ui::Rect image;
    double titleX;
    double titleWidth;
};

TEST_F(ButtonsTest, CellPlacesImageAndTitleBesideEachOther)
{
    // The two layouts mirror each other. On the left the image spans 9 to 25, a gap of 5 follows,
    // and the title runs from 30 to 93, which leaves 7 at the far edge. On the right the title
    // spans 7 to 70 and the image 75 to 91, 9 from the edge. Vertically the image sits at 9, not
    // at the centred 7.
    const GeometryCase cases[] = {
        { ui::CellImagePosition::ImageLeft, { 9, 9, 16, 16 }, 30, 63 },
        { ui::CellImagePosition::ImageRight, { 75, 9, 16, 16 }, 7, 63 },
    };
    const ui::Rect bounds { 0, 0, 100, 30 };
    for (const auto& c : cases) {
        auto cell = std::make_shared<QVButtonCell>();
        cell->setTitle("Create");
        cell->setImage(square(16));
        cell->setImagePosition(c.position);
        EXPECT_EQ(cell->imageRectForBounds(bounds), c.image);
        auto title = cell->titleRectForBounds(bounds);
        EXPECT_DOUBLE_EQ(title.minX(), c.titleX);
        EXPECT_DOUBLE_EQ(title.width(), c.titleWidth);
    }
    // Offsets apply to the image-left layout only.
    auto cell = std::make_shared<QVButtonCell>();
    cell->setImage(square(16));
    cell->setImagePosition(ui::CellImagePosition::ImageLeft);
    cell->setImageOffset({ 2, 1 });
    cell->setTitleOffset({ 4, 0 });
    // The image moves from (9, 9) to (11, 10). The title moves by its own offset alone, from 30 to
    // 34, and isn't pushed along by the image.
    EXPECT_EQ(cell->imageRectForBounds(bounds), (ui::Rect { 11, 10, 16, 16 }));
    EXPECT_DOUBLE_EQ(cell->titleRectForBounds(bounds).minX(), 34);
    cell->setImagePosition(ui::CellImagePosition::ImageRight);
    EXPECT_EQ(cell->imageRectForBounds(bounds), (ui::Rect { 75, 9, 16, 16 }));
    // Without an image: no image rectangle.
    auto plain = std::make_shared<QVButtonCell>();
    EXPECT_EQ(plain->imageRectForBounds(bounds), ui::Rect {});
}

TEST_F(ButtonsTest, CellCopiesOnlyItsFiveSettingsAndNeedsACell)
{
    // The source is a platform cell, not a QVButtonCell, so the conversion has to work from the
    // base type's settings.
    auto source = std::make_shared<ui::ButtonCell>();
    source->setBezelStyle(ui::BezelStyle::TexturedRounded);
    source->setImage(square(8));
    source->setImagePosition(ui::CellImagePosition::ImageRight);
    source->setImageScaling(ui::ImageScaling::None);
    source->setTitle("not copied");
    source->setAlignment(ui::TextAlignment::Right);
    auto copy = QVButtonCell::cellWithCell(source);
    EXPECT_EQ(copy->bezelStyle(), ui::BezelStyle::TexturedRounded);
    EXPECT_EQ(copy->image(), source->image());
    EXPECT_EQ(copy->imagePosition(), ui::CellImagePosition::ImageRight);
    EXPECT_EQ(copy->imageScaling(), ui::ImageScaling::None);
    // The font is the fifth copied setting; the source keeps its default one here.
    EXPECT_EQ(copy->font(), source->font());
    EXPECT_EQ(copy->title(), "");
    EXPECT_NE(copy->alignment(), ui::TextAlignment::Right);
    EXPECT_THROW(QVButtonCell::cellWithCell(nullptr), platform::base::AssertionFailure);
}

TEST_F(ButtonsTest, SizingAddsElevenPointsToTheWidthOnly)
{
    auto button = place(QVButton::create({ 10, 10, 10, 10 }));
    button->setTitle("Forgot password?");
    // A platform button with the same title gives the baseline, so the expected sizes don't depend
    // on the font's metrics.
    auto plain = ui::Button::create();
    plain->setTitle("Forgot password?");
    plain->sizeToFit();
    button->sizeToFit();
    EXPECT_DOUBLE_EQ(button->frame().width(), plain->frame().width() + 11);
    EXPECT_DOUBLE_EQ(button->frame().height(), plain->frame().height());
    EXPECT_DOUBLE_EQ(button->intrinsicContentSize().width, plain->intrinsicContentSize().width + 11);
    EXPECT_DOUBLE_EQ(button->intrinsicContentSize().height, plain->intrinsicContentSize().height);
    EXPECT_FALSE(button->allowsVibrancy());
    EXPECT_EQ(button->FEX_accessibilityLabel(), "Forgot password?");
    button->setAccessibilityIdentifier("forgot");
    // An accessibility identifier, once set, takes the place of the title as the label.
    EXPECT_EQ(button->FEX_accessibilityLabel(), "forgot");
}

TEST_F(ButtonsTest, CardButtonGrowsByOnePointAndKeepsItsFixedColours)
{
    auto button = place(QVCardButton::create({ 0, 0, 100, 30 }));
    // The frame grows by one point on each side, so the origin moves by -1 and both sizes gain 2.
    EXPECT_EQ(button->frame(), (ui::Rect { -1, -1, 102, 32 }));
    ASSERT_TRUE(button->cardCell());
    // These setters must have no effect: the getters below still return the fixed colours, not
    // 0x123456.
    button->setHoveredBackgroundColor(qv_colorWithHexRGB(0x123456));
    button->setHighlightedBackgroundColor(qv_colorWithHexRGB(0x123456));
    button->setHoveredTextColor(qv_colorWithHexRGB(0x123456));
    EXPECT_EQ(button->hoveredBackgroundColor(), ui::Color::white());
    EXPECT_EQ(button->highlightedBackgroundColor(), ui::Color::white());
    EXPECT_EQ(button->textColor(), ui::Color::white());
    EXPECT_EQ(button->hoveredTextColor(), qv_controlTextColor());
    // Hover, press and selection are set on the button and read from its cell, which needs its own
    // copy of the state to draw by.
    button->mouseEntered(anyEvent());
    EXPECT_TRUE(button->cardCell()->isHovered());
    button->setIsDown(true);
    EXPECT_TRUE(button->cardCell()->isDown());
    button->setIsSelected(true);
    EXPECT_TRUE(button->cardCell()->isSelected());
    EXPECT_EQ(button->cardCell()->font(), qv_uiFontOfSize(13));
}

TEST_F(ButtonsTest, DropDownButtonHasNoBackgroundAtRestAndIgnoresPressesWhileDisabled)
{
    auto button = place(QVDropDownButton::create({ 10, 10, 24, 24 }));
    // Like the card button, it grows by one point on each side: 24 becomes 26.
    EXPECT_EQ(button->frame(), (ui::Rect { 9, 9, 26, 26 }));
    EXPECT_EQ(button->title(), "");
    EXPECT_EQ(button->accessibilityTitle(), "dropdown button");
    ASSERT_TRUE(button->hoverImage());
    ASSERT_TRUE(button->defaultImage());
    EXPECT_EQ(button->defaultImage(), ui::Image::named("ellipsis_disabled"));
    EXPECT_EQ(button->trackingAreas().size(), 1u);
    EXPECT_EQ(button->calcBackgroundColor(), std::nullopt);
    button->mouseEntered(anyEvent());
    EXPECT_EQ(button->calcBackgroundColor(), qv_cardDropdownActivatedColor());
    EXPECT_EQ(button->image(), button->hoverImage());
    button->mouseExited(anyEvent());
    button->setEnabled(false);
    uit::mouseDown(*button);
    EXPECT_FALSE(button->isDown());
    // A disabled QVButton falls back to a grey background; this one has none.
    EXPECT_EQ(button->calcBackgroundColor(), std::nullopt);
    uit::mouseUp(*button);
    button->setEnabled(true);
    uit::mouseDown(*button);
    EXPECT_TRUE(button->isDown());
    // Here disabling keeps the press, while a plain QVButton clears it.
    button->setEnabled(false);
    EXPECT_TRUE(button->isDown()) << "the disabled look does not depend on it";
}

} // namespace
