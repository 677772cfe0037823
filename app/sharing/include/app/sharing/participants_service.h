#pragma once

#include <app/sharing/participants.h>

#include <app/foundation/environment/host.h>
#include <app/foundation/net/network_session.h>

#include <platform/reactive/signal.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

inline constexpr const char* kQVParticipantsServiceErrorDomain = "QVParticipantsServiceErrorDomain";

// Server id to that kevra's participants.
using QVParticipantsByOID = std::map<std::string, QVParticipants>;

// The client of the follow service's participants interface: who takes part in the live
// presentation of each of the given kevras. An unreadable element of the answer is logged and
// skipped; a failed request fails with the mapped service error code.
class QVParticipantsService {
public:
    static std::shared_ptr<QVParticipantsService> create(std::shared_ptr<QVNetworkSessionProtocol> networkSession,
        QVHost participantsServiceHost);
    virtual ~QVParticipantsService() = default;

    virtual platform::reactive::Signal<QVParticipantsByOID> getParticipantsInKevrasWithOIDs(const std::vector<std::string>& oids);

protected:
    QVParticipantsService(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost participantsServiceHost);

private:
    const std::shared_ptr<QVNetworkSessionProtocol> m_networkSession;
    const QVHost m_participantsServiceHost;
};
