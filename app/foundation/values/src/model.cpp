#include <app/foundation/values/model.h>

#include <platform/base/log_sink.h>
#include <platform/foundation/base64.h>
#include <platform/foundation/keyed_archive.h>

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace qv_model_detail {

void logMissingRequiredKey(const std::string& key, const std::string& className)
{
    platform::base::logMessage(platform::base::LogLevel::Error, "missing required " + key + " field in " + className);
}

Error mappingError(long code, const std::string& key)
{
    return Error(QVModelMappingErrorDomain, code, { { QVModelMappingKeyErrorKey, key } });
}

std::vector<std::string> splitKeyPath(std::string_view keyPath)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        auto dot = keyPath.find('.', start);
        parts.emplace_back(keyPath.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return parts;
}

const Json::Value* lookUpKeyPath(const Json::Value& object, const std::vector<std::string>& path, bool& broken)
{
    const Json::Value* current = &object;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (!current->isObject()) {
            // A null on the way means the value is simply absent.
            broken = !current->isNull();
            return nullptr;
        }
        const auto& key = path[i];
        current = current->find(key.data(), key.data() + key.size());
        if (!current)
            return nullptr;
    }
    return current;
}

Json::Value& makeKeyPath(Json::Value& object, const std::vector<std::string>& path)
{
    Json::Value* current = &object;
    for (const auto& key : path) {
        if (!current->isObject())
            *current = Json::Value(Json::objectValue);
        current = &(*current)[key];
    }
    return *current;
}

const FlatJSONKeys* FlatJSONKeys::make(const std::vector<const std::vector<std::string>*>& keyPaths)
{
    // Never freed: objects copied from the template point to these keys (see the header).
    auto* keys = new FlatJSONKeys();
    for (std::size_t i = 0; i < keyPaths.size(); ++i) {
        const auto* path = keyPaths[i];
        if (!path)
            continue;
        // A key with a zero byte would be cut short where a key is given as a C string.
        if (path->size() != 1 || path->front().find('\0') != std::string::npos) {
            delete keys;
            return nullptr;
        }
        keys->m_keys.push_back({ path->front(), i });
    }
    // The order of an object's members: byte order, a prefix first.
    std::sort(keys->m_keys.begin(), keys->m_keys.end(), [](const Key& a, const Key& b) { return a.text < b.text; });
    for (std::size_t k = 1; k < keys->m_keys.size(); ++k) {
        if (keys->m_keys[k - 1].text == keys->m_keys[k].text) {
            delete keys;
            return nullptr;
        }
    }
    keys->m_byProperty.assign(keyPaths.size(), std::string::npos);
    for (std::size_t k = 0; k < keys->m_keys.size(); ++k) {
        keys->m_byProperty[keys->m_keys[k].property] = k;
        keys->m_template[Json::StaticString(keys->m_keys[k].text.c_str())] = Json::Value(Json::nullValue);
    }
    return keys;
}

void FlatJSONKeys::find(const Json::Value& object, const Json::Value** found) const
{
    std::fill(found, found + m_byProperty.size(), nullptr);
    if (!object.isObject())
        return;
    // A few keys against a large object: a search per key is cheaper than the walk.
    if (object.size() > 4 * m_keys.size() + 8) {
        for (const auto& key : m_keys)
            found[key.property] = object.find(key.text.data(), key.text.data() + key.text.size());
        return;
    }
    std::size_t k = 0;
    for (auto it = object.begin(), end = object.end(); it != end && k < m_keys.size(); ++it) {
        const char* nameEnd = nullptr;
        const char* name = it.memberName(&nameEnd);
        std::string_view member(name, static_cast<std::size_t>(nameEnd - name));
        while (k < m_keys.size()) {
            int order = std::string_view(m_keys[k].text).compare(member);
            if (order > 0)
                break;
            if (order == 0)
                found[m_keys[k].property] = &*it;
            ++k;
            if (order == 0)
                break;
        }
    }
}

Json::Value& FlatJSONKeys::member(Json::Value& object, std::size_t property) const
{
    return object[Json::StaticString(m_keys[m_byProperty[property]].text.c_str())];
}

void FlatJSONKeys::removeMembers(Json::Value& object, std::uint64_t positions) const
{
    for (std::size_t k = 0; k < m_keys.size(); ++k) {
        if (positions & (std::uint64_t(1) << k)) {
            const auto& text = m_keys[k].text;
            object.removeMember(text.data(), text.data() + text.size(), nullptr);
        }
    }
}

namespace {

void describeValue(const PropertyValue& value, std::string& out, int depth)
{
    std::string indent(static_cast<std::size_t>(depth) * 4, ' ');
    switch (value.kind()) {
    case PropertyValue::Kind::Null: out += "<null>"; break;
    case PropertyValue::Kind::Boolean: out += *value.boolean() ? "1" : "0"; break;
    case PropertyValue::Kind::Integer: out += std::to_string(*value.integer()); break;
    case PropertyValue::Kind::Real: {
        char buffer[64];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, *value.real());
        out.append(buffer, result.ptr);
        break;
    }
    case PropertyValue::Kind::String: out += "\"" + *value.string() + "\""; break;
    case PropertyValue::Kind::Data: out += "<" + std::to_string(value.data()->size()) + " bytes>"; break;
    case PropertyValue::Kind::Date: {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.3f", value.date()->timeIntervalSince1970());
        out += "<date " + std::string(buffer) + ">";
        break;
    }
    case PropertyValue::Kind::Array:
        out += "(\n";
        for (const auto& element : *value.array()) {
            out += indent + "    ";
            describeValue(element, out, depth + 1);
            out += ",\n";
        }
        out += indent + ")";
        break;
    case PropertyValue::Kind::Dictionary:
        out += "{\n";
        for (const auto& [key, element] : *value.dictionary()) {
            out += indent + "    " + key + " = ";
            describeValue(element, out, depth + 1);
            out += ";\n";
        }
        out += indent + "}";
        break;
    }
}

} // namespace

