#pragma once

#include <testing/service/service_double.h>

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace testing::service {

// The media family:
//   GET /api/desktop/media_available/json/?media=<ids joined by spaces>
//       {"available": one character per id asked, "1" for each held}
// A canned answer, while set, answers instead.
class MediaDesk final {
public:
    void hold(std::string resourceID);
    void setAvailabilityAnswer(std::optional<CannedAnswer> answer);
    // The "media" parameter of each availability query, in order of arrival.
    std::vector<std::string> availabilityQueries() const;

private:
    friend RouteTable mediaRoutes(std::shared_ptr<MediaDesk> desk);
    mutable std::mutex m_lock;
    std::set<std::string> m_held;
    std::optional<CannedAnswer> m_availabilityAnswer;
    std::vector<std::string> m_queries;
};
RouteTable mediaRoutes(std::shared_ptr<MediaDesk> desk);

} // namespace testing::service
