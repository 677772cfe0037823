#include <testing/service/kevra_service.h>

#include <testing/service/group_routes.h>
#include <testing/service/media_routes.h>
#include <testing/service/sharing_routes.h>
#include <testing/service/storage_routes.h>

#include "demo_kevras.h"
#include "json_answers.h"
#include "library_database.h"

#include <json/json.h>
#include <tinyxml2.h>
#include <zlib.h>

#include <sched.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <vector>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>

namespace testing::service {

namespace {

// More than the application downloads by itself after its first list (50), and the cards on
// screen beside them: about a second of drawing on four processors.
constexpr std::size_t kDemoKevrasDrawnBeforeListening = 100;

std::string environment(const char* name, std::string fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : std::move(fallback);
}

// A whole number setting from `low` to `high`; what it must be is said when it is not one.
int numberSetting(const char* name, int fallback, int low, int high, const std::string& what)
{
    const auto text = environment(name, std::to_string(fallback));
    try {
        std::size_t used = 0;
        const int value = std::stoi(text, &used);
        if (used != text.size() || value < low || value > high)
            throw std::out_of_range(text);
        return value;
    } catch (const std::exception&) {
        throw std::invalid_argument(std::string(name) + " is no " + what + ": " + text);
    }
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

// A file whose readers see the old text or the new one, never a part.
void writeAtomically(const std::filesystem::path& file, const std::string& text)
{
    auto temporary = file;
    temporary += ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush())
            throw std::runtime_error("could not write " + temporary.string());
    }
    std::filesystem::rename(temporary, file);
}

// The content hash a zooming document carries: the text of the document element's first "hash".
std::optional<std::string> documentHash(const std::string& xml)
{
    tinyxml2::XMLDocument document;
    if (document.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS || !document.RootElement())
        return std::nullopt;
    const auto* hash = document.RootElement()->FirstChildElement("hash");
    if (!hash)
        return std::nullopt;
    return std::string(hash->GetText() ? hash->GetText() : "");
}

// Only names the service makes itself become folders: letters, digits, "-" and "_".
bool isPlainName(const std::string& name)
{
    return !name.empty() && name.size() <= 64
        && std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; });
}

// Each stored revision as plain files, for whoever looks from outside:
// "kevras/<oid>/revision" (the number) and "kevras/<oid>/document.xml" (its XML).
void keepOnDisk(const std::filesystem::path& kevras, const std::string& oid, int revision, const std::string& xml)
{
    if (!isPlainName(oid))
        return;
    const auto folder = kevras / oid;
    std::filesystem::create_directories(folder);
    writeAtomically(folder / "document.xml", xml);
    writeAtomically(folder / "revision", std::to_string(revision) + "\n");
}

// The port an earlier run listened on; 0 when there was none.
int rememberedPort(const std::filesystem::path& file)
{
    std::ifstream in(file);
    long port = 0;
    if (!(in >> port) || port <= 0 || port > 65535)
        return 0;
    return static_cast<int>(port);
}

// When the demo library was first made on this data folder, as "library-dated" keeps it: a later
// run dates its kevras from that moment again, as a service that keeps running keeps its kevras'
// times; a run that re-dated them had every client take its whole library as changed. Seconds
// since the epoch, in decimal, with one line break; none when missing, unreadable or in the future.
std::optional<std::chrono::system_clock::time_point> keptLibraryDate(const std::filesystem::path& folder, std::chrono::system_clock::time_point now)
{
    std::ifstream in(folder / "library-dated");
    long long seconds = 0;
    char rest = 0;
    if (in >> seconds && !(in >> rest) && seconds > 0) {
        const auto dated = std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
        if (dated <= now)
            return dated;
    }
    return std::nullopt;
}

// The library's date on a folder whose library lasts the run: "library-dated", made anew from
// `now` when it holds none.
std::chrono::system_clock::time_point libraryDated(const std::filesystem::path& folder, std::chrono::system_clock::time_point now)
{
    if (auto kept = keptLibraryDate(folder, now))
        return *kept;
    const auto dated = std::chrono::floor<std::chrono::seconds>(now);
    try {
        writeAtomically(folder / "library-dated", std::to_string(dated.time_since_epoch().count()) + "\n");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kevra-service: the library's dates last only this run: %s\n", error.what());
    }
    return dated;
}

std::chrono::system_clock::time_point fromSeconds(const std::string& text)
{
    return std::chrono::system_clock::time_point(std::chrono::seconds(std::stoll(text)));
}

