#include <testing/service/kevra_service.h>

#include <testing/service/group_routes.h>
#include <testing/service/media_routes.h>
#include <testing/service/sharing_routes.h>
#include <testing/service/storage_routes.h>

#include <json/json.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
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

// A time as the service writes it: wall-clock time in its own zone, Central European, whose
// summer time runs from the last Sunday of March to the last Sunday of October, 01:00 UTC.
std::string serviceTime(std::chrono::system_clock::time_point at)
{
    using namespace std::chrono;
    const auto utc = floor<seconds>(at);
    const year y = year_month_day(floor<days>(utc)).year();
    const auto summerStart = sys_days(y / March / Sunday[last]) + hours(1);
    const auto summerEnd = sys_days(y / October / Sunday[last]) + hours(1);
    const auto local = utc + (utc >= summerStart && utc < summerEnd ? hours(2) : hours(1));
    const auto day = floor<days>(local);
    const year_month_day date(day);
    const hh_mm_ss time(local - day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", int(date.year()), unsigned(date.month()), unsigned(date.day()),
        int(time.hours().count()), int(time.minutes().count()), int(time.seconds().count()));
    return text;
}

void appendChunk(std::string& png, const char* type, const std::string& data)
{
    const auto size = static_cast<std::uint32_t>(data.size());
    png += { char(size >> 24), char(size >> 16), char(size >> 8), char(size) };
    const std::string body = type + data;
    png += body;
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    png += { char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc) };
}

// A demo kevra's preview, drawn here: a slide of the kevra's colour with a title bar and two
// lines of text as lighter bands. RGB, eight bits a channel.
std::string previewPNG(std::uint32_t colour)
{
    constexpr int width = 712, height = 404;
    const unsigned char base[3] = { static_cast<unsigned char>(colour >> 16), static_cast<unsigned char>(colour >> 8),
        static_cast<unsigned char>(colour) };
    auto lighter = [&](int channel, int percent) { return static_cast<char>(base[channel] + (255 - base[channel]) * percent / 100); };
    std::string pixels;
    pixels.reserve(static_cast<std::size_t>(height) * (1 + 3 * width));
    for (int y = 0; y < height; ++y) {
        pixels += '\0'; // no filter
        for (int x = 0; x < width; ++x) {
            const bool titleBar = y >= 120 && y < 180 && x >= 80 && x < 560;
            const bool textLine = ((y >= 230 && y < 250) || (y >= 280 && y < 300)) && x >= 80 && x < (y < 260 ? 620 : 440);
            const int percent = titleBar ? 85 : textLine ? 55 : 0;
            for (int channel = 0; channel < 3; ++channel)
                pixels += percent ? lighter(channel, percent) : static_cast<char>(base[channel]);
        }
    }
    uLongf size = compressBound(static_cast<uLong>(pixels.size()));
    std::string zipped(size, '\0');
    if (compress(reinterpret_cast<Bytef*>(zipped.data()), &size, reinterpret_cast<const Bytef*>(pixels.data()), static_cast<uLong>(pixels.size())) != Z_OK)
        throw std::runtime_error("could not compress a demo kevra's preview");
    zipped.resize(size);
    std::string header { char(width >> 24), char(width >> 16), char(width >> 8), char(width), char(height >> 24), char(height >> 16),
        char(height >> 8), char(height), 8, 2, 0, 0, 0 };
    std::string png = "\x89PNG\r\n\x1a\n";
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", zipped);
    appendChunk(png, "IEND", {});
    return png;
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
    struct Demo {
        const char* title;
        std::chrono::minutes age;
        std::uint32_t colour;
    };
    // Modified a while before the service started, so the cards show how long ago.
    const Demo demos[] { { "Welcome to Kevra", std::chrono::minutes(5), 0x2F6FD0 }, { "Quarterly review", std::chrono::hours(3), 0x2E9A6B },
        { "Field trip", std::chrono::hours(20), 0xD0782F } };
    const auto started = settings.demoNow.value_or(std::chrono::system_clock::now());
    auto previews = std::make_shared<std::map<std::string, std::string>>();
    int number = 0;
    for (const auto& demo : demos) {
        PresentationDesk::Kevra kevra { .oid = "demo" + std::to_string(++number), .title = demo.title, .ownerID = 1 };
        kevra.modifiedAt = serviceTime(started - demo.age);
        (*previews)[kevra.oid] = previewPNG(demo.colour);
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
            // One picture for every preview type ("<oid>_<type>_0.png").
            RouteTable { { "GET", R"(/demo/previews/([^/_]+)_\d+_0\.png)", [previews](const httplib::Request& request, httplib::Response& response) {
                auto found = previews->find(request.matches[1]);
                if (found == previews->end()) {
                    response.status = 404;
                    return;
                }
                response.set_content(found->second, "image/png");
            } } },
        });
    // The previews' addresses name the service, known once it listens; listed as the first
    // preview, which the application turns into the address of each type.
    for (auto kevra : service->presentations->kevras()) {
        if (!previews->contains(kevra.oid))
            continue;
        kevra.previewURL = service->server->baseURL() + "/demo/previews/" + kevra.oid + "_0_0.png";
        service->presentations->put(std::move(kevra));
    }
    return service;
}

} // namespace testing::service
