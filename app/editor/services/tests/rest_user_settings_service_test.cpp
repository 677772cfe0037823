/*
 * Reads and writes the user's editor flags through the settings service's two routes, over a
 * property list in a temporary folder. A set request changes one flag and a read goes through the
 * GET route, while some tests open the file itself to check what was stored. A missing or unusable
 * file counts as the defaults, and a refused write leaves the file untouched. Several services may
 * share one file, which the last test does from four threads.
 */
#include "support/service_call.h"
#include "support/services_fixture.h"

#include <app/editor/services/rest_user_settings_service.h>

#include <app/foundation/values/file_manager.h>

#include <platform/foundation/files.h>
#include <platform/foundation/property_list.h>

#include <thread>

namespace {

using namespace services_test;

class UserSettingsServiceTest : public ::testing::Test {
protected:
    void SetUp() override { service = make(); }
    // Every service made here locates the same file, so two of them behave like two windows of one
    // user.
    std::shared_ptr<QVRESTUserSettingsService> make()
    {
        auto file = URL::fileURL(settingsFile());
        return QVRESTUserSettingsService::initWithSettingsFileLocator([file] { return std::optional<URL>(file); }, QVFileManager::defaultManager());
    }
    std::filesystem::path settingsFile() const { return temp.path() / "editor_settings.plist"; }
    ServiceOutcome set(const std::string& body, QVRESTService* through = nullptr)
    {
        return callService(through ? *through : *service, QVRequestMethodPOST, "api/usersettings/set/", { QVRequestBodyPart(QVRequestBodyPart::Bytes, body) });
    }
    // Goes through the route and not the file, so a check after a write covers both storing and
    // loading.
    Json::Value read()
    {
        auto outcome = callService(*service, QVRequestMethodGET, "api/usersettings/");
        EXPECT_TRUE(outcome.response);
        return outcome.json();
    }

    testing::support::TempDir temp;
    std::shared_ptr<QVRESTUserSettingsService> service;
};

TEST_F(UserSettingsServiceTest, WithoutAFileTheDefaultsAreAnsweredAndNoFileIsMade)
{
    auto settings = read();
    EXPECT_EQ(settings["registration_date"], "2001-01-01");
    EXPECT_TRUE(settings["boolean_settings"].isObject());
    EXPECT_TRUE(settings["boolean_settings"].empty());
    // Reading must not write the defaults out as a side effect.
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));
}

TEST_F(UserSettingsServiceTest, AWriteStoresTheFlagAndKeepsTheOthers)
{
    struct Case {
        std::string body;
        std::string name;
        std::int64_t stored;
    };
    // Without turn_off a flag is stored as 1. The numbers 1 and 2 turn it off, while "x" does not
    // and leaves 1; an unknown field such as "other" is ignored. The last case sets grid again,
    // from 1 to 0.
    for (const auto& c : std::vector<Case> {
             { "name=grid&type=boolean", "grid", 1 },
             { "name=snap&type=boolean&turn_off=1", "snap", 0 },
             { "name=hints&type=boolean&turn_off=x&other=9", "hints", 1 },
             { "name=grid&type=boolean&turn_off=2", "grid", 0 },
         }) {
        auto outcome = set(c.body);
        ASSERT_TRUE(outcome.response) << c.body;
        EXPECT_EQ(outcome.response->data(), "");
        EXPECT_EQ(read()["boolean_settings"][c.name], Json::Int64(c.stored)) << c.body;
    }
    // The file is the model's own dictionary, as a property list.
    auto stored = pf::readPropertyListDictionary(settingsFile());
    ASSERT_TRUE(stored);
    // The first write had no file to start from, so the default date was stored along with the
    // flag.
    EXPECT_EQ(*stored->at("registration_date").string(), "2001-01-01");
    const auto& flags = *stored->at("boolean_settings").dictionary();
    // Four writes but three names, since grid was written twice and its later value replaced the
    // earlier one.
    EXPECT_EQ(flags.size(), 3u);
    EXPECT_EQ(*flags.at("grid").integer(), 0);
    EXPECT_EQ(*flags.at("snap").integer(), 0);
    EXPECT_EQ(*flags.at("hints").integer(), 1);
}

