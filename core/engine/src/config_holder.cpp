/*
 * Keeps configuration as one JSON tree and converts its values to and from C++ types. The parsers
 * return an empty optional when a value has the wrong JSON type, instead of letting jsoncpp coerce
 * it. Lookups leave the tree as it is, while the setters and the merge write through a helper that
 * creates the member when needed. Loading a file ends in parsing its text, which replaces the
 * whole tree, so overrides have to be merged after the load to survive.
 */
#include <kevra/engine/config_holder.h>

#include <kevra/foundation/file_system.h>
#include <kevra/foundation/log.h>

#include <platform/foundation/json_text.h>

#include <json/reader.h>

#include <cstring>
#include <memory>

namespace kevra {

namespace detail {

std::optional<bool> ConfigValueParser<bool>::Parse(const Json::Value& value)
{
    // Without this test asBool would also convert numbers; here 1 or "true" gives no value.
    if (!value.isBool())
        return std::nullopt;
    return value.asBool();
}

std::optional<int32_t> ConfigValueParser<int32_t>::Parse(const Json::Value& value)
{
    // jsoncpp's isInt also holds for a real with no fraction inside the 32-bit range.
    if (value.isBool() || !value.isInt())
        return std::nullopt;
    return value.asInt();
}

std::optional<float> ConfigValueParser<float>::Parse(const Json::Value& value)
{
    // Integers count as numeric too, so 2 is read as 2.0f.
    if (value.isBool() || !value.isNumeric())
        return std::nullopt;
    return value.asFloat();
}

std::optional<double> ConfigValueParser<double>::Parse(const Json::Value& value)
{
    if (value.isBool() || !value.isNumeric())
        return std::nullopt;
    return value.asDouble();
}

namespace {
template <typename Vector>
std::optional<Vector> ParseVector(const Json::Value& value)
{
    // [1, 2.5] gives (1, 2.5); [1], [1, 2, 3] and [1, "2"] give no vector at all.
    if (!value.isArray() || value.size() != 2)
        return std::nullopt;
    auto x = ConfigValueParser<double>::Parse(value[0]);
    auto y = ConfigValueParser<double>::Parse(value[1]);
    if (!x || !y)
        return std::nullopt;
    using Component = typename Vector::value_type;
    return Vector(static_cast<Component>(*x), static_cast<Component>(*y));
}
} // namespace

std::optional<glm::vec2> ConfigValueParser<glm::vec2>::Parse(const Json::Value& value)
{
    return ParseVector<glm::vec2>(value);
}

std::optional<glm::dvec2> ConfigValueParser<glm::dvec2>::Parse(const Json::Value& value)
{
    return ParseVector<glm::dvec2>(value);
}

std::optional<std::string> ConfigValueParser<std::string>::Parse(const Json::Value& value)
{
    if (!value.isString())
        return std::nullopt;
    return value.asString();
}

std::optional<std::map<std::string, int32_t>> ConfigValueParser<std::map<std::string, int32_t>>::Parse(const Json::Value& value)
{
    if (!value.isObject())
        return std::nullopt;
    std::map<std::string, int32_t> map;
    for (auto it = value.begin(); it != value.end(); ++it) {
        auto entry = ConfigValueParser<int32_t>::Parse(*it);
        // One bad entry rejects the whole map: {"a": 1, "b": "x"} gives no value, not a map with
        // only "a". An empty object still gives an empty map.
        if (!entry)
            return std::nullopt;
        map[it.name()] = *entry;
    }
    return map;
}

} // namespace detail

const Json::Value* ConfigHolder::Find(const std::string& key) const
{
    // A tree whose top level is not an object has no keys.
    if (!m_root.isObject())
        return nullptr;
    // A null member is treated like a missing one. The result points into the tree, so it must not
    // be kept across a reload.
    const Json::Value* value = m_root.find(key.data(), key.data() + key.size());
    if (!value || value->isNull())
        return nullptr;
    return value;
}

Json::Value& ConfigHolder::Member(const std::string& key)
{
    // Indexing an array or a scalar by name is an error in jsoncpp, so such a tree is dropped for
    // an empty object before the first write.
    if (!m_root.isObject())
        m_root = Json::Value(Json::objectValue);
    return m_root[key];
}

void ConfigHolder::Set(const std::string& key, bool value) { Member(key) = value; }
void ConfigHolder::Set(const std::string& key, int32_t value) { Member(key) = Json::Value(static_cast<Json::Int>(value)); }
void ConfigHolder::Set(const std::string& key, float value) { Member(key) = Json::Value(static_cast<double>(value)); }
void ConfigHolder::Set(const std::string& key, double value) { Member(key) = Json::Value(value); }
void ConfigHolder::Set(const std::string& key, const std::string& value) { Member(key) = Json::Value(value); }
// Without this overload a string literal would pick the bool one, since pointer to bool is a
// built-in conversion and std::string is not.
void ConfigHolder::Set(const std::string& key, const char* value) { Member(key) = Json::Value(value ? value : ""); }

void ConfigHolder::Set(const std::string& key, const glm::vec2& value)
{
    Json::Value array(Json::arrayValue);
    array.append(static_cast<double>(value.x));
    array.append(static_cast<double>(value.y));
    Member(key) = array;
}

void ConfigHolder::Set(const std::string& key, const glm::dvec2& value)
{
    Json::Value array(Json::arrayValue);
    array.append(value.x);
    array.append(value.y);
    Member(key) = array;
}

bool ConfigHolder::ReadConfigFile(const Path& path)
{
    FileSystem& fs = FileSystem::Get();
    if (!fs.Exists(path)) {
        LogError("Config file doesn't exist (%s)", fs.BuildOSPath(path));
        return false;
    }
    // A size still negative after the load counts as a failure.
    int size = -1;
    std::unique_ptr<unsigned char[]> buffer = fs.LoadFile(path, size);
    if (!buffer || size < 0) {
        LogError("Can't read config file contents (%s)", fs.BuildOSPath(path));
        return false;
    }
    const char* text = reinterpret_cast<const char*>(buffer.get());
    // The text ends at the first zero byte or at the size, so the buffer needs no terminator.
    return ReadConfigString(std::string(text, strnlen(text, static_cast<std::size_t>(size))));
}

bool ConfigHolder::ReadConfigString(const std::string& text)
{
    Json::Value parsed;
    // Lenient (comments allowed, any top-level value), and parsed aside so a broken file never
    // leaves a half-replaced configuration behind.
    if (!::platform::foundation::readJSONText(text, parsed)) {
        LogError("Config file parsing failed");
        return false;
    }
    m_root = std::move(parsed);
    return true;
}

bool ConfigHolder::MergeConfigJson(const Json::Value& overrides)
{
    if (!overrides.isObject())
        return false;
    // The merge is shallow: {"a": {"x": 3}} over {"a": {"x": 1, "y": 2}} leaves "a" without "y". A
    // null override makes Find report the key as absent.
    for (auto it = overrides.begin(); it != overrides.end(); ++it)
        Member(it.name()) = *it;
    return true;
}

void Serialize(Json::Value& value, const glm::dvec2& vector)
{
    // An existing object keeps its other members. This x/y form differs from the two-element array
    // that Set writes.
    if (!value.isObject())
        value = Json::Value(Json::objectValue);
    value["x"] = vector.x;
    value["y"] = vector.y;
}

void DeSerialize(const Json::Value& value, glm::dvec2& vector)
{
    // Missing or non-numeric components become 0, so the vector is overwritten either way: {"x":
    // 5} gives (5, 0).
    auto component = [&value](const char* name) {
        if (!value.isObject())
            return 0.0;
        const Json::Value* member = value.find(name, name + std::strlen(name));
        return member && member->isNumeric() ? member->asDouble() : 0.0;
    };
    vector.x = component("x");
    vector.y = component("y");
}

} // namespace kevra
