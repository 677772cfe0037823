/*
 * Builds steps that take one std::any and answer a signal, and joins them into chains. A step body
 * reports failure by returning an empty std::any, with or without filling in its Error, and
 * QVContinuationCreate turns that into an error of code -1 that carries the input and the cause.
 * Chaining goes through flattenMap, so one step's output is the next one's input and the first
 * error ends the run. The conversion steps check the type their input holds, so a mismatch is an
 * ordinary failure and not an exception.
 */
#include <app/foundation/async/continuation.h>
#include <app/foundation/values/json_writer.h>
#include <app/foundation/values/text_helpers.h>

#include <platform/foundation/base64.h>
#include <platform/foundation/json_text.h>

#include <json/reader.h>

using platform::reactive::Signal;

std::map<std::string, std::any>& qv_threadDictionary()
{
    // One dictionary per thread: an entry made here is seen only by code on the same thread, and
    // the reference returned must not outlive that thread.
    thread_local std::map<std::string, std::any> dictionary;
    return dictionary;
}

Error QVContinuationErrorCreate(long code, const std::any& input, const Error* nestedError)
{
    platform::base::ErrorUserInfo userInfo;
    // An empty input is recorded as text, so the input key is present in either case.
    if (input.has_value())
        userInfo[QVContinuationErrorInputKey] = input;
    else
        userInfo[QVContinuationErrorInputKey] = std::string("(null)");
    // A step that failed without giving a cause leaves its Error empty; leaving that out means the
    // nested key is there only when there is a cause to read.
    if (nestedError && !nestedError->isEmpty())
        userInfo[QVContinuationErrorNestedErrorKey] = std::make_shared<const Error>(*nestedError);
    return Error(QVContinuationErrorDomain, code, std::move(userInfo));
}

Error QVContinuationErrorCreateUnknown(const std::any& input, const Error* nestedError)
{
    return QVContinuationErrorCreate(-1, input, nestedError);
}

QVContinuation QVContinuationCreate(QVContinuationStep step)
{
    QVContinuation continuation = [step = std::move(step)](const std::any& input) -> Signal<std::any> {
        Error error;
        // The body runs when the continuation is called, not when the signal is subscribed. As an
        // empty output means failure, a step cannot deliver an empty value.
        std::any output = step(input, &error);
        if (output.has_value())
            return Signal<std::any>::just(std::move(output));
        return Signal<std::any>::error(QVContinuationErrorCreateUnknown(input, &error));
    };
    // The decorator is looked up once, at creation, so installing or removing one later does not
    // change steps already made. The entry must hold exactly a QVContinuationDecorator; another
    // type or an empty function is passed over.
    auto& dictionary = qv_threadDictionary();
    auto context = dictionary.find(QVContinuationContextKey);
    if (context != dictionary.end()) {
        if (const auto* decorator = std::any_cast<QVContinuationDecorator>(&context->second); decorator && *decorator)
            return (*decorator)(std::move(continuation));
    }
    return continuation;
}

Signal<std::any> qv_appendChain(const Signal<std::any>& signal, const std::vector<QVContinuation>& continuations)
{
    Signal<std::any> chained = signal;
    // Each continuation is captured by value, because the signal can be subscribed after the
    // vector is gone.
    for (const auto& continuation : continuations)
        chained = chained.flattenMap([continuation](const std::any& value) { return continuation(value); });
    return chained;
}

QVContinuation QVContinuationCompose(std::vector<QVContinuation> continuations)
{
    return [continuations = std::move(continuations)](const std::any& input) {
        return qv_appendChain(Signal<std::any>::just(input), continuations);
    };
}

QVContinuation qv_dataFromBase64String()
{
    return QVContinuationCreate([](const std::any& input, Error*) -> std::any {
        const auto* text = std::any_cast<std::string>(&input);
        if (!text)
            return {};
        // Characters outside the alphabet (line breaks, blanks) are skipped before decoding.
        std::string kept;
        for (unsigned char c : *text) {
            if (std::isalnum(c) || c == '+' || c == '/' || c == '=')
                kept += static_cast<char>(c);
        }
        auto bytes = platform::foundation::base64Decode(kept);
        if (!bytes)
            return {};
        return *bytes;
    });
}

QVContinuation qv_utf8StringFromData()
{
    return QVContinuationCreate([](const std::any& input, Error*) -> std::any {
        const auto* bytes = std::any_cast<platform::foundation::Data>(&input);
        if (!bytes)
            return {};
        auto text = qv_stringWithUTF8Data(*bytes);
        if (!text)
            return {};
        return *text;
    });
}

QVContinuation qv_dataFromJSONObject()
{
    return QVContinuationCreate([](const std::any& input, Error* error) -> std::any {
        const auto* json = std::any_cast<Json::Value>(&input);
        if (!json)
            return {};
        if (!qv_isValidJSONObject(*json)) {
            *error = Error("NSCocoaErrorDomain", 3851, { { platform::base::kLocalizedFailureReasonKey, std::string("Invalid object for JSON.") } });
            return {};
        }
        auto text = qv_compactJSONString(*json);
        return platform::foundation::Data(text.begin(), text.end());
    });
}

QVContinuation qv_jsonObjectFromData()
{
    return QVContinuationCreate([](const std::any& input, Error* error) -> std::any {
        const auto* bytes = std::any_cast<platform::foundation::Data>(&input);
        if (!bytes)
            return {};
        Json::Value json;
        Json::CharReaderBuilder builder;
        // Asks the reader to refuse text that goes on after the value, such as `{} x`.
        builder["failIfExtra"] = true;
        std::string errors;
        std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        // As every answer is read: a string's ill-formed bytes and unpaired surrogates become
        // U+FFFD, rather than the reader refusing the text or keeping bytes that are no text.
        const auto valid = platform::foundation::jsonTextWithValidStrings(text);
        bool parsed = platform::foundation::readJSONText(builder, valid ? std::string_view(*valid) : text, json, &errors);
        // A bare value such as 42 parses but is refused, with the fixed reason; text that does not
        // parse gets the reader's own message. Either error ends up nested in the -1 error.
        if (!parsed || !(json.isObject() || json.isArray())) {
            *error = Error("NSCocoaErrorDomain", 3840,
                { { platform::base::kLocalizedFailureReasonKey, parsed ? std::string("JSON text did not start with array or object.") : errors } });
            return {};
        }
        return json;
    });
}

QVContinuation qv_assert(std::function<bool(const std::any&)> predicate)
{
    return QVContinuationCreate([predicate = std::move(predicate)](const std::any& input, Error*) -> std::any {
        // An empty predicate refuses every input. An empty input fails even when the predicate
        // accepts it, since returning it counts as no output.
        if (!predicate || !predicate(input))
            return {};
        return input;
    });
}
