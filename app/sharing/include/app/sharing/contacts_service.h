#pragma once

#include <app/foundation/environment/host.h>
#include <app/foundation/net/network_session.h>
#include <app/sharing/contact.h>

#include <platform/reactive/signal.h>

#include <memory>
#include <string>
#include <vector>

inline constexpr const char* kQVContactsServiceErrorDomain = "QVContactsServiceErrorDomain";
enum QVContactsServiceErrorCode : long {
    QVContactsServiceErrorNoSuchUser = -1, // 404: no user has this address
    QVContactsServiceErrorRejected = -2,   // 400: the service refused the request
};

// Which contacts a list holds: 2 the Brio edition's within the user's organisation; any other
// value all of them.
enum QVContactFilter : unsigned { QVContactFilterBrio = 2, QVContactFilterAll = 3 };

// The client of the signed-in user's address book and of the question whether an address
// belongs to a user who can collaborate. Cold signals of one value or one error.
class QVContactsService final {
public:
    static std::shared_ptr<QVContactsService> create(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost contactsServiceHost,
        QVHost capabilitiesServiceHost);

    platform::reactive::Signal<std::vector<QVContact>> getAllContacts() const { return getContactsWithFilter(QVContactFilterAll); }
    platform::reactive::Signal<std::vector<QVContact>> getBrioContacts() const { return getContactsWithFilter(QVContactFilterBrio); }
    // The answer's contacts (none when it lists none), whatever its "message" says.
    platform::reactive::Signal<std::vector<QVContact>> getContactsWithFilter(unsigned filter) const;
    // Fails with -1 or -2 of "QVContactsServiceErrorDomain" for 404 and 400; an answer without
    // both flags with -1 of "QVServiceErrorDomain" (the answer under "response").
    platform::reactive::Signal<QVContactCapabilities> getCapabilitiesForContactWithEmail(const std::string& email) const;

private:
    QVContactsService(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost contactsServiceHost, QVHost capabilitiesServiceHost);

    const std::shared_ptr<QVNetworkSessionProtocol> m_networkSession;
    const QVHost m_contactsServiceHost;
    const QVHost m_capabilitiesServiceHost;
};
