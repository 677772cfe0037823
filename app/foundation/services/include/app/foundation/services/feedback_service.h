#pragma once

#include <app/foundation/environment/host.h>
#include <app/foundation/environment/login_manager_protocol.h>
#include <app/foundation/environment/system_info.h>
#include <app/foundation/net/network_session.h>

#include <platform/reactive/signal.h>

#include <memory>
#include <string>

namespace platform::foundation {
class Bundle;
}

// Sends the user's feedback text to the service's support interface, after the facts support
// needs: the user's id, the application's version and the system's version.
class QVFeedbackService final {
public:
    // The application's version is read from `bundle` (the application bundle unless given).
    static std::shared_ptr<QVFeedbackService> create(std::shared_ptr<QVSystemInfoProtocol> systemInfo,
        std::shared_ptr<QVLoginManagerProtocol> loginManager, std::shared_ptr<QVNetworkSessionProtocol> networkSession,
        QVHost feedbackServiceHost, std::shared_ptr<platform::foundation::Bundle> bundle = nullptr);

    // Cold: sends when subscribed and completes without a value when the answer's "status"
    // is "OK"; otherwise fails in "QVServiceErrorDomain" (-1 with the answer under
    // "response", or the mapped code with the transport error under "error").
    platform::reactive::Signal<platform::reactive::Unit> sendFeedback(const std::string& text);
    std::string buildMessageWithAccountDetails(const std::string& text) const;

private:
    QVFeedbackService(std::shared_ptr<QVSystemInfoProtocol> systemInfo, std::shared_ptr<QVLoginManagerProtocol> loginManager,
        std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost host, std::shared_ptr<platform::foundation::Bundle> bundle);

    std::shared_ptr<QVSystemInfoProtocol> m_systemInfo;
    std::shared_ptr<QVLoginManagerProtocol> m_loginManager;
    std::shared_ptr<QVNetworkSessionProtocol> m_networkSession;
    QVHost m_feedbackServiceHost;
    std::shared_ptr<platform::foundation::Bundle> m_bundle;
};
