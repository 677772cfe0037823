/*
 * Converts the kevra folders of three former on-disk layouts and later renames the originals as
 * migrated or corrupted. A run replaces the current subject, names a temporary user folder, then
 * has its scheduler job copy folder after folder and send one value for each list entry or
 * descriptor found. A folder that fails to convert is sent as an error value and the run goes on,
 * while a failed set-up or an unreadable list ends the signal with an error. Marking comes
 * afterwards, through separate calls that reach the latest run's subject. Folder names taken from
 * a list, a descriptor path or a caller pass through qv_migrationFolderUnder before a copy or move
 * uses them.
 */
#include <app/migration/kevra_migrators.h>

#include <app/foundation/diagnostics/diagnostic_log.h>

#include <platform/base/assert.h>
#include <platform/foundation/errors.h>
#include <platform/foundation/files.h>
#include <platform/foundation/json_text.h>
#include <platform/foundation/text.h>

#include <json/json.h>

#include <filesystem>

namespace pf = platform::foundation;
using platform::base::Error;
using platform::foundation::URL;

namespace {

constexpr const char* kKevrasFolderName = "kevras";
constexpr const char* kKevrasListName = "kevras.json";
// Begins with a slash because it is appended to a folder path as plain text, and cut out of a
// descriptor path in the same form to get the folder back.
constexpr const char* kFolderDescriptor = "/kevra/descriptor.json";

std::string compact(const Json::Value& json)
{
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    writer["emitUTF8"] = true;
    return Json::writeString(writer, json);
}

// The former list: an array of objects whose first object names its owner as text.
std::optional<Json::Value> readKevrasList(const std::string& path)
{
    // An unreadable file and a malformed one both give none, so callers report either as a
    // corrupted list.
    auto bytes = pf::readFile(path);
    if (!bytes)
        return std::nullopt;
    Json::Value json;
    // The text view made from this pointer borrows the buffer, so `bytes` has to stay alive until
    // parsing is over.
    auto begin = reinterpret_cast<const char*>(bytes->data());
    if (!pf::readJSONText(std::string_view(begin, bytes->size()), json) || !json.isArray())
        return std::nullopt;
    // Each entry must be known to be an object before "owner" is looked up below: JsonCpp refuses
    // a lookup by key on a number, a text or an array.
    for (const auto& entry : json)
        if (!entry.isObject())
            return std::nullopt;
    // Only the first entry's owner is tested, and one without a text owner rejects the whole list.
    // An empty array passes, so its run completes without sending a value. Owners of later entries
    // are left to the 5.0.4 conversion, which judges them one at a time.
    if (!json.empty() && !json[0]["owner"].isString())
        return std::nullopt;
    return json;
}

// Shared by both list-based conversions. `invalid` builds the error for an unusable entry, since
// the two versions report a different case, and `testSource` decides whether an absent source
// folder gets its own error or shows up as whatever error the copy returns. The source folder is
// only read; the changes go into the copy.
QVDescriptorDirectoryResult rewriteAndCopy(QVFileManager& files, const std::string& targetUserDirectory, const std::string& sourceDirectory,
    const Json::Value& descriptor, QVMigrationError (*invalid)(std::string), bool testSource)
{
    // The object test has to come first, as the key lookup is only allowed on an object or null. A
    // missing "dir" reads as null, is therefore not a text, and is refused here too.
    if (!descriptor.isObject() || !descriptor["dir"].isString())
        return invalid(sourceDirectory);
    // Works on a copy of the entry: these three members are overwritten or added, the others are
    // kept, and the caller's list stays as it was.
    auto rewritten = descriptor;
    rewritten["canEdit"] = true;
    rewritten["ownerFirstName"] = "";
    rewritten["ownerLastName"] = "";
    auto bytes = compact(rewritten);
    auto dir = descriptor["dir"].asString();
    // The same "dir" names both ends. With "abc", "<source>/abc" is copied to "<target>/abc", so
    // the converted folder keeps the name by which the former one can be found and marked.
    auto source = qv_migrationFolderUnder(sourceDirectory, dir);
    auto target = qv_migrationFolderUnder(targetUserDirectory, dir);
    // A "dir" that would reach outside its folder is refused before anything is copied.
    if (!source || !target)
        return invalid(sourceDirectory);
    // Marking renames a folder but does not touch the list, so an entry "abc" may refer to what is
    // now "Migrated-abc". With the test on, such an entry ends here as a missing descriptor and no
    // copy is tried.
    if (testSource && !files.isDirectoryAtPath(*source))
        return QVMigrationError::missingKvbDescriptor(source->string());
    // The copy must precede the descriptor write below, which replaces any "kevra/descriptor.json"
    // that came with the folder by the rewritten list entry.
    if (auto copied = files.copyItemAtPath(*source, *target); !copied)
        return copied.error();
    // A copy without a "kevra" folder keeps going without a descriptor.
    if (files.isDirectoryAtPath(*target / "kevra"))
        (void)pf::writeFile(*target / "kevra" / "descriptor.json", bytes);
    return URL::fileURL(*target, true);
}

} // namespace

