#include <app/application/assemblies/kevra_ui_document_assembly.h>

#include <app/application/assemblies/service_hosts_assembly.h>
#include <app/application/service_keys.h>

#include <platform/base/assert.h>

using di::ObjectScope;

QVExternalURLOpenerAdapter::QVExternalURLOpenerAdapter(std::shared_ptr<QVURLOpenerProtocol> opener) : m_opener(std::move(opener))
{
    KEVRA_ASSERT(m_opener != nullptr, "the editor needs the application's URL opener");
}

bool QVExternalURLOpenerAdapter::openURL(const platform::foundation::URL& url) const
{
    return m_opener->openURL(url);
}

void KevraUIDocumentAssembly::assembleWith(Registrar& registrar)
{
    registrar.registerService<QVHTTPRequestUtils>([] { return QVHTTPRequestUtils::create(); });
    // One set for the process: every editor window and interop service must see the same
    // co-edited kevras.
    registrar.registerService<QVCoeditSessionManager>([] { return std::make_shared<QVCoeditSessionManager>(); })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVExternalURLOpening>([](di::Resolver& r) -> std::shared_ptr<QVExternalURLOpening> {
            return std::make_shared<QVExternalURLOpenerAdapter>(r.resolve<QVURLOpenerProtocol>());
        })
        .inObjectScope(ObjectScope::container);
    // Each document gets a session of its own (the HTTP session manager is graph-scoped) over
    // the process's cookie store, so every session sees the same sign-in.
    registrar.registerService<QVNetworkSession>("QVZUIKevraDocument.networkSession", [](di::Resolver& r) {
        auto httpSessionManager = r.resolve<QVHTTPSessionManager>();
        auto cookieStorage = r.resolve<QVCookieStorageProtocol>();
        auto host = r.resolve<QVHost>(kQVKevraComHost);
        return QVNetworkSession::create(std::move(httpSessionManager), std::move(cookieStorage), host->url());
    });
    registrar.registerService<QVConnectionManagerProtocol>("QVZUIKevraDocument.connectionManager",
        [](di::Resolver& r) { return r.resolve<QVConnectionManagerProtocol>(); });
}
