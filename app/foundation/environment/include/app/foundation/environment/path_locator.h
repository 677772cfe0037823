#pragma once

#include <app/foundation/environment/login_manager_protocol.h>
#include <app/foundation/values/user_account.h>

#include <platform/foundation/url.h>
#include <platform/reactive/disposable.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace platform::foundation {
class Bundle;
}
using platform::foundation::URL;

// How services find their folders. Locators only compute locations; whoever writes into
// one creates it. The per-user operations answer none on a locator without users.
class QVPathLocatorProtocol {
public:
    virtual ~QVPathLocatorProtocol() = default;
    virtual URL bundledFontsFolderURL() const = 0;
    virtual URL deployedFontsFolderURL() const = 0;
    virtual URL deployedStylesFolderURL() const = 0;
    virtual URL thumbnailCacheFolderURL() const = 0;
    virtual URL cookieCacheFolderURL() const = 0;

    virtual std::optional<URL> storageRootFolderURLForCurrentUser() const { return std::nullopt; }
    virtual std::optional<URL> remoteOperationStageFolderURLForCurrentUser() const { return std::nullopt; }
    virtual std::optional<URL> templateCacheRootFolderURLForCurrentUser() const { return std::nullopt; }
    virtual std::optional<URL> analyticsCacheRootFolderURLForCurrentUser() const { return std::nullopt; }
    virtual std::optional<URL> kevraLinkCacheRootFolderURLForCurrentUser() const { return std::nullopt; }
    virtual std::optional<URL> storyboardCacheRootFolderURLForCurrentUser() const { return std::nullopt; }
};

class QVOSXAuthorizedPathLocatorProtocol {
public:
    virtual ~QVOSXAuthorizedPathLocatorProtocol() = default;
    virtual std::string storageHashForCurrentUser() const = 0;
};

// The application-wide folders, fixed once made: the application cache and data folders
// (the XDG cache and data folders, then the bundle identifier), the fonts shipped in the
// bundle, deployed fonts and styles, the thumbnail and cookie caches and the editor's
// clipboard staging folder.
class QVOSXPathLocator : public QVPathLocatorProtocol {
public:
    // The application bundle; `isBrio` picks the edition's shipped fonts.
    static std::shared_ptr<QVOSXPathLocator> create(std::shared_ptr<platform::foundation::Bundle> bundle, bool isBrio);

    const URL& appCacheFolderURL() const { return m_appCache; }
    const URL& appDataFolderURL() const { return m_appData; }
    const URL& flashClipboardStageFolderURL() const { return m_clipboardStage; }
    URL bundledFontsFolderURL() const override { return m_bundledFonts; }
    URL deployedFontsFolderURL() const override { return m_deployedFonts; }
    URL deployedStylesFolderURL() const override { return m_deployedStyles; }
    URL thumbnailCacheFolderURL() const override { return m_thumbnails; }
    URL cookieCacheFolderURL() const override { return m_cookies; }

protected:
    QVOSXPathLocator(const std::shared_ptr<platform::foundation::Bundle>& bundle, bool isBrio);

private:
    URL m_appCache, m_appData, m_clipboardStage, m_bundledFonts, m_deployedFonts, m_deployedStyles, m_thumbnails, m_cookies;
};

// The base folders plus those of one user: the kevra storage root, the staging place of
// remote operations, per-user caches and two editor settings files. It follows the login
// manager's account, keeps the last one it saw (also after a sign-out), and before anyone
// signs in uses a built-in guest account (user id 0).
class QVOSXAuthorizedPathLocator final : public QVOSXPathLocator,
                                         public QVOSXAuthorizedPathLocatorProtocol,
                                         public std::enable_shared_from_this<QVOSXAuthorizedPathLocator> {
public:
    static std::shared_ptr<QVOSXAuthorizedPathLocator> create(std::shared_ptr<platform::foundation::Bundle> bundle, bool isBrio,
        std::shared_ptr<QVLoginManagerProtocol> loginManager);
    ~QVOSXAuthorizedPathLocator() override;

    // The user id in exactly 16 lower-case hexadecimal digits ("%016llx"; a negative id as
    // its two's complement).
    static std::string storageHashForUser(const QVUserAccount& user);
    URL storageRootFolderURLForUser(const QVUserAccount& user) const;
    URL templateCacheRootFolderURLForUser(const QVUserAccount& user) const;
    URL analyticsCacheRootFolderURLForUser(const QVUserAccount& user) const;
    URL kevraLinkCacheRootFolderURLForUser(const QVUserAccount& user) const;
    URL storyboardCacheRootFolderURLForUser(const QVUserAccount& user) const;

    // The login manager's account, else the last known one, else `fallback`.
    std::optional<QVUserAccount> userAccountWithDefault(const std::optional<QVUserAccount>& fallback) const;

    std::string storageHashForCurrentUser() const override;
    std::optional<URL> storageRootFolderURLForCurrentUser() const override;
    std::optional<URL> remoteOperationStageFolderURLForCurrentUser() const override;
    std::optional<URL> templateCacheRootFolderURLForCurrentUser() const override;
    std::optional<URL> analyticsCacheRootFolderURLForCurrentUser() const override;
    std::optional<URL> kevraLinkCacheRootFolderURLForCurrentUser() const override;
    std::optional<URL> storyboardCacheRootFolderURLForCurrentUser() const override;
    // None while no user is known.
    std::optional<URL> editorUserSettingsFileURL() const;
    std::optional<URL> brioEditorRegistryFileURL() const;

    const std::shared_ptr<QVLoginManagerProtocol>& loginManager() const { return m_loginManager; }
    std::optional<QVUserAccount> lastKnownUser() const;
    const QVUserAccount& guestAccount() const { return *m_guestAccount; }

private:
    QVOSXAuthorizedPathLocator(const std::shared_ptr<platform::foundation::Bundle>& bundle, bool isBrio, std::shared_ptr<QVLoginManagerProtocol> loginManager);
    QVUserAccount current() const;

    std::shared_ptr<QVLoginManagerProtocol> m_loginManager;
    std::optional<QVUserAccount> m_guestAccount;
    // Replaced whole on the login manager's thread, read anywhere.
    std::atomic<std::shared_ptr<const QVUserAccount>> m_lastKnownUser;
    platform::reactive::Disposable m_observation;
};
