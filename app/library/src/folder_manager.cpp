/*
 * Keeps the signed-in user's folder list and carries the user's changes to the group service. A
 * change is noted in a file before its request leaves; the answer removes the record, keeps it to
 * be sent again, or leaves it for a refresh to finish. m_serverFolders holds the service's list,
 * and m_folders the same list with pending renames, deletes and moves drawn over it. m_movesLock
 * guards updates of the record files, m_inFlight and m_turns, while the lists are assigned on
 * m_scheduler. m_generation grows at each sign-in and sign-out, so late results do not reach
 * another user's list.
 */
#include <app/library/folder_manager.h>

#include <app/library/change_fate.h>
#include <app/library/descriptor_utils.h>

#include <app/foundation/net/request.h>

#include <platform/base/assert.h>
#include <platform/base/hooks.h>
#include <platform/base/log_sink.h>
#include <platform/foundation/errors.h>
#include <platform/net/http_types.h>

#include <algorithm>
#include <chrono>
#include <random>

using platform::base::HookScope;
using platform::base::LogLevel;
using platform::base::logMessage;
using platform::reactive::Scheduler;
using platform::reactive::Signal;
using platform::reactive::Unit;

namespace {

// The content is the JSON text that QVFolderCacheText makes, whatever the extension says.
constexpr const char* kFolderCacheFileName = "folders.plist";
// Later runs look for unfinished changes under these two names; under a new name, changes already
// noted on disk would no longer be found.
constexpr const char* kPendingMovesFileName = "folder_moves.json";
constexpr const char* kPendingFolderChangesFileName = "folder_changes.json";

// An empty hook body: analytics attaches before and after it.
void fire(const char* point, platform::base::HookArguments arguments)
{
    HookScope hook(point, std::move(arguments));
}

// An empty string stands for a folder without a remote part or without a uuid. Callers that match
// folders by uuid have to treat it as "unknown", not as a value two folders can share.
std::string uuidOf(const QVFolder& folder)
{
    return folder.remoteFolder() && folder.remoteFolder()->uuid() ? *folder.remoteFolder()->uuid() : std::string();
}

// Entries are matched by uuid, not by every field: a refresh may have replaced the entry with
// a newer value of the same folder while the command ran, and both must not stay listed.
std::vector<QVFolder> without(const std::vector<QVFolder>& folders, const QVFolder& folder)
{
    // With an empty uuid only an equal folder is left out. Without that test, removing one folder
    // that has no uuid would take out every other one that has none.
    auto uuid = uuidOf(folder);
    std::vector<QVFolder> kept;
    for (const auto& f : folders)
        if (!(f == folder) && (uuid.empty() || uuidOf(f) != uuid))
            kept.push_back(f);
    return kept;
}

std::vector<QVRemoteKevraMeta> kevrasOf(const std::optional<QVRemoteKevraListResult>& answer)
{
    // An answer without a body lists nothing.
    return answer ? answer->objects() : std::vector<QVRemoteKevraMeta>();
}

// The bool itself is dropped: completion alone counts as success, and an error passes through
// unchanged.
Signal<Unit> asUnit(const Signal<bool>& signal)
{
    return signal.ignoreValues().then(Signal<Unit>::empty());
}

// While finishing what an earlier run left, a refusal for good ends that change and holds no
// other back; in a command the caller is told.
Signal<Unit> passRefusals(const Signal<Unit>& step, bool finishing)
{
    if (!finishing)
        return step;
    // Errors with another fate still pass, so they stop whatever is chained after this step.
    return step.catchError([](const Error& error) {
        return qv_fateOfFailedChange(error, kQVServiceErrorDomain) == QVChangeFate::refused ? Signal<Unit>::empty() : Signal<Unit>::error(error);
    });
}

// The counter separates ids made in one run, even within the same clock tick. The time and the
// random number separate them from ids that an earlier run left in the record files.
std::string newRecordID()
{
    static std::atomic<std::uint64_t> counter { 0 };
    std::random_device device;
    return std::to_string(std::chrono::system_clock::now().time_since_epoch().count()) + "-" + std::to_string(device()) + "-"
        + std::to_string(++counter);
}

} // namespace

// The scheduler made here is serial, so list assignments and redraws queued on it run one at a
// time and in order.
std::shared_ptr<QVFolderManager> QVFolderManager::create(std::shared_ptr<QVGroupService> groupService, std::shared_ptr<QVFileManager> fileManager,
    std::shared_ptr<QVPathLocatorProtocol> pathLocator, std::shared_ptr<QVAuthorizerProtocol> authorizer)
{
    return create(std::move(groupService), std::move(fileManager), std::move(pathLocator), Scheduler::serial("folderManager.scheduler"),
        std::move(authorizer));
}

std::shared_ptr<QVFolderManager> QVFolderManager::create(std::shared_ptr<QVGroupService> groupService, std::shared_ptr<QVFileManager> fileManager,
    std::shared_ptr<QVPathLocatorProtocol> pathLocator, std::shared_ptr<Scheduler> scheduler, std::shared_ptr<QVAuthorizerProtocol> authorizer)
{
    KEVRA_ASSERT(groupService, "aGroupService");
    KEVRA_ASSERT(fileManager, "aFileManager");
    KEVRA_ASSERT(pathLocator, "aPathLocator");
    KEVRA_ASSERT(scheduler, "aScheduler");
    KEVRA_ASSERT(authorizer, "aAuthorizer");
    std::shared_ptr<QVFolderManager> manager(
        new QVFolderManager(std::move(groupService), std::move(fileManager), std::move(pathLocator), std::move(scheduler)));
    // Both steps need a finished object: weak_from_this yields nothing until a shared_ptr owns the
    // manager, so the constructor cannot do this. The commands come before the subscription
    // because a sign-in executes m_refreshFoldersCommand.
    manager->makeCommands();
    authorizer->addSubscriber(manager);
    return manager;
}

// The two record files are built from the member m_pathLocator, as the parameter of that purpose
// has been moved from by then. The class must therefore declare m_pathLocator ahead of them.
QVFolderManager::QVFolderManager(std::shared_ptr<QVGroupService> groupService, std::shared_ptr<QVFileManager> fileManager,
    std::shared_ptr<QVPathLocatorProtocol> pathLocator, std::shared_ptr<Scheduler> scheduler)
    : m_groupService(std::move(groupService))
    , m_fileManager(std::move(fileManager))
    , m_pathLocator(std::move(pathLocator))
    , m_scheduler(std::move(scheduler))
    , m_pendingMoves(m_pathLocator, kPendingMovesFileName)
    , m_pendingFolderChanges(m_pathLocator, kPendingFolderChangesFileName)
{
}

// Asks the locator anew at each call, so the path follows the current user; without a storage root
// for a user there is no path.
std::optional<URL> QVFolderManager::persistedFolderListURL() const
{
    auto root = m_pathLocator->storageRootFolderURLForCurrentUser();
    if (!root)
        return std::nullopt;
    return root->appendingPathComponent(kFolderCacheFileName);
}

