/*
 * Loads a presentation from XML text or a file and answers questions about it. All ways in lead to
 * InitFromText, which parses the XML into a Document and builds a Scene on top of it; the two are
 * set together and the scene depends on the document. Most queries check that a document is
 * present, log an error if not and return a neutral value.
 */
#include <kevra/viewer/kevra_document.h>

#include <kevra/foundation/file_system.h>
#include <kevra/foundation/log.h>
#include <kevra/viewer/scene/document.h>
#include <kevra/viewer/scene/scene.h>

#include <core/kdom/xml/deserialize.h>

namespace kevra::viewer {

KevraDocument::KevraDocument() = default;

// A single directory serves as both the document's own and the shared one.
KevraDocument::KevraDocument(const std::string& xml, const Path& directory) { Init(xml, directory, directory); }

KevraDocument::KevraDocument(const std::string& xml, const Path& documentDirectory, const Path& sharedDirectory)
{
    Init(xml, documentDirectory, sharedDirectory);
}

KevraDocument::~KevraDocument()
{
    // The scene points into the document.
    m_scene.reset();
    m_document.reset();
}

// Null means only that the file could not be read. If the XML is refused, the caller still gets an
// object, but one without a document, whose queries return their fallback values.
std::unique_ptr<KevraDocument> KevraDocument::FromFile(const Path& xmlFile, const Path& sharedDirectory)
{
    int size = 0;
    std::unique_ptr<unsigned char[]> buffer = FileSystem::Get().LoadFile(xmlFile, size);
    if (!buffer) {
        LogError("KevraDocument::FromFile: Couldn't open document file: %s", xmlFile.GetString().c_str());
        return nullptr;
    }
    Path documentDirectory = xmlFile;
    documentDirectory.StripFileName();
    Path shared = sharedDirectory;
    // An empty path on the default base counts as no shared directory given, and the document's
    // own directory takes its place.
    if (shared.GetBasePath() == DEFAULT && shared.IsEmpty())
        shared = documentDirectory;
    // Read in place: LoadFile ends the text with a NUL, and a copy of a large document into a
    // string is one more pass over memory the parse is about to copy again.
    auto document = std::make_unique<KevraDocument>();
    document->InitFromText(reinterpret_cast<const char*>(buffer.get()), documentDirectory, shared);
    return document;
}

void KevraDocument::Init(const std::string& xml, const Path& documentDirectory, const Path& sharedDirectory)
{
    InitFromText(xml.c_str(), documentDirectory, sharedDirectory);
}

// Both failure exits come before any member holding the document is replaced, so a failed reload
// keeps the earlier document, scene and directories.
void KevraDocument::InitFromText(const char* xml, const Path& documentDirectory, const Path& sharedDirectory)
{
    tinykdom2::Kevra model;
    tinykdom2::xml::DeserializeResult result = tinykdom2::xml::Deserialize(xml, model);
    if (result.IsUnknown()) {
        LogWarn("Kevra open failed: HasUnknownElements is true");
        // The flag describes the document held, so a refused reload does not mark one that loaded
        // properly.
        if (!m_document)
            m_unknownElements = true;
        return;
    }
    if (result.IsFailed()) {
        LogError("XML could not be loaded by KDOM: %s", result.Message().c_str());
        return;
    }
    // The old scene has to go before the assignment below destroys the document it points into.
    m_scene.reset();
    m_document = std::make_unique<Document>(std::move(model));
    m_scene = std::make_unique<Scene>();
    m_scene->Init(*m_document, Scene::Config { false, true });
    m_documentDirectory = documentDirectory;
    m_sharedDirectory = sharedDirectory;
    m_unknownElements = false;
}

// Returns "off" for any ratio other than the two named, and an empty text when nothing is loaded,
// so the two cases can be told apart.
std::string KevraDocument::GetAspectRatio() const
{
    if (!m_document) {
        LogError("KevraDocument::GetAspectRatio: KevraDocument was not initialized!");
        return {};
    }
    switch (m_document->GetAspectRatio()) {
    case ASPECT_RATIO_16_9:
        return "16:9";
    case ASPECT_RATIO_4_3:
        return "4:3";
    default:
        return "off";
    }
}

bool KevraDocument::HasVoiceoverSounds() const
{
    if (!m_document) {
        LogError("KevraDocument::HasVoiceoverSounds: KevraDocument was not initialized!");
        return false;
    }
    return !m_document->GetVoiceoverSounds().empty();
}

bool KevraDocument::HasBackgroundSound() const
{
    if (!m_document) {
        LogError("KevraDocument::HasBackgroundSound: KevraDocument was not initialized!");
        return false;
    }
    return m_document->GetBackgroundSound() != nullptr;
}

bool KevraDocument::HasVideos() const
{
    // Asks the scene rather than the document, and returns false without logging when there is
    // none.
    if (!m_scene)
        return false;
    for (const ZObject* object : m_scene->GetZObjects()) {
        if (object->GetObjectType() == ObjectType::Video)
            return true;
    }
    return false;
}

// The URL policy is applied to both the asset's URL and that of its source, and local paths become
// operating system paths. The check for m_document covers m_scene as well, since InitFromText sets
// both.
std::vector<AssetData> KevraDocument::GetAssetsInfo(const UrlPolicy& policy, bool enableWorkerFS) const
{
    if (!m_document) {
        LogError("KevraDocument::GetAssetsInfo: KevraDocument was not initialized!");
        return {};
    }
    AssetInfoExtractor extractor(*m_document, *m_scene, m_documentDirectory, m_sharedDirectory, enableWorkerFS);
    std::vector<AssetInfo> infos = extractor.GetAssetInfosFromDocument();
    std::vector<AssetData> assets;
    assets.reserve(infos.size());
    for (AssetInfo& info : infos) {
        AssetSource source { ApplyUrlPolicy(policy, info.source.url), info.source.page };
        assets.emplace_back(FileSystem::Get().BuildOSPath(info.localPath), ApplyUrlPolicy(policy, info.url), std::move(info.id),
            std::move(source), info.type, info.localPath.GetBasePath() == WORKERFS);
    }
    return assets;
}

PathPosition KevraDocument::FindStartPathPosition() const
{
    if (!m_document) {
        LogError("KevraDocument::FindStartPathPosition: KevraDocument was not initialized!");
        // The fallback is the first position, not an invalid one, so callers cannot tell from it
        // that nothing was loaded.
        return PathPosition(0, 0);
    }
    return m_document->FindStartPathPosition();
}

// Lists every position in playing order. Action 0 is the state before a step's first action, so a
// step with n actions has n + 1 positions: steps with 2 and 0 actions give (0,0), (0,1), (0,2),
// (1,0).
std::vector<PathPosition> KevraDocument::GetPathPositions() const
{
    if (!m_document) {
        LogError("KevraDocument::GetPathPositions: KevraDocument was not initialized!");
        return {};
    }
    std::vector<PathPosition> positions;
    const auto& path = m_document->GetTinyKevra().GetPath();
    for (std::size_t step = 0; step < path.size(); ++step) {
        // A null step counts as one without actions and still gets its single position, which
        // keeps step numbers in line with the document.
        std::size_t actions = path[step] ? path[step]->GetActions().size() : 0;
        for (std::size_t action = 0; action <= actions; ++action)
            positions.emplace_back(static_cast<int32_t>(step), static_cast<int32_t>(action));
    }
    return positions;
}

} // namespace kevra::viewer
