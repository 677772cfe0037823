#include <app/analytics/log_descriptor.h>

#include "hook_arguments.h"

#include <app/analytics/osx_event_logger.h>
#include <app/foundation/diagnostics/crash_reporter.h>

#include <platform/base/assert.h>
#include <platform/ui/application.h>

#include <filesystem>

using platform::base::HookArguments;
using qv_hook_arguments::argument;
using qv_hook_arguments::errorText;

namespace {

std::uint64_t countArgument(const HookArguments& arguments, std::size_t index)
{
    if (const auto* count = argument<std::int64_t>(arguments, index))
        return *count > 0 ? static_cast<std::uint64_t>(*count) : 0;
    if (const auto* count = argument<std::uint64_t>(arguments, index))
        return *count;
    return 0;
}

// The file names alone: folders above a file may carry the user's name.
std::string joinedFileNames(const std::vector<std::string>& paths)
{
    std::string joined;
    for (const auto& path : paths) {
        if (!joined.empty())
            joined += ",";
        joined += std::filesystem::path(path).filename().string();
    }
    return joined;
}

} // namespace

// Follows the authorizer for the descriptor without keeping it alive: the authorizer holds
// its subscribers for good.
class QVLogDescriptor::Subscriber final : public QVAuthorizable {
public:
    explicit Subscriber(std::weak_ptr<QVLogDescriptor> descriptor) : m_descriptor(std::move(descriptor)) {}
    void authorizeWithUserAccount(const QVUserAccount& account) override
    {
        if (auto descriptor = m_descriptor.lock())
            descriptor->authorizeWithUserAccount(account);
    }
    void deauthorize() override
    {
        if (auto descriptor = m_descriptor.lock())
            descriptor->deauthorize();
    }

private:
    std::weak_ptr<QVLogDescriptor> m_descriptor;
};

std::shared_ptr<QVLogDescriptor> QVLogDescriptor::create(std::shared_ptr<QVAuthorizerProtocol> authorizer, Collaborators collaborators,
    Components components)
{
    KEVRA_ASSERT(authorizer, "authorizer");
    std::shared_ptr<QVLogDescriptor> descriptor(new QVLogDescriptor(std::move(authorizer), std::move(collaborators), std::move(components)));
    descriptor->setUpDownloadLogs();
    descriptor->setUpFilterLogs();
    descriptor->setUpHomescreenLogs();
    descriptor->setUpInitializationLogs();
    descriptor->setUpLoginLogs();
    descriptor->setUpLaunchLogs();
    descriptor->setUpExportLogs();
    descriptor->setUpImportLogs();
    descriptor->setUpMigrationLogs();
    descriptor->m_subscriber = std::make_shared<Subscriber>(descriptor);
    descriptor->m_authorizer->addSubscriber(descriptor->m_subscriber);
    return descriptor;
}

QVLogDescriptor::QVLogDescriptor(std::shared_ptr<QVAuthorizerProtocol> authorizer, Collaborators collaborators, Components components)
    : QVBaseLogDescriptor(std::move(collaborators))
    , m_authorizer(std::move(authorizer))
    , m_components(std::move(components))
{
}

QVLogDescriptor::~QVLogDescriptor()
{
    if (m_subscriber)
        m_authorizer->removeSubscriber(m_subscriber);
    for (auto token : m_tokens)
        platform::base::hooks().remove(token);
}

std::weak_ptr<QVLogDescriptor> QVLogDescriptor::weakSelf()
{
    return std::static_pointer_cast<QVLogDescriptor>(shared_from_this());
}

void QVLogDescriptor::logFields(const std::weak_ptr<QVLogDescriptor>& weak, std::vector<QVLogFieldBase> fields)
{
    if (auto self = weak.lock())
        self->logger()->log(self->baseLogEntry().logEntryByAddingFields(fields));
}

void QVLogDescriptor::listen(bool before, const char* point, platform::base::HookListener listener)
{
    m_tokens.push_back(before ? platform::base::hooks().before(point, std::move(listener))
                              : platform::base::hooks().after(point, std::move(listener)));
}

