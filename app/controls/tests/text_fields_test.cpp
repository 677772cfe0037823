/*
 * Draws, types into and rewrites the text fields and plain views, and checks the rectangles,
 * pixels, animations and events that come out. Controls that need a window go through place(),
 * while cells and simple notifications are tested on their own. Pixel positions are in image
 * pixels, so they grow with the scale given to renderToImage. BrioSearchField overrides a single
 * answer to reach the layer drawing that the plain search field leaves out.
 */
#include "controls_fixture.h"

#include <app/controls/centered_text_field_cell.h>
#include <app/controls/crossfade_text_field.h>
#include <app/controls/plain_views.h>
#include <app/controls/search_field.h>
#include <app/controls/text_field.h>
#include <app/controls/text_field_trait.h>
#include <app/foundation/ui/palette.h>

#include <platform/ui/animation.h>
#include <platform/ui/layer.h>

#include <string>
#include <vector>

namespace ui = platform::ui;
namespace uit = platform::ui::testing;

namespace {

using TextFieldsTest = ControlsTest;

TEST_F(TextFieldsTest, StyledFieldsDrawInsetInsideARoundedGreyBorder)
{
    auto field = place(QVTextField::create({ 0, 0, 200, 24 }));
    auto cell = std::dynamic_pointer_cast<QVTextFieldCell>(field->cell());
    ASSERT_TRUE(cell);
    ui::TextFieldCell platformCell;
    // With the same settings in both cells, the inset is the only difference left. The platform's
    // own margins then apply to bounds already shrunk by 3 on each side: 200 - 6 = 194 and 24 - 6
    // = 18.
    platformCell.copySettingsFrom(*cell);
    EXPECT_EQ(cell->drawingRectForBounds({ 0, 0, 200, 24 }), platformCell.drawingRectForBounds({ 3, 3, 194, 18 }));
    EXPECT_EQ(QVTextFieldTrait::drawingRectForBoundsWithInset({ 0, 0, 200, 24 }), (ui::Rect { 3, 3, 194, 18 }));
    EXPECT_EQ(QVTextFieldTrait::drawingRectForBoundsWithInset({ 0, 0, 200, 24 }, { 5, 1 }), (ui::Rect { 5, 1, 190, 22 }));
    auto secure = place(QVSecureTextField::create({ 0, 40, 200, 24 }));
    EXPECT_TRUE(std::dynamic_pointer_cast<QVSecureTextFieldCell>(secure->cell()));

    // The border: #8E939C along the inner edge, white in the corners outside it.
    // At scale 2 the inner half of the line is one whole pixel row.
    auto picture = field->renderToImage(2);
    ASSERT_TRUE(picture);
    // At scale 2 the field is 400 by 48 pixels, so this is the middle of the top edge, and (200,
    // 24) further down is the centre of the field. The tolerance leaves room for blending.
    auto border = picture->pixelAt(200, 0);
    EXPECT_NEAR(border.r, 0x8E, 12);
    EXPECT_NEAR(border.g, 0x93, 12);
    EXPECT_NEAR(border.b, 0x9C, 12);
    auto corner = picture->pixelAt(0, 0);
    EXPECT_GT(corner.r, 230);
    // The corner has to be painted white; a transparent one would fail here.
    EXPECT_GT(corner.a, 230);
    auto inside = picture->pixelAt(200, 24);
    EXPECT_GT(inside.r, 245);
}

TEST_F(TextFieldsTest, SimpleFieldRecordsReturnAndEscapeAndTabKeepsTheLast)
{
    auto field = place(QVSimpleTextField::create({ 10, 10, 200, 24 }));
    // The field is its own delegate. The cast gives the address of its delegate part, which need
    // not be that of the whole object.
    EXPECT_EQ(field->delegate().get(), static_cast<ui::TextFieldDelegate*>(field.get()));
    EXPECT_EQ(field->focusRingType(), ui::FocusRingType::None);
    auto other = place(QVSimpleTextField::create({ 10, 50, 200, 24 }));
    // Gives Tab a field to move to.
    field->setNextKeyView(other);
    struct Step {
        const char* key;
        unsigned long expected;
    };
    // Tab comes after Escape and still expects 2, so it neither records a value nor clears the
    // last one. The final Return shows that recording goes on afterwards.
    const Step steps[] = { { "\r", 1 }, { "\033", 2 }, { "\t", 2 }, { "\r", 1 } };
    EXPECT_EQ(field->specialCharacter(), 0u);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.key);
        // A key can end the editing, so each step takes the focus and starts editing afresh.
        window->makeFirstResponder(field);
        field->selectText();
        ASSERT_TRUE(field->isBeingEdited());
        uit::pressKey(step.key);
        EXPECT_EQ(field->specialCharacter(), step.expected);
    }
    field->resetCursorRects();
    // Asserted first, because reading the last element of an empty list is undefined.
    ASSERT_FALSE(field->cursorRects().empty());
    EXPECT_EQ(field->cursorRects().back().first, field->bounds());
}

