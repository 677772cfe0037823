/*
 * Stores each user's settings as one dictionary under the user's ID, and session values under
 * top-level keys that all users share. Getters read a copy of the current user's dictionary, and
 * setters change a copy and store it whole. Store access is guarded by m_userDefaultsMutex; since
 * locked sections call methods that lock again, that mutex has to be recursive. Most setters flush
 * at once, but the window frame is left for a later flush.
 */
#include <app/shell/user_defaults_manager.h>

#include <platform/base/assert.h>

#include <cctype>
#include <cinttypes>
#include <cstdio>

using platform::foundation::Date;
using platform::foundation::PropertyDictionary;
using platform::foundation::PropertyValue;

std::optional<std::string> qv_canonicalUUIDString(const std::string& text)
{
    // Accepts only the 36-character form with hyphens at 8, 13, 18 and 23, which makes groups of
    // 8, 4, 4, 4 and 12 hex digits. Braces or spaces around it are refused.
    if (text.size() != 36)
        return std::nullopt;
    std::string canonical = text;
    for (std::size_t i = 0; i < canonical.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        const auto c = static_cast<unsigned char>(canonical[i]);
        if (hyphen ? c != '-' : !std::isxdigit(c))
            return std::nullopt;
        // Digits and hyphens pass through unchanged and letters become capitals, so "ab" and "AB"
        // give the same ID.
        canonical[i] = static_cast<char>(std::toupper(c));
    }
    return canonical;
}

QVUserDefaultsManager::QVUserDefaultsManager(std::shared_ptr<QVLoginManagerProtocol> loginManager,
    std::shared_ptr<platform::foundation::UserDefaults> userDefaults)
    : m_loginManager(std::move(loginManager))
    , m_userDefaults(std::move(userDefaults))
{
    KEVRA_ASSERT(m_loginManager, "loginManager");
    KEVRA_ASSERT(m_userDefaults, "userDefaults");
}

void QVUserDefaultsManager::flush() const
{
    // A failed write keeps the values in memory; the next write tries again.
    (void)m_userDefaults->synchronize();
}

std::string QVUserDefaultsManager::currentUserID() const
{
    auto account = m_loginManager->userAccount().value();
    // With nobody logged in, settings go under a shared default ID and are not carried over here
    // at a later login.
    if (!account)
        return kQVDefaultUserID;
    char text[32];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(account->userID()));
    return text;
}

PropertyDictionary QVUserDefaultsManager::userSettingForUserWithUserID(const std::string& userID) const
{
    return m_userDefaultsMutex.withLock([&] {
        if (auto stored = m_userDefaults->dictionaryForKey(userID))
            return *stored;
        // A read for an unknown user also writes: it stores an empty dictionary, so the entry
        // exists from then on.
        m_userDefaults->setObjectForKey(PropertyDictionary {}, userID);
        flush();
        return PropertyDictionary {};
    });
}

PropertyDictionary QVUserDefaultsManager::userSettings() const
{
    return userSettingForUserWithUserID(currentUserID());
}

void QVUserDefaultsManager::setUserSetting(PropertyValue value, const std::string& key)
{
    m_userDefaultsMutex.withLock([&] {
        // The ID is read once and used for both the read and the write, so an account change in
        // between cannot copy one user's settings to another. The lock spans both steps; without
        // it, two writers could each start from the same dictionary and one change would be lost.
        const auto userID = currentUserID();
        auto settings = userSettingForUserWithUserID(userID);
        settings[key] = std::move(value);
        m_userDefaults->setObjectForKey(std::move(settings), userID);
        flush();
    });
}

bool QVUserDefaultsManager::flag(const char* key) const
{
    const auto settings = userSettings();
    auto found = settings.find(key);
    if (found == settings.end())
        return false;
    const bool* value = found->second.boolean();
    // A missing key and a value that is not a boolean both read as false.
    return value && *value;
}

bool QVUserDefaultsManager::didShowTermsOfUseChangeAlert() const { return flag(kQVUserSettingDidShowTermsOfUseChange); }
void QVUserDefaultsManager::setDidShowTermsOfUseChangeAlert(bool value) { setUserSetting(value, kQVUserSettingDidShowTermsOfUseChange); }

bool QVUserDefaultsManager::seenOnboardingKevra()
{
    {
        const auto settings = userSettings();
        // Once the new key exists it decides alone, and the older key is not looked at again.
        if (settings.count(kQVUserSettingSeenOnboardingKevra))
            return flag(kQVUserSettingSeenOnboardingKevra);
        auto legacy = settings.find(kQVUserSettingShouldShowOnboardingPopup);
        if (legacy != settings.end()) {
            const bool* shouldShow = legacy->second.boolean();
            // The older key has the opposite meaning, so it is inverted and stored under the new
            // key: should show true becomes seen false. A value that is not a boolean counts as
            // should not show, which makes seen true.
            setSeenOnboardingKevra(!(shouldShow && *shouldShow));
        }
    }
    return flag(kQVUserSettingSeenOnboardingKevra);
}
void QVUserDefaultsManager::setSeenOnboardingKevra(bool value) { setUserSetting(value, kQVUserSettingSeenOnboardingKevra); }