std::vector<QVLogFieldBase> QVLogDescriptor::logFieldsFromKevraDescriptor(const QVKevraDescriptor& descriptor, bool extendedInfo) const
{
    std::vector<QVLogFieldBase> fields;
    if (descriptor.storageID())
        fields.push_back(QVKevraFolderIDLogField::logFieldWithFolderID(*descriptor.storageID()));
    if (descriptor.oid()) {
        fields.push_back(QVKevraOIDLogField::logFieldWithOID(*descriptor.oid()));
        if (extendedInfo) {
            switch (static_cast<unsigned>(descriptor.privacy())) {
            case QVKevraPrivacyPublic:
            case QVKevraPrivacyReusable:
                fields.push_back(QVKevraPrivacyLogField::publicValue());
                break;
            case QVKevraPrivacyHidden:
                fields.push_back(QVKevraPrivacyLogField::hiddenValue());
                break;
            case QVKevraPrivacyPrivate:
                fields.push_back(QVKevraPrivacyLogField::privateValue());
                break;
            default:
                break; // no word for it
            }
            fields.push_back(QVKevraTypeLogField::syncedValue());
            auto permissions = m_components.kevraPermissionManager.lock();
            fields.push_back(permissions && permissions->canEditKevraWithDescriptor(descriptor) ? QVUserRightsLogField::canEditValue()
                                                                                               : QVUserRightsLogField::canViewValue());
            auto account = collaborators().loginManager->userAccount().value();
            fields.push_back(account && account->userID() == descriptor.ownerUserID() ? QVKevraOwnershipLogField::ownedValue()
                                                                                      : QVKevraOwnershipLogField::sharedValue());
        }
    } else if (extendedInfo) {
        fields.push_back(QVKevraTypeLogField::localValue());
    }
    fields.push_back(QVKevraLocalIDLogField::logFieldWithLocalID(descriptor.localID().value_or(kQVLogFieldNoneValue)));
    return fields;
}

std::map<std::string, std::any> QVLogDescriptor::state() const
{
    std::lock_guard guard(m_stateLock);
    return m_state;
}

void QVLogDescriptor::setStateValue(const std::string& key, std::any value)
{
    std::lock_guard guard(m_stateLock);
    m_state[key] = std::move(value);
}

void QVLogDescriptor::authorizeWithUserAccount(const QVUserAccount&) { }

void QVLogDescriptor::deauthorize()
{
    deauthorizeDownloadLogs();
}

void QVLogDescriptor::deauthorizeDownloadLogs()
{
    // Only the superseded ids go: downloads still running keep logging under theirs.
    std::lock_guard guard(m_stateLock);
    std::erase_if(m_state, [](const auto& entry) { return entry.first.ends_with(kHistorySuffix); });
    std::erase_if(m_downloadState, [](const auto& entry) { return entry.first.ends_with(kHistorySuffix); });
}

// --- launch

void QVLogDescriptor::setUpLaunchLogs()
{
    auto weak = weakSelf();
    // The crash reporter is one per process and fires a fixed point.
    listen(false, QVCrashReporter::kDidEmitWarningHook, [weak](const HookArguments& arguments) {
        const auto* reason = argument<std::string>(arguments, 0);
        logFields(weak, { QVActionLogField::sendValue(), QVObjectLogField::warningValue(), QVTriggerLogField::machineValue(),
                            QVErrorCodeLogField::logFieldWithErrorString(reason ? *reason : std::string()) });
    });
    // The delegate is set before the descriptor is made.
    auto delegate = std::dynamic_pointer_cast<QVHookable>(platform::ui::Application::shared()->delegate());
    log("applicationDidFinishLaunching", delegate,
        { QVActionLogField::startValue(), QVObjectLogField::applicationValue(), QVTriggerLogField::machineValue() }, HookPosition::after);
}

// --- initialisation

