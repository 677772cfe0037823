#pragma once

#include <app/foundation/services/authorizer.h>
#include <app/foundation/services/user_settings_service.h>
#include <app/shell/user_defaults_manager.h>

#include <functional>
#include <memory>

// The names of the onboarding flags on the service.
namespace RemoteUserSettingKeys {
inline constexpr const char* hideDesktopOnboardingPopup = "HIDE_DESKTOP_ONBOARDING_POPUP";
inline constexpr const char* seenDetailView = "seen_detailed_view";
inline constexpr const char* seenDetailViewOnboadingTooltips = "seen_detailed_view_onboarding_tooltips";
} // namespace RemoteUserSettingKeys

// Keeps three onboarding flags in step between this machine's per-user defaults and the
// user's settings on the service each time a user becomes authorised: a flag set on either
// side ends up set on both, and none is ever switched off on the service. The flags start
// from the authorised user's defaults, so a sync never reports what this machine does not
// know. A sign-out changes nothing.
class UserSettingsManager final : public QVAuthorizable, public std::enable_shared_from_this<UserSettingsManager> {
public:
    // All three are required; the manager subscribes to the authorizer at once, which
    // starts a sync when a user is authorised already.
    static std::shared_ptr<UserSettingsManager> create(std::shared_ptr<QVUserSettingsService> userSettingsService,
        std::shared_ptr<QVUserDefaultsManagerProtocol> userDefaultsManager, std::shared_ptr<QVAuthorizerProtocol> authorizer);

    void authorizeWithUserAccount(const QVUserAccount& account) override;
    // Results arrive where the service delivers them (the main queue); `finished`, when
    // given, runs there once the answer was merged or the fetch failed.
    void sync(std::function<void()> finished = nullptr);

    bool showDesktopOnboardingPopup() const { return m_showDesktopOnboardingPopup; }
    void setShowDesktopOnboardingPopup(bool value) { m_showDesktopOnboardingPopup = value; }
    // Each setter writes the defaults only when the value changes.
    bool seenOnboardingKevra() const { return m_seenOnboardingKevra; }
    void setSeenOnboardingKevra(bool value);
    bool seenDetailView() const { return m_seenDetailView; }
    void setSeenDetailView(bool value);
    bool seenDetailViewOnboarding() const { return m_seenDetailViewOnboarding; }
    void setSeenDetailViewOnboarding(bool value);
    bool createdLinkUsingDesktop() const { return m_createdLinkUsingDesktop; }
    void setCreatedLinkUsingDesktop(bool value);

private:
    UserSettingsManager(std::shared_ptr<QVUserSettingsService> userSettingsService,
        std::shared_ptr<QVUserDefaultsManagerProtocol> userDefaultsManager, std::shared_ptr<QVAuthorizerProtocol> authorizer);
    void readFlagsFromDefaults();
    void merge(const QVUserSettings& settings);

    std::shared_ptr<QVUserSettingsService> m_userSettingsService;
    std::shared_ptr<QVUserDefaultsManagerProtocol> m_userDefaultsManager;
    std::shared_ptr<QVAuthorizerProtocol> m_authorizer;
    bool m_showDesktopOnboardingPopup = false;
    bool m_seenOnboardingKevra = false;
    bool m_seenDetailView = false;
    bool m_seenDetailViewOnboarding = false;
    bool m_createdLinkUsingDesktop = false;
};

// The name the platform's runtime knows it by.
using QVUserSettingsManager = UserSettingsManager;
