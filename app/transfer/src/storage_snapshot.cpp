/*
 * Packs one kevra's storage folder into a zip, together with a snapshot.json that describes it. An
 * operation's main runs three steps in order, staging folder, descriptor and zip, each relying on
 * what the former one left on disk, and the first failure ends the chain. The finished zip is
 * moved to the target URL, and main then clears the staging folder. The outcome goes to two
 * listeners, the operation's delegate and a weakly held event delegate. Operations made by the
 * factory have the factory as event delegate, and it turns the events into hooks.
 */
#include <app/transfer/storage_snapshot.h>

#include <app/transfer/kvb_exporter.h>

#include "exporter_errors.h"

#include <app/foundation/values/json_writer.h>

#include <platform/base/assert.h>
#include <platform/base/hooks.h>
#include <platform/foundation/date_formatter.h>
#include <platform/foundation/files.h>
#include <platform/foundation/uuid.h>

#include <filesystem>

namespace pf = platform::foundation;
using platform::foundation::URL;

namespace {

// Whole seconds and a zone offset are all this keeps, so a date that goes through text and back
// loses its fraction of a second. Writing and parsing share the pattern.
constexpr const char* kTimestampPattern = "yyyy-MM-dd'T'HH:mm:ssZ";

// Returns false every time, so a step can record its error and fail in a single return statement.
// A null error is accepted, and the details are then dropped.
bool failWith(Error* error, long code, const std::optional<Error>& underlying)
{
    if (error)
        *error = kevra::transfer::exporterError(code, underlying);
    return false;
}

} // namespace

// --- descriptor

void QVStorageSnapshotDescriptor::describe(QVModelSchema<QVStorageSnapshotDescriptor>& s)
{
    using D = QVStorageSnapshotDescriptor;
    // The first name is the key writeDescriptor uses in its dictionary, so the two lists must stay
    // in step. The last name is spelled differently for localId, storageId and userId.
    s.property("appVersion", &D::m_appVersion, "appVersion")
        .property("osVersion", &D::m_osVersion, "osVersion")
        .property("localID", &D::m_localID, "localId")
        .property("oid", &D::m_oid, "oid")
        .property("storageID", &D::m_storageID, "storageId")
        .property("timestamp", &D::m_timestamp, "timestamp")
        .property("userID", &D::m_userID, "userId");
}

// The fixed "en" locale keeps the text independent of the user's language. A zone the formatter
// rejects trips the assertion here, whereas timestampFromText answers it with an empty result.
std::string QVStorageSnapshotDescriptor::timestampText(pf::Date date, const std::string& timeZone)
{
    auto formatter = pf::DateFormatter::create(kTimestampPattern, "en", timeZone);
    KEVRA_ASSERT(formatter, "the snapshot's timestamp formatter");
    return formatter->string(date);
}

// Empty both when no formatter can be made for the zone and when the text cannot be parsed.
std::optional<pf::Date> QVStorageSnapshotDescriptor::timestampFromText(const std::string& text, const std::string& timeZone)
{
    auto formatter = pf::DateFormatter::create(kTimestampPattern, "en", timeZone);
    if (!formatter)
        return std::nullopt;
    auto date = formatter->date(text);
    if (!date)
        return std::nullopt;
    return *date;
}

// --- entries

std::vector<std::shared_ptr<QVArchiveEntry>> QVArchiveEntriesForContentsOfDirectory(const std::filesystem::path& folder,
    const QVArchiver& archiver, unsigned compressionLevel)
{
    std::vector<std::shared_ptr<QVArchiveEntry>> entries;
    // Kept apart from statError below, which concerns a single file and skips only that one.
    std::error_code error;
    // Entry names start with the folder's own name, so unpacking recreates the folder. A trailing
    // slash leaves filename() empty, and the parent path then supplies the name: for "/data/abc/",
    // the file "/data/abc/img/x.png" becomes "abc/img/x.png".
    std::string root = folder.filename().string();
    if (root.empty())
        root = folder.parent_path().filename().string();
    // Links are not followed: a snapshot or package holds the folder's own files only.
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code statError;
        // is_regular_file follows links, so a link to a file passes it, and it is is_symlink that
        // turns such links away. Folders get no entry of their own but are still walked into, so
        // an empty one leaves no trace in the archive.
        if (!it->is_regular_file(statError) || it->is_symlink(statError))
            continue;
        auto relative = std::filesystem::relative(it->path(), folder, statError);
        if (statError)
            continue;
        // generic_string gives forward slashes on every platform, matching the separator after the
        // root. An entry the archiver does not make is left out.
        if (auto entry = archiver.archiveEntryWithName(root + "/" + relative.generic_string(), compressionLevel, URL::fileURL(it->path())))
            entries.push_back(std::move(entry));
    }
    return entries;
}

