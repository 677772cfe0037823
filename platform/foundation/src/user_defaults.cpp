/*
 * Keeps settings by key, backed by one JSON file for each object. A read takes the environment
 * variable for the key first, then the stored value, then the registered default, and the typed
 * getters convert what objectForKey returns. A write changes the stored values under the state's
 * lock, marks them dirty and, once the lock is released, calls the observers of that key and file,
 * which sit in one table shared by the whole process. Changes reach the disk in synchronize, which
 * the destructor also calls.
 */
#include <platform/foundation/user_defaults.h>

#include <platform/base/log_sink.h>
#include <platform/dispatch/lock.h>
#include <platform/foundation/bundle.h>
#include <platform/foundation/errors.h>
#include <platform/foundation/files.h>
#include <platform/foundation/text.h>

#include "property_json.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace platform::foundation {

static constexpr const char* kDefaultsFileName = "defaults.json";
// Names the settings folder when the main bundle has no identifier.
static constexpr const char* kFallbackBundleIdentifier = "com.kevra.Kevra";

// The lock guards registered, stored and dirty. The file is set during construction and not
// changed afterwards, so it is read without the lock. dirty means that stored holds changes not
// yet written.
struct UserDefaults::State {
    mutable platform::dispatch::Lock lock;
    std::filesystem::path file;
    PropertyDictionary registered;
    PropertyDictionary stored;
    bool dirty = false;
};

namespace {

// Observers of keys, by file: a change made through one object of a file reaches the
// observers that went through another object of the same file.
struct KeyObservers {
    struct Entry {
        std::string file;
        std::string key;
        UserDefaults::KeyObserver observer;
    };
    std::mutex lock;
    // Ordered by token, so observers are called in the order they were added. Entries are shared
    // so that a notification under way can go on using one that has been removed from the map.
    std::map<UserDefaults::ObservationToken, std::shared_ptr<const Entry>> entries;
    // Incremented before use, so the first token handed out is 1.
    UserDefaults::ObservationToken last = 0;

    static KeyObservers& shared()
    {
        static KeyObservers* observers = new KeyObservers(); // outlives every defaults object
        return *observers;
    }
};

// Brings different spellings of a path to one text for comparison: "conf/../d.json" and "d.json"
// match. The normalising is purely lexical, so symbolic links are not followed. If no absolute
// path can be made, the given one is used.
std::string observedFileName(const std::filesystem::path& file)
{
    std::error_code failure;
    auto absolute = std::filesystem::absolute(file, failure);
    return (failure ? file : absolute).lexically_normal().string();
}

} // namespace

UserDefaults::ObservationToken UserDefaults::addObserverForKey(const std::string& key, KeyObserver observer) const
{
    auto& observers = KeyObservers::shared();
    // Built before the lock is taken, so the path work and the copying do not hold up other
    // threads.
    auto entry = std::make_shared<const KeyObservers::Entry>(KeyObservers::Entry { observedFileName(m_state->file), key, std::move(observer) });
    std::lock_guard guard(observers.lock);
    auto token = ++observers.last;
    observers.entries.emplace(token, std::move(entry));
    return token;
}

void UserDefaults::removeObserver(ObservationToken token) const
{
    auto& observers = KeyObservers::shared();
    std::lock_guard guard(observers.lock);
    // Removing an unknown or already removed token does nothing. A call to the observer that has
    // already begun on another thread is not waited for.
    observers.entries.erase(token);
}

void UserDefaults::notifyObservers(const std::string& key) const
{
    auto& observers = KeyObservers::shared();
    auto file = observedFileName(m_state->file);
    // The matches are copied under the lock and called without it. Observers may therefore add or
    // remove observers or change settings; doing so with the lock held would deadlock, as
    // std::mutex is not recursive. One added during a round is first called in the next.
    std::vector<std::pair<ObservationToken, std::shared_ptr<const KeyObservers::Entry>>> matching;
    {
        std::lock_guard guard(observers.lock);
        for (const auto& [token, entry] : observers.entries)
            if (entry->key == key && entry->file == file)
                matching.emplace_back(token, entry);
    }
    if (matching.empty())
        return;
    // Read once, so observers in this round all get the same value. It comes through objectForKey,
    // so an environment override still wins over the value just set, and a removed key shows its
    // registered default or nullopt.
    auto value = objectForKey(key);
    for (const auto& [token, entry] : matching) {
        // An observer removed by an earlier one in this round is not called.
        bool live = false;
        {
            std::lock_guard guard(observers.lock);
            live = observers.entries.count(token) != 0;
        }
        if (live && entry->observer)
            entry->observer(value);
    }
}

