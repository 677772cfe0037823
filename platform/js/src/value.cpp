/*
 * Implements the handle that keeps a script value alive, and the conversion of script values to
 * native ones. Each handle with a value holds one protection on it and a share of the context
 * core, so the garbage collector leaves the value alone and the context outlasts it. Queries that
 * can throw put the exception into that shared core, where the context reports it. The native
 * conversion instead walks the value through convert and convertObject, which call each other with
 * a growing depth and discard exceptions. Thrown values take the same path and then get their
 * error fields added.
 */
#include <platform/js/value.h>

#include "context_core.h"

#include <cmath>

namespace platform::js {

using detail::ContextCore;
using detail::jsc;
using detail::JSString;
using foundation::PropertyArray;
using foundation::PropertyDictionary;
using foundation::PropertyValue;

namespace {

// Deeper structures are cut off (as null) so a self-referencing object cannot recurse forever.
constexpr int kMaxConversionDepth = 64;

JSValueRef ref(const void* value) { return static_cast<JSValueRef>(value); }

PropertyValue convert(JSContextRef context, JSValueRef value, int depth);

PropertyValue numberValue(double number)
{
    // Up to this bound a double holds every integer exactly, and the cast cannot overflow. So 3.0
    // becomes integer 3 and 0.5 stays a double, as do NaN and the infinities; negative zero
    // becomes integer 0.
    if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) <= 9007199254740992.0)
        return static_cast<std::int64_t>(number);
    return number;
}

PropertyValue convertObject(JSContextRef context, JSObjectRef object, int depth)
{
    // Functions are objects too, so without this early test they would turn into dictionaries.
    if (jsc().JSObjectIsFunction(context, object))
        return PropertyValue();
    if (jsc().JSValueIsArray(context, object)) {
        JSString lengthName("length");
        // No exception slot is passed here or in the other calls of the conversion, so a getter
        // that throws never becomes the pending exception.
        double length = jsc().JSValueToNumber(context, jsc().JSObjectGetProperty(context, object, lengthName.get(), nullptr), nullptr);
        PropertyArray array;
        for (unsigned i = 0; std::isfinite(length) && i < length; ++i)
            array.push_back(convert(context, jsc().JSObjectGetPropertyAtIndex(context, object, i, nullptr), depth + 1));
        return array;
    }
    PropertyDictionary dictionary;
    JSPropertyNameArrayRef names = jsc().JSObjectCopyPropertyNames(context, object);
    std::size_t count = jsc().JSPropertyNameArrayGetCount(names);
    for (std::size_t i = 0; i < count; ++i) {
        // The name is borrowed from the array. Wrapping it in a JSString would release it a second
        // time, and it must not be used after the array is released.
        JSStringRef name = jsc().JSPropertyNameArrayGetNameAtIndex(names, i);
        JSValueRef member = jsc().JSObjectGetProperty(context, object, name, nullptr);
        dictionary[detail::utf8FromJSString(name)] = convert(context, member, depth + 1);
    }
    jsc().JSPropertyNameArrayRelease(names);
    return dictionary;
}

PropertyValue convert(JSContextRef context, JSValueRef value, int depth)
{
    // The top value has depth 0, so depth 64 is still converted and 65 becomes null. For an object
    // whose self property is itself, that gives 65 nested dictionaries, the innermost with a null
    // self.
    if (!value || depth > kMaxConversionDepth)
        return PropertyValue();
    switch (jsc().JSValueGetType(context, value)) {
    case kJSTypeUndefined:
    case kJSTypeNull:
    case kJSTypeSymbol:
        return PropertyValue();
    case kJSTypeBoolean:
        return jsc().JSValueToBoolean(context, value);
    case kJSTypeNumber:
        return numberValue(jsc().JSValueToNumber(context, value, nullptr));
    case kJSTypeString: {
        // The copy belongs to the caller; JSString adopts it and releases it on return.
        JSString text(jsc().JSValueToStringCopy(context, value, nullptr));
        return detail::utf8FromJSString(text.get());
    }
    default:
        break;
    }
    JSObjectRef object = jsc().JSValueToObject(context, value, nullptr);
    return object ? convertObject(context, object, depth) : PropertyValue();
}

} // namespace

