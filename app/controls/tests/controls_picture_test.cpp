/*
 * Renders one window full of controls in their normal, hovered and disabled looks and compares it
 * with a stored PNG. The controls sit on a light background, with the card, circular and drop-down
 * buttons on a dark strip inside it. Hover and disabled states are applied before the single
 * render, so one picture covers them together. Setting an environment variable rewrites the stored
 * picture from the current rendering.
 */
#include "controls_fixture.h"

#include <app/controls/button.h>
#include <app/controls/card_button.h>
#include <app/controls/circular_image_button.h>
#include <app/controls/drop_down_button.h>
#include <app/controls/editable_text_field.h>
#include <app/controls/plain_views.h>
#include <app/controls/text_field.h>
#include <app/foundation/ui/fonts.h>
#include <app/foundation/ui/palette.h>

#include <cstdlib>
#include <string>

namespace ui = platform::ui;
namespace uit = platform::ui::testing;

namespace {

using ControlsPictureTest = ControlsTest;

// The controls in their states, as a person sees them: a regression in any look shows here.
TEST_F(ControlsPictureTest, SmallWindowOfControlsMatchesItsReferencePicture)
{
    auto panel = window->contentView();
    // Shrinks the fixture's window so that the background view fills the content exactly.
    window->setContentSize({ 320, 200 });
    auto background = QVBackgroundView::create({ 0, 0, 320, 200 });
    background->setBackgroundColor(qv_colorWithHexRGB(0xF4F5F7));
    panel->addSubview(background);

    auto normal = QVButton::create({ 10, 10, 90, 28 });
    normal->setFont(qv_ralewaySemiboldOfSize(13));
    normal->setTitle("Log in");
    auto hovered = QVButton::create({ 110, 10, 90, 28 });
    hovered->setTitle("Hovered");
    hovered->setBackgroundColor(qv_blueButtonBackgroundColor());
    hovered->setTextColor(ui::Color::white());
    auto disabled = QVButton::create({ 210, 10, 90, 28 });
    disabled->setTitle("Disabled");
    disabled->setDisabledTextColor(ui::Color::white());
    for (auto& button : { normal, hovered, disabled })
        background->addSubview(button);
    // Calls the handler directly instead of moving the pointer, because several controls must look
    // hovered at once and a pointer can rest on only one of them.
    hovered->mouseEntered(ui::Event {});
    disabled->setEnabled(false);

    // The strip covers y from 48 to 108, and its children's frames are relative to it, so the
    // cards at y 15 sit at 63 in the background.
    auto dark = QVBackgroundView::create({ 0, 48, 320, 60 });
    dark->setBackgroundColor(qv_colorWithHexRGB(0x152235));
    background->addSubview(dark);
    auto card = QVCardButton::create({ 10, 15, 90, 28 });
    card->setTitle("Download");
    auto cardHovered = QVCardButton::create({ 110, 15, 90, 28 });
    cardHovered->setTitle("Resolve");
    dark->addSubview(card);
    dark->addSubview(cardHovered);
    cardHovered->mouseEntered(ui::Event {});
    auto circle = QVCircularImageButton::create({ 220, 14, 32, 32 }, ui::Image::named("edit_active"), qv_kevraCardPresentButtonBackgroundColor(),
        qv_kevraCardPresentButtonHoverBackgroundColor(), qv_kevraCardButtonBorderColor());
    dark->addSubview(circle);
    auto ellipsis = QVDropDownButton::create({ 270, 18, 24, 24 });
    dark->addSubview(ellipsis);
    ellipsis->mouseEntered(ui::Event {});

    auto field = QVTextField::create({ 10, 118, 140, 24 });
    field->setStringValue("ada@example.com");
    auto secure = QVSecureTextField::create({ 160, 118, 140, 24 });
    secure->setStringValue("secret");
    background->addSubview(field);
    background->addSubview(secure);
    auto title = QVEditableTextField::create({ 10, 160, 100, 20 });
    // Border, bezel and background are switched off so that the title appears as bare text on the
    // light view.
    title->setBordered(false);
    title->setBezeled(false);
    title->setDrawsBackground(false);
    title->setFont(qv_kevraCardTitleLabelFontOfSize(15));
    title->setStringValue("Quarterly review");
    background->addSubview(title);

    auto image = window->renderToImage();
    ASSERT_TRUE(image);
    std::string reference = std::string(KEVRA_TEST_DATA_DIR) + "/controls.png";
    // Only the variable's presence counts, so even an empty value triggers the rewrite. The file
    // is then read back and compared as usual.
    if (std::getenv("KEVRA_UPDATE_REFERENCE_IMAGES")) {
        ASSERT_TRUE(image->writePNG(reference));
    }
    auto expected = ui::Image::fromFile(reference);
    ASSERT_TRUE(expected) << "missing " << reference;
    // The first dereference unwraps the load result and the second reaches the image, which is why
    // the load is asserted beforehand.
    auto difference = uit::compareImages(*image, **expected);
    EXPECT_TRUE(difference.sizesMatch);
    // Tolerates small rendering differences below one percent; at one pixel per point, 320 by 200
    // is 64,000 pixels, so fewer than 640 may differ.
    EXPECT_LT(difference.differingFraction, 0.01) << "max channel delta " << difference.maxChannelDelta;
}

} // namespace