std::optional<std::filesystem::path> qv_migrationFolderUnder(const std::string& folder, const std::string& name)
{
    // A slash would make more than one component, "." and ".." would name the folder itself or its
    // parent, and a NUL byte would cut the path short in system calls. So "abc" goes on to the
    // root check while "", ".." and "a/b" give none.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
        return std::nullopt;
    auto path = pf::pathUnderRoot(folder, name);
    if (!path)
        return std::nullopt;
    return *path;
}

QVDescriptorDirectoryMigrator_504_505_506::QVDescriptorDirectoryMigrator_504_505_506(std::shared_ptr<QVFileManager> fileManager)
    : m_fileManager(std::move(fileManager))
{
    KEVRA_ASSERT(m_fileManager, "fileManager");
}

QVDescriptorDirectoryResult QVDescriptorDirectoryMigrator_504_505_506::migrateDescriptorDirectory(const std::string& targetUserDirectory,
    const std::string& sourceDirectory, const Json::Value& descriptor, const std::string& userID, const std::string& username) const
{
    // Anything but a text owner becomes none, which keeps a malformed entry from being read as a
    // text and leads to the same refusal as a foreign owner.
    auto owner = descriptor.isObject() && descriptor["owner"].isString() ? std::optional<std::string>(descriptor["owner"].asString()) : std::nullopt;
    // The test for an empty owner comes before the comparisons, so an empty user name or id cannot
    // claim an entry that has no owner. "Ana" matches the user name "Ana" but not "ana".
    bool mine = owner && !owner->empty() && (pf::isCanonicallyEqual(*owner, username) || pf::isCanonicallyEqual(*owner, userID));
    if (!mine) {
        platform::base::logMessage(platform::base::LogLevel::Info, "A former kevra of another owner is left where it is");
        // A missing owner is reported as an empty text, so in the error it looks the same as an
        // owner that is empty.
        return QVMigrationError::missingOrInvalidUserName(username, owner.value_or(""));
    }
    return rewriteAndCopy(*m_fileManager, targetUserDirectory, sourceDirectory, descriptor, &QVMigrationError::invalidKvbDescriptor, true);
}

QVDescriptorDirectoryMigrator_507_508::QVDescriptorDirectoryMigrator_507_508(std::shared_ptr<QVFileManager> fileManager)
    : m_fileManager(std::move(fileManager))
{
    KEVRA_ASSERT(m_fileManager, "fileManager");
}

QVDescriptorDirectoryResult QVDescriptorDirectoryMigrator_507_508::migrateDescriptorDirectory(const std::string& targetUserDirectory,
    const std::string& sourceDirectory, const Json::Value& descriptor) const
{
    // An unusable entry is reported as a missing descriptor in these versions, and the source
    // folder is not tested beforehand.
    return rewriteAndCopy(*m_fileManager, targetUserDirectory, sourceDirectory, descriptor, &QVMigrationError::missingKvbDescriptor, false);
}

QVDescriptorDirectoryMigrator_Latest::QVDescriptorDirectoryMigrator_Latest(std::shared_ptr<QVFileManager> fileManager)
    : m_fileManager(std::move(fileManager))
{
    KEVRA_ASSERT(m_fileManager, "fileManager");
}

