/*
 * Gives the list view's callbacks empty bodies, so a click, a rename or a dialog opened from the
 * list adds nothing to the event log. The parameters are unnamed because nothing reads them, and
 * no callback changes the logger's state.
 */
#include <app/analytics/osx_event_logger.h>

// The list's card and menu actions are no lines of the event logger: every callback is
// heard and none is written.

void QVOSXEventLogger::listViewControllerDidClickEditForKevra(const void*, const QVKevra&) { }
void QVOSXEventLogger::listViewControllerDidClickCommentForKevra(const void*, const QVKevra&) { }
void QVOSXEventLogger::listViewControllerDidClickPresentForKevra(const void*, const QVKevra&) { }
void QVOSXEventLogger::listViewControllerDidClickOpenAnalytics(const void*) { }
// The flag is dropped together with the kevra, so both of its values end the same way: no line.
void QVOSXEventLogger::listViewControllerDidSelectPresentForKevraFromContextMenu(const void*, const QVKevra&, bool) { }
// Logging one of these actions means naming its kevra parameter first and passing its address to
// writeEntry, as the delete dialog's callbacks do.
void QVOSXEventLogger::listViewControllerDidInvokeContextMenuForKevra(const void*, const QVKevra&) { }
void QVOSXEventLogger::listViewControllerDidOpenPrivacyWindowForKevra(const void*, const QVKevra&) { }
void QVOSXEventLogger::listViewControllerDidClosePrivacyWindowForKevra(const void*, const QVKevra&) { }
void QVOSXEventLogger::listViewControllerDidOpenPDFExportWindowForKevra(const void*, const QVKevra&) { }
void QVOSXEventLogger::listViewControllerDidSelectShareViewLinkForKevra(const void*, const QVKevra&) { }
void QVOSXEventLogger::listViewControllerDidOpenCollaboratorsDialogForKevra(const void*, const QVKevra&) { }
void QVOSXEventLogger::listViewControllerDidRenameKevra(const void*, const QVKevra&) { }
void QVOSXEventLogger::listViewControllerDidSelectMakeACopyForKevra(const void*, const QVKevra&) { }
void QVOSXEventLogger::listViewControllerDidOpenAddToFolderDialogForKevra(const void*, const QVKevra&) { }
void QVOSXEventLogger::listViewControllerDidClickOpenOnboardingVideoURL(const void*, const platform::foundation::URL&) { }
