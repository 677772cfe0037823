// kevra-service's kept library, through real HTTP against the program itself: what each kind of
// change leaves after a SIGKILL and a new start on the same folder, a change cut short by a
// kill, a second service on a folder in use, and damaged databases set aside.
#include <testing/service/kevra_service.h>
#include <testing/service/storage_routes.h>

#include <platform/foundation/base64.h>
#include <platform/net/session.h>

#include <testing/support/main_queue_pump.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>
#include <json/json.h>
#include <sqlite3.h>
#include <zlib.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program. ServiceProcess builds the service's environment
// from it.
extern char** environ;

namespace kept_library_test {

namespace fs = std::filesystem;
using platform::net::Session;
using platform::net::URLRequest;

// Reads the bytes unchanged, which the comparison of damaged databases relies on. A file that
// cannot be opened gives an empty string.
std::string contentsOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// kevra-service of this build, started as run-app starts it: on a data folder, its output in a file.
class ServiceProcess final {
public:
    // Returns as soon as the process is spawned, before it can answer anything; listens() waits
    // for that and has to come before url() and certificate() are used.
    ServiceProcess(const fs::path& folder, const fs::path& log)
        : m_log(log)
    {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry) {
            std::string text = *entry;
            // Settings of the surrounding environment are left out, so a run depends on the folder
            // given here and not on the shell the tests were started from.
            if (!text.starts_with("KEVRA_SERVICE_") && !text.starts_with("KEVRA_DEMO_"))
                environment.push_back(text);
        }
        environment.push_back("KEVRA_SERVICE_FOLDER=" + folder.string());
        // The pointers lead into the strings of environment, so they are collected after its last
        // push_back; a growing vector would move the strings and leave the pointers stale.
        std::vector<char*> envp;
        for (auto& entry : environment)
            envp.push_back(entry.data());
        // posix_spawn finds the end of the environment by this null pointer.
        envp.push_back(nullptr);
        const std::string program = std::string(KEVRA_BINARY_DIR) + "/bin/kevra-service";
        char* argv[] = { const_cast<char*>(program.c_str()), nullptr };
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Emptied at each start, so the log holds the output of this run alone.
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Standard error shares the open file of standard output, so both write at one common
        // position and do not overwrite each other.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        EXPECT_EQ(posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0) << program;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ServiceProcess()
    {
        // A process that was already waited for is gone and its pid may belong to another, so it
        // is not signalled. Otherwise it is killed and waited for, which leaves no zombie and ends
        // its use of the folder.
        if (!m_ended) {
            ::kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    // Whether it printed its lines (its address, its certificate, the demo account); false when it ended first.
    bool listens()
    {
        // A steady clock, so a change of the system time neither shortens nor stretches the
        // minute.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            const auto text = output();
            // The output is read again in full each round. The demo account line is taken as the
            // sign that the start is complete: the address and certificate lines must stand before
            // it, because the text is parsed once and then the method returns.
            if (text.find("kevra-service: demo account ") != std::string::npos) {
                std::istringstream lines(text);
                for (std::string line; std::getline(lines, line);) {
                    if (line.starts_with("kevra-service: https://"))
                        m_url = line.substr(std::string("kevra-service: ").size());
                    if (line.starts_with("kevra-service: certificate "))
                        m_certificate = line.substr(std::string("kevra-service: certificate ").size());
                }
                return !m_url.empty();
            }
            int status = 0;
            // Looks without blocking whether the process ended. This collects its status, which
            // can be done once, so it is kept for a later wait().
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_ended = true;
                m_status = status;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Running out of time fails the test, while an early end just returns false, since a test
        // may be waiting for exactly that.
        ADD_FAILURE() << "kevra-service did not start in a minute:\n" << output();
        return false;
    }
    // Just sends the signal; wait() tells when the process has really ended.
    void kill(int signal) { ::kill(m_pid, signal); }
    // The wait status once it ends.
    int wait()
    {
        // Later calls return the status kept from the first, as a process cannot be waited for
        // twice.
        if (!m_ended) {
            waitpid(m_pid, &m_status, 0);
            m_ended = true;
        }
        return m_status;
    }
    bool running()
    {
        if (m_ended)
            return false;
        int status = 0;
        // Besides looking, this collects an ended process; the status stays available through
        // wait().
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_ended = true;
            m_status = status;
        }
        return !m_ended;
    }
    std::string output() const { return contentsOf(m_log); }
    const std::string& url() const { return m_url; }
    const std::string& certificate() const { return m_certificate; }

private:
    fs::path m_log;
    pid_t m_pid = -1;
    // Set once waitpid has collected the process. From then on m_status is final and m_pid must
    // not be waited for again.
    bool m_ended = false;
    int m_status = 0;
    // Empty until listens() has returned true.
    std::string m_url, m_certificate;
};

struct Answer {
    int status = 0; // 0: no answer
    std::string body;
    // The Set-Cookie values with their attributes; cookieValue() cuts out the part that is wanted.
    std::vector<std::string> cookies;
    Json::Value json() const
    {
        Json::Value value;
        Json::Reader().parse(body, value);
        return value;
    }
};

// The application's HTTP client on the service's address, trusting its certificate.
struct Client {
    // Needs a service whose listens() returned true, because the address and certificate are empty
    // before.
    explicit Client(const ServiceProcess& service)
        : Client(service.url(), service.certificate())
    {
    }
    // For services that run inside the test, which have no ServiceProcess.
    Client(const std::string& url, const std::string& certificate)
        : base(url)
    {
        Session::Configuration configuration;
        configuration.extraTrustedRootFile = certificate;
        session = Session::create(configuration);
    }
    URLRequest request(const std::string& method, const std::string& path, const std::string& body, const std::string& type) const
    {
        URLRequest request;
        request.method = method;
        request.url = base + path;
        if (!type.empty())
            request.headers.set("Content-Type", type);
        // Methods other than GET get a body even when it is empty, so a DELETE is sent with an
        // empty one.
        if (!body.empty() || method != "GET")
            request.body = platform::net::RequestBody::fromData(body);
        return request;
    }
    // Sends the requests at once and waits for every answer.
    std::vector<Answer> all(std::vector<URLRequest> requests) const
    {
        // Made at full size at once: callbacks write to their own index, so the answers keep the
        // order of the requests whichever arrives first.
        std::vector<Answer> answers(requests.size());
        std::size_t done = 0;
        for (std::size_t i = 0; i < requests.size(); ++i) {
            session->dataTask(std::move(requests[i]), [&answers, &done, i](auto& response, std::string body, auto& error) {
                // Counted before the error check, so a request that fails because the service was
                // killed still ends the wait. Its answer keeps status 0.
                ++done;
                if (error || !response)
                    return;
                answers[i].status = response->statusCode;
                answers[i].body = std::move(body);
                answers[i].cookies = response->headerFields.values("Set-Cookie");
            })->resume();
        }
        // The callbacks refer to answers and done in this frame, so the wait has to last until
        // each one has run.
        EXPECT_TRUE(testing::support::runMainUntil([&] { return done == answers.size(); }, platform::dispatch::seconds(60)));
        return answers;
    }
    Answer call(const std::string& method, const std::string& path, const std::string& body = {}, const std::string& type = "application/json") const
    {
        return all({ request(method, path, body, type) }).front();
    }
    Answer form(const std::string& path, const std::string& body) const { return call("POST", path, body, "application/x-www-form-urlencoded"); }
    std::string base;
    std::shared_ptr<Session> session;
};

// compressBound gives the largest size the result can have; compress then puts the real size in
// its place, and the string is cut to that.
std::string zipped(const std::string& text)
{
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string out(size, '\0');
    EXPECT_EQ(compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size())), Z_OK);
    out.resize(size);
    return out;
}