std::string secondsOf(std::chrono::system_clock::time_point at)
{
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count());
}

// The XML inside a storage envelope (four bytes of revision, then one zlib stream); none when broken.
std::optional<std::string> envelopeXML(const std::string& envelope)
{
    if (envelope.size() < 4)
        return std::nullopt;
    z_stream stream {};
    if (inflateInit(&stream) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(envelope.data() + 4));
    stream.avail_in = static_cast<uInt>(envelope.size() - 4);
    std::string out;
    char buffer[16384];
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END)
        return std::nullopt;
    return out;
}

// A form field of a body, whatever content type the request named (as the presentation desk reads it).
std::string formField(const std::string& body, const std::string& name)
{
    std::size_t start = 0;
    while (start <= body.size()) {
        auto end = body.find('&', start);
        std::string pair = body.substr(start, end == std::string::npos ? std::string::npos : end - start);
        auto eq = pair.find('=');
        if (eq != std::string::npos && httplib::detail::decode_url(pair.substr(0, eq), true) == name)
            return httplib::detail::decode_url(pair.substr(eq + 1), true);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return {};
}

// The family's changes kept: each route that changes something (every one but GETs, and the GETs
// named) makes its change, then `keep` writes what it changed to the library, committed before
// the answer leaves. A change that cannot be kept is answered 503: the client sends it again.
RouteTable keptRoutes(RouteTable table, std::shared_ptr<LibraryDatabase> library, std::set<std::string> changingGETs,
    std::function<void(LibraryDatabase&, const httplib::Request&)> keep)
{
    for (auto& route : table) {
        if (route.method == "GET" && !changingGETs.count(route.pattern))
            continue;
        route.handler = [handler = std::move(route.handler), library, keep](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard guard(library->changes());
            handler(request, response);
            if (response.status >= 400)
                return;
            try {
                keep(*library, request);
                library->commit();
            } catch (const std::exception& error) {
                library->rollback();
                std::fprintf(stderr, "kevra-service: %s %s was not kept: %s\n", request.method.c_str(), request.path.c_str(), error.what());
                response = httplib::Response();
                response.status = 503;
                response.set_content(R"({"status":"NOT_KEPT"})", "application/json");
            }
        };
    }
    return table;
}

} // namespace

KevraServiceSettings KevraServiceSettings::fromEnvironment()
{
    KevraServiceSettings settings;
    settings.hostName = environment("KEVRA_SERVICE_HOST_NAME", settings.hostName);
    settings.port = numberSetting("KEVRA_SERVICE_PORT", 0, 0, 65535, "port number");
    settings.folder = environment("KEVRA_SERVICE_FOLDER", "");
    if (settings.folder.empty())
        settings.folder = defaultFolder();
    settings.demoUsername = environment("KEVRA_DEMO_USERNAME", settings.demoUsername);
    settings.demoPassword = environment("KEVRA_DEMO_PASSWORD", settings.demoPassword);
    settings.demoKevras = numberSetting("KEVRA_DEMO_KEVRAS", settings.demoKevras, 3, 10000, "number of kevras from 3 to 10000");
    settings.idleConnectionSeconds = numberSetting("KEVRA_SERVICE_IDLE_CONNECTION_SECONDS", settings.idleConnectionSeconds, 1, 3600,
        "number of seconds from 1 to 3600");
    settings.keepsLibrary = true;
    return settings;
}

