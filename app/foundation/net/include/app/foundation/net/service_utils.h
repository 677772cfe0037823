#pragma once

#include <app/foundation/net/network_session.h>
#include <app/foundation/net/request.h>
#include <app/foundation/net/service_error_code_mapper.h>
#include <app/foundation/values/model.h>

#include <platform/base/assert.h>
#include <platform/dispatch/queue.h>
#include <platform/reactive/scheduler.h>
#include <platform/reactive/signal.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
    // The same, with the answer mapped on `mappingScheduler`, where its values and errors
    // arrive: for an answer of thousands of entries, whose mapping would hold the main thread.
    template <typename M>
    static platform::reactive::Signal<QVServiceModels<M>> performRequestWithResponseClass(std::shared_ptr<QVRequest> request,
        std::shared_ptr<QVNetworkSessionProtocol> networkSession, std::shared_ptr<platform::reactive::Scheduler> mappingScheduler);
    // The result as the request's output produced it.
    static platform::reactive::Signal<QVRequestResult> performRequest(std::shared_ptr<QVRequest> request,
        std::shared_ptr<QVNetworkSessionProtocol> networkSession);
    static platform::reactive::Signal<QVServiceExchange> performExchange(std::shared_ptr<QVRequest> request,
        std::shared_ptr<QVNetworkSessionProtocol> networkSession);

    // The mechanism under every request run as a signal: each subscription sends its own copy of the
    // request under a tag of its own (so a second subscriber neither takes over the first one's
    // callbacks nor cancels its transfer), disposal cancels it by that tag, and a refusal by the
    // session is the signal's error. The handlers decide what the subscriber receives. A session
    // that has gone by the time of subscription completes the signal without a value.
    template <typename T>
    using TaggedSuccess = std::function<void(const platform::reactive::SubscriberPtr<T>&, const QVHTTPResponse&, const QVRequestResult&)>;
    template <typename T>
    using TaggedFailure = std::function<void(const platform::reactive::SubscriberPtr<T>&, const QVHTTPResponse&, const Error&)>;
    template <typename T>
    static platform::reactive::Signal<T> performTaggedRequest(std::shared_ptr<const QVRequest> request,
        std::weak_ptr<QVNetworkSessionProtocol> networkSession, TaggedSuccess<T> onSuccess, TaggedFailure<T> onFailure);

    // A GET whose query would pass 4000 characters is cut in halves (again and again) and the
    // halves' results are combined, first half first.
    template <typename Item, typename R>
    static platform::reactive::Signal<R> splitGETRequestWithItems(std::vector<Item> items,
        std::function<platform::foundation::PropertyDictionary(const std::vector<Item>&)> parametersBuilder,
        std::function<platform::reactive::Signal<R>(const platform::foundation::PropertyDictionary&)> requestBuilder,
        std::function<R(const R&, const R&)> resultCombiner);

    static platform::base::ErrorUserInfo userInfoWithDataResponseError(const std::optional<platform::base::ErrorValue>& data,
        const QVHTTPResponse& response, const std::optional<Error>& error);
    static platform::base::ErrorValue errorValueOfResult(const QVRequestResult& result);
    static std::size_t queryLength(const platform::foundation::PropertyDictionary& parameters);

private:
    // Enough elements that a range outweighs handing it to a worker.
    static constexpr std::size_t kModelsPerRange = 32;
    template <typename M>
    static Expected<QVServiceModels<M>> mapped(const Json::Value& json);
    // An answer taken as bytes read as JSON, or the error its request fails with when the
    // session reads the JSON itself.
    static Expected<QVRequestResult> jsonOfAnswer(const QVHTTPResponse& response, const QVRequestResult& bytes);
    // The text of an answer taken as bytes when the JSON way would read it.
    static std::optional<std::string_view> jsonTextOfAnswer(const QVHTTPResponse& response, const QVRequestResult& bytes);
    static std::string taggedRequestTag();
};

template <typename T>
platform::reactive::Signal<T> QVServiceUtils::performTaggedRequest(std::shared_ptr<const QVRequest> request,
    std::weak_ptr<QVNetworkSessionProtocol> networkSession, TaggedSuccess<T> onSuccess, TaggedFailure<T> onFailure)
{
    KEVRA_ASSERT(request, "aRequest");
    return platform::reactive::Signal<T>::create(
        [request, networkSession, onSuccess, onFailure](platform::reactive::SubscriberPtr<T> subscriber) -> platform::reactive::Disposable {
            auto session = networkSession.lock();
            if (!session) {
                subscriber->sendCompleted();
                return {};
            }
            auto own = std::make_shared<QVRequest>(*request);
            own->tag = taggedRequestTag();
            // Once answered there is nothing left to cancel: the search of the session's tasks
            // for the tag, on the disposal that follows every answer, would cost each request a
            // walk over all the transfers under way.
            auto answered = std::make_shared<std::atomic<bool>>(false);
            own->onSuccess = [subscriber, onSuccess, answered](const QVHTTPResponse& response, const QVRequestResult& result) {
                answered->store(true);
                onSuccess(subscriber, response, result);
            };
            own->onError = [subscriber, onFailure, answered](const QVHTTPResponse& response, const Error& error) {
                answered->store(true);
                onFailure(subscriber, response, error);
            };
            Error refusal;
            if (!session->enqueueRequest(own, &refusal)) {
                subscriber->sendError(refusal);
                return {};
            }
            return platform::reactive::Disposable::create([tag = *own->tag, networkSession, answered] {
                if (answered->load())
                    return;
                if (auto session = networkSession.lock())
                    session->cancelAllRequestsWithTag(tag);
            });
        });
}

