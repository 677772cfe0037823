#pragma once

#include <eventry/export.h>
#include <eventry/json_representable.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace eventry {

// The kind of value a field holds; kept with the field, never read when rendering.
enum class LogFieldType : std::uint8_t { string, double_, integer, boolean };

// A field as a line lists it.
class EVENTRY_EXPORT LogFieldProtocol : public JSONRepresentable {
public:
    // Inline, as LogFieldBase's are: a line makes and drops about twenty fields each time.
    ~LogFieldProtocol() override = default;
    // Appends the same text `jsonRepresentation()` returns; a line renders its fields into
    // one buffer through this.
    virtual void appendJSONRepresentation(std::string& out) const;
};

// One key and its value, fixed when the field is made. Every field class of LogField derives
// from it and adds only an initialiser.
class EVENTRY_EXPORT LogFieldBase : public LogFieldProtocol {
public:
    using Value = std::variant<std::string, std::int64_t, double, bool>;

    LogFieldBase(const LogFieldBase&) = default;
    LogFieldBase(LogFieldBase&&) = default;
    LogFieldBase& operator=(const LogFieldBase&) = default;
    LogFieldBase& operator=(LogFieldBase&&) = default;
    ~LogFieldBase() override = default;

    std::string_view key() const { return m_key; }
    // None when the field has no value; it then renders as null.
    const std::optional<Value>& value() const { return m_value; }
    LogFieldType type() const { return m_type; }

    // The key as a JSON string, ":" and the value's JSON text, or null.
    std::string jsonRepresentation() const final;
    void appendJSONRepresentation(std::string& out) const final;

protected:
    // `key` must outlive the field: every field class passes one of its literals.
    LogFieldBase(std::string_view key, std::optional<Value> value, LogFieldType type)
        : m_key(key)
        , m_value(std::move(value))
        , m_type(type)
    {
    }
    // A text field made in place, so that its text moves or is copied once, into the field.
    LogFieldBase(std::string_view key, std::string&& text)
        : m_key(key)
        , m_value(std::in_place, std::in_place_type<std::string>, std::move(text))
        , m_type(LogFieldType::string)
    {
    }
    LogFieldBase(std::string_view key, std::string_view text)
        : m_key(key)
        , m_value(std::in_place, std::in_place_type<std::string>, text)
        , m_type(LogFieldType::string)
    {
    }

private:
    std::string_view m_key;
    std::optional<Value> m_value;
    LogFieldType m_type;
};

} // namespace eventry
