#pragma once

#include <app/foundation/values/file_manager.h>

#include <memory>
#include <optional>
#include <vector>

// A kevra's preview images, "preview_%ld.png" for the types 0 to 3 (the service's preview
// variants; the dashboard card shows type 3). Failures are not reported.
class QVPreviewStorageUtils final {
public:
    QVPreviewStorageUtils(const URL& folder, std::shared_ptr<QVFileManager> fileManager);
    static std::shared_ptr<QVPreviewStorageUtils> storageUtilsWithPreviewStorageURL(const URL& folder, std::shared_ptr<QVFileManager> fileManager);

    const URL& previewStorageURL() const { return m_folder; }
    URL previewFileURLForType(long type) const;
    // Replaces the preview of the type with the bytes atomically, or removes it without bytes.
    // False when the bytes could not be written: the old preview is then kept.
    bool setPreviewContentsForType(const std::optional<Data>& contents, long type);
    std::optional<Data> previewContentsForType(long type);
    void removePreviewForType(long type);
    static std::vector<long> previewTypes() { return { 0, 1, 2, 3 }; }

private:
    URL m_folder;
    std::shared_ptr<QVFileManager> m_fileManager;
};