UserDefaults::UserDefaults(std::filesystem::path file) : m_state(std::make_unique<State>())
{
    m_state->file = std::move(file);
}

UserDefaults::~UserDefaults()
{
    // A destructor has no way to return the error, so a failed write is logged. Callers who need
    // to know the outcome must call synchronize themselves.
    if (auto written = synchronize(); !written)
        platform::base::logMessage(platform::base::LogLevel::Error, "User defaults not written: " + written.error().description());
}

// Fails when the file cannot be read, is not JSON or does not convert to a property value. create
// treats these three alike.
static Expected<PropertyValue> readStoredSettings(const std::filesystem::path& path)
{
    auto text = readTextFile(path);
    if (!text)
        return text.error();
    auto json = parseJSONText(*text, kFileErrorDomain, kFileErrorRead);
    if (!json)
        return json.error();
    return propertyFromJSON(*json, JSONForm::Tagged, kFileErrorDomain, kFileErrorRead);
}

std::shared_ptr<UserDefaults> UserDefaults::create(std::filesystem::path file)
{
    auto defaults = std::shared_ptr<UserDefaults>(new UserDefaults(std::move(file)));
    auto& path = defaults->m_state->file;
    // A missing file is the normal first start, not damage: the object begins empty, and nothing
    // is created on disk until a change is written.
    if (!fileExists(path))
        return defaults;
    auto value = readStoredSettings(path);
    // A file whose top level is not a dictionary, such as a JSON array, counts as damaged too.
    if (value && value->dictionary()) {
        // No lock is needed because the object has not been handed out yet. dirty stays false, so
        // loading alone does not cause a write.
        defaults->m_state->stored = std::move(*value->dictionary());
        return defaults;
    }
    // Keep the damaged file for whoever wants to look, beside any kept before; the settings
    // start over.
    auto aside = path;
    aside += ".corrupt";
    if (auto kept = moveItemToFreeName(path, aside))
        platform::base::logMessage(platform::base::LogLevel::Warning,
            "User defaults file " + path.string() + " is damaged; moved to " + kept->string());
    else
        platform::base::logMessage(platform::base::LogLevel::Error,
            "User defaults file " + path.string()
                + " is damaged and cannot be moved aside: " + kept.error().description());
    return defaults;
}

std::shared_ptr<UserDefaults> UserDefaults::standard()
{
    // Created on the first call, once even if several threads arrive together, and the same object
    // is returned from then on.
    static const std::shared_ptr<UserDefaults> defaults = [] {
        auto identifier = Bundle::main()->bundleIdentifier().value_or(kFallbackBundleIdentifier);
        return create(userDirectory(UserDirectory::Configuration) / identifier / kDefaultsFileName);
    }();
    return defaults;
}

// Upper-cases the key and puts underscores between its words: "fontSize" becomes FONT_SIZE after
// the prefix. Different keys can share a variable, as "font.size" yields the same name, and then
// one variable overrides both.
std::string UserDefaults::environmentVariableForKey(const std::string& key)
{
    std::string name = "KEVRA_";
    // Digits count as lower-case, so a capital after one starts a word: "http2Port" gives
    // HTTP2_PORT.
    auto isLower = [](char c) { return std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)); };
    auto isUpper = [](char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; };
    for (size_t i = 0; i < key.size(); ++i) {
        char c = key[i];
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            // A run of other characters becomes one underscore. The prefix already ends in one, so
            // a key that starts with such characters gets no second.
            if (name.back() != '_')
                name += '_';
            continue;
        }
        // A word starts at an upper-case letter after a lower-case one, or at the last
        // capital of a run that a lower-case letter follows ("URLHost" -> URL_HOST).
        bool wordStart = i > 0 && isUpper(c) && (isLower(key[i - 1]) || (isUpper(key[i - 1]) && i + 1 < key.size() && std::islower(static_cast<unsigned char>(key[i + 1]))));
        if (wordStart && name.back() != '_')
            name += '_';
        name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
}

const std::filesystem::path& UserDefaults::filePath() const
{
    return m_state->file;
}

