#pragma once

#include <platform/foundation/property_value.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// One analytics log field: a key and a value, or the key alone. A field may instead read its
// value from a source each time it is rendered (a clock, a bound property); copies share the
// source, so an entry made once follows it. Copies are the same field: a field without a value
// equals only itself (and its copies); others are equal when key and value are.
class QVLogFieldBase {
public:
    using ValueSource = std::function<std::optional<std::string>()>;

    // A blank key, or a blank text value, is a wiring error.
    QVLogFieldBase(std::string key, std::optional<platform::foundation::PropertyValue> value = std::nullopt);
    QVLogFieldBase(std::string key, std::shared_ptr<const ValueSource> source);

    // The key of a field class; each concrete class names its own.
    static std::string classKey();

    const std::string& key() const { return m_key; }
    // The stored value, or what the source gives now.
    std::optional<platform::foundation::PropertyValue> value() const;
    bool operator==(const QVLogFieldBase& other) const;
    bool operator<(const QVLogFieldBase& other) const;
    // Of "key value".
    std::size_t hash() const;
    // "<key, value>", "(null)" for no value.
    std::string description() const;

private:
    std::string m_key;
    std::optional<platform::foundation::PropertyValue> m_value;
    std::shared_ptr<const ValueSource> m_source;
    std::shared_ptr<const char> m_identity;
};

// An immutable set of analytics fields by key, written as one JSON object per line by the
// structured logger. Changes give new entries.
class QVLogEntry final {
public:
    static QVLogEntry entryWithFields(const std::vector<QVLogFieldBase>& fields) { return QVLogEntry(fields); }
    // A later field with the same key replaces an earlier one.
    explicit QVLogEntry(const std::vector<QVLogFieldBase>& fields = {});

    // Meant for keys not yet present; a key that is there keeps its field.
    QVLogEntry logEntryByAddingField(const QVLogFieldBase& field) const;
    QVLogEntry logEntryByAddingFields(const std::vector<QVLogFieldBase>& fields) const;
    // Each given field replaces the field of its key, or is added.
    QVLogEntry logEntryByUpdatingField(const QVLogFieldBase& field) const;
    QVLogEntry logEntryByUpdatingFields(const std::vector<QVLogFieldBase>& fields) const;

    const std::map<std::string, QVLogFieldBase>& fieldsDic() const { return m_fields; }
    std::set<QVLogFieldBase> fields() const;
    // Key to value; null for a field without one.
    platform::foundation::PropertyDictionary dictionaryRepresentation() const;
    std::string debugDescription() const;

    bool operator==(const QVLogEntry& other) const { return m_fields == other.m_fields; }

private:
    std::map<std::string, QVLogFieldBase> m_fields;
};

class QVLogEntrySerializer {
public:
    virtual ~QVLogEntrySerializer() = default;
    // Compact JSON of the entry's dictionary representation, with secrets in its values
    // redacted; none when it cannot be written (a date, bytes, a non-finite number).
    virtual std::optional<std::string> serialize(const QVLogEntry& entry) const;
};
