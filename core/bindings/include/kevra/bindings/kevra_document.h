#pragma once

#include <platform/foundation/url.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kevra::viewer {
class KevraDocument;
}

// The application's side of the viewer core's document reader. These live in a namespace
// because the application's transfer code has its own asset-info record of the same name.
namespace kevra::bindings {

// One asset of a document: the file the application places it in, where it is fetched from
// (none when the text is not a valid URL) and its kind (0 image … 7 font).
class QVAssetInfo final {
public:
    QVAssetInfo(std::string filePath, std::optional<::platform::foundation::URL> url, int64_t assetType)
        : m_filePath(std::move(filePath)), m_url(std::move(url)), m_assetType(assetType)
    {
    }
    const std::string& filePath() const { return m_filePath; }
    const std::optional<::platform::foundation::URL>& url() const { return m_url; }
    int64_t assetType() const { return m_assetType; }

private:
    std::string m_filePath;
    std::optional<::platform::foundation::URL> m_url;
    int64_t m_assetType;
};

// The rewrites the listed URLs go through.
struct QVURLPolicy {
    bool forceHttps = false;
    bool forceCloudfront = false;
};

// A kevra's document XML as read by the viewer core. Every listed file lies below the
// folder of the XML file.
class QVKevraDocument final {
public:
    // None only when the file cannot be read.
    static std::shared_ptr<QVKevraDocument> documentWithXMLPath(const std::string& path);
    ~QVKevraDocument();

    // The XML names what this build does not know.
    bool hasUnknownElements() const;
    // The XML could not be read for another reason; no other answer then says anything.
    bool hasReadError() const;
    bool hasBackgroundAudio() const;
    bool hasVoiceOver() const;
    bool hasVideos() const;
    // 0 no fixed ratio, 1 4:3, 2 16:9.
    int64_t aspectRatio() const;
    // Sorted by URL, then by file path.
    std::vector<QVAssetInfo> getAssetsInfoWithURLPolicy(QVURLPolicy policy) const;

    static int64_t convertAspectRatio(const std::string& text);
    static int64_t convertAssetType(int32_t type) { return type; }

private:
    QVKevraDocument(std::unique_ptr<viewer::KevraDocument> document, std::string folder);
    std::unique_ptr<viewer::KevraDocument> m_document;
    std::string m_folder;
};

// Opens documents for the application's export; none when the file cannot be read.
class QVKevraDocumentFactory final {
public:
    std::shared_ptr<QVKevraDocument> Open(const std::string& path) const { return QVKevraDocument::documentWithXMLPath(path); }
};

// Whether `file` names something strictly below `folder` once "." and ".." are resolved by
// name; with an empty folder, a relative path that does not climb out.
bool FileLiesUnderFolder(const std::string& file, const std::string& folder);

} // namespace kevra::bindings

namespace kevra::viewer {

// The release of the viewer library, logged when the viewer starts.
struct ReleaseInfo {
    std::string version;
    std::string revisions;
};
const ReleaseInfo& GetReleaseInfo();

} // namespace kevra::viewer