Value::Value(std::shared_ptr<ContextCore> core, const void* value)
    : m_core(std::move(core))
    , m_value(value)
{
    // The collector does not see pointers held in native heap memory, so the value must be
    // protected for as long as the handle has it. Protections are counted, so each one needs its
    // own unprotect.
    m_core->protect(ref(m_value));
}

Value::Value(const Value& other)
    : m_core(other.m_core)
    , m_value(other.m_value)
{
    if (m_core)
        m_core->protect(ref(m_value));
}

// Takes over the source's protection instead of adding one. The source is left without core or
// value: it may be destroyed, copied or assigned to, but its queries would dereference a null
// core.
Value::Value(Value&& other) noexcept
    : m_core(std::move(other.m_core))
    , m_value(other.m_value)
{
    other.m_value = nullptr;
}

Value& Value::operator=(const Value& other)
{
    if (this != &other) {
        // Protects the new value through the copy before the move assignment gives up the old one.
        Value copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Value& Value::operator=(Value&& other) noexcept
{
    if (this != &other) {
        // Must come before m_core is replaced: the old value belongs to the old context, and
        // dropping that core may release the context.
        if (m_core)
            m_core->unprotect(ref(m_value));
        m_core = std::move(other.m_core);
        m_value = other.m_value;
        other.m_value = nullptr;
    }
    return *this;
}

Value::~Value()
{
    // Runs before m_core is destroyed, so the context still exists here even when this is the last
    // handle to it.
    if (m_core)
        m_core->unprotect(ref(m_value));
}

// Without a context a value counts as undefined, and the other kind tests and toBoolean() answer
// false.
bool Value::isUndefined() const { return !m_core->loaded() || jsc().JSValueIsUndefined(m_core->context, ref(m_value)); }
bool Value::isNull() const { return m_core->loaded() && jsc().JSValueIsNull(m_core->context, ref(m_value)); }
bool Value::isBoolean() const { return m_core->loaded() && jsc().JSValueIsBoolean(m_core->context, ref(m_value)); }
bool Value::isNumber() const { return m_core->loaded() && jsc().JSValueIsNumber(m_core->context, ref(m_value)); }
bool Value::isString() const { return m_core->loaded() && jsc().JSValueIsString(m_core->context, ref(m_value)); }
bool Value::isObject() const { return m_core->loaded() && jsc().JSValueIsObject(m_core->context, ref(m_value)); }
bool Value::isArray() const { return m_core->loaded() && jsc().JSValueIsArray(m_core->context, ref(m_value)); }

bool Value::toBoolean() const { return m_core->loaded() && jsc().JSValueToBoolean(m_core->context, ref(m_value)); }

std::optional<double> Value::toNumber() const
{
    if (!m_core->loaded())
        return std::nullopt;
    JSValueRef thrown = nullptr;
    double number = jsc().JSValueToNumber(m_core->context, ref(m_value), &thrown);
    // Only the exception slot tells failure from a result: the string "abc" converts to NaN
    // without throwing, and that NaN is returned.
    if (thrown) {
        m_core->keepException(thrown);
        return std::nullopt;
    }
    return number;
}

std::optional<std::string> Value::toString() const
{
    if (!m_core->loaded())
        return std::nullopt;
    JSValueRef thrown = nullptr;
    JSStringRef text = jsc().JSValueToStringCopy(m_core->context, ref(m_value), &thrown);
    if (!text) {
        m_core->keepException(thrown);
        return std::nullopt;
    }
    JSString owned(text);
    return detail::utf8FromJSString(owned.get());
}

std::optional<Value> Value::property(std::string_view name) const
{
    // isObject() is also false without a context, so it covers the load check. Primitive strings
    // are no objects, so even "length" gives none for them.
    if (!isObject())
        return std::nullopt;
    JSValueRef thrown = nullptr;
    JSObjectRef object = jsc().JSValueToObject(m_core->context, ref(m_value), &thrown);
    JSString key(name);
    // Both steps share one exception slot, so whichever fails is the one recorded. A missing
    // property comes back as the undefined value, not as null.
    JSValueRef member = object ? jsc().JSObjectGetProperty(m_core->context, object, key.get(), &thrown) : nullptr;
    if (!member) {
        m_core->keepException(thrown);
        return std::nullopt;
    }
    return Value(m_core, member);
}

std::vector<std::string> Value::propertyNames() const
{
    std::vector<std::string> names;
    if (!isObject())
        return names;
    JSObjectRef object = jsc().JSValueToObject(m_core->context, ref(m_value), nullptr);
    JSPropertyNameArrayRef array = jsc().JSObjectCopyPropertyNames(m_core->context, object);
    std::size_t count = jsc().JSPropertyNameArrayGetCount(array);
    for (std::size_t i = 0; i < count; ++i)
        names.push_back(detail::utf8FromJSString(jsc().JSPropertyNameArrayGetNameAtIndex(array, i)));
    jsc().JSPropertyNameArrayRelease(array);
    return names;
}

std::vector<Value> Value::elements() const
{
    std::vector<Value> elements;
    if (!isArray())
        return elements;
    JSObjectRef object = jsc().JSValueToObject(m_core->context, ref(m_value), nullptr);
    JSString lengthName("length");
    // The length is read once, before the elements; getters that resize the array do not change
    // how many are returned.
    double length = jsc().JSValueToNumber(m_core->context, jsc().JSObjectGetProperty(m_core->context, object, lengthName.get(), nullptr), nullptr);
    for (unsigned i = 0; std::isfinite(length) && i < length; ++i) {
        JSValueRef thrown = nullptr;
        JSValueRef element = jsc().JSObjectGetPropertyAtIndex(m_core->context, object, i, &thrown);
        if (!element) {
            // A throwing element is replaced by undefined, so later elements keep their indexes
            // while the exception becomes pending.
            m_core->keepException(thrown);
            element = jsc().JSValueMakeUndefined(m_core->context);
        }
        elements.push_back(Value(m_core, element));
    }
    return elements;
}

std::optional<std::string> Value::toJSON() const
{
    if (!m_core->loaded())
        return std::nullopt;
    JSValueRef thrown = nullptr;
    JSStringRef text = jsc().JSValueCreateJSONString(m_core->context, ref(m_value), 0, &thrown);
    // Null also comes back when a value such as undefined has no JSON form. Nothing was thrown
    // then, and keepException leaves the pending exception as it was.
    if (!text) {
        m_core->keepException(thrown);
        return std::nullopt;
    }
    JSString owned(text);
    return detail::utf8FromJSString(owned.get());
}

// Without a context the stored value is null too, and convert returns null for it before it
// touches the function table.
PropertyValue Value::toPropertyValue() const { return convert(m_core->context, ref(m_value), 0); }

namespace detail {

PropertyValue exceptionAsPropertyValue(JSContextRef context, JSValueRef exception)
{
    // Needs a context and a non-null value, which Context::exception() checks first. A thrown
    // primitive is returned as converted, so throw 'plain' gives just the string.
    PropertyValue converted = convert(context, exception, 0);
    if (!jsc().JSValueIsObject(context, exception))
        return converted;
    // A thrown function or array does not convert to a dictionary, so an empty one takes its place
    // to hold the fields.
    if (!converted.dictionary())
        converted = PropertyDictionary();
    JSObjectRef object = jsc().JSValueToObject(context, exception, nullptr);
    // These are read by name because the enumeration misses them on ordinary errors: message is
    // not enumerable, and name is normally inherited from the prototype.
    for (const char* name : { "name", "message", "line", "column" }) {
        JSString key(name);
        JSValueRef member = jsc().JSObjectGetProperty(context, object, key.get(), nullptr);
        // Fields that are undefined are left out rather than stored as null. Depth 1 is that of
        // any member of the top object.
        if (member && !jsc().JSValueIsUndefined(context, member))
            (*converted.dictionary())[name] = convert(context, member, 1);
    }
    return converted;
}

} // namespace detail

} // namespace platform::js
