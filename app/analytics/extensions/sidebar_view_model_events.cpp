/*
 * Logs the background work behind the sidebar's folder commands: creating, deleting and renaming
 * each have a started, a successful and a failed line. Lines about an existing folder depend on
 * `QVFolderLineValues::of` and are dropped when it yields nothing, whereas the start and failure
 * of a creation need only the typed name and are always written.
 */
#include "folder_line_values.h"

#include <app/analytics/osx_event_logger.h>

#include <eventry/log_line_folders.h>

namespace Folders = eventry::LogLine::Folders;

// Selecting a folder is the filter's line, not a folder line.
void QVOSXEventLogger::sidebarViewModelDidSelectFolder(const void*, const QVFolder&) { }

void QVOSXEventLogger::sidebarViewModelDidStartCreatingFolderWithName(const void*, const std::string& name)
{
    // No folder exists yet, so the line has a name but no uuid.
    write(Folders::CreateFolderBackgroundProcessStarted(name, *this));
}

void QVOSXEventLogger::sidebarViewModelDidFinishCreatingFolder(const void*, const QVFolder& folder)
{
    // The name the service gave the new folder, which may differ from the typed one.
    if (auto values = QVFolderLineValues::of(folder))
        write(Folders::CreateFolderBackgroundProcessSuccessful(values->name, *this));
}

void QVOSXEventLogger::sidebarViewModelDidFailToCreateFolderWithNameError(const void*, const std::string& name, const Error& error)
{
    // The typed name is the only one there is after a failure. The error text is passed as it
    // comes, without the check for an empty error that the share lines make.
    write(Folders::CreateFolderBackgroundProcessFailed(name, errorCodeText(error), *this));
}

void QVOSXEventLogger::sidebarViewModelDidStartDeletingFolder(const void*, const QVFolder& folder)
{
    if (auto values = QVFolderLineValues::of(folder))
        write(Folders::DeleteFolderBackgroundProcessStarted(values->name, values->uuid, *this));
}

void QVOSXEventLogger::sidebarViewModelDidFinishDeletingFolder(const void*, const QVFolder& folder)
{
    if (auto values = QVFolderLineValues::of(folder))
        write(Folders::DeleteFolderBackgroundProcessSuccessful(values->name, values->uuid, *this));
}

void QVOSXEventLogger::sidebarViewModelDidFailToDeleteFolderError(const void*, const QVFolder& folder, const Error& error)
{
    // When the folder yields no values, the error goes unlogged along with the rest of the line.
    if (auto values = QVFolderLineValues::of(folder))
        write(Folders::DeleteFolderBackgroundProcessFailed(values->name, values->uuid, errorCodeText(error), *this));
}

void QVOSXEventLogger::sidebarViewModelDidStartRenamingFolderToNewName(const void*, const QVFolder& folder, const std::string& newName)
{
    if (auto values = QVFolderLineValues::of(folder))
        write(Folders::RenameFolderBackgroundProcessStarted(values->name, values->uuid, newName, *this));
}

void QVOSXEventLogger::sidebarViewModelDidFinishRenamingFolderToNewName(const void*, const QVFolder& folder, const std::string& newName)
{
    // The first name is whatever the folder object holds, the last one is `newName`. The line
    // shows old and new only if the caller passes the folder as it was before the rename.
    if (auto values = QVFolderLineValues::of(folder))
        write(Folders::RenameFolderBackgroundProcessSuccessful(values->name, values->uuid, newName, *this));
}

void QVOSXEventLogger::sidebarViewModelDidFailToRenameFolderToNewNameError(const void*, const QVFolder& folder, const std::string& newName,
    const Error& error)
{
    if (auto values = QVFolderLineValues::of(folder))
        write(Folders::RenameFolderBackgroundProcessFailed(values->name, values->uuid, newName, errorCodeText(error), *this));
}
