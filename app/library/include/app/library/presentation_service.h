#pragma once

#include <app/library/remote_kevra.h>

#include <app/foundation/environment/host.h>
#include <app/foundation/net/network_session.h>

#include <platform/reactive/signal.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

inline constexpr const char* QVPresentationServiceErrorDomain = "QVPresentationServiceErrorDomain";

// The client of the service's presentation interface: one request per operation, each a
// signal delivering one value on the main thread, or one error. No state, no retries. Server
// ids enter request paths as one percent-encoded segment; an id that cannot be one fails
// with kURLErrorInvalid and sends nothing.
class QVPresentationService final {
public:
    static std::shared_ptr<QVPresentationService> create(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost presentationServiceHost,
        QVHost desktopAPIHost);

    // The whole list, newest first; the total is the number of entries in the answer.
    // The list shared, not copied, on its way to the library: it holds the whole library.
    platform::reactive::Signal<std::shared_ptr<const QVRemoteKevraListResult>> getRemoteKevraListWithSchemaVersion(const std::string& schemaVersion);
    platform::reactive::Signal<QVRemoteKevraMeta> getRemoteKevraWithOID(const std::string& oid, std::string* requestTag = nullptr);
    // A creation token, when given, goes in the body as "creation_token": the service keeps it
    // and lists it with the kevra, so a create whose answer was lost can be found.
    platform::reactive::Signal<QVRemoteKevraMeta> createNewKevra(const std::string& title, const std::string& description, std::int64_t ownerID,
        std::optional<unsigned> privacy, const std::string& schemaVersion = kQVKevraXMLSchemaVersionZUI,
        const std::optional<std::string>& creationToken = std::nullopt);
    platform::reactive::Signal<bool> changeTitleOfKevraWithOIDToString(const std::string& oid, const std::string& title);
    // A kevra the server no longer has counts as deleted.
    platform::reactive::Signal<bool> deleteKevraWithOID(const std::string& oid);
    // None when the server has no such kevra.
    platform::reactive::Signal<std::optional<QVRemoteKevraChecksum>> getChecksumForKevraWithOID(const std::string& oid);
    platform::reactive::Signal<bool> setPrivacyCopyrightForKevraWithOID(unsigned privacy, unsigned copyright, const std::string& oid);
    platform::reactive::Signal<bool> setBrioPrivacyForKevraWithOID(bool isPublic, const std::string& oid);

private:
    QVPresentationService(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost presentationServiceHost, QVHost desktopAPIHost);

    const std::shared_ptr<QVNetworkSessionProtocol> m_networkSession;
    const QVHost m_presentationServiceHost;
    const QVHost m_desktopAPIHost;
};