// Gets the folder name from the descriptor's path, then copies that folder as it stands. The
// descriptor is neither parsed nor rewritten.
QVDescriptorDirectoryResult QVDescriptorDirectoryMigrator_Latest::migrateDescriptorDirectory(const std::string& targetUserDirectory,
    const std::string& sourceDirectory, const std::string& descriptorPath) const
{
    std::string rest = descriptorPath;
    // Cuts out each "/kevra/descriptor.json": "abc/kevra/descriptor.json" becomes "abc", whose
    // last component is the folder to copy. Every pass shortens the text, so the loop ends.
    for (auto at = rest.find(kFolderDescriptor); at != std::string::npos; at = rest.find(kFolderDescriptor))
        rest.erase(at, std::string(kFolderDescriptor).size());
    auto name = std::filesystem::path(rest).filename().string();
    auto source = qv_migrationFolderUnder(sourceDirectory, name);
    auto target = qv_migrationFolderUnder(targetUserDirectory, name);
    if (!source || !target)
        return Error(pf::kFileErrorDomain, pf::kFileErrorOutsideRoot, { { pf::kFilePathErrorKey, descriptorPath } });
    if (auto copied = m_fileManager->copyItemAtPath(*source, *target); !copied)
        return copied.error();
    return URL::fileURL(*target, true);
}

// --- the migrators

QVKevraMigratorBase::QVKevraMigratorBase(std::shared_ptr<QVFileManager> fileManager,
    std::shared_ptr<QVMigrationPathProviderProtocol> migrationPathProvider, std::shared_ptr<QVMigrationEventsProtocol> migrationEventsProxy)
    : m_fileManager(std::move(fileManager))
    , m_migrationPathProvider(std::move(migrationPathProvider))
    , m_migrationEventsProxy(std::move(migrationEventsProxy))
{
    KEVRA_ASSERT(m_fileManager && m_migrationPathProvider && m_migrationEventsProxy, "the migrator's collaborators");
}

// Turns a conversion's outcome into a value for the manager. Failures go through sendNext and not
// sendError, because an error would end the signal and the remaining folders would never be
// delivered.
void QVKevraMigratorBase::sendResult(Subject& subject, const QVDescriptorDirectoryResult& result) const
{
    if (const auto* folder = std::get_if<URL>(&result)) {
        subject.sendNext(Result(*folder));
        return;
    }
    // The folder case has already returned, so what is not a migration error here must be the file
    // manager's error, which is passed on unchanged.
    Error error = std::holds_alternative<QVMigrationError>(result) ? std::get<QVMigrationError>(result).platformError() : std::get<Error>(result);
    m_migrationEventsProxy->didEncounterErrorDuringMigration("Error while migrate user directory: " + error.description());
    subject.sendNext(Result(error));
}

// Renames within the same folder, so "abc" becomes "Migrated-abc" or "Corrupted-abc" and counting
// then passes it over. A null `subject` limits a failure to the event message; otherwise the
// failure also ends that subject's signal.
bool QVKevraMigratorBase::mark(const std::string& folder, const std::string& name, const std::string& prefix, const char* message,
    const std::shared_ptr<Subject>& subject) const
{
    // Both names are checked, and a refused one moves nothing. An empty name gives no `from`, so
    // it ends as an outside-root error instead of renaming the parent folder.
    auto from = qv_migrationFolderUnder(folder, name);
    auto to = qv_migrationFolderUnder(folder, prefix + name);
    Expected<void> moved = from && to ? m_fileManager->moveItemAtPath(*from, *to)
                                      : Expected<void>(Error(pf::kFileErrorDomain, pf::kFileErrorOutsideRoot, { { pf::kFilePathErrorKey, name } }));
    if (moved)
        return true;
    m_migrationEventsProxy->didEncounterErrorDuringMigration(message + moved.error().description());
    if (subject)
        subject->sendError(moved.error());
    return false;
}

// The provider only names the temporary folder, so the caller still has to create it along with
// the user folder inside. On failure the subject has already ended, and the caller merely returns
// its signal.
std::optional<std::filesystem::path> QVKevraMigratorBase::runUserFolder(const std::string& userID, Subject& subject) const
{
    auto temp = m_migrationPathProvider->tempDirectoryURL();
    if (!temp) {
        m_migrationEventsProxy->didEncounterErrorDuringMigration("Error while creating temp directory: " + temp.error().description());
        subject.sendError(temp.error());
        return std::nullopt;
    }
    return *temp->filePath() / userID;
}

