/*
 * Drives the log REST service through its routes against real loggers that write into a temporary
 * directory, then reads back what ended up on disk. A legacy post carries gzipped Base64 entries,
 * which come out stamped with desktop fields in a file that rolls at once; a structured post is
 * written as a line of JSON and gets flushed by the test. Both log managers report rolled files to
 * one handler, which appends their text to a shared list under a mutex. The tests wait on that
 * list while running the main loop.
 */
#include "support/log_doubles.h"
#include "support/service_call.h"
#include "support/services_fixture.h"

#include <app/editor/services/rest_log_service.h>

#include <app/foundation/diagnostics/leveled_log.h>
#include <app/foundation/diagnostics/log_manager.h>
#include <app/foundation/diagnostics/logger.h>
#include <app/foundation/diagnostics/file_logger.h>
#include <app/foundation/environment/localizer.h>
#include <app/foundation/environment/system_info.h>
#include <app/foundation/environment/version_tracker.h>
#include <app/foundation/values/data_encoding.h>
#include <app/foundation/values/json_writer.h>
#include <app/foundation/values/url_helpers.h>

#include <platform/foundation/base64.h>
#include <platform/foundation/bundle.h>
#include <platform/foundation/files.h>
#include <platform/foundation/user_defaults.h>
#include <testing/foundation/switched_connection.h>

namespace {

using namespace services_test;

std::string gzippedBase64(const std::string& json)
{
    return pf::base64Encode(*qv_gzipDeflate(pf::Data(json.begin(), json.end())));
}

// The form the editor posts: "data" holds the gzipped entries in Base64.
std::string dataForm(const std::string& entries)
{
    // The query builder percent-encodes the value, which matters because Base64 may hold "+", "/"
    // and "=", and those have meanings of their own in a form.
    return qv_queryFromParameterDictionary(std::map<std::string, std::string> { { "data", gzippedBase64(entries) } });
}

class LogServiceTest : public testing::support::VirtualClockTest {
protected:
    // The order matters: Info.json must exist before the bundle and tracker are built on it, each
    // manager before its loggers, and the service last because make() hands it the loggers and the
    // tracker.
    void SetUp() override
    {
        VirtualClockTest::SetUp();
        std::filesystem::create_directories(temp.path() / "bundle");
        // This version is what the legacy test expects back as desktopVersion.
        ASSERT_TRUE(pf::writeFile(temp.path() / "bundle" / "Info.json", R"({"CFBundleShortVersionString":"6.4"})"));
        defaults = pf::UserDefaults::create(temp.path() / "defaults.json");
        tracker = std::make_shared<QVVersionTracker>(defaults, pf::Bundle::create(temp.path() / "bundle"));
        legacyManager = manager("legacy");
        legacy = QVLogger::create(legacyManager, QVFileLogger::create(legacyManager, framework, clockPtr()), reachability, 32);
        structuredManager = manager("structured");
        structured = QVStructuredLogger::create(structuredManager, QVFileLogger::create(structuredManager, framework, clockPtr()),
            std::make_shared<QVLogEntrySerializer>(), reachability, 64);
        window->openKevra = makeKevra("S1", { .oid = std::string("oid-7") });
        service = make("de");
    }
    // Each base name gets its own folder under Logs, so the legacy and structured files stay apart
    // on disk even though both managers feed the same list.
    std::shared_ptr<QVLogManager> manager(const std::string& base)
    {
        auto made = QVLogManager::create(std::make_shared<NoUpload>(), std::make_shared<NoToken>(), base, QVFileManager::defaultManager(),
            temp.path() / "Logs" / base);
        // The file is read inside the handler, so the tests compare text and need not find the
        // file later. An unreadable file still adds "<missing>", so the count grows and the
        // content check is what fails.
        made->setArchivedLogFileHandler([this, base](const std::filesystem::path& path) {
            std::lock_guard guard(lock);
            archived.push_back(pf::readTextFile(path).valueOr("<missing>"));
        });
        return made;
    }
    // Builds a service that differs from the others just in its interface language; loggers,
    // tracker, connection and window are shared. SetUp must have run first.
    std::shared_ptr<QVRESTLogService> make(const std::string& language)
    {
        auto localizer = std::make_shared<QVLocalizer>(defaults, languageBundle(temp.path() / "bundle"), std::vector<std::string> { language });
        auto made = QVRESTLogService::initWithLegacyLogger(legacy, structured, tracker, localizer, systemInfo, connection);
        made->setContextDelegate(window);
        return made;
    }
    ServiceOutcome post(const std::string& path, const std::string& body, unsigned method = QVRequestMethodPOST)
    {
        return callService(*service, method, path, { QVRequestBodyPart(QVRequestBodyPart::Bytes, body) });
    }
    // Waits until at least count files have been archived since the test began, not since the last
    // call. On a timeout it still returns what is there, so callers assert the size before
    // indexing.
    std::vector<std::string> archivedFiles(std::size_t count)
    {
        EXPECT_TRUE(testing::support::runMainUntil([&] {
            std::lock_guard guard(lock);
            return archived.size() >= count;
        }));
        // The predicate's guard is gone by now. std::mutex is not recursive, so holding one guard
        // across the wait would deadlock.
        std::lock_guard guard(lock);
        return archived;
    }
    // The one line of a rolled legacy file, its "data" opened again.
    static Json::Value entriesOfLine(const std::string& file, std::map<std::string, std::string>& parameters)
    {
        auto line = file.substr(0, file.find('\n'));
        parameters = qv_parameterDictionaryFromQuery(std::string_view(line));
        auto packed = pf::base64Decode(parameters["data"]);
        EXPECT_TRUE(packed);
        EXPECT_GE(packed->size(), 2u);
        // 0x1f 0x8b are the two bytes that open a gzip stream.
        EXPECT_EQ((*packed)[0], 0x1f) << "gzip, not zlib";
        EXPECT_EQ((*packed)[1], 0x8b);
        auto json = *qv_gzipInflate(*packed);
        return *qv_JSONObjectWithData(std::string_view(reinterpret_cast<const char*>(json.data()), json.size()));
    }

