/*
 * Logs how the user answers the delete dialog. Confirming and cancelling give entries that differ
 * only in their action field, and both pass the kevra along so that the entry can be tied to it.
 */
#include <app/analytics/osx_event_logger.h>

// Showing the dialog is no entry: only the user's answer is.
void QVOSXEventLogger::deleteKevraUIFlowDidShowDialogForKevra(const void*, const QVKevra&) { }

void QVOSXEventLogger::deleteKevraUIFlowDidConfirmDeletionForKevra(const void*, const QVKevra& kevra)
{
    writeEntry({ QVActionLogField::confirmValue(), QVObjectLogField::deleteDialogValue(), QVTriggerLogField::buttonValue() }, &kevra);
}

void QVOSXEventLogger::deleteKevraUIFlowDidCancelDeletionForKevra(const void*, const QVKevra& kevra)
{
    writeEntry({ QVActionLogField::cancelValue(), QVObjectLogField::deleteDialogValue(), QVTriggerLogField::buttonValue() }, &kevra);
}
