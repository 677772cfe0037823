/*
 * Writes the analytics lines for adding a kevra to a folder and for removing it: the user's
 * choice, then the background process's start, success or failure. Each callback hands
 * writeFolderKevraLine a small function that builds its own line type, and the helper gathers the
 * folder and kevra values, calls that function and logs the resulting JSON. The callbacks keep no
 * state between them, so a line does not depend on an earlier one having been written.
 */
#include "folder_line_values.h"

#include <app/analytics/osx_event_logger.h>

#include <eventry/log_line_folders.h>

namespace Folders = eventry::LogLine::Folders;

namespace {

// The line needs both the folder's and the kevra's description; without either, none.
template <typename Make>
void writeFolderKevraLine(const QVOSXEventLogger& logger, const QVKevra& kevra, const QVFolder& folder, Make make)
{
    // Both values are fetched before anything is built. A folder whose remote description has a
    // name but no UUID gives an empty result here, so nothing is logged even when the kevra has
    // its description.
    auto values = QVFolderLineValues::of(folder);
    auto descriptor = kevra.descriptor();
    if (!values || !descriptor)
        return;
    // info stays in a local because the line is built from a reference to what it points at. It
    // has to live until jsonRepresentation() has run.
    auto info = logger.kevraInfoProvider(*descriptor);
    logger.logger()->logString(make(*values, *info).jsonRepresentation());
}

} // namespace

// Records the user's choice only; how the work went is told by the background process lines below.
void QVOSXEventLogger::addToFolderWindowWillAddKevraToFolder(const void*, const QVKevra& kevra, const QVFolder& folder)
{
    writeFolderKevraLine(*this, kevra, folder, [this](const QVFolderLineValues& values, const eventry::KevraInfoProvider& info) {
        return Folders::UserAddsKevraToFolder(values.name, values.uuid, info, *this);
    });
}

void QVOSXEventLogger::addToFolderWindowWillRemoveKevraFromFolder(const void*, const QVKevra& kevra, const QVFolder& folder)
{
    writeFolderKevraLine(*this, kevra, folder, [this](const QVFolderLineValues& values, const eventry::KevraInfoProvider& info) {
        return Folders::UserRemovesKevraFromFolder(values.name, values.uuid, info, *this);
    });
}

void QVOSXEventLogger::addToFolderWindowDidStartAddingKevraToFolder(const void*, const QVKevra& kevra, const QVFolder& folder)
{
    writeFolderKevraLine(*this, kevra, folder, [this](const QVFolderLineValues& values, const eventry::KevraInfoProvider& info) {
        return Folders::AddKevraToFolderBackgroundProcessStarted(values.name, values.uuid, info, *this);
    });
}

void QVOSXEventLogger::addToFolderWindowDidFinishAddingKevraToFolder(const void*, const QVKevra& kevra, const QVFolder& folder)
{
    writeFolderKevraLine(*this, kevra, folder, [this](const QVFolderLineValues& values, const eventry::KevraInfoProvider& info) {
        return Folders::AddKevraToFolderBackgroundProcessSuccessful(values.name, values.uuid, info, *this);
    });
}

void QVOSXEventLogger::addToFolderWindowDidFailToAddKevraToFolderError(const void*, const QVKevra& kevra, const QVFolder& folder,
    const Error& error)
{
    // The error may be captured by reference because the helper calls this function before it
    // returns. Keeping the function for later would leave that reference dangling.
    writeFolderKevraLine(*this, kevra, folder, [this, &error](const QVFolderLineValues& values, const eventry::KevraInfoProvider& info) {
        return Folders::AddKevraToFolderBackgroundProcessFailed(values.name, values.uuid, errorCodeText(error), info, *this);
    });
}

void QVOSXEventLogger::addToFolderWindowDidStartRemovingKevraFromFolder(const void*, const QVKevra& kevra, const QVFolder& folder)
{
    writeFolderKevraLine(*this, kevra, folder, [this](const QVFolderLineValues& values, const eventry::KevraInfoProvider& info) {
        return Folders::RemoveKevraFromFolderBackgroundProcessStarted(values.name, values.uuid, info, *this);
    });
}

void QVOSXEventLogger::addToFolderWindowDidFinishRemovingKevraFromFolder(const void*, const QVKevra& kevra, const QVFolder& folder)
{
    // Success carries the same values as the start, so the two lines can be matched by folder UUID
    // and kevra.
    writeFolderKevraLine(*this, kevra, folder, [this](const QVFolderLineValues& values, const eventry::KevraInfoProvider& info) {
        return Folders::RemoveKevraFromFolderBackgroundProcessSuccessful(values.name, values.uuid, info, *this);
    });
}

void QVOSXEventLogger::addToFolderWindowDidFailToRemoveKevraFromFolderError(const void*, const QVKevra& kevra, const QVFolder& folder,
    const Error& error)
{
    writeFolderKevraLine(*this, kevra, folder, [this, &error](const QVFolderLineValues& values, const eventry::KevraInfoProvider& info) {
        return Folders::RemoveKevraFromFolderBackgroundProcessFailed(values.name, values.uuid, errorCodeText(error), info, *this);
    });
}
