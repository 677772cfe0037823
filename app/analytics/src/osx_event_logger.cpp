#include <app/analytics/osx_event_logger.h>

#include <app/analytics/base_log_descriptor.h>

#include <app/foundation/diagnostics/secret_redactor.h>
#include <app/foundation/environment/version_tracker.h>

#include <platform/base/assert.h>
#include <platform/dispatch/queue.h>
#include <platform/foundation/bundle.h>
#include <platform/foundation/date_formatter.h>
#include <platform/foundation/uuid.h>

#include <eventry/log_line.h>

#include <algorithm>

namespace pf = platform::foundation;

namespace {

eventry::KevraPrivacy kevraPrivacy(QVKevraPrivacy privacy)
{
    switch (privacy) {
    case QVKevraPrivacyPublic:
    case QVKevraPrivacyReusable:
        return eventry::KevraPrivacy::public_;
    case QVKevraPrivacyPrivate:
    case QVKevraPrivacyLocal:
        return eventry::KevraPrivacy::private_;
    default:
        return eventry::KevraPrivacy::hidden;
    }
}

// What a line learns about the kevra it names: ownership and rights fixed when made, the
// rest read from the descriptor when asked.
class QVKevraInfoProviderImpl final : public eventry::KevraInfoProvider {
public:
    QVKevraInfoProviderImpl(QVKevraDescriptor descriptor, eventry::KevraOwnership ownership, eventry::KevraUserRights userRights)
        : m_descriptor(std::move(descriptor))
        , m_ownership(ownership)
        , m_userRights(userRights)
    {
    }

    std::string localID() const override { return m_descriptor.localID().value_or(std::string()); }
    std::optional<std::string> oid() const override { return m_descriptor.oid(); }
    std::optional<std::string> storageID() const override { return m_descriptor.storageID(); }
    eventry::KevraOwnership ownership() const override { return m_ownership; }
    eventry::KevraPrivacy privacy() const override { return kevraPrivacy(m_descriptor.privacy()); }
    // Always synced, also for a kevra never uploaded: the service's reports count it so.
    eventry::KevraType type() const override { return eventry::KevraType::synced; }
    eventry::KevraUserRights userRights() const override { return m_userRights; }

private:
    const QVKevraDescriptor m_descriptor;
    const eventry::KevraOwnership m_ownership;
    const eventry::KevraUserRights m_userRights;
};

} // namespace

QVOSXEventLogger::QVOSXEventLogger(std::shared_ptr<QVStructuredLogger> logger, std::shared_ptr<QVPermissionManager> permissionManager,
    std::shared_ptr<QVLoginManagerProtocol> loginManager, std::shared_ptr<QVSystemInfoProtocol> systemInfo,
    std::shared_ptr<QVConnectionManagerProtocol> connectionManager, std::shared_ptr<QVLocalizer> localizer,
    std::shared_ptr<DateProviderProtocol> dateProvider)
    : m_logger(std::move(logger))
    , m_permissionManager(std::move(permissionManager))
    , m_loginManager(std::move(loginManager))
    , m_systemInfo(std::move(systemInfo))
    , m_connectionManager(std::move(connectionManager))
    , m_localizer(std::move(localizer))
    , m_dateProvider(std::move(dateProvider))
    , m_awaitingDeviceID(std::make_shared<LinesAwaitingDeviceID>())
{
    m_awaitingDeviceID->standIn = pf::uuidString();
    KEVRA_ASSERT(m_logger, "logger");
    KEVRA_ASSERT(m_permissionManager, "permissionManager");
    KEVRA_ASSERT(m_loginManager, "loginManager");
    KEVRA_ASSERT(m_systemInfo, "systemInfo");
    KEVRA_ASSERT(m_connectionManager, "connectionManager");
    KEVRA_ASSERT(m_localizer, "localizer");
    KEVRA_ASSERT(m_dateProvider, "dateProvider");
    // The flag outlives the logger in a delivery already under way on the manager's thread.
    m_reachabilityBinding = m_connectionManager->isReachableSignal().distinctUntilChanged().subscribe(
        [flag = m_isReachable](const bool& reachable) { flag->store(reachable); });
}

QVOSXEventLogger::~QVOSXEventLogger()
{
    m_reachabilityBinding.dispose();
    m_baseLogEntryBindings.dispose();
}

QVLogEntry QVOSXEventLogger::baseLogEntry() const
{
    std::call_once(m_baseLogEntryOnce, [this] {
        m_baseLogEntry = QVBaseLogDescriptor::makeBaseLogEntry(m_systemInfo, m_loginManager, m_connectionManager, m_dateProvider,
            QVCategoryLogField::desktopClientStucturedValue(), m_baseLogEntryBindings);
    });
    return *m_baseLogEntry;
}

