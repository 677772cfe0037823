/*
 * Gathers facts about the Linux host from /etc, /proc, /sys, uname and the network interface list.
 * The descriptive queries read their source afresh on each call and use a fallback or an empty
 * result when it is absent. The primary IPv4 address is costlier to find, so a watch caches it and
 * listens on a netlink socket for changes to links, addresses and routes. Without a working socket
 * the watch walks the interfaces on every request.
 */
#include <platform/foundation/system_info.h>

#include <platform/foundation/text.h>

#include <curl/curl.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <fstream>
#include <cerrno>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace platform::foundation {

namespace {

// A file that cannot be opened gives an empty string, so callers cannot tell it from an empty
// file.
std::string readWhole(const char* path)
{
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::map<std::string, std::string> osRelease()
{
    auto text = readWhole("/etc/os-release");
    if (text.empty())
        text = readWhole("/usr/lib/os-release");
    return parseOSRelease(text);
}

struct utsname kernel()
{
    // Zeroed first, so that the names read as empty strings should uname fail.
    struct utsname names {};
    ::uname(&names);
    return names;
}

} // namespace

std::map<std::string, std::string> parseOSRelease(std::string_view text)
{
    std::map<std::string, std::string> fields;
    std::istringstream in { std::string(text) };
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        // Skips blank lines, comments, and lines with no key before the equals sign. Only the
        // first equals sign divides, so a value may contain others.
        if (line.empty() || line[0] == '#' || eq == std::string::npos || eq == 0)
            continue;
        std::string key = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        // The length test keeps a lone quote, which is its own first and last character, from
        // being taken as a pair.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            char quote = value.front();
            value = value.substr(1, value.size() - 2);
            // Backslashes are escapes within double quotes only: "a\"b" becomes a"b, while the
            // same text in single quotes keeps its backslash. A backslash at the very end has
            // nothing to escape and is kept.
            if (quote == '"') {
                std::string unescaped;
                for (size_t i = 0; i < value.size(); ++i) {
                    if (value[i] == '\\' && i + 1 < value.size())
                        ++i;
                    unescaped += value[i];
                }
                value = unescaped;
            }
        }
        // A key that occurs twice keeps its last value.
        fields[key] = value;
    }
    return fields;
}

std::string machineName()
{
    return kernel().machine;
}

std::string operatingSystemName()
{
    auto fields = osRelease();
    if (auto it = fields.find("NAME"); it != fields.end() && !it->second.empty())
        return it->second;
    return kernel().sysname;
}

std::string operatingSystemVersion()
{
    auto fields = osRelease();
    if (auto it = fields.find("VERSION_ID"); it != fields.end() && !it->second.empty())
        return it->second;
    // Without a usable VERSION_ID the answer is the kernel release, which is a different kind of
    // version.
    return kernel().release;
}

std::optional<std::string> cpuModel()
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        auto key = trimmingWhitespaceAndNewlines(line.substr(0, colon));
        // The label depends on the processor architecture. The first of these with a value is
        // taken; an empty one lets the scan go on.
        if (key == "model name" || key == "Model" || key == "cpu model") {
            auto value = trimmingWhitespaceAndNewlines(line.substr(colon + 1));
            if (!value.empty())
                return value;
        }
    }
    return std::nullopt;
}

std::optional<std::string> hardwareModel()
{
    // The file's text ends in a newline, hence the trimming. A missing or blank file gives
    // nullopt.
    auto name = trimmingWhitespaceAndNewlines(readWhole("/sys/devices/virtual/dmi/id/product_name"));
    if (name.empty() || !isValidUTF8(name))
        return std::nullopt;
    return name;
}

std::string httpLibraryVersion()
{
    auto* info = curl_version_info(CURLVERSION_NOW);
    return info && info->version ? info->version : "";
}

// /proc/net/route: the interface whose destination is 00000000 with the gateway flag.
static std::optional<std::string> defaultRouteInterface()
{
    std::ifstream in("/proc/net/route");
    std::string line;
    // The first line holds the column headings.
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags;
        if (!(fields >> name >> destination >> gateway >> flags))
            continue;
        // The flags are written in hexadecimal without a prefix, hence base 16: 0003 has the
        // tested bit set, 0002 does not. The first fitting line wins.
        if (destination == "00000000" && (std::strtoul(flags.c_str(), nullptr, 16) & 0x1))
            return name;
    }
    return std::nullopt;
}

// Prefers the first IPv4 address of the interface that carries the default route, then the first
// one on an interface that is not loopback. Interfaces that are down are passed over.
std::optional<std::string> primaryIPv4Address()
{
    struct ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return std::nullopt;
    auto wanted = defaultRouteInterface();
    std::optional<std::string> routed, fallback;
    for (auto* entry = list; entry; entry = entry->ifa_next) {
        // An entry may have no address at all, so the pointer is tested before its family is read.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !(entry->ifa_flags & IFF_UP))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        auto* address = reinterpret_cast<const struct sockaddr_in*>(entry->ifa_addr);
        if (!::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text))
            continue;
        // The assignment copies the text, so the result stays valid after the list is freed.
        if (wanted && *wanted == entry->ifa_name && !routed)
            routed = text;
        if (!(entry->ifa_flags & IFF_LOOPBACK) && !fallback)
            fallback = text;
    }
    ::freeifaddrs(list);
    return routed ? routed : fallback;
}

PrimaryIPv4AddressWatch::PrimaryIPv4AddressWatch()
{
    m_socket = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (m_socket < 0)
        return;
    sockaddr_nl local {};
    local.nl_family = AF_NETLINK;
    // These groups cover what the address walk depends on: interface state, IPv4 addresses and
    // IPv4 routes.
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE;
    if (::bind(m_socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        ::close(m_socket);
        // Marks the watch as having no socket, so that changed reports true each time and the
        // destructor does not close the descriptor again.
        m_socket = -1;
    }
}

PrimaryIPv4AddressWatch::~PrimaryIPv4AddressWatch()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

// Reads all waiting announcements and ignores their contents, as their arrival is enough. Reading
// consumes them: a caller that uses this directly takes the news away from the next call to
// current.
bool PrimaryIPv4AddressWatch::changed()
{
    if (m_socket < 0)
        return true;
    bool announced = false;
    char buffer[8192];
    for (;;) {
        const auto got = ::recv(m_socket, buffer, sizeof buffer, 0);
        if (got > 0) {
            announced = true;
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        // Announcements dropped for want of room (ENOBUFS) may have held a change.
        if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            announced = true;
        // Reached once the non-blocking socket has nothing left to read, or on another error.
        return announced;
    }
}

std::optional<std::string> PrimaryIPv4AddressWatch::current()
{
    // Drained before the walk, so that a change during it is announced to the next call.
    const bool announced = changed();
    // A separate flag marks the first walk, because a host without an address leaves m_address
    // empty and that result is cached as well.
    if (!m_walked || announced) {
        m_address = primaryIPv4Address();
        m_walked = true;
        ++m_walks;
    }
    return m_address;
}

} // namespace platform::foundation