void QVFolderManager::authorizeWithUserAccount(const QVUserAccount&)
{
    // Work started under an earlier sign-in compares its own number with this one and leaves the
    // list alone when they differ.
    auto generation = ++m_generation;
    auto cached = loadCachedFolders();
    std::weak_ptr<QVFolderManager> weak = weak_from_this();
    // Queued before the refresh starts, so the cache always shows before the server's list.
    m_scheduler->perform([weak, cached = std::move(cached), generation] {
        // If the sign-in made the number 5 and a sign-out made it 6 before this block ran, the
        // cached list is not shown.
        if (auto self = weak.lock(); self && self->m_generation == generation)
            self->assignFolders(cached);
    });
    m_refreshFoldersCommand->execute();
}

// Takes the list off the screen but not off the disk: the cache file and the pending records stay
// for the user's next sign-in.
void QVFolderManager::deauthorize()
{
    auto generation = ++m_generation;
    std::weak_ptr<QVFolderManager> weak = weak_from_this();
    m_scheduler->perform([weak, generation] {
        if (auto self = weak.lock(); self && self->m_generation == generation)
            self->assignFolders(std::nullopt);
    });
}

// Needs a signed-in user, as the assertion on the path shows. A missing file gives an empty list
// without a log line, while text that cannot be read as folders is logged and also gives an empty
// list.
std::vector<QVFolder> QVFolderManager::loadCachedFolders() const
{
    auto url = persistedFolderListURL();
    KEVRA_ASSERT(url.has_value(), "fileURL");
    auto text = m_fileManager->qv_stringWithContentsOfURL(*url, QVStringEncoding::UTF8);
    if (!text)
        return {};
    auto folders = QVFoldersFromCacheText(*text);
    if (!folders) {
        logMessage(LogLevel::Warning, "couldn't read the folder cache " + url->absoluteString() + ": " + folders.error().description());
        return {};
    }
    // The move takes the list out of the Expected instead of copying it.
    return std::move(*folders);
}

// Takes the service's list, or no value when nobody is signed in; an empty list is a signed-in
// user without folders. Publishing comes before writing the cache, so a failed write costs the
// cache and not the list on show. Callers run this on m_scheduler, where refresh results, command
// results and sign-outs take their turn.
void QVFolderManager::assignFolders(Folders folders)
{
    if (!folders) {
        // Clearing this as well keeps a later republish from bringing the signed-out user's
        // folders back.
        m_serverFolders.reset();
        m_folders.setValue(std::nullopt);
        return;
    }
    auto sorted = qv_sortedByFolderName(std::move(*folders));
    m_serverFolders = sorted;
    // Sorted a second time because a pending rename can move a folder: "Alpha" waiting to become
    // "Zeta" has to leave the first place.
    m_folders.setValue(qv_sortedByFolderName(withPendingMoves(sorted)));
    auto url = persistedFolderListURL();
    if (!url)
        return;
    // The cache holds the server's list: the pending moves are shown from their own record.
    auto text = QVFolderCacheText(sorted);
    if (!text) {
        logMessage(LogLevel::Warning, "couldn't turn the folder list into JSON: " + text.error().description());
        return;
    }
    // A user's first sign-in lists the folders before anything else was stored for the user:
    // the storage root is made here, as the server list's writer makes it, or the list the
    // server gave would never reach the cache.
    if (auto file = url->filePath(); file && !m_fileManager->isDirectoryAtPath(file->parent_path()))
        (void)m_fileManager->createDirectoryAtPath(file->parent_path(), true);
    // A failed write leaves the previous file, if any.
    if (auto written = m_fileManager->qv_writeStringToURL(*text, *url, true, QVStringEncoding::UTF8); !written)
        logMessage(LogLevel::Warning, "couldn't write the folder cache " + url->absoluteString() + ": " + written.error().description());
}

// Draws the shown list anew from the last service list and the records now on file. It runs after
// a change is noted and again after one fails: once a refused change has lost its record, the
// folder looks as the service has it. Nothing is written, and without a signed-in user nothing
// happens.
void QVFolderManager::republish()
{
    if (m_serverFolders)
        m_folders.setValue(qv_sortedByFolderName(withPendingMoves(*m_serverFolders)));
}


