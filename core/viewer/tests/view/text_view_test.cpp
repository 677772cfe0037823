/*
 * Builds text views over one scene object and checks links, glyph origins, the background box,
 * font changes and hidden entities. Build makes the document, scene and canvas for an edition and
 * has to run first; Text then rewrites the single object named t and returns it. Layout fields are
 * set before a view is made. Sizes are compared with the view's own bounds instead of fixed
 * numbers, so the checks do not depend on particular font metrics.
 */
#include "../scene/scene_test_support.h"
#include "content_fixture.h"

#include <kevra/renderer/entity.h>
#include <kevra/renderer/renderer_interface.h>
#include <kevra/text/character_style_container.h>
#include <kevra/text/font_manager.h>
#include <kevra/viewer/scene/scene.h>
#include <kevra/viewer/scene/z_objects.h>
#include <kevra/viewer/view/text_view.h>

#include <gtest/gtest.h>

#include <cmath>

using kevra::CharacterStyleContainer;
using kevra::Rectangle;
using kevra::viewer::Scene;
using kevra::viewer::ZText;
using kevra::viewer::testing::ModelBuilder;
using ViewerTextView = kevra::viewer::TextView;

namespace {

// Walks the model manager's linked list to its null end. Comparing two counts shows whether laying
// out again left an old model behind.
int TextModelCount(const kevra::render::ModelManager& models)
{
    int n = 0;
    for (auto* model = models.GetTextModels().Front(); model; model = models.GetTextModels().Next(model))
        ++n;
    return n;
}

// Text objects of either edition, their text set by the test.
class TextViewTest : public ContentFixture {
protected:
    void Build(tinykdom2::KevraType::Value kind)
    {
        ModelBuilder builder(kind);
        builder.Add<tinykdom2::ZText>("t");
        document = builder.Build();
        scene = std::make_unique<Scene>();
        scene->Init(*document, {});
        canvas = kevra::render::RendererInterface::Get()->CreateScene();
    }
    void TearDown() override
    {
        canvas.reset();
        ContentFixture::TearDown();
    }
    // Repeated calls write to the same object, so a second one also changes the text under a view
    // made earlier. The background is switched off here; a test that wants it sets it afterwards.
    ZText& Text(const std::string& utf8, double wrapWidth = kevra::Text::DEFAULT_WIDTH)
    {
        auto& text = static_cast<ZText&>(*scene->GetObjectByStringId("t"));
        text.text = kevra::Text(utf8, wrapWidth, CharacterStyleContainer::DEFAULT_FALLBACK);
        text.text.ApplyURLStyle();
        text.displayBackground = false;
        return text;
    }
    static glm::vec2 Centre(const Rectangle& r) { return { float(r.x + r.width / 2), float(r.y + r.height / 2) }; }

