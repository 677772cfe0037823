#pragma once

#include <app/library/kevra_descriptor.h>

#include <app/foundation/environment/path_locator.h>
#include <app/foundation/values/file_manager.h>

#include <platform/dispatch/lock.h>
#include <platform/reactive/command.h>
#include <platform/reactive/subject.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

// The outbox of one signed-in user: server deletes and renames, kept in memory and in
// "staged_deletes.plist" and "staged_renames.plist" (server id to the descriptor's JSON text)
// from before their first byte leaves until the service has answered them for good: accepted
// (a `true` from the step), or refused in a way that will not change (403, 410, 422, and 404 for
// a rename). An empty completion, a cancelled request or a session already gone is no answer:
// the operation stays for the next commit. A server id has at most one pending operation; the
// newest staged one wins. One operation is never sent twice at once: a send or a commit leaves
// out the kevras another send has on its way.
class QVRemoteOperationStage final : public std::enable_shared_from_this<QVRemoteOperationStage> {
public:
    // Sends one operation; the signal gives `true` when the service accepted it and fails with
    // the request's error otherwise.
    using CommitBlock = std::function<platform::reactive::Signal<bool>(const QVKevraDescriptor&)>;
    // Told once of each operation the service refused for good, after it has left the outbox.
    using RefusalHandler = std::function<void(const QVKevraDescriptor&, bool deleting, const Error&)>;
    using CommitCommand = platform::reactive::Command<std::monostate, std::monostate>;

    static std::shared_ptr<QVRemoteOperationStage> operationStageWithPathLocator(std::shared_ptr<QVPathLocatorProtocol> pathLocator,
        std::shared_ptr<QVFileManager> fileManager);

    // The descriptor must carry a server id (and, for a rename, the new title).
    void stageRemoteDeleteWithDescriptor(const QVKevraDescriptor& descriptor);
    void stageRemoteRenameWithDescriptor(const QVKevraDescriptor& descriptor);

    // Stages the operation (its file written before anything is sent), then, once subscribed,
    // sends it through its step, after whatever of the same kevra is on its way. It leaves the
    // outbox when the service accepts it and stays for the next commit when the send fails;
    // one already sent by a commit, or replaced by a newer one, is not sent again. The signal
    // is the step's.
    platform::reactive::Signal<bool> sendRemoteDeleteWithDescriptor(const QVKevraDescriptor& descriptor);
    platform::reactive::Signal<bool> sendRemoteRenameWithDescriptor(const QVKevraDescriptor& descriptor);
    // Takes back an operation staged for a change that did not happen; one staged anew since
    // stays. The operation its staging replaced (a rename a delete displaced) comes back.
    void unstageRemoteDeleteWithDescriptor(const QVKevraDescriptor& descriptor);
    void unstageRemoteRenameWithDescriptor(const QVKevraDescriptor& descriptor);

    std::vector<QVKevraDescriptor> deletedDescriptors() const;
    std::vector<QVKevraDescriptor> renamedDescriptors() const;

    void setCommitDeleteBlock(CommitBlock block);
    void setCommitRenameBlock(CommitBlock block);
    void setRefusalHandler(RefusalHandler handler);
    // A refusal the service will not change for the same request: 403, 410, 422, and a 404 of
    // a rename (a delete of a kevra gone is a success).
    static bool isPermanentRefusal(const Error& error, bool deleting);
    // The steps the commit uses, for sending one operation at once; empty until set.
    CommitBlock commitDeleteBlock() const;
    CommitBlock commitRenameBlock() const;
    // Sends what is staged when it starts, but for the kevras a send has on its way: the deletes
    // together, then the renames together, whatever became of the deletes (a server id never has
    // both). Each operation ends on its own answer; one that failed otherwise stays for the next
    // commit, and the commit then fails with the first such error. With nothing staged it writes
    // nothing.
    const std::shared_ptr<CommitCommand>& commitCommand() const { return m_commitCommand; }

    // Writes the files whose content changes with what is staged now; failures are logged and
    // left for the next save. A file read whole that does not parse is moved aside to
    // "<file>.corrupt". One that could not be read stays as it is and is read again (its
    // operations joining the staged ones) before it is written; until it reads and takes a write,
    // what is staged goes to "<file>.pending" beside it, which the next outbox that reads the file
    // takes in. A pending file is taken as newer than the file beside it, so it is rewritten
    // before the file moves on while it cannot be removed; one that cannot be read is read again
    // before anything is written, or else moved aside to "<file>.pending.unread".
    void saveStagedOperations();

    const URL& stagedDeletesFileURL() const { return m_stagedDeletesFileURL; }
    const URL& stagedRenamesFileURL() const { return m_stagedRenamesFileURL; }

private:
    using Staged = std::map<std::string, QVKevraDescriptor>;

