#pragma once

#include <app/library/folder.h>

#include <app/foundation/environment/host.h>
#include <app/foundation/net/network_session.h>

#include <platform/reactive/signal.h>

#include <memory>
#include <optional>
#include <string>

// The client of the service's team-folder ("group") interface: one request per operation,
// each a cold signal delivering one value on the main thread, or one error. No state, no
// retries. Folder uuids and server ids enter request paths as one percent-encoded segment
// each; one that cannot be fails with kURLErrorInvalid and sends nothing.
class QVGroupService final {
public:
    static std::shared_ptr<QVGroupService> create(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost groupServiceHost,
        QVHost presentationServiceHost);

    platform::reactive::Signal<QVRemoteFolderListResult> getFolderList();
    // None when the answer has no body.
    platform::reactive::Signal<std::optional<QVRemoteKevraListResult>> getKevrasInFolderWithUUID(const std::string& folderUUID);
    platform::reactive::Signal<QVRemoteFolder> createNewFolderWithName(const std::string& name);
    platform::reactive::Signal<QVRemoteFolder> renameFolderWithUUID(const std::string& folderUUID, const std::string& name);
    platform::reactive::Signal<bool> deleteFolderWithUUID(const std::string& folderUUID);
    platform::reactive::Signal<bool> addKevraWithOID(const std::string& oid, const std::string& folderUUID);
    platform::reactive::Signal<bool> removeKevraWithOID(const std::string& oid, const std::string& folderUUID);

private:
    QVGroupService(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost groupServiceHost, QVHost presentationServiceHost);
    std::shared_ptr<QVRequest> groupRequest(QVRequestMethod method, std::string endpoint) const;
    platform::reactive::Signal<bool> untyped(std::shared_ptr<QVRequest> request) const;

    const std::shared_ptr<QVNetworkSessionProtocol> m_networkSession;
    const QVHost m_groupServiceHost;
    const QVHost m_presentationServiceHost;
};
