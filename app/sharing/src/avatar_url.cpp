/*
 * Turns avatar addresses of mixed form into https URLs and supplies the placeholder picture for
 * those who have none.
 */
#include <app/sharing/avatar_url.h>

#include <platform/foundation/user_defaults.h>

#include <algorithm>
#include <cctype>

using platform::foundation::URL;

std::optional<URL> qv_webAvatarURL(const std::string& text)
{
    std::string written = text.rfind("//", 0) == 0 ? "https:" + text : text;
    auto url = URL::parse(written);
    if (!url || !url->scheme() || !url->host() || url->host()->empty())
        return std::nullopt;
    std::string scheme = *url->scheme();
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (scheme == "https")
        return *url;
    if (scheme != "http")
        return std::nullopt;
    auto secure = URL::parse("https" + written.substr(4));
    return secure ? std::optional<URL>(*secure) : std::nullopt;
}

const URL& qv_defaultAvatarURL()
{
    // Built once, on the first call, so a host stored later has no effect until the next launch. A
    // stored host that gives no readable URL falls back to the built-in one.
    static const URL url = [] {
        auto host = platform::foundation::UserDefaults::standard()->stringForKey(kQVAvatarCDNHostKey);
        std::string path = "/zuisite-versioned/1681/common/img/blank-avatar.jpg";
        auto parsed = URL::parse("https://" + host.value_or(kQVAvatarCDNHostDefault) + path);
        return parsed ? *parsed : *URL::parse(std::string("https://") + kQVAvatarCDNHostDefault + path);
    }();
    return url;
}
