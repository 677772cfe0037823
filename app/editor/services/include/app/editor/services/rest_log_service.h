#pragma once

#include <app/editor/host/rest_service.h>

#include <app/foundation/async/continuation.h>

#include <platform/reactive/disposable.h>

#include <atomic>
#include <memory>
#include <string>

class QVLogger;
class QVStructuredLogger;
class QVVersionTracker;
class QVLocalizer;
class QVSystemInfoProtocol;
class QVConnectionManagerProtocol;

// "log_service": the editor's log posts. Legacy posts are re-packed with the desktop's own
// fields and go to the legacy logger, which is rolled at once so the shipping uploads them;
// structured posts go unchanged to the structured logger.
class QVRESTLogService final : public QVRESTService {
public:
    static constexpr const char* kServiceName = "log_service";
    static constexpr const char* kErrorDomain = "QVRESTLogServiceErrorDomain";

    static std::shared_ptr<QVRESTLogService> initWithLegacyLogger(std::shared_ptr<QVLogger> legacyLogger,
        std::shared_ptr<QVStructuredLogger> structuredLogger, std::shared_ptr<QVVersionTracker> versionTracker,
        std::shared_ptr<QVLocalizer> localizer, std::shared_ptr<QVSystemInfoProtocol> systemInfo,
        std::shared_ptr<QVConnectionManagerProtocol> connectionManager);

    static std::string serviceNameOfClass() { return kServiceName; }
    std::string serviceName() const override { return kServiceName; }

    // The locale written into legacy entries for a two-letter language; "en_US" for others.
    static std::string legacyLogLocaleFromLanguage(const std::string& language);

    bool isReachable() const { return m_reachable->load(); }
    const std::string& legacyLogLocaleID() const { return m_legacyLogLocaleID; }
    const std::shared_ptr<QVLogger>& legacyLogger() const { return m_legacyLogger; }
    const std::shared_ptr<QVStructuredLogger>& structuredLogger() const { return m_structuredLogger; }

    // The post's parameters to {"source": "desktop", "data": the re-packed entries}.
    QVContinuation cont_transformLegacyLogEntry();

    QVRESTRequestHandler legacyLogHandler();
    QVRESTRequestHandler structuredLogHandler();

protected:
    QVRESTDispatchTable makeDispatchTable() override;

private:
    QVRESTLogService(std::shared_ptr<QVLogger> legacyLogger, std::shared_ptr<QVStructuredLogger> structuredLogger,
        std::shared_ptr<QVVersionTracker> versionTracker, std::shared_ptr<QVSystemInfoProtocol> systemInfo, std::string localeID);
    std::shared_ptr<QVRESTLogService> self();

    const std::shared_ptr<QVLogger> m_legacyLogger;
    const std::shared_ptr<QVStructuredLogger> m_structuredLogger;
    const std::shared_ptr<QVVersionTracker> m_versionTracker;
    const std::shared_ptr<QVSystemInfoProtocol> m_systemInfo;
    const std::string m_legacyLogLocaleID;
    // Written by the connection manager's signal, read by the rewrite: a stale read only
    // mislabels one post.
    std::shared_ptr<std::atomic<bool>> m_reachable = std::make_shared<std::atomic<bool>>(false);
    platform::reactive::ScopedDisposable m_reachabilityBinding;
};
