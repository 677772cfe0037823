#pragma once

// A second host of the service double, its "localhost" name (its certificate names that too),
// whose connections a held health check takes: in a session of one connection per host,
// every later request to that host waits in the session's queue until the test releases the
// check, and then they go in the order the session picks.

#include <app/foundation/net/http_session_manager.h>
#include <app/foundation/services/asset_service.h>

#include <testing/service/service_double.h>
#include <testing/support/main_queue_pump.h>

#include <platform/reactive/signal.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class HeldHost final {
public:
    HeldHost(const testing::service::ServiceDouble& service, std::shared_ptr<testing::service::HealthCheck> check)
        : m_service(service)
        , m_check(std::move(check))
    {
        m_check->hold();
    }
    // A test that fails before releasing does not leave the service's thread waiting.
    ~HeldHost() { release(); }
    HeldHost(const HeldHost&) = delete;
    HeldHost& operator=(const HeldHost&) = delete;

    URL url(const std::string& path) const
    {
        return *URL::parse("https://localhost:" + std::to_string(m_service.port()) + path);
    }
    // Sends the held request, which takes the host's connection until released.
    void take(const QVAssetService& assets)
    {
        m_holder = assets.downloadBinaryForURL(url(kHeldPath)).subscribe(removeFile);
    }
    void release() { m_check->release(); }

    // Waits until the session has taken in every request this thread sent it so far: the
    // session takes its requests in the order they were sent, so once a medium sent last, to
    // the service's own free host, reaches the service, those before it wait in their host's
    // queue. A request still on its way there when a connection frees would miss its turn.
    bool settle(const QVAssetService& assets)
    {
        auto path = "/media/origin/settled-" + std::to_string(++m_settled) + ".png";
        m_probes.push_back(assets.downloadBinaryForURL(*URL::parse(m_service.baseURL() + path)).subscribe(removeFile));
        return testing::support::runMainUntil([&] { return arrived(path); });
    }

    // Sends a request of the normal priority for `path` on this host behind what waits there,
    // has the session take it in, and frees the host's connection; `done` is set as it ends.
    bool sendNormalAndRelease(const QVAssetService& assets, const std::string& path, std::atomic<bool>& done)
    {
        m_probes.push_back(assets.downloadBinaryForURL(url(path)).subscribe(removeFile, nullptr, [&done] { done = true; }));
        const bool settled = settle(assets);
        release();
        return settled;
    }

    // The priority of the session's task whose address ends in `suffix`, if it has one.
    static std::optional<float> priorityOfTask(const QVHTTPSessionManager& manager, const std::string& suffix)
    {
        for (const auto& task : manager.tasks())
            if (task->originalRequest().url.ends_with(suffix))
                return task->priority();
        return std::nullopt;
    }

    // The paths asked of the service, in the order they arrived, of those given.
    std::vector<std::string> arrivals(const std::vector<std::string>& paths) const
    {
        std::vector<std::string> order;
        for (const auto& request : m_service.requests())
            if (std::find(paths.begin(), paths.end(), request.path) != paths.end())
                order.push_back(request.path);
        return order;
    }
    bool arrived(const std::string& path) const { return !arrivals({ path }).empty(); }

    // Drops a downloaded file nobody reads.
    static void removeFile(const std::filesystem::path& file)
    {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }

    static constexpr const char* kHeldPath = "/healthcheck/v1";

private:
    const testing::service::ServiceDouble& m_service;
    std::shared_ptr<testing::service::HealthCheck> m_check;
    platform::reactive::Disposable m_holder;
    std::vector<platform::reactive::Disposable> m_probes;
    int m_settled = 0;
};