std::string describeDictionary(const std::string& className, const void* address, const PropertyDictionary& dictionary)
{
    char head[64];
    std::snprintf(head, sizeof head, ": %p> ", address);
    std::string out = "<" + className + head;
    describeValue(dictionary, out, 0);
    return out;
}

} // namespace qv_model_detail

std::size_t qv_hashPropertyValue(const PropertyValue& value)
{
    std::size_t seed = static_cast<std::size_t>(value.kind());
    switch (value.kind()) {
    case PropertyValue::Kind::Null: return seed;
    case PropertyValue::Kind::Boolean: return qv_hashCombine(seed, *value.boolean());
    case PropertyValue::Kind::Integer: return qv_hashCombine(seed, std::hash<std::int64_t>()(*value.integer()));
    case PropertyValue::Kind::Real: return qv_hashCombine(seed, std::hash<double>()(*value.real()));
    case PropertyValue::Kind::String: return qv_hashCombine(seed, std::hash<std::string>()(*value.string()));
    case PropertyValue::Kind::Data: {
        const auto& data = *value.data();
        return qv_hashCombine(seed, std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(data.data()), data.size())));
    }
    case PropertyValue::Kind::Date: return qv_hashCombine(seed, std::hash<double>()(value.date()->timeIntervalSinceReferenceDate()));
    case PropertyValue::Kind::Array:
        for (const auto& element : *value.array())
            seed = qv_hashCombine(seed, qv_hashPropertyValue(element));
        return seed;
    case PropertyValue::Kind::Dictionary:
        for (const auto& [key, element] : *value.dictionary())
            seed = qv_hashCombine(qv_hashCombine(seed, std::hash<std::string>()(key)), qv_hashPropertyValue(element));
        return seed;
    }
    return seed;
}

bool qv_jsonFromPropertyValue(const PropertyValue& value, Json::Value& out, bool strict)
{
    switch (value.kind()) {
    case PropertyValue::Kind::Null: out = Json::Value(Json::nullValue); return true;
    case PropertyValue::Kind::Boolean: out = Json::Value(*value.boolean()); return true;
    case PropertyValue::Kind::Integer: out = Json::Value(static_cast<Json::Int64>(*value.integer())); return true;
    case PropertyValue::Kind::Real:
        if (!std::isfinite(*value.real()))
            return false;
        out = Json::Value(*value.real());
        return true;
    case PropertyValue::Kind::String: out = Json::Value(*value.string()); return true;
    case PropertyValue::Kind::Data:
        if (strict)
            return false;
        out = Json::Value(platform::foundation::base64Encode(*value.data()));
        return true;
    case PropertyValue::Kind::Date:
        if (strict)
            return false;
        out = Json::Value(value.date()->timeIntervalSince1970());
        return true;
    case PropertyValue::Kind::Array: {
        Json::Value array(Json::arrayValue);
        for (const auto& element : *value.array()) {
            Json::Value json;
            if (!qv_jsonFromPropertyValue(element, json, strict))
                return false;
            array.append(std::move(json));
        }
        out = std::move(array);
        return true;
    }
    case PropertyValue::Kind::Dictionary: {
        Json::Value object(Json::objectValue);
        for (const auto& [key, element] : *value.dictionary()) {
            if (!qv_jsonFromPropertyValue(element, object[key], strict))
                return false;
        }
        out = std::move(object);
        return true;
    }
    }
    return false;
}

PropertyValue qv_propertyValueFromJSON(const Json::Value& json)
{
    switch (json.type()) {
    case Json::nullValue: return PropertyValue();
    case Json::booleanValue: return json.asBool();
    case Json::intValue: return static_cast<std::int64_t>(json.asInt64());
    case Json::uintValue:
        if (json.isInt64())
            return static_cast<std::int64_t>(json.asInt64());
        return json.asDouble();
    case Json::realValue: return json.asDouble();
    case Json::stringValue: return json.asString();
    case Json::arrayValue: {
        PropertyArray array;
        array.reserve(json.size());
        for (const auto& element : json)
            array.push_back(qv_propertyValueFromJSON(element));
        return array;
    }
    case Json::objectValue: {
        PropertyDictionary dictionary;
        for (auto it = json.begin(); it != json.end(); ++it)
            dictionary.emplace(it.name(), qv_propertyValueFromJSON(*it));
        return dictionary;
    }
    }
    return PropertyValue();
}

PropertyValue qv_archivedModelValue(const std::string& className, PropertyDictionary dictionary)
{
    return platform::foundation::makeArchivedObject(className, std::move(dictionary));
}

Expected<PropertyDictionary> qv_unarchivedModelDictionary(const PropertyValue& value, const std::string& className)
{
    return platform::foundation::archivedObjectProperties(value, className);
}

const PropertyDictionary* qv_archivedModelDictionary(const PropertyValue& value, const std::string& className)
{
    auto name = platform::foundation::archivedClassName(value);
    return name && *name == className ? value.dictionary() : nullptr;
}

const char* qv_archivedClassKey()
{
    return platform::foundation::kArchivedClassKey;
}
