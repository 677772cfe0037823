/*
 * Asks the media service which of the given ids it does not hold. Ids are sent in a plain numeric
 * form, and the answer is matched by position to the ids as given.
 */
#include <app/sync/media_online_availability.h>
#include <app/sync/media_service.h>

#include <platform/base/assert.h>

#include <set>

using platform::reactive::Signal;

QVMediaOnlineAvailability::QVMediaOnlineAvailability(std::shared_ptr<QVMediaService> mediaService)
    : m_mediaService(std::move(mediaService))
{
    KEVRA_ASSERT(m_mediaService, "aMediaService");
}

// Digits lose their leading zeros, "0042" becoming "42"; anything else is sent as "0" to hold its
// place.
std::string QVMediaOnlineAvailability::requestedIDForResourceID(const std::string& resourceID)
{
    if (resourceID.empty() || resourceID.find_first_not_of("0123456789") != std::string::npos)
        return "0";
    auto first = resourceID.find_first_not_of('0');
    return first == std::string::npos ? "0" : resourceID.substr(first);
}

Signal<std::vector<std::string>> QVMediaOnlineAvailability::getNotAvailableMediaResourceIDsFromArray(const std::vector<std::string>& resourceIDs)
{
    // No ids means nothing is missing, and no query is made.
    if (resourceIDs.empty())
        return Signal<std::vector<std::string>>::just({});
    std::vector<std::string> asked;
    for (const auto& id : resourceIDs)
        asked.push_back(requestedIDForResourceID(id));
    return m_mediaService->checkAvailabilityOfMediaFilesWithResourceIDs(asked).map([resourceIDs](const QVMediaAvailabilityCheckResult& result) {
        std::vector<std::string> missing;
        // Walks a map, so the result is sorted and free of duplicates.
        for (const auto& [id, held] : result.availabilityDictionaryWithResourceIDs(resourceIDs))
            if (!held)
                missing.push_back(id);
        return missing;
    });
}
