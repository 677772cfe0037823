#pragma once

#include <platform/foundation/url.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {
class Bundle;
class UserDefaults;
}
class QVSystemInfoProtocol;
class QVLocalizer;
using platform::foundation::URL;

// The base URL of one back-end service: scheme and authority only (user information and
// port included), whatever path, query or fragment the configured text carried.
class QVHost final {
public:
    // None for a file URL, or a text that is no URL.
    static std::optional<QVHost> hostWithURL(const URL& url);
    static std::optional<QVHost> hostWithString(std::string_view text);
    // The text cut before the first "/" after its "//"; the whole URL when there is no "//".
    static URL urlByStrippingPathAndParametersFromURL(const URL& url);

    // The application's named hosts, each a setting (user defaults key of the same name,
    // KEVRA_<NAME> in the environment): "kevraComHost", "contactsServiceHost",
    // "groupServiceHost", "meetingServiceHost" and "desktopAssetsHost" (the health check's).
    static std::optional<QVHost> namedHost(const std::string& name, const platform::foundation::UserDefaults& defaults);
    static std::optional<std::string> defaultAddressOfNamedHost(const std::string& name);

    const URL& url() const { return m_url; }
    bool operator==(const QVHost& other) const { return m_url == other.m_url; }

private:
    explicit QVHost(URL url) : m_url(std::move(url)) {}
    URL m_url;
};

class QVPlatformInfo {
public:
    virtual ~QVPlatformInfo() = default;
    // The machine hardware name; "i386" and "x86_64" give "Macintosh".
    virtual std::string currentPlatform() const;
};

class QVArchInfo {
public:
    virtual ~QVArchInfo() = default;
    // "x86_64" for the x86 family, "ARM" (with "v7" or "v7s" for those subtypes) for ARM,
    // empty for anything else.
    virtual std::string currentArch() const;
    // The processor type and subtype numbers the texts are chosen by (7 x86, 12 ARM).
    virtual std::pair<int, int> cpuTypeAndSubtype() const;
};

// The one user agent of the process, fixed when made:
// "Kevra/<version> CFNetwork/<network library version> (<platform>; <arch>; <OS name> <OS version>; <language>)".
class QVUserAgentBuilder final {
public:
    QVUserAgentBuilder(std::shared_ptr<QVSystemInfoProtocol> systemInfo, std::shared_ptr<QVLocalizer> localizer,
        std::shared_ptr<QVPlatformInfo> platformInfo, std::shared_ptr<QVArchInfo> archInfo, std::shared_ptr<platform::foundation::Bundle> bundle);
    // With the platform's own platform and architecture answers and the application bundle.
    QVUserAgentBuilder(std::shared_ptr<QVSystemInfoProtocol> systemInfo, std::shared_ptr<QVLocalizer> localizer);

    const std::string& defaultUserAgent() const { return m_defaultUserAgent; }

private:
    std::string m_defaultUserAgent;
};