namespace {

// Gives no value for a record it cannot use. Senders pass over such a record, and the methods that
// rewrite the file copy it unchanged, so it is not lost.
std::optional<QVFolderManager::Move> moveFromRecord(const Json::Value& record)
{
    // The object test has to come first, as jsoncpp does not allow looking up a key in an array or
    // a string.
    if (!record.isObject() || !record["folder"].isString() || !record["oid"].isString() || !record["move"].isString())
        return std::nullopt;
    QVFolderManager::Move move { record["move"].asString() == "add", record["folder"].asString(), record["oid"].asString(), record["kevra"] };
    // A record of an earlier program has no id and may have left: its fate is untold.
    move.id = record["id"].isString() ? record["id"].asString() : "+" + move.target();
    // Without the mark the move counts as sent, so an addition is looked for in the folder before
    // it goes again. The id made up from the target above is the same at each reading, which lets
    // updateMove find the record later.
    move.sent = record["sent"].isBool() ? record["sent"].asBool() : true;
    move.looksFirst = record["looksFirst"].isBool() && record["looksFirst"].asBool();
    return move;
}

// The counterpart of moveFromRecord. A record is rewritten through this whenever its state
// changes, so a field read there but not written here would vanish at the first update.
Json::Value recordOfMove(const QVFolderManager::Move& move)
{
    Json::Value record(Json::objectValue);
    record["move"] = move.adding ? "add" : "remove";
    record["folder"] = move.folderUUID;
    record["oid"] = move.oid;
    if (move.adding && !move.kevra.isNull())
        record["kevra"] = move.kevra;
    record["id"] = move.id;
    record["sent"] = move.sent;
    // Written only when set, since a missing mark reads as false.
    if (move.looksFirst)
        record["looksFirst"] = true;
    return record;
}

// Gives no value for a record that could not be turned into a request. As with moves, such records
// stay in the file and are passed over.
std::optional<QVFolderManager::FolderChange> folderChangeFromRecord(const Json::Value& record)
{
    using Change = QVFolderManager::FolderChange;
    if (!record.isObject() || !record["change"].isString() || !record["id"].isString())
        return std::nullopt;
    Change change;
    const auto kind = record["change"].asString();
    if (kind == "create")
        change.kind = Change::create;
    else if (kind == "rename")
        change.kind = Change::rename;
    else if (kind == "delete")
        change.kind = Change::remove;
    else
        return std::nullopt;
    change.id = record["id"].asString();
    change.folderUUID = record["folder"].isString() ? record["folder"].asString() : std::string();
    change.name = record["name"].isString() ? record["name"].asString() : std::string();
    // A create and a rename carry the name in their request. A delete may lack one, as its name
    // serves only to tell the user about a refusal.
    if ((change.kind == Change::create || change.kind == Change::rename) && change.name.empty())
        return std::nullopt;
    // A create has no uuid yet, because the service gives it; the other two kinds cannot say which
    // folder they mean without it.
    if (change.kind != Change::create && change.folderUUID.empty())
        return std::nullopt;
    // A missing mark counts as sent, the careful reading: a create is then looked for in the
    // service's list before it is made again.
    change.sent = !record["sent"].isBool() || record["sent"].asBool();
    change.noted = record["noted"].isInt64() ? record["noted"].asInt64() : 0;
    // A record without this list iterates over nothing, which leaves known empty.
    for (const auto& uuid : record["known"])
        if (uuid.isString())
            change.known.push_back(uuid.asString());
    return change;
}

Json::Value recordOfFolderChange(const QVFolderManager::FolderChange& change)
{
    using Change = QVFolderManager::FolderChange;
    Json::Value record(Json::objectValue);
    record["change"] = change.kind == Change::create ? "create" : change.kind == Change::rename ? "rename" : "delete";
    record["id"] = change.id;
    if (!change.folderUUID.empty())
        record["folder"] = change.folderUUID;
    if (!change.name.empty())
        record["name"] = change.name;
    record["sent"] = change.sent;
    // These two fields describe the moment the create was noted. The known uuids later tell a
    // folder that this create made from one of the same name that was there before.
    if (change.kind == Change::create) {
        record["noted"] = Json::Int64(change.noted);
        Json::Value known(Json::arrayValue);
        for (const auto& uuid : change.known)
            known.append(uuid);
        record["known"] = known;
    }
    return record;
}

// The name is replaced in the JSON form and the model is built again from it, so the other mapped
// properties and the kevra list carry over. Without a remote part, or when a conversion fails,
// there is no result and the caller has to choose what to show.
std::optional<QVFolder> renamed(const QVFolder& folder, const std::string& name)
{
    if (!folder.remoteFolder())
        return std::nullopt;
    auto json = folder.remoteFolder()->JSONDictionary();
    if (!json)
        return std::nullopt;
    (*json)["name"] = name;
    auto remote = QVRemoteFolder::modelFromJSONDictionary(*json);
    if (!remote)
        return std::nullopt;
    return QVFolder::folderWithRemoteFolder(*remote, folder.remoteKevras());
}

// The record of `id` in `file` changed in place, or left out when `change` says so; the file is
// written only when it holds that record.
template <typename Record>
void updateRecord(QVPendingChangeFile& file, const std::string& id, std::optional<Record> (*read)(const Json::Value&),
    Json::Value (*write)(const Record&), const std::function<bool(Record&)>& change)
{
    // The callers hold m_movesLock around this whole function, since a record staged between the
    // read and the write would be overwritten. The change callback therefore runs with the lock
    // held.
    Json::Value kept(Json::arrayValue);
    bool found = false;
    for (const auto& record : file.read()) {
        auto staged = read(record);
        // A record that cannot be read has no id to match, so it falls through and is kept as it
        // is.
        if (staged && staged->id == id) {
            found = true;
            if (change(*staged))
                kept.append(write(*staged));
            continue;
        }
        kept.append(record);
    }
    if (found)
        (void)file.write(kept);
}

} // namespace

// Draws the noted changes over a list without touching the service or the files. Folder changes go
// first and moves second, each in file order, so of two renames of one folder the later one shows.
// A record stays drawn for as long as it is on file, whether it waits, is on its way or has lost
// its answer.
std::vector<QVFolder> QVFolderManager::withPendingMoves(std::vector<QVFolder> folders) const
{
    for (const auto& record : m_pendingFolderChanges.read()) {
        auto change = folderChangeFromRecord(record);
        // A create is not drawn: until the service answers there is no uuid to list the folder
        // under.
        if (!change || change->kind == FolderChange::create)
            continue;
        for (auto it = folders.begin(); it != folders.end(); ++it) {
            if (uuidOf(*it) != change->folderUUID)
                continue;
            if (change->kind == FolderChange::remove) {
                // Erasing invalidates the iterator, so the break below has to leave the loop
                // before it is advanced.
                folders.erase(it);
            } else if (auto shown = renamed(*it, change->name)) {
                *it = std::move(*shown);
            }
            break;
        }
    }
    for (const auto& record : m_pendingMoves.read()) {
        auto move = moveFromRecord(record);
        if (!move)
            continue;
        for (auto& folder : folders) {
            if (uuidOf(folder) != move->folderUUID)
                continue;
            auto kevras = folder.remoteKevras();
            auto listed = std::find_if(kevras.begin(), kevras.end(), [&](const QVRemoteKevraMeta& k) { return k.oid() == move->oid; });
            // A move changes the list only where it still makes a difference. Adding a kevra the
            // service already lists, or removing one it no longer lists, leaves the folder as it
            // is, so a refreshed list does not show a kevra twice.
            if (!move->adding && listed != kevras.end()) {
                std::erase_if(kevras, [&](const QVRemoteKevraMeta& k) { return k.oid() == move->oid; });
            } else if (move->adding && listed == kevras.end()) {
                auto meta = QVRemoteKevraMeta::modelFromJSONDictionary(move->kevra);
                // When no entry can be built from the noted description, the addition is not
                // drawn, but its record stays and is sent all the same.
                if (!meta)
                    continue;
                kevras.push_back(std::move(*meta));
            } else {
                continue;
            }
            folder = folder.folderByReplacingRemoteKevras(std::move(kevras));
        }
    }
    return folders;
}

// Notes a move so that a target holds at most the wish on its way and the newest wish after it.
// The result tells whether the file was written; on false the caller must not send. Reading,
// deciding and writing happen under one lock, or two commands could each drop the other's record.
bool QVFolderManager::stageMove(const Move& move)
{
    std::lock_guard guard(m_movesLock);
    Json::Value kept(Json::arrayValue);
    bool joined = false;
    bool cancelled = false;
    bool othersKept = false;
    auto noted = move;
    for (const auto& record : m_pendingMoves.read()) {
        auto staged = moveFromRecord(record);
        if (!staged || staged->target() != move.target()) {
            // Records of other targets and unreadable ones are carried over in their order.
            kept.append(record);
            continue;
        }
        if (m_inFlight.count(staged->id)) {
            // On its way: its answer settles it, and the same wish again is that one.
            kept.append(record);
            joined = staged->adding == move.adding;
            othersKept = true;
            continue;
        }
        // Not sent yet, or its answer was lost: the newer wish takes its place. An addition
        // asked again after its answer was lost is looked for before it goes; the opposite of
        // one that never left undoes it, and neither goes.
        if (staged->sent && staged->adding && move.adding)
            noted.looksFirst = true;
        cancelled = !staged->sent && staged->adding != move.adding;
    }
    // With an addition on its way and a removal waiting, a new addition drops the removal and
    // joins the one on its way, so nothing is appended. With just an unsent addition on file, a
    // removal drops it and leaves no record; sendMoves then finds nothing to send and completes.
    if (!joined && !(cancelled && !othersKept))
        kept.append(recordOfMove(noted));
    return m_pendingMoves.write(kept);
}