// --- operation

std::shared_ptr<QVStorageSnapshotOperation> QVStorageSnapshotOperation::create(const QVKevra& kevra, const URL& targetURL,
    QVStorageSnapshotCollaborators collaborators)
{
    return std::shared_ptr<QVStorageSnapshotOperation>(new QVStorageSnapshotOperation(kevra, targetURL, std::move(collaborators)));
}

// The checks look at m_collaborators because the parameter has already been moved from. The
// environment is not among them: its functions are optional and have fallbacks where they are
// used.
QVStorageSnapshotOperation::QVStorageSnapshotOperation(const QVKevra& kevra, const URL& targetURL, QVStorageSnapshotCollaborators collaborators)
    : m_kevra(kevra.copy())
    , m_url(targetURL)
    , m_collaborators(std::move(collaborators))
{
    // packageFiles takes the file path out of this URL without testing it again.
    KEVRA_ASSERT(targetURL.isFileURL(), "[aTargetURL isFileURL]");
    KEVRA_ASSERT(m_collaborators.storageUtils, "aStorageUtils");
    KEVRA_ASSERT(m_collaborators.archiverFactory, "aArchiverFactory");
    KEVRA_ASSERT(m_collaborators.fileManager, "aFileManager");
    KEVRA_ASSERT(m_collaborators.loginManager, "aLoginManager");
    KEVRA_ASSERT(m_collaborators.kevraManager, "aKevraManager");
    KEVRA_ASSERT(m_collaborators.systemInfo, "aSystemInfo");
    KEVRA_ASSERT(m_collaborators.currentVersion, "aVersionTracker");
    auto descriptor = m_kevra->descriptor();
    // Without both there is no local copy to snapshot: the descriptor needs them and the
    // storage folder is named by the storage id.
    KEVRA_ASSERT(descriptor && descriptor->localID() && descriptor->storageID(), "aKevra.descriptor.localID, storageID");
}

// Returns a copy taken under the lock, so it can be asked from another thread while the operation
// runs. It stays empty until main records a failure.
std::optional<Error> QVStorageSnapshotOperation::error() const
{
    std::lock_guard guard(m_lock);
    return m_error;
}

// Remains set after the folder has been removed: it tells where the folder was put, not that it
// still exists.
std::optional<std::filesystem::path> QVStorageSnapshotOperation::stagingPath() const
{
    std::lock_guard guard(m_lock);
    return m_stagingPath;
}

// The export state is Snapshot from just after the start event until the outcome has been
// announced. Listeners therefore hear of the outcome before the state returns to None, and done()
// comes after both.
void QVStorageSnapshotOperation::main()
{
    const auto localID = *m_kevra->descriptor()->localID();
    // The event delegate is held weakly, so one that has been destroyed is simply passed over.
    if (auto events = m_eventDelegate.lock())
        events->storageSnapshotOperationDidStartExportingKevra(*this, *m_kevra);
    m_collaborators.kevraManager->setExportStateForKevraWithLocalID(QVKevraExportStateSnapshot, localID);

    Error failure;
    // The && chain stops at the first step that fails, and that step has filled in failure before
    // returning false.
    bool succeeded = createStagingFolder(&failure) && writeDescriptor(&failure) && packageFiles(&failure);
    // createStagingFolder records the path before it makes the folder, so a failure there is
    // cleaned up too. By now a successful zip has been moved out. An error during the removal does
    // not change the outcome.
    if (auto staging = stagingPath()) {
        std::error_code ignored;
        std::filesystem::remove_all(*staging, ignored);
    }

    if (succeeded) {
        if (auto delegate = this->delegate())
            delegate->ioOperationDidFinish(*this);
        if (auto events = m_eventDelegate.lock())
            events->storageSnapshotOperationDidFinishExportingKevra(*this, *m_kevra);
    } else {
        {
            // Stored before the listeners are told, so error() already answers inside their
            // callbacks. The inner scope releases the lock before they run; holding it would block
            // them in error().
            std::lock_guard guard(m_lock);
            m_error = failure;
        }
        if (auto delegate = this->delegate())
            delegate->ioOperationDidFailWithError(*this, failure);
        if (auto events = m_eventDelegate.lock())
            events->storageSnapshotOperationDidFailToExportKevra(*this, *m_kevra, failure);
    }
    m_collaborators.kevraManager->setExportStateForKevraWithLocalID(QVKevraExportStateNone, localID);
    done();
}

