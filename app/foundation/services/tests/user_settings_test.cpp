/*
 * Checks the user settings record on its own and then the service that reads and writes it. The
 * record tests parse JSON text, build the model and turn it back into a dictionary. The service
 * tests start a stack whose routes answer from a shared store, hand each returned signal to a
 * helper that waits for its end, and then look at the outcome, the recorded requests or the store.
 */
#include <testing/foundation/service_fixture.h>

#include <app/foundation/services/user_settings_service.h>

#include <platform/base/assert.h>
#include <platform/foundation/date_formatter.h>

#include <json/reader.h>

#include <mutex>

using testing::support::runMainUntil;
namespace pf = platform::foundation;

namespace {

// The parser's success is not looked at and no error text is collected, so the texts handed in
// have to be valid JSON.
Json::Value parse(const std::string& text)
{
    Json::Value json;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    reader->parse(text.data(), text.data() + text.size(), &json, nullptr);
    return json;
}

// The day is a leap day, so a slip of one day in either direction shows as 28 February or 1 March.
TEST(UserSettingsRecord, RegistrationDayIsBerlinMidnightAndRoundTrips)
{
    auto settings = QVUserSettings::modelFromJSONDictionary(parse(R"({"registration_date":"2016-02-29","boolean_settings":{"grid":true,"n":2}})"));
    ASSERT_TRUE(settings);
    ASSERT_TRUE(settings->registrationDate());
    // Midnight in Berlin on a winter day is 23:00 of the day before in UTC.
    auto utc = *pf::DateFormatter::create("yyyy-MM-dd HH:mm", "en_US_POSIX", "UTC");
    EXPECT_EQ(utc.string(*settings->registrationDate()), "2016-02-28 23:00");
    auto json = settings->JSONDictionary();
    ASSERT_TRUE(json);
    // The instant has to be written back as a Berlin day; formatted in UTC it would come out as
    // 2016-02-28.
    EXPECT_EQ((*json)["registration_date"].asString(), "2016-02-29");
    EXPECT_TRUE((*json)["boolean_settings"]["grid"].asBool());
    // A value under boolean_settings that is not a boolean keeps its own type on the way through.
    EXPECT_EQ((*json)["boolean_settings"]["n"].asInt(), 2);
}

// A timestamp, another field order, a number and a missing key all still give a record; only the
// day is absent. The key must then be left out of the output altogether, since isMember would also
// be true for a null.
TEST(UserSettingsRecord, DayInAnotherFormReadsAsNoDay)
{
    for (const char* text : { R"({"registration_date":"2016-02-29T10:00:00Z"})", R"({"registration_date":"29.02.2016"})",
             R"({"registration_date":20160229})", R"({"boolean_settings":{}})" }) {
        SCOPED_TRACE(text);
        auto settings = QVUserSettings::modelFromJSONDictionary(parse(text));
        ASSERT_TRUE(settings);
        EXPECT_FALSE(settings->registrationDate());
        auto json = settings->JSONDictionary();
        ASSERT_TRUE(json);
        EXPECT_FALSE(json->isMember("registration_date"));
    }
}

class UserSettingsServiceTest : public ServiceStackTest {
protected:
    void SetUp() override
    {
        // The store comes first because the routes are built on it; the tests keep the same
        // pointer to set up and inspect what the server holds.
        store = std::make_shared<testing::service::UserSettingsStore>();
        startService({ testing::service::userSettingsRoutes(store) });
        settingsService = QVUserSettingsService::create(session, *host);
    }

    // What a signal has delivered so far. The callbacks and the waiting test both touch it, so
    // every access during the wait takes the lock.
    template <typename T>
    struct Outcome {
        std::mutex lock;
        std::optional<T> value;
        std::optional<Error> error;
        bool done = false;
    };
    // Subscribes and waits on the main thread until the signal fails or completes. The callbacks
    // share ownership of the outcome, so one that arrives after a wait that ran out still writes
    // to live memory.
    template <typename T>
    std::shared_ptr<Outcome<T>> run(platform::reactive::Signal<T> signal)
    {
        auto outcome = std::make_shared<Outcome<T>>();
        signal.subscribe(
            [outcome](const T& value) {
                // A value does not end the wait; if several arrive, the last one stays.
                std::lock_guard guard(outcome->lock);
                outcome->value = value;
            },
            [outcome](const Error& error) {
                std::lock_guard guard(outcome->lock);
                outcome->error = error;
                // Set under the same lock as the error, so a waiter that sees done also sees the
                // error.
                outcome->done = true;
            },
            [outcome] {
                std::lock_guard guard(outcome->lock);
                outcome->done = true;
            });
        // An EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a
        // value. After a wait that ran out the caller still gets the outcome, with done false.
        EXPECT_TRUE(runMainUntil([&] {
            std::lock_guard guard(outcome->lock);
            return outcome->done;
        }));
        return outcome;
    }

    std::shared_ptr<testing::service::UserSettingsStore> store;
    std::shared_ptr<QVUserSettingsService> settingsService;
};

TEST_F(UserSettingsServiceTest, SwitchingAFlagSendsTheFormTheServiceExpects)
{
    struct Case {
        bool enabled;
        std::string body;
    };
    // Switching off adds turn_off=1; switching on leaves the field out instead of sending a zero.
    for (const auto& c : { Case { false, "name=grid&turn_off=1&type=boolean" }, Case { true, "name=grid&type=boolean" } }) {
        SCOPED_TRACE(c.enabled);
        // Without this the second pass would count the first pass's request too.
        service->clearRequests();
        auto outcome = run(settingsService->setUserSettingEnabled("grid", c.enabled));
        EXPECT_FALSE(outcome->error);
        auto requests = service->requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].path, "/api/usersettings/set/");
        EXPECT_EQ(requests[0].body, c.body);
        EXPECT_FALSE(requests[0].header("X-Csrftoken").empty());
        EXPECT_EQ(store->flag("grid"), c.enabled);
    }
    // Nothing subscribes here, so the empty name has to be refused by the call itself, before
    // there is a signal.
    EXPECT_THROW(settingsService->setUserSettingEnabled("", true), platform::base::AssertionFailure);
}

TEST_F(UserSettingsServiceTest, ReadsTheRecordAndItsFlags)
{
    // The flag goes in through the service and the day straight into the store; one read has to
    // bring back both.
    run(settingsService->setUserSettingEnabled("snap", false));
    store->setRegistrationDate("2016-02-29");
    auto outcome = run(settingsService->getUserSettings());
    ASSERT_TRUE(outcome->value) << (outcome->error ? outcome->error->description() : "");
    EXPECT_EQ(QVUserSettings::registrationDateText(*outcome->value->registrationDate()), "2016-02-29");
    auto flags = outcome->value->editorFlags().dictionary();
    ASSERT_TRUE(flags);
    auto snap = flags->at("snap").boolean();
    // Presence is checked before the value, so a flag that is not a boolean is told apart from one
    // that is false.
    ASSERT_TRUE(snap);
    EXPECT_FALSE(*snap);
}

TEST_F(UserSettingsServiceTest, ServerFailureArrivesAsAServiceError)
{
    // Stopped only after SetUp has built the client, so it is the request that fails, and the
    // failure must carry the service's own error domain.
    service->stop();
    auto outcome = run(settingsService->getUserSettings());
    ASSERT_TRUE(outcome->error);
    EXPECT_EQ(outcome->error->domain(), kQVServiceErrorDomain);
}

} // namespace
