/*
 * Works out where the application keeps its files: fixed folders for caches, data, fonts and
 * styles, and folders that belong to one user. The base locator derives its paths once from the
 * bundle identifier and the system's user directories. The authorized locator adds a login manager
 * and picks the user for a path in a fixed order: the signed-in account, then the last one seen,
 * then a guest. A subscription made in create() records the last account seen. The code only
 * builds URLs and makes no folder on disk itself.
 */
#include <app/foundation/environment/path_locator.h>

#include <platform/base/assert.h>
#include <platform/foundation/bundle.h>
#include <platform/foundation/files.h>

#include <cinttypes>
#include <cstdio>

namespace pf = platform::foundation;

namespace {

URL folder(const std::filesystem::path& path) { return URL::fileURL(path, true); }

// A placeholder that only satisfies the account record; it is never shown or sent.
constexpr const char* kGuestEmail = "guest@localhost.invalid";

} // namespace

// The "/" values only give the members a first value; the body replaces each of them. A missing
// bundle, identifier or system directory trips an assertion, as no path could be built without it.
QVOSXPathLocator::QVOSXPathLocator(const std::shared_ptr<pf::Bundle>& bundle, bool isBrio)
    : m_appCache(URL::fileURL("/"))
    , m_appData(URL::fileURL("/"))
    , m_clipboardStage(URL::fileURL("/"))
    , m_bundledFonts(URL::fileURL("/"))
    , m_deployedFonts(URL::fileURL("/"))
    , m_deployedStyles(URL::fileURL("/"))
    , m_thumbnails(URL::fileURL("/"))
    , m_cookies(URL::fileURL("/"))
{
    KEVRA_ASSERT(bundle != nullptr, "bundle");
    auto documents = pf::userDirectory(pf::UserDirectory::Documents);
    KEVRA_ASSERT(!documents.empty(), "documents search path");
    auto identifier = bundle->bundleIdentifier();
    KEVRA_ASSERT(identifier.has_value(), "bundleIdentifier");
    auto caches = pf::userDirectory(pf::UserDirectory::Caches);
    KEVRA_ASSERT(!caches.empty(), "caches search path");
    auto appCache = caches / *identifier;
    m_appCache = folder(appCache);
    auto resources = bundle->resourcePath();
    KEVRA_ASSERT(!resources.empty(), "resourcePath");
    // isBrio decides nothing but which font bundle inside the application's resources is used.
    m_bundledFonts = folder(resources / (isBrio ? "brio-editor-fonts.bundle" : "dezavuradez-flash-fonts.bundle") / "Contents" / "Resources" / "fonts");
    m_deployedStyles = folder(appCache / "resources" / "styles");
    m_thumbnails = folder(appCache / "thumbnails");
    m_cookies = folder(appCache / "cookies");
    m_clipboardStage = folder(appCache / "clipboard_stage");
    auto support = pf::userDirectory(pf::UserDirectory::ApplicationSupport);
    KEVRA_ASSERT(!support.empty(), "application support search path");
    auto appData = support / *identifier;
    m_appData = folder(appData);
    // Deployed fonts sit under application support, while the deployed styles sit under the cache
    // folder.
    m_deployedFonts = folder(appData / "resources" / "fonts");
}

std::shared_ptr<QVOSXPathLocator> QVOSXPathLocator::create(std::shared_ptr<pf::Bundle> bundle, bool isBrio)
{
    return std::shared_ptr<QVOSXPathLocator>(new QVOSXPathLocator(bundle, isBrio));
}

QVOSXAuthorizedPathLocator::QVOSXAuthorizedPathLocator(const std::shared_ptr<pf::Bundle>& bundle, bool isBrio,
    std::shared_ptr<QVLoginManagerProtocol> loginManager)
    : QVOSXPathLocator(bundle, isBrio)
    , m_loginManager(std::move(loginManager))
{
    // The guest has user id 0, so its folders are named with sixteen zeros. It is built once here
    // and serves as the last choice in current().
    auto guest = QVUserAccount::modelWithDictionary({ { "userID", 0 }, { "isGuest", true }, { "email", kGuestEmail } });
    KEVRA_ASSERT(guest.hasValue(), "guestAccount");
    m_guestAccount = *guest;
}

std::shared_ptr<QVOSXAuthorizedPathLocator> QVOSXAuthorizedPathLocator::create(std::shared_ptr<pf::Bundle> bundle, bool isBrio,
    std::shared_ptr<QVLoginManagerProtocol> loginManager)
{
    KEVRA_ASSERT(loginManager != nullptr, "loginManager");
    std::shared_ptr<QVOSXAuthorizedPathLocator> locator(new QVOSXAuthorizedPathLocator(bundle, isBrio, std::move(loginManager)));
    // The subscription is made after construction because a weak pointer needs the finished
    // shared_ptr. Capturing the locator strongly would let its own subscription keep it alive.
    std::weak_ptr<QVOSXAuthorizedPathLocator> weak = locator;
    locator->m_observation = locator->m_loginManager->userAccount().signal().subscribe([weak](const std::optional<QVUserAccount>& account) {
        auto self = weak.lock();
        // An empty account, as after signing out, is passed over, so the last known user stays and
        // paths do not jump to the guest's folders.
        if (self && account)
            self->m_lastKnownUser.store(std::make_shared<const QVUserAccount>(*account));
    });
    return locator;
}