bool QVStorageSnapshotOperation::createStagingFolder(Error* error)
{
    const auto& env = m_collaborators.environment;
    auto parent = env.temporaryDirectory ? env.temporaryDirectory() : std::filesystem::temp_directory_path();
    // A fresh UUID in the name keeps snapshots that run at the same time out of each other's
    // folders.
    auto staging = parent / ((env.uuid ? env.uuid() : pf::uuidString()) + ".storagesnapshot");
    {
        std::lock_guard guard(m_lock);
        m_stagingPath = staging;
    }
    auto created = m_collaborators.fileManager->createDirectoryAtPath(staging, true);
    if (!created)
        return failWith(error, QVKevraExporterErrorStagingFolder, created.error());
    return true;
}

// The values go from dictionary to model to JSON to bytes. A failure at any of these stages is
// reported under the same code, with that stage's own error beneath it.
bool QVStorageSnapshotOperation::writeDescriptor(Error* error)
{
    const auto& env = m_collaborators.environment;
    // localID and storageID can be dereferenced below because the constructor required them. The
    // oid may be missing and is then written as the text "(null)".
    auto descriptor = *m_kevra->descriptor();
    // Read once, so the test and the use of the account below see the same value even if a
    // sign-out comes between them.
    auto account = m_collaborators.loginManager->userAccount().value();
    PropertyDictionary values {
        { "appVersion", m_collaborators.currentVersion() },
        { "osVersion", m_collaborators.systemInfo->operatingSystemVersion() },
        { "localID", *descriptor.localID() },
        { "oid", descriptor.oid().value_or("(null)") },
        { "storageID", *descriptor.storageID() },
        { "timestamp", QVStorageSnapshotDescriptor::timestampText(env.now ? env.now() : pf::Date::now(), env.timeZone) },
        // Nobody signed in (a sign-out during the job included) counts as user 0.
        { "userID", account ? account->userID() : std::int64_t(0) },
    };
    auto model = QVStorageSnapshotDescriptor::modelWithDictionary(values);
    if (!model)
        return failWith(error, QVKevraExporterErrorDescriptor, model.error());
    auto json = model->JSONDictionary();
    if (!json)
        return failWith(error, QVKevraExporterErrorDescriptor, json.error());
    auto text = qv_dataWithJSONObject(*json);
    if (!text)
        return failWith(error, QVKevraExporterErrorDescriptor, text.error());
    auto written = pf::writeFile(*stagingPath() / "snapshot.json", *text, false);
    if (!written)
        return failWith(error, QVKevraExporterErrorDescriptor, written.error());
    return true;
}

