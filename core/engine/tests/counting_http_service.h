#pragma once

#include <kevra/engine/http_service.h>

#include <atomic>

// Wraps the real HTTP service to count the transfers whose completion has fully run, so a
// test knows when an answer has been handed on.
class CountingHTTPService final : public kevra::HTTPService {
public:
    void Request(const kevra::HTTPRequest& request) override
    {
        kevra::HTTPRequest counted = request;
        counted.callback = [inner = request.callback](const kevra::HTTPResponse& response) {
            inner(response);
            ++Finished();
        };
        kevra::HTTPService::Request(counted);
    }
    static std::atomic<int>& Finished()
    {
        static std::atomic<int> finished { 0 };
        return finished;
    }
};
