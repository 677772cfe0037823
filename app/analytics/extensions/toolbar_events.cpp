#include <app/analytics/osx_event_logger.h>

#include <eventry/log_line_homescreen.h>

void QVOSXEventLogger::toolbarDidClickCreateKevraButton()
{
    write(eventry::LogLine::Homescreen::UserClicksNewKevraButton(*this));
}

// The search itself is logged where it filters; activating the field is not a line.
void QVOSXEventLogger::toolbarDidActivateSearchField() { }
