#include <app/analytics/osx_event_logger.h>

#include <eventry/log_line_import.h>

namespace Import = eventry::LogLine::Import;

namespace {

// Only the file's own name: the folders above it often carry the user's name.
std::string fileName(const std::filesystem::path& path)
{
    return path.filename().string();
}

} // namespace

void QVOSXEventLogger::kvbImportUIFlowDidSelectKvbURL(KvbImportUIFlowController&, const std::filesystem::path& kvbURL)
{
    write(Import::UserSelectsFilePathsForKvbImport(fileName(kvbURL), *this));
}

void QVOSXEventLogger::kvbImportUIFlowDidStart(KvbImportUIFlowController&, const std::filesystem::path& kvbURL, bool, bool)
{
    write(Import::KvbImportBackgroundProcessStarted(fileName(kvbURL), *this));
}

void QVOSXEventLogger::kvbImportUIFlowDidFinish(KvbImportUIFlowController&, const std::filesystem::path& kvbURL, bool, bool)
{
    write(Import::KvbImportBackgroundProcessSuccessful(fileName(kvbURL), *this));
}

void QVOSXEventLogger::kvbImportUIFlowDidFail(KvbImportUIFlowController&, const std::filesystem::path& kvbURL, bool, bool, const Error& error)
{
    write(Import::KvbImportBackgroundProcessFailed(fileName(kvbURL), errorCodeText(error), *this));
}

void QVOSXEventLogger::kvbImportUIFlowDidCancel(KvbImportUIFlowController&, const std::optional<std::filesystem::path>& kvbURL)
{
    write(Import::KvbImportBackgroundProcessCancelled(kvbURL ? fileName(*kvbURL) : std::string(), *this));
}

void QVOSXEventLogger::kvbImportUIFlowWillShowConflictDialog(KvbImportUIFlowController&, const std::filesystem::path& kvbURL,
    const std::shared_ptr<QVKevra>& conflictingKevra)
{
    auto descriptor = conflictingKevra ? conflictingKevra->descriptor() : std::nullopt;
    if (!descriptor)
        return;
    write(Import::KvbImportConflictDialogIsShown(fileName(kvbURL), *kevraInfoProvider(*descriptor), *this));
}

void QVOSXEventLogger::kvbImportUIFlowDidResolveConflictByOpeningExisting(KvbImportUIFlowController&, const std::shared_ptr<QVKevra>&,
    const std::filesystem::path& kvbURL)
{
    write(Import::UserSelectsOpenExistingInKvbConflictDialog(fileName(kvbURL), *this));
}

void QVOSXEventLogger::kvbImportUIFlowDidResolveConflictByImportingAsNew(KvbImportUIFlowController&, const std::filesystem::path& kvbURL)
{
    write(Import::UserSelectsImportAsNewInKvbConflictDialog(fileName(kvbURL), *this));
}
