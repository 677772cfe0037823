#include <app/application/assemblies/service_hosts_assembly.h>

#include <app/application/service_keys.h>

#include <platform/base/assert.h>

const std::vector<std::string>& qv_serviceHostNames()
{
    static const std::vector<std::string> names { kQVKevraComHost, "contactsServiceHost", "groupServiceHost", "meetingServiceHost",
        kQVDesktopAssetsHost };
    return names;
}

QVHost qv_serviceHost(const std::string& name, const platform::foundation::UserDefaults& defaults)
{
    auto host = QVHost::namedHost(name, defaults);
    bool secure = host && host->url().scheme() == "https" && !host->url().host().value_or("").empty();
    KEVRA_ASSERT(secure, "The setting \"" + name + "\" (" + platform::foundation::UserDefaults::environmentVariableForKey(name)
            + ") must be an absolute https URL");
    return *host;
}

QVTrustedHosts qv_trustedServiceHosts(const platform::foundation::UserDefaults& defaults)
{
    std::vector<std::string> bases;
    for (const auto& name : qv_serviceHostNames())
        bases.push_back(qv_serviceHost(name, defaults).url().absoluteString());
    return QVTrustedHosts(bases);
}

std::string qv_localServiceCertificateFile(const platform::foundation::UserDefaults& defaults)
{
    auto file = defaults.stringForKey("localServiceCertificateFile").value_or("");
    if (file.empty())
        return {};
    for (const auto& name : qv_serviceHostNames()) {
        auto host = qv_serviceHost(name, defaults).url().host().value_or("");
        bool loopback = host == "127.0.0.1" || host == "localhost" || (host.size() > 10 && host.ends_with(".localhost"));
        if (!loopback)
            return {};
    }
    return file;
}

void ServiceHostsAssembly::assembleWith(Registrar& registrar)
{
    for (const char* name : { kQVKevraComHost, "contactsServiceHost", "groupServiceHost", "meetingServiceHost" }) {
        registrar
            .registerService<QVHost>(name, [name = std::string(name)](di::Resolver& r) {
                return std::make_shared<QVHost>(qv_serviceHost(name, *r.resolve<platform::foundation::UserDefaults>()));
            })
            .inObjectScope(di::ObjectScope::container);
    }
}
