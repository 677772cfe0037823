#pragma once

#include <app/foundation/environment/host.h>
#include <app/foundation/net/network_session.h>
#include <app/foundation/values/model.h>

#include <platform/reactive/signal.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The service's answer to an availability check: one character per resource id asked, in
// the order asked, "1" for each the service holds.
class QVMediaAvailabilityCheckResult final : public QVModel<QVMediaAvailabilityCheckResult> {
    QV_MODEL(QVMediaAvailabilityCheckResult);

public:
    static void describe(Schema& s);

    const std::optional<std::string>& availabilityVector() const { return m_availabilityVector; }
    // The index must lie inside the vector.
    bool isAvailableAtIndex(std::size_t index) const;
    // The ids paired with the vector by position; pairing stops at the shorter of the two,
    // and an id given twice keeps its last position's answer.
    std::map<std::string, bool> availabilityDictionaryWithResourceIDs(const std::vector<std::string>& resourceIDs) const;
    // This vector followed by the other's.
    QVMediaAvailabilityCheckResult combineWithResult(const QVMediaAvailabilityCheckResult& other) const;

private:
    std::optional<std::string> m_availabilityVector;
};

// The availability check of the service's media interface. Long lists are asked in halves
// (again and again) so no query passes 4,000 characters, and the answers are joined in order.
class QVMediaAvailabilityService final {
public:
    static std::shared_ptr<QVMediaAvailabilityService> create(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost desktopAPIHost);

    // One answer for all ids, in their order; "QVServiceErrorDomain" on failure.
    platform::reactive::Signal<QVMediaAvailabilityCheckResult> checkAvailabilityOfMediaFilesWithResourceIDs(
        const std::vector<std::string>& resourceIDs);

private:
    QVMediaAvailabilityService(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost desktopAPIHost);
    std::shared_ptr<QVNetworkSessionProtocol> m_networkSession;
    QVHost m_desktopAPIHost;
};

// Which of a kevra's media resource ids the service does not hold, for the upload.
class QVMediaOnlineAvailability final {
public:
    explicit QVMediaOnlineAvailability(std::shared_ptr<QVMediaAvailabilityService> mediaService);

    // The ids the service does not hold, in no particular order, each once; ids past the end
    // of the service's answer count as held. An empty list asks nothing.
    platform::reactive::Signal<std::vector<std::string>> getNotAvailableMediaResourceIDsFromArray(const std::vector<std::string>& resourceIDs);

    // The number the service is asked for an id: its value when it is all decimal digits, else 0.
    static std::string requestedIDForResourceID(const std::string& resourceID);

private:
    std::shared_ptr<QVMediaAvailabilityService> m_mediaService;
};
