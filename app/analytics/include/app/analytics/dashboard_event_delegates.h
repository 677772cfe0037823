/*
 * Declares the interfaces through which the dashboard's parts announce what the user did and how
 * the resulting commands went, so that they need not know about logging. Every call is pure
 * virtual and returns nothing: a receiver has to define them all and cannot answer or veto through
 * a result. Kevras, folders, names and errors come as constant references, so a receiver that
 * works on after the call must take its own copies.
 */
#pragma once

#include <app/library/folder.h>
#include <app/library/kevra.h>

#include <platform/base/error.h>
#include <platform/foundation/url.h>

#include <memory>
#include <string>

// What the dashboard and the onboarding report for analytics. The first argument of each
// call is the reporting object, which receivers do not rely on; the event logger implements
// every one of these.

// The sidebar's in-place folder editing.
class QVSidebarViewControllerEventDelegate {
public:
    // Virtual, as in the other interfaces here, so that deleting a receiver through this type runs
    // its own destructor.
    virtual ~QVSidebarViewControllerEventDelegate() = default;
    // Opens an edit that ends in the commit or the cancel call below.
    virtual void sidebarViewControllerDidStartEditingNameForFolder(const void* sender, const QVFolder& folder) = 0;
    // `reason` 1: editing ended with a key; any other value: it ended otherwise.
    virtual void sidebarViewControllerDidCommitEditingNameForFolderWithReason(const void* sender, const std::string& name,
        const QVFolder& folder, long reason) = 0;
    // Carries no text: what was typed is dropped, and only the folder is reported.
    virtual void sidebarViewControllerDidCancelEditingNameForFolder(const void* sender, const QVFolder& folder) = 0;
    // Comes without a folder or name, as neither exists at the click.
    virtual void sidebarViewControllerDidClickCreateFolder(const void* sender) = 0;
    // Reports the choice only; the deletion itself is followed by the view model's calls.
    virtual void sidebarViewControllerDidChooseToDeleteFolder(const void* sender, const QVFolder& folder) = 0;
};

// The dashboard toolbar.
class ToolbarEventDelegate {
public:
    virtual ~ToolbarEventDelegate() = default;
    // The toolbar's calls take no sender, unlike most of the others here.
    virtual void toolbarDidClickCreateKevraButton() = 0;
    virtual void toolbarDidActivateSearchField() = 0;
};

// The life of the sidebar view model's folder commands. Finish and fail calls come on the
// folder manager's scheduler.
class QVSidebarViewModelEventDelegate {
public:
    virtual ~QVSidebarViewModelEventDelegate() = default;
    virtual void sidebarViewModelDidSelectFolder(const void* sender, const QVFolder& folder) = 0;
    // There is no folder to hand over yet, so the typed name identifies the command until the
    // finish call brings the folder.
    virtual void sidebarViewModelDidStartCreatingFolderWithName(const void* sender, const std::string& name) = 0;
    virtual void sidebarViewModelDidFinishCreatingFolder(const void* sender, const QVFolder& folder) = 0;
    // Takes the typed name again, because a failed creation leaves no folder to refer to.
    virtual void sidebarViewModelDidFailToCreateFolderWithNameError(const void* sender, const std::string& name, const Error& error) = 0;
    virtual void sidebarViewModelDidStartDeletingFolder(const void* sender, const QVFolder& folder) = 0;
    virtual void sidebarViewModelDidFinishDeletingFolder(const void* sender, const QVFolder& folder) = 0;
    virtual void sidebarViewModelDidFailToDeleteFolderError(const void* sender, const QVFolder& folder, const Error& error) = 0;
    // The new name is separate from the folder, since the folder's own name cannot show both sides
    // of the change.
    virtual void sidebarViewModelDidStartRenamingFolderToNewName(const void* sender, const QVFolder& folder, const std::string& newName) = 0;
    virtual void sidebarViewModelDidFinishRenamingFolderToNewName(const void* sender, const QVFolder& folder, const std::string& newName) = 0;
    virtual void sidebarViewModelDidFailToRenameFolderToNewNameError(const void* sender, const QVFolder& folder, const std::string& newName,
        const Error& error) = 0;
};

