/*
 * Finds resources, information entries and translated texts in one folder. A Bundle reads
 * Info.json once, when it is made; files are looked up on disk at each request, while the wanted
 * languages and the string tables are settled on first use and kept in Tables. localizedString
 * asks table, which, like pathForResource, goes through the language folders in the order
 * preferredLocalizations gives.
 */
#include <platform/foundation/bundle.h>

#include <platform/base/log_sink.h>
#include <platform/dispatch/lock.h>
#include <platform/foundation/errors.h>
#include <platform/foundation/files.h>
#include <platform/foundation/locale.h>
#include <platform/foundation/user_defaults.h>

#include "property_json.h"

#include <algorithm>
#include <map>
#include <unistd.h>

#ifndef KEVRA_BUILD_RESOURCES_DIR
#define KEVRA_BUILD_RESOURCES_DIR ""
#endif

namespace platform::foundation {

namespace fs = std::filesystem;

static constexpr const char* kInfoFileName = "Info.json";
static constexpr const char* kLocalizationExtension = ".lproj";
static constexpr const char* kDevelopmentRegionKey = "CFBundleDevelopmentRegion";
// The language list the application writes into its own defaults for the next start.
static constexpr const char* kAppleLanguagesKey = "AppleLanguages";

// The lock guards preferred and loaded. An unset preferred means the languages are not worked out
// yet; loaded also keeps an empty dictionary for a table that was not found, so the disk is not
// searched again.
struct Bundle::Tables {
    platform::dispatch::Lock lock;
    bool followsUserDefaults = false;
    std::optional<std::vector<std::string>> preferred;
    std::map<std::string, PropertyDictionary> loaded;
};

// Fails when the text cannot be read, does not parse or holds something other than a dictionary at
// the top.
static Expected<PropertyDictionary> readJSONDictionary(const fs::path& file)
{
    auto text = readTextFile(file);
    if (!text)
        return text.error();
    auto json = parseJSONText(*text, kFileErrorDomain, kFileErrorRead);
    if (!json)
        return json.error().withValue(kFilePathErrorKey, file.string());
    auto value = propertyFromJSON(*json, JSONForm::Plain, kFileErrorDomain, kFileErrorRead);
    if (!value || !value->dictionary())
        return Error(kFileErrorDomain, kFileErrorRead, { { kFilePathErrorKey, file.string() } });
    return std::move(*value->dictionary());
}

fs::path mainResourcePath()
{
    std::error_code ec;
    auto executable = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        auto folder = executable.parent_path();
        // For an executable in /opt/app/bin this tries /opt/app/share/kevra/resources, then
        // /opt/app/resources; the information file marks the right one.
        for (auto candidate : { folder / ".." / "share" / "kevra" / "resources", folder / ".." / "resources" })
            if (fileExists(candidate / kInfoFileName))
                return candidate.lexically_normal();
    }
    return fs::path(KEVRA_BUILD_RESOURCES_DIR);
}

Bundle::Bundle(fs::path root, std::vector<std::string> preferredLanguages)
    : m_root(std::move(root))
    , m_preferredLanguages(std::move(preferredLanguages))
    , m_tables(std::make_shared<Tables>())
{
    auto info = m_root / kInfoFileName;
    // Having no information file is no error. One that does not read is logged and leaves m_info
    // empty, so the bundle can still serve its files.
    if (fileExists(info)) {
        if (auto dictionary = readJSONDictionary(info))
            m_info = std::move(*dictionary);
        else
            platform::base::logMessage(platform::base::LogLevel::Error, "Bundle information not readable: " + dictionary.error().description());
    }
}

std::shared_ptr<Bundle> Bundle::create(fs::path folder, std::vector<std::string> preferredLanguages)
{
    if (!isDirectory(folder))
        return nullptr;
    return std::shared_ptr<Bundle>(new Bundle(std::move(folder), std::move(preferredLanguages)));
}

std::shared_ptr<Bundle> Bundle::main()
{
    static const std::shared_ptr<Bundle> bundle = [] {
        // Unlike create, this does not check the folder, so callers get an object in either case.
        // The flag is set inside the initializer, before another thread can see the bundle.
        auto b = std::shared_ptr<Bundle>(new Bundle(mainResourcePath(), {}));
        b->m_tables->followsUserDefaults = true;
        return b;
    }();
    return bundle;
}

std::optional<PropertyValue> Bundle::objectForInfoDictionaryKey(const std::string& key) const
{
    auto it = m_info.find(key);
    if (it == m_info.end())
        return std::nullopt;
    return it->second;
}

