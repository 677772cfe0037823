#pragma once

#include <app/editor/host/cef_client.h>
#include <app/editor/host/rest_service.h>

#include <app/foundation/net/http_request_utils.h>
#include <app/foundation/services/media_storage.h>

#include <platform/foundation/property_value.h>
#include <platform/foundation/regex.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::foundation {
class UserDefaults;
}

// The fallback face when a font of the page cannot be had.
inline constexpr const char* kQVFontManagerFallbackFontFileName = "Arimo-Regular.keg";

// What the router needs of the font manager (`QVFontManager`): which URLs are fonts, and a
// signal of one local file for a font name, which may fetch it first. Called on the
// browser's IO sequence.
class QVFontSourceProtocol {
public:
    virtual ~QVFontSourceProtocol() = default;
    virtual bool isFontURL(const URL& url) = 0;
    virtual platform::reactive::Signal<std::filesystem::path> urlForFontFileNamed(const std::string& name) = 0;
};

// The hosts the router knows, all settings: the tokens the resource map's patterns name
// ("{WEB}", "{STORAGE}" …, filled with the host text, dots escaped), the requests the
// browser loads itself, and the only hosts a request may be passed through to.
struct QVCanvasHosts {
    std::map<std::string, std::string> tokens;
    std::string webHost;
    std::string videoSiteDomain;
    std::string videoDeliveryDomain;
    std::string errorReportingHost;
    std::string infographicsHost;
    std::vector<std::string> passThroughHosts;

    // From the settings, each with its default: the web host is that of the named host
    // "kevraComHost"; "editorAssetCDNHost", "editorDistributionHost" and "editorUploadProxyHost"
    // fill the tokens "{CDN}", "{DELIVERY}" and "{UPLOAD}" beside "{WEB}";
    // "editorVideoSiteDomain", "editorVideoDeliveryDomain", "editorErrorReportingHost" and
    // "editorInfographicsHost" name what the browser loads itself; "editorPassThroughHosts"
    // (a list) replaces the default allow-list: the token hosts and the media hosts.
    static QVCanvasHosts fromDefaults(const platform::foundation::UserDefaults& defaults);
};

// The request router of one editor window: it answers the page's requests from fonts,
// stored media, the editor package, generated scripts and the window's REST services, and
// passes the rest through to the allowed hosts.
class QVCanvasResourceContext final : public QVCEFClientResourceLoadDelegate {
public:
    using RESTServices = std::map<std::string, std::shared_ptr<QVRESTService>>;

    // The package's "ResourceMap.plist" is read here; a missing or empty one is a
    // programming error.
    QVCanvasResourceContext(std::filesystem::path resourceBundle, std::shared_ptr<QVFontSourceProtocol> fontManager,
        std::shared_ptr<QVHTTPRequestUtils> httpRequestUtils, std::shared_ptr<QVMediaStorageUtilsProtocol> mediaStorageUtils,
        platform::foundation::PropertyDictionary environment, RESTServices restServices, QVCanvasHosts hosts);

    std::shared_ptr<QVRESTServiceContextDelegate> contextDelegate() const { return m_contextDelegate.lock(); }
    void setContextDelegate(const std::shared_ptr<QVRESTServiceContextDelegate>& delegate) { m_contextDelegate = delegate; }

    bool cefClientShouldOverrideResourceHandlerForRequestURL(QVCEFClient& client, const std::optional<URL>& url) override;
    platform::reactive::Signal<QVHTTPAnswer> cefClientHttpURLResponseAndDataForRequestWithMethod(QVCEFClient& client,
        const std::string& method, const std::optional<URL>& url, QVRequestHeadersProvider headersProvider,
        QVRequestBodyProvider bodyProvider) override;

    // The rule for the URL with its "$1" … filled; none when no pattern matches.
    std::optional<std::string> ruleForRemoteURL(const URL& url) const;
    std::optional<platform::reactive::Signal<QVHTTPAnswer>> handleDynamicContentRequestForURL(const URL& url, const std::string& rule) const;
    std::optional<platform::reactive::Signal<QVHTTPAnswer>> handleServiceRequestForURL(const URL& url, unsigned method,
        const QVRequestHeadersProvider& headersProvider, const QVRequestBodyProvider& bodyProvider, std::string rule) const;
    static platform::net::HTTPResponse okJSONResponse(const URL& url);
    std::string i18nRightSidebar() const;

private:
    struct Pattern {
        std::optional<platform::foundation::Regex> regex;
        std::string rule;
        // Text every match contains (the pattern's literal head), checked before the regex runs.
        std::string literal;
    };
    static constexpr std::size_t kResolvedRulesKept = 1024;
    static constexpr std::size_t kResolvedRuleTextLimit = 2048;
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
    };
    // The rule kept for the URL, shared with the calls that use it; null when no pattern matches.
    std::shared_ptr<const std::string> resolvedRuleForURL(const URL& url) const;
    std::shared_ptr<const std::string> searchRuleForText(std::string_view text) const;
    std::optional<platform::reactive::Signal<QVHTTPAnswer>> serviceAnswer(const URL& url, unsigned method,
        const QVRequestHeadersProvider& headersProvider, const QVRequestBodyProvider& bodyProvider,
        std::shared_ptr<const std::string> rule) const;
    std::optional<std::filesystem::path> packageFileForRule(const std::string& rule) const;
    static platform::reactive::Signal<QVHTTPAnswer> answerWithFile(const URL& url, const std::filesystem::path& file,
        const QVRequestHeadersProvider& headersProvider);
    platform::reactive::Signal<QVHTTPAnswer> passThrough(unsigned method, const URL& url, const QVRequestHeadersProvider& headersProvider,
        const QVRequestBodyProvider& bodyProvider) const;

    std::filesystem::path m_resourceBundle;
    std::shared_ptr<QVFontSourceProtocol> m_fontManager;
    std::shared_ptr<QVHTTPRequestUtils> m_httpRequestUtils;
    std::shared_ptr<QVMediaStorageUtilsProtocol> m_mediaStorageUtils;
    platform::foundation::PropertyDictionary m_environment;
    RESTServices m_restServices;
    QVCanvasHosts m_hosts;
    // The rule sets in order, their patterns compiled once.
    std::vector<std::vector<Pattern>> m_rulesets;
    std::weak_ptr<QVRESTServiceContextDelegate> m_contextDelegate;
    // Rules already checked against the package root, and where they lead.
    mutable std::mutex m_packageFilesLock;
    mutable std::map<std::string, std::optional<std::filesystem::path>> m_packageFiles;
    // Rules already resolved, by the URL's text without its scheme. A page asks for the same
    // URLs over and over; a search through the map's expressions costs many times a lookup.
    mutable std::mutex m_resolvedRulesLock;
    mutable std::unordered_map<std::string, std::shared_ptr<const std::string>, TextHash, std::equal_to<>> m_resolvedRules;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// An answer of the router's own: the status and an empty body.
QVHTTPAnswer qv_statusAnswer(const URL& url, long status);
