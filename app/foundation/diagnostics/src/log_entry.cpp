#include <app/foundation/diagnostics/log_entry.h>
#include <app/foundation/diagnostics/secret_redactor.h>
#include <app/foundation/values/json_writer.h>
#include <app/foundation/values/model_value.h>

#include <cstdio>

namespace pf = platform::foundation;

QVLogFieldBase::QVLogFieldBase(std::string key, std::optional<pf::PropertyValue> value) : m_key(std::move(key)), m_value(std::move(value)) {}

bool QVLogFieldBase::operator<(const QVLogFieldBase& other) const
{
    if (m_key != other.m_key)
        return m_key < other.m_key;
    return qv_hashPropertyValue(m_value.value_or(pf::PropertyValue())) < qv_hashPropertyValue(other.m_value.value_or(pf::PropertyValue()));
}

QVLogEntry::QVLogEntry(const std::vector<QVLogFieldBase>& fields)
{
    for (const auto& field : fields)
        m_fields.insert_or_assign(field.key(), field);
}

QVLogEntry QVLogEntry::logEntryByAddingField(const QVLogFieldBase& field) const
{
    return logEntryByAddingFields({ field });
}

QVLogEntry QVLogEntry::logEntryByAddingFields(const std::vector<QVLogFieldBase>& fields) const
{
    QVLogEntry entry = *this;
    for (const auto& field : fields)
        entry.m_fields.emplace(field.key(), field);
    return entry;
}

QVLogEntry QVLogEntry::logEntryByUpdatingField(const QVLogFieldBase& field) const
{
    return logEntryByUpdatingFields({ field });
}

QVLogEntry QVLogEntry::logEntryByUpdatingFields(const std::vector<QVLogFieldBase>& fields) const
{
    QVLogEntry entry = *this;
    for (const auto& field : fields)
        entry.m_fields.insert_or_assign(field.key(), field);
    return entry;
}

std::set<QVLogFieldBase> QVLogEntry::fields() const
{
    std::set<QVLogFieldBase> set;
    for (const auto& [key, field] : m_fields)
        set.insert(field);
    return set;
}

pf::PropertyDictionary QVLogEntry::dictionaryRepresentation() const
{
    pf::PropertyDictionary dictionary;
    for (const auto& [key, field] : m_fields)
        dictionary.emplace(key, field.value().value_or(pf::PropertyValue()));
    return dictionary;
}

std::string QVLogEntry::debugDescription() const
{
    char head[64];
    std::snprintf(head, sizeof head, "<QVLogEntry: %p> ", static_cast<const void*>(this));
    return head + qv_dataWithOrderedJSONObject(pf::PropertyValue(qv_redactedValue(dictionaryRepresentation()))).value_or("{}");
}

std::optional<std::string> QVLogEntrySerializer::serialize(const QVLogEntry& entry) const
{
    auto dictionary = entry.dictionaryRepresentation();
    Json::Value json;
    if (!qv_jsonFromPropertyValue(dictionary, json, true) || !qv_jsonFromPropertyValue(qv_redactedValue(dictionary), json, true))
        return std::nullopt;
    auto text = qv_dataWithJSONObject(json);
    if (!text)
        return std::nullopt;
    return std::move(*text);
}
