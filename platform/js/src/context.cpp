/*
 * Runs scripts and makes script values by calling JavaScriptCore through its function table, and
 * wraps results in Value handles that share ownership of the context core. Methods that need the
 * engine first check that a context exists, because without one the table holds null pointers.
 * When evaluate or callFunction gets a null result, the thrown value goes to the core, where
 * exception() reads it until clearException() drops it. A later success does not clear it, so
 * callers must judge a call by its own result.
 */
#include <platform/js/context.h>

#include "context_core.h"

namespace platform::js {

using detail::jsc;
using detail::JSString;

namespace {

// What a call reports when there is no engine: it fails as a throwing call does.
std::nullopt_t failUnloaded(detail::ContextCore& core)
{
    // Stands in for a thrown value: exception() turns this flag into an error that carries the
    // load failure's text.
    core.loadFailurePending = true;
    return std::nullopt;
}

} // namespace

Context::Context() : m_core(std::make_shared<detail::ContextCore>()) {}

Context::~Context() = default;

std::optional<Value> Context::evaluate(std::string_view script, std::string_view sourceName, int firstLine)
{
    if (!m_core->loaded())
        return failUnloaded(*m_core);
    JSString source(script);
    JSString name(sourceName);
    JSValueRef thrown = nullptr;
    // An empty source name is passed as null, so the script has no source URL. Both JSString
    // objects must live until the call returns, since they release their strings when they go out
    // of scope.
    JSValueRef result = jsc().JSEvaluateScript(m_core->context, source.get(), nullptr, sourceName.empty() ? nullptr : name.get(),
        firstLine, &thrown);
    if (!result) {
        m_core->keepException(thrown);
        return std::nullopt;
    }
    return Value(m_core, result);
}

std::optional<Value> Context::callFunction(std::string_view name, const std::vector<Value>& arguments)
{
    if (!m_core->loaded())
        return failUnloaded(*m_core);
    JSString key(name);
    JSValueRef thrown = nullptr;
    JSObjectRef global = jsc().JSContextGetGlobalObject(m_core->context);
    JSValueRef member = jsc().JSObjectGetProperty(m_core->context, global, key.get(), &thrown);
    // Null means that reading the global threw, for example in a getter. A missing name gives the
    // undefined value instead, which the object check below turns away.
    if (!member) {
        m_core->keepException(thrown);
        return std::nullopt;
    }
    // A missing or non-callable global gives none without touching the pending exception, so none
    // alone does not prove that the script threw.
    if (!jsc().JSValueIsObject(m_core->context, member))
        return std::nullopt;
    JSObjectRef function = jsc().JSValueToObject(m_core->context, member, nullptr);
    if (!function || !jsc().JSObjectIsFunction(m_core->context, function))
        return std::nullopt;
    // These are borrowed pointers; the handles in arguments keep the values protected until the
    // call is over.
    std::vector<JSValueRef> raw;
    raw.reserve(arguments.size());
    for (const Value& argument : arguments)
        raw.push_back(static_cast<JSValueRef>(argument.raw()));
    JSValueRef result = jsc().JSObjectCallAsFunction(m_core->context, function, nullptr, raw.size(), raw.data(), &thrown);
    if (!result) {
        m_core->keepException(thrown);
        return std::nullopt;
    }
    return Value(m_core, result);
}

// Without a context these four wrap a null pointer, which Value reports as undefined; even
// makeNull() then gives a value whose isNull() is false.
Value Context::makeUndefined() { return Value(m_core, m_core->loaded() ? jsc().JSValueMakeUndefined(m_core->context) : nullptr); }
Value Context::makeNull() { return Value(m_core, m_core->loaded() ? jsc().JSValueMakeNull(m_core->context) : nullptr); }
Value Context::makeBoolean(bool value) { return Value(m_core, m_core->loaded() ? jsc().JSValueMakeBoolean(m_core->context, value) : nullptr); }
Value Context::makeNumber(double value) { return Value(m_core, m_core->loaded() ? jsc().JSValueMakeNumber(m_core->context, value) : nullptr); }

Value Context::makeString(std::string_view utf8)
{
    if (!m_core->loaded())
        return Value(m_core, nullptr);
    JSString text(utf8);
    return Value(m_core, jsc().JSValueMakeString(m_core->context, text.get()));
}

std::optional<Value> Context::makeFromJSON(std::string_view json)
{
    if (!m_core->loaded())
        return std::nullopt;
    JSString text(json);
    JSValueRef value = jsc().JSValueMakeFromJSONString(m_core->context, text.get());
    // The engine returns null for malformed JSON and hands over no thrown value, so this failure
    // leaves exception() as it was.
    if (!value)
        return std::nullopt;
    return Value(m_core, value);
}

// Converts the kept value anew on each call and leaves it pending, so repeated reads are allowed.
std::optional<foundation::PropertyValue> Context::exception() const
{
    if (!m_core->loaded()) {
        if (!m_core->loadFailurePending)
            return std::nullopt;
        return foundation::PropertyValue(foundation::PropertyDictionary {
            { "name", "Error" }, { "message", detail::javaScriptCoreLoadError() } });
    }
    if (!m_core->exception)
        return std::nullopt;
    return detail::exceptionAsPropertyValue(m_core->context, m_core->exception);
}

void Context::clearException()
{
    // unprotect() ignores a null value or context, so clearing with nothing pending does nothing.
    m_core->unprotect(m_core->exception);
    m_core->exception = nullptr;
    m_core->loadFailurePending = false;
}

} // namespace platform::js
