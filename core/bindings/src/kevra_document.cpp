/*
 * Reads a document through the viewer core and answers the application in its own types.
 * documentWithXMLPath loads the XML and keeps the folder it lies in, and the simple queries
 * forward to the core document. The asset listing uses that folder to leave out files that would
 * land elsewhere. The folder check compares names alone and never touches the disk.
 */
#include <kevra/bindings/kevra_document.h>

#include <kevra/foundation/log.h>
#include <kevra/foundation/path.h>
#include <kevra/viewer/kevra_document.h>

#include <filesystem>

namespace kevra::bindings {

bool FileLiesUnderFolder(const std::string& file, const std::string& folder)
{
    std::filesystem::path target = std::filesystem::path(file).lexically_normal();
    std::filesystem::path base = std::filesystem::path(folder).lexically_normal();
    if (folder.empty()) {
        if (target.is_absolute() || target.empty())
            return false;
    } else {
        // With folder "/d/k", the file "/d/k/../x.png" normalises to "/d/x.png" and becomes
        // "../x.png" here. The result is empty when only one of the two is absolute.
        target = target.lexically_relative(base);
    }
    // A file equal to the folder comes out as "." and is refused, as it is not strictly below.
    if (target.empty() || target == ".")
        return false;
    // Normalising leaves ".." only at the front of a relative path, so the first component
    // decides. It is compared whole: a file named "..a" passes.
    return *target.begin() != "..";
}

QVKevraDocument::QVKevraDocument(std::unique_ptr<viewer::KevraDocument> document, std::string folder)
    : m_document(std::move(document)), m_folder(std::move(folder))
{
}

// Defined here because unique_ptr needs the complete KevraDocument to delete it, and the header
// only declares it.
QVKevraDocument::~QVKevraDocument() = default;

std::shared_ptr<QVKevraDocument> QVKevraDocument::documentWithXMLPath(const std::string& path)
{
    Path xml(NONE, path);
    std::unique_ptr<viewer::KevraDocument> document = viewer::KevraDocument::FromFile(xml, Path(DEFAULT));
    if (!document)
        return nullptr;
    Path folder = xml;
    folder.StripFileName();
    // The constructor is private, so make_shared could not call it.
    return std::shared_ptr<QVKevraDocument>(new QVKevraDocument(std::move(document), folder.GetString()));
}

bool QVKevraDocument::hasUnknownElements() const { return m_document->HasUnknownElements(); }

bool QVKevraDocument::hasReadError() const { return m_document->HasReadError(); }

bool QVKevraDocument::hasBackgroundAudio() const { return m_document->HasBackgroundSound(); }

bool QVKevraDocument::hasVoiceOver() const { return m_document->HasVoiceoverSounds(); }

bool QVKevraDocument::hasVideos() const { return m_document->HasVideos(); }

int64_t QVKevraDocument::aspectRatio() const { return convertAspectRatio(m_document->GetAspectRatio()); }

int64_t QVKevraDocument::convertAspectRatio(const std::string& text)
{
    if (text == "4:3")
        return 1;
    if (text == "16:9")
        return 2;
    // The match is exact; any other text, the empty one included, counts as no fixed ratio.
    return 0;
}

std::vector<QVAssetInfo> QVKevraDocument::getAssetsInfoWithURLPolicy(QVURLPolicy policy) const
{
    viewer::UrlPolicy core { policy.forceHttps, policy.forceCloudfront, false };
    std::vector<viewer::AssetData> assets = m_document->GetAssetsInfo(core, false);
    std::vector<QVAssetInfo> infos;
    infos.reserve(assets.size());
    for (viewer::AssetData& asset : assets) {
        // The application copies into this path: whatever the document says, it stays in the export.
        if (!FileLiesUnderFolder(asset.filePath, m_folder)) {
            LogWarn("QVKevraDocument: Skipping asset outside the document folder: %s", asset.filePath.c_str());
            continue;
        }
        std::optional<platform::foundation::URL> url;
        // An asset whose URL does not parse is still listed, with no URL.
        if (auto parsed = platform::foundation::URL::parse(asset.url))
            url = *parsed;
        // Moves the path out of the core's entry, so this must follow the check and the log.
        infos.emplace_back(std::move(asset.filePath), std::move(url), convertAssetType(asset.type));
    }
    return infos;
}

} // namespace kevra::bindings

namespace kevra::viewer {

const ReleaseInfo& GetReleaseInfo()
{
    static const ReleaseInfo info { "7.5.3", "core-a639388;codegen-35ffd3e;viewer-86a868b" };
    return info;
}

} // namespace kevra::viewer
