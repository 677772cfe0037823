#include <app/application/assemblies/dashboard_assembly.h>

#include <app/application/service_keys.h>

using di::ObjectScope;

namespace {

// The home screen asks who is in which kevra this often, for at most this many at once.
constexpr double kParticipantsPollingInterval = 10.0;
constexpr std::size_t kParticipantsBatchSize = 50;

} // namespace

void DashboardAssembly::assembleWith(Registrar& registrar)
{
    registrar
        .registerService<QVParticipantsService>([](di::Resolver& r) {
            return QVParticipantsService::create(r.resolve<QVNetworkSession>(), *r.resolve<QVHost>("meetingServiceHost"));
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVParticipantsManager>([](di::Resolver& r) {
            return QVParticipantsManager::create(r.resolve<QVParticipantsService>(), r.resolve<QVConnectionManagerProtocol>(),
                kParticipantsPollingInterval, kParticipantsBatchSize);
        })
        .inObjectScope(ObjectScope::container);
}
