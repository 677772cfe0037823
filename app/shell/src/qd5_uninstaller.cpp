/*
 * Deletes the log, cache and preferences folders built from fixed names under the Application
 * Support folder, while sparing whatever the running application itself uses. run() asks for the
 * three URLs, each built on first use and then kept, and passes them one by one to removeFileAt.
 * That method checks the URL, the item's existence and any overlap with ownFolders() before it
 * deletes. A failure is printed and does not stop the removals that follow.
 */
#include <app/shell/qd5_uninstaller.h>

#include <app/foundation/diagnostics/log_manager.h>

#include <platform/base/assert.h>
#include <platform/base/error.h>
#include <platform/foundation/bundle.h>
#include <platform/foundation/errors.h>
#include <platform/foundation/files.h>

#include <cstdio>

namespace fs = std::filesystem;
namespace pf = platform::foundation;

QVQD5Uninstaller::QVQD5Uninstaller(std::shared_ptr<QVFileManager> fileManager)
    : m_fileManager(std::move(fileManager))
{
    KEVRA_ASSERT(m_fileManager, "fileManager");
}

const URL& QVQD5Uninstaller::libraryURL()
{
    if (!m_libraryURL) {
        const auto library = pf::userDirectory(pf::UserDirectory::ApplicationSupport);
        // Creation is tried only when the folder is not there yet, so the assertion fails only if
        // it can be neither found nor made.
        const bool present = m_fileManager->isDirectoryAtPath(library) || m_fileManager->createDirectoryAtPath(library, true).hasValue();
        KEVRA_ASSERT(present, "No Library, something is really wrong!");
        m_libraryURL = URL::fileURL(library, true);
    }
    return *m_libraryURL;
}

const URL& QVQD5Uninstaller::logDirectoryURL()
{
    if (!m_logDirectoryURL)
        m_logDirectoryURL = libraryURL().appendingPathComponent("Logs").appendingPathComponent("Kevra", true);
    return *m_logDirectoryURL;
}

const URL& QVQD5Uninstaller::cacheDirectoryURL()
{
    if (!m_cacheDirectoryURL)
        m_cacheDirectoryURL = libraryURL().appendingPathComponent("Caches").appendingPathComponent(kPreviousBundleIdentifier, true);
    return *m_cacheDirectoryURL;
}

const URL& QVQD5Uninstaller::preferencesDirectoryURL()
{
    if (!m_preferencesDirectoryURL)
        m_preferencesDirectoryURL
            = libraryURL().appendingPathComponent("Preferences").appendingPathComponent(kPreviousBundleIdentifier, true);
    return *m_preferencesDirectoryURL;
}

std::vector<fs::path> QVQD5Uninstaller::ownFolders()
{
    // The log directory is listed even when the bundle has no identifier; the per-identifier
    // folders are then left out.
    std::vector<fs::path> folders { QVLogManager::defaultLogsDirectory() };
    if (auto identifier = pf::Bundle::main()->bundleIdentifier())
        for (auto which : { pf::UserDirectory::Caches, pf::UserDirectory::ApplicationSupport, pf::UserDirectory::Logs,
                 pf::UserDirectory::Configuration })
            folders.push_back(pf::userDirectory(which) / *identifier);
    return folders;
}

namespace {

// Whether removing `target` would remove `folder`: the same folder, or one above it.
bool contains(const fs::path& target, const fs::path& folder)
{
    // Resolving links and dot segments first lets two spellings of the same folder compare equal,
    // even if the last part does not exist.
    const auto a = fs::weakly_canonical(target), b = fs::weakly_canonical(folder);
    auto ai = a.begin(), bi = b.begin();
    // A trailing slash gives an empty last component, which ends the walk. Target /a/b against
    // folder /a/b/c matches throughout and returns true; target /a/b/c against /a/b runs out of
    // folder and returns false.
    for (; ai != a.end() && !ai->empty(); ++ai, ++bi)
        if (bi == b.end() || *ai != *bi)
            return false;
    return true;
}

} // namespace

void QVQD5Uninstaller::removeFileAt(const URL& url)
{
    auto path = url.filePath();
    std::optional<platform::base::Error> error;
    if (!path) {
        error = platform::base::Error(pf::kFileErrorDomain, pf::kFileErrorWrongKind,
            { { platform::base::kLocalizedDescriptionKey, "\"" + url.absoluteString() + "\" is not a file URL." } });
    } else if (!m_fileManager->fileExistsAtPath(*path)) {
        error = platform::base::Error(pf::kFileErrorDomain, pf::kFileErrorNoSuchFile,
            { { platform::base::kLocalizedDescriptionKey, "\"" + path->string() + "\" couldn't be removed because it doesn't exist." } });
    } else {
        // This has to come before the removal: deleting a parent folder would take the
        // application's own folder with it.
        for (const auto& own : ownFolders())
            if (contains(*path, own)) {
                error = platform::base::Error(pf::kFileErrorDomain, pf::kFileErrorPermission,
                    { { platform::base::kLocalizedDescriptionKey,
                        "\"" + path->string() + "\" is kept: this application uses \"" + own.string() + "\"." } });
                break;
            }
        if (!error)
            if (auto removed = m_fileManager->removeItemAtPath(*path); !removed)
                error = removed.error();
    }
    if (error) {
        // The error goes no further than this line, so run() carries on; the flush gets it out
        // even when standard output is buffered.
        std::printf("Error: %s\n", error->description().c_str());
        std::fflush(stdout);
    }
}

void QVQD5Uninstaller::run()
{
    removeFileAt(logDirectoryURL());
    removeFileAt(cacheDirectoryURL());
    removeFileAt(preferencesDirectoryURL());
}