// Notes a rename, delete or create, and tells whether the file was written. If a rename to "A"
// still waits when "B" is asked for, only "B" stays on file; if "A" is already on its way, both
// stay, and "B" goes after it.
bool QVFolderManager::stageFolderChange(const FolderChange& change)
{
    std::lock_guard guard(m_movesLock);
    Json::Value kept(Json::arrayValue);
    bool joined = false;
    for (const auto& record : m_pendingFolderChanges.read()) {
        auto staged = folderChangeFromRecord(record);
        if (!staged || staged->target() != change.target() || m_inFlight.count(staged->id)) {
            // A second delete of a folder whose delete is on its way adds no record: the first
            // one's answer settles both.
            if (staged && staged->target() == change.target() && staged->kind == FolderChange::remove && change.kind == FolderChange::remove)
                joined = true;
            kept.append(record);
            continue;
        }
        // A newer rename, or a delete, takes the place of what waits for the folder.
    }
    if (!joined)
        kept.append(recordOfFolderChange(change));
    return m_pendingFolderChanges.write(kept);
}

// The callback changes the record in place and returns true to keep it or false to drop it. An id
// no longer on file changes nothing, which makes a late update harmless.
void QVFolderManager::updateMove(const std::string& id, const std::function<bool(Move&)>& change)
{
    std::lock_guard guard(m_movesLock);
    updateRecord<Move>(m_pendingMoves, id, moveFromRecord, recordOfMove, change);
}

// Drops an answered move together with the older records of its target. With a lost addition, this
// answered removal and a newer addition on file in that order, only the newer addition is left.
void QVFolderManager::forgetAnsweredMove(const std::string& id)
{
    std::lock_guard guard(m_movesLock);
    auto records = m_pendingMoves.read();
    std::optional<std::string> target;
    for (const auto& record : records)
        if (auto staged = moveFromRecord(record); staged && staged->id == id)
            target = staged->target();
    // Without the record there is no target to compare with, so the file stays as it is.
    if (!target)
        return;
    // The answered move is the service's state now: what was left before it for the same kevra
    // and folder (an earlier request whose answer was lost) is behind it, not to be finished.
    Json::Value kept(Json::arrayValue);
    bool reached = false;
    for (const auto& record : records) {
        auto staged = moveFromRecord(record);
        if (staged && staged->id == id) {
            reached = true;
            continue;
        }
        // Position in the file decides what is older: records after the answered one are newer
        // wishes and stay. A move on its way stays too, as its own answer settles it.
        if (!reached && staged && staged->target() == *target && !m_inFlight.count(staged->id))
            continue;
        kept.append(record);
    }
    (void)m_pendingMoves.write(kept);
}

// The counterpart of updateMove for renames, deletes and creates, with the same meaning of the
// callback's result.
void QVFolderManager::updateFolderChange(const std::string& id, const std::function<bool(FolderChange&)>& change)
{
    std::lock_guard guard(m_movesLock);
    updateRecord<FolderChange>(m_pendingFolderChanges, id, folderChangeFromRecord, recordOfFolderChange, change);
}

// Chains work on one target so that each piece starts after the one before it has ended, whether
// that one succeeded or failed. m_turns holds the last turn of each target, and a new caller waits
// for that one and puts its own in its place. The order is that of the calls to inTurn, not of the
// subscriptions.
Signal<Unit> QVFolderManager::inTurn(const std::string& target, Signal<Unit> work)
{
    using platform::reactive::ReplaySubject;
    // A replaying subject, because the next caller may subscribe after this turn has completed and
    // must still learn of it.
    auto turn = ReplaySubject<Unit>::create();
    Signal<Unit> before = Signal<Unit>::empty();
    {
        // Reading the last turn and replacing it happen under one lock; otherwise two callers
        // could wait for the same turn and then run side by side.
        std::lock_guard guard(m_movesLock);
        auto& last = m_turns[target];
        if (last)
            before = last->signal().catchTo(Signal<Unit>::empty());
        last = turn;
    }
    std::weak_ptr<QVFolderManager> weak = weak_from_this();
    return before.then(std::move(work)).finally([weak, target, turn] {
        if (auto self = weak.lock()) {
            std::lock_guard guard(self->m_movesLock);
            // Erased only while it is still the last turn. If a later caller has put its own turn
            // here, removing that would let the caller after it start too early.
            if (auto it = self->m_turns.find(target); it != self->m_turns.end() && it->second == turn)
                self->m_turns.erase(it);
        }
        // Sent after the lock is released, since completing may start the next work at once, and
        // that work takes m_movesLock itself.
        turn->sendCompleted();
    });
}

// Builds what the user is told about a change refused for good, from its record on file, so it has
// to run before that record is dropped. No result means there is nothing to tell: the record is
// gone, or the service answered 404 to a delete or a removal.
std::optional<QVRefusedRemoteOperation> QVFolderManager::refusalOf(const std::string& id, const Error& error, bool isMove)
{
    // A folder or a kevra already gone from it is what a delete or a removal asked for.
    const bool gone = qv_HTTPStatusOfError(error) == 404;
    QVRefusedRemoteOperation refusal;
    refusal.error = error;
    std::string folderUUID;
    {
        std::lock_guard guard(m_movesLock);
        std::optional<Move> move;
        std::optional<FolderChange> change;
        // isMove picks the file, since moves and folder changes are kept apart and an id is looked
        // up in just one of them.
        for (const auto& record : (isMove ? m_pendingMoves : m_pendingFolderChanges).read()) {
            if (isMove) {
                if (auto staged = moveFromRecord(record); staged && staged->id == id)
                    move = staged;
            } else if (auto staged = folderChangeFromRecord(record); staged && staged->id == id) {
                change = staged;
            }
        }
        if (move) {
            if (gone && !move->adding)
                return std::nullopt;
            refusal.kind = move->adding ? QVRefusedChangeKind::folderAddition : QVRefusedChangeKind::folderRemoval;
            refusal.oid = move->oid;
            folderUUID = move->folderUUID;
        } else if (change) {
            if (gone && change->kind == FolderChange::remove)
                return std::nullopt;
            refusal.kind = change->kind == FolderChange::create ? QVRefusedChangeKind::folderCreate
                : change->kind == FolderChange::rename          ? QVRefusedChangeKind::folderRename
                                                                : QVRefusedChangeKind::folderDelete;
            // For a delete this is the name saved when it was noted; the folder is no longer in
            // the shown list, because the pending delete hides it.
            refusal.folderName = change->name;
        } else {
            return std::nullopt;
        }
    }
    // A move's record holds just the folder's uuid, so the name comes from the list on show, and
    // stays empty if the folder is not there. A match on a non-empty uuid implies a remote part,
    // which makes the dereference valid.
    if (refusal.folderName.empty())
        for (const auto& folder : m_folders.value().value_or(std::vector<QVFolder>()))
            if (!folderUUID.empty() && uuidOf(folder) == folderUUID && folder.remoteFolder()->name())
                refusal.folderName = *folder.remoteFolder()->name();
    return refusal;
}

