#pragma once

#include <app/dashboard/list/list_command_services.h>
#include <app/dashboard/list/list_item.h>

#include <app/editor/host/document_controller.h>
#include <app/editor/host/upload_guard.h>
#include <app/foundation/async/hookable.h>
#include <app/foundation/environment/two_level_cache.h>
#include <app/foundation/net/network_session.h>
#include <app/foundation/services/connection_manager.h>
#include <app/foundation/services/thumbnail_manager.h>
#include <app/library/kevra_manager_protocol.h>
#include <app/library/kevra_storage_utils.h>

#include <platform/foundation/date_formatter.h>
#include <platform/foundation/files.h>
#include <platform/reactive/command.h>
#include <platform/reactive/subject.h>
#include <platform/ui/window.h>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

inline constexpr const char* kQVListCommandFactoryErrorDomain = "QVListCommandFactoryErrorDomain";
// A document did not close, so the sign-out stopped before anything was cancelled.
inline constexpr long kQVListCommandFactoryErrorDocumentsStayOpen = -1;

using QVListThumbnailCache = QVTwoLevelImageCache<platform::ui::Image>;

// What the factory asks of the list that shows the kevras (the list view model).
class QVListCommandFactoryDelegate {
public:
    using KevraPtr = std::shared_ptr<const QVKevra>;
    virtual ~QVListCommandFactoryDelegate() = default;
    virtual std::vector<std::shared_ptr<QVListItem>> items() const = 0;
    virtual void updateItemWithKevra(const std::shared_ptr<QVListItem>& item, const KevraPtr& kevra) = 0;
    // True while a sign-out runs.
    virtual const platform::reactive::Property<bool>& loggingOut() const = 0;
    virtual bool appUpdateNeeded() const = 0;
};

// The list's user commands. Each is built on first access and kept, so every observer sees
// every execution, whoever started it. Only the two exports and the snapshot run
// concurrently; executing any other while it runs, or a disabled one, fails at once with
// the command's not-enabled error.
class QVListCommandFactoryProtocol {
public:
    using KevraPtr = std::shared_ptr<const QVKevra>;
    using Unit = platform::reactive::Unit;
    // A number asks to publish the fetched changes when it is not zero; anything else does not.
    using RefreshCommand = platform::reactive::Command<std::any, Unit>;
    using UnitCommand = platform::reactive::Command<Unit, Unit>;
    using RemoveCommand = platform::reactive::Command<KevraPtr, std::monostate>;
    // (kevra, strategy, new title or none)
    using ResolveConflictInput = std::tuple<KevraPtr, unsigned, std::optional<std::string>>;
    using ResolveConflictCommand = platform::reactive::Command<ResolveConflictInput, KevraPtr>;
    using KevraCommand = platform::reactive::Command<KevraPtr, KevraPtr>;
    // (kevra, content XML or none, title or none)
    using ForkInput = std::tuple<KevraPtr, std::optional<std::string>, std::optional<std::string>>;
    using ForkCommand = platform::reactive::Command<ForkInput, KevraPtr>;
    using MoveToSyncedCommand = platform::reactive::Command<KevraPtr, float>;
    using MoveToLocalCommand = platform::reactive::Command<KevraPtr, Unit>;
    // (kevra, destination, ignore missing resources)
    using ExportKvbInput = std::tuple<KevraPtr, platform::foundation::URL, bool>;
    using ExportKvbCommand = platform::reactive::Command<ExportKvbInput, float>;
    // (kevra, destination, ignore missing resources, platforms in export order)
    using ExportPortableInput = std::tuple<KevraPtr, platform::foundation::URL, bool, std::vector<long>>;
    using ExportPortableCommand = platform::reactive::Command<ExportPortableInput, double>;
    using SnapshotCommand = platform::reactive::Command<KevraPtr, float>;

