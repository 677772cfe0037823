/*
 * Turns stored settings and built-in defaults into service base addresses, and assembles a user
 * agent string from facts about the system. Host lookup runs from a name to a string, then to a
 * parsed URL, which is cut down to its base before a QVHost is made; a step that fails gives
 * nullopt. The user agent is put together in the QVUserAgentBuilder constructor from the
 * collaborators passed in, so it reflects their answers at that moment.
 */
#include <app/foundation/environment/host.h>
#include <app/foundation/environment/localizer.h>
#include <app/foundation/environment/system_info.h>
#include <app/foundation/environment/version_tracker.h>

#include <platform/base/assert.h>
#include <platform/foundation/bundle.h>
#include <platform/foundation/system_info.h>
#include <platform/foundation/user_defaults.h>

#include <map>

namespace pf = platform::foundation;

namespace {

const std::map<std::string, std::string>& namedHostDefaults()
{
    // Built on first call and then shared, so lookups do not depend on static initialization order
    // across source files.
    static const std::map<std::string, std::string> defaults {
        { "kevraComHost", "https://kevra.com" },
        { "contactsServiceHost", "https://contacts.kevra.com" },
        { "groupServiceHost", "https://groups.kevra.com" },
        { "meetingServiceHost", "https://meetings.kevra.com" },
        { "desktopAssetsHost", "https://assets.kevra.com" },
    };
    return defaults;
}

} // namespace

URL QVHost::urlByStrippingPathAndParametersFromURL(const URL& url)
{
    const std::string& text = url.absoluteString();
    auto slashes = text.find("//");
    if (slashes == std::string::npos)
        return url;
    auto path = text.find('/', slashes + 2);
    if (path == std::string::npos)
        return url;
    auto stripped = URL::parse(text.substr(0, path));
    return stripped ? *stripped : url;
}

std::optional<QVHost> QVHost::hostWithURL(const URL& url)
{
    if (url.isFileURL())
        return std::nullopt;
    return QVHost(urlByStrippingPathAndParametersFromURL(url));
}

std::optional<QVHost> QVHost::hostWithString(std::string_view text)
{
    auto url = URL::parse(text);
    if (!url)
        return std::nullopt;
    return hostWithURL(*url);
}

std::optional<std::string> QVHost::defaultAddressOfNamedHost(const std::string& name)
{
    auto it = namedHostDefaults().find(name);
    if (it == namedHostDefaults().end())
        return std::nullopt;
    return it->second;
}

// A non-empty stored value wins outright: if it does not parse, the result is nullopt and the
// built-in address is not tried. An empty stored value counts as unset.
std::optional<QVHost> QVHost::namedHost(const std::string& name, const pf::UserDefaults& defaults)
{
    auto configured = defaults.stringForKey(name);
    if (configured && !configured->empty())
        return hostWithString(*configured);
    auto fallback = defaultAddressOfNamedHost(name);
    return fallback ? hostWithString(*fallback) : std::nullopt;
}

std::string QVPlatformInfo::currentPlatform() const
{
    std::string machine = pf::machineName();
    return machine == "i386" || machine == "x86_64" ? "Macintosh" : machine;
}

// currentArch branches on these same numbers, so a change here must be matched there.
std::pair<int, int> QVArchInfo::cpuTypeAndSubtype() const
{
    std::string machine = pf::machineName();
    if (machine == "x86_64" || machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686")
        return { 7, 3 };
    if (machine == "armv7s")
        return { 12, 11 };
    if (machine == "armv7l" || machine == "armv7")
        return { 12, 9 };
    // Tests for a prefix, so it has to follow the exact ARMv7 names, which it would otherwise
    // swallow. "arm64" lands here and currentArch reports it as "ARM".
    if (machine.rfind("arm", 0) == 0 || machine == "aarch64")
        return { 12, 0 };
    return { 0, 0 };
}

std::string QVArchInfo::currentArch() const
{
    auto [type, subtype] = cpuTypeAndSubtype();
    if (type == 12)
        return subtype == 11 ? "ARMv7s" : subtype == 9 ? "ARMv7" : "ARM";
    if (type == 7)
        return "x86_64";
    return "";
}

QVUserAgentBuilder::QVUserAgentBuilder(std::shared_ptr<QVSystemInfoProtocol> systemInfo, std::shared_ptr<QVLocalizer> localizer,
    std::shared_ptr<QVPlatformInfo> platformInfo, std::shared_ptr<QVArchInfo> archInfo, std::shared_ptr<pf::Bundle> bundle)
{
    // The checks come before the string below, which dereferences all five pointers.
    KEVRA_ASSERT(systemInfo != nullptr, "aSystemInfo");
    KEVRA_ASSERT(localizer != nullptr, "aLocalizer");
    KEVRA_ASSERT(platformInfo != nullptr, "aPlatformInfo");
    KEVRA_ASSERT(archInfo != nullptr, "aArchInfo");
    KEVRA_ASSERT(bundle != nullptr, "aBundle");
    // A missing app version becomes an empty string, so the text then starts with "Kevra/" and a
    // space.
    m_defaultUserAgent = "Kevra/" + qv_currentAppVersion(*bundle).value_or("") + " CFNetwork/" + systemInfo->cfNetworkVersion() + " ("
        + platformInfo->currentPlatform() + "; " + archInfo->currentArch() + "; " + systemInfo->operatingSystemName() + " "
        + systemInfo->operatingSystemVersion() + "; " + localizer->languageCode() + ")";
}

QVUserAgentBuilder::QVUserAgentBuilder(std::shared_ptr<QVSystemInfoProtocol> systemInfo, std::shared_ptr<QVLocalizer> localizer)
    : QVUserAgentBuilder(std::move(systemInfo), std::move(localizer), std::make_shared<QVPlatformInfo>(), std::make_shared<QVArchInfo>(),
        pf::Bundle::main())
{
}