// Decides what a failed request leaves on file. An untold fate leaves the record marked as sent,
// notActed keeps it but marks it unsent so that it can simply go again, and a refusal removes it.
void QVFolderManager::settle(const std::string& id, const Error& error, bool isMove)
{
    auto fate = qv_fateOfFailedChange(error, kQVServiceErrorDomain);
    if (fate == QVChangeFate::untold)
        return; // the next refresh finishes it
    // A refusal for good ends the change here, whether a command or the finishing of an earlier
    // run's changes sent it: the user is told, once.
    if (fate == QVChangeFate::refused)
        if (auto refusal = refusalOf(id, error, isMove)) {
            logMessage(LogLevel::Warning, "the service refused a folder change for good (" + error.description() + "): it is not sent again");
            m_refusals->sendNext(*refusal);
        }
    if (isMove)
        updateMove(id, [fate](Move& move) {
            // Matters for the record that is kept: unsent, it may be picked up by the next command
            // on the same target as well as by a refresh.
            move.sent = false;
            return fate == QVChangeFate::notActed;
        });
    else
        updateFolderChange(id, [fate](FolderChange& change) {
            change.sent = false;
            return fate == QVChangeFate::notActed;
        });
}

// Sends one move and brings its record up to date with the answer. The caller has already put the
// id into m_inFlight; it is taken out last, after the record is settled, or another sender could
// pick the record up while it still looks unfinished. An error is passed on after it has been
// settled.
Signal<Unit> QVFolderManager::sendMove(const Move& move)
{
    auto service = m_groupService;
    std::weak_ptr<QVFolderManager> weak = weak_from_this();
    auto release = [weak, id = move.id] {
        if (auto self = weak.lock()) {
            std::lock_guard guard(self->m_movesLock);
            self->m_inFlight.erase(id);
        }
    };
    auto request = move.adding ? asUnit(service->addKevraWithOID(move.oid, move.folderUUID))
                               : asUnit(service->removeKevraWithOID(move.oid, move.folderUUID));
    return request
        .doCompleted([weak, id = move.id] {
            if (auto self = weak.lock())
                self->forgetAnsweredMove(id);
        })
        .doError([weak, id = move.id](const Error& error) {
            if (auto self = weak.lock())
                self->settle(id, error, true);
        })
        .finally(release);
}

Signal<Unit> QVFolderManager::sendMoves(const std::string& target, bool finishing)
{
    std::weak_ptr<QVFolderManager> weak = weak_from_this();
    // Deferred so that the file is read when the turn comes. By then a newer wish may have
    // replaced the one this call was made for, or an opposite one may have cancelled it.
    return Signal<Unit>::defer([weak, target, finishing] {
        auto self = weak.lock();
        if (!self)
            return Signal<Unit>::empty();
        // The first noted move of the target there is something to do for, in order.
        std::optional<Move> next;
        bool untold = false;
        {
            // Picking the move and marking it as on its way share one lock, so two senders cannot
            // take the same record and stageMove sees at once that it may no longer be replaced.
            std::lock_guard guard(self->m_movesLock);
            for (const auto& record : self->m_pendingMoves.read()) {
                auto move = moveFromRecord(record);
                if (!move || move->target() != target || self->m_inFlight.count(move->id))
                    continue;
                if (move->sent && !finishing)
                    continue; // its answer was lost this run: the next refresh finishes it
                next = move;
                untold = move->sent;
                break;
            }
            if (!next)
                return Signal<Unit>::empty();
            self->m_inFlight.insert(next->id);
        }
        auto service = self->m_groupService;
        // Calls this method again for the next record of the target; the chain ends when no usable
        // record is left.
        auto again = [weak, target, finishing] {
            auto self = weak.lock();
            return self ? self->sendMoves(target, finishing) : Signal<Unit>::empty();
        };
        // An addition goes straight out only if no request for it may have left before: untold
        // means that its own answer was lost, and looksFirst that the answer of the addition it
        // replaced was.
        if (!next->adding || (!untold && !next->looksFirst)) {
            // Never sent, or a removal, which may go again whatever became of it.
            if (!untold)
                self->updateMove(next->id, [](Move& move) {
                    move.sent = true;
                    return true;
                });
            // A failure ends the turn; what is left is finished by the next refresh.
            return passRefusals(self->sendMove(*next), finishing).then(again);
        }
        // An addition that may have been made: looked for first, and sent again only when the
        // folder does not list it. Left unsent, the user's move would be lost for good: a
        // request that never reached the service's work is the likelier reason it is missing.
        auto move = *next;
        // The folder's kevras, or none when the folder is gone.
        using Contents = std::optional<std::vector<QVRemoteKevraMeta>>;
        // This path makes a repeated addition depend on what the folder holds now, so a kevra the
        // lost request did add is not added twice.
        return service->getKevrasInFolderWithUUID(move.folderUUID)
            .map([](const std::optional<QVRemoteKevraListResult>& answer) { return Contents(kevrasOf(answer)); })
            .catchError([](const Error& error) {
                // A folder gone ends the addition as its own refusal would.
                if (qv_HTTPStatusOfError(error) == 404)
                    return Signal<Contents>::just(std::nullopt);
                return Signal<Contents>::error(error);
            })
            .flattenMap([weak, move](const Contents& kevras) {
                auto self = weak.lock();
                if (!self)
                    return Signal<Unit>::empty();
                bool listed = false;
                for (const auto& kevra : kevras.value_or(std::vector<QVRemoteKevraMeta>()))
                    listed = listed || kevra.oid() == move.oid;
                // No value means the folder is gone, whereas an empty folder gives an empty list,
                // and the addition is then sent. A kevra already listed means the earlier request
                // did its work; in that case, and with the folder gone, the record is dropped
                // without another request.
                if (listed || !kevras) {
                    self->updateMove(move.id, [](Move&) { return false; });
                    return Signal<Unit>::empty();
                }
                // looksFirst has served its purpose, and the sent mark takes over: if this answer
                // is lost as well, the next refresh looks first again because of it.
                self->updateMove(move.id, [](Move& m) {
                    m.sent = true;
                    m.looksFirst = false;
                    return true;
                });
                return self->sendMove(move);
            })
            .catchError([finishing](const Error& error) { return passRefusals(Signal<Unit>::error(error), finishing); })
            .finally([weak, id = move.id] {
                // Needed when the move was never sent after the lookup. Where sendMove ran, the id
                // is already out of the set and erasing it again does nothing.
                if (auto self = weak.lock()) {
                    std::lock_guard guard(self->m_movesLock);
                    self->m_inFlight.erase(id);
                }
            })
            .then(again);
    });
}

