#include <testing/service/kevra_service.h>

#include <testing/service/group_routes.h>
#include <testing/service/media_routes.h>
#include <testing/service/sharing_routes.h>
#include <testing/service/storage_routes.h>

#include <json/json.h>
#include <zlib.h>

#include <cstdlib>
#include <stdexcept>

namespace testing::service {

namespace {

std::string environment(const char* name, std::string fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : std::move(fallback);
}

std::filesystem::path defaultFolder()
{
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        return std::filesystem::path(data) / "kevra-service";
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        throw std::runtime_error("no HOME to keep the service's data under; set KEVRA_SERVICE_FOLDER");
    return std::filesystem::path(home) / ".local" / "share" / "kevra-service";
}

std::string accountJSON(const std::string& username)
{
    Json::Value account;
    account["user_id"] = "1";
    account["email"] = username;
    account["firstname"] = "Demo";
    account["plan"] = "edu";
    return Json::writeString(Json::StreamWriterBuilder(), account);
}

// The storage envelope of a kevra's document: its revision as four big-endian bytes, then the
// zlib-compressed XML.
std::string storedDocument(const std::string& xml, int revision)
{
    std::string out { char(revision >> 24), char(revision >> 16), char(revision >> 8), char(revision) };
    uLongf size = compressBound(static_cast<uLong>(xml.size()));
    std::string zipped(size, '\0');
    if (compress(reinterpret_cast<Bytef*>(zipped.data()), &size, reinterpret_cast<const Bytef*>(xml.data()), static_cast<uLong>(xml.size())) != Z_OK)
        throw std::runtime_error("could not compress a demo kevra's document");
    zipped.resize(size);
    return out + zipped;
}

} // namespace

KevraServiceSettings KevraServiceSettings::fromEnvironment()
{
    KevraServiceSettings settings;
    settings.hostName = environment("KEVRA_SERVICE_HOST_NAME", settings.hostName);
    auto port = environment("KEVRA_SERVICE_PORT", "0");
    try {
        std::size_t used = 0;
        settings.port = std::stoi(port, &used);
        if (used != port.size() || settings.port < 0 || settings.port > 65535)
            throw std::out_of_range(port);
    } catch (const std::exception&) {
        throw std::invalid_argument("KEVRA_SERVICE_PORT is no port number: " + port);
    }
    settings.folder = environment("KEVRA_SERVICE_FOLDER", "");
    if (settings.folder.empty())
        settings.folder = defaultFolder();
    settings.demoUsername = environment("KEVRA_DEMO_USERNAME", settings.demoUsername);
    settings.demoPassword = environment("KEVRA_DEMO_PASSWORD", settings.demoPassword);
    return settings;
}

std::unique_ptr<KevraService> KevraService::start(const KevraServiceSettings& settings)
{
    auto service = std::make_unique<KevraService>();
    service->groups = std::make_shared<GroupDesk>();
    service->storage = std::make_shared<StorageDesk>();
    service->media = std::make_shared<MediaDesk>();
    service->sharing = std::make_shared<SharingDesk>();
    service->login->addUser({ settings.demoUsername, settings.demoPassword, accountJSON(settings.demoUsername) });
    int number = 0;
    for (const char* title : { "Welcome to Kevra", "Quarterly review", "Field trip" }) {
        PresentationDesk::Kevra kevra { .oid = "demo" + std::to_string(++number), .title = title, .ownerID = 1 };
        // Listed kevras are downloaded at once, so each has its document in storage, with the
        // content hash a document must carry.
        kevra.hash = "hash-" + kevra.oid;
        service->storage->putDocument(kevra.oid,
            storedDocument("<zuikevra version=\"" + kevra.schemaVersion + "\"><hash>" + *kevra.hash + "</hash></zuikevra>", kevra.version),
            kevra.version);
        service->presentations->put(std::move(kevra));
    }

    // A kevra the service lists can be downloaded and uploaded with the tokens it hands out.
    auto tokens = std::make_shared<TokenDesk>();
    tokens->leadStorageTokensToOwnStorage();

    ServiceDouble::Options options;
    options.https = true;
    options.hostName = settings.hostName;
    options.folder = settings.folder;
    options.port = settings.port;
    service->server = ServiceDouble::start(options,
        {
            healthCheckRoutes(std::make_shared<HealthCheck>()),
            loginRoutes(service->login),
            tokenRoutes(tokens),
            presentationRoutes(service->presentations),
            groupRoutes(service->groups),
            storageRoutes(service->storage),
            mediaRoutes(service->media),
            sharingRoutes(service->sharing),
            contactsRoutes(service->sharing),
            userSettingsRoutes(std::make_shared<UserSettingsStore>()),
            feedbackRoutes(std::make_shared<FeedbackDesk>()),
            logUploadRoutes(std::make_shared<LogCollector>()),
            fontRoutes(std::make_shared<FontShelf>()),
            assetRoutes(),
        });
    return service;
}

} // namespace testing::service
