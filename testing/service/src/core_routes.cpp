#include <testing/service/service_double.h>

#include <chrono>
#include <thread>

namespace testing::service {

namespace {
std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                out += buffer;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

void echo(const httplib::Request& request, httplib::Response& response)
{
    std::string headers = "{";
    bool first = true;
    for (auto& [name, value] : request.headers) {
        headers += (first ? "" : ",") + jsonString(name) + ":" + jsonString(value);
        first = false;
    }
    headers += "}";
    auto q = request.target.find('?');
    std::string query = q == std::string::npos ? "" : request.target.substr(q + 1);
    response.set_content("{\"method\":" + jsonString(request.method) + ",\"path\":" + jsonString(request.path)
            + ",\"query\":" + jsonString(query) + ",\"headers\":" + headers + ",\"bodyLength\":" + std::to_string(request.body.size())
            + ",\"body\":" + jsonString(request.body.size() <= 65536 ? request.body : std::string()) + "}",
        "application/json");
}
} // namespace

RouteTable coreRoutes()
{
    auto slow = [](const httplib::Request& request, httplib::Response& response) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(request.matches[1])));
        response.set_content("slow", "text/plain");
    };
    return {
        { "GET", "/echo", echo },
        { "POST", "/echo", echo },
        { "PUT", "/echo", echo },
        { "DELETE", "/echo", echo },
        { "GET", R"(/status/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
             response.status = std::stoi(request.matches[1]);
             response.set_content("{\"status\":" + std::string(request.matches[1]) + "}", "application/json");
         } },
        { "GET", "/cookies/set", [](const httplib::Request& request, httplib::Response& response) {
             for (auto& [name, value] : request.params)
                 response.headers.emplace("Set-Cookie", name + "=" + value + "; Path=/");
             response.set_content("{}", "application/json");
         } },
        { "GET", "/cookies/echo", [](const httplib::Request& request, httplib::Response& response) {
             response.set_content(request.get_header_value("Cookie"), "text/plain");
         } },
        { "GET", R"(/redirect/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
             int hops = std::stoi(request.matches[1]);
             response.set_redirect(hops <= 1 ? "/echo" : "/redirect/" + std::to_string(hops - 1), 302);
             response.headers.emplace("Set-Cookie", "hop" + std::to_string(hops) + "=1; Path=/");
         } },
        { "GET", "/redirect-to", [](const httplib::Request& request, httplib::Response& response) {
             int status = request.has_param("status") ? std::stoi(request.get_param_value("status")) : 302;
             response.set_redirect(request.get_param_value("url"), status);
         } },
        { "POST", "/redirect-to", [](const httplib::Request& request, httplib::Response& response) {
             int status = request.has_param("status") ? std::stoi(request.get_param_value("status")) : 302;
             response.set_redirect(request.get_param_value("url"), status);
         } },
        { "GET", R"(/slow/(\d+))", slow },
        { "POST", R"(/slow/(\d+))", slow },
        { "GET", "/broken", [](const httplib::Request&, httplib::Response& response) {
             // Promises more than it sends, then drops the connection.
             response.set_content_provider(1000, "application/octet-stream",
                 [](size_t offset, size_t, httplib::DataSink& sink) {
                     if (offset == 0) {
                         sink.write("partial", 7);
                         return true;
                     }
                     return false;
                 });
         } },
        { "GET", R"(/bytes/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
             size_t count = std::stoull(request.matches[1]);
             std::string body(count, '\0');
             for (size_t i = 0; i < count; ++i)
                 body[i] = static_cast<char>('a' + i % 26);
             response.set_content(std::move(body), "application/octet-stream");
         } },
    };
}

} // namespace testing::service