TEST_F(TextFieldsTest, ProgrammaticStringValueNotifiesObservers)
{
    auto field = QVSimpleTextField::create({ 0, 0, 100, 20 });
    std::vector<std::string> seen;
    // The callback reads the value itself, which shows that observers are told after the change.
    // The single entry expected below also rules out a second notice.
    auto token = field->observe("stringValue", [&](const std::string& key) { seen.push_back(key + "=" + field->stringValue()); });
    field->setStringValue("Quarterly review");
    EXPECT_EQ(seen, std::vector<std::string> { "stringValue=Quarterly review" });
}

TEST_F(TextFieldsTest, CrossfadeReplacesTheRunningFadeAndShowsTheTextAsTooltip)
{
    auto field = place(QVCrossfadeTextField::create({ 10, 10, 200, 20 }));
    // Without a layer there is nothing to fade, yet the tooltip must still follow the text.
    field->setStringValue("No layer, no fade");
    EXPECT_EQ(field->toolTip(), "No layer, no fade");
    field->setWantsLayer(true);
    field->setStringValue("Syncing");
    auto first = field->layer()->animationForKey(QVCrossfadeTextField::kChangeTextTransitionKey);
    ASSERT_TRUE(first);
    auto fade = std::dynamic_pointer_cast<ui::TransitionAnimation>(first);
    ASSERT_TRUE(fade);
    EXPECT_DOUBLE_EQ(fade->duration(), 0.3);
    EXPECT_EQ(fade->timingFunction(), ui::TimingFunction::named(ui::TimingFunction::Name::EaseInEaseOut));
    field->setAttributedStringValue(ui::AttributedString("Synced"));
    auto second = field->layer()->animationForKey(QVCrossfadeTextField::kChangeTextTransitionKey);
    // The first fade is still held, so a different pointer means a new animation. The single key
    // below shows that it took the old one's place and did not join it.
    EXPECT_NE(second, first);
    EXPECT_EQ(field->layer()->animationKeys(), std::vector<std::string> { QVCrossfadeTextField::kChangeTextTransitionKey });
    EXPECT_EQ(field->toolTip(), "Synced");
    advanceSeconds(0.5);
    EXPECT_FALSE(field->layer()->animationForKey(QVCrossfadeTextField::kChangeTextTransitionKey));
}

class BrioSearchField : public QVSearchField {
public:
    using QVSearchField::QVSearchField;
    bool isBrioSearchField() const override { return true; }
};

TEST_F(TextFieldsTest, OnlyTheBrioSearchFieldDrawsItsOwnLayer)
{
    auto classic = place(QVSearchField::create({ 10, 10, 200, 24 }));
    EXPECT_FALSE(classic->isBrioSearchField()) << "the build's bundle is the zooming edition";
    classic->setWantsLayer(true);
    // Called directly, so the check does not depend on a display pass. The zeros below are a
    // layer's untouched defaults.
    classic->updateLayer();
    EXPECT_DOUBLE_EQ(classic->layer()->cornerRadius(), 0);
    EXPECT_DOUBLE_EQ(classic->layer()->borderWidth(), 0);

    auto brio = place(std::make_shared<BrioSearchField>(ui::Rect { 10, 50, 200, 24 }));
    brio->setWantsLayer(true);
    brio->setBackgroundColor(qv_colorWithHexRGB(0xF0F0F0));
    brio->updateLayer();
    EXPECT_EQ(brio->layer()->backgroundColor(), qv_colorWithHexRGB(0xF0F0F0));
    EXPECT_DOUBLE_EQ(brio->layer()->cornerRadius(), 3);
    EXPECT_DOUBLE_EQ(brio->layer()->borderWidth(), 1);
    EXPECT_EQ(brio->layer()->borderColor(), qv_searchFieldBorderColor());
    EXPECT_TRUE(brio->wantsUpdateLayer());
}

