/*
 * Turns service requests into signals of typed models and breaks up GET requests whose query grows
 * too long. A typed request is switched to in-memory JSON output, run through performExchange, and
 * its result is checked for shape before being mapped to one model or a list. The response travels
 * with the result through that chain, so a failure at either step can still report the answer it
 * came from. Splitting is independent of this path: it works on whatever signals the caller's
 * builder returns.
 */
#pragma once

#include <app/foundation/model.h>
#include <app/foundation/network_session.h>
#include <app/foundation/request.h>
#include <app/foundation/service_error_code_mapper.h>

#include <platform/base/assert.h>
#include <platform/reactive/signal.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

inline constexpr const char* kQVServiceErrorUserInfoDataKey = "data";
inline constexpr const char* kQVServiceErrorUserInfoResponseKey = "response";

// What a service answer maps to: one model for a JSON object, a list for a JSON array.
template <typename M>
using QVServiceModels = std::variant<M, std::vector<M>>;

// One answer of a request run as a signal.
struct QVServiceExchange {
    QVHTTPResponse response;
    QVRequestResult result;
};

// Runs requests of the service's REST clients as cold signals: each subscription sends the
// request anew and its disposal cancels it; every failure arrives as an error of
// "QVServiceErrorDomain" with a service error code. Values arrive on the main thread.
class QVServiceUtils final {
public:
    // The answer's JSON mapped to models of M (M::modelFromJSONDictionary).
    template <typename M>
    static platform::reactive::Signal<QVServiceModels<M>> performRequestWithResponseClass(std::shared_ptr<QVRequest> request,
        std::shared_ptr<QVNetworkSessionProtocol> networkSession);
    // The result as the request's output produced it.
    static platform::reactive::Signal<QVRequestResult> performRequest(std::shared_ptr<QVRequest> request,
        std::shared_ptr<QVNetworkSessionProtocol> networkSession);
    static platform::reactive::Signal<QVServiceExchange> performExchange(std::shared_ptr<QVRequest> request,
        std::shared_ptr<QVNetworkSessionProtocol> networkSession);

    // A GET whose query would pass 4000 characters is cut in halves (again and again) and the
    // halves' results are combined, first half first.
    template <typename Item, typename R>
    static platform::reactive::Signal<R> splitGETRequestWithItems(std::vector<Item> items,
        std::function<platform::foundation::PropertyDictionary(const std::vector<Item>&)> parametersBuilder,
        std::function<platform::reactive::Signal<R>(const platform::foundation::PropertyDictionary&)> requestBuilder,
        std::function<R(const R&, const R&)> resultCombiner);

    // The typed path leaves out `data` when the result holds nothing, and `error` when the JSON
    // has the wrong shape rather than failing to map.
    static platform::base::ErrorUserInfo userInfoWithDataResponseError(const std::optional<platform::base::ErrorValue>& data,
        const QVHTTPResponse& response, const std::optional<Error>& error);
    static platform::base::ErrorValue errorValueOfResult(const QVRequestResult& result);
    static std::size_t queryLength(const platform::foundation::PropertyDictionary& parameters);

private:
    template <typename M>
    static Expected<QVServiceModels<M>> mapped(const Json::Value& json);
};

// All or nothing: the first element that fails to map discards the models built so far and its
// error is returned. An empty array gives an empty list, not an error. Whatever is not an object
// is walked as a list, so the caller must have ruled out scalars and null first.
template <typename M>
Expected<QVServiceModels<M>> QVServiceUtils::mapped(const Json::Value& json)
{
    if (json.isObject()) {
        auto model = M::modelFromJSONDictionary(json);
        if (!model)
            return model.error();
        return QVServiceModels<M>(std::move(*model));
    }
    std::vector<M> models;
    for (const auto& element : json) {
        auto model = M::modelFromJSONDictionary(element);
        if (!model)
            return model.error();
        models.push_back(std::move(*model));
    }
    return QVServiceModels<M>(std::move(models));
}

template <typename M>
platform::reactive::Signal<QVServiceModels<M>> QVServiceUtils::performRequestWithResponseClass(std::shared_ptr<QVRequest> request,
    std::shared_ptr<QVNetworkSessionProtocol> networkSession)
{
    KEVRA_ASSERT(request, "aRequest");
    KEVRA_ASSERT(networkSession, "aNetworkSession");
    // Changes the caller's own request object, at the time of the call and not on subscription.
    // The lambda below finds a Json::Value only if the output is JSON.
    request->output = QVResponseOutput::outputToMemoryWithFormat(QVResponseOutput::JSON);
    return performExchange(request, networkSession).flattenMap([](const QVServiceExchange& exchange) {
        using Out = platform::reactive::Signal<QVServiceModels<M>>;
        const auto* json = std::get_if<Json::Value>(&exchange.result);
        // A bare JSON string, number or null is refused here too, since neither alternative of
        // QVServiceModels fits it.
        if (!json || !(json->isObject() || json->isArray())) {
            std::optional<platform::base::ErrorValue> data;
            if (!std::holds_alternative<std::monostate>(exchange.result))
                data = errorValueOfResult(exchange.result);
            return Out::error(Error(kQVServiceErrorDomain, -1, userInfoWithDataResponseError(data, exchange.response, std::nullopt)));
        }
        auto models = mapped<M>(*json);
        if (!models)
            return Out::error(Error(kQVServiceErrorDomain, -1,
                userInfoWithDataResponseError(errorValueOfResult(exchange.result), exchange.response, models.error())));
        return Out::just(std::move(*models));
    });
}

template <typename Item, typename R>
platform::reactive::Signal<R> QVServiceUtils::splitGETRequestWithItems(std::vector<Item> items,
    std::function<platform::foundation::PropertyDictionary(const std::vector<Item>&)> parametersBuilder,
    std::function<platform::reactive::Signal<R>(const platform::foundation::PropertyDictionary&)> requestBuilder,
    std::function<R(const R&, const R&)> resultCombiner)
{
    KEVRA_ASSERT(parametersBuilder, "aParamBuilder");
    KEVRA_ASSERT(requestBuilder, "aReqBuilder");
    KEVRA_ASSERT(resultCombiner, "aCombineBlock");
    auto parameters = parametersBuilder(items);
    // Exactly 4000 characters still go out as one request. The size test ends the recursion: a
    // single item, or none, is sent whole however long its query is.
    if (queryLength(parameters) <= 4000 || items.size() < 2)
        return requestBuilder(parameters);
    // With at least two items neither half is empty. Five items split into 2 and 3; if the 3 are
    // still too long, they split into 1 and 2.
    std::size_t half = items.size() / 2;
    std::vector<Item> first(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(half));
    std::vector<Item> second(items.begin() + static_cast<std::ptrdiff_t>(half), items.end());
    auto a = splitGETRequestWithItems<Item, R>(std::move(first), parametersBuilder, requestBuilder, resultCombiner);
    auto b = splitGETRequestWithItems<Item, R>(std::move(second), parametersBuilder, requestBuilder, resultCombiner);
    // The pair follows the position of `a` and `b`, not which request finishes first. In the
    // five-item case the result is combine(r12, combine(r3, r45)), so the grouping varies with
    // query length and the combiner should give the same outcome for any grouping.
    return platform::reactive::zip(a, b).map([resultCombiner](const std::tuple<R, R>& pair) {
        return resultCombiner(std::get<0>(pair), std::get<1>(pair));
    });
}
