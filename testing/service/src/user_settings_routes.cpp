/*
 * Keeps a user's settings and serves them as one JSON object, which tests and clients can both
 * change. On/off flags and settings of raw JSON sit in two maps. Each setter, and the POST route,
 * removes the name from the other map first, so a name never appears twice in the answer. The
 * store's lock covers both maps together.
 */
#include <testing/service/service_double.h>

namespace testing::service {

void UserSettingsStore::setRegistrationDate(std::string text)
{
    std::lock_guard guard(m_lock);
    m_registrationDate = std::move(text);
}

void UserSettingsStore::setFlag(const std::string& name, bool on)
{
    std::lock_guard guard(m_lock);
    m_rawSettings.erase(name);
    m_flags[name] = on;
}

// The text goes into the answer as it is, so it has to be valid JSON by itself, such as null or
// "yes" with its quotes. It lets a test serve a value that is not a boolean.
void UserSettingsStore::setRawSetting(const std::string& name, std::string json)
{
    std::lock_guard guard(m_lock);
    m_flags.erase(name);
    m_rawSettings[name] = std::move(json);
}

// None means the name has no on/off value; a name set through setRawSetting gives none as well.
std::optional<bool> UserSettingsStore::flag(const std::string& name) const
{
    std::lock_guard guard(m_lock);
    auto it = m_flags.find(name);
    return it == m_flags.end() ? std::nullopt : std::optional<bool>(it->second);
}

RouteTable userSettingsRoutes(std::shared_ptr<UserSettingsStore> store)
{
    return {
        { "GET", "/api/usersettings/", [store](const httplib::Request&, httplib::Response& response) {
             std::lock_guard guard(store->m_lock);
             // Flag names in tests are plain words, so they need no escaping.
             std::string flags;
             for (const auto& [name, on] : store->m_flags)
                 flags += (flags.empty() ? "\"" : ",\"") + name + "\":" + (on ? "true" : "false");
             // Continues the same list, so the comma depends on what the flags left: a flag a and
             // a raw b make "a":true,"b":null.
             for (const auto& [name, json] : store->m_rawSettings)
                 flags += (flags.empty() ? "\"" : ",\"") + name + "\":" + json;
             response.set_content("{\"registration_date\":\"" + store->m_registrationDate + "\",\"boolean_settings\":{" + flags + "}}",
                 "application/json");
         } },
        { "POST", "/api/usersettings/set/", [store](const httplib::Request& request, httplib::Response& response) {
             // Checked before the lock, as nothing of the store is needed. A missing type reads as
             // empty text and is refused too.
             if (!request.has_param("name") || request.get_param_value("type") != "boolean") {
                 response.status = 400;
                 response.set_content("{\"success\":false}", "application/json");
                 return;
             }
             std::lock_guard guard(store->m_lock);
             store->m_rawSettings.erase(request.get_param_value("name"));
             // The mere presence of turn_off switches the flag off; its value is not looked at.
             store->m_flags[request.get_param_value("name")] = !request.has_param("turn_off");
             response.set_content("{\"success\":true}", "application/json");
         } },
    };
}

} // namespace testing::service
