/*
 * Sends one request through QVRESTService and holds the test until the answer stream ends, then
 * hands back what arrived. callService subscribes with handlers that fill a mutex-guarded block
 * and runs the main queue meanwhile; the ServiceOutcome it returns can read the response bytes as
 * JSON.
 */
#pragma once

#include <app/editor/host/rest_service.h>

#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace services_test {

struct ServiceOutcome {
    std::optional<QVRESTResponse> response;
    std::optional<Error> error;
    Json::Value json() const
    {
        // Stays a null value when there is no response. The parser's verdict and message are
        // dropped, so a test has to check the value itself.
        Json::Value value;
        if (response) {
            Json::CharReaderBuilder builder;
            std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
            reader->parse(response->data().data(), response->data().data() + response->data().size(), &value, nullptr);
        }
        return value;
    }
};

// One call through the dispatcher as the router makes it ("urlScheme" added), running the
// main queue until it ended: network answers arrive there, and answers may come from any
// thread.
inline ServiceOutcome callService(QVRESTService& service, unsigned method, const std::string& path, std::vector<QVRequestBodyPart> parts = {},
    QVRESTStringDictionary headers = {}, QVRESTStringDictionary parameters = {})
{
    struct Shared {
        std::mutex lock;
        ServiceOutcome outcome;
        bool ended = false;
    };
    // The handlers own this block too, so an answer that comes after the wait has run out still
    // writes to live memory.
    auto shared = std::make_shared<Shared>();
    parameters.emplace("urlScheme", "https://");
    QVRESTService::restServiceHandleRequest(service, method, path, parameters, headers, parts)
        .subscribe(
            [shared](const QVRESTResponse& r) {
                std::lock_guard guard(shared->lock);
                // A response does not end the wait, only completion or an error does; a later
                // response replaces this one.
                shared->outcome.response = r;
            },
            [shared](const Error& e) {
                std::lock_guard guard(shared->lock);
                shared->outcome.error = e;
                shared->ended = true;
            },
            [shared] {
                std::lock_guard guard(shared->lock);
                shared->ended = true;
            });
    // Running out the 20 seconds records a failure but does not stop the test, and whatever had
    // arrived is still returned.
    EXPECT_TRUE(testing::support::runMainUntil([&] {
        std::lock_guard guard(shared->lock);
        return shared->ended;
    }, platform::dispatch::seconds(20)));
    std::lock_guard guard(shared->lock);
    return shared->outcome;
}

} // namespace services_test
