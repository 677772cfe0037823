/*
 * Builds web page addresses on a configured base URL and opens http and https links through the
 * workspace. Page functions return paths that urlForKevraWebPage() joins to the base, and
 * openKevraWebPage() adds the default tracking parameters. Every way of opening ends in the
 * two-argument openURL(), which filters the scheme and merges parameters into the query.
 */
#include <app/shell/url_opener.h>

#include <app/foundation/environment/host.h>
#include <app/foundation/values/url_helpers.h>

#include <platform/base/assert.h>
#include <platform/ui/workspace.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>

using platform::foundation::URL;

KevraWebPage QVKevraWebPageBrioMain(const platform::foundation::UserDefaults& defaults)
{
    auto segment = defaults.stringForKey(kQVBrioDashboardSegmentKey).value_or(kQVBrioDashboardSegmentDefault);
    return kQVKevraWebPageDashboard + segment + "/";
}

KevraWebPage QVKevraWebPageBrioMain()
{
    return QVKevraWebPageBrioMain(*platform::foundation::UserDefaults::standard());
}

KevraWebPage QVKevraWebPageBrioViewKevraWithLinkID(const std::string& linkID)
{
    KEVRA_ASSERT(!linkID.empty(), "linkID");
    return "/view/" + linkID;
}

KevraWebPage QVKevraWebPageBrioViewAnalyticsWithLinkID(const std::string& linkID)
{
    KEVRA_ASSERT(!linkID.empty(), "linkID");
    return "/analytics/details/" + linkID;
}

QVURLOpener::QVURLOpener(std::string baseURL)
    : m_baseURL(std::move(baseURL))
{
    while (!m_baseURL.empty() && m_baseURL.back() == '/')
        m_baseURL.pop_back();
}

QVURLOpener::QVURLOpener(const platform::foundation::UserDefaults& defaults)
    : QVURLOpener([&] {
        auto host = QVHost::namedHost("kevraComHost", defaults);
        KEVRA_ASSERT(host, "kevraComHost is a URL");
        return host->url().absoluteString();
    }())
{
}

QVURLOpener& QVURLOpener::sharedInstance()
{
    // Created on the first call and kept until exit, so a host changed in the defaults later does
    // not reach this instance.
    static QVURLOpener shared(*platform::foundation::UserDefaults::standard());
    return shared;
}

URL QVURLOpener::urlForKevraWebPage(const KevraWebPage& page) const
{
    KEVRA_ASSERT(!page.empty(), "page");
    auto url = URL::parse(m_baseURL + page);
    KEVRA_ASSERT(url, "the page's URL parses");
    return *url;
}

bool QVURLOpener::openKevraWebPage(const KevraWebPage& page) const
{
    return openURL(urlForKevraWebPage(page), defaultTrackingParameters());
}

bool QVURLOpener::openURL(const URL& url) const
{
    return openURL(url, {});
}

URL QVURLOpener::urlByAppendingParameters(const URL& url, const QVURLParameters& parameters)
{
    if (parameters.empty())
        return url;
    // Into the query itself, so a fragment stays last and a bare "?" gets no second one.
    const auto query = qv_queryFromParameterDictionary(parameters);
    const auto& existing = url.query();
    // Query "a=1" with parameter b=2 becomes "a=1&b=2"; a missing or empty query becomes just
    // "b=2".
    return url.withQuery(existing && !existing->empty() ? *existing + "&" + query : query);
}

bool QVURLOpener::openURL(const URL& url, const QVURLParameters& parameters) const
{
    std::string scheme = url.scheme().value_or("");
    // Schemes ignore case, so "HTTPS" must pass as well. The unsigned char parameter matters
    // because tolower is undefined for negative values.
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    // A URL without a scheme fails here too. False means that nothing was handed to the workspace.
    if (scheme != "http" && scheme != "https")
        return false;
    return platform::ui::Workspace::shared().openURL(urlByAppendingParameters(url, parameters).absoluteString());
}

QVURLParameters QVURLOpener::defaultTrackingParameters() const
{
    return { { kQVUTMKeySource, kQVKevraUTMSourceKevraDesktop } };
}

QVURLParameters QVURLOpener::trackingParameterWithUserID(std::int64_t userID) const
{
    char text[32];
    // The percent sign starts the number's format and is not printed: user 42 gives "a37042". The
    // longest 64-bit value takes 20 characters, so the buffer is large enough.
    std::snprintf(text, sizeof text, "a370%" PRId64, userID);
    return { { kQVUTMKeyUserID, text } };
}

QVURLParameters QVURLOpener::defaultTrackingParametersWithUserID(std::int64_t userID) const
{
    auto parameters = defaultTrackingParameters();
    parameters.merge(trackingParameterWithUserID(userID));
    return parameters;
}