// The add-to-folder sheet: the will-calls at the press of Add, one per folder, the others
// as each folder command runs.
class QVAddToFolderWindowControllerEventDelegate {
public:
    virtual ~QVAddToFolderWindowControllerEventDelegate() = default;
    // Announces the intent, before the start call for the same kevra and folder. A receiver that
    // counts both would count one addition twice.
    virtual void addToFolderWindowWillAddKevraToFolder(const void* sender, const QVKevra& kevra, const QVFolder& folder) = 0;
    virtual void addToFolderWindowWillRemoveKevraFromFolder(const void* sender, const QVKevra& kevra, const QVFolder& folder) = 0;
    virtual void addToFolderWindowDidStartAddingKevraToFolder(const void* sender, const QVKevra& kevra, const QVFolder& folder) = 0;
    virtual void addToFolderWindowDidFinishAddingKevraToFolder(const void* sender, const QVKevra& kevra, const QVFolder& folder) = 0;
    // Stands in place of the finish call and names the same pair, so a receiver can match it to
    // its start without keeping state.
    virtual void addToFolderWindowDidFailToAddKevraToFolderError(const void* sender, const QVKevra& kevra, const QVFolder& folder,
        const Error& error) = 0;
    virtual void addToFolderWindowDidStartRemovingKevraFromFolder(const void* sender, const QVKevra& kevra, const QVFolder& folder) = 0;
    virtual void addToFolderWindowDidFinishRemovingKevraFromFolder(const void* sender, const QVKevra& kevra, const QVFolder& folder) = 0;
    // Has the same arguments as the failed addition; only the method tells the two apart.
    virtual void addToFolderWindowDidFailToRemoveKevraFromFolderError(const void* sender, const QVKevra& kevra, const QVFolder& folder,
        const Error& error) = 0;
};

// Actions on the dashboard list's cards and on the list.
class QVListViewControllerEventDelegate {
public:
    virtual ~QVListViewControllerEventDelegate() = default;
    virtual void listViewControllerDidClickEditForKevra(const void* sender, const QVKevra& kevra) = 0;
    virtual void listViewControllerDidClickCommentForKevra(const void* sender, const QVKevra& kevra) = 0;
    virtual void listViewControllerDidClickPresentForKevra(const void* sender, const QVKevra& kevra) = 0;
    // Concerns no single card, so no kevra is passed.
    virtual void listViewControllerDidClickOpenAnalytics(const void* sender) = 0;
    // The flag, not the method's name, tells the route: false means the choice was made elsewhere
    // than in the context menu.
    virtual void listViewControllerDidSelectPresentForKevraFromContextMenu(const void* sender, const QVKevra& kevra, bool fromContextMenu) = 0;
    virtual void listViewControllerDidInvokeContextMenuForKevra(const void* sender, const QVKevra& kevra) = 0;
    virtual void listViewControllerDidOpenPrivacyWindowForKevra(const void* sender, const QVKevra& kevra) = 0;
    // Pairs with the opening call above; it does not say whether the privacy was changed.
    virtual void listViewControllerDidClosePrivacyWindowForKevra(const void* sender, const QVKevra& kevra) = 0;
    virtual void listViewControllerDidOpenPDFExportWindowForKevra(const void* sender, const QVKevra& kevra) = 0;
    virtual void listViewControllerDidSelectShareViewLinkForKevra(const void* sender, const QVKevra& kevra) = 0;
    virtual void listViewControllerDidOpenCollaboratorsDialogForKevra(const void* sender, const QVKevra& kevra) = 0;
    // Hands over only the kevra, without a separate old or new name.
    virtual void listViewControllerDidRenameKevra(const void* sender, const QVKevra& kevra) = 0;
    virtual void listViewControllerDidSelectMakeACopyForKevra(const void* sender, const QVKevra& kevra) = 0;
    virtual void listViewControllerDidOpenAddToFolderDialogForKevra(const void* sender, const QVKevra& kevra) = 0;
    virtual void listViewControllerDidClickOpenOnboardingVideoURL(const void* sender, const platform::foundation::URL& url) = 0;
};

// The confirmation before a kevra is deleted.
class QVDeleteKevraUIFlowEventDelegate {
public:
    virtual ~QVDeleteKevraUIFlowEventDelegate() = default;
    // Showing the dialog deletes nothing; the confirm or cancel call tells how the user answered.
    virtual void deleteKevraUIFlowDidShowDialogForKevra(const void* sender, const QVKevra& kevra) = 0;
    // Reports the user's consent, not a completed deletion.
    virtual void deleteKevraUIFlowDidConfirmDeletionForKevra(const void* sender, const QVKevra& kevra) = 0;
    virtual void deleteKevraUIFlowDidCancelDeletionForKevra(const void* sender, const QVKevra& kevra) = 0;
};

// The onboarding kevra's close button.
class QVOnboardingKevraEventDelegate {
public:
    virtual ~QVOnboardingKevraEventDelegate() = default;
    // Takes the kevra alone, without a sender.
    virtual void onboardingKevraDidCloseForKevra(const QVKevra& kevra) = 0;
};
