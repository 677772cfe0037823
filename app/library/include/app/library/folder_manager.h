#pragma once

#include <app/library/folder.h>
#include <app/library/group_service.h>
#include <app/library/kevra.h>
#include <app/library/pending_change_file.h>
#include <app/library/refused_change.h>

#include <app/foundation/environment/path_locator.h>
#include <app/foundation/services/authorizer.h>
#include <app/foundation/values/file_manager.h>

#include <platform/reactive/command.h>
#include <platform/reactive/property.h>
#include <platform/reactive/scheduler.h>
#include <platform/reactive/subject.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// The signed-in user's team folders: the list cached in "folders.plist" as soon as a user is
// authorised, then the server's, kept sorted by name and written back to the cache after
// every change. Every change of `folders` is made on the manager's serial scheduler and
// reads the current list there, so changes never overwrite each other.
// Every change bound for the service is noted on disk before its request leaves and forgotten
// only on a definitive answer: adding a kevra to a folder or removing it in the user's
// "folder_moves.json", creating, renaming and deleting a folder in "folder_changes.json";
// meanwhile `folders` shows it as done. The changes to one kevra in one folder, and to one
// folder, go one at a time in the order they were made (a later one waits for the answer to the
// one before, or folds into it). What an earlier run left is finished by the next refresh
// before the server's list is read: what never left is sent; what may have been acted on is
// sent again only where that is harmless (a removal, a rename, a delete); an addition or a
// create is looked for first, done when the service shows it and sent again when it does not,
// never blind.
class QVFolderManager final : public QVAuthorizable, public std::enable_shared_from_this<QVFolderManager> {
public:
    using Folders = std::optional<std::vector<QVFolder>>;
    using KevraInFolder = std::pair<std::shared_ptr<const QVKevra>, QVFolder>;
    using RefreshCommand = platform::reactive::Command<std::monostate, std::vector<QVFolder>>;
    using CreateCommand = platform::reactive::Command<std::string, QVFolder>;
    using DeleteCommand = platform::reactive::Command<QVFolder, bool>;
    using RenameCommand = platform::reactive::Command<std::pair<QVFolder, std::string>, QVFolder>;
    using KevraFolderCommand = platform::reactive::Command<KevraInFolder, QVFolder>;

    // Points analytics may attach to; fired around each change with the command's input and,
    // on failure, the error. The start points fire where the execution starts, the others on
    // the manager's scheduler, a success point after `folders` changed.
    static constexpr const char* kDidStartCreatingFolderHook = "QVFolderManager.didStartCreatingFolderWithName";
    static constexpr const char* kDidFinishCreatingFolderHook = "QVFolderManager.didFinishCreatingFolderWithName";
    static constexpr const char* kDidFailCreatingFolderHook = "QVFolderManager.didFailCreatingFolderWithNameError";
    static constexpr const char* kDidStartDeletingFolderHook = "QVFolderManager.didStartDeletingFolder";
    static constexpr const char* kDidFinishDeletingFolderHook = "QVFolderManager.didFinishDeletingFolder";
    static constexpr const char* kDidFailDeletingFolderHook = "QVFolderManager.didFailDeletingFolderWithError";
    static constexpr const char* kDidStartRenamingFolderHook = "QVFolderManager.didStartRenamingFolderToName";
    static constexpr const char* kDidFinishRenamingFolderHook = "QVFolderManager.didFinishRenamingFolderToName";
    static constexpr const char* kDidFailRenamingFolderHook = "QVFolderManager.didFailRenamingFolderToNameWithError";
    static constexpr const char* kDidStartAddingKevraHook = "QVFolderManager.didStartAddingKevraToFolder";
    static constexpr const char* kDidFinishAddingKevraHook = "QVFolderManager.didFinishAddingKevraToFolder";
    static constexpr const char* kDidFailAddingKevraHook = "QVFolderManager.didFailAddingKevraToFolderWithError";
    static constexpr const char* kDidStartRemovingKevraHook = "QVFolderManager.didStartRemovingKevraFromFolder";
    static constexpr const char* kDidFinishRemovingKevraHook = "QVFolderManager.didFinishRemovingKevraFromFolder";
    static constexpr const char* kDidFailRemovingKevraHook = "QVFolderManager.didFailRemovingKevraFromFolderWithError";

