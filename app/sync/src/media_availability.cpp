// g++ 12 sees the answer's variant of models as maybe uninitialised where the request layer
// destroys it after a move; a known false alarm of that compiler for std::variant.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <app/sync/media_availability.h>

#include <app/foundation/net/service_utils.h>

#include <platform/base/assert.h>

#include <set>

using platform::foundation::PropertyDictionary;
using platform::foundation::PropertyValue;
using platform::reactive::Signal;

// The answer is one string holding a character for each asked id, in the order asked. It is the
// one required key, and unknown keys beside it are ignored.
void QVMediaAvailabilityCheckResult::describe(Schema& s)
{
    s.property("availabilityVector", &QVMediaAvailabilityCheckResult::m_availabilityVector, "available")
        .requiredKeys({ "availabilityVector" })
        .ignoresUnknownKeys();
}

// Only '1' means held; any other character reads as not available. The index must lie inside the
// vector, which availabilityDictionaryWithResourceIDs ensures through its count.
bool QVMediaAvailabilityCheckResult::isAvailableAtIndex(std::size_t index) const
{
    KEVRA_ASSERT(m_availabilityVector && index < m_availabilityVector->size(), "index < self.availabilityVector.length");
    return (*m_availabilityVector)[index] == '1';
}

std::map<std::string, bool> QVMediaAvailabilityCheckResult::availabilityDictionaryWithResourceIDs(const std::vector<std::string>& resourceIDs) const
{
    std::map<std::string, bool> out;
    // Stops at the shorter of the two, so no index runs past the vector. Ids beyond it get no
    // entry at all, neither true nor false: three ids against "10" give a map of the first two. A
    // missing vector gives an empty map.
    std::size_t count = std::min(resourceIDs.size(), m_availabilityVector ? m_availabilityVector->size() : 0);
    // An id listed twice has one entry, with the answer of its last position.
    for (std::size_t i = 0; i < count; ++i)
        out[resourceIDs[i]] = isAvailableAtIndex(i);
    return out;
}

// Appends the other answer's characters to this one's, so "10" combined with "1" gives "101". A
// missing vector counts as empty, and the combined one is set even if both were missing.
QVMediaAvailabilityCheckResult QVMediaAvailabilityCheckResult::combineWithResult(const QVMediaAvailabilityCheckResult& other) const
{
    QVMediaAvailabilityCheckResult combined = *this;
    combined.m_availabilityVector = m_availabilityVector.value_or(std::string()) + other.m_availabilityVector.value_or(std::string());
    return combined;
}

std::shared_ptr<QVMediaAvailabilityService> QVMediaAvailabilityService::create(std::shared_ptr<QVNetworkSessionProtocol> networkSession,
    QVHost desktopAPIHost)
{
    // Checked before the move, which leaves this pointer null.
    KEVRA_ASSERT(networkSession, "aNetworkSession");
    return std::shared_ptr<QVMediaAvailabilityService>(new QVMediaAvailabilityService(std::move(networkSession), std::move(desktopAPIHost)));
}

QVMediaAvailabilityService::QVMediaAvailabilityService(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost desktopAPIHost)
    : m_networkSession(std::move(networkSession))
    , m_desktopAPIHost(std::move(desktopAPIHost))
{
}

Signal<QVMediaAvailabilityCheckResult> QVMediaAvailabilityService::checkAvailabilityOfMediaFilesWithResourceIDs(const std::vector<std::string>& resourceIDs)
{
    auto session = m_networkSession;
    auto base = m_desktopAPIHost.url();
    // Joins the ids with single spaces into one field: "12" and "7" become "12 7". The order must
    // stay, since the answer names no ids.
    std::function<PropertyDictionary(const std::vector<std::string>&)> parameters = [](const std::vector<std::string>& ids) {
        std::string joined;
        for (const auto& id : ids)
            joined += (joined.empty() ? "" : " ") + id;
        return PropertyDictionary { { "media", PropertyValue(joined) } };
    };
    // Holds copies of the session and address rather than the service, so a request can still be
    // made after the service is gone.
    std::function<Signal<QVMediaAvailabilityCheckResult>(const PropertyDictionary&)> request = [session, base](const PropertyDictionary& fields) {
        auto r = QVRequest::create();
        r->baseURL = base;
        r->endpoint = "/api/desktop/media_available/json/";
        r->method = QVRequestMethodGET;
        r->parameters = fields;
        r->sslPolicy = QVRequestSSLPolicyForceHTTPS;
        return QVServiceUtils::performRequestWithResponseClass<QVMediaAvailabilityCheckResult>(r, session)
            .flattenMap([](const QVServiceModels<QVMediaAvailabilityCheckResult>& answer) {
                // The answer is a variant; only a single model is accepted, and whatever else it
                // holds becomes an error.
                if (const auto* one = std::get_if<QVMediaAvailabilityCheckResult>(&answer))
                    return Signal<QVMediaAvailabilityCheckResult>::just(*one);
                return Signal<QVMediaAvailabilityCheckResult>::error(Error(kQVServiceErrorDomain, -1));
            });
    };
    // The order of the arguments matters: the first part's characters must come before the
    // second's for positions to match the ids.
    std::function<QVMediaAvailabilityCheckResult(const QVMediaAvailabilityCheckResult&, const QVMediaAvailabilityCheckResult&)> combine =
        [](const QVMediaAvailabilityCheckResult& first, const QVMediaAvailabilityCheckResult& second) { return first.combineWithResult(second); };
    return QVServiceUtils::splitGETRequestWithItems<std::string, QVMediaAvailabilityCheckResult>(resourceIDs, parameters, request, combine);
}

QVMediaOnlineAvailability::QVMediaOnlineAvailability(std::shared_ptr<QVMediaAvailabilityService> mediaService)
    : m_mediaService(std::move(mediaService))
{
    // Looks at the member because the parameter has already been moved from.
    KEVRA_ASSERT(m_mediaService, "aMediaService");
}

// Gives the form in which an id is sent: "007" becomes "7", while "", "12a" and "000" become "0".
// An unusable id is replaced, not dropped, so that the ones after it keep their positions.
std::string QVMediaOnlineAvailability::requestedIDForResourceID(const std::string& resourceID)
{
    if (resourceID.empty() || resourceID.find_first_not_of("0123456789") != std::string::npos)
        return "0";
    auto first = resourceID.find_first_not_of('0');
    return first == std::string::npos ? "0" : resourceID.substr(first);
}

Signal<std::vector<std::string>> QVMediaOnlineAvailability::getNotAvailableMediaResourceIDsFromArray(const std::vector<std::string>& resourceIDs)
{
    if (resourceIDs.empty())
        return Signal<std::vector<std::string>>::just({});
    std::vector<std::string> asked;
    for (const auto& id : resourceIDs)
        asked.push_back(requestedIDForResourceID(id));
    // The answer is matched against the ids as given, not as asked. For "007" and "x" the query is
    // "7 0", and the answer "10" reports "x" as missing.
    return m_mediaService->checkAvailabilityOfMediaFilesWithResourceIDs(asked).map([resourceIDs](const QVMediaAvailabilityCheckResult& result) {
        std::vector<std::string> missing;
        // The map sorts its keys as text, so the missing ids come out without duplicates and not
        // in the caller's order: "10" comes before "9".
        for (const auto& [id, held] : result.availabilityDictionaryWithResourceIDs(resourceIDs))
            if (!held)
                missing.push_back(id);
        return missing;
    });
}
