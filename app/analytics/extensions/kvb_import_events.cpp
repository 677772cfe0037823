/*
 * Writes the analytics lines of a KVB import: the file chosen, the background process's stages and
 * the handling of a conflict with an existing kevra. Most callbacks turn their arguments straight
 * into one line, and only the conflict dialog's line needs a kevra description. The two flags that
 * come with start, finish and failure are not logged.
 */
#include <app/analytics/osx_event_logger.h>

#include <eventry/log_line_import.h>

namespace Import = eventry::LogLine::Import;

void QVOSXEventLogger::kvbImportUIFlowDidSelectKvbURL(KvbImportUIFlowController&, const std::filesystem::path& kvbURL)
{
    write(Import::UserSelectsFilePathsForKvbImport(kvbURL.string(), *this));
}

void QVOSXEventLogger::kvbImportUIFlowDidStart(KvbImportUIFlowController&, const std::filesystem::path& kvbURL, bool, bool)
{
    write(Import::KvbImportBackgroundProcessStarted(kvbURL.string(), *this));
}

void QVOSXEventLogger::kvbImportUIFlowDidFinish(KvbImportUIFlowController&, const std::filesystem::path& kvbURL, bool, bool)
{
    write(Import::KvbImportBackgroundProcessSuccessful(kvbURL.string(), *this));
}

void QVOSXEventLogger::kvbImportUIFlowDidFail(KvbImportUIFlowController&, const std::filesystem::path& kvbURL, bool, bool, const Error& error)
{
    write(Import::KvbImportBackgroundProcessFailed(kvbURL.string(), errorCodeText(error), *this));
}

void QVOSXEventLogger::kvbImportUIFlowDidCancel(KvbImportUIFlowController&, const std::optional<std::filesystem::path>& kvbURL)
{
    // A flow can be cancelled before a file is chosen. The line is still written then, with an
    // empty string for the path.
    write(Import::KvbImportBackgroundProcessCancelled(kvbURL ? kvbURL->string() : std::string(), *this));
}

void QVOSXEventLogger::kvbImportUIFlowWillShowConflictDialog(KvbImportUIFlowController&, const std::filesystem::path& kvbURL,
    const std::shared_ptr<QVKevra>& conflictingKevra)
{
    // A null kevra is treated like one without a descriptor: the dialog's line is left out, as it
    // has no kevra to describe.
    auto descriptor = conflictingKevra ? conflictingKevra->descriptor() : std::nullopt;
    if (!descriptor)
        return;
    write(Import::KvbImportConflictDialogIsShown(kvbURL.string(), *kevraInfoProvider(*descriptor), *this));
}

void QVOSXEventLogger::kvbImportUIFlowDidResolveConflictByOpeningExisting(KvbImportUIFlowController&, const std::shared_ptr<QVKevra>&,
    const std::filesystem::path& kvbURL)
{
    // The existing kevra is not used, so this line is written even where the dialog's own line was
    // skipped.
    write(Import::UserSelectsOpenExistingInKvbConflictDialog(kvbURL.string(), *this));
}

void QVOSXEventLogger::kvbImportUIFlowDidResolveConflictByImportingAsNew(KvbImportUIFlowController&, const std::filesystem::path& kvbURL)
{
    write(Import::UserSelectsImportAsNewInKvbConflictDialog(kvbURL.string(), *this));
}
