#pragma once

#include <app/foundation/values/model.h>

#include <cstdint>
#include <optional>
#include <string>

// The record of a script's pending exception.
class QVJSException final : public QVModel<QVJSException> {
    QV_MODEL(QVJSException);

public:
    const std::optional<std::string>& name() const { return m_name; }
    const std::optional<std::string>& message() const { return m_message; }
    std::int64_t line() const { return m_line; }
    std::int64_t column() const { return m_column; }
    // The exception value as a native object (a script object: its enumerable properties).
    const PropertyValue& exceptionObject() const { return m_exceptionObject; }

    // From the exception value already converted to a native object; none when there is no
    // exception. "line" and "column" are -1 when the value has none.
    static std::optional<QVJSException> fromExceptionValue(const std::optional<PropertyValue>& exception);

    static void describe(Schema& s)
    {
        s.property("name", &QVJSException::m_name)
            .property("message", &QVJSException::m_message)
            .property("line", &QVJSException::m_line)
            .property("column", &QVJSException::m_column)
            .property("exceptionObject", &QVJSException::m_exceptionObject);
    }

private:
    std::optional<std::string> m_name;
    std::optional<std::string> m_message;
    std::int64_t m_line = 0;
    std::int64_t m_column = 0;
    PropertyValue m_exceptionObject;
};

// The pending exception of a script context as a record; the context's exception stays
// set. A context is anything that answers `exception()` with the converted exception
// value, or none.
template <typename Context>
std::optional<QVJSException> qv_lastJSException(const Context& context)
{
    return QVJSException::fromExceptionValue(context.exception());
}
