#pragma once

#include <platform/foundation/property_value.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// One analytics log field: a key and a value, or the key alone. Two fields are equal when
// key and value are.
class QVLogFieldBase {
public:
    QVLogFieldBase(std::string key, std::optional<platform::foundation::PropertyValue> value = std::nullopt);
    const std::string& key() const { return m_key; }
    const std::optional<platform::foundation::PropertyValue>& value() const { return m_value; }
    bool operator==(const QVLogFieldBase& other) const { return m_key == other.m_key && m_value == other.m_value; }
    bool operator<(const QVLogFieldBase& other) const;

private:
    std::string m_key;
    std::optional<platform::foundation::PropertyValue> m_value;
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
