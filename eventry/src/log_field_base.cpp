/*
 * Renders one field as `"key":value`, where the value is a quoted text, a number, a boolean or
 * `null`. It first writes the field straight into room made at the end of the caller's text, as if
 * nothing needed escaping. If the key or text does need it, that attempt is cut off and the field
 * is written again through the escaping appenders.
 */
#include <eventry/log_field_base.h>

#include "json_text.h"

#include <cstring>
#include <type_traits>

namespace eventry {

void LogFieldProtocol::appendJSONRepresentation(std::string& out) const
{
    // Serves fields that only have the returning form. `LogFieldBase` builds that form on this
    // one, so it needs its own version, or the two would call each other without end.
    out.append(jsonRepresentation());
}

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
    // Most fields have nothing to escape: their length is then known (or bounded, for a
    // number), so the text grows once and the field is written straight into it.
    const auto* text = m_value ? std::get_if<std::string>(&*m_value) : nullptr;
    const std::size_t start = out.size();
    // The 3 is the key's quotes and the colon, the 2 the text's quotes; `null` and `false` fit in
    // the number's room.
    out.resize(start + m_key.size() + 3 + (text ? text->size() + 2 : detail::kLongestNumberText));
    char* p = out.data() + start;
    *p++ = '"';
    bool plain = detail::copyPlainText(p, m_key);
    p += m_key.size();
    *p++ = '"';
    *p++ = ':';
    if (text) {
        *p++ = '"';
        // The copy stands left of `&&` so that it runs even after a key that needs escaping.
        plain = detail::copyPlainText(p, *text) && plain;
        p += text->size();
        *p++ = '"';
    } else if (!m_value) {
        std::memcpy(p, "null", 4);
        p += 4;
    } else {
        p = std::visit(
            [p](const auto& value) {
                using Kind = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<Kind, std::int64_t>)
                    return detail::writeInteger(p, value);
                else if constexpr (std::is_same_v<Kind, double>)
                    return detail::writeDouble(p, value);
                else if constexpr (std::is_same_v<Kind, bool>)
                    return value ? static_cast<char*>(std::memcpy(p, "true", 4)) + 4
                                 : static_cast<char*>(std::memcpy(p, "false", 5)) + 5;
                else
                    return p; // a text, written above
            },
            *m_value);
    }
    if (plain) {
        // Gives back the unused room: key `n` with value 5 grows the text by 36 and keeps 5.
        out.resize(static_cast<std::size_t>(p - out.data()));
        return;
    }
    out.resize(start);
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
