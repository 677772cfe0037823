#pragma once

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

} // namespace platform::foundation