void QVKevraMigratorBase::markMigratedInUserFolder(const std::string& userID, const std::string& dir)
{
    // With an empty id the kevras path would come out as "<root>//kevras", which is the
    // machine-wide folder of versions 5.0.4 to 5.0.6, so nothing is marked.
    if (userID.empty())
        return;
    const auto& prefix = m_migrationPathProvider->migrationPrefix();
    // For user "42", an empty `dir` renames "<root>/42" to "<root>/Migrated-42" and so retires all
    // its kevras at once, while "abc" renames only "<root>/42/kevras/abc".
    if (dir.empty())
        mark(m_migrationPathProvider->kevraWorkspaceRoot(), userID, prefix, "Error while marking kevra migrated: ", m_progressSubject);
    else
        mark(kevrasFolderOfUser(userID), dir, prefix, "Error while marking kevra migrated: ", m_progressSubject);
}

std::string QVKevraMigratorBase::kevrasFolderOfUser(const std::string& userID) const
{
    return m_migrationPathProvider->kevraWorkspaceRoot() + "/" + userID + "/" + kKevrasFolderName;
}

// 5.0.4 to 5.0.6

QVKevraMigrator_504_505_506::QVKevraMigrator_504_505_506(std::shared_ptr<QVFileManager> fileManager,
    std::shared_ptr<QVMigrationPathProviderProtocol> migrationPathProvider,
    std::shared_ptr<QVDescriptorDirectoryMigrator_504_505_506> descriptorDirectoryMigrator,
    std::shared_ptr<QVMigrationEventsProtocol> migrationEventsProxy)
    : QVKevraMigratorBase(std::move(fileManager), std::move(migrationPathProvider), std::move(migrationEventsProxy))
    , m_descriptorDirectoryMigrator(std::move(descriptorDirectoryMigrator))
{
    KEVRA_ASSERT(m_descriptorDirectoryMigrator, "descriptorDirectoryMigrator");
}

std::string QVKevraMigrator_504_505_506::kevrasFolder() const
{
    return m_migrationPathProvider->kevraWorkspaceRoot() + "/" + kKevrasFolderName;
}

// The user id plays no part because the folder serves the whole machine. Folders of other owners
// are counted as well, although their conversion is refused later, so this number can be higher
// than the count of folders converted.
std::int64_t QVKevraMigrator_504_505_506::numberOfKevrasToMigrateForUserID(const std::string&)
{
    return m_migrationPathProvider->numberOfNonMigratedOrNotCorruptedDirectoriesWithUserDirectoryPath(kevrasFolder(), nullptr);
}

platform::reactive::Signal<QVKevraMigratorProtocol::Result> QVKevraMigrator_504_505_506::migrateKevrasOneByOneForUserID(
    const std::string& userID, const std::string& username, std::shared_ptr<platform::reactive::Scheduler> scheduler)
{
    auto subject = Subject::create();
    // Stored before any work starts, so that a marking that fails during this run ends this run's
    // signal and not an earlier one.
    m_progressSubject = subject;
    auto temp = m_migrationPathProvider->tempDirectoryURL();
    // Unlike the other two migrators, this one creates the folder and reads the list on the
    // calling thread; only the conversions go to the scheduler. A failure to name the temporary
    // folder takes the same error path as a failure to create it.
    Expected<void> made = temp ? m_fileManager->createDirectoryAtPath(*temp->filePath() / userID, true) : Expected<void>(temp.error());
    if (!made) {
        m_migrationEventsProxy->didEncounterErrorDuringMigration("Error while creating directory: " + made.error().description());
        subject->sendError(made.error());
        // The subject replays, so an error sent before anybody has subscribed still reaches the
        // later subscriber.
        return subject->signal();
    }
    auto listPath = kevrasFolder() + "/" + kKevrasListName;
    auto list = readKevrasList(listPath);
    if (!list) {
        auto message = "Error while converting kevras: corrupted kevra descriptors file - at " + listPath;
        m_migrationEventsProxy->didEncounterErrorDuringMigration(message);
        subject->sendError(migrationErrorWithDescription(message));
        return subject->signal();
    }
    auto userFolder = (*temp->filePath() / userID).string();
    auto source = kevrasFolder();
    auto migrator = m_descriptorDirectoryMigrator;
    auto self = this;
    // The job owns copies of the list, paths and names, since the locals are gone once this method
    // returns. It sends one value for each list entry, including entries that are refused, and
    // completes after the last one.
    scheduler->perform([self, subject, list = *list, userFolder, source, userID, username, migrator] {
        for (const auto& entry : list)
            self->sendResult(*subject, migrator->migrateDescriptorDirectory(userFolder, source, entry, userID, username));
        subject->sendCompleted();
    });
    return subject->signal();
}