// Needs the snapshot.json that writeDescriptor left in the staging folder. The zip is built beside
// it and goes to the target only after updateEntries has succeeded, so an existing target stays
// untouched while packing can still fail.
bool QVStorageSnapshotOperation::packageFiles(Error* error)
{
    auto staging = *stagingPath();
    auto zipURL = URL::fileURL(staging / "snapshot.zip");
    auto archiver = m_collaborators.archiverFactory->archiverClassForType(std::string("zip"));
    KEVRA_ASSERT(archiver, "the zip archiver");
    auto archive = archiver->archiveWithURL(zipURL, true);
    if (!archive)
        return failWith(error, QVKevraExporterErrorPack, archive.error());

    // The descriptor sits at the top level of the archive, next to the storage folder's subtree.
    std::vector<std::shared_ptr<QVArchiveEntry>> entries;
    if (auto entry = archiver->archiveEntryWithName("snapshot.json", 1, URL::fileURL(staging / "snapshot.json")))
        entries.push_back(std::move(entry));
    auto folder = *m_collaborators.storageUtils->storageFolderURLForStorageID(*m_kevra->descriptor()->storageID()).filePath();
    for (auto& entry : QVArchiveEntriesForContentsOfDirectory(folder, *archiver, 1))
        entries.push_back(std::move(entry));

    auto updated = (*archive)->updateEntries(entries);
    if (!updated)
        return failWith(error, QVKevraExporterErrorPack, updated.error());
    // A target that is not there yet is no reason to fail, so the removal's result is ignored and
    // the move alone decides.
    auto target = *m_url.filePath();
    (void)m_collaborators.fileManager->removeItemAtPath(target);
    auto moved = m_collaborators.fileManager->moveItemAtPath(*zipURL.filePath(), target);
    if (!moved)
        return failWith(error, QVKevraExporterErrorPack, moved.error());
    return true;
}

// --- factory

std::shared_ptr<QVStorageSnapshotOperationFactory> QVStorageSnapshotOperationFactory::create(QVStorageSnapshotCollaborators collaborators)
{
    return std::shared_ptr<QVStorageSnapshotOperationFactory>(new QVStorageSnapshotOperationFactory(std::move(collaborators)));
}

// Repeats the checks of the operation's constructor, so a missing collaborator is caught when the
// factory is made and not at the first snapshot.
QVStorageSnapshotOperationFactory::QVStorageSnapshotOperationFactory(QVStorageSnapshotCollaborators collaborators)
    : m_collaborators(std::move(collaborators))
{
    KEVRA_ASSERT(m_collaborators.storageUtils, "aStorageUtils");
    KEVRA_ASSERT(m_collaborators.archiverFactory, "aArchiverFactory");
    KEVRA_ASSERT(m_collaborators.fileManager, "aFileManager");
    KEVRA_ASSERT(m_collaborators.loginManager, "aLoginManager");
    KEVRA_ASSERT(m_collaborators.systemInfo, "aSystemInfo");
    KEVRA_ASSERT(m_collaborators.currentVersion, "aVersionTracker");
    KEVRA_ASSERT(m_collaborators.kevraManager, "aKevraManager");
}

std::shared_ptr<QVStorageSnapshotOperation> QVStorageSnapshotOperationFactory::storageSnapshotOperationForKevra(const QVKevra& kevra,
    const URL& targetURL)
{
    // The collaborators are copied for each operation, so the factory keeps its own set and can
    // make further operations.
    auto operation = QVStorageSnapshotOperation::create(kevra, targetURL, m_collaborators);
    // weak_from_this needs a factory owned by a shared_ptr, as create provides. The operation does
    // not keep the factory alive: if it is gone by the time main runs, no hooks are raised.
    operation->setEventDelegate(weak_from_this());
    return operation;
}

void QVStorageSnapshotOperationFactory::storageSnapshotOperationDidStartExportingKevra(QVStorageSnapshotOperation&, const QVKevra& kevra)
{
    // The scope must be a named variable to last until the method returns; a temporary would end
    // within its own statement.
    platform::base::HookScope hook(kDidStartHook, { kevra.copy() });
}

void QVStorageSnapshotOperationFactory::storageSnapshotOperationDidFinishExportingKevra(QVStorageSnapshotOperation&, const QVKevra& kevra)
{
    platform::base::HookScope hook(kDidFinishHook, { kevra.copy() });
}

void QVStorageSnapshotOperationFactory::storageSnapshotOperationDidFailToExportKevra(QVStorageSnapshotOperation&, const QVKevra& kevra,
    const Error& error)
{
    // Passes the error after the kevra's copy, where the other two hooks pass the copy alone.
    platform::base::HookScope hook(kDidFailHook, { kevra.copy(), error });
}
