/*
 * Checks the analytics lines that sharing a kevra produces. The fixture joins a share view model
 * to a local service double and makes the logger its event delegate, so a command run on the model
 * travels through the clients to the service and comes back as lines. One test takes that whole
 * path; the others call the delegate methods directly, with values that are awkward to provoke
 * through the dialog. Most checks compare a shortened shape of each line.
 */
#include "event_logger_fixture.h"

#include <app/foundation/net/cookie_storage.h>
#include <app/foundation/net/csrf_token_manager.h>
#include <app/foundation/net/http_session_manager.h>
#include <app/foundation/net/network_session.h>
#include <app/foundation/net/private_file_cache.h>
#include <app/foundation/ui/pasteboard.h>
#include <app/sharing/share_service.h>

#include <testing/foundation/signal_outcome.h>
#include <testing/service/presentation_routes.h>
#include <testing/service/service_double.h>
#include <testing/service/sharing_routes.h>

#include <platform/ui/pasteboard.h>

#include <json/writer.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace pf = platform::foundation;
using namespace analytics_test;
using testing::service::PresentationDesk;
using testing::service::SharingDesk;

namespace {

// Equals the ID of the user the fixture signs in, which is what makes "k1" the user's own kevra.
constexpr std::int64_t kOwner = 4711;

// The library as the share dialog reaches it; nothing here reads it back.
class QuietKevraManager final : public QVKevraManagerProtocol {
public:
    KevraPtr kevraForOID(const std::string&) override { return nullptr; }
    KevraPtr kevraForStorageID(const std::string&) override { return nullptr; }
    KevraPtr kevraForLocalID(const std::string&) override { return nullptr; }
    void resetWithPublishingChanges(bool) override { }
    void fetchWithPublishingChanges(bool) override { }
    void removeKevraFromLocalStorageOnly(const KevraPtr&, bool) override { }
    void renameKevraToTitle(const KevraPtr&, const std::string&) override { }
    // The completion is dropped, not called, so a test that waits for a created or duplicated
    // kevra would never go on.
    void createKevraWithDescriptor(const QVKevraDescriptor&, Completion) override { }
    void duplicateKevra(const KevraPtr&, Completion) override { }
    void setDescriptorForKevraWithLocalID(const QVKevraDescriptor&, const std::string&) override { }
    void updateDescriptorBySettingFieldsFromDescriptorForKevraWithLocalID(const std::vector<std::string>&, const QVKevraDescriptor&,
        const std::string&) override
    {
    }
    void updateRemoteKevraMeta(const QVRemoteKevraMeta&) override { }
    void removeRemoteKevraMetaForOID(const std::string&) override { }
    void setLocalStateForKevraWithLocalID(unsigned, const std::string&) override { }
    void setOnlineStateForKevraWithLocalID(unsigned, const std::string&) override { }
    void setSyncStateForKevraWithLocalID(unsigned, const std::string&) override { }
    void setExportStateForKevraWithLocalID(unsigned, const std::string&) override { }
    void setLastSyncResultForKevraWithLocalID(unsigned, const std::string&) override { }
    // The getters return references, so the properties have to be members; they keep their
    // starting values for the manager's whole life.
    const platform::reactive::Property<QVKevraSet>& kevras() const override { return m_kevras; }
    std::map<std::string, QVRemoteKevraMeta> remoteKevraMetas() override { return {}; }
    const platform::reactive::Property<std::int64_t>& totalCount() const override { return m_totalCount; }
    const platform::reactive::Property<bool>& fetchCycleInProgress() const override { return m_fetching; }
    const std::shared_ptr<DeleteCommand>& deleteKevraCommand() const override { return m_delete; }

private:
    platform::reactive::Property<QVKevraSet> m_kevras { QVKevraSet {} };
    platform::reactive::Property<std::int64_t> m_totalCount { 0 };
    platform::reactive::Property<bool> m_fetching { false };
    // An empty signal completes without sending a value, so a delete ends at once and reports
    // nothing.
    std::shared_ptr<DeleteCommand> m_delete
        = DeleteCommand::create([](const DeleteInput&) { return platform::reactive::Signal<std::monostate>::empty(); });
};

// A real share view model over the real sharing clients against the service double, with
// the event logger as its event delegate; the kevra "k1" is the signed-in user's.
class ShareAnalyticsTest : public EventLoggerTest {
protected:
    // Builds from the service inwards: the desks are filled first, then the service starts, then
    // the clients take its address, and the model comes last because it needs all of them.
    void SetUp() override
    {
        EventLoggerTest::SetUp();
        connection->reachable->sendNext(true);
        desk = std::make_shared<SharingDesk>();
        presentations = std::make_shared<PresentationDesk>();
        presentations->put({ .oid = "k1" });
        service = testing::service::ServiceDouble::start({ .https = true },
            { testing::service::sharingRoutes(desk), testing::service::contactsRoutes(desk),
                testing::service::presentationRoutes(presentations) });
        // The service's answer has to agree with the descriptor given to the model below: the
        // signed-in user is the owner and is listed among the editors.
        auto information = SharingDesk::sharingInformation();
        information["is_owner"] = true;
        information["editors"].append(SharingDesk::collaborator(kOwner, "ada@example.com", 1));
        desk->putSharingInformation("k1", information);

        auto jar = QVCookieStorage::create(QVPrivateFileCache::create(temp.path() / "cookies"));
        // The service speaks https with a certificate of its own, so the client is given both its
        // host and its CA file; without them the requests would be refused. The same cookie jar
        // goes to the session.
        auto http = QVHTTPSessionManager::create(jar, QVCSRFTokenManager::create(), 20, 120, "Kevra/1.0 test",
            { QVTrustedHosts({ service->baseURL() }), service->caFile().string() });
        auto session = QVNetworkSession::create(http, jar, *URL::parse(service->baseURL()));
        auto host = *QVHost::hostWithString(service->baseURL());
        auto shared = QVKevra::create();
        // Starts as private, so that opening it to people with the link is a real change.
        shared->setDescriptor(descriptor({ { "localID", std::string("L1") }, { "oid", std::string("k1") },
            { "ownerUserID", kOwner }, { "privacy", std::int64_t(QVKevraPrivacyPrivate) }, { "isEditable", true } }));
        model = QVShareViewModel::create(shared, QVShareService::create(session, host), QVContactsService::create(session, host, host),
            QVPresentationService::create(session, host, host), std::make_shared<QuietKevraManager>(), login,
            std::make_shared<QVPasteboard>(platform::ui::Pasteboard::create("share-analytics-test")));
        // The logger lives in the fixture; the model holds its delegate weakly.
        delegate = std::shared_ptr<QVShareViewModelEventDelegate>(&logger(), [](QVShareViewModelEventDelegate*) { });
        // The delegate pointer has a deleter that does nothing, since the fixture owns the logger.
        // It is kept in a member because the model's weak hold would expire as soon as a local
        // pointer went out of scope.
        model->setEventDelegate(delegate);
    }
    // The model goes first, then the main queue is drained, so that steps it had queued still run
    // while the logger exists. Only then may the base class take the logger's surroundings down.
    void TearDown() override
    {
        model.reset();
        testing::support::drainMain();
        EventLoggerTest::TearDown();
    }

