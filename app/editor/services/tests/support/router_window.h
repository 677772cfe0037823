#pragma once

#include <app/editor/host/rest_service.h>
#include <app/editor/services/rest_smart_router_service.h>
#include <app/foundation/net/http_request_utils.h>
#include <app/library/kevra.h>

#include <platform/base/assert.h>

#include <json/json.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <algorithm>
#include <string>
#include <vector>

namespace services_test {

// A service of the window that answers what reached it: its name, the path it was called
// with, the method and the parameters, as JSON. It stands for the router's targets, whose
// own answers their tests cover.
class EchoService final : public QVRESTService {
public:
    explicit EchoService(std::string name) : m_name(std::move(name)) {}
    std::string serviceName() const override { return m_name; }

protected:
    QVRESTDispatchTable makeDispatchTable() override
    {
        return QVRESTDispatchTable({ { { "^(?P<path>.*)$", [name = m_name](const QVRESTRequest& request) {
                                           Json::Value echo(Json::objectValue);
                                           echo["service"] = name;
                                           echo["path"] = request.pathVariables().at("path");
                                           echo["method"] = request.method();
                                           for (const auto& [key, value] : request.parameters())
                                               echo["parameters"][key] = value;
                                           Json::StreamWriterBuilder writer;
                                           writer["indentation"] = "";
                                           return platform::reactive::Signal<QVRESTResponse>::just(
                                               QVRESTResponse::jsonResponseWithData(Json::writeString(writer, echo)));
                                       } } } });
    }

private:
    std::string m_name;
};

// The smart router to run beside the window's `present` services, with an echo stand-in for
// each of its targets the window does not run: the router needs them all for its table.
inline std::vector<std::shared_ptr<QVRESTService>> smartRouterBeside(const std::vector<std::shared_ptr<QVRESTService>>& present, URL web)
{
    std::vector<std::shared_ptr<QVRESTService>> added { QVRESTSmartRouterService::init(std::move(web)) };
    for (const char* name : { "objectlibrary_service", "presentation_service", "usersettings_service", "theme_service", "style_loader_service",
             "asset_service", "media_service", "meeting_service" })
        if (std::none_of(present.begin(), present.end(), [&](const auto& service) { return service->serviceName() == name; }))
            added.push_back(std::make_shared<EchoService>(name));
    return added;
}

// The editor window as a router sees it: the window's services by name (counting how often
// each was asked for) and the real pass-through.
class RouterWindow final : public QVRESTServiceContextDelegate {
public:
    // Echo services under each of the names.
    explicit RouterWindow(const std::vector<std::string>& names)
    {
        for (const auto& name : names)
            services[name] = std::make_shared<EchoService>(name);
    }
    std::shared_ptr<QVRESTService> restServiceForName(const std::string& name) override
    {
        std::lock_guard guard(lock);
        ++asked[name];
        auto found = services.find(name);
        return found == services.end() ? nullptr : found->second;
    }
    std::optional<std::string> authKeyForServiceTokens() override { return std::nullopt; }
    bool isGuestKevra() override { return false; }
    bool isInCoeditModeForCurrentKevra() override { return false; }
    void handleServiceEvent(std::shared_ptr<const QVRESTServiceEvent>) override {}
    std::shared_ptr<QVHTTPRequestUtils> httpRequestUtils() override { return utils; }
    std::shared_ptr<QVKevra> kevra() override { return nullptr; }

    std::map<std::string, std::shared_ptr<QVRESTService>> services;
    std::map<std::string, int> asked;
    std::shared_ptr<QVHTTPRequestUtils> utils;
    std::mutex lock;
};

// The assertion message a call ended the program with; none when it returned.
template <typename F>
std::optional<std::string> assertionOf(F&& call)
{
    try {
        call();
    } catch (const platform::base::AssertionFailure& failure) {
        return failure.loggedMessage();
    }
    return std::nullopt;
}

} // namespace services_test
