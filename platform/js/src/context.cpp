#include <platform/js/context.h>

#include "context_core.h"

namespace platform::js {

using detail::JSString;

Context::Context() : m_core(std::make_shared<detail::ContextCore>()) {}

Context::~Context() = default;

std::optional<Value> Context::evaluate(std::string_view script, std::string_view sourceName, int firstLine)
{
    JSString source(script);
    JSString name(sourceName);
    JSValueRef thrown = nullptr;
    JSValueRef result = JSEvaluateScript(m_core->context, source.get(), nullptr, sourceName.empty() ? nullptr : name.get(),
        firstLine, &thrown);
    if (!result) {
        m_core->keepException(thrown);
        return std::nullopt;
    }
    return Value(m_core, result);
}

std::optional<Value> Context::callFunction(std::string_view name, const std::vector<Value>& arguments)
{
    JSString key(name);
    JSValueRef thrown = nullptr;
    JSObjectRef global = JSContextGetGlobalObject(m_core->context);
    JSValueRef member = JSObjectGetProperty(m_core->context, global, key.get(), &thrown);
    if (!member) {
        m_core->keepException(thrown);
        return std::nullopt;
    }
    if (!JSValueIsObject(m_core->context, member))
        return std::nullopt;
    JSObjectRef function = JSValueToObject(m_core->context, member, nullptr);
    if (!function || !JSObjectIsFunction(m_core->context, function))
        return std::nullopt;
    std::vector<JSValueRef> raw;
    raw.reserve(arguments.size());
    for (const Value& argument : arguments)
        raw.push_back(static_cast<JSValueRef>(argument.raw()));
    JSValueRef result = JSObjectCallAsFunction(m_core->context, function, nullptr, raw.size(), raw.data(), &thrown);
    if (!result) {
        m_core->keepException(thrown);
        return std::nullopt;
    }
    return Value(m_core, result);
}

Value Context::makeUndefined() { return Value(m_core, JSValueMakeUndefined(m_core->context)); }
Value Context::makeNull() { return Value(m_core, JSValueMakeNull(m_core->context)); }
Value Context::makeBoolean(bool value) { return Value(m_core, JSValueMakeBoolean(m_core->context, value)); }
Value Context::makeNumber(double value) { return Value(m_core, JSValueMakeNumber(m_core->context, value)); }

Value Context::makeString(std::string_view utf8)
{
    JSString text(utf8);
    return Value(m_core, JSValueMakeString(m_core->context, text.get()));
}

std::optional<Value> Context::makeFromJSON(std::string_view json)
{
    JSString text(json);
    JSValueRef value = JSValueMakeFromJSONString(m_core->context, text.get());
    if (!value)
        return std::nullopt;
    return Value(m_core, value);
}

std::optional<foundation::PropertyValue> Context::exception() const
{
    if (!m_core->exception)
        return std::nullopt;
    return detail::exceptionAsPropertyValue(m_core->context, m_core->exception);
}

void Context::clearException()
{
    if (m_core->exception)
        JSValueUnprotect(m_core->context, m_core->exception);
    m_core->exception = nullptr;
}

} // namespace platform::js
