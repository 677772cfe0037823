#pragma once

#include <eventry/export.h>
#include <eventry/log_environment_provider.h>
#include <eventry/log_field.h>
#include <eventry/log_line_base.h>

#include <vector>

namespace eventry {

// The base of every line of the catalogue: the fixed fields, the platform "mac" and the eight
// environment fields, copied from the provider when the line is built.
class EVENTRY_EXPORT MacLogLineBase : public LogLineBase {
public:
    MacLogLineBase(LogField::Action action, LogField::Object object, LogField::Trigger trigger, LogField::Feature feature,
        LogField::Category category, LogField::Version version, const MacLogEnvironmentProvider& environment);
    ~MacLogLineBase() override;

    // The seven base fields, then the eight environment fields.
    std::vector<const LogFieldProtocol*> fields() const override;

private:
    // Declared in the order the provider is read.
    LogField::AppLanguage m_appLanguage;
    LogField::AppVersion m_appVersion;
    LogField::ClientDateTime m_clientDateTime;
    LogField::DeviceID m_deviceID;
    LogField::NetworkStatus m_networkStatus;
    LogField::OrganizationID m_organizationID;
    LogField::OSVersion m_osVersion;
    LogField::UserID m_userID;
};

} // namespace eventry