// There is room for 1 << 20 bytes, 1048576, far more than the documents here need. A failure comes
// back as readable text, so that the comparison in the test fails and shows it.
std::string inflated(const std::string& bytes)
{
    std::string out(1 << 20, '\0');
    uLongf size = static_cast<uLongf>(out.size());
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size())) != Z_OK)
        return "(not a whole zlib stream)";
    out.resize(size);
    return out;
}

// Percent-encodes everything but letters, digits and "-", "_", ".". This matters for Base64, whose
// "+" would be read as a space in a form: it is sent as %2B.
std::string escaped(const std::string& text)
{
    std::string out;
    // Unsigned, because isalnum is not defined for negative values and %02X should print two
    // digits for bytes from 0x80 up.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
            out += static_cast<char>(c);
        } else {
            // Room for the percent sign, two digits and the closing zero.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// The upload of a document as the application sends it: its revision, its zipped XML and its hash.
std::string uploadForm(const std::string& xml, int revision, const std::string& hash)
{
    // The XML is compressed first, then made Base64, then escaped; the storage route undoes these
    // in the opposite order. The revision passed is the one this upload makes, not the one before
    // it.
    const auto bytes = zipped(xml);
    return "b64_zipped_xml_content=" + escaped(platform::foundation::base64Encode(std::string_view(bytes)))
        + "&version=" + std::to_string(revision) + "&hash=" + escaped(hash);
}

// The oid and the revision appear in both the hash and the text, so a document put together from
// two uploads would not compare equal. The hash has the form the tests send along with the upload,
// such as "h-demo1-2".
std::string documentXML(const std::string& oid, int revision)
{
    return "<zooming><hash>h-" + oid + "-" + std::to_string(revision) + "</hash><text>" + oid + " at revision " + std::to_string(revision)
        + std::string(2000, ' ') + "</text></zooming>";
}

// The stored document of a kevra: its envelope's revision and its XML.
std::pair<int, std::string> storedDocument(const Client& client, const std::string& oid)
{
    auto answer = client.call("GET", "/storage/" + oid + "/xml");
    // An answer below four bytes cannot hold the envelope's revision. Revision 0 marks the
    // failure, and the status stands in place of the XML so that a failed comparison shows it.
    if (answer.status != 200 || answer.body.size() < 4)
        return { 0, "(status " + std::to_string(answer.status) + ")" };
    const auto* b = reinterpret_cast<const unsigned char*>(answer.body.data());
    // The highest byte comes first: 0, 0, 1, 2 is revision 258. The bytes are read as unsigned, or
    // those from 0x80 up would turn negative and spoil the result.
    return { (b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3], inflated(answer.body.substr(4)) };
}

// Fetches the whole list anew at each call, so it shows the present state. A kevra that is not
// listed gives a null value, which the tests check with isNull().
Json::Value listed(const Client& client, const std::string& oid)
{
    for (const auto& kevra : client.call("GET", "/api/v4/presentation/").json())
        if (kevra["oid"].asString() == oid)
            return kevra;
    return Json::Value();
}

// As with listed(), a null value means that no folder has this uuid.
Json::Value folderOf(const Client& client, const std::string& uuid)
{
    const auto folders = client.call("GET", "/api/v1/group/?add_team_folder=1&limit=0").json();
    for (const auto& folder : folders["objects"])
        if (folder["uuid"].asString() == uuid)
            return folder;
    return Json::Value();
}

// The list is the name of an array in the sharing information, such as "viewers"; people are
// matched by email.
bool holdsUser(const Json::Value& information, const std::string& list, const std::string& email)
{
    for (const auto& user : information[list])
        if (user["email"].asString() == email)
            return true;
    return false;
}

std::string cookieValue(const Answer& answer, const std::string& name)
{
    // For "auth-sessionid=abc; Path=/" the name has 14 characters, so the value starts at 15; the
    // semicolon is at 18, and 18 - 14 - 1 leaves 3 characters. Without a semicolon the length
    // becomes very large and substr stops at the end of the text.
    for (const auto& cookie : answer.cookies)
        if (cookie.starts_with(name + "="))
            return cookie.substr(name.size() + 1, cookie.find(';') - name.size() - 1);
    return {};
}

// Every kind of change the service is told, each answered, then a SIGKILL and a new start on
// the folder: the new run holds each change, and lists the library exactly as the killed one did.
TEST(KeptLibrary, EveryKindOfChangeOutlivesAKillOfTheService)
{
    testing::support::TempDir temp;
    const auto folder = temp / "data";
    // Ids and cookies that the service makes up during the changes, kept by the test for the
    // checks after the new start.
    std::map<std::string, std::string> noted;
    // A change runs against the first service and its check against the second, so the two halves
    // share nothing but noted and the data folder.
    struct Kind {
        const char* what;
        std::function<void(const Client&)> change;
        std::function<void(const Client&)> check;
    };
    // The order counts: later rows use the kevra and the folder that earlier rows noted, and
    // several rows change the same demo kevra one after another.
    const Kind kinds[] = {
        { "a new kevra with its creation token",
            [&](const Client& c) {
                auto made = c.call("POST", "/api/v4/presentation/create/",
                    R"({"title":"Made here","owner_id":1,"schema_version":"0","creation_token":"token-1"})");
                // An ASSERT inside a lambda leaves just that lambda; the loop over the kinds goes
                // on with the next one.
                ASSERT_EQ(made.status, 200) << made.body;
                noted["created"] = made.json()["oid"].asString();
            },
            [&](const Client& c) {
                auto kevra = c.call("GET", "/api/v4/presentation/" + noted["created"] + "/");
                ASSERT_EQ(kevra.status, 200) << noted["created"];
                EXPECT_EQ(kevra.json()["title"].asString(), "Made here");
                EXPECT_EQ(kevra.json()["creation_token"].asString(), "token-1");
            } },
        { "a rename",
            [](const Client& c) { ASSERT_EQ(c.call("PUT", "/api/v4/presentation/demo2/", R"({"title":"Renamed"})").status, 200); },
            [](const Client& c) { EXPECT_EQ(listed(c, "demo2")["title"].asString(), "Renamed"); } },
        { "a delete", [](const Client& c) { ASSERT_EQ(c.call("DELETE", "/api/v4/presentation/demo3/").status, 204); },
            [](const Client& c) {
                // Both ways to the kevra are checked, the direct request and the list.
                EXPECT_EQ(c.call("GET", "/api/v4/presentation/demo3/").status, 404);
                EXPECT_TRUE(listed(c, "demo3").isNull());
            } },
        { "privacy and copyright", [](const Client& c) { ASSERT_EQ(c.form("/api/presentations/privacy/", "id=demo1&privacy=public&copyright=1").status, 200); },
            [](const Client& c) {
                EXPECT_EQ(listed(c, "demo1")["privacy"].asString(), "public");
                EXPECT_EQ(listed(c, "demo1")["copyright"].asInt(), 1);
            } },
        { "privacy of a list", [](const Client& c) { ASSERT_EQ(c.call("POST", "/api/v4/presentation/", R"([{"oid":"demo2","privacy":"hidden"}])").status, 200); },
            [](const Client& c) { EXPECT_EQ(listed(c, "demo2")["privacy"].asString(), "hidden"); } },
        { "a document's next revision",
            [](const Client& c) { ASSERT_EQ(c.form("/storage/demo1/xml", uploadForm(documentXML("demo1", 2), 2, "h-demo1-2")).status, 200); },
            [](const Client& c) {
                // Compares the revision from the envelope together with the whole XML. The two
                // lines after it make sure that the list moved on with the document.
                EXPECT_EQ(storedDocument(c, "demo1"), std::pair(2, documentXML("demo1", 2)));
                EXPECT_EQ(listed(c, "demo1")["current_version"].asInt(), 2);
                EXPECT_EQ(listed(c, "demo1")["hash"].asString(), "h-demo1-2");
            } },
        { "a new kevra's first document",
            [&](const Client& c) { ASSERT_EQ(c.form("/storage/" + noted["created"] + "/xml", uploadForm(documentXML("new", 1), 1, "h-new-1")).status, 200); },
            [&](const Client& c) {
                EXPECT_EQ(storedDocument(c, noted["created"]), std::pair(1, documentXML("new", 1)));
                EXPECT_EQ(listed(c, noted["created"])["hash"].asString(), "h-new-1");
            } },
        { "a new folder with a kevra put in and another taken out",
            [&](const Client& c) {
                auto made = c.call("POST", "/api/v1/group/", R"({"name":"Projects"})");
                ASSERT_EQ(made.status, 201);
                noted["folder"] = made.json()["uuid"].asString();
                EXPECT_EQ(c.call("POST", "/api/v1/group/" + noted["folder"] + "/kevras/demo1/").status, 204);
                // demo2 is put in and taken out again, so finding one kevra after the restart
                // shows that both the adding and the removing were kept.
                EXPECT_EQ(c.call("POST", "/api/v1/group/" + noted["folder"] + "/kevras/demo2/").status, 204);
                EXPECT_EQ(c.call("DELETE", "/api/v1/group/" + noted["folder"] + "/kevras/demo2/").status, 204);
            },
            [&](const Client& c) {
                EXPECT_EQ(folderOf(c, noted["folder"])["name"].asString(), "Projects");
                auto contents = c.call("GET", "/api/v2/group/" + noted["folder"] + "/kevras/?limit=0&format=json").json()["objects"];
                // Has to stop here on an empty folder, as the next line reads the first entry.
                ASSERT_EQ(contents.size(), 1u);
                EXPECT_EQ(contents[0]["id"].asString(), "demo1");
            } },
        { "a folder renamed",
            [&](const Client& c) {
                noted["renamed folder"] = c.call("POST", "/api/v1/group/", R"({"name":"Old name"})").json()["uuid"].asString();
                ASSERT_EQ(c.call("PUT", "/api/v1/group/" + noted["renamed folder"] + "/", R"({"name":"New name"})").status, 200);
            },
            [&](const Client& c) { EXPECT_EQ(folderOf(c, noted["renamed folder"])["name"].asString(), "New name"); } },
        { "a folder deleted",
            [&](const Client& c) {
                noted["deleted folder"] = c.call("POST", "/api/v1/group/", R"({"name":"Gone"})").json()["uuid"].asString();
                ASSERT_EQ(c.call("DELETE", "/api/v1/group/" + noted["deleted folder"] + "/").status, 204);
            },
            [&](const Client& c) {
                EXPECT_TRUE(folderOf(c, noted["deleted folder"]).isNull());
                // Makes a folder in the second run to see which id it gets: the service must
                // remember ids it has used even when their folder is gone. This changes the
                // library, so the comparison of the folder lists has to come before the checks.
                auto next = c.call("POST", "/api/v1/group/", R"({"name":"After"})").json()["uuid"].asString();
                EXPECT_NE(next, noted["deleted folder"]) << "no id is given twice";
                EXPECT_NE(next, noted["folder"]);
            } },
        { "an invitation",
            [](const Client& c) {
                ASSERT_EQ(c.form("/api/presentations/setpermission/", "id=demo1&target_user_email=new%40example.com&list=0%2C1&send_invitation=true").status, 200);
            },
            [](const Client& c) { EXPECT_TRUE(holdsUser(c.call("GET", "/api/presentations/demo1/sharing_info/").json(), "viewers", "new@example.com")); } },
        { "a collaborator removed", [](const Client& c) { ASSERT_EQ(c.form("/api/presentations/share/unsubscribe/", "id=demo1&user=2").status, 200); },
            [](const Client& c) { EXPECT_FALSE(holdsUser(c.call("GET", "/api/presentations/demo1/sharing_info/").json(), "viewers", "sam@kevra.localhost")); } },
        { "a setting", [](const Client& c) { ASSERT_EQ(c.form("/api/usersettings/set/", "name=tips_hidden&type=boolean").status, 200); },
            [](const Client& c) { EXPECT_TRUE(c.call("GET", "/api/usersettings/").json()["boolean_settings"]["tips_hidden"].asBool()); } },
        { "a sign-in",
            [&](const Client& c) {
                auto signedIn = c.form("/api/v2/auth/login/", "username=demo%40kevra.localhost&password=kevra-demo");
                ASSERT_EQ(signedIn.status, 200);
                // Signing in sets two cookies. The check sends each one to a different route, so
                // each has to outlive the restart by itself.
                noted["session"] = cookieValue(signedIn, "auth-sessionid");
                noted["auth"] = cookieValue(signedIn, "kevra-auth");
            },
            [&](const Client& c) {
                auto request = c.request("GET", "/api/v2/auth/optional/", {}, {});
                // Set by hand, because the client of the second run has a session of its own that
                // never signed in.
                request.headers.set("Cookie", "auth-sessionid=" + noted["session"]);
                EXPECT_EQ(c.all({ request }).front().status, 200);
                auto license = c.request("GET", "/api/desktop/license/json/", {}, {});
                license.headers.set("Cookie", "kevra-auth=" + noted["auth"]);
                // The email in the licence answer shows that the cookie still leads to the same
                // account, not just that some answer came.
                EXPECT_NE(c.all({ license }).front().body.find("demo@kevra.localhost"), std::string::npos);
            } },
    };

    std::string listing, folders;
    {
        ServiceProcess first(folder, temp / "first.log");
        ASSERT_TRUE(first.listens()) << first.output();
        Client client(first);
        // An empty folder: today's fresh demo library.
        std::vector<std::string> titles;
        for (const auto& kevra : client.call("GET", "/api/v4/presentation/").json())
            titles.push_back(kevra["title"].asString());
        // The changes above name demo1, demo2 and demo3, so the fresh library has to hold them.
        // The order is checked too.
        EXPECT_EQ(titles, (std::vector<std::string> { "Welcome to Kevra", "Quarterly review", "Field trip" }));
        for (const auto& kind : kinds) {
            SCOPED_TRACE(kind.what);
            kind.change(client);
        }
        // Taken after the last change and before the kill, as the text that the second run has to
        // repeat.
        listing = client.call("GET", "/api/v4/presentation/").body;
        folders = client.call("GET", "/api/v1/group/?add_team_folder=1&limit=0").body;
        // SIGKILL cannot be caught, so the service gets no chance to write anything on its way
        // out. What the second run finds must have been in the folder already.
        first.kill(SIGKILL);
        // The folder can be used by one service at a time, so the first has to be gone before the
        // second starts.
        first.wait();
    }
    ServiceProcess second(folder, temp / "second.log");
    ASSERT_TRUE(second.listens()) << second.output();
    Client client(second);
    EXPECT_EQ(client.base, Client(second).base);
    // Compared as text, so a change in order or in any field shows up. It stands before the checks
    // because one of them makes a new folder.
    EXPECT_EQ(client.call("GET", "/api/v4/presentation/").body, listing) << "the same kevras, ids, titles, revisions and times";
    EXPECT_EQ(client.call("GET", "/api/v1/group/?add_team_folder=1&limit=0").body, folders);
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.what);
        kind.check(client);
    }
}