    // One of the two files, and what this outbox knows of it.
    struct StageFile {
        StageFile(URL file, URL pending) : url(std::move(file)), pendingURL(std::move(pending)) {}
        URL url;
        // Where staged operations go while `url` cannot be read or written: their file form under
        // "operations", and under "decided" the server ids whose operation (or none) this
        // outbox knows better than the unread file, so that none of its older ones comes back.
        URL pendingURL;
        // What each file holds as far as this outbox knows; none when unknown.
        std::optional<PropertyDictionary> written;
        std::optional<PropertyValue> pendingWritten;
        // The file exists but could not be read: what it holds is unknown, not empty.
        bool unread = false;
        // A pending file is there that the file has not taken in yet, or that was taken in and
        // could not be removed.
        bool pendingPresent = false;
        // The pending file is there but could not be read: what it holds is unknown.
        bool pendingUnread = false;
        std::set<std::string> decided;
        // The last read failure, logged once each time it changes.
        std::string readFailure;
    };

    QVRemoteOperationStage(std::shared_ptr<QVPathLocatorProtocol> pathLocator, std::shared_ptr<QVFileManager> fileManager);
    StageFile& fileOf(bool deletes) { return deletes ? m_deletesFile : m_renamesFile; }
    Staged& stagedOf(bool deletes) { return deletes ? m_stagedDeletes : m_stagedRenames; }
    void load(bool deletes);
    platform::reactive::Signal<std::monostate> commit();
    struct CommitFailure;
    platform::reactive::Signal<std::monostate> sendGroup(
        Staged snapshot, bool deletes, const CommitBlock& block, std::shared_ptr<CommitFailure> failure);
    platform::reactive::Signal<std::monostate> sendGroupNow(
        Staged snapshot, bool deletes, const CommitBlock& block, const std::shared_ptr<CommitFailure>& failure);
    // The step's request for one operation, which leaves the outbox on the service's answer
    // only: its acceptance, or a refusal that will not change (then told to the handler).
    platform::reactive::Signal<bool> answered(platform::reactive::Signal<bool> request, const QVKevraDescriptor& descriptor, bool deletes);
    platform::reactive::Signal<bool> sendAtOnce(const QVKevraDescriptor& descriptor, bool deletes);
    platform::reactive::Signal<bool> sendStaged(const QVKevraDescriptor& descriptor, bool deletes);
    // Removes the operations that were sent, where they are still the staged ones, and writes
    // the file. Takes the lock.
    // True when one of them left. `takenBack`: the change did not happen, and what its staging
    // displaced comes back.
    bool unstage(const Staged& sent, bool deletes, bool takenBack = false);
    bool isStaged(const QVKevraDescriptor& descriptor, bool deletes) const;
    // Reads a file that could not be read before; false while it still cannot be. Its
    // operations join the staged ones but for the server ids decided since. Takes the lock.
    bool readAgainIfUnread(bool deletes);
    // Reads a pending file that could not be read before and takes it in, or moves it aside when
    // it still cannot be read; false while it stays in place unread. Takes the lock.
    bool takeInPendingIfUnread(bool deletes);
    // Takes a pending file's operations in as newer, but for the server ids decided since.
    void takePendingIn(bool deletes, const PropertyValue& pending);
    bool writePending(StageFile& file, const PropertyValue& pending);
    bool removePending(StageFile& file);
    // Writes what is staged of one kind to its file, or beside it while the file cannot be read.
    bool save(bool deletes);

    const std::shared_ptr<QVPathLocatorProtocol> m_pathLocator;
    const std::shared_ptr<QVFileManager> m_fileManager;
    const URL m_stagedDeletesFileURL;
    const URL m_stagedRenamesFileURL;
    mutable platform::dispatch::RecursiveLock m_lock;
    Staged m_stagedDeletes;
    Staged m_stagedRenames;
    StageFile m_deletesFile;
    StageFile m_renamesFile;
    // The server ids with a send on its way, each with what ends when that send has ended.
    std::map<std::string, std::shared_ptr<platform::reactive::ReplaySubject<std::monostate>>> m_sending;
    CommitBlock m_commitDeleteBlock;
    CommitBlock m_commitRenameBlock;
    RefusalHandler m_refusalHandler;
    // What staging an operation replaced of another kind (a rename a delete displaced), by server
    // id: given back when the newer operation is taken back, forgotten when it ends otherwise.
    struct Displaced {
        QVKevraDescriptor by;
        QVKevraDescriptor was;
        bool byDelete;
    };
    // Notes what staging `descriptor` replaces of the other kind. Under the lock.
    void noteDisplaced(const QVKevraDescriptor& descriptor, bool deletes);
    std::map<std::string, Displaced> m_displaced;
    std::shared_ptr<CommitCommand> m_commitCommand;
};
