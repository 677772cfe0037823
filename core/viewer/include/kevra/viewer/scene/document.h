#pragma once

#include <kevra/foundation/path.h>
#include <kevra/text/font_face_id.h>
#include <kevra/viewer/scene/path_position.h>

#include <core/kdom/model.h>
#include <core/kdom/style_cache.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kevra::viewer {

// The viewer's aspect-ratio codes, shared with the canvas window.
enum AspectRatioCode : int { ASPECT_RATIO_NONE = 0, ASPECT_RATIO_4_3 = 1, ASPECT_RATIO_16_9 = 2 };

// The viewer's view of a parsed document: the document-model root and its style cascade.
// The cascade points into the model's document style, so a document is never copied or moved.
class Document final {
public:
    // (local font file, face, source as the document names it)
    using FontFaceCallback = std::function<void(const std::string& localPath, const FontFaceId& face, const std::string& source)>;
    // (font class name, face)
    using FontClassCallback = std::function<void(const std::string& className, const FontFaceId& face)>;

    explicit Document(tinykdom2::Kevra model);
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    const tinykdom2::Kevra& GetTinyKevra() const { return m_model; }
    tinykdom2::StyleCache& GetKevraStyles() { return *m_styles; }

    AspectRatioCode GetAspectRatio() const;
    const tinykdom2::Sound* GetBackgroundSound() const;
    // The sound of every path step that has one, in step order.
    std::vector<const tinykdom2::Sound*> GetVoiceoverSounds() const;
    // The background sound first, then the voice-over.
    std::vector<const tinykdom2::Sound*> GetSounds() const;
    // Null for a step without sound or outside the path.
    const tinykdom2::Sound* GetVoiceOverSoundOnStep(int step) const;
    // A document that was built holds no names this build does not know.
    bool HasUnknownElements() const { return false; }
    // Writing documents back is not offered; logs a warning.
    void Serialize(const Path& path) const;

    // Every font face of the document style (the face callback is required), then every font
    // class (when a class callback is given). Local file names are made safe; a face whose
    // source leaves no usable name is skipped with a warning.
    void CollectFonts(const FontFaceCallback& onFace, const FontClassCallback& onClass) const;

    // Where the path starts: the step or action holding the document's start token, else (0, 0).
    PathPosition FindStartPathPosition() const;

private:
    tinykdom2::Kevra m_model;
    std::unique_ptr<tinykdom2::StyleCache> m_styles;
};

// Sends the document model's log lines to the viewer log on the default channel with their
// levels. Safe to call more than once; the document constructor calls it too.
void RouteDocumentModelLog();

} // namespace kevra::viewer