// Sends one folder change whose id the caller has put into m_inFlight. On success its record is
// dropped, on failure settle decides, and the id is released last. For a create or a rename the
// folder the service returns is stored in answer.
Signal<Unit> QVFolderManager::sendFolderChange(const FolderChange& change, const std::shared_ptr<std::optional<QVRemoteFolder>>& answer)
{
    auto keep = [answer](const QVRemoteFolder& remote) {
        // The pointer is null when a refresh finishes old changes, as nobody waits for the folder
        // then.
        if (answer)
            *answer = remote;
    };
    auto service = m_groupService;
    Signal<Unit> request;
    switch (change.kind) {
    case FolderChange::create:
        request = service->createNewFolderWithName(change.name).doNext(keep).ignoreValues().then(Signal<Unit>::empty());
        break;
    case FolderChange::rename:
        request = service->renameFolderWithUUID(change.folderUUID, change.name).doNext(keep).ignoreValues().then(Signal<Unit>::empty());
        break;
    case FolderChange::remove:
        request = asUnit(service->deleteFolderWithUUID(change.folderUUID));
        break;
    }
    std::weak_ptr<QVFolderManager> weak = weak_from_this();
    return request
        .doCompleted([weak, id = change.id] {
            if (auto self = weak.lock())
                self->updateFolderChange(id, [](FolderChange&) { return false; });
        })
        .doError([weak, id = change.id](const Error& error) {
            if (auto self = weak.lock())
                self->settle(id, error, false);
        })
        .finally([weak, id = change.id] {
            if (auto self = weak.lock()) {
                std::lock_guard guard(self->m_movesLock);
                self->m_inFlight.erase(id);
            }
        });
}

// Does for renames, deletes and creates what sendMoves does for moves: takes the first usable
// record of the target, sends it and calls itself again until none is left. With finishing set it
// also takes records whose answer was lost, and refusals do not stop the chain.
Signal<Unit> QVFolderManager::sendFolderChanges(const std::string& target, bool finishing,
    std::shared_ptr<std::optional<QVRemoteFolder>> answer)
{
    std::weak_ptr<QVFolderManager> weak = weak_from_this();
    return Signal<Unit>::defer([weak, target, finishing, answer] {
        auto self = weak.lock();
        if (!self)
            return Signal<Unit>::empty();
        std::optional<FolderChange> next;
        {
            std::lock_guard guard(self->m_movesLock);
            for (const auto& record : self->m_pendingFolderChanges.read()) {
                auto change = folderChangeFromRecord(record);
                if (!change || change->target() != target || self->m_inFlight.count(change->id))
                    continue;
                // In a command, a change whose answer was lost is passed over and left to the next
                // refresh.
                if (change->sent && !finishing)
                    continue;
                next = change;
                break;
            }
            if (!next)
                return Signal<Unit>::empty();
            // Set under the same lock as the choice above, so stageFolderChange no longer replaces
            // this record and no second sender takes it.
            self->m_inFlight.insert(next->id);
        }
        auto again = [weak, target, finishing, answer] {
            auto self = weak.lock();
            return self ? self->sendFolderChanges(target, finishing, answer) : Signal<Unit>::empty();
        };
        if (next->kind != FolderChange::create || !next->sent) {
            // Never sent, or a rename or delete, which may go again (PUT and DELETE).
            self->updateFolderChange(next->id, [](FolderChange& change) {
                change.sent = true;
                return true;
            });
            return passRefusals(self->sendFolderChange(*next, answer), finishing).then(again);
        }
        // A create whose answer was lost is a POST: never sent again blind. The folder it made
        // is one of that name the list did not hold when it was noted; when there is none, it
        // goes again, or the folder the user made would be gone for good.
        auto change = *next;
        // If this request itself fails, the error ends the chain and the record stays as it was,
        // still marked as sent, for a later refresh.
        return self->m_groupService->getFolderList()
            .flattenMap([weak, change, finishing, answer](const QVRemoteFolderListResult& list) {
                auto self = weak.lock();
                if (!self)
                    return Signal<Unit>::empty();
                bool made = false;
                for (const auto& remote : list.objects()) {
                    auto uuid = remote.uuid().value_or("");
                    // Suppose the known list held u1, named "Work". If the service now lists u1
                    // and u2, both named "Work", u2 is taken as the folder this create made; if it
                    // lists just u1, the folder is created again.
                    if (remote.name() == change.name && std::find(change.known.begin(), change.known.end(), uuid) == change.known.end())
                        made = true;
                }
                if (made) {
                    // The found folder needs no entry of its own here: refresh, which starts this
                    // work, fetches the folder list afterwards.
                    self->updateFolderChange(change.id, [](FolderChange&) { return false; });
                    return Signal<Unit>::empty();
                }
                logMessage(LogLevel::Info, "a folder an earlier run may have created is not listed: created again");
                // The record already carries the sent mark, so it goes out without another update.
                return passRefusals(self->sendFolderChange(change, answer), finishing);
            })
            .finally([weak, id = change.id] {
                // Covers the case where the folder was found and no request was sent; after a
                // request the id has already been released.
                if (auto self = weak.lock()) {
                    std::lock_guard guard(self->m_movesLock);
                    self->m_inFlight.erase(id);
                }
            })
            .then(again);
    });
}

// Turns the records on file into one step per target and runs the steps one after another. It is
// deferred, so the files are read when refresh reaches this point and not when the signal is
// built.
Signal<Unit> QVFolderManager::finishPendingChanges()
{
    std::weak_ptr<QVFolderManager> weak = weak_from_this();
    return Signal<Unit>::defer([weak] {
        auto self = weak.lock();
        if (!self)
            return Signal<Unit>::empty();
        std::vector<Signal<Unit>> steps;
        // One step for a target is enough, because it works through the records of that target by
        // itself. The set keeps three noted moves of one kevra in one folder from becoming three
        // steps.
        std::set<std::string> targets;
        // Folders first: a move into a folder deleted meanwhile is then told by its own refusal.
        for (const auto& record : self->m_pendingFolderChanges.read())
            if (auto change = folderChangeFromRecord(record); change && targets.insert(change->target()).second)
                steps.push_back(self->inTurn(change->target(), self->sendFolderChanges(change->target(), true, nullptr)));
        for (const auto& record : self->m_pendingMoves.read())
            if (auto move = moveFromRecord(record); move && targets.insert(move->target()).second)
                steps.push_back(self->inTurn(move->target(), self->sendMoves(move->target(), true)));
        if (!steps.empty())
            logMessage(LogLevel::Info, "finishing the folder changes of " + std::to_string(steps.size()) + " folder(s) or kevra(s) still on their way");
        return Signal<Unit>::concat(std::move(steps));
    });
}
// Applies a command's result to the list. The work's value is delivered on m_scheduler, change
// makes the new list from the current service list, and assignFolders stores, shows and caches it;
// finished runs after that, so hooks fired there see the new list. The generation is taken when
// the command starts, which ties the result to that sign-in.
template <typename Out>
Signal<Out> QVFolderManager::applied(Signal<Out> work, std::function<std::vector<QVFolder>(const std::vector<QVFolder>&, const Out&)> change,
    std::function<void(const Out&)> finished, std::function<void(const Error&)> failed)
{
    std::weak_ptr<QVFolderManager> weak = weak_from_this();
    auto generation = m_generation.load();
    return work.deliverOn(m_scheduler)
        .doNext([weak, generation, change = std::move(change), finished = std::move(finished)](const Out& value) {
            auto self = weak.lock();
            if (!self)
                return;
            // A result of an earlier sign-in belongs to another list; the caller still gets it.
            auto current = self->m_serverFolders;
            // change starts from the service's list and not from the shown one; otherwise changes
            // still pending would end up in the cache as if the service had confirmed them.
            if (self->m_generation == generation && current)
                self->assignFolders(change(*current, value));
            if (finished)
                finished(value);
        })
        .doError([failed = std::move(failed)](const Error& error) {
            if (failed)
                failed(error);
        });
}

