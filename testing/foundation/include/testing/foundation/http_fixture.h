/*
 * Runs requests through the application's network stack against a local https double and hands
 * each test a plain result. SetUp() builds upwards from the service and the cookie jar to the
 * session, since the later objects take the earlier ones. A test makes a request with request()
 * and passes it to run(), which hooks the callbacks, enqueues it and runs the main queue until one
 * of them has come. A derived fixture that overrides SetUp() must call this one before it uses the
 * session.
 */
#pragma once

#include <app/foundation/net/cookie_storage.h>
#include <app/foundation/net/csrf_token_manager.h>
#include <app/foundation/net/http_session_manager.h>
#include <app/foundation/net/network_session.h>
#include <app/foundation/net/private_file_cache.h>

#include <testing/service/answer_routes.h>
#include <testing/service/service_double.h>
#include <testing/support/main_queue_pump.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>
#include <json/reader.h>

#include <memory>

// The real request stack against the local double over https, with the double as the
// service's own host.
class HTTPStackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Called from SetUp() and not from a constructor, so a derived class's routeTables() is
        // the one that answers.
        service = testing::service::ServiceDouble::start({ .https = true }, routeTables());
        cookieCache = QVPrivateFileCache::create(temp / "cookies");
        jar = QVCookieStorage::create(cookieCache);
        csrf = QVCSRFTokenManager::create();
        manager = makeManager(120);
        session = QVNetworkSession::create(manager, jar, *URL::parse(service->baseURL()));
    }

    virtual std::vector<testing::service::RouteTable> routeTables() const
    {
        return { testing::service::coreRoutes(), testing::service::answerRoutes() };
    }

    // An empty list trusts the double itself; a list that is given replaces that default and does
    // not add to it. Managers made here share one jar and one CSRF manager, which must exist
    // first.
    std::shared_ptr<QVHTTPSessionManager> makeManager(double timeout, std::vector<std::string> trusted = {})
    {
        if (trusted.empty())
            trusted.push_back(service->baseURL());
        return QVHTTPSessionManager::create(jar, csrf, 20, timeout, "Kevra/1.0 test", { QVTrustedHosts(trusted), service->caFile().string() });
    }

    struct Outcome {
        // Counts successes and errors together, so a request answered twice shows as 2.
        int calls = 0;
        QVHTTPResponse response;
        std::optional<QVRequestResult> result;
        std::optional<Error> error;
        bool onMainThread = false;
    };

    std::shared_ptr<QVRequest> request(const std::string& endpoint, unsigned format = QVResponseOutput::String) const
    {
        auto r = QVRequest::create();
        r->baseURL = *URL::parse(service->baseURL());
        r->endpoint = endpoint;
        r->output = QVResponseOutput::outputToMemoryWithFormat(format);
        return r;
    }

    // Hooks the outcome's callbacks onto the request.
    static void observe(const std::shared_ptr<QVRequest>& r, Outcome& outcome)
    {
        // The callbacks hold a reference, so the outcome must outlive the last of them.
        r->onSuccess = [&outcome](const QVHTTPResponse& response, const QVRequestResult& result) {
            ++outcome.calls;
            outcome.response = response;
            outcome.result = result;
            outcome.onMainThread = platform::dispatch::isMainThread();
        };
        r->onError = [&outcome](const QVHTTPResponse& response, const Error& error) {
            ++outcome.calls;
            outcome.response = response;
            outcome.error = error;
            outcome.onMainThread = platform::dispatch::isMainThread();
        };
    }

    Outcome run(const std::shared_ptr<QVRequest>& r, const std::shared_ptr<QVNetworkSession>& on = nullptr)
    {
        Outcome outcome;
        observe(r, outcome);
        Error error;
        // EXPECT and not ASSERT, because ASSERT macros need a function that returns void.
        EXPECT_TRUE((on ? on : session)->enqueueRequest(r, &error)) << error.description();
        EXPECT_TRUE(testing::support::runMainUntil([&] { return outcome.calls > 0; }));
        // Lets callbacks already queued run too, so a second answer is counted before the outcome
        // is copied out.
        testing::support::drainMain();
        return outcome;
    }

    // The double's "/echo" answer as JSON.
    static Json::Value echoed(const Outcome& outcome)
    {
        // Stays null when there is no result or it is neither JSON nor text.
        Json::Value json;
        if (outcome.result) {
            if (auto* j = std::get_if<Json::Value>(&*outcome.result))
                return *j;
            if (auto* text = std::get_if<std::string>(&*outcome.result)) {
                Json::CharReaderBuilder builder;
                std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
                reader->parse(text->data(), text->data() + text->size(), &json, nullptr);
            }
        }
        return json;
    }

    // Members are destroyed in reverse order, so the fixture lets go of the session before the
    // service, and the folder goes last.
    testing::support::TempDir temp;
    std::unique_ptr<testing::service::ServiceDouble> service;
    std::shared_ptr<QVPrivateFileCache> cookieCache;
    std::shared_ptr<QVCookieStorage> jar;
    std::shared_ptr<QVCSRFTokenManager> csrf;
    std::shared_ptr<QVHTTPSessionManager> manager;
    std::shared_ptr<QVNetworkSession> session;
};
