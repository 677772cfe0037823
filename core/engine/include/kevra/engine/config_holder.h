#pragma once

#include <kevra/foundation/path.h>

#include <glm/vec2.hpp>
#include <json/value.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace kevra {

namespace detail {

// The value forms each typed configuration read accepts; anything else reads as empty.
template <typename T>
struct ConfigValueParser;

template <>
struct ConfigValueParser<bool> {
    static std::optional<bool> Parse(const Json::Value& value);
};
template <>
struct ConfigValueParser<int32_t> {
    static std::optional<int32_t> Parse(const Json::Value& value);
};
template <>
struct ConfigValueParser<float> {
    static std::optional<float> Parse(const Json::Value& value);
};
template <>
struct ConfigValueParser<double> {
    static std::optional<double> Parse(const Json::Value& value);
};
template <>
struct ConfigValueParser<glm::vec2> {
    static std::optional<glm::vec2> Parse(const Json::Value& value);
};
template <>
struct ConfigValueParser<glm::dvec2> {
    static std::optional<glm::dvec2> Parse(const Json::Value& value);
};
template <>
struct ConfigValueParser<std::string> {
    static std::optional<std::string> Parse(const Json::Value& value);
};
template <>
struct ConfigValueParser<std::map<std::string, int32_t>> {
    static std::optional<std::map<std::string, int32_t>> Parse(const Json::Value& value);
};

} // namespace detail

// The viewer core's configuration: one flat JSON object whose member names are whole
// dotted keys ("core.renderer.multisamples"); the dots do not nest. Readers fall back to
// their own defaults when a key is missing or has another form.
class ConfigHolder final {
public:
    template <typename T>
    std::optional<T> Get(const std::string& key) const
    {
        const Json::Value* value = Find(key);
        if (!value)
            return std::nullopt;
        return detail::ConfigValueParser<T>::Parse(*value);
    }

    // Overwrites `target` only when the key holds a value of the right form.
    template <typename T>
    bool FillIf(const std::string& key, T& target) const
    {
        std::optional<T> value = Get<T>(key);
        if (!value)
            return false;
        target = std::move(*value);
        return true;
    }

    void Set(const std::string& key, bool value);
    void Set(const std::string& key, int32_t value);
    void Set(const std::string& key, float value);
    void Set(const std::string& key, double value);
    void Set(const std::string& key, const std::string& value);
    void Set(const std::string& key, const char* value);
    void Set(const std::string& key, const glm::vec2& value);
    void Set(const std::string& key, const glm::dvec2& value);

    bool ReadConfigFile(const Path& path);
    // Replaces the whole tree with the parsed text; a text that does not parse changes nothing.
    bool ReadConfigString(const std::string& text);
    // Each member of `overrides` replaces the member of the same name as a whole.
    bool MergeConfigJson(const Json::Value& overrides);

    const Json::Value& GetRoot() const { return m_root; }

private:
    const Json::Value* Find(const std::string& key) const;
    Json::Value& Member(const std::string& key);

    Json::Value m_root;
};

// Viewer state saved as JSON keeps a 2D vector as the members "x" and "y".
void Serialize(Json::Value& value, const glm::dvec2& vector);
void DeSerialize(const Json::Value& value, glm::dvec2& vector);

} // namespace kevra
