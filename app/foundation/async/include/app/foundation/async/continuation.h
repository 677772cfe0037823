#pragma once

#include <app/foundation/values/model.h>

#include <platform/base/error.h>
#include <platform/foundation/property_value.h>
#include <platform/reactive/signal.h>

#include <json/value.h>

#include <any>
#include <functional>
#include <map>
#include <string>
#include <vector>

// One step of an asynchronous pipeline: from an input (any value, possibly none) to a signal
// that delivers the step's output and completes, or fails.
using QVContinuation = std::function<platform::reactive::Signal<std::any>(const std::any& input)>;
// A synchronous step: the output, or no value after (perhaps) setting the error.
using QVContinuationStep = std::function<std::any(const std::any& input, Error* error)>;
// Wraps every continuation created on a thread while it is installed there.
using QVContinuationDecorator = std::function<QVContinuation(QVContinuation)>;

inline constexpr const char* QVContinuationErrorDomain = "QVContinuationErrorDomain";
inline constexpr const char* QVContinuationErrorInputKey = "input";
inline constexpr const char* QVContinuationErrorNestedErrorKey = "nestedError";
// The key of the decorator in the creating thread's dictionary.
inline constexpr const char* QVContinuationContextKey = "QVContinuationContext";

// The calling thread's own dictionary; nothing in it is seen by other threads.
std::map<std::string, std::any>& qv_threadDictionary();

// Runs the step when the continuation is called, on the calling thread; the signal replays the outcome.
QVContinuation QVContinuationCreate(QVContinuationStep step);
// The continuations in order, each taking the output of the one before; nothing runs before subscription.
QVContinuation QVContinuationCompose(std::vector<QVContinuation> continuations);
Error QVContinuationErrorCreate(long code, const std::any& input, const Error* nestedError);
Error QVContinuationErrorCreateUnknown(const std::any& input, const Error* nestedError);
platform::reactive::Signal<std::any> qv_appendChain(const platform::reactive::Signal<std::any>& signal,
    const std::vector<QVContinuation>& continuations);

// Stock steps. Inputs of another kind than stated fail the step without a nested error.
// Base64 text (characters outside the alphabet skipped) → bytes (platform::foundation::Data).
QVContinuation qv_dataFromBase64String();
// Bytes → UTF-8 text (std::string).
QVContinuation qv_utf8StringFromData();
// A JSON object or array (Json::Value) → compact JSON bytes.
QVContinuation qv_dataFromJSONObject();
// Bytes → a JSON object or array; a bare value at the top is refused.
QVContinuation qv_jsonObjectFromData();
// The input unchanged when `predicate` accepts it.
QVContinuation qv_assert(std::function<bool(const std::any&)> predicate);

// A dictionary keyed by property names (PropertyDictionary) → a model of M.
template <typename M>
QVContinuation qv_modelFromDictionaryOfClass()
{
    return QVContinuationCreate([](const std::any& input, Error* error) -> std::any {
        const auto* dictionary = std::any_cast<platform::foundation::PropertyDictionary>(&input);
        if (!dictionary)
            return {};
        auto model = M::modelWithDictionary(*dictionary);
        if (!model) {
            *error = model.error();
            return {};
        }
        return std::move(*model);
    });
}

// A model of M → its JSON dictionary (Json::Value).
template <typename M>
QVContinuation qv_jsonDictionaryFromModel()
{
    return QVContinuationCreate([](const std::any& input, Error* error) -> std::any {
        const auto* model = std::any_cast<M>(&input);
        if (!model)
            return {};
        auto json = model->JSONDictionary();
        if (!json) {
            *error = json.error();
            return {};
        }
        return std::move(*json);
    });
}

// A JSON dictionary (Json::Value) → a model of M.
template <typename M>
QVContinuation qv_modelFromJSONDictionaryOfClass()
{
    return QVContinuationCreate([](const std::any& input, Error* error) -> std::any {
        const auto* json = std::any_cast<Json::Value>(&input);
        if (!json)
            return {};
        auto model = M::modelFromJSONDictionary(*json);
        if (!model) {
            *error = model.error();
            return {};
        }
        return std::move(*model);
    });
}