std::optional<std::string> Bundle::bundleIdentifier() const
{
    auto value = objectForInfoDictionaryKey("CFBundleIdentifier");
    if (!value || !value->string())
        return std::nullopt;
    const std::string& id = *value->string();
    // The main bundle's identifier names the folder of its defaults file, so one such as "a/b" or
    // ".." counts as none. The cast matters because isalnum must not be given a negative value.
    bool safe = !id.empty() && id != "." && id != ".."
        && std::all_of(id.begin(), id.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_'; });
    if (!safe)
        return std::nullopt;
    return id;
}

std::optional<std::string> Bundle::shortVersionString() const
{
    auto value = objectForInfoDictionaryKey("CFBundleShortVersionString");
    if (!value || !value->string())
        return std::nullopt;
    return *value->string();
}

std::vector<std::string> Bundle::localizations() const
{
    std::vector<std::string> names;
    auto entries = contentsOfDirectory(m_root);
    if (!entries)
        return names;
    for (auto& entry : *entries) {
        fs::path p(entry);
        // The folder "en.lproj" gives "en"; a plain file of that name does not count.
        if (p.extension() == kLocalizationExtension && p.stem() != "" && isDirectory(m_root / p))
            names.push_back(p.stem().string());
    }
    return names;
}

std::vector<std::string> Bundle::preferredLocalizations() const
{
    std::vector<std::string> languages;
    {
        std::lock_guard guard(m_tables->lock);
        // Worked out at the first call and then kept, so later changes to the stored list do not
        // reach this object. The caller's list comes first, then for the main bundle the stored
        // one, then preferredLanguages(); an empty list counts as none.
        if (!m_tables->preferred) {
            std::vector<std::string> wanted = m_preferredLanguages;
            if (wanted.empty() && m_tables->followsUserDefaults)
                wanted = UserDefaults::standard()->stringArrayForKey(kAppleLanguagesKey).value_or(std::vector<std::string> {});
            if (wanted.empty())
                wanted = preferredLanguages();
            m_tables->preferred = std::move(wanted);
        }
        languages = *m_tables->preferred;
    }
    auto available = localizations();
    std::vector<std::string> ordered;
    // Keeps only names that have a folder, each once, at its earliest place.
    auto add = [&](const std::string& name) {
        if (std::find(available.begin(), available.end(), name) != available.end() && std::find(ordered.begin(), ordered.end(), name) == ordered.end())
            ordered.push_back(name);
    };
    for (auto& language : languages) {
        std::string underscored = language;
        std::replace(underscored.begin(), underscored.end(), '-', '_');
        // The exact spelling goes first: for "pt-BR", a folder pt_BR.lproj comes before that of
        // the bare language code.
        add(language);
        add(underscored);
        add(languageCodeOf(language));
    }
    auto region = objectForInfoDictionaryKey(kDevelopmentRegionKey);
    // The development region is the last resort. It too needs a folder, so the result can be
    // empty.
    add(region && region->string() ? *region->string() : "en");
    return ordered;
}

// A name from a caller may not climb out of the bundle.
static bool isSafeRelative(std::string_view part)
{
    if (part.empty())
        return true;
    // Joining an absolute path to the root would replace the root. The ".." test looks at whole
    // elements, so "a..b" passes.
    fs::path p(part);
    if (p.is_absolute())
        return false;
    for (auto& element : p)
        if (element == "..")
            return false;
    return true;
}

std::optional<fs::path> Bundle::pathForResource(std::string_view name, std::string_view type, std::string_view subdirectory) const
{
    std::string file(name);
    // "png" and ".png" lead to the same name.
    if (!type.empty())
        file += (type.front() == '.' ? "" : ".") + std::string(type);
    if (file.empty() || !isSafeRelative(file) || !isSafeRelative(subdirectory))
        return std::nullopt;
    // A file in the root wins over the language folders here, whereas table asks the root last.
    auto candidate = m_root / subdirectory / file;
    if (fileExists(candidate))
        return candidate.lexically_normal();
    for (auto& localization : preferredLocalizations()) {
        candidate = m_root / (localization + kLocalizationExtension) / subdirectory / file;
        if (fileExists(candidate))
            return candidate.lexically_normal();
    }
    return std::nullopt;
}

const PropertyDictionary& Bundle::table(const std::string& name) const
{
    {
        // Held only for the lookup, since preferredLocalizations below takes the same lock.
        std::lock_guard guard(m_tables->lock);
        if (auto it = m_tables->loaded.find(name); it != m_tables->loaded.end())
            return it->second;
    }
    PropertyDictionary entries;
    if (isSafeRelative(name)) {
        std::vector<fs::path> candidates;
        for (auto& localization : preferredLocalizations())
            candidates.push_back(m_root / (localization + kLocalizationExtension) / (name + ".json"));
        candidates.push_back(m_root / (name + ".json"));
        // The first file that exists decides. If it does not read, the table stays empty and no
        // other language is tried; tables are not merged.
        for (auto& file : candidates) {
            if (!fileExists(file))
                continue;
            if (auto dictionary = readJSONDictionary(file))
                entries = std::move(*dictionary);
            else
                platform::base::logMessage(platform::base::LogLevel::Error, "String table not readable: " + dictionary.error().description());
            break;
        }
    }
    std::lock_guard guard(m_tables->lock);
    // Two threads may load the same table at once; emplace keeps the first and drops the other.
    // The returned reference stays good because a map's nodes do not move and no code here erases
    // or changes an entry.
    return m_tables->loaded.emplace(name, std::move(entries)).first->second;
}

std::string Bundle::localizedString(const std::string& key, const std::string& value, const std::string& tableName) const
{
    std::string name = tableName.empty() ? kDefaultTable : tableName;
    // A key missing from the named table is looked up in the default one, and an entry that is not
    // text counts as missing. When the default table was asked for, one pass is enough.
    for (const std::string& candidate : { name, std::string(kDefaultTable) }) {
        auto& entries = table(candidate);
        if (auto it = entries.find(key); it != entries.end() && it->second.string())
            return *it->second.string();
        if (candidate == kDefaultTable)
            break;
    }
    return value.empty() ? key : value;
}

} // namespace platform::foundation
