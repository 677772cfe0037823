#include <eventry/log_field_base.h>

#include "json_text.h"

#include <type_traits>

namespace eventry {

LogFieldProtocol::~LogFieldProtocol() = default;

void LogFieldProtocol::appendJSONRepresentation(std::string& out) const
{
    out.append(jsonRepresentation());
}

LogFieldBase::LogFieldBase(std::string_view key, std::optional<Value> value, LogFieldType type)
    : m_key(key)
    , m_value(std::move(value))
    , m_type(type)
{
}

LogFieldBase::~LogFieldBase() = default;

std::string LogFieldBase::jsonRepresentation() const
{
    std::string out;
    const auto* text = m_value ? std::get_if<std::string>(&*m_value) : nullptr;
    out.reserve(m_key.size() + (text ? text->size() + 2 : 24) + 3);
    appendJSONRepresentation(out);
    return out;
}

void LogFieldBase::appendJSONRepresentation(std::string& out) const
{
    detail::appendText(out, m_key);
    out.push_back(':');
    if (!m_value) {
        out.append("null");
        return;
    }
    std::visit(
        [&out](const auto& value) {
            using Kind = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Kind, std::string>)
                detail::appendText(out, value);
            else if constexpr (std::is_same_v<Kind, std::int64_t>)
                detail::appendInteger(out, value);
            else if constexpr (std::is_same_v<Kind, double>)
                detail::appendDouble(out, value);
            else
                detail::appendBoolean(out, value);
        },
        *m_value);
}

} // namespace eventry