template <typename M>
Expected<QVServiceModels<M>> QVServiceUtils::mapped(const Json::Value& json)
{
    if (json.isObject()) {
        auto model = M::modelFromJSONDictionary(json);
        if (!model)
            return model.error();
        return QVServiceModels<M>(std::move(*model));
    }
    if (!json.isArray()) {
        std::vector<M> models;
        for (const auto& element : json) {
            auto model = M::modelFromJSONDictionary(element);
            if (!model)
                return model.error();
            models.push_back(std::move(*model));
        }
        return QVServiceModels<M>(std::move(models));
    }
    // Each element is made on its own, and a list may hold a whole library: made across the
    // pool. The first element in order that makes no model is the answer's error, as before.
    std::vector<std::optional<Expected<M>>> made(json.size());
    platform::dispatch::concurrentlyForRanges(made.size(), kModelsPerRange, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            made[i].emplace(M::modelFromJSONDictionary(json[static_cast<Json::ArrayIndex>(i)]));
    });
    std::vector<M> models;
    models.reserve(made.size());
    for (auto& model : made) {
        if (!*model)
            return model->error();
        models.push_back(std::move(**model));
    }
    return QVServiceModels<M>(std::move(models));
}

template <typename M>
platform::reactive::Signal<QVServiceModels<M>> QVServiceUtils::performRequestWithResponseClass(std::shared_ptr<QVRequest> request,
    std::shared_ptr<QVNetworkSessionProtocol> networkSession)
{
    return performRequestWithResponseClass<M>(std::move(request), std::move(networkSession), nullptr);
}

template <typename M>
platform::reactive::Signal<QVServiceModels<M>> QVServiceUtils::performRequestWithResponseClass(std::shared_ptr<QVRequest> request,
    std::shared_ptr<QVNetworkSessionProtocol> networkSession, std::shared_ptr<platform::reactive::Scheduler> mappingScheduler)
{
    KEVRA_ASSERT(request, "aRequest");
    KEVRA_ASSERT(networkSession, "aNetworkSession");
    // With a scheduler of its own the answer comes as bytes and its JSON is read there too:
    // read on the main thread, the tree was also copied there on each hop to the scheduler.
    const bool readsOnScheduler = mappingScheduler != nullptr;
    request->output = QVResponseOutput::outputToMemoryWithFormat(readsOnScheduler ? QVResponseOutput::Data : QVResponseOutput::JSON);
    auto exchanges = performExchange(request, networkSession);
    if (mappingScheduler)
        exchanges = exchanges.deliverOn(std::move(mappingScheduler));
    return exchanges.flattenMap([readsOnScheduler](const QVServiceExchange& exchange) {
        using Out = platform::reactive::Signal<QVServiceModels<M>>;
        auto models = [](const QVHTTPResponse& response, const QVRequestResult& result) {
            const auto* json = std::get_if<Json::Value>(&result);
            if (!json || !(json->isObject() || json->isArray())) {
                std::optional<platform::base::ErrorValue> data;
                if (!std::holds_alternative<std::monostate>(result))
                    data = errorValueOfResult(result);
                return Out::error(Error(kQVServiceErrorDomain, -1, userInfoWithDataResponseError(data, response, std::nullopt)));
            }
            auto mappedModels = mapped<M>(*json);
            if (!mappedModels)
                return Out::error(Error(kQVServiceErrorDomain, -1,
                    userInfoWithDataResponseError(errorValueOfResult(result), response, mappedModels.error())));
            return Out::just(std::move(*mappedModels));
        };
        if (!readsOnScheduler)
            return models(exchange.response, exchange.result);
        // A model that reads its list straight from the text spares the JSON tree and the walk
        // over it; what that reader is not sure of it leaves to the JSON way below.
        if constexpr (requires(std::string_view text) { M::modelsFromJSONArrayText(text); }) {
            if (auto text = jsonTextOfAnswer(exchange.response, exchange.result)) {
                if (auto quick = M::modelsFromJSONArrayText(*text))
                    return Out::just(QVServiceModels<M>(std::move(*quick)));
            }
        }
        auto read = jsonOfAnswer(exchange.response, exchange.result);
        if (!read)
            return Out::error(read.error());
        return models(exchange.response, *read);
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
    if (queryLength(parameters) <= 4000 || items.size() < 2)
        return requestBuilder(parameters);
    std::size_t half = items.size() / 2;
    std::vector<Item> first(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(half));
    std::vector<Item> second(items.begin() + static_cast<std::ptrdiff_t>(half), items.end());
    auto a = splitGETRequestWithItems<Item, R>(std::move(first), parametersBuilder, requestBuilder, resultCombiner);
    auto b = splitGETRequestWithItems<Item, R>(std::move(second), parametersBuilder, requestBuilder, resultCombiner);
    return platform::reactive::zip(a, b).map([resultCombiner](const std::tuple<R, R>& pair) {
        return resultCombiner(std::get<0>(pair), std::get<1>(pair));
    });
}
