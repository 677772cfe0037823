#include <testing/service/service_double.h>

#include <atomic>
#include <memory>

namespace testing::service {

namespace {

// Sends the start of a body that promises more, then drops the connection.
void cutShort(httplib::Response& response)
{
    response.set_content_provider(1000, "application/octet-stream", [](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset == 0) {
            sink.write("partial", 7);
            return true;
        }
        return false;
    });
}

} // namespace

RouteTable assetRoutes()
{
    auto thumbnailServed = std::make_shared<std::atomic<int>>(0);
    return {
        { "GET", R"(/media/(origin|cdn)/(.+))", [](const httplib::Request& request, httplib::Response& response) {
             std::string copy = request.matches[1];
             std::string failure = request.get_param_value("fail_" + copy);
             if (failure == "cut") {
                 cutShort(response);
                 return;
             }
             if (!failure.empty())
                 response.status = std::stoi(failure);
             response.set_content(copy + ":" + std::string(request.matches[2]), "application/octet-stream");
         } },
        { "GET", "/etag", [](const httplib::Request& request, httplib::Response& response) {
             if (request.has_param("value"))
                 response.set_header("ETag", request.get_param_value("value"));
             response.set_content("tagged", "text/plain");
         } },
        { "GET", R"(/thumbs/(.+))", [thumbnailServed](const httplib::Request& request, httplib::Response& response) {
             if (request.has_param("status")) {
                 response.status = std::stoi(request.get_param_value("status"));
                 return;
             }
             int served = ++*thumbnailServed;
             response.set_content("thumb:" + std::string(request.matches[1]) + ":" + std::to_string(served), "image/jpeg");
         } },
        { "GET", R"(/previews/(.+))", [](const httplib::Request& request, httplib::Response& response) {
             std::string name = request.matches[1];
             if (request.has_param("missing") && name.ends_with("_" + request.get_param_value("missing") + "_0.png")) {
                 response.status = 404;
                 return;
             }
             response.set_content("preview:" + name + "?" + (request.has_param("a") ? "a=" + request.get_param_value("a") : std::string("-")), "image/png");
         } },
        { "GET", R"(/stills/([^/]+)/0\.jpg)", [](const httplib::Request& request, httplib::Response& response) {
             response.set_content("still:" + std::string(request.matches[1]), "image/jpeg");
         } },
        { "GET", R"(/vi/([^/]+)/([^/]+\.jpg))", [](const httplib::Request& request, httplib::Response& response) {
             if (request.has_param("status")) {
                 response.status = std::stoi(request.get_param_value("status"));
                 return;
             }
             response.set_content("still:" + std::string(request.matches[1]) + ":" + std::string(request.matches[2]), "image/jpeg");
         } },
    };
}

} // namespace testing::service
