/*
 * Writes the started, successful and failed lines of a save made before closing an editor; one
 * helper builds the field list they share, so only the status differs.
 */
#include <app/analytics/osx_event_logger.h>

namespace {

std::vector<QVLogFieldBase> saveBeforeClosingFields(QVLogFieldBase status)
{
    return { QVActionLogField::saveBeforeClosingEditorValue(), QVObjectLogField::kevraValue(), QVTriggerLogField::machineValue(),
        std::move(status) };
}

} // namespace

void QVOSXEventLogger::logSaveWorkflowDidStartForKevra(const std::shared_ptr<const QVKevra>& kevra)
{
    // An empty `kevra` pointer reaches `writeEntry` as a null pointer.
    writeEntry(saveBeforeClosingFields(QVStatusLogField::startedValue()), kevra.get());
}

void QVOSXEventLogger::logSaveWorkflowDidSucceedForKevra(const std::shared_ptr<const QVKevra>& kevra)
{
    writeEntry(saveBeforeClosingFields(QVStatusLogField::successfulValue()), kevra.get());
}

void QVOSXEventLogger::logSaveWorkflowDidFailForKevra(const std::shared_ptr<const QVKevra>& kevra)
{
    writeEntry(saveBeforeClosingFields(QVStatusLogField::failedValue()), kevra.get());
}
