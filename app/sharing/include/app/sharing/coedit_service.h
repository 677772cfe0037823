#pragma once

#include <app/sync/stages/coedit_service_protocol.h>

#include <app/foundation/environment/host.h>
#include <app/foundation/net/network_session.h>

#include <memory>
#include <string>

inline constexpr const char* kQVCoeditServiceErrorDomain = "QVCoeditServiceErrorDomain";
enum QVCoeditServiceError : int {
    // The token's policy names no kevra ("oid"), or its signature or policy is empty.
    QVCoeditServiceErrorInvalidPolicy = 1,
    // The token names a synchroniser host outside the service's domain.
    QVCoeditServiceErrorUntrustedHost = 2,
};

// The client of the coediting service: a signed policy for a kevra, then the kevra's XML merged
// by the synchroniser the policy names. The synchroniser's host comes from the service's answer,
// so it is accepted only as the configured domain or one of its subdomains.
class QVCoeditService final : public QVCoeditServiceProtocol {
public:
    // `coeditDomain` is the domain (with its port, if any) every synchroniser host lies under.
    static std::shared_ptr<QVCoeditService> create(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost esrServiceHost,
        std::string coeditDomain);

    platform::reactive::Signal<QVCoeditCollabToken> getCollabTokenForKevraWithOID(const std::string& oid) override;
    platform::reactive::Signal<QVCoeditSyncResult> syncKevraXML(const std::string& xml, const std::optional<std::string>& syncInfo,
        const QVCoeditCollabToken& token, std::function<void(float)> progressBlock) override;

    // Whether `hostName` is `domain` or a subdomain of it, with nothing that could change the authority.
    static bool isHostUnderDomain(const std::string& hostName, const std::string& domain);

private:
    QVCoeditService(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost esrServiceHost, std::string coeditDomain);

    const std::shared_ptr<QVNetworkSessionProtocol> m_networkSession;
    const QVHost m_esrServiceHost;
    const std::string m_coeditDomain;
};
