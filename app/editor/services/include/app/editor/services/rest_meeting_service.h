#pragma once

#include <app/editor/host/rest_service.h>

#include <app/foundation/services/token_manager.h>

#include <platform/reactive/signal.h>

#include <memory>
#include <optional>
#include <string>

// "meeting_service": the meeting token of the open kevra and the collaboration policy,
// fetched from the meeting service with that token. A kevra known only here has neither.
class QVRESTMeetingService final : public QVRESTService {
public:
    static constexpr const char* kServiceName = "meeting_service";

    static std::shared_ptr<QVRESTMeetingService> initWithTokenManager(std::shared_ptr<QVTokenManager> tokenManager);

    static std::string serviceNameOfClass() { return kServiceName; }
    std::string serviceName() const override { return kServiceName; }

    const std::shared_ptr<QVTokenManager>& tokenManager() const { return m_tokenManager; }
    // The token request of the open kevra, made on first use with that moment's server id and
    // auth key and kept; every subscription fetches a fresh token.
    std::optional<QVTokenManager::TokenSignal> meetingTokenSignal();
    void setMeetingTokenSignal(std::optional<QVTokenManager::TokenSignal> signal) { m_meetingTokenSignal = std::move(signal); }

    QVRESTRequestHandler meetingTokenHandler();
    QVRESTRequestHandler collabPolicyHandler();

protected:
    QVRESTDispatchTable makeDispatchTable() override;

private:
    explicit QVRESTMeetingService(std::shared_ptr<QVTokenManager> tokenManager);
    std::shared_ptr<QVRESTMeetingService> self();
    std::optional<std::string> openKevraOID() const;

    const std::shared_ptr<QVTokenManager> m_tokenManager;
    std::optional<QVTokenManager::TokenSignal> m_meetingTokenSignal;
};
