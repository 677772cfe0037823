/*
 * Shared fixture for the mipmap service tests: it starts a local service double, registers a host
 * that records telemetry, and undoes both after each test. Tests set the answers through `script`,
 * read the requests back from `service` and query `host` for events by action.
 */
#pragma once

#include "job_test_support.h"
#include "log_capture.h"

#include <kevra/engine/configuration.h>
#include <kevra/engine/http_service.h>
#include <kevra/engine/linux_host.h>
#include <kevra/engine/services.h>

#include <testing/service/mipmap_routes.h>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mipmaptest {

// The Linux host, whose telemetry events the test reads.
class RecordingHost final : public kevra::LinuxHostInterfaceBase {
public:
    struct Event {
        std::string action;
        std::string trigger;
        kevra::LogData data;
    };
    void SendLog(const std::string& action, const std::string& trigger, const kevra::LogData& data) override
    {
        // The lock lets events be sent from one thread while another reads them.
        std::lock_guard guard(m_lock);
        m_events.push_back({ action, trigger, data });
    }
    std::vector<Event> Events(const std::string& action) const
    {
        std::lock_guard guard(m_lock);
        // Returns copies in sending order, so a caller has to ask again to see later events.
        std::vector<Event> out;
        for (const Event& event : m_events) {
            if (event.action == action)
                out.push_back(event);
        }
        return out;
    }
    static std::string Text(const Event& event, const std::string& key)
    {
        for (const auto& [name, value] : event.data) {
            // Index 0 is the string alternative; a value of another type reads as missing.
            if (name == key && value.GetIndex() == 0)
                return *value.GetIf<std::string>();
        }
        return "";
    }
    static int Int(const Event& event, const std::string& key)
    {
        for (const auto& [name, value] : event.data) {
            // Index 2 is the int32_t alternative; -1 stands for a missing value.
            if (name == key && value.GetIndex() == 2)
                return *value.GetIf<int32_t>();
        }
        return -1;
    }

private:
    mutable std::mutex m_lock;
    std::vector<Event> m_events;
};

// A mipmap service double on 127.0.0.1 over plain HTTP, which the asset rules allow only
// with "viewer.assets.allow_http" set, and a recording host in the registry.
class MipmapServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = std::make_shared<RecordingHost>();
        // The factory captures this fixture, so TearDown has to unregister it before the fixture
        // is destroyed.
        kevra::Services().Register<kevra::HostInterface>([this] { return host; });
        script = std::make_shared<testing::service::MipmapScript>();
        service = testing::service::ServiceDouble::start({}, { testing::service::mipmapRoutes(script) });
        kevra::Configuration::Get().Set("viewer.assets.allow_http", true);
    }
    void TearDown() override
    {
        // The host is reset while the double still runs, so a transfer in flight can end first.
        host->Reset();
        service->stop();
        kevra::Configuration::Get().Set("viewer.assets.allow_http", false);
        kevra::Services().Register<kevra::HostInterface>(nullptr);
    }
    std::string BaseURL() const { return service->baseURL() + "/"; }
    std::string PackageURL(const std::string& name) const { return service->baseURL() + "/mipmap/packages/" + name; }

    std::shared_ptr<RecordingHost> host;
    std::shared_ptr<testing::service::MipmapScript> script;
    std::unique_ptr<testing::service::ServiceDouble> service;
};

} // namespace mipmaptest