// Replaces just the kevra list; the rest of the folder stays as it was handed in. An answer
// without a body gives an empty list.
Signal<QVFolder> QVFolderManager::folderWithKevrasReadAfresh(const QVFolder& folder) const
{
    return m_groupService->getKevrasInFolderWithUUID(uuidOf(folder)).map([folder](const std::optional<QVRemoteKevraListResult>& answer) {
        return folder.folderByReplacingRemoteKevras(kevrasOf(answer));
    });
}

// Finishes pending changes, fetches the folder list, then fetches each folder's kevras and
// collects the folders into one list. An error at any stage means no new list, and the one on show
// stays.
Signal<std::vector<QVFolder>> QVFolderManager::refresh()
{
    auto service = m_groupService;
    // Changes an earlier run left unfinished reach the service before its list is trusted.
    auto fetched = finishPendingChanges().then(service->getFolderList()).flattenMap([service](const QVRemoteFolderListResult& list) {
        std::vector<Signal<QVFolder>> contents;
        for (const auto& remote : list.objects())
            contents.push_back(service->getKevrasInFolderWithUUID(remote.uuid().value_or(""))
                                   .map([remote](const std::optional<QVRemoteKevraListResult>& answer) {
                                       return QVFolder::folderWithRemoteFolder(remote, kevrasOf(answer));
                                   }));
        // All in flight together; the first failure ends the merge and drops the others.
        return Signal<QVFolder>::merge(std::move(contents)).collect();
    });
    std::weak_ptr<QVFolderManager> weak = weak_from_this();
    // Taken before the requests run, so a sign-out or another sign-in during the fetch makes the
    // result miss the list.
    auto generation = m_generation.load();
    return fetched.deliverOn(m_scheduler).doNext([weak, generation](const std::vector<QVFolder>& folders) {
        // The server's list replaces the current one whole, unless the user changed meanwhile.
        if (auto self = weak.lock(); self && self->m_generation == generation)
            self->assignFolders(folders);
    });
}

