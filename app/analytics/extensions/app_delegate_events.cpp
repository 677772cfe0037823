/*
 * Writes a settings line when the preferences are opened from the menu, and gives the other app
 * delegate callbacks empty bodies, so launching or opening a help page leaves no trace in the log.
 */
#include <app/analytics/osx_event_logger.h>

#include <eventry/log_line_settings.h>

void QVOSXEventLogger::appDelegateDidOpenPreferences()
{
    write(eventry::LogLine::Settings::OpenPreferencesFromMenu(*this));
}

// Launching and the help menu's pages are no analytics lines.
void QVOSXEventLogger::appDelegateDidFinishLaunching() { }
void QVOSXEventLogger::appDelegateDidOpenHelp() { }
void QVOSXEventLogger::appDelegateDidOpenKnowledgeBase() { }
void QVOSXEventLogger::appDelegateDidOpenWorkshopAndTraining() { }
void QVOSXEventLogger::appDelegateDidOpenSupportPage() { }
void QVOSXEventLogger::appDelegateDidOpenArticleWithURL(const platform::foundation::URL&) { }
