#pragma once

#include <app/foundation/diagnostics/log_manager.h>
#include <app/foundation/diagnostics/logger.h>

#include <functional>
#include <memory>
#include <optional>

namespace services_test {

// The upload end of the log shipping, which these tests never reach.
class NoUpload final : public QVLoggerServiceProtocol {
public:
    void sendLogsFromStream(std::shared_ptr<std::istream>, std::uint64_t, std::shared_ptr<const QVServiceToken>, QVLogUploadCompletion completion) override
    {
        completion(false, Error("QVServiceErrorDomain", -3));
    }
};
class NoToken final : public QVServiceTokenProvider {
public:
    void getServiceTokenWithCompletionHandler(std::function<void(std::shared_ptr<const QVServiceToken>, std::optional<Error>)> completion) override
    {
        completion(nullptr, Error("QVTokenServiceErrorDomain", -1));
    }
};
// The shipping's view of the network: never reachable, so nothing is sent.
class Reachable final : public QVLoggerNetworkReachability {
public:
    void checkReachability(std::function<void(bool)> callback) override { callback(false); }
};

} // namespace services_test
