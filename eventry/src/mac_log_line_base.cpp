/*
 * Extends the common line with eight fields taken from the environment provider and sets the
 * platform to `mac`. The provider is asked only while the line is built; afterwards the line
 * renders from its own fields.
 */
#include <eventry/mac_log_line_base.h>

#include <utility>

namespace eventry {

MacLogLineBase::MacLogLineBase(LogField::Action action, LogField::Object object, LogField::Trigger trigger,
    LogField::Feature feature, LogField::Category category, LogField::Version version,
    const MacLogEnvironmentProvider& environment)
    : LogLineBase(std::move(action), std::move(object), std::move(trigger), std::move(feature), std::move(category),
        LogField::Platform(std::string("mac")), std::move(version))
    , m_appLanguage(environment.appLanguage())
    , m_appVersion(environment.appVersion())
    , m_clientDateTime(environment.clientDateTime())
    , m_deviceID(environment.deviceID())
    , m_networkStatus(environment.networkStatus())
    , m_organizationID(environment.organizationID())
    , m_osVersion(environment.osVersion())
    , m_userID(environment.userID())
{
}

MacLogLineBase::~MacLogLineBase() = default;

std::vector<const LogFieldProtocol*> MacLogLineBase::fields() const
{
    auto list = LogLineBase::fields();
    // These point into this object, so the list must not outlive the line. Rendering follows the
    // list, so its order is the order of the keys.
    list.insert(list.end(), { &m_appLanguage, &m_appVersion, &m_clientDateTime, &m_deviceID, &m_networkStatus,
        &m_organizationID, &m_osVersion, &m_userID });
    return list;
}

} // namespace eventry