    std::unique_ptr<kevra::viewer::Document> document;
    std::unique_ptr<Scene> scene;
    std::shared_ptr<kevra::render::Scene> canvas;
};

TEST_F(TextViewTest, LinksAnswerTheirTextAsWritten)
{
    Build(tinykdom2::KevraType::kBrio);
    ViewerTextView view(canvas, Text("See https://Kevra.Example/Path"));
    ASSERT_TRUE(view.HasLink());
    ASSERT_EQ(view.GetLinks().size(), 1u);
    EXPECT_EQ(view.GetLinkAtLocalPoint(Centre(view.GetLinks()[0].rectangle)), "https://Kevra.Example/Path");
    Rectangle bounds = view.GetLocalBounds();
    // One unit in from the top left corner lies on the first word, so the point is inside the text
    // but outside the link.
    EXPECT_EQ(view.GetLinkAtLocalPoint({ float(bounds.x + 1), float(bounds.y + 1) }), "") << "on \"See\"";

    ViewerTextView plain(canvas, Text("no link here"));
    EXPECT_FALSE(plain.HasLink());
    EXPECT_EQ(plain.GetLinkAtLocalPoint({ 0, 0 }), "");
}

// The exact number of lines depends on glyph widths, so at least two are asked for. A piece of the
// link answers with the whole address, not with the part written on its line.
TEST_F(TextViewTest, AWrappedLinkHasARectanglePerLine)
{
    Build(tinykdom2::KevraType::kBrio);
    const std::string url = "https://kevra.example/first/second/third/fourth/fifth";
    ViewerTextView view(canvas, Text(url, 120));
    ASSERT_GE(view.GetLinks().size(), 2u);
    EXPECT_LT(view.GetLinks()[0].rectangle.y, view.GetLinks()[1].rectangle.y);
    for (const auto& link : view.GetLinks())
        EXPECT_EQ(view.GetLinkAtLocalPoint(Centre(link.rectangle)), url);
}

TEST_F(TextViewTest, GlyphOriginsOfBothEditions)
{
    Build(tinykdom2::KevraType::kBrio);
    {
        // The inner scope ends this view before Build replaces the scene and canvas it was made
        // on.
        ViewerTextView brio(canvas, Text("Centred"));
        Rectangle b = brio.GetLocalBounds();
        EXPECT_FLOAT_EQ(brio.GetTextOrigin().x, float(-b.width / 2));
        EXPECT_FLOAT_EQ(brio.GetTextOrigin().y, float(-b.height / 2));
    }

    Build(tinykdom2::KevraType::kConvertedFromCore);
    ViewerTextView zooming(canvas, Text("Centred"));
    Rectangle z = zooming.GetLocalBounds();
    const float w = float(z.width), h = float(z.height);
    // Truncated to twentieths, then nudged by a 8192th of the size.
    for (auto [origin, size] : { std::pair { zooming.GetTextOrigin().x, w }, { zooming.GetTextOrigin().y, h } }) {
        // Takes the nudge back out before testing. For a width of 61.33, minus half is -30.665, or
        // -613.3 twentieths, cut towards zero to -613, which is -30.65; the nudge of about 0.0075
        // makes the origin -30.6575. The last two checks bound the cut to less than one twentieth.
        float snapped = origin + size / 8192;
        EXPECT_NEAR(snapped * 20, std::round(snapped * 20), 1e-3) << size;
        EXPECT_LE(-size / 2, snapped + 1e-6f);
        EXPECT_GT(-size / 2 + 0.05f, snapped);
    }
}

// Padding counts on both sides: 5 and 3 add 10 and 6, so a text of 40 × 12 would get a 50 × 18 box
// starting at x = -25.
TEST_F(TextViewTest, TheBackgroundBoxPadsTheText)
{
    Build(tinykdom2::KevraType::kBrio);
    ZText& text = Text("Boxed");
    ViewerTextView bare(canvas, text);
    Rectangle inner = bare.GetLocalBounds();

    text.displayBackground = true;
    text.backgroundPaddingHorizontal = 5;
    text.backgroundPaddingVertical = 3;
    ViewerTextView boxed(canvas, text);
    EXPECT_FLOAT_EQ(boxed.GetBackgroundSize().x, float(inner.width + 10));
    EXPECT_FLOAT_EQ(boxed.GetBackgroundSize().y, float(inner.height + 6));
    Rectangle outer = boxed.GetLocalBounds();
    EXPECT_FLOAT_EQ(float(outer.width), float(inner.width + 10));
    EXPECT_FLOAT_EQ(float(outer.x), -float(inner.width + 10) / 2);
    EXPECT_EQ(boxed.GetBackgroundPadding(), glm::vec2(5, 3));
}

TEST_F(TextViewTest, AnEmptyFontClassUsesBodyAndAFontArrivalLaysOutAgain)
{
    Build(tinykdom2::KevraType::kBrio);
    auto* fonts = kevra::render::RendererInterface::Get()->GetFontRegistry();
    ASSERT_NE(fonts, nullptr);
    fonts->SetFontClass("body", kevra::FontFaceId("Body Sans", kevra::FONT_WEIGHT_NORMAL, kevra::FONT_STYLE_NORMAL));
    ZText& text = Text("Later");
    text.fontClass.clear();
    ViewerTextView view(canvas, text);
    ASSERT_FALSE(view.GetFontFamilies().empty());
    EXPECT_EQ(view.GetFontFamilies()[0], "Body Sans");

    const int models = TextModelCount(this->models);
    // Cleared first, so that a set flag afterwards comes from the completed font request and not
    // from building the view.
    text.SetBoundsChanged(false);
    view.GetFontRequest().Complete({}, true);
    EXPECT_TRUE(text.IsBoundsChanged());
    EXPECT_TRUE(ViewerTextView::IsGlyphCacheStale()) << "the glyphs go before the next frame";
    // Staleness is asked of the class and not of one view, so clearing it here also keeps it out
    // of later tests.
    ViewerTextView::InvalidateStaleGlyphCache();
    EXPECT_FALSE(ViewerTextView::IsGlyphCacheStale());
    EXPECT_EQ(TextModelCount(this->models), models) << "the replaced model is released";
    view.GetFontRequest().Complete({}, false);
    EXPECT_EQ(TextModelCount(this->models), models);
}

// A text with drawing switched off still gets its entity, disabled instead of left out.
TEST_F(TextViewTest, AHiddenTextMakesHiddenEntities)
{
    Build(tinykdom2::KevraType::kBrio);
    ZText& text = Text("Hidden");
    text.displayBackground = true;
    text.SetDrawingEnabled(false);
    ViewerTextView view(canvas, text);
    ASSERT_NE(view.GetTextEntity(), nullptr);
    EXPECT_TRUE(view.GetTextEntity()->IsDisabled());
}

} // namespace
