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
//   POST /media/upload/init         the upload start: "upload_to" this double's /media/bucket,
//                                   "params" "key=k1&policy=p", "success_hmac_token" → complete
//   POST /media/bucket              the storage host: a multipart form, answered with
//                                   PostResponse XML (or the canned bucket answer)
//   POST /media/upload/complete     media 41; with conversion, "conversion_token" → start
//   POST /media/conversion/start    job "job-1", "conversion_status_token" → status
//   *    /media/conversion/status   the next scripted status (5 once the script is used up;
//                                   a negative entry -n answers HTTP n instead), one result,
//                                   "media_token" → finish; its "format" as set ("media_video")
//   POST /media/conversion/finish   media 42 at /media/origin/42.mp4 (the asset routes serve
//                                   it), repeated as many times as set (1)
// Every token the chain hands out names its URL on the Host asked, method POST.
// A canned answer, while set, answers the availability check instead.
class MediaDesk final {
public:
    void hold(std::string resourceID);
    void setUploadRefused(bool refused);
    void setNeedsConversion(bool conversion);
    void scriptStatuses(std::vector<int> statuses);
    void setBucketAnswer(std::optional<CannedAnswer> answer);
    void setFinishedMediaCount(int count);
    void setStatusFormat(std::string format);
    // While set, answers the upload's completion instead.
    void setCompleteAnswer(std::optional<CannedAnswer> answer);
    struct Part {
        std::string name;
        std::string fileName; // empty for a field
        std::string content;
    };
    // The parts of each upload to the bucket, and its Content-Length header.
    std::vector<std::vector<Part>> bucketUploads() const;
    std::vector<std::string> bucketContentLengths() const;
    // Off, an upload's parts are dropped once answered: a long run of large uploads would
    // otherwise hold every file in memory.
    void setKeepsBucketUploads(bool keep);
    void setAvailabilityAnswer(std::optional<CannedAnswer> answer);
    // The "media" parameter of each availability query, in order of arrival.
    std::vector<std::string> availabilityQueries() const;

private:
    friend RouteTable mediaRoutes(std::shared_ptr<MediaDesk> desk);
    mutable std::mutex m_lock;
    std::set<std::string> m_held;
    std::optional<CannedAnswer> m_availabilityAnswer;
    std::vector<std::string> m_queries;
    bool m_uploadRefused = false;
    bool m_needsConversion = false;
    std::vector<int> m_statuses;
    int m_finishedMediaCount = 1;
    std::string m_statusFormat = "media_video";
    std::optional<CannedAnswer> m_bucketAnswer;
    std::optional<CannedAnswer> m_completeAnswer;
    std::vector<std::vector<Part>> m_bucketUploads;
    bool m_keepsBucketUploads = true;
    std::vector<std::string> m_bucketContentLengths;
};
RouteTable mediaRoutes(std::shared_ptr<MediaDesk> desk);

} // namespace testing::service
