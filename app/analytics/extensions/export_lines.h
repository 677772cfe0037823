#pragma once

#include <app/analytics/osx_event_logger.h>

namespace qv_export_lines {

// Every export line names its kevra; one without a description has nothing to name.
template <typename Make>
void writeKevraLine(const QVOSXEventLogger& logger, const QVKevra& kevra, Make make)
{
    auto descriptor = kevra.descriptor();
    if (!descriptor)
        return;
    logger.logger()->logString(make(*logger.kevraInfoProvider(*descriptor)).jsonRepresentation());
}

} // namespace qv_export_lines
