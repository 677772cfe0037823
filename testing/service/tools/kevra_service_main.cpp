#include <testing/service/kevra_service.h>

#include <csignal>
#include <cstdio>
#include <exception>

// Serves until interrupted or terminated, then stops the listener and returns.
int main()
{
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    // Blocked before the server's threads exist, so only sigwait below takes them.
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
    try {
        auto settings = testing::service::KevraServiceSettings::fromEnvironment();
        auto service = testing::service::KevraService::start(settings);
        std::printf("kevra-service: %s\n", service->server->baseURL().c_str());
        std::printf("kevra-service: certificate %s\n", service->server->caFile().c_str());
        std::printf("kevra-service: demo account %s, password %s\n", settings.demoUsername.c_str(), settings.demoPassword.c_str());
        std::fflush(stdout);
        int signal = 0;
        sigwait(&stopping, &signal);
        service->server->stop();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "kevra-service: %s\n", failure.what());
        return 1;
    }
    return 0;
}