// Uploads to several kevras at once, the service killed while they come in: after the new
// start every answered revision is there, and each kevra's document, revision, hash and
// listing are of one upload, the last answered or the one after it, never a part of one.
TEST(KeptLibrary, AChangeCutByAKillIsKeptWholeOrNotAtAll)
{
    testing::support::TempDir temp;
    const auto folder = temp / "data";
    const std::vector<std::string> oids { "demo1", "demo2", "demo3" };
    // The last revision known for each kevra. The demo documents start at revision 1, so the first
    // upload makes 2.
    std::map<std::string, int> answered { { "demo1", 1 }, { "demo2", 1 }, { "demo3", 1 } };
    std::vector<std::string> createsAnswered;
    // A fixed seed, so that a repeated run draws the same delays.
    std::mt19937 random(7);
    // The rounds share one folder: the first meets a fresh library, and each later one checks what
    // the kill before it left behind.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ServiceProcess service(folder, temp / ("round-" + std::to_string(round) + ".log"));
        ASSERT_TRUE(service.listens()) << service.output();
        Client client(service);
        for (const auto& oid : oids) {
            const auto [revision, xml] = storedDocument(client, oid);
            // An upload may have been stored while its answer was lost in the kill. With 7
            // answered, 8 can be there but not 9, because a batch holds one upload for each kevra
            // and the next batch waits for its answers.
            EXPECT_TRUE(revision == answered[oid] || revision == answered[oid] + 1) << oid << " at " << revision << ", answered " << answered[oid];
            // Revision 1 is the demo library's own document, which documentXML() did not write, so
            // its text is not compared.
            if (revision > 1) {
                EXPECT_EQ(xml, documentXML(oid, revision)) << oid;
            }
            const auto kevra = listed(client, oid);
            // Compared with the revision read from the envelope rather than with the answered one:
            // whichever of the two was kept, list and document have to agree.
            EXPECT_EQ(kevra["current_version"].asInt(), revision) << oid << ": the listing goes with the document";
            if (revision > 1) {
                EXPECT_EQ(kevra["hash"].asString(), "h-" + oid + "-" + std::to_string(revision)) << oid;
            }
            // Goes on from what is really stored. Otherwise an upload whose answer was lost would
            // make the next one a version too low, and it would be refused.
            answered[oid] = revision;
        }
        // A create whose answer was lost may or may not be listed, so the check is limited to the
        // answered ones.
        for (const auto& oid : createsAnswered)
            EXPECT_FALSE(listed(client, oid).isNull()) << "the answered create of " << oid;

        // Killed at a moment of its own each round, while requests keep coming.
        std::atomic<bool> killed = false;
        // The delay is drawn while the lambda is made, on the test's own thread, so the random
        // generator is not used from two threads.
        std::thread killer([&, delay = std::uniform_int_distribution<int>(150, 600)(random)] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            service.kill(SIGKILL);
            // Set after the signal is sent, so the loop below does not stop asking before the
            // kill.
            killed = true;
        });
        int batches = 0;
        // Makes at least one batch even if the kill comes before the loop starts.
        while (!killed || batches == 0) {
            std::vector<URLRequest> requests;
            // Each upload asks for the revision after the last answered one, with text and hash to
            // match, so a stored revision tells exactly which upload it came from.
            for (const auto& oid : oids)
                requests.push_back(client.request("POST", "/storage/" + oid + "/xml",
                    uploadForm(documentXML(oid, answered[oid] + 1), answered[oid] + 1, "h-" + oid + "-" + std::to_string(answered[oid] + 1)),
                    "application/x-www-form-urlencoded"));
            // The batch number goes into the token, cut-0, cut-1 and so on, so the creates within
            // a round differ.
            requests.push_back(client.request("POST", "/api/v4/presentation/create/",
                R"({"title":"Cut","owner_id":1,"schema_version":"0","creation_token":"cut-)" + std::to_string(batches) + R"("})", "application/json"));
            auto answers = client.all(std::move(requests));
            // The answers come in the order of the requests: the uploads first, the create last.
            // Requests cut off by the kill have status 0 and leave answered as it was.
            for (std::size_t i = 0; i < oids.size(); ++i)
                if (answers[i].status == 200)
                    answered[oids[i]] = answers[i].json()["version"].asInt();
            if (answers.back().status == 200)
                createsAnswered.push_back(answers.back().json()["oid"].asString());
            ++batches;
        }
        // The thread uses service and killed, so it has to end before they do. A std::thread
        // destroyed without a join would also end the whole test program.
        killer.join();
        service.wait();
        // Without an answered upload the round would prove nothing about what a kill leaves.
        EXPECT_GT(answered["demo1"], 1) << "uploads were answered before the kill";
    }
}

