#pragma once

#include <app/sync/media_service_records.h>

#include <platform/reactive/signal.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QVMediaService;

// Which of a kevra's media resource ids the service does not hold, for the upload.
class QVMediaOnlineAvailability final {
public:
    explicit QVMediaOnlineAvailability(std::shared_ptr<QVMediaService> mediaService);

    // The ids the service does not hold, in no particular order, each once; ids past the end
    // of the service's answer count as held. An empty list asks nothing.
    platform::reactive::Signal<std::vector<std::string>> getNotAvailableMediaResourceIDsFromArray(const std::vector<std::string>& resourceIDs);

    // The number the service is asked for an id: its value when it is all decimal digits, else 0.
    static std::string requestedIDForResourceID(const std::string& resourceID);

private:
    std::shared_ptr<QVMediaService> m_mediaService;
};
