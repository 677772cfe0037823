/*
 * Lays out a styled text and shows it as a text entity, with an optional canvas rectangle behind
 * it. UpdateTextEntity makes the layout and derives link rectangles, origin, model and background
 * size from it; UpdateTransform reads that size and therefore has to run afterwards. The font
 * request repeats both steps when it succeeds and sets a static flag shared by the views, which
 * InvalidateStaleGlyphCache turns into one renderer call. Link rectangles are relative to the
 * centre of the text, the frame in which GetLinkAtLocalPoint expects its point.
 */
#include <kevra/viewer/view/text_view.h>

#include <kevra/foundation/color.h>
#include <kevra/foundation/obb.h>
#include <kevra/renderer/drawing_interface.h>
#include <kevra/renderer/entity.h>
#include <kevra/renderer/model_manager.h>
#include <kevra/renderer/renderer_interface.h>
#include <kevra/renderer/scene.h>
#include <kevra/renderer/xvg/swf_shape_exporter.h>
#include <kevra/text/character_style_container.h>
#include <kevra/text/font_registry.h>
#include <kevra/text/paragraph_view.h>
#include <kevra/text/text_view.h>
#include <kevra/text/unicode_strings.h>
#include <kevra/viewer/scene/z_objects.h>

namespace kevra::viewer {

bool TextView::s_glyphCacheStale = false;

void TextView::InvalidateStaleGlyphCache()
{
    // One font arrival wakes every text of its families; the renderer's glyphs go once.
    if (!s_glyphCacheStale)
        return;
    s_glyphCacheStale = false;
    render::TextEntity::InvalidateRendererGlyphCache();
}

namespace {

// An empty font class counts as "body". Without a registry the font of the fallback style stays in
// place.
CharacterStyleContainer GetBaseStyle(const ZText& text, const FontRegistry* fonts)
{
    CharacterStyleContainer style = CharacterStyleContainer::DEFAULT_FALLBACK;
    const std::string className = text.fontClass.empty() ? "body" : text.fontClass;
    if (fonts)
        style.SetFont(fonts->GetDefaultFontForClass(className));
    // Marks the colour as set, so the text's own runs are drawn in it.
    style.SetColor(PackUInt32(text.color));
    // Comes after the last setter, so no hash from before the changes is left.
    style.InvalidateHash();
    return style;
}

render::ModelManager* Models() { return render::RendererInterface::Get()->GetModelManager(); }

} // namespace

// Creates no render entities, which is why the other methods test m_textEntity before using it.
TextView::TextView(ZText& text) : EntityView(text), m_fontRequest(std::make_unique<AssetRequest>()) {}

TextView::TextView(std::shared_ptr<render::Scene>& scene, ZText& text) : EntityView(text)
{
    const bool enabled = text.IsDrawingEnabled();
    if (text.displayBackground) {
        m_backgroundEntity = scene->CreateCanvasEntity();
        auto box = render::DrawingInterface::Create();
        box->BeginPath(render::FillStyle(Color { text.backgroundColor.r, text.backgroundColor.g, text.backgroundColor.b, float(text.backgroundAlpha) }));
        // The box is a unit square around zero, and UpdateTransform stretches it to
        // m_backgroundSize. A new layout therefore changes only the transform, never this path.
        box->MoveTo(-0.5, -0.5);
        box->LineTo(-0.5, 0.5);
        box->LineTo(0.5, 0.5);
        box->LineTo(0.5, -0.5);
        box->LineTo(-0.5, -0.5);
        box->EndPath();
        m_backgroundEntity->Insert(std::shared_ptr<render::DrawingInterface>(std::move(box)));
        m_backgroundEntity->SetDisabled(!enabled);
    }
    m_textEntity = scene->CreateTextEntity();
    m_textEntity->SetDisabled(!enabled);
    UpdateTextEntity();
    UpdateTransform();
    UpdateAlpha();
    // The callback uses this directly; the request that carries it belongs to the view and is
    // dropped in the destructor.
    m_fontRequest = std::make_unique<AssetRequest>([this](const AssetInfo&, bool success) {
        if (!success || !m_textEntity)
            return;
        UpdateTextEntity();
        UpdateTransform();
        s_glyphCacheStale = true;
        GetSceneEntity().SetBoundsChanged(true);
    });
}

TextView::~TextView()
{
    // Models come from the renderer's manager and are not freed with the view, so the last one is
    // handed back here.
    if (m_model)
        Models()->ReleaseModel(m_model);
    m_fontRequest.reset();
    m_links.clear();
}

ZText& TextView::GetZText() { return static_cast<ZText&>(GetSceneEntity()); }
const ZText& TextView::GetZText() const { return static_cast<const ZText&>(GetSceneEntity()); }

bool TextView::HasBackground() const { return GetZText().displayBackground; }

Color TextView::GetBackgroundColor() const { return GetColor(GetZText().backgroundColor, GetZText().backgroundAlpha); }

glm::vec2 TextView::GetBackgroundPadding() const
{
    const ZText& text = GetZText();
    return text.displayBackground ? glm::vec2(float(text.backgroundPaddingHorizontal), float(text.backgroundPaddingVertical)) : glm::vec2(0, 0);
}

void TextView::UpdateTextEntity()
{
    if (!m_textEntity)
        return;
    render::RendererInterface* renderer = render::RendererInterface::Get();
    const ZText& text = GetZText();
    ::kevra::TextView layout(*renderer->GetFontManager(), text.text, GetBaseStyle(text, renderer->GetFontRegistry()));
    UpdateLinks(layout, text.text.GetLinks());

    const float width = float(layout.GetWidth()), height = float(layout.GetHeight());
    // Puts the middle of the text at zero: a layout of 200 by 40 starts at (-100, -20).
    glm::vec2 origin(-0.5f * width, -0.5f * height);
    if (text.IsTwipsSnappingEnabled())
        origin = { xvg::TruncToTwips(origin.x), xvg::TruncToTwips(origin.y) };
    // Shifts by 1/8192 of the size, half of the 1/4096 that UpdateTransform takes off the scale.
    // Together they hold the left and top edges almost still: at width 4096 the origin goes from
    // -2048 to -2048.5, and scaling brings it back to about -2048. Changing one factor alone would
    // move the text.
    if (text.IsTextNudgeEnabled())
        origin -= glm::vec2(width, height) * 0.0001220703125f;
    m_origin = origin;

    render::TextModel* previous = m_model;
    m_model = Models()->CreateTextModel(layout.GetShapes(origin.x, origin.y), TBounds2D<float>(origin, origin + glm::vec2(width, height)));
    m_textEntity->SetModel(m_model);
    // The entity holds the new model now; the old one would otherwise live until every model goes.
    if (previous && previous != m_model)
        Models()->ReleaseModel(previous);

    if (text.displayBackground) {
        float hx = width * 0.5f + float(text.backgroundPaddingHorizontal);
        float hy = float(text.backgroundPaddingVertical) + height * 0.5f;
        // Half the size is rounded and then doubled, which puts both opposite edges on the grid at
        // scale 1. With twentieth-pixel twips a half width of 12.52 becomes 12.5, so the full
        // width is 25.
        if (text.IsTwipsSnappingEnabled()) {
            hx = xvg::RoundToTwips(hx);
            hy = xvg::RoundToTwips(hy);
        }
        m_backgroundSize = { 2 * hx, 2 * hy };
    }
}

// Rebuilds the list from scratch. One range can give several rectangles, one for each matching
// underline.
void TextView::UpdateLinks(const ::kevra::TextView& layout, const std::vector<text::Range>& ranges)
{
    m_links.clear();
    const Text& text = GetZText().text;
    const double width = layout.GetWidth(), height = layout.GetHeight();
    for (const text::Range& range : ranges) {
        TextCoords at = text.Locate(range.start, false);
        if (at.paragraph >= layout.GetParagraphViewCount())
            continue;
        const ParagraphView& paragraph = *layout.GetParagraphViewAt(at.paragraph);
        double above = 0;
        for (std::size_t i = 0; i < at.paragraph; ++i)
            above += layout.GetParagraphViewAt(i)->GetHeight();
        for (const auto& underline : paragraph.GetUnderlines()) {
            // Underline offsets count from the start of the paragraph, ranges from the start of
            // the text. With a paragraph at 8 and a range of length 5 at 10, offsets 2 to 6 belong
            // to the link and 7 does not.
            const uint64_t first = at.paragraphStart + underline.offset;
            if (!underline.url || first < range.start || first >= range.start + range.length)
                continue;
            double y = above;
            for (std::size_t line = 0; line < underline.line; ++line)
                y += paragraph.GetLineMetrics(line).height;
            m_links.emplace_back(range, Rectangle(underline.x - width / 2, y - height / 2, underline.width, paragraph.GetLineMetrics(underline.line).height));
        }
    }
}

// Returns the visible text of the link, not its URL, and an empty string when nothing is hit.
std::string TextView::GetLinkAtLocalPoint(const glm::vec2& point) const
{
    for (const Link& link : m_links) {
        if (!OBB(link.rectangle, 0).ContainsPoint(glm::dvec2(point)))
            continue;
        std::u32string all = GetZText().text.GetText();
        // substr throws for a start beyond the end, while a length that reaches too far is simply
        // cut.
        if (link.range.start >= all.size())
            return {};
        return UnicodeStrings::Utf8Encode(all.substr(link.range.start, link.range.length));
    }
    return {};
}

void TextView::UpdateTransform()
{
    const ZText& text = GetZText();
    const Transform2D& t = text.GetTransform();
    if (m_textEntity) {
        Transform2D placed = t;
        if (text.IsTextNudgeEnabled())
            placed.scale *= 0.999755859375;
        m_textEntity->SetTransform(placed);
    }
    // The background uses the plain scale without the nudge factor.
    if (m_backgroundEntity)
        m_backgroundEntity->SetTransform(glm::dvec2(t.x, t.y), glm::dvec2(t.scale * m_backgroundSize.x, t.scale * m_backgroundSize.y), t.rotation);
}

void TextView::UpdateAlpha()
{
    const float alpha = GetSceneEntity().GetAlpha();
    for (render::Entity* entity : { static_cast<render::Entity*>(m_textEntity), static_cast<render::Entity*>(m_backgroundEntity) }) {
        if (entity && !(entity->GetAlpha() == alpha))
            entity->SetAlpha(alpha);
    }
}

Rectangle TextView::GetLocalBounds() const
{
    if (!m_textEntity)
        return GetSceneEntity().GetModelBounds();
    // The canvas reports the unit square, so its bounds are multiplied by the background size:
    // -0.5 to 0.5 at a width of 120 gives -60 to 60. Text bounds are used unscaled.
    TBounds2D<float> bounds = m_backgroundEntity ? m_backgroundEntity->GetBounds() : m_textEntity->GetBounds();
    glm::vec2 scale = m_backgroundEntity ? m_backgroundSize : glm::vec2(1, 1);
    glm::vec2 size = bounds.GetSize();
    return Rectangle(bounds.Mins().x * scale.x, bounds.Mins().y * scale.y, size.x * scale.x, size.y * scale.y);
}

// The base family comes first and is present even before there is a model. Families may repeat,
// since nothing removes duplicates.
std::vector<std::string> TextView::GetFontFamilies() const
{
    render::RendererInterface* renderer = render::RendererInterface::Get();
    std::vector<std::string> families { GetBaseStyle(GetZText(), renderer->GetFontRegistry()).GetFont().GetFamily() };
    if (m_textEntity && m_model) {
        for (const FontFaceId& face : m_textEntity->GetShapedText().fonts)
            families.push_back(face.GetFamily());
    }
    return families;
}

// Compares whole face ids, not just families, and answers false until a model exists.
bool TextView::HasFont(const FontFaceId& face) const
{
    if (!m_textEntity || !m_model)
        return false;
    for (const FontFaceId& used : m_textEntity->GetShapedText().fonts) {
        if (used == face)
            return true;
    }
    return false;
}

} // namespace kevra::viewer