void QVLogDescriptor::setUpInitializationLogs()
{
    auto fontManager = m_components.fontManager.lock();
    KEVRA_ASSERT(fontManager, "fontManager");
    auto machine = QVTriggerLogField::machineValue;
    struct Phase {
        const char* selector;
        QVLogFieldBase action;
        QVLogFieldBase object;
        QVLogFieldBase status;
    };
    const Phase phases[] = {
        { "didStartUpdatingFonts", QVActionLogField::loadValue(), QVObjectLogField::fontListValue(), QVStatusLogField::startedValue() },
        { "didFinishUpdatingFonts", QVActionLogField::loadValue(), QVObjectLogField::fontListValue(), QVStatusLogField::successfulValue() },
        // The update's error stays out of the line.
        { "didFailToUpdateFontsWithError", QVActionLogField::loadValue(), QVObjectLogField::fontListValue(), QVStatusLogField::failedValue() },
        { "didStartUpdatingFontList", QVActionLogField::downloadValue(), QVObjectLogField::fontListValue(), QVStatusLogField::startedValue() },
        { "didFinishUpdatingFontList", QVActionLogField::downloadValue(), QVObjectLogField::fontListValue(),
            QVStatusLogField::successfulValue() },
        { "didStartProcessingFontList", QVActionLogField::checkValue(), QVObjectLogField::fontListValue(), QVStatusLogField::startedValue() },
        { "didFinishProcessingFontList", QVActionLogField::checkValue(), QVObjectLogField::fontListValue(),
            QVStatusLogField::successfulValue() },
    };
    std::shared_ptr<QVHookable> target = fontManager;
    for (const auto& phase : phases)
        logBefore(phase.selector, target, { phase.action, phase.object, machine(), phase.status });

    auto weak = weakSelf();
    struct Failure {
        const char* selector;
        QVLogFieldBase action;
    };
    for (const auto& failure : { Failure { "didFailToUpdateFontListWithError", QVActionLogField::downloadValue() },
             Failure { "didFailToProcessFontListWithError", QVActionLogField::checkValue() } }) {
        logBlockWithArgs(failure.selector, target, HookPosition::before, [weak, action = failure.action](const HookArguments& arguments) {
            logFields(weak, { action, QVObjectLogField::fontListValue(), QVTriggerLogField::machineValue(), QVStatusLogField::failedValue(),
                                QVErrorCodeLogField::logFieldWithErrorString(errorText(arguments, 0)) });
        });
    }
    struct Deploy {
        const char* selector;
        QVLogFieldBase status;
    };
    for (const auto& deploy : { Deploy { "didStartDownloadingFontNamed", QVStatusLogField::startedValue() },
             Deploy { "didFinishDownloadingFontNamed", QVStatusLogField::successfulValue() },
             Deploy { "didFailToDownloadFontNamedWithError", QVStatusLogField::failedValue() } }) {
        bool failed = std::string(deploy.selector) == "didFailToDownloadFontNamedWithError";
        logBlockWithArgs(deploy.selector, target, HookPosition::before, [weak, status = deploy.status, failed](const HookArguments& arguments) {
            const auto* name = argument<std::string>(arguments, 0);
            std::vector<QVLogFieldBase> fields { QVActionLogField::deployValue(), QVObjectLogField::fontValue(),
                QVTriggerLogField::machineValue(), status };
            if (failed)
                fields.push_back(QVErrorCodeLogField::logFieldWithErrorString(errorText(arguments, 1)));
            fields.push_back(QVFontNameLogField::logFieldWithFontName(name ? *name : std::string()));
            logFields(weak, std::move(fields));
        });
    }
}

// --- export

