#pragma once

#include <app/foundation/environment/login_manager_protocol.h>

#include <platform/dispatch/lock.h>
#include <platform/foundation/date.h>
#include <platform/foundation/property_value.h>
#include <platform/foundation/user_defaults.h>
#include <platform/ui/geometry.h>

#include <memory>
#include <optional>
#include <string>

// Small per-user interface flags and the home screen's window frame. Each user of the
// machine has a dictionary of their own in the user-defaults store, so two accounts signed
// in one after the other keep separate flags.
class QVUserDefaultsManagerProtocol {
public:
    virtual ~QVUserDefaultsManagerProtocol() = default;

    virtual bool didShowTermsOfUseChangeAlert() const = 0;
    virtual void setDidShowTermsOfUseChangeAlert(bool value) = 0;
    virtual bool seenOnboardingKevra() = 0;
    virtual void setSeenOnboardingKevra(bool value) = 0;
    virtual bool seenDetailView() const = 0;
    virtual void setSeenDetailView(bool value) = 0;
    virtual bool seenDetailViewOnboarding() const = 0;
    virtual void setSeenDetailViewOnboarding(bool value) = 0;
    virtual bool userHasCreatedKevraLinkUsingDesktop() const = 0;
    virtual void setUserHasCreatedKevraLinkUsingDesktop(bool value) = 0;
    virtual platform::ui::Rect dashboardWindowFrame() const = 0;
    virtual void setDashboardWindowFrame(const platform::ui::Rect& frame) = 0;

    // The log pipeline's session, a UUID in its canonical 36-character form; kept at the top
    // level of the store, shared by every user.
    virtual std::optional<std::string> glassboxSessionID() const = 0;
    virtual void setGlassboxSessionID(const std::optional<std::string>& sessionID) = 0;
    virtual std::optional<platform::foundation::Date> lastCriticalGlassboxEventTimestamp() const = 0;
    virtual void setLastCriticalGlassboxEventTimestamp(const std::optional<platform::foundation::Date>& timestamp) = 0;
};

inline constexpr const char* kQVUserSettingDidShowTermsOfUseChange = "kQVUserSettingDidShowTermsOfUseChange";
inline constexpr const char* kQVUserSettingSeenOnboardingKevra = "kQVUserSettingSeenOnboardingKevra";
// The older, inverted form of the onboarding flag; only read.
inline constexpr const char* kQVUserSettingShouldShowOnboardingPopup = "kQVUserSettingShouldShowOnboardingPopup";
inline constexpr const char* kQVUserSettingSeenDetailView = "kQVUserSettingSeenDetailView";
inline constexpr const char* kQVUserSettingSeenDetailViewOnboarding = "kQVUserSettingSeenDetailViewOnboarding";
inline constexpr const char* kQVUserSettingCreatedKevraLinkUsingDesktop = "kQVUserSettingCreatedKevraLinkUsingDesktop";
inline constexpr const char* kQVDashboardWindowFrame = "QVDashboardWindowFrame";
inline constexpr const char* kQVUserSettingGlassboxSessionID = "QVUserSettingGlassboxSessionID";
inline constexpr const char* kQVUserSettingLastCriticalGlassboxEventTimestamp = "QVUserSettingLastCriticalGlassboxEventTimestamp";
inline constexpr const char* kQVDefaultUserID = "Default";

// Every write is flushed at once. Safe from any thread: one recursive lock guards every
// read-modify-write of the store.
class QVUserDefaultsManager final : public QVUserDefaultsManagerProtocol {
public:
    // Both are required.
    QVUserDefaultsManager(std::shared_ptr<QVLoginManagerProtocol> loginManager,
        std::shared_ptr<platform::foundation::UserDefaults> userDefaults);

    bool didShowTermsOfUseChangeAlert() const override;
    void setDidShowTermsOfUseChangeAlert(bool value) override;
    // A user who only has the older inverted flag gets its negation stored as this flag.
    bool seenOnboardingKevra() override;
    void setSeenOnboardingKevra(bool value) override;
    bool seenDetailView() const override;
    void setSeenDetailView(bool value) override;
    bool seenDetailViewOnboarding() const override;
    void setSeenDetailViewOnboarding(bool value) override;
    bool userHasCreatedKevraLinkUsingDesktop() const override;
    void setUserHasCreatedKevraLinkUsingDesktop(bool value) override;
    platform::ui::Rect dashboardWindowFrame() const override;
    void setDashboardWindowFrame(const platform::ui::Rect& frame) override;
    std::optional<std::string> glassboxSessionID() const override;
    // Anything but a UUID is a broken precondition; none removes the key.
    void setGlassboxSessionID(const std::optional<std::string>& sessionID) override;
    std::optional<platform::foundation::Date> lastCriticalGlassboxEventTimestamp() const override;
    void setLastCriticalGlassboxEventTimestamp(const std::optional<platform::foundation::Date>& timestamp) override;

    // "%lld" of the signed-in user's id, or "Default"; worked out on every access, so a
    // sign-in switches every property to the other user's dictionary at once.
    std::string currentUserID() const;
    // A copy of that user's dictionary; a user without one gets an empty one stored and flushed.
    platform::foundation::PropertyDictionary userSettingForUserWithUserID(const std::string& userID) const;
    platform::foundation::PropertyDictionary userSettings() const;
    void setUserSetting(platform::foundation::PropertyValue value, const std::string& key);

    const std::shared_ptr<QVLoginManagerProtocol>& loginManager() const { return m_loginManager; }
    const std::shared_ptr<platform::foundation::UserDefaults>& userDefaults() const { return m_userDefaults; }

private:
    bool flag(const char* key) const;
    void flush() const;

    std::shared_ptr<QVLoginManagerProtocol> m_loginManager;
    std::shared_ptr<platform::foundation::UserDefaults> m_userDefaults;
    mutable platform::dispatch::RecursiveLock m_userDefaultsMutex;
};

// The canonical (upper-case) form of a UUID's text, or none when the text is no UUID.
std::optional<std::string> qv_canonicalUUIDString(const std::string& text);