bool QVUserDefaultsManager::seenDetailView() const { return flag(kQVUserSettingSeenDetailView); }
void QVUserDefaultsManager::setSeenDetailView(bool value) { setUserSetting(value, kQVUserSettingSeenDetailView); }

bool QVUserDefaultsManager::seenDetailViewOnboarding() const { return flag(kQVUserSettingSeenDetailViewOnboarding); }
void QVUserDefaultsManager::setSeenDetailViewOnboarding(bool value) { setUserSetting(value, kQVUserSettingSeenDetailViewOnboarding); }

bool QVUserDefaultsManager::userHasCreatedKevraLinkUsingDesktop() const { return flag(kQVUserSettingCreatedKevraLinkUsingDesktop); }
void QVUserDefaultsManager::setUserHasCreatedKevraLinkUsingDesktop(bool value)
{
    setUserSetting(value, kQVUserSettingCreatedKevraLinkUsingDesktop);
}

platform::ui::Rect QVUserDefaultsManager::dashboardWindowFrame() const
{
    const auto settings = userSettings();
    auto found = settings.find(kQVDashboardWindowFrame);
    // A missing or non-string entry gives a default rectangle, which callers must expect before a
    // frame has been saved.
    if (found == settings.end() || !found->second.string())
        return {};
    return platform::ui::rectFromString(*found->second.string());
}

void QVUserDefaultsManager::setDashboardWindowFrame(const platform::ui::Rect& frame)
{
    // Set on every step of a move or resize of the window: kept in memory only, and written
    // with the settings once the window's frame rests (its autosave flushes them) or at quit.
    // An equal frame changes nothing.
    m_userDefaultsMutex.withLock([&] {
        const auto userID = currentUserID();
        // The equality test compares the text form of the frames, since that is what is stored; a
        // match leaves the store untouched.
        auto settings = userSettingForUserWithUserID(userID);
        PropertyValue value(platform::ui::stringFromRect(frame));
        if (auto found = settings.find(kQVDashboardWindowFrame); found != settings.end() && found->second == value)
            return;
        settings[kQVDashboardWindowFrame] = std::move(value);
        m_userDefaults->setObjectForKey(std::move(settings), userID);
    });
}

std::optional<std::string> QVUserDefaultsManager::glassboxSessionID() const
{
    return m_userDefaultsMutex.withLock([&]() -> std::optional<std::string> {
        auto text = m_userDefaults->stringForKey(kQVUserSettingGlassboxSessionID);
        // Stored text is checked again on reading, so a damaged entry reads as no session; the
        // entry itself is not removed.
        return text ? qv_canonicalUUIDString(*text) : std::nullopt;
    });
}

void QVUserDefaultsManager::setGlassboxSessionID(const std::optional<std::string>& sessionID)
{
    std::optional<std::string> canonical;
    if (sessionID) {
        // The ID is checked before the lock is taken and stored in capitals, so reading it back
        // may differ in case from what was passed in.
        canonical = qv_canonicalUUIDString(*sessionID);
        KEVRA_ASSERT(canonical, "sessionID is a UUID");
    }
    m_userDefaultsMutex.withLock([&] {
        // Passing no ID removes the key, so the getter returns nothing afterwards.
        if (canonical)
            m_userDefaults->setObjectForKey(*canonical, kQVUserSettingGlassboxSessionID);
        else
            m_userDefaults->removeObjectForKey(kQVUserSettingGlassboxSessionID);
        flush();
    });
}

std::optional<Date> QVUserDefaultsManager::lastCriticalGlassboxEventTimestamp() const
{
    return m_userDefaultsMutex.withLock([&]() -> std::optional<Date> {
        auto value = m_userDefaults->objectForKey(kQVUserSettingLastCriticalGlassboxEventTimestamp);
        // An entry of another type is treated like a missing one.
        if (!value || !value->date())
            return std::nullopt;
        return *value->date();
    });
}

void QVUserDefaultsManager::setLastCriticalGlassboxEventTimestamp(const std::optional<Date>& timestamp)
{
    m_userDefaultsMutex.withLock([&] {
        if (timestamp)
            m_userDefaults->setObjectForKey(*timestamp, kQVUserSettingLastCriticalGlassboxEventTimestamp);
        else
            m_userDefaults->removeObjectForKey(kQVUserSettingLastCriticalGlassboxEventTimestamp);
        flush();
    });
}