void UserDefaults::registerDefaults(const PropertyDictionary& defaults)
{
    // Adds to earlier registrations, and a later value for the same key replaces the earlier one.
    // dirty is left alone because registered defaults are not written to the file, and observers
    // are not told.
    m_state->lock.withLock([&] {
        for (auto& [key, value] : defaults)
            m_state->registered.insert_or_assign(key, value);
    });
}

static std::optional<bool> parseBool(const std::string& text)
{
    // Case and surrounding white space do not matter, so " Yes" is true. Other text gives nullopt,
    // which leaves the choice to the caller: an environment value is then ignored, while
    // boolForKey returns false.
    auto t = lowercased(trimmingWhitespaceAndNewlines(text));
    if (t == "1" || t == "true" || t == "yes")
        return true;
    if (t == "0" || t == "false" || t == "no")
        return false;
    return std::nullopt;
}

// Environment text read as the kind of `model`; none when it does not read.
static std::optional<PropertyValue> environmentValue(const std::string& text, const std::optional<PropertyValue>& model)
{
    // The value the key already has decides how the text is read, so an override keeps the kind
    // that callers expect. With 5 stored, "7" is read as an integer; for an unknown key it stays a
    // string.
    auto kind = model ? model->kind() : PropertyValue::Kind::String;
    switch (kind) {
    case PropertyValue::Kind::Boolean:
        if (auto b = parseBool(text))
            return PropertyValue(*b);
        return std::nullopt;
    case PropertyValue::Kind::Integer: {
        char* end = nullptr;
        // strtoll sets errno on overflow but does not clear it, so an old ERANGE would otherwise
        // reject a good number.
        errno = 0;
        long long v = std::strtoll(text.c_str(), &end, 10);
        // The whole text must be a number: "12px" stops at "p" and is refused, as is a value too
        // large for long long.
        if (text.empty() || *end != '\0' || errno == ERANGE)
            return std::nullopt;
        return PropertyValue(static_cast<std::int64_t>(v));
    }
    case PropertyValue::Kind::Real: {
        char* end = nullptr;
        double v = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0')
            return std::nullopt;
        return PropertyValue(v);
    }
    case PropertyValue::Kind::Array:
    case PropertyValue::Kind::Dictionary: {
        auto json = parseJSONText(text, kFileErrorDomain, kFileErrorRead);
        if (!json)
            return std::nullopt;
        auto value = propertyFromJSON(*json, JSONForm::Tagged, kFileErrorDomain, kFileErrorRead);
        // The JSON must have the same shape as the current value, so an array cannot override a
        // dictionary.
        if (!value || value->kind() != kind)
            return std::nullopt;
        return *value;
    }
    default:
        if (!isValidUTF8(text))
            return std::nullopt;
        return PropertyValue(text);
    }
}

std::optional<PropertyValue> UserDefaults::objectForKey(const std::string& key) const
{
    // The value is copied out while the lock is held, and the environment is read and parsed after
    // it is released.
    auto own = m_state->lock.withLock([&]() -> std::optional<PropertyValue> {
        if (auto it = m_state->stored.find(key); it != m_state->stored.end())
            return it->second;
        if (auto it = m_state->registered.find(key); it != m_state->registered.end())
            return it->second;
        return std::nullopt;
    });
    // An empty variable overrides nothing, as if it were not set.
    if (const char* env = std::getenv(environmentVariableForKey(key).c_str()); env && *env) {
        // Text that does not fit the kind is reported and the stored or registered value is used
        // instead, so a mistyped variable cannot blank a setting.
        if (auto value = environmentValue(env, own))
            return value;
        platform::base::logMessage(platform::base::LogLevel::Warning, "Ignoring " + environmentVariableForKey(key) + ": not a value of the setting's kind");
    }
    return own;
}

bool UserDefaults::boolForKey(const std::string& key) const
{
    auto value = objectForKey(key);
    if (!value)
        return false;
    // Numbers count as true unless they are zero, and strings go through parseBool. Missing keys,
    // arrays and dictionaries give false.
    if (auto* b = value->boolean())
        return *b;
    if (auto n = value->number())
        return *n != 0;
    if (auto* s = value->string())
        return parseBool(*s).value_or(false);
    return false;
}

