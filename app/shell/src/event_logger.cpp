#include <app/shell/event_logger.h>

#include <platform/base/assert.h>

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
{
    KEVRA_ASSERT(m_logger, "logger");
    KEVRA_ASSERT(m_permissionManager, "permissionManager");
    KEVRA_ASSERT(m_loginManager, "loginManager");
    KEVRA_ASSERT(m_systemInfo, "systemInfo");
    KEVRA_ASSERT(m_connectionManager, "connectionManager");
    KEVRA_ASSERT(m_localizer, "localizer");
    KEVRA_ASSERT(m_dateProvider, "dateProvider");
}

QVLogDescriptor::QVLogDescriptor(std::shared_ptr<QVAuthorizerProtocol> authorizer) : m_authorizer(std::move(authorizer))
{
    KEVRA_ASSERT(m_authorizer, "authorizer");
}
