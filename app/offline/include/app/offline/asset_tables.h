#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::foundation {
class UserDefaults;
}

// Which host a table key starts with. Keys name remote assets by host and path, and the
// hosts are settings, so the generated rows carry only the role and the path.
enum class QVAssetHostRole { None, Storage, MediaBucket, StorageBucket };

// One generated row of an asset table: key = host of `role` + `suffix`; `value` is a path
// relative to the asset package's resource folder.
struct QVAssetRow {
    QVAssetHostRole role;
    const char* suffix;
    const char* value;
};

// The hosts the table keys are made of: the storage host (path-style keys) and the media
// bucket, whose own host is its name in front of the storage host (virtual-host keys).
struct QVAssetHosts {
    std::string storageHost;
    std::string mediaBucketName;

    std::string mediaBucketHost() const { return mediaBucketName + "." + storageHost; }
    std::string keyForRow(const QVAssetRow& row) const;

    // "editorStorageHost" (default "storage.kevra.com") and "editorMediaBucketName"
    // (default "media-cdn").
    static QVAssetHosts fromDefaults(const platform::foundation::UserDefaults& defaults);
    // The application's settings, read once at the first use of a table.
    static const QVAssetHosts& current();
};

using QVAssetTable = std::unordered_map<std::string, std::string>;

// One entry per key, the first row of a key kept: a key listed twice names one remote file.
QVAssetTable qv_assetTableFromRows(const std::vector<QVAssetRow>& rows, const QVAssetHosts& hosts);

// The generated rows of the four tables.
const std::vector<QVAssetRow>& qv_editorUIFontRows();
const std::vector<QVAssetRow>& qv_desktopSymbolRows();
const std::vector<QVAssetRow>& qv_desktopTemplateRows();
const std::vector<QVAssetRow>& qv_desktopRecommendedImageRows();

// The four tables. Each `map` is built once, at its first call from any thread, from the
// hosts of the settings, and never changes; lookups are exact and case-sensitive.
class QVEditorUIFontResources final {
public:
    QVEditorUIFontResources() = delete;
    static const QVAssetTable& map();
};

class QVDesktopSymbolResources final {
public:
    QVDesktopSymbolResources() = delete;
    static const QVAssetTable& map();
};

class QVDesktopTemplateResources final {
public:
    QVDesktopTemplateResources() = delete;
    static const QVAssetTable& map();
};

class QVDesktopRecommendedImageResources final {
public:
    QVDesktopRecommendedImageResources() = delete;
    static const QVAssetTable& map();
};

// The asset package's name and extension in the application bundle, and its resource folder
// there ("<name>.<extension>/Contents/Resources").
inline constexpr const char* kQVAssetPackageName = "dezavuradez-flash-assets";
inline constexpr const char* kQVAssetPackageExtension = "bundle";
