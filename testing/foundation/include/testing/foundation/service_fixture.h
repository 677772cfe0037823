#pragma once

#include <app/foundation/environment/host.h>
#include <app/foundation/net/cookie_storage.h>
#include <app/foundation/net/csrf_token_manager.h>
#include <app/foundation/net/http_session_manager.h>
#include <app/foundation/net/network_session.h>
#include <app/foundation/net/private_file_cache.h>

#include <testing/service/service_double.h>
#include <testing/support/main_queue_pump.h>
#include <testing/support/temp_dir.h>

#include <platform/dispatch/clock.h>

#include <gtest/gtest.h>

#include <memory>

// The real request stack against a service double started with the given routes, over
// https, trusted as the service's own host, on a virtual clock.
class ServiceStackTest : public ::testing::Test {
protected:
    void startService(const std::vector<testing::service::RouteTable>& routes, bool https = true)
    {
        clock = platform::dispatch::VirtualClock::create();
        platform::dispatch::Clock::setCurrent(clock);
        service = testing::service::ServiceDouble::start({ .https = https }, routes);
        jar = QVCookieStorage::create(QVPrivateFileCache::create(temp / "cookies"));
        csrf = QVCSRFTokenManager::create();
        connectWithConnectionsPerHost(20);
        host = *QVHost::hostWithString(service->baseURL());
    }
    // The request stack over a new session that opens at most `connections` to each host at
    // once; what is made over the earlier session keeps it.
    void connectWithConnectionsPerHost(long connections)
    {
        // A plain http double has no certificate: caFile() is empty.
        httpManager = QVHTTPSessionManager::create(jar, csrf, connections, requestTimeout, "Kevra/1.0 test",
            { QVTrustedHosts({ service->baseURL() }), service->caFile().string() });
        session = QVNetworkSession::create(httpManager, jar, *URL::parse(service->baseURL()));
    }
    void TearDown() override
    {
        testing::support::drainMain();
        platform::dispatch::Clock::setCurrent(nullptr);
    }
    // Moves the virtual clock one deadline at a time, running the main queue after each.
    void advance(double seconds)
    {
        auto target = clock->now() + platform::dispatch::seconds(seconds);
        testing::support::drainMain();
        while (clock->fireNext(target))
            testing::support::drainMain();
        clock->advanceTo(target);
        testing::support::drainMain();
    }

    testing::support::TempDir temp;
    // The sessions' request time-out in seconds, the application's unless a test that waits
    // for one sets a shorter one before the service starts.
    double requestTimeout = 120;
    std::shared_ptr<platform::dispatch::VirtualClock> clock;
    std::unique_ptr<testing::service::ServiceDouble> service;
    std::shared_ptr<QVCookieStorage> jar;
    std::shared_ptr<QVCSRFTokenManager> csrf;
    std::shared_ptr<QVHTTPSessionManager> httpManager;
    std::shared_ptr<QVNetworkSession> session;
    std::optional<QVHost> host;
};