// A second service on a folder in use ends at once, saying why, and the first goes on.
TEST(KeptLibrary, ASecondServiceOnAFolderInUseEndsAndTheFirstGoesOn)
{
    testing::support::TempDir temp;
    const auto folder = temp / "data";
    ServiceProcess first(folder, temp / "first.log");
    ASSERT_TRUE(first.listens()) << first.output();
    const auto library = contentsOf(folder / "library.db");

    ServiceProcess second(folder, temp / "second.log");
    // False is the expected result here. If the service does start, it is killed so that the wait
    // below comes to an end.
    if (second.listens()) {
        ADD_FAILURE() << "the second service started on the folder in use";
        second.kill(SIGKILL);
    }
    const int status = second.wait();
    // It has to end by itself with an error code; ending by a signal, as in a crash, does not
    // count.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
    EXPECT_NE(second.output().find("kevra-service: the data folder " + folder.string() + " is in use by another kevra-service"), std::string::npos)
        << second.output();

    EXPECT_TRUE(first.running());
    Client client(first);
    // A running process alone is not enough: the first service must still take a change and show
    // it after the second one's attempt.
    EXPECT_EQ(client.call("PUT", "/api/v4/presentation/demo1/", R"({"title":"Still here"})").status, 200);
    EXPECT_EQ(listed(client, "demo1")["title"].asString(), "Still here");
    EXPECT_TRUE(fs::exists(folder / "library.db"));
}

