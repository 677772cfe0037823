/*
 * Writes the analytics lines of a KVB export, from the chosen destination through start, success
 * or failure, and the choice to force the save. Each callback passes writeKevraLine a function
 * that builds the line, and no line is written for a kevra without a descriptor.
 */
#include <app/analytics/osx_event_logger.h>

#include "export_lines.h"

#include <eventry/log_line_export.h>

namespace Export = eventry::LogLine::Export;
using qv_export_lines::writeKevraLine;

void QVOSXEventLogger::kvbExportUIFlowDidSelectDestination(const void*, const std::filesystem::path& destination, const QVKevra& kevra)
{
    // Only the file's own name: the folders above it often carry the user's name.
    writeKevraLine(*this, kevra, [&](const eventry::KevraInfoProvider& info) {
        return Export::UserSelectsFilePathForKvbExport(destination.string(), info, *this);
    });
}

void QVOSXEventLogger::kvbExportUIFlowDidStart(const void*, const QVKevra& kevra, bool forced)
{
    // The forced flag goes into the start, success and failure lines alike, so a forced export can
    // be told from a plain one at each stage.
    writeKevraLine(*this, kevra,
        [&](const eventry::KevraInfoProvider& info) { return Export::ExportingKevraToKvbBackgroundProcessStarted(forced, info, *this); });
}

void QVOSXEventLogger::kvbExportUIFlowDidFinish(const void*, const QVKevra& kevra, bool forced)
{
    writeKevraLine(*this, kevra,
        [&](const eventry::KevraInfoProvider& info) { return Export::ExportingKevraToKvbBackgroundProcessSuccessful(forced, info, *this); });
}

void QVOSXEventLogger::kvbExportUIFlowDidFail(const void*, const QVKevra& kevra, bool forced, const Error& error)
{
    // The captured references last only as long as this callback, which is enough because
    // writeKevraLine calls the function at once.
    writeKevraLine(*this, kevra, [&](const eventry::KevraInfoProvider& info) {
        return Export::ExportingKevraToKvbBackgroundProcessFailed(forced, errorCodeText(error), info, *this);
    });
}

void QVOSXEventLogger::kvbExportUIFlowDidSelectForceSave(const void*, const QVKevra& kevra)
{
    writeKevraLine(*this, kevra,
        [&](const eventry::KevraInfoProvider& info) { return Export::UserChoosesToForceExportToKvbDespiteMissingContent(info, *this); });
}
