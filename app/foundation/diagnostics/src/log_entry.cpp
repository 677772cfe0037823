/*
 * Builds structured log entries from keyed fields and turns them into redacted JSON text. A field
 * carries either a fixed value or a source function that is called afresh whenever the value is
 * read. An entry holds one field per key, and its adding and updating methods leave it unchanged
 * and return a modified copy. Both serialize and debugDescription start from
 * dictionaryRepresentation and redact its values before writing them.
 */
#include <app/foundation/diagnostics/log_entry.h>
#include <app/foundation/diagnostics/secret_redactor.h>
#include <app/foundation/values/json_writer.h>
#include <app/foundation/values/model_value.h>

#include <platform/base/assert.h>

#include <cstdio>

namespace pf = platform::foundation;

namespace {

bool isBlank(const std::string& text)
{
    return text.find_first_not_of(" \t\n\r\v\f") == std::string::npos;
}

// A missing value and an explicit null read the same here; strings appear without quotes, and
// other values as JSON, or "?" if they cannot be written.
std::string valueText(const std::optional<pf::PropertyValue>& value)
{
    if (!value || value->isNull())
        return "(null)";
    if (auto text = value->string())
        return *text;
    return qv_dataWithOrderedJSONObject(*value).value_or("?");
}

} // namespace

// The one-byte allocation behind m_identity matters only for its address, which operator== and
// operator< use to tell separately built fields apart. The value may be absent, but a string value
// must not be blank.
QVLogFieldBase::QVLogFieldBase(std::string key, std::optional<pf::PropertyValue> value)
    : m_key(std::move(key))
    , m_value(std::move(value))
    , m_identity(std::make_shared<const char>(0))
{
    KEVRA_ASSERT(!isBlank(m_key), "");
    if (m_value) {
        auto text = m_value->string();
        KEVRA_ASSERT(!text || !isBlank(*text), "");
    }
}

QVLogFieldBase::QVLogFieldBase(std::string key, std::shared_ptr<const ValueSource> source)
    : m_key(std::move(key))
    , m_source(std::move(source))
    , m_identity(std::make_shared<const char>(0))
{
    KEVRA_ASSERT(!isBlank(m_key), "");
    // value() calls the source without checking it, so both the pointer and the function inside
    // must be set.
    KEVRA_ASSERT(m_source && *m_source, "");
}

std::string QVLogFieldBase::classKey()
{
    KEVRA_ASSERT(false, "Override me");
}

std::optional<pf::PropertyValue> QVLogFieldBase::value() const
{
    if (!m_source)
        return m_value;
    auto text = (*m_source)();
    if (!text)
        return std::nullopt;
    return pf::PropertyValue(std::move(*text));
}

// Two separately built fields with the same key and no value are unequal, while a field equals
// itself through its identity even without a value.
bool QVLogFieldBase::operator==(const QVLogFieldBase& other) const
{
    if (m_identity == other.m_identity)
        return true;
    if (m_key != other.m_key)
        return false;
    auto mine = value();
    auto theirs = other.value();
    return mine && theirs && *mine == *theirs;
}

bool QVLogFieldBase::operator<(const QVLogFieldBase& other) const
{
    if (m_key != other.m_key)
        return m_key < other.m_key;
    // Equality is settled before the hashes, so equal fields are not ordered one before the other.
    if (*this == other)
        return false;
    auto mine = qv_hashPropertyValue(value().value_or(pf::PropertyValue()));
    auto theirs = qv_hashPropertyValue(other.value().value_or(pf::PropertyValue()));
    if (mine != theirs)
        return mine < theirs;
    // Reached when hashes collide or neither field has a value; the identity's address then gives
    // an order that holds only within this run.
    return m_identity < other.m_identity;
}

// Different fields may share a hash: key "a b" with value "c" and key "a" with value "b c" both
// hash "a b c". With a source, the hash follows whatever the source returns at that moment.
std::size_t QVLogFieldBase::hash() const
{
    return std::hash<std::string>()(m_key + " " + valueText(value()));
}

std::string QVLogFieldBase::description() const
{
    return "<" + m_key + ", " + valueText(value()) + ">";
}

QVLogEntry::QVLogEntry(const std::vector<QVLogFieldBase>& fields)
{
    // When a key is repeated, the last field wins.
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
    // emplace leaves an existing key alone: adding a=2 to an entry with a=1 keeps 1. Updating the
    // same entry gives 2.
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
    // Keys are distinct here, so the set's ordering is decided by key alone and calls no value
    // source.
    for (const auto& [key, field] : m_fields)
        set.insert(field);
    return set;
}

pf::PropertyDictionary QVLogEntry::dictionaryRepresentation() const
{
    pf::PropertyDictionary dictionary;
    // A field without a value keeps its key and is stored as null.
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
    // The first conversion tests the raw values, so an entry they make unconvertible is refused
    // even if redaction would have replaced the cause. The redacted conversion comes last and
    // supplies the text. Both use one dictionary, so value sources run once.
    if (!qv_jsonFromPropertyValue(dictionary, json, true) || !qv_jsonFromPropertyValue(qv_redactedValue(dictionary), json, true))
        return std::nullopt;
    auto text = qv_dataWithJSONObject(json);
    if (!text)
        return std::nullopt;
    return std::move(*text);
}