    // On a new serial scheduler "folderManager.scheduler".
    static std::shared_ptr<QVFolderManager> create(std::shared_ptr<QVGroupService> groupService, std::shared_ptr<QVFileManager> fileManager,
        std::shared_ptr<QVPathLocatorProtocol> pathLocator, std::shared_ptr<QVAuthorizerProtocol> authorizer);
    // Subscribes to the authorizer, which keeps the manager from then on.
    static std::shared_ptr<QVFolderManager> create(std::shared_ptr<QVGroupService> groupService, std::shared_ptr<QVFileManager> fileManager,
        std::shared_ptr<QVPathLocatorProtocol> pathLocator, std::shared_ptr<platform::reactive::Scheduler> scheduler,
        std::shared_ptr<QVAuthorizerProtocol> authorizer);

    // "folders": absent while nobody is authorised, otherwise sorted by name. Observers are
    // told on the manager's scheduler, of every assignment.
    const platform::reactive::Property<Folders>& folders() const { return m_folders; }
    const std::shared_ptr<platform::reactive::Scheduler>& scheduler() const { return m_scheduler; }
    const std::shared_ptr<QVPathLocatorProtocol>& pathLocator() const { return m_pathLocator; }
    // The current user's "folders.plist"; none while the user has no storage root.
    std::optional<URL> persistedFolderListURL() const;

    // Each runs one execution at a time; a second one while it runs fails at once with the
    // command's not-enabled error. Failures leave `folders` as it was.
    const std::shared_ptr<RefreshCommand>& refreshFoldersCommand() const { return m_refreshFoldersCommand; }
    // A non-empty name.
    const std::shared_ptr<CreateCommand>& createFolderCommand() const { return m_createFolderCommand; }
    const std::shared_ptr<DeleteCommand>& deleteFolderCommand() const { return m_deleteFolderCommand; }
    const std::shared_ptr<RenameCommand>& renameFolderCommand() const { return m_renameFolderCommand; }
    // The kevra must have a server id; the folder delivered holds the server's list afterwards.
    const std::shared_ptr<KevraFolderCommand>& addKevraToFolderCommand() const { return m_addKevraToFolderCommand; }
    const std::shared_ptr<KevraFolderCommand>& removeKevraFromFolderCommand() const { return m_removeKevraFromFolderCommand; }
    // One move on its way, as "folder_moves.json" records it.
    struct Move {
        bool adding = true;
        std::string folderUUID;
        std::string oid;
        Json::Value kevra; // an addition's kevra as the folder lists it, so it shows at once
        std::string id; // this record's own, so an answer forgets only the move it answers
        bool sent = false; // its request may have left: its fate is untold until answered
        bool looksFirst = false; // asked again after an answer was lost: looked for before it is sent
        std::string target() const { return folderUUID + "/" + oid; }
    };
    // One folder change on its way, as "folder_changes.json" records it.
    struct FolderChange {
        enum Kind { create, rename, remove };
        Kind kind = create;
        std::string folderUUID; // none for a create
        std::string name;       // a create's or a rename's
        std::string id;
        bool sent = false;
        // A create's: when it was noted (seconds since 1970) and the folders listed then, so
        // the folder it made is told from those that were there.
        std::int64_t noted = 0;
        std::vector<std::string> known;
        std::string target() const { return kind == create ? "create:" + id : "folder:" + folderUUID; }
    };
    // The records of the changes still on their way.
    const QVPendingChangeFile& pendingMoves() const { return m_pendingMoves; }
    const QVPendingChangeFile& pendingFolderChanges() const { return m_pendingFolderChanges; }
    // Each change the service refused for good (a create, rename or delete of a folder, an
    // addition to or a removal from one), once, as it leaves its record, on the thread its
    // answer arrived on. A delete or removal answered 404 (already gone) is not one.
    platform::reactive::Signal<QVRefusedRemoteOperation> refusedChanges() const { return m_refusals->signal(); }

