#pragma once

#include <platform/base/expected.h>
#include <platform/foundation/property_value.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::foundation {

// The application's settings: one JSON file, looked up in three domains, the first that
// has the key winning:
//   1. the environment: KEVRA_<NAME>, NAME being the key in upper-case words joined by
//      "_" ("kevraComHost" -> KEVRA_KEVRA_COM_HOST; see environmentVariableForKey). Its
//      text is read as the kind of the value registered or stored under the key (a
//      boolean "1"/"0"/"true"/"false"/"yes"/"no", a number, JSON for arrays and
//      dictionaries), and as text otherwise; text that does not read, and an empty
//      variable, are ignored.
//   2. the values set here, kept in the file;
//   3. the registration domain: defaults the application registers at start, never stored.
// Changes are written by synchronize (atomically) and when the object goes away. Safe to
// use from any thread: it takes a lock of its own.
class UserDefaults final {
public:
    // $XDG_CONFIG_HOME/<main bundle identifier>/defaults.json, one object for the process.
    static std::shared_ptr<UserDefaults> standard();
    // Settings kept in `file`. A file that does not parse is moved aside to
    // "<file>.corrupt" (or, that name taken, "<file>.corrupt.2", ...) and the settings start
    // empty.
    static std::shared_ptr<UserDefaults> create(std::filesystem::path file);
    static std::string environmentVariableForKey(const std::string& key);

    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    const std::filesystem::path& filePath() const;
    void registerDefaults(const PropertyDictionary& defaults);

    std::optional<PropertyValue> objectForKey(const std::string& key) const;
    // false, 0 and none when the key is missing or holds another kind; numbers read as
    // booleans when non-zero, and texts "YES", "true" and "1" (any case) as true.
    bool boolForKey(const std::string& key) const;
    std::int64_t integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    std::optional<std::string> stringForKey(const std::string& key) const;
    std::optional<PropertyArray> arrayForKey(const std::string& key) const;
    // None unless every element is a text.
    std::optional<std::vector<std::string>> stringArrayForKey(const std::string& key) const;
    std::optional<PropertyDictionary> dictionaryForKey(const std::string& key) const;

    // A null value removes the key.
    void setObjectForKey(PropertyValue value, const std::string& key);
    void setBoolForKey(bool value, const std::string& key) { setObjectForKey(value, key); }
    void setIntegerForKey(std::int64_t value, const std::string& key) { setObjectForKey(value, key); }
    void setDoubleForKey(double value, const std::string& key) { setObjectForKey(value, key); }
    void removeObjectForKey(const std::string& key);

    // The stored values over the registered ones (the environment left out).
    PropertyDictionary dictionaryRepresentation() const;
    // Writes the file now if anything changed since it was last written.
    Expected<void> synchronize();

    // Tells `observer` the key's value (as the changing object reads it) after each set or
    // removal made through any object of this file, on the changing thread, until the
    // token is removed. user_defaults_signal.h offers the same as a signal.
    using KeyObserver = std::function<void(const std::optional<PropertyValue>& value)>;
    using ObservationToken = std::uint64_t;
    ObservationToken addObserverForKey(const std::string& key, KeyObserver observer) const;
    void removeObserver(ObservationToken token) const;

private:
    explicit UserDefaults(std::filesystem::path file);
    void notifyObservers(const std::string& key) const;
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace platform::foundation