void QVKevraMigrator_504_505_506::markMigratedForUserID(const std::string& userID, const std::string& dir)
{
    // There is no folder per user in this layout, so an empty `dir` is ignored and never stands
    // for everything, as it does in the other versions.
    if (userID.empty() || dir.empty())
        return;
    mark(kevrasFolder(), dir, m_migrationPathProvider->migrationPrefix(), "Error while marking kevra migrated: ", m_progressSubject);
}

void QVKevraMigrator_504_505_506::markCorruptedForUserID(const std::string&, const std::string& dir)
{
    mark(kevrasFolder(), dir, m_migrationPathProvider->corruptionPrefix(), "Error while marking kevra corrupted: ", m_progressSubject);
}

// 5.0.7 and 5.0.8

QVKevraMigrator_507_508::QVKevraMigrator_507_508(std::shared_ptr<QVFileManager> fileManager,
    std::shared_ptr<QVMigrationPathProviderProtocol> migrationPathProvider, std::shared_ptr<QVDescriptorDirectoryMigrator_507_508> descriptorDirectoryMigrator,
    std::shared_ptr<QVMigrationEventsProtocol> migrationEventsProxy)
    : QVKevraMigratorBase(std::move(fileManager), std::move(migrationPathProvider), std::move(migrationEventsProxy))
    , m_descriptorDirectoryMigrator(std::move(descriptorDirectoryMigrator))
{
    KEVRA_ASSERT(m_descriptorDirectoryMigrator, "descriptorDirectoryMigrator");
}

std::int64_t QVKevraMigrator_507_508::numberOfKevrasToMigrateForUserID(const std::string& userID)
{
    auto folder = kevrasFolderOfUser(userID);
    // Conversion is driven by the list, so without "kevras.json" there is nothing to convert and
    // the count is 0 even if folders exist.
    if (!m_fileManager->fileExistsAtPath(folder + "/" + kKevrasListName))
        return 0;
    auto files = m_fileManager;
    // This filter is the exact opposite of the one for 5.2.8, so a folder is never counted by both
    // migrators.
    return m_migrationPathProvider->numberOfNonMigratedOrNotCorruptedDirectoriesWithUserDirectoryPath(folder,
        [files](const URL& url) { return !files->fileExistsAtPath(url.filePath()->string() + kFolderDescriptor); });
}

platform::reactive::Signal<QVKevraMigratorProtocol::Result> QVKevraMigrator_507_508::migrateKevrasOneByOneForUserID(const std::string& userID,
    const std::string&, std::shared_ptr<platform::reactive::Scheduler> scheduler)
{
    auto subject = Subject::create();
    m_progressSubject = subject;
    auto userFolder = runUserFolder(userID, *subject);
    if (!userFolder)
        return subject->signal();
    auto source = kevrasFolderOfUser(userID);
    auto migrator = m_descriptorDirectoryMigrator;
    auto self = this;
    // Creating the folder and reading the list happen inside the job, so their failures arrive
    // through the signal. Each failure returns right after sendError, which keeps sendCompleted
    // from following an error.
    scheduler->perform([self, subject, userFolder = *userFolder, source, migrator] {
        if (auto made = self->m_fileManager->createDirectoryAtPath(userFolder, true); !made) {
            self->m_migrationEventsProxy->didEncounterErrorDuringMigration("Error while creating temp directory: " + made.error().description());
            subject->sendError(made.error());
            return;
        }
        auto listPath = source + "/" + kKevrasListName;
        auto list = readKevrasList(listPath);
        if (!list) {
            auto message = "Error while converting kevras: corrupted kevra descriptors file - at " + listPath;
            self->m_migrationEventsProxy->didEncounterErrorDuringMigration(message);
            subject->sendError(migrationErrorWithDescription(message));
            return;
        }
        for (const auto& entry : *list)
            self->sendResult(*subject, migrator->migrateDescriptorDirectory(userFolder.string(), source, entry));
        subject->sendCompleted();
    });
    return subject->signal();
}

void QVKevraMigrator_507_508::markMigratedForUserID(const std::string& userID, const std::string& dir)
{
    markMigratedInUserFolder(userID, dir);
}

void QVKevraMigrator_507_508::markCorruptedForUserID(const std::string& userID, const std::string& dir)
{
    // Costs a message only: the run goes on.
    mark(kevrasFolderOfUser(userID), dir, m_migrationPathProvider->corruptionPrefix(), "Error while marking kevra corrupted: ", nullptr);
}

// 5.2.8

