#include <testing/service/answer_routes.h>

namespace testing::service {

namespace {
void answer(const httplib::Request& request, httplib::Response& response)
{
    response.status = request.has_param("status") ? std::stoi(request.get_param_value("status")) : 200;
    auto cookies = request.params.equal_range("cookie");
    for (auto it = cookies.first; it != cookies.second; ++it)
        response.headers.emplace("Set-Cookie", it->second);
    std::string body = request.get_param_value("body");
    if (request.has_param("type"))
        response.set_content(body, request.get_param_value("type"));
    else
        response.body = body;
}
} // namespace

RouteTable answerRoutes()
{
    return {
        { "GET", "/answer", answer },
        { "POST", "/answer", answer },
    };
}

} // namespace testing::service