    // Declared first among the members, so it is destroyed after the others.
    testing::support::TempDir temp;
    std::shared_ptr<pf::UserDefaults> defaults;
    std::shared_ptr<QVVersionTracker> tracker;
    std::shared_ptr<LeveledLog> framework = LeveledLog::create();
    std::shared_ptr<Reachable> reachability = std::make_shared<Reachable>();
    std::shared_ptr<QVLogManager> legacyManager, structuredManager;
    std::shared_ptr<QVLogger> legacy;
    std::shared_ptr<QVStructuredLogger> structured;
    // With this name and version the legacy log must say "Linux_12": the distribution's name does
    // not appear, the version does.
    std::shared_ptr<QVOSXSystemInfo> systemInfo = std::make_shared<QVOSXSystemInfo>(
        pf::PropertyDictionary { { "ProductName", "Debian GNU/Linux" }, { "ProductVersion", "12" } }, pf::PropertyDictionary {}, nullptr);
    std::shared_ptr<SwitchedConnection> connection = std::make_shared<SwitchedConnection>();
    std::shared_ptr<TestWindow> window = std::make_shared<TestWindow>();
    std::shared_ptr<QVRESTLogService> service;
    // Guards archived, which the archive handler fills and the tests read.
    std::mutex lock;
    std::vector<std::string> archived;
};

// The first entry already carries desktopOS and kevraId, the second has neither, so the checks
// cover both overwriting a client's values and adding absent ones. The form's page parameter must
// vanish: just data and source remain.
TEST_F(LogServiceTest, ALegacyPostIsRepackedWithTheDesktopFieldsAndRollsTheFile)
{
    struct Case {
        std::optional<std::string> oid;
        bool reachable;
        std::string kevraID;
        std::string status;
    };
    const std::vector<Case> cases {
        { std::string("oid-7"), true, "oid-7", "online" },
        // Never synced: the local id stands in.
        { std::nullopt, false, "L-S2", "offline" },
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        window->openKevra = makeKevra(c.oid ? "S1" : "S2", { .oid = c.oid });
        // Sent before the post, since the entries must carry the network status of that moment.
        connection->reachable->sendNext(c.reachable);
        const auto entries = R"([{"event":"open","desktopOS":"theirs","kevraId":"theirs"},{"event":"zoom"}])";
        auto outcome = post("log/", "page=editor&" + dataForm(entries));
        ASSERT_TRUE(outcome.response) << (outcome.error ? outcome.error->description() : "");
        EXPECT_EQ(outcome.json()["success"], true);

        // Each post rolls the legacy file at once, so the shipping can take it.
        auto files = archivedFiles(i + 1);
        // The list is not cleared between cases: the second post waits for two files and reads
        // files[1].
        ASSERT_EQ(files.size(), i + 1);
        std::map<std::string, std::string> parameters;
        auto rewritten = entriesOfLine(files[i], parameters);
        EXPECT_EQ(parameters.size(), 2u);
        EXPECT_EQ(parameters["source"], "desktop");
        // Works on the raw text because entriesOfLine has already undone the percent-encoding. The
        // 5 skips "data=".
        auto rawData = files[i].substr(files[i].find("data=") + 5);
        rawData = rawData.substr(0, rawData.find_first_of("&\n"));
        EXPECT_EQ(rawData.find_first_of("+/="), std::string::npos) << "Base64 signs go percent-encoded: " << rawData;
        ASSERT_EQ(rewritten.size(), 2u);
        for (const auto& entry : rewritten) {
            EXPECT_EQ(entry["kevraId"], c.kevraID);
            EXPECT_EQ(entry["desktopNetworkStatus"], c.status);
            EXPECT_EQ(entry["desktopSessionId"], tracker->appSessionID());
            EXPECT_EQ(entry["desktopVersion"], "6.4");
            EXPECT_EQ(entry["desktopLocale"], "de_DE");
            EXPECT_EQ(entry["desktopOS"], "Linux_12");
        }
        // The entries keep their order and their own fields.
        EXPECT_EQ(rewritten[0]["event"], "open");
        EXPECT_EQ(rewritten[1]["event"], "zoom");
    }
}

// A regional variant falls back to its base language, so "pt-BR" gives pt_PT, and "nl", which has
// no locale here, gives en_US.
TEST_F(LogServiceTest, TheLocaleComesFromTheInterfaceLanguage)
{
    for (const auto& [language, locale] : std::vector<std::pair<std::string, std::string>> {
             { "pt", "pt_PT" }, { "pt-BR", "pt_PT" }, { "ja", "ja_JP" }, { "nl", "en_US" }, { "en", "en_US" } })
        EXPECT_EQ(make(language)->legacyLogLocaleID(), locale) << language;
}

TEST_F(LogServiceTest, FailedPostsLogNothing)
{
    struct Case {
        std::string path;
        unsigned method;
        std::string body;
        std::string domain;
        long code;
    };
    // An empty array is a valid body, so the GET case fails for its method alone, and the last
    // post for the missing kevra.
    const auto good = dataForm("[]");
    // "log/json" lacks the final slash and so matches no route. The bodies then fail at successive
    // stages: no data parameter, data that is not gzip, and proper gzip holding an object where an
    // array is needed.
    for (const auto& c : std::vector<Case> {
             { "log/", QVRequestMethodGET, good, kQVRESTServiceErrorDomain, QVRESTServiceErrorMethodNotAllowed },
             { "log/json", QVRequestMethodPOST, "{}", kQVRESTServiceErrorDomain, QVRESTServiceErrorNoRoute },
             { "log/", QVRequestMethodPOST, "page=1", QVContinuationErrorDomain, -1 },
             { "log/", QVRequestMethodPOST, "data=" + pf::base64Encode(std::string_view("not gzip")), QVContinuationErrorDomain, -1 },
             { "log/", QVRequestMethodPOST, dataForm("{\"a\":1}"), QVContinuationErrorDomain, -1 },
             { "log/json/", QVRequestMethodPOST, "not json", QVContinuationErrorDomain, -1 },
         }) {
        auto outcome = post(c.path, c.body, c.method);
        ASSERT_TRUE(outcome.error) << c.path << " " << c.body;
        // The handler's own error, inside the dispatcher's.
        auto nested = outcome.error->errorValue("nestedError");
        // A refused method is looked up at the bottom of the error chain. The other cases take the
        // error one level down, and fall back to the innermost when nothing is nested.
        auto error = nested && c.code != QVRESTServiceErrorMethodNotAllowed ? *nested : innermost(*outcome.error);
        EXPECT_EQ(error.domain(), c.domain) << c.path << " " << c.body;
        EXPECT_EQ(error.code(), c.code) << c.path << " " << c.body;
    }
    // The service asks this same window for its context, so clearing the field affects the service
    // already built.
    window->openKevra = nullptr;
    auto outcome = post("log/", good);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(innermost(*outcome.error).domain(), QVRESTLogService::kErrorDomain);
    EXPECT_EQ(innermost(*outcome.error).code(), -1);
    framework->flush();
    std::lock_guard guard(lock);
    // Both managers append to this list, so it covers the legacy and the structured log alike.
    EXPECT_TRUE(archived.empty());
}

// Unchanged means the same keys and values with no desktop fields added; the spacing is not kept.
TEST_F(LogServiceTest, AStructuredPostReachesTheStructuredLogUnchanged)
{
    auto outcome = post("log/json/", R"({"event" : "open", "n": [1, 2]})");
    ASSERT_TRUE(outcome.response);
    EXPECT_EQ(outcome.json()["success"], true);
    bool flushed = false;
    // A structured post is not relied on to roll its file, so the test flushes and runs the main
    // loop until the completion block has fired.
    structured->flushLogsWithCompletionBlock([&] { flushed = true; });
    ASSERT_TRUE(testing::support::runMainUntil([&] { return flushed; }));
    auto files = archivedFiles(1);
    ASSERT_EQ(files.size(), 1u);
    // The spaces in "n": [1, 2] are gone, and a newline ends the entry.
    EXPECT_EQ(files[0], "{\"event\":\"open\",\"n\":[1,2]}\n");
}

} // namespace