QVKevraMigrator_Latest::QVKevraMigrator_Latest(std::shared_ptr<QVFileManager> fileManager,
    std::shared_ptr<QVMigrationPathProviderProtocol> migrationPathProvider, std::shared_ptr<QVDescriptorDirectoryMigrator_Latest> descriptorDirectoryMigrator,
    std::shared_ptr<QVMigrationEventsProtocol> migrationEventsProxy)
    : QVKevraMigratorBase(std::move(fileManager), std::move(migrationPathProvider), std::move(migrationEventsProxy))
    , m_descriptorDirectoryMigrator(std::move(descriptorDirectoryMigrator))
{
    KEVRA_ASSERT(m_descriptorDirectoryMigrator, "descriptorDirectoryMigrator");
}

// Needs no list: a folder counts when it has its own descriptor.
std::int64_t QVKevraMigrator_Latest::numberOfKevrasToMigrateForUserID(const std::string& userID)
{
    auto files = m_fileManager;
    return m_migrationPathProvider->numberOfNonMigratedOrNotCorruptedDirectoriesWithUserDirectoryPath(kevrasFolderOfUser(userID),
        [files](const URL& url) { return files->fileExistsAtPath(url.filePath()->string() + kFolderDescriptor); });
}

platform::reactive::Signal<QVKevraMigratorProtocol::Result> QVKevraMigrator_Latest::migrateKevrasOneByOneForUserID(const std::string& userID,
    const std::string&, std::shared_ptr<platform::reactive::Scheduler> scheduler)
{
    auto subject = Subject::create();
    m_progressSubject = subject;
    auto userFolder = runUserFolder(userID, *subject);
    if (!userFolder)
        return subject->signal();
    auto source = kevrasFolderOfUser(userID);
    auto migrator = m_descriptorDirectoryMigrator;
    auto self = this;
    scheduler->perform([self, subject, userFolder = *userFolder, source, migrator] {
        if (auto made = self->m_fileManager->createDirectoryAtPath(userFolder, true); !made) {
            self->m_migrationEventsProxy->didEncounterErrorDuringMigration("Error while migrate user directory: " + made.error().description());
            subject->sendError(made.error());
            return;
        }
        // Every "…descriptor.json" below the kevras folder, marked folders passed over.
        std::vector<std::string> found;
        // With an error code the walk does not throw. A kevras folder that is absent gives no
        // iterations and the run simply completes; an error on the way stops the walk, and the
        // paths found so far are still converted.
        std::error_code failed;
        for (auto it = std::filesystem::recursive_directory_iterator(source, failed); !failed && it != std::filesystem::recursive_directory_iterator();
             it.increment(failed)) {
            static constexpr std::string_view kDescriptorSuffix = "descriptor.json";
            // Paths are taken relative to the kevras folder, as in "abc/kevra/descriptor.json", so
            // that the prefix tests below look at the top-level folder's name.
            auto relative = std::filesystem::relative(it->path(), source).string();
            // The length test guards the subtraction, which would wrap around for a path shorter
            // than the suffix. rfind with position 0 matches only at the start of the text. The
            // two prefixes are spelled out here, so they must stay equal to those the path
            // provider returns.
            if (relative.size() >= kDescriptorSuffix.size()
                && relative.compare(relative.size() - kDescriptorSuffix.size(), kDescriptorSuffix.size(), kDescriptorSuffix) == 0
                && relative.rfind("Migrated-", 0) != 0 && relative.rfind("Corrupted-", 0) != 0)
                found.push_back(relative);
        }
        // Copying starts only after the walk has finished, and the paths are handled in the order
        // in which the walk met them.
        for (const auto& path : found)
            self->sendResult(*subject, migrator->migrateDescriptorDirectory(userFolder.string(), source, path));
        subject->sendCompleted();
    });
    return subject->signal();
}

void QVKevraMigrator_Latest::markMigratedForUserID(const std::string& userID, const std::string& dir)
{
    markMigratedInUserFolder(userID, dir);
}

// Passes the run's subject, so a failed rename here ends the signal, whereas in 5.0.7 and 5.0.8 it
// costs only a message.
void QVKevraMigrator_Latest::markCorruptedForUserID(const std::string& userID, const std::string& dir)
{
    // This version's message keeps its old spelling.
    mark(kevrasFolderOfUser(userID), dir, m_migrationPathProvider->corruptionPrefix(), "Error while marking kevra corrputed: ", m_progressSubject);
}
