#pragma once

#include <kevra/renderer/entity_impl.h>
#include <kevra/renderer/shader.h>
#include <kevra/renderer/text_model.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kevra {
class CharacterStyleContainer;
class Text;
class TextView;
}

namespace kevra::render {

class View;

// Laid-out rich text in a scene. Per view it picks glyph textures at a size level, or,
// above 96 pixels to the em, the vector glyphs inside the view once all of them have meshes;
// until then the textures stand in while the meshes are made in the background.
class TextEntityImpl final : public EntityImpl {
public:
    // Glyphs larger than this many pixels on screen are wanted as vectors.
    static constexpr float kVectorThreshold = 96.0f;

    explicit TextEntityImpl(SceneImpl& scene);
    ~TextEntityImpl() override;

    TextEntity* GetTextInterface() { return &m_textFacade; }

    // The caller keeps the model; a model the entity made itself stays until replaced.
    void SetModel(TextModel* model);
    void SetView(const TextView& view);
    TextView Create(const Text& text, const CharacterStyleContainer& style);
    void Create(const std::string& utf8, double wrapWidth, const CharacterStyleContainer& style);
    // The entity needs a model for these.
    const TextShapes& GetShapedText() const { return Model().GetShapedText(); }
    TBounds2D<float> GetBounds() override;
    void ForgetModels() override;

    // (drawn as vector glyphs, vector glyphs wanted).
    std::pair<int32_t, int32_t> UpdateViewState(const View& view);
    // The on-screen size in pixels of an em square at the largest glyph scale.
    float GetWindowScale(const View& view) const;
    // Starts the meshes of the vector glyphs in view that have none; true when none needed one.
    bool CacheVectorGlyphModels(double scale);

    const std::vector<TextModelLocal::VectorShapeData>& GetVectorShapes() const { return Model().GetVectorShapes(); }
    const std::vector<TextModelLocal::VectorShapeData>& GetVectorGlyphs() const { return m_vectorGlyphs; }
    const TextModelLocal::TexturedBuffers& GetTexturedBuffers() const { return Model().GetTexturedBuffers(m_texturedLevel); }
    AlphaCutoutShaderConstants& GetConstants() { return m_constants; }
    int GetTexturedLevel() const { return m_texturedLevel; }
    float GetLargestGlyphScale() const { return m_largestGlyphScale; }
    TextModel* GetModel() const { return m_model; }

private:
    TextModelLocal& Model() const { return *static_cast<TextModelLocal*>(m_model); }
    void ReleaseOwnedModel();
    void UpdateLargestGlyphScale();

    TextEntity m_textFacade { this };
    float m_largestGlyphScale = 1.0f;
    TextModel* m_model = nullptr;
    TextModel* m_ownedModel = nullptr;
    std::vector<TextModelLocal::VectorShapeData> m_vectorGlyphs;
    int m_texturedLevel = 0;
    AlphaCutoutShaderConstants m_constants;
};

} // namespace kevra::render
