#pragma once

#include <app/container/assembly_base.h>

// Registers the four named base URLs of the service; each registration comes with its class.
class ServiceHostsAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
    void assembleWith(Registrar& registrar) override;
};

#include <app/foundation/environment/host.h>
#include <app/foundation/net/trusted_hosts.h>

#include <platform/foundation/user_defaults.h>

#include <string>
#include <vector>

// The base URLs of the service: the four named hosts and the desktop assets host of the
// health check, each a setting (see QVHost::namedHost).
inline constexpr const char* kQVKevraComHost = "kevraComHost";
inline constexpr const char* kQVDesktopAssetsHost = "desktopAssetsHost";
const std::vector<std::string>& qv_serviceHostNames();
// The host setting `name`. A value that is no absolute https URL stops the launch with a
// message that names the setting.
QVHost qv_serviceHost(const std::string& name, const platform::foundation::UserDefaults& defaults);
// Where cookies, the CSRF token and service tokens may go: the five hosts.
QVTrustedHosts qv_trustedServiceHosts(const platform::foundation::UserDefaults& defaults);
// The local service's certificate, trusted beside the system's roots: the setting
// "localServiceCertificateFile", honoured only while all five hosts are on this machine
// (127.0.0.1, "localhost" or a name under ".localhost"); empty otherwise.
std::string qv_localServiceCertificateFile(const platform::foundation::UserDefaults& defaults);