    // "_action object trigger" and the listed keys of each line.
    std::vector<std::string> shapes(const std::vector<std::string>& keys)
    {
        std::vector<std::string> out;
        for (const auto& line : parsedLines()) {
            std::string shape = line["_action"].asString() + " " + line["object"].asString() + " " + line["trigger"].asString();
            for (const auto& key : keys) {
                // An absent key is left out, while a key whose value is null shows up as "=null".
                // The expected lists rely on this difference, for example for contact_id.
                if (line.isMember(key))
                    shape += " " + key + "=" + Json::writeString(m_compact, line[key]);
            }
            out.push_back(shape);
        }
        return out;
    }

    std::shared_ptr<SharingDesk> desk;
    std::shared_ptr<PresentationDesk> presentations;
    std::unique_ptr<testing::service::ServiceDouble> service;
    std::shared_ptr<QVShareViewModel> model;
    // Must live as long as the model is to report events, as nothing else holds this pointer
    // strongly.
    std::shared_ptr<QVShareViewModelEventDelegate> delegate;

private:
    // Empty indentation makes the writer put each value on one line; text values keep their JSON
    // quotes, hence privacy="hidden" with quotes in the shapes.
    Json::StreamWriterBuilder m_compact = [] {
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        return builder;
    }();
};

// One command gives three lines in order: the user's click, the start of the background change and
// its success. The click's line has neither status nor kevra_reusable.
TEST_F(ShareAnalyticsTest, APrivacyChangeInTheDialogIsTheUsersLineThenItsBackgroundProcess)
{
    // The load must finish first, so that the command acts on the sharing state the service sent.
    ASSERT_TRUE(testing::support::runMainUntil([&] { return model->didFinishLoading().value(); }));
    // Waits for the command's signal to end; by then the success line must have been written, as
    // the lines are compared right away.
    auto outcome = receive(model->setPrivacyCommand()->execute(QVSharingPrivacyPeopleWithTheLink));
    ASSERT_TRUE(outcome.completed) << (outcome.error ? outcome.error->description() : std::string());

    EXPECT_EQ(shapes({ "new_kevra_privacy", "kevra_reusable", "status", "errorcode" }),
        (std::vector<std::string> { R"(change privacy_level button new_kevra_privacy="hidden")",
            R"(change kevra_privacy machine new_kevra_privacy="hidden" kevra_reusable=false status="started")",
            R"(change kevra_privacy machine new_kevra_privacy="hidden" kevra_reusable=false status="successful")" }));
}

// Calls the delegate methods directly, so the model serves only as sender and source of the
// descriptor. Each call adds one line, twelve in all, and their order ties each call to its
// expected entry.
TEST_F(ShareAnalyticsTest, PrivaciesRolesContactsAndErrorsAsTheLinesCarryThem)
{
    auto& events = logger();
    const auto& kevra = model->descriptor();
    // Privacy values 3, 2 and 0 come out as private, hidden and public.
    events.shareViewModelWillChangePrivacyForKevraWithDescriptor(*model, 3, kevra);
    events.shareViewModelWillChangePrivacyForKevraWithDescriptor(*model, 2, kevra);
    events.shareViewModelWillChangePrivacyForKevraWithDescriptor(*model, 0, kevra);
    events.shareViewModelDidFailToChangePrivacyCopyrightForKevraWithDescriptorError(*model, 0, 1, kevra, Error());
    // Role 1 is the owner and 2 the editor. The rest, 3, 4 and the unlisted 0, all fall to viewer,
    // so an unknown role is never reported with more rights than that.
    for (long role : { 1, 2, 3, 4, 0 })
        events.shareViewModelWillAddCollaboratorWithRoleEmailContactIDToKevraWithDescriptor(*model, role, "bo@example.com", 12, kevra);
    // No contact ID gives an explicit null. The error text keeps the domain and the code 400 but
    // not the response from its user info, which holds an address. Three privacy lines, one
    // failure and five roles come before it, so this is the line at index 9 checked at the end.
    events.shareViewModelDidFailToAddCollaboratorWithRoleEmailContactIDToKevraWithDescriptorError(*model, 2, "typed@example.com", std::nullopt,
        kevra, Error("QVRemoteServiceErrorDomain", 400, { { "response", std::string(R"({"emails":["hidden.person@example.com"]})") } }));
    // 2^63 is one more than a signed 64-bit number can hold, so the ID is capped at
    // 9223372036854775807 instead of wrapping to a negative one.
    events.shareViewModelWillRemoveCollaboratorWithRoleEmailContactIDFromKevraWithDescriptor(*model, 4, "bo@example.com",
        std::uint64_t(1) << 63, kevra);
    // Old role 4 becomes collaborator_role "viewer" and new role 2 becomes new_collaborator_role
    // "editor"; swapping the arguments would swap the two.
    events.shareViewModelDidFinishChangingOldRoleToNewRoleForCollaboratorWithEmailContactIDForKevraWithDescriptor(*model, 4, 2, "bo@example.com",
        12, kevra);

    EXPECT_EQ(shapes({ "new_kevra_privacy", "kevra_reusable", "collaborator_role", "new_collaborator_role", "contact_id", "status", "errorcode" }),
        (std::vector<std::string> {
            R"(change privacy_level button new_kevra_privacy="private")",
            R"(change privacy_level button new_kevra_privacy="hidden")",
            R"(change privacy_level button new_kevra_privacy="public")",
            R"(change kevra_privacy machine new_kevra_privacy="public" kevra_reusable=true status="failed")",
            R"(add kevra_collaborator button collaborator_role="owner" contact_id=12)",
            R"(add kevra_collaborator button collaborator_role="editor" contact_id=12)",
            R"(add kevra_collaborator button collaborator_role="viewer" contact_id=12)",
            R"(add kevra_collaborator button collaborator_role="viewer" contact_id=12)",
            R"(add kevra_collaborator button collaborator_role="viewer" contact_id=12)",
            R"(add kevra_collaborator machine collaborator_role="editor" contact_id=null status="failed" errorcode="Error Domain=QVRemoteServiceErrorDomain Code=400 \"The operation couldn't be completed. (QVRemoteServiceErrorDomain error 400.)\"")",
            R"(delete kevra_collaborator button collaborator_role="viewer" contact_id=9223372036854775807)",
            R"(change kevra_collaborator_role machine collaborator_role="viewer" new_collaborator_role="editor" contact_id=12 status="successful")",
        }));
    // The answer's body never reaches the line.
    EXPECT_THAT(lines()[9], testing::Not(testing::HasSubstr("hidden.person")));
}

// The descriptor is passed in, yet the expected line closes right after the common start, so any
// kevra field added to this event would fail the whole-line comparison.
TEST_F(ShareAnalyticsTest, CopyingTheLinkCarriesOnlyTheEnvironment)
{
    logger().shareViewModelDidCopyShareLinkForKevraDescriptor(*model, model->descriptor());
    EXPECT_EQ(lines(), std::vector<std::string> { lineStart("share", "copy", "share_link", "button") + "}" });
}

} // namespace
