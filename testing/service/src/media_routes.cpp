/*
 * Plays a media upload from end to end: init names the bucket, the bucket takes the file, complete
 * closes the upload, and conversion start, status and finish follow when the desk asks for a
 * conversion. The answers to init, complete, start and status carry the address of a later step,
 * built from the request's own Host, so the client is led back to this server. The desk's setters
 * change what the steps answer, and its lists record what the client sent. A separate route tells
 * which media ids the desk holds.
 */
#include <testing/service/media_routes.h>

#include <sstream>
#include <utility>

namespace testing::service {

void MediaDesk::hold(std::string resourceID)
{
    std::lock_guard guard(m_lock);
    m_held.insert(std::move(resourceID));
}

// Unlike a queued answer, this one is given to every request until it is set again; none brings
// back the route's own answer. The complete and bucket answers work the same way.
void MediaDesk::setAvailabilityAnswer(std::optional<CannedAnswer> answer)
{
    std::lock_guard guard(m_lock);
    m_availabilityAnswer = std::move(answer);
}

std::vector<std::string> MediaDesk::availabilityQueries() const
{
    std::lock_guard guard(m_lock);
    return m_queries;
}

// Only turns the success field of the init answer to false. Its HTTP status stays as it was, and
// the bucket address and token are still in it.
void MediaDesk::setUploadRefused(bool refused)
{
    std::lock_guard guard(m_lock);
    m_uploadRefused = refused;
}

void MediaDesk::setNeedsConversion(bool conversion)
{
    std::lock_guard guard(m_lock);
    m_needsConversion = conversion;
}

// Replaces whatever is left of an earlier script. Each status request takes one entry from the
// front; a negative one is answered as that HTTP status, and once the list is empty the status is
// 5. With {1, -503} the client gets status 1, then HTTP 503, then 5 from there on.
void MediaDesk::scriptStatuses(std::vector<int> statuses)
{
    std::lock_guard guard(m_lock);
    m_statuses = std::move(statuses);
}

void MediaDesk::setFinishedMediaCount(int count)
{
    std::lock_guard guard(m_lock);
    m_finishedMediaCount = count;
}

void MediaDesk::setStatusFormat(std::string format)
{
    std::lock_guard guard(m_lock);
    m_statusFormat = std::move(format);
}

void MediaDesk::setCompleteAnswer(std::optional<CannedAnswer> answer)
{
    std::lock_guard guard(m_lock);
    m_completeAnswer = std::move(answer);
}

void MediaDesk::setBucketAnswer(std::optional<CannedAnswer> answer)
{
    std::lock_guard guard(m_lock);
    m_bucketAnswer = std::move(answer);
}

std::vector<std::vector<MediaDesk::Part>> MediaDesk::bucketUploads() const
{
    std::lock_guard guard(m_lock);
    return m_bucketUploads;
}

std::vector<std::string> MediaDesk::bucketContentLengths() const
{
    std::lock_guard guard(m_lock);
    return m_bucketContentLengths;
}

namespace {

std::string origin(const httplib::Request& request)
{
    return "https://" + request.get_header_value("Host");
}

// Gives a JSON object, to be set into a larger body without quotes around it. The path is part of
// the header value too, so each step has a header of its own: "/media/conversion/start" gives
// "Bearer media/media/conversion/start".
std::string token(const httplib::Request& request, const std::string& path)
{
    return "{\"url\":\"" + origin(request) + path + "\",\"method\":\"POST\",\"header\":\"Bearer media" + path + "\"}";
}

} // namespace

RouteTable mediaRoutes(std::shared_ptr<MediaDesk> desk)
{
    auto json = [](httplib::Response& response, const std::string& body) { response.set_content(body, "application/json"); };
    return {
        { "POST", R"(/media/upload/init)",
            [desk, json](const httplib::Request& request, httplib::Response& response) {
                std::lock_guard guard(desk->m_lock);
                json(response, std::string("{\"conversion\":") + (desk->m_needsConversion ? "true" : "false") + ",\"success\":"
                        + (desk->m_uploadRefused ? "false" : "true") + ",\"upload_to\":\"" + origin(request)
                        + "/media/bucket\",\"params\":\"key=k1&policy=p\",\"mime\":\"video/mp4\",\"success_hmac_token\":"
                        + token(request, "/media/upload/complete") + "}");
            } },
        { "POST", R"(/media/bucket)",
            [desk](const httplib::Request& request, httplib::Response& response) {
                std::lock_guard guard(desk->m_lock);
                std::vector<MediaDesk::Part> parts;
                // The files are a multimap ordered by field name, so the parts are kept in that
                // order, not in the order sent. Fields that share a name are all kept.
                for (const auto& [name, part] : request.files)
                    parts.push_back({ name, part.filename, part.content });
                desk->m_bucketUploads.push_back(std::move(parts));
                // Added under the same lock as the parts, so an entry here and the one at the same
                // index in bucketUploads() belong to one request. Both are kept before a set
                // answer is looked at, so failed uploads are recorded as well.
                desk->m_bucketContentLengths.push_back(request.get_header_value("Content-Length"));
                if (desk->m_bucketAnswer) {
                    response.status = desk->m_bucketAnswer->status;
                    response.set_content(desk->m_bucketAnswer->body, desk->m_bucketAnswer->contentType);
                    return;
                }
                response.set_content("<?xml version=\"1.0\"?><PostResponse><Location>" + origin(request)
                        + "/media/files/k1</Location><Bucket>media</Bucket><Key>k1</Key><ETag>\"e1\"</ETag></PostResponse>",
                    "application/xml");
            } },
        { "POST", R"(/media/upload/complete)",
            [desk, json](const httplib::Request& request, httplib::Response& response) {
                std::lock_guard guard(desk->m_lock);
                if (desk->m_completeAnswer) {
                    response.status = desk->m_completeAnswer->status;
                    response.set_content(desk->m_completeAnswer->body, desk->m_completeAnswer->contentType);
                    return;
                }
                // The piece brings its own leading comma, so without a conversion the field is
                // gone entirely and the JSON stays valid.
                std::string conversion = desk->m_needsConversion ? ",\"conversion_token\":" + token(request, "/media/conversion/start") : "";
                json(response, "{\"mime\":\"video/mp4\",\"media_id\":41,\"success\":true,\"media_url\":\"" + origin(request)
                        + "/media/files/41.mp4\"" + conversion + "}");
            } },
        { "POST", R"(/media/conversion/start)",
            [json](const httplib::Request& request, httplib::Response& response) {
                // No lock here: the answer is made from the request alone.
                json(response, "{\"success\":true,\"job_uuid\":\"job-1\",\"conversion_status_token\":" + token(request, "/media/conversion/status")
                        + "}");
            } },
        { "POST", R"(/media/conversion/status)",
            [desk, json](const httplib::Request& request, httplib::Response& response) {
                std::lock_guard guard(desk->m_lock);
                int status = 5;
                if (!desk->m_statuses.empty()) {
                    status = desk->m_statuses.front();
                    desk->m_statuses.erase(desk->m_statuses.begin());
                }
                // The entry is already off the list, so a client that tries again meets the next
                // status and not the same failure. The body stays empty.
                if (status < 0) {
                    response.status = -status;
                    return;
                }
                // The results and the token for finish are in the answer at every status, so it is
                // the status number that changes from one poll to the next, not the fields.
                json(response, "{\"success\":true,\"status\":" + std::to_string(status)
                        + ",\"progress\":null,\"format\":\"" + desk->m_statusFormat + "\",\"results\":[{\"uri\":\"" + origin(request)
                        + "/media/files/41c.mp4\",\"size\":10,\"md5sum\":\"m\"}],\"media_token\":" + token(request, "/media/conversion/finish")
                        + "}");
            } },
        { "POST", R"(/media/conversion/finish)",
            [desk, json](const httplib::Request& request, httplib::Response& response) {
                std::lock_guard guard(desk->m_lock);
                // A count of 0 gives an empty list; 2 gives the same entry twice with a comma
                // between, both with media_id 42.
                std::string results;
                for (int i = 0; i < desk->m_finishedMediaCount; ++i)
                    results += std::string(i ? "," : "") + "{\"mime\":\"video/mp4\",\"media_id\":42,\"media_url\":\"" + origin(request)
                        + "/media/origin/42.mp4\"}";
                json(response, "{\"success\":true,\"results\":[" + results + "]}");
            } },
        { "GET", R"(/api/desktop/media_available/json/)",
            [desk](const httplib::Request& request, httplib::Response& response) {
                std::lock_guard guard(desk->m_lock);
                auto media = request.get_param_value("media");
                // Kept just as asked, before it is split into ids, and also when a set answer
                // follows.
                desk->m_queries.push_back(media);
                if (desk->m_availabilityAnswer) {
                    response.status = desk->m_availabilityAnswer->status;
                    response.set_content(desk->m_availabilityAnswer->body, desk->m_availabilityAnswer->contentType);
                    return;
                }
                // One digit for each id, in the order asked: for "a b c" with only b held the
                // answer is "010". Any run of whitespace separates ids, an id asked twice gets two
                // digits, and an empty query gives an empty string.
                std::string vector;
                std::istringstream ids(media);
                for (std::string id; ids >> id;)
                    vector += desk->m_held.count(id) ? '1' : '0';
                response.set_content("{\"available\":\"" + vector + "\"}", "application/json");
            } },
    };
}

} // namespace testing::service