QVOSXAuthorizedPathLocator::~QVOSXAuthorizedPathLocator()
{
    m_observation.dispose();
}

// The result is the user id itself in hexadecimal, padded to a fixed width: id 255 gives
// "00000000000000ff". The buffer holds the 16 digits of a 64-bit value and the closing zero.
// Folder names on disk depend on this format, so a change would leave existing data unfound.
std::string QVOSXAuthorizedPathLocator::storageHashForUser(const QVUserAccount& user)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(user.userID()));
    return text;
}

URL QVOSXAuthorizedPathLocator::storageRootFolderURLForUser(const QVUserAccount& user) const
{
    // For user 255 this is 00000000000000ff/content under the data folder: the user comes first
    // here.
    return appDataFolderURL().appendingPathComponent(storageHashForUser(user), true).appendingPathComponent("content", true);
}

URL QVOSXAuthorizedPathLocator::templateCacheRootFolderURLForUser(const QVUserAccount& user) const
{
    // Cache folders have the kind first and the user below it, such as templates/00000000000000ff,
    // so one kind can be cleared for all users at once.
    return appCacheFolderURL().appendingPathComponent("templates", true).appendingPathComponent(storageHashForUser(user), true);
}

URL QVOSXAuthorizedPathLocator::analyticsCacheRootFolderURLForUser(const QVUserAccount& user) const
{
    return appCacheFolderURL().appendingPathComponent("analytics", true).appendingPathComponent(storageHashForUser(user), true);
}

URL QVOSXAuthorizedPathLocator::kevraLinkCacheRootFolderURLForUser(const QVUserAccount& user) const
{
    return appCacheFolderURL().appendingPathComponent("links", true).appendingPathComponent(storageHashForUser(user), true);
}

URL QVOSXAuthorizedPathLocator::storyboardCacheRootFolderURLForUser(const QVUserAccount& user) const
{
    return appCacheFolderURL().appendingPathComponent("storyboard", true).appendingPathComponent(storageHashForUser(user), true);
}

std::optional<QVUserAccount> QVOSXAuthorizedPathLocator::lastKnownUser() const
{
    // The subscription swaps in a new immutable account rather than changing the old one, so this
    // snapshot stays whole even if another account arrives meanwhile.
    auto user = m_lastKnownUser.load();
    return user ? std::optional<QVUserAccount>(*user) : std::nullopt;
}

// The result is empty only when nobody is signed in, no account has been seen and the fallback is
// empty too.
std::optional<QVUserAccount> QVOSXAuthorizedPathLocator::userAccountWithDefault(const std::optional<QVUserAccount>& fallback) const
{
    if (auto account = m_loginManager->userAccount().value())
        return account;
    if (auto known = lastKnownUser())
        return known;
    return fallback;
}

QVUserAccount QVOSXAuthorizedPathLocator::current() const
{
    // The dereference holds because the guest fallback is always a value.
    return *userAccountWithDefault(m_guestAccount);
}

// The user is looked up again on each call here and below, so two calls can give different folders
// if the account changes between them. Code that needs several paths of one user should take the
// account once and use the ForUser methods.
std::string QVOSXAuthorizedPathLocator::storageHashForCurrentUser() const { return storageHashForUser(current()); }
std::optional<URL> QVOSXAuthorizedPathLocator::storageRootFolderURLForCurrentUser() const { return storageRootFolderURLForUser(current()); }
// Remote operations are staged in the storage root itself, not in a folder of their own.
std::optional<URL> QVOSXAuthorizedPathLocator::remoteOperationStageFolderURLForCurrentUser() const { return storageRootFolderURLForCurrentUser(); }
std::optional<URL> QVOSXAuthorizedPathLocator::templateCacheRootFolderURLForCurrentUser() const { return templateCacheRootFolderURLForUser(current()); }
std::optional<URL> QVOSXAuthorizedPathLocator::analyticsCacheRootFolderURLForCurrentUser() const { return analyticsCacheRootFolderURLForUser(current()); }
std::optional<URL> QVOSXAuthorizedPathLocator::kevraLinkCacheRootFolderURLForCurrentUser() const { return kevraLinkCacheRootFolderURLForUser(current()); }
std::optional<URL> QVOSXAuthorizedPathLocator::storyboardCacheRootFolderURLForCurrentUser() const { return storyboardCacheRootFolderURLForUser(current()); }

std::optional<URL> QVOSXAuthorizedPathLocator::editorUserSettingsFileURL() const
{
    // No guest fallback here: until an account is known there is no settings file, and callers get
    // an empty result rather than a path in the guest's folder.
    auto user = userAccountWithDefault(std::nullopt);
    if (!user)
        return std::nullopt;
    return storageRootFolderURLForUser(*user).appendingPathComponent("editor_settings.plist");
}

std::optional<URL> QVOSXAuthorizedPathLocator::brioEditorRegistryFileURL() const
{
    auto user = userAccountWithDefault(std::nullopt);
    if (!user)
        return std::nullopt;
    return storageRootFolderURLForUser(*user).appendingPathComponent("editor_registry.plist");
}