void QVFolderManager::makeCommands()
{
    // The manager owns the commands, so their blocks hold it weakly; a strong reference would form
    // a cycle and keep it alive for good. Once it is gone, a command yields an empty signal.
    std::weak_ptr<QVFolderManager> weak = weak_from_this();
    m_refreshFoldersCommand = RefreshCommand::create([weak](const std::monostate&) {
        auto self = weak.lock();
        return self ? self->refresh() : Signal<std::vector<QVFolder>>::empty();
    });

    m_createFolderCommand = CreateCommand::create([weak](const std::string& name) {
        KEVRA_ASSERT(!name.empty(), "name");
        auto self = weak.lock();
        if (!self)
            return Signal<QVFolder>::empty();
        fire(kDidStartCreatingFolderHook, { name });
        FolderChange change;
        change.kind = FolderChange::create;
        change.name = name;
        change.id = newRecordID();
        change.noted = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
        // Taken before the request leaves, so the folder it makes cannot be in here;
        // sendFolderChanges relies on that if the answer is lost.
        for (const auto& folder : self->m_folders.value().value_or(std::vector<QVFolder>()))
            change.known.push_back(uuidOf(folder));
        // Without a record, a create with a lost answer could not be recognised later, so a failed
        // write ends the command before any request.
        if (!self->stageFolderChange(change)) {
            Error error(platform::foundation::kFileErrorDomain, platform::foundation::kFileErrorWrite);
            fire(kDidFailCreatingFolderHook, { name, error });
            return Signal<QVFolder>::error(error);
        }
        {
            // Put into the set before it is marked as sent: a refresh that met a create marked as
            // sent but not on its way would take its answer for lost and might create the folder a
            // second time.
            std::lock_guard guard(self->m_movesLock);
            self->m_inFlight.insert(change.id);
        }
        self->updateFolderChange(change.id, [](FolderChange& c) {
            c.sent = true;
            return true;
        });
        auto service = self->m_groupService;
        // Sent directly and not through inTurn, as no earlier change can concern a folder that
        // does not exist yet.
        auto made = service->createNewFolderWithName(name)
                        .doNext([weak, id = change.id](const QVRemoteFolder&) {
                            // The record goes as soon as the service returns the folder, before
                            // applied adds that folder to the list.
                            if (auto self = weak.lock())
                                self->updateFolderChange(id, [](FolderChange&) { return false; });
                        })
                        .doError([weak, id = change.id](const Error& error) {
                            if (auto self = weak.lock())
                                self->settle(id, error, false);
                        })
                        .finally([weak, id = change.id] {
                            if (auto self = weak.lock()) {
                                std::lock_guard guard(self->m_movesLock);
                                self->m_inFlight.erase(id);
                            }
                        })
                        .map([](const QVRemoteFolder& remote) { return QVFolder::folderWithRemoteFolder(remote, {}); });
        return self->applied<QVFolder>(
            made,
            [](const std::vector<QVFolder>& folders, const QVFolder& folder) {
                auto changed = folders;
                // Added at the end without regard to its name, since assignFolders sorts the
                // result.
                changed.push_back(folder);
                return changed;
            },
            [name](const QVFolder&) { fire(kDidFinishCreatingFolderHook, { name }); },
            [name](const Error& error) { fire(kDidFailCreatingFolderHook, { name, error }); });
    });

    // A rename or a delete of one folder: noted, then sent in its turn after the changes of
    // that folder before it.
    auto folderChange = [weak](FolderChange::Kind kind, const QVFolder& folder, const std::string& name,
                            std::shared_ptr<std::optional<QVRemoteFolder>> answer = nullptr) -> std::optional<Signal<Unit>> {
        // There are three outcomes: no value when the change could not be noted, an empty signal
        // when the manager is gone, and otherwise the signal that sends it. The callers fire their
        // failure hook for the first.
        auto self = weak.lock();
        if (!self)
            return Signal<Unit>::empty();
        FolderChange change;
        change.kind = kind;
        change.folderUUID = uuidOf(folder);
        // A delete keeps the folder's name, to tell should it be refused.
        change.name = kind != FolderChange::remove ? name : folder.remoteFolder() ? folder.remoteFolder()->name().value_or("") : std::string();
        change.id = newRecordID();
        if (!self->stageFolderChange(change))
            return std::nullopt;
        // Shows the new name or hides the folder before the service has answered, using the record
        // just written.
        self->m_scheduler->perform([weak] {
            if (auto self = weak.lock())
                self->republish();
        });
        // Not finishing, so a refusal reaches the caller as an error instead of being passed over.
        return self->inTurn(change.target(), self->sendFolderChanges(change.target(), false, std::move(answer)));
    };

    m_deleteFolderCommand = DeleteCommand::create([weak, folderChange](const QVFolder& folder) {
        auto self = weak.lock();
        if (!self)
            return Signal<bool>::empty();
        fire(kDidStartDeletingFolderHook, { folder });
        auto sent = folderChange(FolderChange::remove, folder, std::string());
        if (!sent) {
            Error error(platform::foundation::kFileErrorDomain, platform::foundation::kFileErrorWrite);
            fire(kDidFailDeletingFolderHook, { folder, error });
            return Signal<bool>::error(error);
        }
        // The sent signal completes without a value, while applied changes the list only when a
        // value arrives; the added true is what gets the folder taken out.
        return self->applied<bool>(
            sent->then(Signal<bool>::just(true)), [folder](const std::vector<QVFolder>& folders, const bool&) { return without(folders, folder); },
            [folder](const bool&) { fire(kDidFinishDeletingFolderHook, { folder }); },
            [weak, folder](const Error& error) {
                // After a refusal the record is gone, so this makes the folder appear again. After
                // a lost answer the record is still there and the folder stays hidden until a
                // refresh settles it.
                if (auto self = weak.lock())
                    self->republish();
                fire(kDidFailDeletingFolderHook, { folder, error });
            });
    });

    m_renameFolderCommand = RenameCommand::create([weak, folderChange](const std::pair<QVFolder, std::string>& input) {
        const auto& folder = input.first;
        const auto& name = input.second;
        KEVRA_ASSERT(!name.empty(), "name");
        auto self = weak.lock();
        if (!self)
            return Signal<QVFolder>::empty();
        fire(kDidStartRenamingFolderHook, { folder, name });
        // A box shared with the sender: the sent signal carries no value, so the folder the
        // service returned travels back through this.
        auto answer = std::make_shared<std::optional<QVRemoteFolder>>();
        auto sent = folderChange(FolderChange::rename, folder, name, answer);
        if (!sent) {
            Error error(platform::foundation::kFileErrorDomain, platform::foundation::kFileErrorWrite);
            fire(kDidFailRenamingFolderHook, { folder, name, error });
            return Signal<QVFolder>::error(error);
        }
        // The folder under its new name as the service answered; one folded into a later
        // rename of the same folder before it left is that one's.
        auto renamedFolder = sent->then([folder, name, answer] {
            if (*answer)
                return Signal<QVFolder>::just(QVFolder::folderWithRemoteFolder(**answer, folder.remoteKevras()));
            if (auto local = renamed(folder, name))
                return Signal<QVFolder>::just(*local);
            // Reached when the service's folder did not come back through this command and no
            // renamed copy could be built, for instance because the folder has no remote part.
            return Signal<QVFolder>::error(Error(kQVServiceErrorDomain, -1));
        });
        return self->applied<QVFolder>(
            renamedFolder,
            [folder](const std::vector<QVFolder>& folders, const QVFolder& newFolder) {
                // Taking the old entry out by uuid before adding the new one keeps the folder from
                // being listed under both names.
                auto changed = without(folders, folder);
                changed.push_back(newFolder);
                return changed;
            },
            [folder, name](const QVFolder&) { fire(kDidFinishRenamingFolderHook, { folder, name }); },
            [weak, folder, name](const Error& error) {
                // After a refusal the record is gone, so the redraw brings the old name back.
                if (auto self = weak.lock())
                    self->republish();
                fire(kDidFailRenamingFolderHook, { folder, name, error });
            });
    });

    // The three hook names one kevra command fires, chosen once so that adding and removing can
    // share the code below.
    struct Points {
        const char* start;
        const char* finish;
        const char* fail;
    };
    auto kevraCommand = [weak](bool adding) {
        Points points = adding ? Points { kDidStartAddingKevraHook, kDidFinishAddingKevraHook, kDidFailAddingKevraHook }
                               : Points { kDidStartRemovingKevraHook, kDidFinishRemovingKevraHook, kDidFailRemovingKevraHook };
        return KevraFolderCommand::create([weak, adding, points](const KevraInFolder& input) {
            const auto& kevra = input.first;
            const auto& folder = input.second;
            auto descriptor = kevra ? kevra->descriptor() : std::nullopt;
            // The oid is half of what identifies a move, next to the folder's uuid, so a kevra
            // without one can be neither noted nor sent. A null kevra fails here as well.
            KEVRA_ASSERT(descriptor && descriptor->oid() && !descriptor->oid()->empty(), "kevra.descriptor.oid");
            auto self = weak.lock();
            if (!self)
                return Signal<QVFolder>::empty();
            fire(points.start, { kevra, folder });
            const auto& oid = *descriptor->oid();
            Move move { adding, uuidOf(folder), oid, Json::Value() };
            move.id = newRecordID();
            // An addition carries a description of the kevra, so that withPendingMoves can show it
            // before the service lists it. If none can be made, the move is noted and sent without
            // one.
            if (adding)
                if (auto meta = QVDescriptorUtils::remoteKevraMetaPlaceholderFromDescriptor(*descriptor))
                    if (auto json = meta->JSONDictionary())
                        move.kevra = *json;
            // On disk before the request leaves, or not sent at all.
            if (!self->stageMove(move)) {
                Error error(platform::foundation::kFileErrorDomain, platform::foundation::kFileErrorWrite);
                fire(points.fail, { kevra, folder, error });
                return Signal<QVFolder>::error(error);
            }
            // Shows the kevra in its new place at once, from the record just written and ahead of
            // the answer.
            self->m_scheduler->perform([weak] {
                if (auto self = weak.lock())
                    self->republish();
            });
            // In its turn: after the answer to the move of this kevra and folder before it.
            auto sent = self->inTurn(move.target(), self->sendMoves(move.target(), false));
            // The folder as the server lists it afterwards, not the old list with one change.
            auto reread = sent.then(self->folderWithKevrasReadAfresh(folder));
            // The command succeeds when both the move and the reading after it do; an error from
            // either reaches the failure block below.
            return self->applied<QVFolder>(
                reread,
                [folder](const std::vector<QVFolder>& folders, const QVFolder& newFolder) {
                    auto changed = without(folders, folder);
                    changed.push_back(newFolder);
                    return changed;
                },
                [weak, points, kevra, folder](const QVFolder&) {
                    if (auto self = weak.lock())
                        self->republish();
                    fire(points.finish, { kevra, folder });
                },
                [weak, points, kevra, folder](const Error& error) {
                    // Draws the list without the failed change if its record was dropped. With a
                    // lost answer the record remains, and the move stays on show until a refresh
                    // finishes it.
                    if (auto self = weak.lock())
                        self->m_scheduler->perform([weak] {
                            if (auto self = weak.lock())
                                self->republish();
                        });
                    fire(points.fail, { kevra, folder, error });
                });
        });
    };
    m_addKevraToFolderCommand = kevraCommand(true);
    m_removeKevraFromFolderCommand = kevraCommand(false);
}