    // Shows the cached list, then refreshes. The path locator already follows the user.
    void authorizeWithUserAccount(const QVUserAccount& account) override;
    // `folders` becomes absent; the cache file stays.
    void deauthorize() override;

private:
    QVFolderManager(std::shared_ptr<QVGroupService> groupService, std::shared_ptr<QVFileManager> fileManager,
        std::shared_ptr<QVPathLocatorProtocol> pathLocator, std::shared_ptr<platform::reactive::Scheduler> scheduler);
    void makeCommands();
    std::vector<QVFolder> loadCachedFolders() const;
    // On the scheduler: the server's list as last known (a present one written to the cache),
    // published with the pending moves shown as done.
    void assignFolders(Folders folders);
    std::vector<QVFolder> withPendingMoves(std::vector<QVFolder> folders) const;
    void republish();
    // Notes the move, folded into what is noted for its kevra and folder; false when it did
    // not reach the disk.
    bool stageMove(const Move& move);
    bool stageFolderChange(const FolderChange& change);
    // Rewrites or forgets one record by its id.
    void updateMove(const std::string& id, const std::function<bool(Move&)>& change);
    void updateFolderChange(const std::string& id, const std::function<bool(FolderChange&)>& change);
    // Forgets an answered move and what was left before it for the same kevra and folder.
    void forgetAnsweredMove(const std::string& id);
    // Runs `work` once every change before it of the same target has ended.
    platform::reactive::Signal<platform::reactive::Unit> inTurn(const std::string& target, platform::reactive::Signal<platform::reactive::Unit> work);
    // Sends the target's noted moves in order until none is left to send; `finishing` (a
    // refresh) also settles those an earlier request left untold.
    platform::reactive::Signal<platform::reactive::Unit> sendMoves(const std::string& target, bool finishing);
    platform::reactive::Signal<platform::reactive::Unit> sendMove(const Move& move);
    // A create's or rename's answer goes to `answer`, when given.
    platform::reactive::Signal<platform::reactive::Unit> sendFolderChanges(const std::string& target, bool finishing,
        std::shared_ptr<std::optional<QVRemoteFolder>> answer);
    platform::reactive::Signal<platform::reactive::Unit> sendFolderChange(const FolderChange& change,
        const std::shared_ptr<std::optional<QVRemoteFolder>>& answer);
    // The failure's fate written to the record: forgotten, noted as not sent, or left untold.
    void settle(const std::string& id, const Error& error, bool isMove);
    // What to tell of the record `id` refused for good; none when it is gone or needs no telling.
    std::optional<QVRefusedRemoteOperation> refusalOf(const std::string& id, const Error& error, bool isMove);
    // What an earlier run left, each target in turn.
    platform::reactive::Signal<platform::reactive::Unit> finishPendingChanges();
    // `work` delivered on the scheduler, where `change` makes the new list from the current one
    // (unless a sign-in or sign-out came since it started), then `finished` runs; or `failed`.
    template <typename Out>
    platform::reactive::Signal<Out> applied(platform::reactive::Signal<Out> work,
        std::function<std::vector<QVFolder>(const std::vector<QVFolder>&, const Out&)> change, std::function<void(const Out&)> finished,
        std::function<void(const Error&)> failed);
    platform::reactive::Signal<QVFolder> folderWithKevrasReadAfresh(const QVFolder& folder) const;
    platform::reactive::Signal<std::vector<QVFolder>> refresh();

    const std::shared_ptr<QVGroupService> m_groupService;
    const std::shared_ptr<QVFileManager> m_fileManager;
    const std::shared_ptr<QVPathLocatorProtocol> m_pathLocator;
    const std::shared_ptr<platform::reactive::Scheduler> m_scheduler;
    platform::reactive::Property<Folders> m_folders;
    // The list without the pending moves; on the scheduler only.
    Folders m_serverFolders;
    QVPendingChangeFile m_pendingMoves;
    QVPendingChangeFile m_pendingFolderChanges;
    // Guards both files' read-and-write, the requests on their way and the turns.
    std::mutex m_movesLock;
    // Records whose request this process has on its way: their answer settles them.
    std::set<std::string> m_inFlight;
    // The last change of each target: the next one waits for it to end.
    std::map<std::string, std::shared_ptr<platform::reactive::ReplaySubject<platform::reactive::Unit>>> m_turns;
    // Counts sign-ins and sign-outs, so a result started for one user never reaches another's list.
    std::atomic<std::uint64_t> m_generation { 0 };
    std::shared_ptr<RefreshCommand> m_refreshFoldersCommand;
    std::shared_ptr<CreateCommand> m_createFolderCommand;
    std::shared_ptr<DeleteCommand> m_deleteFolderCommand;
    std::shared_ptr<RenameCommand> m_renameFolderCommand;
    std::shared_ptr<KevraFolderCommand> m_addKevraToFolderCommand;
    std::shared_ptr<KevraFolderCommand> m_removeKevraFromFolderCommand;
    const std::shared_ptr<platform::reactive::Subject<QVRefusedRemoteOperation>> m_refusals
        = platform::reactive::Subject<QVRefusedRemoteOperation>::create();
};
