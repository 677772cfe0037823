/*
 * Gives the update manager a receiver for its events, and the application delegate a descriptor to
 * own. Events flow one way: the manager calls the logger through the delegate interface, and
 * nothing is returned to it. The manager takes its event delegate as a weak pointer, so another
 * owner must keep the logger alive for events to arrive. Both concrete classes take their
 * collaborators at construction, share ownership of them and offer no way to replace them.
 */
#pragma once

#include <app/foundation/diagnostics/logger.h>
#include <app/foundation/environment/localizer.h>
#include <app/foundation/environment/login_manager_protocol.h>
#include <app/foundation/environment/system_info.h>
#include <app/foundation/services/authorizer.h>
#include <app/foundation/services/connection_manager.h>
#include <app/foundation/values/date_provider.h>
#include <app/library/permission_manager.h>
#include <app/shell/update_manager_event_delegate.h>

#include <memory>

// The process's analytics event logger, in its least form until the analytics lines exist:
// it receives the events of the interfaces wired to it and writes nothing yet.
class QVOSXEventLogger final : public QVUpdateManagerEventDelegate {
public:
    // All seven are required.
    QVOSXEventLogger(std::shared_ptr<QVStructuredLogger> logger, std::shared_ptr<QVPermissionManager> permissionManager,
        std::shared_ptr<QVLoginManagerProtocol> loginManager, std::shared_ptr<QVSystemInfoProtocol> systemInfo,
        std::shared_ptr<QVConnectionManagerProtocol> connectionManager, std::shared_ptr<QVLocalizer> localizer,
        std::shared_ptr<DateProviderProtocol> dateProvider);

    // Returns a reference to the member, valid only while this object lives; copy the pointer to
    // keep the logger longer.
    const std::shared_ptr<QVStructuredLogger>& logger() const { return m_logger; }

    // The first argument of each event is an untyped pointer that is not read here, so null is
    // accepted too.
    void updateManagerDidStartManualCheckForUpdates(const void*) override {}
    void updateManagerDidStartAutomaticCheckForUpdates(const void*) override {}
    void updateManagerDidShowUpToDateAlert(const void*) override {}
    // The string is borrowed from the caller; a body that defers its work must copy it first.
    void updateManagerDidShowUpdateAlertForVersion(const void*, const std::string&) override {}
    void updateManagerDidDismissUpdateAlertForVersionWithResult(const void*, const std::string&, UpdateAlertResult) override {}
    void updateManagerDidShowAutoupdateAlertForVersionIsCritical(const void*, const std::string&, bool) override {}
    void updateManagerDidDismissAutoupdateAlertForVersionIsCriticalWithResult(const void*, const std::string&, bool, UpdateAlertResult) override {}
    // Arguments follow the order of the words in the method's name: the switch's new value, the
    // alert's kind, then the version.
    void updateManagerDidSetAutoupdateInAlertOfKindForVersion(const void*, bool, UpdateAlertKind, const std::string&) override {}
    // The update manager's funnel version is "UNKNOWN" when it has no update item, so a body must
    // not assume a parseable version number.
    void updateManagerDidStartUpdateProcessForVersion(const void*, const std::string&) override {}
    // The flag tells whether the download is a delta rather than a full update.
    void updateManagerDidStartDownloadingUpdateWithVersionIsDelta(const void*, const std::string&, bool) override {}
    void updateManagerDidFinishDownloadingUpdateWithVersion(const void*, const std::string&) override {}
    void updateManagerDidFailToDownloadUpdateWithVersionError(const void*, const std::string&, const Error&) override {}
    void updateManagerDidStartExtractingUpdateWithVersion(const void*, const std::string&) override {}
    void updateManagerDidFinishExtractingUpdateWithVersion(const void*, const std::string&) override {}
    void updateManagerDidFailToExtractUpdateWithVersionError(const void*, const std::string&, const Error&) override {}
    void updateManagerWillApplyUpdateWithVersion(const void*, const std::string&) override {}
    void updateManagerDidFailToApplyUpdateWithVersionError(const void*, const std::string&, const Error&) override {}
    void updateManagerDidFinishUpdateProcessForVersion(const void*, const std::string&) override {}
    void updateManagerDidFailUpdateProcessForVersionWithError(const void*, const std::string&, const Error&) override {}
    void updateManagerDidCancelUpdateProcessForVersion(const void*, const std::string&) override {}

private:
    // Shared ownership keeps the seven collaborators alive as long as this object; one that held a
    // shared pointer back would form a cycle that never frees.
    std::shared_ptr<QVStructuredLogger> m_logger;
    std::shared_ptr<QVPermissionManager> m_permissionManager;
    std::shared_ptr<QVLoginManagerProtocol> m_loginManager;
    std::shared_ptr<QVSystemInfoProtocol> m_systemInfo;
    std::shared_ptr<QVConnectionManagerProtocol> m_connectionManager;
    std::shared_ptr<QVLocalizer> m_localizer;
    std::shared_ptr<DateProviderProtocol> m_dateProvider;
};

// What the application delegate holds so the analytics descriptor lives as long as it.
class QVLogDescriptorProtocol {
public:
    // Virtual so that deleting through this base also runs the derived destructor, which releases
    // the authorizer.
    virtual ~QVLogDescriptorProtocol() = default;
};

// The analytics log descriptor, in its least form: it keeps its authorizer and observes
// nothing yet.
class QVLogDescriptor final : public QVLogDescriptorProtocol {
public:
    // The authorizer is required.
    explicit QVLogDescriptor(std::shared_ptr<QVAuthorizerProtocol> authorizer);
    const std::shared_ptr<QVAuthorizerProtocol>& authorizer() const { return m_authorizer; }

private:
    // Holding the descriptor is enough to keep the authorizer alive.
    std::shared_ptr<QVAuthorizerProtocol> m_authorizer;
};
