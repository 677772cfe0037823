#pragma once

#include <kevra/foundation/rectangle.h>
#include <kevra/text/font_face_id.h>
#include <kevra/text/url_scanner.h>
#include <kevra/viewer/assets/asset_manager.h>
#include <kevra/viewer/view/entity_view.h>

#include <glm/vec2.hpp>

#include <memory>
#include <string>
#include <vector>

namespace kevra {
class TextView;
}

namespace kevra::render {
class CanvasEntity;
class TextEntity;
class TextModel;
} // namespace kevra::render

namespace kevra::viewer {

class ZText;

// A text object: its rich text laid out, handed to the renderer as a text model over an
// optional background box, with the rectangles of its links. Laid out again whenever one
// of its fonts arrives.
class TextView final : public EntityView {
public:
    struct Link {
        Link(const text::Range& range, const Rectangle& rectangle) : range(range), rectangle(rectangle) {}
        text::Range range;
        Rectangle rectangle; // local, about the laid-out text's centre
    };

    TextView(std::shared_ptr<render::Scene>& scene, ZText& text);
    // Without entities: nothing is laid out or drawn.
    explicit TextView(ZText& text);
    ~TextView() override;

    Rectangle GetLocalBounds() const override;
    void UpdateTransform() override;
    void UpdateAlpha() override;
    virtual bool HasLink() const { return !m_links.empty(); }
    // The link's characters exactly as the text holds them; empty off every link.
    virtual std::string GetLinkAtLocalPoint(const glm::vec2& point) const;

    bool HasBackground() const;
    Color GetBackgroundColor() const;
    glm::vec2 GetBackgroundPadding() const;
    glm::vec2 GetBackgroundSize() const { return m_backgroundSize; }
    void UpdateTextEntity();
    void UpdateLinks(const ::kevra::TextView& layout, const std::vector<text::Range>& ranges);
    const std::vector<Link>& GetLinks() const { return m_links; }
    // The base style's family first, then every font the shaped text uses.
    std::vector<std::string> GetFontFamilies() const;
    bool HasFont(const FontFaceId& face) const;
    // Where the font downloads wake this view.
    AssetRequest& GetFontRequest() { return *m_fontRequest; }
    // Where the glyphs start, in local coordinates, after the last layout.
    glm::vec2 GetTextOrigin() const { return m_origin; }
    render::TextEntity* GetTextEntity() const { return m_textEntity; }
    ZText& GetZText();
    const ZText& GetZText() const;

    // After fonts arrived, the renderer's glyph caches are rebuilt once, before the next
    // frame draws (the scene view's update runs it).
    static void InvalidateStaleGlyphCache();
    static bool IsGlyphCacheStale() { return s_glyphCacheStale; }

private:
    static bool s_glyphCacheStale;

    std::vector<Link> m_links;
    std::unique_ptr<AssetRequest> m_fontRequest;
    render::TextEntity* m_textEntity = nullptr;
    render::CanvasEntity* m_backgroundEntity = nullptr;
    glm::vec2 m_backgroundSize { 1, 1 };
    render::TextModel* m_model = nullptr;
    glm::vec2 m_origin { 0, 0 };
};

} // namespace kevra::viewer
