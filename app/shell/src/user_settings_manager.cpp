/*
 * Keeps per-user onboarding flags in memory, backed by the local user defaults, and reconciles
 * three of them with the values held by the remote settings service. The setters write through to
 * the defaults when a value changes. Authorisation runs sync(), which rereads the local flags,
 * asks the service for its settings and passes the answer to merge(). There a flag that is true on
 * either side becomes true on both, so a screen seen once stays seen. The created-link flag takes
 * no part in the merge and stays local.
 */
#include <app/shell/user_settings_manager.h>

#include <platform/base/assert.h>

#include <array>
#include <optional>

std::shared_ptr<UserSettingsManager> UserSettingsManager::create(std::shared_ptr<QVUserSettingsService> userSettingsService,
    std::shared_ptr<QVUserDefaultsManagerProtocol> userDefaultsManager, std::shared_ptr<QVAuthorizerProtocol> authorizer)
{
    KEVRA_ASSERT(userSettingsService != nullptr, "userSettingsService");
    KEVRA_ASSERT(userDefaultsManager != nullptr, "userDefaultsManager");
    KEVRA_ASSERT(authorizer != nullptr, "authorizer");
    // The authorizer is copied here, not moved, because addSubscriber() still needs it below.
    // Subscribing waits until a shared_ptr owns the object: sync() relies on weak_from_this(),
    // which is empty inside the constructor, so a callback that early would lose its merge.
    auto manager = std::shared_ptr<UserSettingsManager>(
        new UserSettingsManager(std::move(userSettingsService), std::move(userDefaultsManager), authorizer));
    authorizer->addSubscriber(manager);
    return manager;
}

UserSettingsManager::UserSettingsManager(std::shared_ptr<QVUserSettingsService> userSettingsService,
    std::shared_ptr<QVUserDefaultsManagerProtocol> userDefaultsManager, std::shared_ptr<QVAuthorizerProtocol> authorizer)
    : m_userSettingsService(std::move(userSettingsService))
    , m_userDefaultsManager(std::move(userDefaultsManager))
    , m_authorizer(std::move(authorizer))
{
    readFlagsFromDefaults();
}

void UserSettingsManager::readFlagsFromDefaults()
{
    m_seenOnboardingKevra = m_userDefaultsManager->seenOnboardingKevra();
    m_seenDetailView = m_userDefaultsManager->seenDetailView();
    m_seenDetailViewOnboarding = m_userDefaultsManager->seenDetailViewOnboarding();
    m_createdLinkUsingDesktop = m_userDefaultsManager->userHasCreatedKevraLinkUsingDesktop();
}

void UserSettingsManager::setSeenOnboardingKevra(bool value)
{
    // exchange stores the new value and returns the old one, so the defaults are written on a
    // change alone: false to true writes, true to true does not. The setters below work alike.
    if (std::exchange(m_seenOnboardingKevra, value) != value)
        m_userDefaultsManager->setSeenOnboardingKevra(value);
}

void UserSettingsManager::setSeenDetailView(bool value)
{
    if (std::exchange(m_seenDetailView, value) != value)
        m_userDefaultsManager->setSeenDetailView(value);
}

void UserSettingsManager::setSeenDetailViewOnboarding(bool value)
{
    if (std::exchange(m_seenDetailViewOnboarding, value) != value)
        m_userDefaultsManager->setSeenDetailViewOnboarding(value);
}

void UserSettingsManager::setCreatedLinkUsingDesktop(bool value)
{
    if (std::exchange(m_createdLinkUsingDesktop, value) != value)
        m_userDefaultsManager->setUserHasCreatedKevraLinkUsingDesktop(value);
}

void UserSettingsManager::authorizeWithUserAccount(const QVUserAccount&)
{
    sync();
}

void UserSettingsManager::sync(std::function<void()> finished)
{
    // The authorised user may not be the one whose flags were read last.
    readFlagsFromDefaults();
    // The weak pointer lets the manager go away while the request is pending; the merge is then
    // skipped, but finished still runs. take(1) completes after the first answer, so merge() has
    // run before finished is called, while an error leads to finished without a merge.
    std::weak_ptr<UserSettingsManager> weak = weak_from_this();
    m_userSettingsService->getUserSettings().take(1).subscribe(
        [weak](const QVUserSettings& settings) {
            if (auto self = weak.lock())
                self->merge(settings);
        },
        [finished](const Error&) {
            if (finished)
                finished();
        },
        [finished] {
            if (finished)
                finished();
        });
}

namespace {

// JSON true or false, or the numbers 1 and 0.
std::optional<bool> booleanSetting(const PropertyValue& flags, const char* name)
{
    auto dictionary = flags.dictionary();
    if (!dictionary)
        return std::nullopt;
    auto it = dictionary->find(name);
    if (it == dictionary->end())
        return std::nullopt;
    if (auto flag = it->second.boolean())
        return *flag;
    // Of the numbers, 1 gives true and 0 gives false; 2 or 0.5 gives nullopt, which makes merge()
    // drop the whole answer.
    if (it->second.kind() == PropertyValue::Kind::Integer || it->second.kind() == PropertyValue::Kind::Real) {
        auto number = it->second.number();
        if (number && (*number == 0 || *number == 1))
            return *number == 1;
    }
    return std::nullopt;
}

} // namespace

void UserSettingsManager::merge(const QVUserSettings& settings)
{
    const auto& flags = settings.editorFlags();
    std::array<std::optional<bool>, 3> remote { booleanSetting(flags, RemoteUserSettingKeys::hideDesktopOnboardingPopup),
        booleanSetting(flags, RemoteUserSettingKeys::seenDetailView),
        booleanSetting(flags, RemoteUserSettingKeys::seenDetailViewOnboadingTooltips) };
    // One missing or unreadable flag rejects all three: nothing is pushed, and the fields are
    // reloaded from the defaults.
    if (!remote[0] || !remote[1] || !remote[2]) {
        m_seenOnboardingKevra = m_userDefaultsManager->seenOnboardingKevra();
        m_seenDetailView = m_userDefaultsManager->seenDetailView();
        m_seenDetailViewOnboarding = m_userDefaultsManager->seenDetailViewOnboarding();
        return;
    }
    struct Pair {
        bool local;
        bool remote;
        void (UserSettingsManager::*set)(bool);
        const char* name;
    };
    std::array<Pair, 3> pairs { Pair { m_seenOnboardingKevra, *remote[0], &UserSettingsManager::setSeenOnboardingKevra,
                                    RemoteUserSettingKeys::hideDesktopOnboardingPopup },
        Pair { m_seenDetailView, *remote[1], &UserSettingsManager::setSeenDetailView, RemoteUserSettingKeys::seenDetailView },
        Pair { m_seenDetailViewOnboarding, *remote[2], &UserSettingsManager::setSeenDetailViewOnboarding,
            RemoteUserSettingKeys::seenDetailViewOnboadingTooltips } };
    for (const auto& pair : pairs) {
        // With local true and remote false, the push carries the flag to the service; with local
        // false and remote true, the setter records it in the defaults. False on both sides needs
        // no work, and no flag is reset to false here.
        if (!pair.local && !pair.remote)
            continue;
        (this->*pair.set)(true);
        // Started and left to finish: a failed push is repeated by the next sync.
        m_userSettingsService->setUserSettingEnabled(pair.name, true).subscribe(nullptr, [](const Error&) {});
    }
}