std::vector<QVLogFieldBase> QVOSXEventLogger::logFields(const QVKevraDescriptor& descriptor, bool withExtendedInfo) const
{
    std::vector<QVLogFieldBase> fields;
    if (descriptor.storageID())
        fields.push_back(QVKevraFolderIDLogField::logFieldWithFolderID(*descriptor.storageID()));
    if (descriptor.oid()) {
        fields.push_back(QVKevraOIDLogField::logFieldWithOID(*descriptor.oid()));
        if (withExtendedInfo) {
            switch (kevraPrivacy(descriptor.privacy()).caseValue()) {
            case eventry::KevraPrivacy::public_:
                fields.push_back(QVKevraPrivacyLogField::publicValue());
                break;
            case eventry::KevraPrivacy::private_:
                fields.push_back(QVKevraPrivacyLogField::privateValue());
                break;
            case eventry::KevraPrivacy::hidden:
                fields.push_back(QVKevraPrivacyLogField::hiddenValue());
                break;
            }
            fields.push_back(QVKevraTypeLogField::syncedValue());
            fields.push_back(m_permissionManager->canEditKevraWithDescriptor(descriptor) ? QVUserRightsLogField::canEditValue()
                                                                                         : QVUserRightsLogField::canViewValue());
            if (auto account = m_loginManager->userAccount().value()) {
                fields.push_back(descriptor.ownerUserID() != account->userID() ? QVKevraOwnershipLogField::sharedValue()
                                                                               : QVKevraOwnershipLogField::ownedValue());
            }
        }
    } else if (withExtendedInfo) {
        fields.push_back(QVKevraTypeLogField::localValue());
    }
    fields.push_back(QVKevraLocalIDLogField::logFieldWithLocalID(descriptor.localID().value_or(kQVLogFieldNoneValue)));
    return fields;
}

void QVOSXEventLogger::write(const eventry::JSONRepresentable& line) const
{
    std::string text = line.jsonRepresentation();
    const auto& awaiting = m_awaitingDeviceID;
    {
        std::lock_guard guard(awaiting->lock);
        // Behind a line that waits for the id, every later one waits too: the log keeps their order.
        const bool waits = !awaiting->texts.empty() || text.find(eventry::jsonRepresentation(awaiting->standIn)) != std::string::npos;
        if (waits) {
            awaiting->texts.push_back(std::move(text));
            if (!awaiting->awaiting) {
                awaiting->awaiting = true;
                // Away from the caller's thread: this waits for the keychain's read under way.
                platform::dispatch::globalQueue()->async([awaiting, systemInfo = m_systemInfo, logger = m_logger] {
                    const std::string id = eventry::jsonRepresentation(systemInfo->deviceID());
                    std::lock_guard guard(awaiting->lock);
                    const std::string standIn = eventry::jsonRepresentation(awaiting->standIn);
                    for (auto& waiting : awaiting->texts) {
                        for (auto at = waiting.find(standIn); at != std::string::npos; at = waiting.find(standIn, at + id.size()))
                            waiting.replace(at, standIn.size(), id);
                        logger->logString(waiting);
                    }
                    awaiting->texts.clear();
                    awaiting->awaiting = false;
                });
            }
            return;
        }
    }
    m_logger->logString(text);
}

void QVOSXEventLogger::writeEntry(std::vector<QVLogFieldBase> fields, const QVKevra* kevra) const
{
    if (auto descriptor = kevra ? kevra->descriptor() : std::nullopt) {
        auto kevraFields = logFields(*descriptor, true);
        fields.insert(fields.end(), kevraFields.begin(), kevraFields.end());
    }
    m_logger->log(baseLogEntry().logEntryByAddingFields(fields));
}

std::string QVOSXEventLogger::errorCodeText(const Error& error)
{
    return QVSyncAnalyticsHooks::errorCodeText(qv_redactedError(error));
}

void QVOSXEventLogger::preferencesViewDidSelectLanguageCodeIsSystemDefault(QVGeneralPreferencesViewController&,
    const std::string& languageCode, bool)
{
    // The line has no place for the system-default flag.
    write(eventry::LogLine::Settings::SelectLanguage(languageCode, *this));
}

void QVOSXEventLogger::preferencesViewWillRelaunchApplication(QVGeneralPreferencesViewController&)
{
    write(eventry::LogLine::Settings::RestartTheAppToApplyALanguageChange(*this));
}

std::string QVOSXEventLogger::appLanguage() const
{
    return m_localizer->languageCode();
}

std::string QVOSXEventLogger::appVersion() const
{
    // The main bundle and its info are fixed for the process, so the text is read once
    // instead of looked up for every line.
    static const std::string version = [] {
        auto bundle = pf::Bundle::main();
        return (bundle ? qv_currentAppVersion(*bundle) : std::nullopt).value_or("unknown");
    }();
    return version;
}

