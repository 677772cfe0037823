/*
 * Runs the co-edit status manager with a real connection manager and share service against a local
 * HTTP double whose sharing and health answers the tests set. One table pairs kevras, health
 * statuses and editor lists with the expected boolean, and also counts the sharing requests each
 * answer cost. A second test checks that a failing sharing route comes out as an error.
 */
#include <app/sharing/coedit_status_manager.h>

#include <testing/foundation/signal_outcome.h>

#include "support/sharing_service_fixture.h"

#include <gtest/gtest.h>

namespace pf = platform::foundation;
using testing::service::SharingDesk;

namespace {

// The real connection manager against the service double's health check.
class CoeditStatusManagerTest : public SharingServiceTest {
protected:
    void SetUp() override
    {
        health = std::make_shared<testing::service::HealthCheck>();
        desk = std::make_shared<SharingDesk>();
        startService({ testing::service::sharingRoutes(desk), testing::service::healthCheckRoutes(health) });
        shareService = QVShareService::create(session, *host);
        login->publish(*QVUserAccount::modelWithDictionary({ { "userID", kMe }, { "email", std::string("me@example.com") } }));
    }
    // Builds a new connection manager on each call, so a case doesn't inherit the reachability an
    // earlier one found. The health status has to be set before this is called.
    std::shared_ptr<QVCoeditStatusManager> manager()
    {
        connection = QVConnectionManager::create(httpManager, *pf::URL::parse(service->baseURL() + "/healthcheck/v1"), 60.0);
        return QVCoeditStatusManager::create(login, connection, shareService);
    }
    // A local stub has version 0 and no oid; an uploaded kevra has version 1 and the oid "k1", the
    // key under which the sharing information is stored.
    static QVKevraDescriptor descriptor(bool uploaded, bool editable, std::string schema = "0")
    {
        pf::PropertyDictionary fields { { "localID", std::string("L1") }, { "xmlSchemaVersion", schema }, { "currentVersion", uploaded ? 1 : 0 }, { "ownerUserID", kMe },
            { "isEditable", editable } };
        if (uploaded)
            fields.emplace("oid", std::string("k1"));
        return *QVKevraDescriptor::modelWithDictionary(fields);
    }
    // Counts over the service's whole request log, so a caller must take the difference between
    // two readings.
    std::size_t sharingRequests() const
    {
        std::size_t count = 0;
        for (const auto& request : service->requests())
            count += request.path.find("/sharing_info/") != std::string::npos;
        return count;
    }
    static Json::Value editors(bool withOther)
    {
        auto json = SharingDesk::sharingInformation();
        json["editors"].append(SharingDesk::collaborator(kMe, "me@example.com", 1));
        if (withOther)
            json["editors"].append(SharingDesk::collaborator(8, "ed@example.com", 2));
        return json;
    }
    std::shared_ptr<testing::service::HealthCheck> health;
    std::shared_ptr<QVConnectionManager> connection;
};

TEST_F(CoeditStatusManagerTest, AnswersFromTheKevraTheConnectionAndTheEditors)
{
    struct Case {
        const char* what;
        QVKevraDescriptor kevra;
        int healthStatus;
        std::optional<bool> withOtherEditor; // none: the service must not be asked
        bool coedited;
    } cases[] = {
        { "a local stub", descriptor(false, true), 200, std::nullopt, false },
        { "a Brio kevra", descriptor(true, true, kQVKevraXMLSchemaVersionBrio), 200, std::nullopt, false },
        { "unreachable", descriptor(true, true), 503, std::nullopt, false },
        { "reachable, not editable", descriptor(true, false), 200, std::nullopt, true },
        { "two editors, the user one of them", descriptor(true, true), 200, true, true },
        { "the user the only editor", descriptor(true, true), 200, false, false },
    };
    for (const auto& c : cases) {
        health->setStatus(c.healthStatus);
        // Stored before the manager is asked, and replaced by the next case that has editors,
        // since both use "k1".
        if (c.withOtherEditor)
            desk->putSharingInformation("k1", editors(*c.withOtherEditor));
        auto before = sharingRequests();
        // take(1) ends the signal at its first answer, which is why exactly one value is expected.
        auto answer = receive(manager()->isInCoeditMode(c.kevra).take(1));
        ASSERT_EQ(answer.values.size(), 1u) << c.what;
        EXPECT_EQ(answer.values[0], c.coedited) << c.what;
        // The optional's presence decides, not its value: the sole-editor case holds false and
        // still expects 1 request.
        EXPECT_EQ(sharingRequests() - before, c.withOtherEditor ? 1u : 0u) << c.what;
    }
}

TEST_F(CoeditStatusManagerTest, AFailedSharingRequestFailsTheAnswer)
{
    // The kevra below is uploaded and editable, so its answer depends on the editors and the
    // request does reach this 500.
    desk->setAnswer("sharing_info", testing::service::CannedAnswer { 500, "{}" });
    auto answer = receive(manager()->isInCoeditMode(descriptor(true, true)).take(1));
    EXPECT_TRUE(answer.error);
}

} // namespace