    virtual ~QVListCommandFactoryProtocol() = default;
    virtual const std::shared_ptr<RefreshCommand>& refreshCommand() = 0;
    virtual const std::shared_ptr<UnitCommand>& logoutCommand() = 0;
    virtual const std::shared_ptr<UnitCommand>& abortLogoutCommand() = 0;
    virtual const std::shared_ptr<UnitCommand>& startSearchCommand() = 0;
    virtual const std::shared_ptr<RemoveCommand>& removeKevraCommand() = 0;
    virtual const std::shared_ptr<ResolveConflictCommand>& resolveConflictCommand() = 0;
    virtual const std::shared_ptr<KevraCommand>& duplicateKevraCommand() = 0;
    virtual const std::shared_ptr<ForkCommand>& forkKevraCommand() = 0;
    virtual const std::shared_ptr<MoveToSyncedCommand>& moveToSyncedCommand() = 0;
    virtual const std::shared_ptr<MoveToLocalCommand>& moveToLocalCommand() = 0;
    virtual const std::shared_ptr<ExportKvbCommand>& exportKvbCommand() = 0;
    virtual const std::shared_ptr<ExportPortableCommand>& exportPortableKevraCommand() = 0;
    virtual const std::shared_ptr<SnapshotCommand>& createStorageSnapshotCommand() = 0;
    // The kevras of the library with something the server lacks (changes not sent, a rename or
    // a delete not accepted yet), each once: what a sign-out leaves waiting on this computer.
    virtual std::size_t numberOfKevrasWaitingToBeSent() { return 0; }
};

// Signs out as the sign-out items do, once the user knows what waits: when kevras hold changes
// the server lacks, an alert over `window` says how many and that they are kept on this
// computer, and the sign-out goes on only through its "Sign Out" button. Without a window,
// or with nothing waiting, it signs out at once.
void QVSignOutAskingFirst(const std::shared_ptr<QVListCommandFactoryProtocol>& commands, const std::shared_ptr<platform::ui::Window>& window);

// The one command factory of the process. Commands are built and executed on the main
// thread; completions of the kevra manager and the sync manager may run elsewhere, and the
// commands go on from there. Refresh executions fire the hook point of
// kRefreshCommandSelector (with the input) around their start, for analytics.
class QVListCommandFactory final : public QVListCommandFactoryProtocol,
                                   public QVHookable,
                                   public std::enable_shared_from_this<QVListCommandFactory> {
public:
    static constexpr const char* kRefreshCommandSelector = "refreshCommand";
    // The running edition (2 the Brio edition), asked anew at each use.
    using KindProvider = std::function<unsigned()>;

    // Every collaborator is required; a missing one is a broken precondition named after
    // its argument ("aSyncManager" …). Of the connection manager only its reachability is kept.
    static std::shared_ptr<QVListCommandFactory> create(std::shared_ptr<QVListSyncManagerProtocol> syncManager,
        std::shared_ptr<QVConnectionManagerProtocol> connectionManager, std::shared_ptr<QVKevraManagerProtocol> kevraManager,
        std::shared_ptr<QVListFolderManagerProtocol> folderManager, std::shared_ptr<QVListLoginManagerProtocol> loginManager,
        std::shared_ptr<QVNetworkSessionProtocol> networkSession, std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils,
        std::shared_ptr<QVListThumbnailCache> thumbnailCache, std::shared_ptr<QVThumbnailManagerProtocol> thumbnailManager,
        std::shared_ptr<QVListKevraIOManagerProtocol> kevraIOManager, std::optional<std::string> schemaVersion,
        std::shared_ptr<QVUploadGuard> uploadGuard, std::shared_ptr<QVDocumentController> documentController,
        KindProvider kind = nullptr);

    std::shared_ptr<QVListCommandFactoryDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<QVListCommandFactoryDelegate>& delegate);
    const std::string& schemaVersion() const { return m_schemaVersion; }

    const std::shared_ptr<RefreshCommand>& refreshCommand() override;
    const std::shared_ptr<UnitCommand>& logoutCommand() override;
    const std::shared_ptr<UnitCommand>& abortLogoutCommand() override;
    const std::shared_ptr<UnitCommand>& startSearchCommand() override;
    const std::shared_ptr<RemoveCommand>& removeKevraCommand() override;
    const std::shared_ptr<ResolveConflictCommand>& resolveConflictCommand() override;
    const std::shared_ptr<KevraCommand>& duplicateKevraCommand() override;
    const std::shared_ptr<ForkCommand>& forkKevraCommand() override;
    const std::shared_ptr<MoveToSyncedCommand>& moveToSyncedCommand() override;
    const std::shared_ptr<MoveToLocalCommand>& moveToLocalCommand() override;
    const std::shared_ptr<ExportKvbCommand>& exportKvbCommand() override;
    const std::shared_ptr<ExportPortableCommand>& exportPortableKevraCommand() override;
    const std::shared_ptr<SnapshotCommand>& createStorageSnapshotCommand() override;
    std::size_t numberOfKevrasWaitingToBeSent() override;

    // Stores the image cached under `from` (or the placeholder thumbnail) under `to`.
    void useThumbnailFromLocalThumbnailURLForNewThumbnailURL(const std::optional<platform::foundation::URL>& from,
        const std::optional<platform::foundation::URL>& to);
    // A forced thumbnail download; each image that arrives hands the kevra to its list item.
    void updateThumbnailForKevra(const KevraPtr& kevra);

    // The copy-title format ("general.copiedKevraTitle(ORIGINAL_TITLE:@)") filled with a title.
    static std::string copiedKevraTitle(const std::string& title);
    // A snapshot's file name for a title and a formatted time: path separators, ":" and
    // control characters replaced, no leading dot, at most 200 bytes before ".snapshot".
    static std::string snapshotFileName(const std::string& title, const std::string& time);

