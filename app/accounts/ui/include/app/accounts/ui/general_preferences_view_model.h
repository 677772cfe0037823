#pragma once

#include <app/foundation/environment/localizer.h>
#include <app/foundation/services/authorizer.h>
#include <app/shell/url_opener.h>

#include <platform/reactive/property.h>
#include <platform/ui/attributed_string.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

// Follows the signed-in account for the general preferences pane and makes its two links.
// The authorizer tells it of sign-ins and sign-outs on the authorizer's own scheduler.
class QVGeneralPreferencesViewModel final : public QVAuthorizable, public std::enable_shared_from_this<QVGeneralPreferencesViewModel> {
public:
    // Subscribes to the authorizer, which tells the current account at once.
    static std::shared_ptr<QVGeneralPreferencesViewModel> create(std::shared_ptr<QVAuthorizerProtocol> authorizer,
        std::shared_ptr<QVLocalizer> localizer, std::shared_ptr<QVURLOpenerProtocol> urlOpener);
    ~QVGeneralPreferencesViewModel() override;

    void authorizeWithUserAccount(const QVUserAccount& account) override;
    void deauthorize() override;

    const platform::reactive::Property<bool>& hasUserAccount() const { return m_hasUserAccount; }
    // Empty while no account is stored.
    std::string accountEmail() const;
    // New links on each read: the account settings page and the user's kevras online.
    platform::ui::AttributedString manageSettingsTitle() const;
    platform::ui::AttributedString viewKevrasOnlineTitle() const;
    // A link of those titles, in the browser with the default tracking parameters.
    bool openLink(const std::string& url) const;

private:
    QVGeneralPreferencesViewModel(std::shared_ptr<QVAuthorizerProtocol> authorizer, std::shared_ptr<QVLocalizer> localizer,
        std::shared_ptr<QVURLOpenerProtocol> urlOpener);
    platform::ui::AttributedString link(const std::string& key, const KevraWebPage& page) const;

    const std::shared_ptr<QVAuthorizerProtocol> m_authorizer;
    const std::shared_ptr<QVLocalizer> m_localizer;
    const std::shared_ptr<QVURLOpenerProtocol> m_urlOpener;
    mutable std::mutex m_lock; // guards the account
    std::optional<QVUserAccount> m_userAccount;
    platform::reactive::Property<bool> m_hasUserAccount { false };
};