std::unique_ptr<KevraService> KevraService::start(const KevraServiceSettings& settings)
{
    auto service = std::make_unique<KevraService>();
    service->groups = std::make_shared<GroupDesk>();
    service->storage = std::make_shared<StorageDesk>();
    service->media = std::make_shared<MediaDesk>();
    service->sharing = std::make_shared<SharingDesk>();
    service->userSettings = std::make_shared<UserSettingsStore>();
    if (settings.keepsLibrary && settings.folder.empty())
        throw std::invalid_argument("a kept library needs a data folder");

    // The kept library, when there is one; its lock is held from before the folder is touched.
    std::optional<KeptLibrary> kept;
    std::unique_lock<std::mutex> seeding;
    if (settings.keepsLibrary) {
        auto opened = LibraryDatabase::open(settings.folder);
        if (opened.setAside)
            std::fprintf(stderr, "kevra-service: the library in %s could not be read: %s; it is kept aside as %s, and a fresh demo library starts\n",
                LibraryDatabase::fileIn(settings.folder).c_str(), opened.setAside->first.c_str(), opened.setAside->second.c_str());
        service->library = std::move(opened.database);
        kept = std::move(opened.library);
        // Changes wait until the library made below is kept: the demo documents name the
        // address, known only once the service listens.
        seeding = std::unique_lock(service->library->changes());
    }
    const auto library = service->library;
    const auto meta = [&](const char* key, long long fallback) {
        if (!kept)
            return fallback;
        auto found = kept->meta.find(key);
        return found == kept->meta.end() ? fallback : std::stoll(found->second);
    };

    service->login->addUser({ settings.demoUsername, settings.demoPassword, accountJSON(settings.demoUsername) });
    // Modified a while before the library was first dated, so the cards show how long ago.
    const std::chrono::minutes ages[] { std::chrono::minutes(5), std::chrono::hours(3), std::chrono::hours(20) };
    // A kept library made with more demo kevras than asked for now keeps them, pictures and all.
    const auto demos = demo::demoKevras(static_cast<int>(std::max<long long>(settings.demoKevras, meta("demo_kevras", 0))));
    if (!settings.folder.empty())
        std::filesystem::create_directories(settings.folder);
    const auto now = std::chrono::system_clock::now();
    std::chrono::system_clock::time_point started;
    if (settings.demoNow)
        started = *settings.demoNow;
    else if (kept)
        started = fromSeconds(kept->meta.at("library_dated"));
    else if (library)
        // A new kept library on a folder an earlier run dated keeps that run's date.
        started = keptLibraryDate(settings.folder, now).value_or(std::chrono::floor<std::chrono::seconds>(now));
    else
        started = settings.folder.empty() ? now : libraryDated(settings.folder, now);
    // The demo kevras the library has not had yet: all of them when it is new, those past the
    // ones it was made with when more are asked for now. The others are the user's to keep or delete.
    const std::size_t demosBefore = std::min<std::size_t>(static_cast<std::size_t>(meta("demo_kevras", 0)), demos.size());
    // Drawn when asked for, and ahead at the lowest priority from the start, in the order the
    // application lists them: a library of thousands listens at once.
    auto pictures = std::make_shared<demo::DemoPictures>(demos, 712, 404);
    for (std::size_t i = 0; i < demos.size(); ++i) {
        const auto& demo = demos[i];
        // Held, so an upload of the kevra does not send its picture again.
        service->media->hold(demo.imageResourceID);
        if (i < demosBefore)
            continue;
        PresentationDesk::Kevra kevra { .oid = demo.oid, .title = demo.title, .ownerID = 1 };
        // The library's kevras past the first three, each an hour older than the one before.
        kevra.modifiedAt = serviceTime(started - (i < std::size(ages) ? ages[i] : std::chrono::hours(24 + i)));
        kevra.hash = demo.hash;
        service->presentations->put(std::move(kevra));
    }
    if (kept) {
        for (const auto& kevra : kept->kevras)
            service->presentations->put(kevra);
        for (const auto& document : kept->documents)
            service->storage->putDocument(document.oid, document.envelope, document.revision);
        for (const auto& folder : kept->folders)
            service->groups->put(folder);
        for (const auto& [oid, information] : kept->sharing)
            service->sharing->putSharingInformation(oid, information);
        for (const auto& invitations : kept->invitations)
            service->sharing->putInvitationsSent(invitations.oid, invitations.email, invitations.sent);
        service->login->putSessions(kept->sessions);
        for (const auto& [name, on] : kept->flags)
            service->userSettings->setFlag(name, on);
        service->presentations->setCreatedCount(static_cast<int>(meta("kevras_created", 0)));
        service->groups->setCreatedCount(static_cast<int>(meta("folders_created", 0)));
        service->sharing->setNextUserID(meta("next_user_id", service->sharing->nextUserID()));
    }

    // Every listed kevra can be shared: the demo account owns it, and its privacy and copyright
    // are the listing's. One demo kevra has a viewer already, and two addresses are known people
    // (any other is invited by e-mail).
    const std::string owner = settings.demoUsername;
    auto presentations = service->presentations;
    service->sharing->keepChanges();
    service->sharing->setAnswerAmender([presentations, owner](const std::string& oid, Json::Value& information) {
        auto kevra = presentations->kevra(oid);
        if (!kevra)
            return;
        if (information.isNull()) {
            information = SharingDesk::sharingInformation();
            information["editors"].append(SharingDesk::collaborator(1, owner, 1));
        }
        information["public"] = kevra->privacy != "private";
        information["showcase_prohibited"] = kevra->privacy == "hidden" || kevra->privacy == "private";
        information["copyright"] = kevra->copyright;
    });
    Json::Value contacts(Json::objectValue);
    contacts["message"] = "ok";
    Json::Value capable(Json::objectValue);
    capable["core_collaborate"] = true;
    capable["brio_collaborate"] = true;
    for (auto [id, name, email] : { std::tuple { 2, "Sam Reed", "sam@kevra.localhost" }, std::tuple { 3, "Alex Moor", "alex@kevra.localhost" } }) {
        Json::Value contact(Json::objectValue);
        contact["id"] = id;
        contact["name"] = name;
        contact["email"] = email;
        contacts["data"].append(contact);
        service->sharing->putCapabilities(email, capable);
    }
    service->sharing->putContactsAnswer(contacts);
    if (!demos.empty() && demosBefore == 0) {
        auto information = SharingDesk::sharingInformation();
        information["editors"].append(SharingDesk::collaborator(1, owner, 1));
        auto viewer = SharingDesk::collaborator(2, "sam@kevra.localhost", 4);
        viewer["name"] = "Sam Reed";
        information["viewers"].append(viewer);
        service->sharing->putSharingInformation(demos.front().oid, information);
    }

    // A kevra the service lists can be downloaded and uploaded with the tokens it hands out.
    auto tokens = std::make_shared<TokenDesk>();
    tokens->leadStorageTokensToOwnStorage();

    // A data folder keeps the service's port and sessions from one run to the next: the
    // application's session stays signed in, and the addresses in its synced kevras still lead
    // here. The port is chosen once, and again only when another program has taken it.
    const auto portFile = settings.folder.empty() ? std::filesystem::path() : settings.folder / "port";
    const bool remembersPort = settings.port == 0 && !portFile.empty();
    if (!settings.folder.empty() && !library)
        service->login->keepSessionsIn(settings.folder / "sessions.json");
    if (library && !kept && std::filesystem::exists(settings.folder / "sessions.json")) {
        // A new kept library takes the sessions an earlier run kept in their own file.
        LoginDesk earlier;
        earlier.keepSessionsIn(settings.folder / "sessions.json");
        service->login->putSessions(earlier.sessions());
    }

    // Each family's changes go to the kept library before their answers.
    auto kevrasCreated = std::make_shared<int>(service->presentations->createdCount());
    auto keepKevra = [presentations](LibraryDatabase& kept, const std::string& oid) {
        if (auto kevra = presentations->kevra(oid))
            kept.putKevra(*kevra);
        else
            kept.removeKevra(oid);
    };
    auto keepPresentations = [presentations, kevrasCreated, keepKevra](LibraryDatabase& kept, const httplib::Request& request) {
        if (request.path == "/api/v4/presentation/create/") {
            const int created = presentations->createdCount();
            for (int n = *kevrasCreated + 1; n <= created; ++n)
                keepKevra(kept, "k" + std::to_string(n));
            *kevrasCreated = created;
            kept.putMeta("kevras_created", std::to_string(created));
        } else if (request.path == "/api/presentations/privacy/") {
            keepKevra(kept, formField(request.body, "id"));
        } else if (request.path == "/api/v4/presentation/") {
            auto entries = json_answers::parse(request.body);
            if (entries && entries->isArray())
                for (const auto& entry : *entries)
                    keepKevra(kept, entry["oid"].asString());
        } else if (request.path.starts_with("/api/v4/presentation/") && request.matches.size() > 1) {
            keepKevra(kept, request.matches[1]);
        }
    };
    auto storage = service->storage;
    auto keepStorage = [storage, keepKevra](LibraryDatabase& kept, const httplib::Request& request) {
        if (!request.path.ends_with("/xml") || request.matches.size() < 2)
            return;
        const std::string oid = request.matches[1];
        // The document and the listing's revision, hash and time, in one commit.
        if (auto envelope = storage->envelope(oid))
            kept.putDocument(oid, storage->revision(oid), *envelope);
        keepKevra(kept, oid);
    };
    auto groups = service->groups;
    auto foldersCreated = std::make_shared<int>(groups->createdCount());
    auto keepGroups = [groups, foldersCreated](LibraryDatabase& kept, const httplib::Request& request) {
        auto keepFolder = [&](const std::string& uuid) {
            if (auto folder = groups->folder(uuid))
                kept.putFolder(*folder);
            else
                kept.removeFolder(uuid);
        };
        if (request.method == "POST" && request.path == "/api/v1/group/") {
            const int created = groups->createdCount();
            for (int n = *foldersCreated + 1; n <= created; ++n)
                keepFolder("f" + std::to_string(n));
            *foldersCreated = created;
            kept.putMeta("folders_created", std::to_string(created));
        } else if (request.matches.size() > 1) {
            keepFolder(request.matches[1]);
        }
    };
    auto sharing = service->sharing;
    auto keepSharing = [sharing](LibraryDatabase& kept, const httplib::Request& request) {
        const auto oid = request.get_param_value("id");
        if (auto information = sharing->storedSharingInformation(oid))
            kept.putSharing(oid, *information);
        const auto email = request.get_param_value("target_user_email");
        if (!email.empty())
            kept.putInvitations(oid, email, sharing->invitationsSent(oid, email));
        kept.putMeta("next_user_id", std::to_string(sharing->nextUserID()));
    };
    auto login = service->login;
    auto keptSessions = std::make_shared<std::set<std::string>>();
    auto keepSessions = [login, keptSessions](LibraryDatabase& kept, const httplib::Request&) {
        const auto sessions = login->sessions();
        for (const auto& [kind, table] : { std::pair { "auth", &sessions.auth }, std::pair { "session", &sessions.sessions } })
            for (const auto& [value, username] : *table)
                if (keptSessions->insert(std::string(kind) + " " + value).second)
                    kept.putSession(kind, value, username);
    };
    {
        const auto sessions = login->sessions();
        for (const auto& [value, username] : sessions.auth)
            keptSessions->insert("auth " + value);
        for (const auto& [value, username] : sessions.sessions)
            keptSessions->insert("session " + value);
    }
    auto userSettings = service->userSettings;
    auto keepUserSettings = [userSettings](LibraryDatabase& kept, const httplib::Request& request) {
        const auto name = request.get_param_value("name");
        if (auto on = userSettings->flag(name))
            kept.putFlag(name, *on);
    };
    auto keeping = [library](RouteTable table, std::function<void(LibraryDatabase&, const httplib::Request&)> keep, std::set<std::string> changingGETs = {}) {
        return library ? keptRoutes(std::move(table), library, std::move(changingGETs), std::move(keep)) : table;
    };

    ServiceDouble::Options options;
    options.https = true;
    options.hostName = settings.hostName;
    options.folder = settings.folder;
    options.port = remembersPort ? rememberedPort(portFile) : settings.port;
    options.anyPortWhenTaken = remembersPort;
    options.idleConnectionSeconds = settings.idleConnectionSeconds;
    options.recordsRequests = settings.recordsRequests;
    service->server = ServiceDouble::start(options,
        {
            healthCheckRoutes(std::make_shared<HealthCheck>()),
            keeping(loginRoutes(service->login), keepSessions, { R"(/api/v2/auth/login/(.+)/)", "/api/v2/auth/optional/" }),
            tokenRoutes(tokens),
            keeping(presentationRoutes(service->presentations), keepPresentations),
            keeping(groupRoutes(service->groups), keepGroups),
            keeping(storageRoutes(service->storage), keepStorage),
            mediaRoutes(service->media),
            keeping(sharingRoutes(service->sharing), keepSharing),
            contactsRoutes(service->sharing),
            keeping(userSettingsRoutes(service->userSettings), keepUserSettings),
            feedbackRoutes(std::make_shared<FeedbackDesk>()),
            logUploadRoutes(std::make_shared<LogCollector>()),
            fontRoutes(std::make_shared<FontShelf>()),
            assetRoutes(),
            // The demo kevras' pictures, where their documents' resource addresses lead.
            RouteTable { { "GET", R"(/demo/media/(\d+/[^/]+))", [pictures](const httplib::Request& request, httplib::Response& response) {
                auto found = pictures->picture(request.matches[1]);
                if (!found) {
                    response.status = 404;
                    return;
                }
                response.set_content(*found, "image/png");
            } } },
            // One picture for every preview type ("<oid>_<type>_0.png").
            RouteTable { { "GET", R"(/demo/previews/([^/_]+)_\d+_0\.png)", [pictures](const httplib::Request& request, httplib::Response& response) {
                auto found = pictures->preview(request.matches[1]);
                if (!found) {
                    response.status = 404;
                    return;
                }
                response.set_content(*found, "image/png");
            } } },
        });
    if (remembersPort && service->server->port() != options.port)
        writeAtomically(portFile, std::to_string(service->server->port()) + "\n");
    // Every stored revision is kept on disk too; the folder holds this run's kevras only.
    const auto kevras = service->server->caFile().parent_path() / "kevras";
    std::filesystem::remove_all(kevras);
    // presentations: the listing, as above
    service->storage->setStoredHandler([kevras, presentations, fixedNow = settings.demoNow](const StorageDesk::Stored& stored) {
        keepOnDisk(kevras, stored.oid, stored.revision, stored.xml);
        auto kevra = presentations->kevra(stored.oid);
        if (!kevra)
            return;
        // The listing follows the storage: the new revision, its content hash, changed now.
        kevra->version = stored.revision;
        if (auto hash = stored.hash ? stored.hash : documentHash(stored.xml))
            kevra->hash = *hash;
        kevra->modifiedAt = serviceTime(fixedNow.value_or(std::chrono::system_clock::now()));
        presentations->put(std::move(*kevra));
    });

    // The documents and previews name the service's address, known once it listens; the
    // preview is listed as the first, which the application turns into the address of each type.
    const auto base = service->server->baseURL();
    if (kept) {
        for (const auto& document : kept->documents)
            if (auto xml = envelopeXML(document.envelope))
                keepOnDisk(kevras, document.oid, document.revision, *xml);
        // A demo kevra's preview and pictures are drawn here, wherever the service listens now:
        // when it moved (its port taken by another program), the previews are listed at the new
        // address, and the documents still as made name the pictures there.
        const auto address = kept->meta.find("address");
        const bool moved = address == kept->meta.end() || address->second != base;
        for (std::size_t i = 0; moved && i < demosBefore; ++i) {
            const auto& demo = demos[i];
            auto kevra = service->presentations->kevra(demo.oid);
            if (!kevra)
                continue;
            if (kevra->previewURL) {
                kevra->previewURL = base + "/demo/previews/" + demo.oid + "_0_0.png";
                library->putKevra(*kevra);
                service->presentations->put(*kevra);
            }
            if (service->storage->revision(demo.oid) == 1) {
                const auto xml = demo::documentXML(demo, base + "/demo/media/" + demo.imageResourceID + "/" + demo.imageFileName);
                auto envelope = storedDocument(xml, 1);
                library->putDocument(demo.oid, 1, envelope);
                service->storage->putDocument(demo.oid, std::move(envelope), 1);
                keepOnDisk(kevras, demo.oid, 1, xml);
            }
        }
    }
    for (std::size_t i = demosBefore; i < demos.size(); ++i) {
        const auto& demo = demos[i];
        auto kevra = *service->presentations->kevra(demo.oid);
        kevra.previewURL = base + "/demo/previews/" + kevra.oid + "_0_0.png";
        const auto xml = demo::documentXML(demo, base + "/demo/media/" + demo.imageResourceID + "/" + demo.imageFileName);
        auto envelope = storedDocument(xml, kevra.version);
        if (library) {
            library->putKevra(kevra);
            library->putDocument(kevra.oid, kevra.version, envelope);
        }
        service->storage->putDocument(kevra.oid, std::move(envelope), kevra.version);
        keepOnDisk(kevras, kevra.oid, kevra.version, xml);
        service->presentations->put(std::move(kevra));
    }
    if (library) {
        // Kept at once, with the library's date and what it was made with, so the next run
        // goes on with it whatever happens to this one.
        if (!kept) {
            library->putMeta("library_dated", secondsOf(started));
            if (auto information = service->sharing->storedSharingInformation(demos.front().oid))
                library->putSharing(demos.front().oid, *information);
            const auto sessions = service->login->sessions();
            for (const auto& [value, username] : sessions.auth)
                library->putSession("auth", value, username);
            for (const auto& [value, username] : sessions.sessions)
                library->putSession("session", value, username);
        }
        if (demos.size() > demosBefore || !kept)
            library->putMeta("demo_kevras", std::to_string(std::max(demos.size(), demosBefore)));
        library->putMeta("address", base);
        library->commit();
        seeding.unlock();
    }
    cpu_set_t processors;
    CPU_ZERO(&processors);
    const int usable = sched_getaffinity(0, sizeof processors, &processors) == 0 ? CPU_COUNT(&processors) : 1;
    // The first ones listed before listening: an application's sync downloads those (50) at
    // once, and drawing them while it waits for them slowed it by a second on four processors.
    pictures->drawFirst(kDemoKevrasDrawnBeforeListening, static_cast<unsigned>(std::max(1, usable)));
    pictures->drawAhead(static_cast<unsigned>(std::max(1, usable)));
    return service;
}

} // namespace testing::service
