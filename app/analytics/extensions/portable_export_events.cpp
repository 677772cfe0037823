/*
 * Writes the analytics lines of a portable export. The platform and destination choices are logged
 * directly and without the kevra, while start, success and failure go through writeKevraLine and
 * are dropped when the kevra has no descriptor. platformsValue reduces the flow's platform list to
 * the single value a line carries.
 */
#include <app/analytics/osx_event_logger.h>

#include "export_lines.h"

#include <app/transfer/portable_kevra_exporter.h>

#include <eventry/log_line_export.h>

#include <platform/base/assert.h>

namespace Export = eventry::LogLine::Export;
using qv_export_lines::writeKevraLine;
using eventry::LogField::PortablePlatformsValue;

namespace {

// More than one platform is "both"; flows never report none.
PortablePlatformsValue platformsValue(const std::vector<unsigned>& platforms)
{
    // The list must hold at least one platform, because front() below is undefined on an empty
    // vector.
    KEVRA_ASSERT(!platforms.empty(), "a portable export names its platforms");
    // The count alone decides here: a list of Windows and Mac has size 2 and gives both, without a
    // look at its values.
    if (platforms.size() > 1)
        return PortablePlatformsValue::both;
    // A single platform is compared with Windows only, so any other value is reported as mac.
    return platforms.front() == QVPortableKevraPlatformWindows ? PortablePlatformsValue::windows : PortablePlatformsValue::mac;
}

} // namespace

void QVOSXEventLogger::portableExportUIFlowDidSelectPlatforms(const void*, const std::vector<unsigned>& platforms, const QVKevra&)
{
    // The kevra is ignored, so this line is written even for one without a descriptor.
    logger()->logString(Export::UserSelectsTargetPlatformsForPortableExport(platformsValue(platforms), *this).jsonRepresentation());
}

void QVOSXEventLogger::portableExportUIFlowDidSelectDestination(const void*, const std::filesystem::path& destination, const QVKevra&)
{
    // Only the file's own name: the folders above it often carry the user's name.
    logger()->logString(Export::UserSelectsFilePathForPortableExport(destination.string(), *this).jsonRepresentation());
}

void QVOSXEventLogger::portableExportUIFlowDidStart(const void*, const QVKevra& kevra, const std::vector<unsigned>& platforms, bool forced)
{
    writeKevraLine(*this, kevra, [&](const eventry::KevraInfoProvider& info) {
        // The list is reduced inside the function, so this happens only once the kevra's
        // descriptor has been found.
        return Export::ExportingKevraToPortableBackgroundProcessStarted(forced, platformsValue(platforms), info, *this);
    });
}

void QVOSXEventLogger::portableExportUIFlowDidFinish(const void*, const QVKevra& kevra, const std::vector<unsigned>& platforms, bool forced)
{
    writeKevraLine(*this, kevra, [&](const eventry::KevraInfoProvider& info) {
        return Export::ExportingKevraToPortableBackgroundProcessSuccessful(forced, platformsValue(platforms), info, *this);
    });
}

void QVOSXEventLogger::portableExportUIFlowDidFail(const void*, const QVKevra& kevra, const std::vector<unsigned>& platforms, bool forced,
    const Error& error)
{
    writeKevraLine(*this, kevra, [&](const eventry::KevraInfoProvider& info) {
        return Export::ExportingKevraToPortableBackgroundProcessFailed(forced, platformsValue(platforms), errorCodeText(error), info, *this);
    });
}

void QVOSXEventLogger::portableExportUIFlowDidLoadDialog(const void*, const QVKevra&) { }
