#pragma once

#include <app/foundation/environment/archiver.h>
#include <app/foundation/values/file_manager.h>
#include <app/library/kevra_descriptor.h>
#include <app/transfer/kvb_descriptor.h>

#include <platform/foundation/url.h>

#include <memory>
#include <optional>
#include <string>

inline constexpr const char* kQVKvbUtilsErrorDomain = "QVKvbUtilsErrorDomain";
enum QVKvbUtilsErrorCode : long { QVKvbUtilsErrorMissingEntries = -1 };
// Which of the three fixed files a packing missed: "descriptor ", "xml ", "preview", joined.
inline constexpr const char* kQVKvbUtilsMissingEntriesKey = "missingEntries";

inline constexpr const char* kQVKvbFileExtension = "kvb";

// The layout of a kvb bundle and its packing. A bundle is made in a staging folder
// ("descriptor.json", "content.xml", "preview.png", "repo/" with the media), then packed
// into one zip file of stored entries under "kevra/". Keeps no mutable state: one object
// serves every job at once.
class QVKvbUtils final {
public:
    // None when no archiver is registered for "zip".
    static std::shared_ptr<QVKvbUtils> create(std::shared_ptr<QVFileManager> fileManager, std::shared_ptr<QVArchiverFactory> archiverFactory);

    static platform::foundation::URL descriptorURLForKvbBundleAtURL(const platform::foundation::URL& bundleURL);
    static platform::foundation::URL xmlURLForKvbBundleAtURL(const platform::foundation::URL& bundleURL);
    static platform::foundation::URL previewURLForKvbBundleAtURL(const platform::foundation::URL& bundleURL);
    static platform::foundation::URL mediaRepoURLForKvbBundleAtURL(const platform::foundation::URL& bundleURL);

    // The staging folder with its "repo" folder, and any folder above it.
    bool createKvbBundleAtURL(const platform::foundation::URL& bundleURL, Error* error) const;
    // False without an error when the staging folder is missing.
    bool writeDescriptorToKvbBundleAtURL(const QVKvbDescriptor& descriptor, const platform::foundation::URL& bundleURL, Error* error) const;
    bool writeXMLToKvbBundleAtURL(const std::string& xml, const platform::foundation::URL& bundleURL, Error* error) const;
    // Fails when the bundle already has a preview.
    bool writePreviewAtURLToKvbBundleAtURL(const platform::foundation::URL& previewURL, const platform::foundation::URL& bundleURL, Error* error) const;
    // Packs the staging folder into the zip file at `kvbURL`, which afterwards holds only
    // the bundle's entries. The staging folder is left as it was.
    bool serializeKvbBundleAtURLToURL(const platform::foundation::URL& bundleURL, const platform::foundation::URL& kvbURL, Error* error) const;

    // For an export: none when the library descriptor has no local id.
    static std::optional<QVKvbDescriptor> kvbDescriptorFromKevraDescriptor(const QVKevraDescriptor& descriptor);
    // For an import: a new local kevra (new storage id, privacy local, version 1, schema
    // "0", created and modified now) that keeps the bundle's ids, texts, checksums and owner.
    static std::optional<QVKevraDescriptor> kevraDescriptorFromKvbDescriptor(const QVKvbDescriptor& descriptor);

    const std::shared_ptr<QVFileManager>& fileManager() const { return m_fileManager; }
    const std::shared_ptr<QVArchiver>& archiverClass() const { return m_archiverClass; }

private:
    QVKvbUtils(std::shared_ptr<QVFileManager> fileManager, std::shared_ptr<QVArchiver> archiverClass);
    std::shared_ptr<QVFileManager> m_fileManager;
    std::shared_ptr<QVArchiver> m_archiverClass;
};
