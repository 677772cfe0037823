#pragma once

#include <app/analytics/base_log_descriptor.h>

#include <app/editor/host/font_manager.h>
#include <app/foundation/services/authorizer.h>
#include <app/library/kevra_descriptor.h>
#include <app/library/permission_manager.h>
#include <app/migration/migration_manager.h>
#include <app/shell/log_descriptor.h>
#include <app/transfer/portable_export_operation.h>

#include <platform/base/hooks.h>

#include <platform/dispatch/queue.h>

#include <any>
#include <atomic>
#include <functional>
#include <optional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The hook-based analytics: installs the hooks of its areas once, when made, on objects that
// exist before it and stay for the run, and follows the authorizer so per-user state goes on
// sign-out. Every line is the base entry plus the area's fields.
class QVLogDescriptor final : public QVBaseLogDescriptor, public QVLogDescriptorProtocol {
public:
    // The watched components, held weakly: the descriptor keeps none of them alive. An absent
    // one leaves its area's hooks out, except where the area cannot work without it.
    struct Components {
        std::weak_ptr<QVPermissionManager> kevraPermissionManager;
        std::weak_ptr<QVFontManager> fontManager;
        // The export factory as its operations see it.
        std::weak_ptr<QVPortableExportOperationEventDelegate> portableExportOperationFactory;
        std::weak_ptr<QVMigrationEventsProtocol> migrationEventsProxy;
        // The dashboard's and the sync engine's hookable objects.
        std::weak_ptr<QVHookable> sidebarViewModel;
        std::weak_ptr<QVHookable> listViewController;
        std::weak_ptr<QVHookable> listCommandFactory;
        std::weak_ptr<QVHookable> syncManager;
        // What the hooks read of the watched objects when they fire, so the areas need none of
        // their types; an absent reader reads as nothing, zero or false.
        std::function<unsigned()> listInfoMode;
        std::function<std::optional<unsigned>()> selectedSidebarIconID;
        std::function<std::size_t()> totalCount;
        std::function<std::size_t()> filteredKevrasCount;
        std::function<std::shared_ptr<QVHookable>()> listAlertController;
        std::function<std::optional<QVKevraDescriptor>(const std::string&)> kevraForLocalID;
        std::function<bool()> isUsernameValid;
        std::function<bool()> isPasswordValid;
    };

    // The funnel marker of a download step that came without an open funnel.
    static constexpr const char* kUnknownProcessID = "unknown";

    // The authorizer and the font manager, export factory and migration events sink are
    // required. The application delegate, if it is hookable, is the shared application's.
    static std::shared_ptr<QVLogDescriptor> create(std::shared_ptr<QVAuthorizerProtocol> authorizer, Collaborators collaborators,
        Components components);
    ~QVLogDescriptor() override;

    const std::shared_ptr<QVAuthorizerProtocol>& authorizer() const { return m_authorizer; }
    const Components& components() const { return m_components; }

    // The standard document fields, in order: folder id, oid, then (extended) privacy, type,
    // rights and ownership, or the type "local" alone offline; last the local id.
    std::vector<QVLogFieldBase> logFieldsFromKevraDescriptor(const QVKevraDescriptor& descriptor, bool extendedInfo) const;

    // Per-user values of the areas, forgotten on sign-out.
    std::map<std::string, std::any> state() const;
    void setStateValue(const std::string& key, std::any value);

    void authorizeWithUserAccount(const QVUserAccount& account);
    void deauthorize();

    // Whether the next session renewal to end is the first since launch.
    bool firstSilentAuthentication() const { return m_firstSilentAuthentication.load(); }

    // The download funnels, one open per kevra, each with its process id (8 upper-case hex
    // digits), and the ids that a priority change superseded ("<localID>_history").
    void enqueueDownloadFunnelForLocalID(const std::string& localID);
    void leaveDownloadFunnelForLocalID(const std::string& localID);
    std::optional<std::string> downloadProcessIDForLocalID(const std::string& localID) const;
    void stashDownloadProcessIDForLocalID(const std::string& localID);
    std::optional<std::string> previousDownloadProcessIDForLocalID(const std::string& localID) const;
    void removePreviousDownloadProcessIDForLocalID(const std::string& localID);
    // Runs after every download step handed over so far has been logged.
    void waitForDownloadLogs() const;

private:
    class Subscriber;
    QVLogDescriptor(std::shared_ptr<QVAuthorizerProtocol> authorizer, Collaborators collaborators, Components components);
    std::weak_ptr<QVLogDescriptor> weakSelf();
    // Logs the base entry with `fields`, if the descriptor is still there.
    static void logFields(const std::weak_ptr<QVLogDescriptor>& weak, std::vector<QVLogFieldBase> fields);
    void listen(bool before, const char* point, platform::base::HookListener listener);

    void setUpInitializationLogs();
    void setUpLaunchLogs();
    void setUpExportLogs();
    void setUpImportLogs();
    void setUpMigrationLogs();
    void setUpDownloadLogs();
    void setUpFilterLogs();
    void setUpHomescreenLogs();
    void setUpHomescreenLogsWithListAlertController(const std::shared_ptr<QVHookable>& alertController);
    void setUpHomescreenLogsWithAppDelegate(const std::shared_ptr<QVHookable>& appDelegate);
    void setUpLoginLogs();
    void deauthorizeDownloadLogs();

    // "view": search while a search with matches shows, else the selected location.
    std::optional<QVLogFieldBase> currentView() const;
    // `fields`, the view when extended, then the document fields.
    void logKevraEntry(std::vector<QVLogFieldBase> fields, const QVKevraDescriptor& descriptor, bool extended);
    // The open funnel's id, or the unknown marker with one diagnostic record.
    std::string processIDForStep(const std::string& localID, const char* step) const;
    // Hands a download step to the descriptor's own queue: the sync manager fires some of
    // them inside its lock, which the kevra lookup must not wait on.
    void onDownloadQueue(std::function<void(QVLogDescriptor&)> step);

    const std::shared_ptr<QVAuthorizerProtocol> m_authorizer;
    const Components m_components;
    std::shared_ptr<Subscriber> m_subscriber;
    std::vector<platform::base::HookToken> m_tokens;
    mutable std::mutex m_stateLock;
    std::map<std::string, std::any> m_state;
    static constexpr const char* kHistorySuffix = "_history";
    // Local id, or local id and the history suffix, to a process id.
    std::map<std::string, std::string> m_downloadState;
    std::atomic<bool> m_firstSilentAuthentication { false };
    std::atomic<bool> m_alertControllerHooked { false };
    std::atomic<bool> m_fetchCycleFailed { false };
    std::shared_ptr<platform::dispatch::SerialQueue> m_downloadQueue;
};
