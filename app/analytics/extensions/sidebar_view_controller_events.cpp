/*
 * Writes folder lines for the steps of renaming a folder in place in the sidebar and for choosing
 * to create or delete one. The methods that are handed a folder first ask `QVFolderLineValues::of`
 * for its name and uuid, and write nothing when it yields none. These lines record the user's
 * choice, not the outcome of the work.
 */
#include "folder_line_values.h"

#include <app/analytics/osx_event_logger.h>

#include <eventry/log_line_folders.h>

namespace Folders = eventry::LogLine::Folders;

namespace {

// Editing ended with a key movement.
constexpr long kEndedWithKeyboard = 1;

} // namespace

void QVOSXEventLogger::sidebarViewControllerDidStartEditingNameForFolder(const void*, const QVFolder& folder)
{
    if (auto values = QVFolderLineValues::of(folder))
        write(Folders::UserChoosesToRenameFolder(values->name, values->uuid, *this));
}

void QVOSXEventLogger::sidebarViewControllerDidCommitEditingNameForFolderWithReason(const void*, const std::string& name,
    const QVFolder& folder, long reason)
{
    // The folder is still the one before the rename: its name is the old one.
    auto values = QVFolderLineValues::of(folder);
    if (!values)
        return;
    // Reason 1 gives the Enter line; 0, 2 or any other value counts as a click outside. The names
    // are not compared, so committing an unchanged name gives a line too.
    if (reason == kEndedWithKeyboard)
        write(Folders::UserSavesChangedFolderTitleByPressingEnter(values->name, values->uuid, name, *this));
    else
        write(Folders::UserSavesChangedFolderTitleByClickingOutside(values->name, values->uuid, name, *this));
}

void QVOSXEventLogger::sidebarViewControllerDidCancelEditingNameForFolder(const void*, const QVFolder& folder)
{
    if (auto values = QVFolderLineValues::of(folder))
        write(Folders::UserCancelsTheFolderTitleChangeByPressingEsc(values->name, values->uuid, *this));
}

void QVOSXEventLogger::sidebarViewControllerDidClickCreateFolder(const void*)
{
    write(Folders::UserClicksCreateFolderOnSidebar(*this));
}

void QVOSXEventLogger::sidebarViewControllerDidChooseToDeleteFolder(const void*, const QVFolder& folder)
{
    if (auto values = QVFolderLineValues::of(folder))
        write(Folders::UserChoosesToDeleteFolder(values->name, values->uuid, *this));
}
