#pragma once

#include <platform/foundation/regex.h>

#include <optional>
#include <string>
#include <string_view>

// What a pasted present link names: the kevra's server id and the access key.
struct QVPresentLinkMatch {
    std::string oid;
    std::string authKey;
    bool operator==(const QVPresentLinkMatch&) const = default;
};

// Finds a present link of the service's web host in pasted text ("<host>/<oid>/present…auth_key=<key>",
// case-sensitive, anywhere in the text). Since the id and key go on to build requests, a match counts
// only when the link is an https address on exactly that host, the id is made of letters, digits, "-"
// and "_", and the key of unreserved characters.
class QVPresentLinkPattern final {
public:
    explicit QVPresentLinkPattern(const std::string& webHost);

    std::optional<QVPresentLinkMatch> match(std::string_view text) const;

private:
    std::string m_webHost;
    std::optional<platform::foundation::Regex> m_regex;
};