std::string QVOSXEventLogger::clientDateTime() const
{
    return QVClientDateTimeLogField::text(m_dateProvider->currentDate());
}

std::string QVOSXEventLogger::deviceID() const
{
    if (auto id = m_systemInfo->deviceIDIfRead())
        return *id;
    return m_awaitingDeviceID->standIn;
}

eventry::LogField::NetworkStatusValue QVOSXEventLogger::networkStatus() const
{
    return m_isReachable->load() ? eventry::LogField::NetworkStatusValue::online : eventry::LogField::NetworkStatusValue::offline;
}

std::optional<std::int64_t> QVOSXEventLogger::organizationID() const
{
    auto account = m_loginManager->userAccount().value();
    if (!account || !account->coreOrganization())
        return std::nullopt;
    return account->coreOrganization()->organizationID();
}

std::string QVOSXEventLogger::osVersion() const
{
    std::string version = m_systemInfo->operatingSystemVersion();
    std::string text;
    text.reserve(6 + version.size());
    text.append("Linux_", 6).append(version);
    return text;
}

std::optional<std::int64_t> QVOSXEventLogger::userID() const
{
    auto account = m_loginManager->userAccount().value();
    return account ? std::optional<std::int64_t>(account->userID()) : std::nullopt;
}

std::unique_ptr<eventry::KevraInfoProvider> QVOSXEventLogger::kevraInfoProvider(const QVKevraDescriptor& descriptor) const
{
    auto account = m_loginManager->userAccount().value();
    std::int64_t userID = account ? account->userID() : 0;
    auto ownership = descriptor.ownerUserID() != userID ? eventry::KevraOwnership::shared : eventry::KevraOwnership::owned;
    auto rights = m_permissionManager->canEditKevraWithDescriptor(descriptor) ? eventry::KevraUserRights::canEdit
                                                                              : eventry::KevraUserRights::canView;
    return std::make_unique<QVKevraInfoProviderImpl>(descriptor, ownership, rights);
}

std::optional<std::any> QVOSXEventLogger::stateValue(const std::string& domain, const std::string& key) const
{
    return m_stateMutex.withLock([&]() -> std::optional<std::any> {
        auto table = m_state.find(domain);
        if (table == m_state.end())
            return std::nullopt;
        auto value = table->second.find(key);
        if (value == table->second.end())
            return std::nullopt;
        return value->second;
    });
}

void QVOSXEventLogger::setStateValue(const std::optional<std::any>& value, const std::string& domain, const std::string& key)
{
    m_stateMutex.withLock([&] {
        auto& table = m_state[domain];
        if (value)
            table[key] = *value;
        else
            table.erase(key);
    });
}

void QVOSXEventLogger::registerActiveTimeTracker(const std::string& key, std::shared_ptr<ActiveTimeTracker> tracker)
{
    m_activeTimeTrackersMutex.withLock([&] { m_activeTimeTrackers[key] = std::move(tracker); });
}

double QVOSXEventLogger::getAndResetActiveTimeFor(const std::string& key)
{
    return m_activeTimeTrackersMutex.withLock([&] {
        auto found = m_activeTimeTrackers.find(key);
        if (found == m_activeTimeTrackers.end())
            return 0.0;
        // Time above the cap is dropped.
        double taken = std::min(found->second->activeTime(), ActiveTimeTracker::kMaximumActivityGap);
        found->second->startNewPeriod();
        return taken;
    });
}

void QVOSXEventLogger::resetActiveTimeFor(const std::string& key)
{
    m_activeTimeTrackersMutex.withLock([&] {
        if (auto found = m_activeTimeTrackers.find(key); found != m_activeTimeTrackers.end())
            found->second->startNewPeriod();
    });
}

void QVOSXEventLogger::reportActivityFor(const std::string& key)
{
    m_activeTimeTrackersMutex.withLock([&] {
        if (auto found = m_activeTimeTrackers.find(key); found != m_activeTimeTrackers.end())
            found->second->reportActivity();
    });
}

void QVOSXEventLogger::concludeActiveTimeFor(const std::string& key)
{
    // The logger lives for the process, so the step may hold it plainly.
    platform::dispatch::mainQueue()->async([this, key] { stopTrackingActiveTimeFor(key); });
}

void QVOSXEventLogger::stopTrackingActiveTimeFor(const std::string& key)
{
    m_activeTimeTrackersMutex.withLock([&] {
        auto found = m_activeTimeTrackers.find(key);
        if (found == m_activeTimeTrackers.end())
            return;
        found->second->stop();
        m_activeTimeTrackers.erase(found);
    });
}
