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

#include <any>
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
    };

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
    void deauthorizeDownloadLogs();

    const std::shared_ptr<QVAuthorizerProtocol> m_authorizer;
    const Components m_components;
    std::shared_ptr<Subscriber> m_subscriber;
    std::vector<platform::base::HookToken> m_tokens;
    mutable std::mutex m_stateLock;
    std::map<std::string, std::any> m_state;
};
