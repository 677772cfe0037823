/*
 * Logs the closing of an onboarding kevra as one entry tied to that kevra.
 */
#include <app/analytics/osx_event_logger.h>

void QVOSXEventLogger::onboardingKevraDidCloseForKevra(const QVKevra& kevra)
{
    writeEntry({ QVActionLogField::closeValue(), QVObjectLogField::onboardingCloseButtonValue(), QVTriggerLogField::clickCloseButtonValue() },
        &kevra);
}