TEST_F(TextFieldsTest, TheBrioSearchFieldOnScreenLetsTheWindowRestOnceDrawn)
{
    auto brio = place(std::make_shared<BrioSearchField>(ui::Rect { 10, 50, 200, 24 }));
    brio->setWantsLayer(true);
    brio->setBackgroundColor(ui::Color::white());
    // The first pass gives the layer its look, which asks for one pass more; then nothing has
    // changed and nothing is asked for.
    window->display();
    window->display();
    EXPECT_EQ(brio->layer()->borderColor(), qv_searchFieldBorderColor());
    EXPECT_FALSE(brio->needsDisplay());
    EXPECT_FALSE(window->viewsNeedDisplay());
    // Counted once the look has settled. If updateLayer marked the field dirty on every pass, the
    // window would go on drawing and this number would rise.
    const auto shown = uit::presented(*window).count;
    for (int pass = 0; pass < 3; ++pass)
        window->displayIfNeeded();
    EXPECT_EQ(uit::presented(*window).count, shown) << "no pass draws the unchanged field again";
}

TEST_F(TextFieldsTest, CenteredCellCentresItsTextBothWays)
{
    QVCenteredTextFieldCell cell;
    cell.setTitle("42");
    ui::Size text = cell.attributedStringValue().size();
    // The origin is not zero, so a result that forgot to add it would fail. A text 16 wide, for
    // example, would start at 10 + (100 - 16) / 2 = 52.
    ui::Rect bounds { 10, 20, 100, 40 };
    auto rect = cell.titleRectForBounds(bounds);
    EXPECT_DOUBLE_EQ(rect.minX(), 10 + (100 - text.width) / 2);
    EXPECT_DOUBLE_EQ(rect.minY(), 20 + (40 - text.height) / 2);
}

TEST_F(TextFieldsTest, PlainViews)
{
    EXPECT_TRUE(QVFlippedView().isFlipped());
    EXPECT_TRUE(QVBoxView().isFlipped());
    auto background = place(QVBackgroundView::create({ 0, 0, 20, 20 }));
    background->awakeFromBuild();
    EXPECT_TRUE(background->wantsLayer());
    auto white = background->renderToImage(1);
    EXPECT_EQ(white->pixelAt(10, 10), (ui::Image::Pixel { 255, 255, 255, 255 }));
    // Set after a first rendering, so the second picture shows that a later colour replaces the
    // white.
    background->setBackgroundColor(qv_colorWithHexRGB(0x152235));
    auto dark = background->renderToImage(1);
    EXPECT_EQ(dark->pixelAt(10, 10), (ui::Image::Pixel { 0x15, 0x22, 0x35, 255 }));

    // Mouse-up events stop at a root view and at a background view.
    struct Catcher : ui::View {
        using View::View;
        // Counts the mouse-ups that arrive from below. An ordinary view passes an event it does
        // not handle up the responder chain, so one let through by the root view inside would be
        // counted here.
        int ups = 0;
        void mouseUp(const ui::Event&) override { ++ups; }
    };
    auto catcher = place(std::make_shared<Catcher>(ui::Rect { 100, 100, 100, 100 }));
    auto root = std::make_shared<QVRootView>(ui::Rect { 0, 0, 50, 50 });
    catcher->addSubview(root);
    root->mouseUp(ui::Event {});
    background->mouseUp(ui::Event {});
    EXPECT_EQ(catcher->ups, 0);
}

} // namespace
