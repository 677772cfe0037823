#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// Facts about the machine, read fresh on every call.
namespace platform::foundation {

// The machine hardware name of the running kernel ("x86_64", "aarch64").
std::string machineName();
// From os-release: NAME ("Debian GNU/Linux") and VERSION_ID ("12"); "Linux" and the
// kernel release when the file is missing.
std::string operatingSystemName();
std::string operatingSystemVersion();
// The fields of an os-release file (KEY=value lines, values optionally quoted).
std::map<std::string, std::string> parseOSRelease(std::string_view text);
// The processor's model name from /proc/cpuinfo; none when it names none.
std::optional<std::string> cpuModel();
// The machine's product name from the firmware tables; none when unreadable.
std::optional<std::string> hardwareModel();
// The version of the HTTP library the application talks through ("7.88.1").
std::string httpLibraryVersion();
// The IPv4 address, in dotted form, of the interface that carries the default route, or
// else of the first interface that is up and not a loopback; none without either.
std::optional<std::string> primaryIPv4Address();

// primaryIPv4Address(), walked again only when the system has announced a change of its links,
// addresses or routes since the last walk (a routing socket listening for them): asked once a
// second, the walk of the interfaces and the route table cost far more than the answer's
// hardly ever changing. Without a routing socket every call walks. One owner asks at a time.
class PrimaryIPv4AddressWatch {
public:
    PrimaryIPv4AddressWatch();
    ~PrimaryIPv4AddressWatch();
    PrimaryIPv4AddressWatch(const PrimaryIPv4AddressWatch&) = delete;
    PrimaryIPv4AddressWatch& operator=(const PrimaryIPv4AddressWatch&) = delete;

    std::optional<std::string> current();
    // How many times the interfaces have been walked.
    std::size_t walks() const { return m_walks; }

private:
    // Whether a change was announced (or may have been lost) since the last call.
    bool changed();

    int m_socket = -1;
    bool m_walked = false;
    std::size_t m_walks = 0;
    std::optional<std::string> m_address;
};

} // namespace platform::foundation
