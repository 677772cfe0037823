#pragma once

#include <platform/foundation/url.h>
#include <platform/foundation/user_defaults.h>

#include <cstdint>
#include <map>
#include <string>

// A page of the service's web site: a path that begins with "/", appended to the site's base
// URL unchanged.
using KevraWebPage = std::string;

inline const KevraWebPage kQVKevraWebPageAccountSettings = "/settings/";
inline const KevraWebPage kQVKevraWebPageForgotPassword = "/profile/reset/";
inline const KevraWebPage kQVKevraWebPagePrivacyPolicy = "/privacy-policy/";
inline const KevraWebPage kQVKevraWebPageSignUp = "/pricing/";
inline const KevraWebPage kQVKevraWebPageDashboard = "/dashboard/";
inline const KevraWebPage kQVKevraWebPageEULA = "/desktop-eula/";
inline const KevraWebPage kQVKevraWebPageKevraDesktopLearnCenter = "/support/";
inline const KevraWebPage kQVKevraWebPageKevraDesktopKnowledgeBase = "/support/article/mac/";
inline const KevraWebPage kQVKevraWebPageKevraDesktopSupport = "/support/ticket/?source=learnsupport_page";
inline const KevraWebPage kQVKevraWebPageBrioKnowledgeBase = "/business/kb/";
inline const KevraWebPage kQVKevraWebPageBrioWorkshop = "/business/workshop/";
inline const KevraWebPage kQVKevraWebPageBrioKeyboardShortcuts = "/business/kb/create-your-kevra/shortcuts/";
inline const KevraWebPage kQVKevraWebPageBrioWhatsNew = "/business/kb/settings/release-notes/";
inline const KevraWebPage kQVKevraWebPageBrioSupport = "/business/support/";
inline const KevraWebPage kQVKevraWebPageBrioAnalytics = "/analytics/";
inline const KevraWebPage kQVKevraWebPageBrioSSOSupport = "/e4dofqs/";

// The setting that names the Brio edition's segment of the web dashboard, and its default.
inline constexpr const char* kQVBrioDashboardSegmentKey = "brioDashboardSegment";
inline constexpr const char* kQVBrioDashboardSegmentDefault = "brio";
// The Brio edition's web dashboard: "/dashboard/<segment>/", the segment read from `defaults`.
KevraWebPage QVKevraWebPageBrioMain(const platform::foundation::UserDefaults& defaults);
KevraWebPage QVKevraWebPageBrioMain();
// "/view/<link id>" and "/analytics/details/<link id>"; an empty link id is a broken precondition.
KevraWebPage QVKevraWebPageBrioViewKevraWithLinkID(const std::string& linkID);
KevraWebPage QVKevraWebPageBrioViewAnalyticsWithLinkID(const std::string& linkID);

inline constexpr const char* kQVUTMKeySource = "utm_source";
inline constexpr const char* kQVKevraUTMSourceKevraDesktop = "kevra_desktop";
inline constexpr const char* kQVUTMKeyUserID = "utm_term";

using QVURLParameters = std::map<std::string, std::string>;

class QVURLOpenerProtocol {
public:
    virtual ~QVURLOpenerProtocol() = default;
    // The base URL followed by the page; an empty page is a broken precondition.
    virtual platform::foundation::URL urlForKevraWebPage(const KevraWebPage& page) const = 0;
    // The page's URL with the default tracking parameters.
    virtual bool openKevraWebPage(const KevraWebPage& page) const = 0;
    virtual bool openURL(const platform::foundation::URL& url) const = 0;
    virtual bool openURL(const platform::foundation::URL& url, const QVURLParameters& parameters) const = 0;
    virtual QVURLParameters defaultTrackingParameters() const = 0;
    virtual QVURLParameters trackingParameterWithUserID(std::int64_t userID) const = 0;
    virtual QVURLParameters defaultTrackingParametersWithUserID(std::int64_t userID) const = 0;
};

// Opens pages of the service's web site in the user's default browser. Holds no state but
// the site's base URL.
class QVURLOpener final : public QVURLOpenerProtocol {
public:
    // `baseURL`: scheme and host of the web site, without a trailing "/".
    explicit QVURLOpener(std::string baseURL);
    // Over the "kevraComHost" setting of `defaults`.
    explicit QVURLOpener(const platform::foundation::UserDefaults& defaults);

    // Made once, over the standard user defaults; the class-level forms of the operations.
    static QVURLOpener& sharedInstance();

    platform::foundation::URL urlForKevraWebPage(const KevraWebPage& page) const override;
    bool openKevraWebPage(const KevraWebPage& page) const override;
    bool openURL(const platform::foundation::URL& url) const override;
    // The parameters join the URL's query ("&" after a query, "?" otherwise), before any
    // fragment. Only http and https URLs are opened: the editor page reaches this through its
    // interop service, and nothing it names should start another kind of handler. Anything
    // else answers false unopened.
    bool openURL(const platform::foundation::URL& url, const QVURLParameters& parameters) const override;
    QVURLParameters defaultTrackingParameters() const override;
    QVURLParameters trackingParameterWithUserID(std::int64_t userID) const override;
    QVURLParameters defaultTrackingParametersWithUserID(std::int64_t userID) const override;

    const std::string& baseURL() const { return m_baseURL; }

    // The URL with the parameters in its query, as openURL opens it.
    static platform::foundation::URL urlByAppendingParameters(const platform::foundation::URL& url, const QVURLParameters& parameters);

private:
    std::string m_baseURL;
};