std::int64_t UserDefaults::integerForKey(const std::string& key) const
{
    auto value = objectForKey(key);
    if (!value)
        return 0;
    if (auto* i = value->integer())
        return *i;
    if (auto* r = value->real())
        return std::isfinite(*r) ? static_cast<std::int64_t>(*r) : 0;
    if (auto* b = value->boolean())
        return *b ? 1 : 0;
    // More lenient than the environment reading: strtoll takes the leading digits, so "12px" gives
    // 12 and "abc" gives 0. A result of 0 therefore does not tell a missing key from a stored
    // zero.
    if (auto* s = value->string())
        return std::strtoll(s->c_str(), nullptr, 10);
    return 0;
}

double UserDefaults::doubleForKey(const std::string& key) const
{
    auto value = objectForKey(key);
    if (!value)
        return 0;
    if (auto n = value->number())
        return *n;
    if (auto* b = value->boolean())
        return *b ? 1 : 0;
    // Reads the number at the start of the string and ignores the rest: "2.5x" gives 2.5, and text
    // without a number gives 0.
    if (auto* s = value->string())
        return std::strtod(s->c_str(), nullptr);
    return 0;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const
{
    auto value = objectForKey(key);
    if (!value)
        return std::nullopt;
    if (auto* s = value->string())
        return *s;
    // Integers are turned into decimal text, but booleans and reals are not converted and give
    // nullopt.
    if (auto* i = value->integer())
        return std::to_string(*i);
    return std::nullopt;
}

std::optional<PropertyArray> UserDefaults::arrayForKey(const std::string& key) const
{
    auto value = objectForKey(key);
    if (!value || !value->array())
        return std::nullopt;
    return *value->array();
}

std::optional<std::vector<std::string>> UserDefaults::stringArrayForKey(const std::string& key) const
{
    auto array = arrayForKey(key);
    if (!array)
        return std::nullopt;
    std::vector<std::string> strings;
    for (auto& element : *array) {
        // All or nothing: one element that is not a string, as in ["a", 1], makes the whole result
        // nullopt. An empty array gives an empty vector.
        if (!element.string())
            return std::nullopt;
        strings.push_back(*element.string());
    }
    return strings;
}

std::optional<PropertyDictionary> UserDefaults::dictionaryForKey(const std::string& key) const
{
    auto value = objectForKey(key);
    if (!value || !value->dictionary())
        return std::nullopt;
    return *value->dictionary();
}

void UserDefaults::setObjectForKey(PropertyValue value, const std::string& key)
{
    // Setting null means removal, so a null is not stored and a registered default shows through
    // again.
    if (value.isNull()) {
        removeObjectForKey(key);
        return;
    }
    m_state->lock.withLock([&] {
        m_state->stored.insert_or_assign(key, std::move(value));
        m_state->dirty = true;
    });
    // Called after the lock is released, because notifyObservers takes it again through
    // objectForKey and observers may call back into this object. They are told even when the new
    // value equals the old one.
    notifyObservers(key);
}

void UserDefaults::removeObjectForKey(const std::string& key)
{
    m_state->lock.withLock([&] {
        // Removing a key that was not stored leaves nothing to write, so dirty changes only if
        // something was erased. Observers are notified either way.
        if (m_state->stored.erase(key))
            m_state->dirty = true;
    });
    notifyObservers(key);
}

PropertyDictionary UserDefaults::dictionaryRepresentation() const
{
    return m_state->lock.withLock([&] {
        // Starts from the registered defaults and lays the stored values over them. Environment
        // overrides are not included, so a key can differ here from what objectForKey returns.
        PropertyDictionary all = m_state->registered;
        for (auto& [key, value] : m_state->stored)
            all.insert_or_assign(key, value);
        return all;
    });
}

Expected<void> UserDefaults::synchronize()
{
    // The lock is held until the file is written, so no change can slip in between taking the text
    // and clearing dirty and then be lost. Other reads and writes of this object wait meanwhile.
    return m_state->lock.withLock([&]() -> Expected<void> {
        if (!m_state->dirty)
            return {};
        // The folder may not exist before the first write, so it is made ahead of the file.
        if (auto folder = createDirectory(m_state->file.parent_path()); !folder)
            return folder;
        auto text = writeJSONText(jsonFromProperty(PropertyValue(m_state->stored), JSONForm::Tagged), true);
        if (auto written = writeFileAtomically(m_state->file, text); !written)
            return written;
        // Reached only after a successful write. The early returns above leave dirty set, so a
        // later call tries again.
        m_state->dirty = false;
        return {};
    });
}

} // namespace platform::foundation
