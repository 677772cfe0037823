/*
 * Gives the template tests a path locator rooted in a folder of their choice, and helpers that
 * build template entries from JSON and turn results into short strings for comparing.
 * templateEntry takes the object from templateJSON through the model's own JSON conversion, so the
 * entries of a test are read as those of a list are.
 */
#pragma once

#include <app/offline/templates/template_records.h>

#include <app/foundation/environment/path_locator.h>

#include <json/reader.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

// A path locator whose current user's template cache can be switched, as a sign-in would.
class SwitchableTemplateLocator final : public QVPathLocatorProtocol {
public:
    explicit SwitchableTemplateLocator(std::filesystem::path root) : m_root(std::move(root)) {}
    URL bundledFontsFolderURL() const override { return URL::fileURL(m_root / "unused", true); }
    URL deployedFontsFolderURL() const override { return bundledFontsFolderURL(); }
    URL deployedStylesFolderURL() const override { return bundledFontsFolderURL(); }
    URL thumbnailCacheFolderURL() const override { return bundledFontsFolderURL(); }
    URL cookieCacheFolderURL() const override { return bundledFontsFolderURL(); }
    std::optional<URL> templateCacheRootFolderURLForCurrentUser() const override
    {
        // Keeps the path from being built out of a user name that signIn is changing on another
        // thread.
        std::lock_guard guard(m_lock);
        return URL::fileURL(m_root / m_user, true);
    }
    void signIn(std::string user)
    {
        std::lock_guard guard(m_lock);
        m_user = std::move(user);
    }
    // Asks for the user at each call, so the result changes after signIn: root/0000000000000000 at
    // first, then root/ and the new name.
    std::filesystem::path folder() const { return templateCacheRootFolderURLForCurrentUser()->path(); }

private:
    std::filesystem::path m_root;
    mutable std::mutex m_lock;
    std::string m_user = "0000000000000000";
};

inline Json::Value parseJSON(const std::string& text)
{
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    // An EXPECT, since the function has to return a value: a parse failure marks the test as
    // failed and the test goes on.
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << errors << "\n" << text;
    return value;
}

// The JSON object of one template entry, with key and version and the fields every entry
// needs.
inline Json::Value templateJSON(const std::string& key, std::int64_t version, const std::string& xml = {})
{
    Json::Value entry(Json::objectValue);
    entry["template_key"] = key;
    entry["version"] = static_cast<Json::Int64>(version);
    // Key A gives "A.xml" unless the caller names another file; the thumbnail follows the key in
    // both cases.
    entry["xml"] = xml.empty() ? key + ".xml" : xml;
    entry["thumbnail"] = key + ".png";
    entry["inTemplatechooser"] = true;
    entry["category"] = "basic";
    entry["colors"] = Json::Value(Json::arrayValue);
    return entry;
}

inline QVTemplateInfo templateEntry(const std::string& key, std::int64_t version, const std::string& xml = {})
{
    auto made = QVTemplateInfo::modelFromJSONDictionary(templateJSON(key, version, xml));
    EXPECT_TRUE(made) << made.error().description();
    return *made;
}

inline std::string text(const std::optional<platform::foundation::Data>& data)
{
    // The marker keeps absent data apart from data that is there but empty, which gives "".
    return data ? std::string(data->begin(), data->end()) : std::string("<none>");
}

// "A2" style: the keys and versions of a list, in order.
inline std::string keysAndVersions(const std::vector<QVTemplateInfo>& list)
{
    // Entries are parted by one space, so B at version 1 before A at version 1 reads "B1 A1". An
    // entry without a key shows "?", and an empty list gives "".
    std::string text;
    for (const auto& t : list)
        text += (text.empty() ? "" : " ") + t.templateKey().value_or("?") + std::to_string(t.version());
    return text;
}
