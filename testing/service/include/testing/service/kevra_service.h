#pragma once

#include <testing/service/login_routes.h>
#include <testing/service/presentation_routes.h>
#include <testing/service/service_double.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace testing::service {

class GroupDesk;
class LibraryDatabase;
class MediaDesk;
class SharingDesk;
class StorageDesk;

// How the local service for trying the application is set up; each a setting of its own.
// How long kevra-service keeps an idle connection open unless told otherwise: longer than the
// application's slowest poll (every 10 s), so an idle program's polls reuse their connections
// instead of paying a TLS handshake each.
inline constexpr int kKevraServiceIdleConnectionSeconds = 30;

struct KevraServiceSettings {
    std::string hostName = "kevra.localhost";     // KEVRA_SERVICE_HOST_NAME, under ".localhost"
    int port = 0;                                 // KEVRA_SERVICE_PORT; 0: an ephemeral one
    std::filesystem::path folder;                 // KEVRA_SERVICE_FOLDER; the data folder of its own
    std::string demoUsername = "demo@kevra.localhost"; // KEVRA_DEMO_USERNAME
    std::string demoPassword = "kevra-demo";      // KEVRA_DEMO_PASSWORD
    int demoKevras = 3;                           // KEVRA_DEMO_KEVRAS: how many kevras the demo account owns
    // KEVRA_SERVICE_IDLE_CONNECTION_SECONDS: how long a connection may lie idle before the
    // service closes it; a test shortens it to meet closed connections within seconds.
    int idleConnectionSeconds = kKevraServiceIdleConnectionSeconds;
    // The time the demo kevras' modification times count back from, and an upload's
    // modification time; none: the start, and the upload's own time. A test on a virtual
    // clock passes that clock's time, so the cards' relative times stay put.
    std::optional<std::chrono::system_clock::time_point> demoNow;
    // Whether its server keeps every request it answered (ServiceDouble::requests()): a test's
    // wish; the service a user keeps running keeps none, or an idle program's polls grow it.
    bool recordsRequests = false;
    // Whether the library (kevras, documents, folders, sharing, sessions, settings) is kept in
    // the data folder's database ("library.db"), so the next run on the folder goes on with it;
    // otherwise it lasts the run, each run starting from the demo library (a test's wish: fast,
    // and apart from every other). kevra-service keeps it.
    bool keepsLibrary = false;

    // The defaults, each replaced by its environment variable when set; the folder defaults
    // to "kevra-service" under the user's data folder. The library is kept.
    static KevraServiceSettings fromEnvironment();
};

// The whole service over HTTPS on the loopback address: every family, the demo account and a
// few kevras of it; its certificate is written to the data folder, for the application to
// trust beside the system's roots, and every stored revision of a kevra too, as plain files
// (README.md). With `keepsLibrary`, start() throws, saying so, when another service holds the
// folder.
struct KevraService {
    // Declared first, so it closes after the server has stopped.
    std::shared_ptr<LibraryDatabase> library;
    std::shared_ptr<LoginDesk> login = std::make_shared<LoginDesk>();
    std::shared_ptr<PresentationDesk> presentations = std::make_shared<PresentationDesk>();
    std::shared_ptr<GroupDesk> groups;
    std::shared_ptr<StorageDesk> storage;
    std::shared_ptr<MediaDesk> media;
    std::shared_ptr<SharingDesk> sharing;
    std::shared_ptr<UserSettingsStore> userSettings;
    std::unique_ptr<ServiceDouble> server;

    static std::unique_ptr<KevraService> start(const KevraServiceSettings& settings);
};

} // namespace testing::service
