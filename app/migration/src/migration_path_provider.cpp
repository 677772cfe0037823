/*
 * Works out where the former workspace lies below the home folder, which folders in it still wait
 * for migration, and where a run may put its converted copies. A name prefix on disk is what tells
 * a finished or corrupted folder from a waiting one. Temporary folders are only named and
 * remembered here, under a lock; the constructor clears those of ended processes, and
 * removeTemporaryDirectories deletes the ones this instance handed out.
 */
#include <app/migration/migration_path_provider.h>

#include <app/foundation/values/unique_string.h>

#include <platform/base/assert.h>
#include <platform/foundation/files.h>
#include <platform/foundation/json_text.h>
#include <platform/foundation/text.h>

#include <json/json.h>

#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace pf = platform::foundation;
using platform::foundation::URL;

namespace {

const std::string& rootDirectory()
{
    static const std::string home = pf::homeDirectory().string();
    return home;
}

// Unicode's space separators (category Zs) and the horizontal tab; line breaks are not blanks here.
bool isTrimmedBlank(char32_t c)
{
    switch (c) {
    case U'\t':
    case U' ':
    case 0x00A0:
    case 0x1680:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
    }
}

} // namespace

// Members are initialized in the order the class declares them, so the profile directory must be
// declared before the storage root, and that before the workspace root.
QVMigrationPathProvider::QVMigrationPathProvider(std::shared_ptr<QVFileManager> fileManager)
    : m_fileManager(std::move(fileManager))
    , m_profileDirectory(rootDirectory())
    , m_kevraStorageRoot(m_profileDirectory + "/" + "Kevra")
    , m_kevraWorkspaceRoot(m_kevraStorageRoot + "/" + "workspace")
{
    // Checks the member, as the parameter has been moved from by now.
    KEVRA_ASSERT(m_fileManager, "fileManager");
    // Without a usable temporary folder the clearing is skipped and construction still succeeds.
    std::error_code error;
    auto temporary = std::filesystem::temp_directory_path(error);
    if (!error)
        qv_removeFoldersOfEndedProcesses(temporary, kTemporaryDirectoryPrefix);
}

Expected<URL> QVMigrationPathProvider::tempDirectoryURL()
{
    auto folder = std::filesystem::temp_directory_path()
        / (std::string(kTemporaryDirectoryPrefix) + std::to_string(::getpid()) + "-" + QVUniqueString::uniqueString());
    {
        std::lock_guard guard(m_lock);
        m_temporaryDirectories.push_back(folder);
    }
    return URL::fileURL(folder, true);
}

void QVMigrationPathProvider::removeTemporaryDirectories()
{
    std::vector<std::filesystem::path> folders;
    {
        std::lock_guard guard(m_lock);
        // Taking the whole list out lets the slow deletion run without the lock and leaves nothing
        // for a second call to delete again.
        folders.swap(m_temporaryDirectories);
    }
    for (const auto& folder : folders) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}


bool QVMigrationPathProvider::getIfSyncedWithPath(const std::string& path)
{
    auto bytes = m_fileManager->qv_dataWithContentsOfURL(URL::fileURL(path + "/" + kQVDescriptorContainerFolderName + "/" + kQVDescriptorFileName));
    if (!bytes)
        return false;
    Json::Value json;
    auto begin = reinterpret_cast<const char*>(bytes->data());
    // The object check must come before the key lookup, which JsonCpp does not allow on an array;
    // a missing key yields null and fails the string check.
    if (!pf::readJSONText(std::string_view(begin, bytes->size()), json) || !json.isObject() || !json["oid"].isString())
        return false;
    for (char32_t c : pf::unicodeScalars(json["oid"].asString()))
        if (!isTrimmedBlank(c))
            return true;
    return false;
}

Expected<std::vector<URL>> QVMigrationPathProvider::nonMigratedOrNotCorruptedDirectories(const URL& userDirectory, const Filter& filter)
{
    auto folder = *userDirectory.filePath();
    auto names = m_fileManager->contentsOfDirectoryAtPath(folder);
    if (!names)
        return names.error();
    std::vector<URL> kept;
    for (const auto& name : *names) {
        auto path = folder / name;
        // Prefixes match at the start of the name and by case, so `Migrated-a` is skipped while
        // `migrated-c` is kept.
        if (name.rfind(m_migrationPrefix, 0) == 0 || name.rfind(m_corruptionPrefix, 0) == 0 || !m_fileManager->isDirectoryAtPath(path))
            continue;
        auto url = URL::fileURL(path, true);
        if (!filter || filter(url))
            kept.push_back(url);
    }
    return kept;
}

// A folder that cannot be listed counts as 0, just like one with nothing left.
std::int64_t QVMigrationPathProvider::numberOfNonMigratedOrNotCorruptedDirectoriesWithUserDirectoryPath(const std::string& path, const Filter& filter)
{
    auto folders = nonMigratedOrNotCorruptedDirectories(URL::fileURL(path, true), filter);
    return folders ? static_cast<std::int64_t>(folders->size()) : 0;
}