void QVLogDescriptor::setUpExportLogs()
{
    KEVRA_ASSERT(m_components.portableExportOperationFactory.lock(), "portableExportOperationFactory");
    auto weak = weakSelf();
    auto platformField = [](const HookArguments& arguments) {
        const auto* platform = argument<QVPortableKevraPlatform>(arguments, 1);
        return !platform || *platform == QVPortableKevraPlatformMac ? QVPortablePlatformsLogField::macValue()
                                                                     : QVPortablePlatformsLogField::windowsValue();
    };
    struct Event {
        const char* point;
        QVLogFieldBase status;
    };
    for (const auto& event : { Event { QVPortableExportOperationFactory::kDidStartHook, QVStatusLogField::startedValue() },
             Event { QVPortableExportOperationFactory::kDidFinishHook, QVStatusLogField::successfulValue() },
             Event { QVPortableExportOperationFactory::kDidFailHook, QVStatusLogField::failedValue() } }) {
        bool failed = std::string(event.point) == QVPortableExportOperationFactory::kDidFailHook;
        listen(true, event.point, [weak, status = event.status, failed, platformField](const HookArguments& arguments) {
            std::vector<QVLogFieldBase> fields { QVActionLogField::exportValue(), QVObjectLogField::portableKevraValue(),
                QVTriggerLogField::machineValue(), status, platformField(arguments) };
            if (failed)
                fields.push_back(QVErrorCodeLogField::logFieldWithErrorString(errorText(arguments, 2)));
            logFields(weak, std::move(fields));
        });
    }
}

// --- import

void QVLogDescriptor::setUpImportLogs()
{
    auto delegate = std::dynamic_pointer_cast<QVHookable>(platform::ui::Application::shared()->delegate());
    if (!delegate)
        return;
    auto weak = weakSelf();
    logBlockWithArgs("didReceiveSystemRequestToOpenKvbFilesAtPaths", delegate, HookPosition::before, [weak](const HookArguments& arguments) {
        const auto* paths = argument<std::vector<std::string>>(arguments, 0);
        logFields(weak, { QVActionLogField::importValue(), QVObjectLogField::kvbValue(), QVTriggerLogField::dragndropValue(),
                            QVFileNameLogField::logFieldWithFileName(paths ? joinedFileNames(*paths) : std::string()) });
    });
    logBefore("didSelectImportKvbFromMenu", delegate,
        { QVActionLogField::importValue(), QVObjectLogField::kvbValue(), QVTriggerLogField::mainMenuValue() });
}

// --- migration

void QVLogDescriptor::setUpMigrationLogs()
{
    KEVRA_ASSERT(m_components.migrationEventsProxy.lock(), "migrationEventsProxy");
    auto weak = weakSelf();
    // An absent or blank version is "unknown": every value must be text.
    auto version = [](const HookArguments& arguments) {
        const auto* text = argument<std::string>(arguments, 0);
        return QVPreviousDesktopVersionLogField::logFieldWithVersion(text && !text->empty() ? *text : kQVLogFieldUnknownValue);
    };
    auto migrate = [] {
        return std::vector<QVLogFieldBase> { QVActionLogField::migrateValue(), QVObjectLogField::vo5KevrasValue(),
            QVTriggerLogField::machineValue() };
    };
    listen(true, QVMigrationEventsProxy::kDidStartHook, [weak, version, migrate](const HookArguments& arguments) {
        auto fields = migrate();
        fields.push_back(version(arguments));
        fields.push_back(QVStatusLogField::startedValue());
        logFields(weak, std::move(fields));
    });
    listen(true, QVMigrationEventsProxy::kDidEndHook, [weak, version, migrate](const HookArguments& arguments) {
        auto fields = migrate();
        fields.push_back(QVStatusLogField::successfulValue());
        fields.push_back(version(arguments));
        fields.push_back(QVNumLocalKevraOwnLogField::logFieldWithCount(countArgument(arguments, 1)));
        fields.push_back(QVNumSyncedKevraOwnLogField::logFieldWithCount(countArgument(arguments, 2)));
        logFields(weak, std::move(fields));
    });
    listen(true, QVMigrationEventsProxy::kDidEncounterErrorHook, [weak](const HookArguments& arguments) {
        const auto* message = argument<std::string>(arguments, 0);
        logFields(weak, { QVActionLogField::sendValue(), QVObjectLogField::migrationErrorValue(), QVTriggerLogField::machineValue(),
                            QVErrorCodeLogField::logFieldWithErrorString(message ? *message : std::string()) });
    });
}
