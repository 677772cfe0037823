/*
 * Keeps one PNG file per preview type in a single folder, with reads, writes and removals all
 * going through the shared file manager. Nothing is cached, so each read asks the file manager
 * again.
 */
#include <platform/base/assert.h>
#include <app/library/preview_storage_utils.h>

#include <platform/base/log_sink.h>

#include <fmt/format.h>

QVPreviewStorageUtils::QVPreviewStorageUtils(const URL& folder, std::shared_ptr<QVFileManager> fileManager)
    : m_folder(folder)
    , m_fileManager(std::move(fileManager))
{
    KEVRA_ASSERT(folder.isFileURL(), "aURL.isFileURL");
    // The member is checked because the initializer has already moved the parameter out, leaving
    // it empty.
    KEVRA_ASSERT(m_fileManager, "aFileManager");
}

std::shared_ptr<QVPreviewStorageUtils> QVPreviewStorageUtils::storageUtilsWithPreviewStorageURL(const URL& folder,
    std::shared_ptr<QVFileManager> fileManager)
{
    return std::make_shared<QVPreviewStorageUtils>(folder, std::move(fileManager));
}

URL QVPreviewStorageUtils::previewFileURLForType(long type) const
{
    // Type 2 gives preview_2.png; storing, reading and removing share this name, so changing the
    // pattern would orphan files already stored.
    return m_folder.appendingPathComponent(fmt::format("preview_{}.png", type));
}

bool QVPreviewStorageUtils::setPreviewContentsForType(const std::optional<Data>& contents, long type)
{
    if (!contents) {
        // The removal's result is dropped, so false from this method means a failed write only.
        removePreviewForType(type);
        return true;
    }
    // The atomic write replaces the old preview itself: one that fails keeps it.
    if (m_fileManager->qv_writeDataToURL(*contents, previewFileURLForType(type), true))
        return true;
    platform::base::logMessage(platform::base::LogLevel::Error, "cannot store preview " + std::to_string(type) + " in " + m_folder.absoluteString());
    return false;
}

std::optional<Data> QVPreviewStorageUtils::previewContentsForType(long type)
{
    return m_fileManager->qv_dataWithContentsOfURL(previewFileURLForType(type));
}

void QVPreviewStorageUtils::removePreviewForType(long type)
{
    if (auto path = previewFileURLForType(type).filePath())
        (void)m_fileManager->removeItemAtPath(*path);
}
