/*
 * Backs the general preferences screen with the signed-in account and two titled web links. The
 * authorizer reports sign-in and sign-out through the subscriber methods, which store or drop the
 * account under a lock and then publish whether there is one. The titles pair main-bundle text
 * with addresses from the URL opener, and a clicked address comes back as a string through
 * openLink.
 */
#include <app/accounts/ui/general_preferences_view_model.h>

#include "interface_helpers.h"

#include <app/foundation/ui/attributed_text.h>
#include <app/foundation/ui/fonts.h>

#include <platform/base/assert.h>
#include <platform/foundation/bundle.h>

namespace ui = platform::ui;

std::shared_ptr<QVGeneralPreferencesViewModel> QVGeneralPreferencesViewModel::create(std::shared_ptr<QVAuthorizerProtocol> authorizer,
    std::shared_ptr<QVLocalizer> localizer, std::shared_ptr<QVURLOpenerProtocol> urlOpener)
{
    KEVRA_ASSERT(authorizer, "authorizer");
    KEVRA_ASSERT(urlOpener, "urlOpener");
    std::shared_ptr<QVGeneralPreferencesViewModel> model(
        new QVGeneralPreferencesViewModel(std::move(authorizer), std::move(localizer), std::move(urlOpener)));
    // Subscribing needs a shared_ptr to the model, so it happens here and not in the constructor,
    // where no shared_ptr owns the object yet.
    model->m_authorizer->addSubscriber(model);
    return model;
}

QVGeneralPreferencesViewModel::QVGeneralPreferencesViewModel(std::shared_ptr<QVAuthorizerProtocol> authorizer,
    std::shared_ptr<QVLocalizer> localizer, std::shared_ptr<QVURLOpenerProtocol> urlOpener)
    : m_authorizer(std::move(authorizer))
    , m_localizer(std::move(localizer))
    , m_urlOpener(std::move(urlOpener))
{
}

QVGeneralPreferencesViewModel::~QVGeneralPreferencesViewModel()
{
    // The authorizer holds its subscribers strongly, so it cannot still hold this one; a
    // weak registration would have to go, and removing an absent one does nothing.
}

void QVGeneralPreferencesViewModel::authorizeWithUserAccount(const QVUserAccount& account)
{
    {
        std::lock_guard guard(m_lock);
        m_userAccount = account;
    }
    // Set after the account is stored and the lock released: a subscriber that reacts by calling
    // accountEmail takes the same lock and must find the new address.
    m_hasUserAccount.setValue(true);
}

void QVGeneralPreferencesViewModel::deauthorize()
{
    {
        std::lock_guard guard(m_lock);
        m_userAccount.reset();
    }
    m_hasUserAccount.setValue(false);
}

// Gives an empty string both when nobody is signed in and when the account has no e-mail, so
// callers cannot tell the two apart from this value.
std::string QVGeneralPreferencesViewModel::accountEmail() const
{
    std::lock_guard guard(m_lock);
    return m_userAccount ? m_userAccount->email().value_or("") : std::string();
}

ui::AttributedString QVGeneralPreferencesViewModel::link(const std::string& key, const KevraWebPage& page) const
{
    return hyperlinkFromStringWithURLFontWithColor(qv_accounts_ui::localized(key), m_urlOpener->urlForKevraWebPage(page), qv_uiFontOfSize(13), ui::Color::systemBlue());
}

ui::AttributedString QVGeneralPreferencesViewModel::manageSettingsTitle() const
{
    return link("preferencesView.toolBar.general.manageAccountLabel.title", kQVKevraWebPageAccountSettings);
}

ui::AttributedString QVGeneralPreferencesViewModel::viewKevrasOnlineTitle() const
{
    return link("preferencesView.toolBar.general.viewKevrasOnline.title", kQVKevraWebPageDashboard);
}

// Text that does not parse as a URL gives false and the opener is not called; otherwise the result
// is the opener's own.
bool QVGeneralPreferencesViewModel::openLink(const std::string& url) const
{
    auto parsed = platform::foundation::URL::parse(url);
    return parsed && m_urlOpener->openURL(*parsed, m_urlOpener->defaultTrackingParameters());
}
