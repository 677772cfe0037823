#pragma once

#include <kevra/foundation/path.h>
#include <kevra/viewer/assets/asset_info_extractor.h>
#include <kevra/viewer/scene/path_position.h>
#include <kevra/viewer/url_policy.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kevra::viewer {

class Document;
class Scene;

// One asset as the application sees it: the platform path of its local file and the URLs
// after the URL policy.
struct AssetData {
    AssetData(std::string filePath, std::string url, std::string assetId, AssetSource source, AssetType type, bool inWorkerFS)
        : filePath(std::move(filePath)), url(std::move(url)), assetId(std::move(assetId)), source(std::move(source)), type(type), inWorkerFS(inWorkerFS)
    {
    }
    std::string filePath;
    std::string url;
    std::string assetId;
    AssetSource source;
    AssetType type;
    bool inWorkerFS;
};

// Reads one kevra's XML into a document and its scene and answers what an export needs to
// know of it. A document that did not read holds neither; the two flags tell why.
class KevraDocument final {
public:
    KevraDocument();
    KevraDocument(const std::string& xml, const Path& directory);
    KevraDocument(const std::string& xml, const Path& documentDirectory, const Path& sharedDirectory);
    KevraDocument(const KevraDocument&) = delete;
    KevraDocument& operator=(const KevraDocument&) = delete;
    ~KevraDocument();

    // Null only when the file cannot be read. An empty DEFAULT shared directory means the
    // XML's own folder.
    static std::unique_ptr<KevraDocument> FromFile(const Path& xmlFile, const Path& sharedDirectory);

    // Replaces the document only when the text reads.
    void Init(const std::string& xml, const Path& documentDirectory, const Path& sharedDirectory);

    // "16:9", "4:3" or "off"; empty without a document.
    std::string GetAspectRatio() const;
    // The XML names what this build does not know.
    bool HasUnknownElements() const { return m_unknownElements; }
    // No document for another reason: the XML was malformed or held a missing or wrong value.
    bool HasReadError() const { return !m_document && !m_unknownElements; }
    bool HasDocument() const { return m_document != nullptr; }
    bool HasVoiceoverSounds() const;
    bool HasBackgroundSound() const;
    bool HasVideos() const;
    std::vector<AssetData> GetAssetsInfo(const UrlPolicy& policy, bool enableWorkerFS) const;
    PathPosition FindStartPathPosition() const;
    // (step, 0) to (step, actions) for every step.
    std::vector<PathPosition> GetPathPositions() const;

    const Document* GetDocument() const { return m_document.get(); }
    const Scene* GetScene() const { return m_scene.get(); }
    const Path& GetDocumentDirectory() const { return m_documentDirectory; }
    const Path& GetSharedDirectory() const { return m_sharedDirectory; }

private:
    // The text ends at its first NUL.
    void InitFromText(const char* xml, const Path& documentDirectory, const Path& sharedDirectory);

    std::unique_ptr<Document> m_document;
    std::unique_ptr<Scene> m_scene;
    Path m_documentDirectory { DEFAULT };
    Path m_sharedDirectory { DEFAULT };
    bool m_unknownElements = false;
};

} // namespace kevra::viewer