// A database the service cannot take is set aside whole under a name of its own, the service
// says so on its first lines and starts with a fresh demo library.
TEST(KeptLibrary, ADamagedDatabaseIsKeptAsideAndTheServiceStartsFresh)
{
    // Each entry gets the path of library.db after the first service has stopped and spoils the
    // file in its own way.
    const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> damages {
        { "truncated", [](const fs::path& file) { fs::resize_file(file, fs::file_size(file) / 2); } },
        { "random bytes",
            [](const fs::path& file) {
                std::mt19937 random(11);
                // As long as the real file, so only the content is wrong and not the size.
                std::string bytes(fs::file_size(file), '\0');
                for (auto& byte : bytes)
                    byte = static_cast<char>(random());
                std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
            } },
        { "a schema newer than the program",
            [](const fs::path& file) {
                sqlite3* database = nullptr;
                ASSERT_EQ(sqlite3_open(file.c_str(), &database), SQLITE_OK);
                // user_version is a number SQLite keeps in the file for the application's own use.
                // The tables stay readable, so this case is about refusing a version, not about
                // broken data.
                EXPECT_EQ(sqlite3_exec(database, "PRAGMA user_version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
                sqlite3_close(database);
            } },
    };
    for (const auto& [what, damage] : damages) {
        SCOPED_TRACE(what);
        // A new folder for each kind of damage, so that no file set aside earlier is in the way.
        testing::support::TempDir temp;
        const auto folder = temp / "data";
        {
            ServiceProcess first(folder, temp / "first.log");
            ASSERT_TRUE(first.listens()) << first.output();
            // The rename makes this library differ from a fresh one. At the end, the title
            // "Quarterly review" then proves that the service started anew rather than repairing
            // the old file.
            EXPECT_EQ(Client(first).call("PUT", "/api/v4/presentation/demo2/", R"({"title":"Renamed"})").status, 200);
            // An orderly stop this time: a wait status of 0 means the service ended by itself with
            // code 0. The file is damaged when no process has it open.
            first.kill(SIGTERM);
            EXPECT_EQ(first.wait(), 0);
        }
        const auto file = folder / "library.db";
        damage(file);
        // Read after the damage and before the second start, to compare with the file that is set
        // aside.
        const auto damaged = contentsOf(file);

        ServiceProcess second(folder, temp / "second.log");
        ASSERT_TRUE(second.listens()) << second.output();
        const auto output = second.output();
        const std::string said = "kevra-service: the library in " + file.string() + " could not be read: ";
        // The message has to be the very first output, ahead of the lines listens() looks for.
        EXPECT_TRUE(output.starts_with(said)) << output;
        const auto aside = output.find("; it is kept aside as ");
        ASSERT_NE(aside, std::string::npos) << output;
        const auto nameStart = aside + std::string("; it is kept aside as ").size();
        // Takes what stands between the two fixed phrases, which is the full path of the file set
        // aside.
        const fs::path keptAside = output.substr(nameStart, output.find(", and a fresh demo library starts", nameStart) - nameStart);
        // The file must stay in the data folder under a different name, since the fresh library
        // takes library.db.
        EXPECT_EQ(keptAside.parent_path(), folder);
        EXPECT_NE(keptAside, file);
        EXPECT_EQ(contentsOf(keptAside), damaged) << keptAside << " holds the damaged file byte for byte";
        Client client(second);
        EXPECT_EQ(listed(client, "demo2")["title"].asString(), "Quarterly review") << "a fresh demo library";
        // The fresh library must also take changes, not just be listed.
        EXPECT_EQ(client.call("PUT", "/api/v4/presentation/demo3/", R"({"title":"Kept in the new one"})").status, 200);
    }
}

// A kept library asked for more demo kevras than it was made with takes the new ones beside the
// user's, who find theirs as they left them; the folder stays locked while its service runs.
TEST(KeptLibrary, MoreDemoKevrasJoinAKeptLibraryAndTheUsersStayAsTheyLeftThem)
{
    testing::support::TempDir temp;
    testing::service::KevraServiceSettings settings;
    settings.folder = temp / "data";
    settings.keepsLibrary = true;
    {
        // This service runs inside the test program. It goes away at the end of the block, which
        // frees the folder for the second start below.
        auto first = testing::service::KevraService::start(settings);
        Client client(first->server->baseURL(), first->server->caFile().string());
        ASSERT_EQ(client.call("PUT", "/api/v4/presentation/demo1/", R"({"title":"Mine"})").status, 200);
        ASSERT_EQ(client.call("DELETE", "/api/v4/presentation/demo2/").status, 204);
        // The folder is held against a second service in the same process too, and here the
        // refusal arrives as an exception.
        EXPECT_THROW(testing::service::KevraService::start(settings), std::runtime_error) << "the folder is in use";
    }
    // Asks for two more than the three demo kevras of a fresh library, on the folder as the first
    // run left it.
    settings.demoKevras = 5;
    auto second = testing::service::KevraService::start(settings);
    std::map<std::string, std::string> titles;
    // Read straight from the service's own objects, without going through HTTP.
    for (const auto& kevra : second->presentations->kevras())
        titles[kevra.oid] = kevra.title;
    // Five were asked for and demo2 was deleted, which leaves demo1, demo3, demo4 and demo5. The
    // size is checked before the lookups with [], which would add missing entries.
    EXPECT_EQ(titles.size(), 4u);
    EXPECT_EQ(titles["demo1"], "Mine");
    // count adds nothing to the map, unlike [], so the lookup cannot itself make the entry it
    // looks for.
    EXPECT_FALSE(titles.count("demo2")) << "a deleted demo kevra stays deleted";
    EXPECT_TRUE(titles.count("demo3") && titles.count("demo4") && titles.count("demo5"));
    EXPECT_EQ(second->storage->revision("demo5"), 1) << "with its document";
}

// A kept library whose service had to take another port (another program took its own) lists
// the demo previews and names the demo pictures, in the documents still as made, at the new
// address; a document the user stored stays as stored.
TEST(KeptLibrary, AKeptLibraryOnAnotherPortNamesItsDemoPicturesThere)
{
    testing::support::TempDir temp;
    testing::service::KevraServiceSettings settings;
    settings.folder = temp / "data";
    settings.keepsLibrary = true;
    std::string before;
    {
        auto first = testing::service::KevraService::start(settings);
        before = first->server->baseURL();
        Client client(before, first->server->caFile().string());
        // Makes demo2 a document of the user's, while demo1 stays as the library made it. The two
        // must be treated differently after the move.
        ASSERT_EQ(client.form("/storage/demo2/xml", uploadForm(documentXML("demo2", 2), 2, "h-demo2-2")).status, 200);
    }
    // Takes the first service's old port and keeps it until the end of the test, so the second one
    // has to find another.
    auto taken = testing::service::ServiceDouble::start([&] {
        testing::service::ServiceDouble::Options options;
        // The port stands after the last colon; searching from the end passes over the colon of
        // "https:".
        options.port = std::stoi(before.substr(before.rfind(':') + 1));
        return options;
    }(), {});
    auto second = testing::service::KevraService::start(settings);
    const auto after = second->server->baseURL();
    // With an unchanged address the checks below would prove nothing, so the test stops here.
    ASSERT_NE(after, before);
    Client client(after, second->server->caFile().string());
    const auto [revision, xml] = storedDocument(client, "demo1");
    // Moving the addresses inside a demo document does not count as a new revision.
    EXPECT_EQ(revision, 1);
    EXPECT_NE(xml.find(after + "/demo/media/"), std::string::npos) << xml.substr(0, 2000);
    // No trace of the old address may be left, as that port now belongs to another program.
    EXPECT_EQ(xml.find(before), std::string::npos);
    EXPECT_EQ(listed(client, "demo1")["preview_urls"]["overview"].asString(), after + "/demo/previews/demo1_0_0.png");
    // The user's document must come back exactly as uploaded, at revision 2, with nothing in it
    // rewritten.
    EXPECT_EQ(storedDocument(client, "demo2"), std::pair(2, documentXML("demo2", 2)));
}

} // namespace kept_library_test