private:
    QVListCommandFactory();

    platform::reactive::Signal<bool> refreshEnabledSignal() const;
    std::vector<QVKevraDocument*> kevraDocuments() const;
    // Ends when the document's save completion runs, never delivering a value.
    static platform::reactive::Signal<Unit> saveStep(const std::shared_ptr<platform::ui::Document>& document);
    unsigned kind() const { return m_kind ? m_kind() : 0; }
    // The fork's steps once the copy exists, on the main thread: the copy with its new descriptor.
    Expected<KevraPtr> finishFork(const ForkInput& input, const KevraPtr& duplicate);

    std::shared_ptr<QVListSyncManagerProtocol> m_syncManager;
    platform::reactive::Signal<bool> m_isReachableSignal;
    std::shared_ptr<QVKevraManagerProtocol> m_kevraManager;
    std::shared_ptr<QVListFolderManagerProtocol> m_folderManager;
    std::shared_ptr<QVListLoginManagerProtocol> m_loginManager;
    std::shared_ptr<QVNetworkSessionProtocol> m_networkSession;
    std::shared_ptr<QVKevraStorageUtils> m_kevraStorageUtils;
    std::shared_ptr<QVListThumbnailCache> m_thumbnailCache;
    std::shared_ptr<QVThumbnailManagerProtocol> m_thumbnailManager;
    std::shared_ptr<QVListKevraIOManagerProtocol> m_kevraIOManager;
    std::string m_schemaVersion;
    std::shared_ptr<QVUploadGuard> m_uploadGuard;
    std::shared_ptr<QVDocumentController> m_documentController;
    KindProvider m_kind;

    std::weak_ptr<QVListCommandFactoryDelegate> m_delegate;
    // The delegate as it changes, so refresh follows one set after the command was built.
    std::shared_ptr<platform::reactive::BehaviorSubject<std::weak_ptr<QVListCommandFactoryDelegate>>> m_delegates;

    std::shared_ptr<RefreshCommand> m_refreshCommand;
    std::shared_ptr<UnitCommand> m_logoutCommand;
    std::shared_ptr<UnitCommand> m_abortLogoutCommand;
    std::shared_ptr<UnitCommand> m_startSearchCommand;
    std::shared_ptr<RemoveCommand> m_removeKevraCommand;
    // The removes under way by local id, each with its outcome: a second remove of the same
    // kevra joins the first rather than deleting it twice.
    std::mutex m_removingLock;
    std::map<std::string, std::shared_ptr<platform::reactive::ReplaySubject<std::monostate>>> m_removing;
    std::shared_ptr<ResolveConflictCommand> m_resolveConflictCommand;
    std::shared_ptr<KevraCommand> m_duplicateKevraCommand;
    std::shared_ptr<ForkCommand> m_forkKevraCommand;
    std::shared_ptr<MoveToSyncedCommand> m_moveToSyncedCommand;
    std::shared_ptr<MoveToLocalCommand> m_moveToLocalCommand;
    std::shared_ptr<ExportKvbCommand> m_exportKvbCommand;
    std::shared_ptr<ExportPortableCommand> m_exportPortableKevraCommand;
    std::shared_ptr<SnapshotCommand> m_createStorageSnapshotCommand;
    // Fixed when the snapshot command is first built.
    std::optional<platform::foundation::DateFormatter> m_snapshotDateFormatter;
    platform::foundation::Path m_snapshotFolder;
};