TEST_F(UserSettingsServiceTest, ARefusedWriteLeavesTheFileAsItWas)
{
    // An accepted write comes first, so that there is a file a refused one could damage.
    ASSERT_TRUE(set("name=grid&type=boolean").response);
    const auto before = pf::readTextFile(settingsFile()).valueOr("");
    // In turn: a type other than boolean, no name, and no type at all.
    for (const auto& body : { "name=grid&type=number&turn_off=1", "type=boolean&turn_off=1", "name=grid" }) {
        auto outcome = set(body);
        ASSERT_TRUE(outcome.error) << body;
        EXPECT_EQ(innermost(*outcome.error).domain(), QVContinuationErrorDomain) << body;
    }
    EXPECT_EQ(pf::readTextFile(settingsFile()).valueOr(""), before);

    // The path matches the set route, so the method is what is refused. Without its closing slash
    // the read path below matches no route at all, which is a different error.
    auto wrongMethod = callService(*service, QVRequestMethodGET, "api/usersettings/set/");
    ASSERT_TRUE(wrongMethod.error);
    EXPECT_EQ(innermost(*wrongMethod.error).code(), QVRESTServiceErrorMethodNotAllowed);
    auto noSlash = callService(*service, QVRequestMethodGET, "api/usersettings");
    ASSERT_TRUE(noSlash.error);
    EXPECT_EQ(noSlash.error->code(), QVRESTServiceErrorNoRoute);
}

TEST_F(UserSettingsServiceTest, AnUnreadableFileReadsAsTheDefaults)
{
    // The second text looks like settings but is no property list and has a string where the flags
    // belong. The defaults replace it as a whole: even its date 2015-03-04 is not used.
    for (const auto* contents : { "not a property list", R"({"registration_date":"2015-03-04","boolean_settings":"x"})" }) {
        ASSERT_TRUE(pf::writeFile(settingsFile(), contents));
        auto settings = read();
        EXPECT_EQ(settings["registration_date"], "2001-01-01") << contents;
        EXPECT_TRUE(settings["boolean_settings"].empty()) << contents;
    }
    // A readable file keeps its registration day through a write.
    ASSERT_TRUE(pf::writePropertyList(pf::PropertyValue(pf::PropertyDictionary { { "registration_date", "2015-03-04" },
                                          { "boolean_settings", pf::PropertyDictionary { { "old", std::int64_t(1) } } } }),
        settingsFile()));
    // The write has to load the file, change one flag and store everything again, so the old flag
    // and the date must survive it.
    ASSERT_TRUE(set("name=new&type=boolean&turn_off=1").response);
    auto settings = read();
    EXPECT_EQ(settings["registration_date"], "2015-03-04");
    EXPECT_EQ(settings["boolean_settings"]["old"], 1);
    EXPECT_EQ(settings["boolean_settings"]["new"], 0);
}

TEST_F(UserSettingsServiceTest, WindowsWritingAtOnceLoseNoFlag)
{
    // Each window has its own service; all share the user's one file.
    std::vector<std::shared_ptr<QVRESTUserSettingsService>> windows;
    for (int i = 0; i < 4; ++i)
        windows.push_back(make());
    std::vector<std::thread> writers;
    // The index is captured by value because the loop changes it while the threads run. The rest
    // is captured by reference and outlives them, as they are joined below.
    for (int i = 0; i < 4; ++i)
        writers.emplace_back([&, i] {
            // The names run from f0_0 to f3_9 and none repeats, so 4 times 10 writes must leave 40
            // flags. If two writers loaded the same state, the later store would drop the other's
            // flag and the count would fall short.
            for (int j = 0; j < 10; ++j)
                call(*windows[i], QVRequestMethodPOST, "api/usersettings/set/", "name=f" + std::to_string(i) + "_" + std::to_string(j) + "&type=boolean");
        });
    // All writers must be finished before the count is read.
    for (auto& writer : writers)
        writer.join();
    EXPECT_EQ(read()["boolean_settings"].size(), 40u);
}

} // namespace
