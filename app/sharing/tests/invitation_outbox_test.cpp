#include <app/sharing/invitation_outbox.h>
#include <app/sharing/share_view_model.h>

#include <app/accounts/authorizer.h>

#include <platform/foundation/files.h>
#include <platform/ui/pasteboard.h>
#include <testing/foundation/service_fixture.h>
#include <testing/foundation/signal_outcome.h>
#include <testing/foundation/test_login_manager.h>
#include <testing/foundation/test_storage_locator.h>
#include <testing/service/presentation_routes.h>
#include <testing/service/route_gate.h>
#include <testing/service/sharing_routes.h>

#include "support/recording_kevra_manager.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace pf = platform::foundation;
using platform::reactive::Unit;
using testing::service::RouteGate;
using testing::service::SharingDesk;

namespace {

bool isPermissionRequest(const httplib::Request& request)
{
    return request.path == "/api/presentations/setpermission/";
}

// The share dialog's model over the real clients and the service double, with the outbox of
// the process; a start is a new authorizer and outbox over the same user's files.
class InvitationOutboxTest : public ServiceStackTest {
protected:
    static constexpr std::int64_t kMe = 7;

    void SetUp() override
    {
        desk = std::make_shared<SharingDesk>();
        desk->keepChanges();
        presentations->put({ .oid = "k1" });
        startService({ RouteGate::gated(testing::service::sharingRoutes(desk), gate), testing::service::contactsRoutes(desk),
            testing::service::presentationRoutes(presentations) });
        auto information = SharingDesk::sharingInformation();
        information["is_owner"] = true;
        information["editors"].append(SharingDesk::collaborator(kMe, "me@example.com", 1));
        desk->putSharingInformation("k1", information);
        shareService = QVShareService::create(session, *host);
        contactsService = QVContactsService::create(session, *host, *host);
        presentationService = QVPresentationService::create(session, *host, *host);
        login->publish(*QVUserAccount::modelWithDictionary({ { "userID", kMe }, { "email", std::string("me@example.com") } }));
        start();
    }
    void TearDown() override
    {
        gate->release();
        model.reset();
        ServiceStackTest::TearDown();
    }

    void start()
    {
        authorizer = QVAuthorizer::create(login);
        outbox = QVInvitationOutbox::create(shareService, std::make_shared<TestStorageLocator>(temp / "user" / "content"), authorizer);
    }
    // As a quit or a kill leaves it: the dialog, the outbox and the authorizer gone with what
    // they had on its way.
    void restart()
    {
        waitForScheduler(authorizer->scheduler());
        std::weak_ptr<QVInvitationOutbox> old = outbox;
        model.reset();
        outbox.reset();
        authorizer.reset();
        ASSERT_TRUE(old.expired());
        start();
    }
    std::shared_ptr<QVShareViewModel> openDialog()
    {
        auto made = QVKevra::create();
        made->setDescriptor(*QVKevraDescriptor::modelWithDictionary({ { "localID", std::string("L1") }, { "oid", std::string("k1") },
            { "xmlSchemaVersion", std::string("0") }, { "currentVersion", 1 }, { "ownerUserID", kMe }, { "isEditable", true } }));
        auto opened = QVShareViewModel::create(made, shareService, contactsService, presentationService, kevraManager, login, pasteboard, outbox);
        EXPECT_TRUE(testing::support::runMainUntil([&] { return opened->didFinishLoading().value(); }));
        return opened;
    }
    std::filesystem::path record() const { return temp / "user" / "pending" / "invitations.json"; }
    std::vector<std::string> listed() const
    {
        std::vector<std::string> emails;
        for (const auto& collaborator : model->collaborators().value())
            emails.push_back(collaborator.email().value_or("?"));
        return emails;
    }

    std::shared_ptr<SharingDesk> desk;
    std::shared_ptr<testing::service::PresentationDesk> presentations = std::make_shared<testing::service::PresentationDesk>();
    std::shared_ptr<RouteGate> gate = std::make_shared<RouteGate>();
    std::shared_ptr<QVShareService> shareService;
    std::shared_ptr<QVContactsService> contactsService;
    std::shared_ptr<QVPresentationService> presentationService;
    std::shared_ptr<RecordingKevraManager> kevraManager = std::make_shared<RecordingKevraManager>();
    std::shared_ptr<TestLoginManager> login = std::make_shared<TestLoginManager>();
    std::shared_ptr<platform::ui::Pasteboard> board = platform::ui::Pasteboard::create("invitation-test");
    std::shared_ptr<QVPasteboard> pasteboard = std::make_shared<QVPasteboard>(board);
    std::shared_ptr<QVAuthorizer> authorizer;
    std::shared_ptr<QVInvitationOutbox> outbox;
    std::shared_ptr<QVShareViewModel> model;
};

// An invitation cut short at each point reaches the service exactly once, and the dialog
// lists the address once.
TEST_F(InvitationOutboxTest, AnInvitationCutShortIsFinishedOnceAtTheNextStart)
{
    struct Case {
        const char* name;
        RouteGate::Hold cut;
        bool byDialog; // finished by the kevra's next dialog rather than at the sign-in
    };
    const std::vector<Case> cases {
        { "never reached the service", RouteGate::Hold::beforeActing, false },
        { "made, its answer lost", RouteGate::Hold::afterActing, false },
        { "never reached the service, then the dialog", RouteGate::Hold::beforeActing, true },
        { "made, its answer lost, then the dialog", RouteGate::Hold::afterActing, true },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string email = "new" + std::to_string(++n) + "@example.com";
        model = openDialog();
        gate->arm(c.cut, isPermissionRequest);
        model->selectedRole().setValue(QVCollaboratorRoleViewer);
        model->searchTerm().setValue(email);
        model->addSelectedContactAsCollaboratorCommand()->execute(Unit {}).subscribe();
        ASSERT_TRUE(testing::support::runMainUntil([&] { return gate->isHolding(); }));
        // Noted, privately, before the service answered; the address is nowhere in the file's name.
        struct stat file {}, folder {};
        ASSERT_EQ(::stat(record().c_str(), &file), 0);
        ASSERT_EQ(::stat(record().parent_path().c_str(), &folder), 0);
        EXPECT_EQ(file.st_mode & 0777, 0600u);
        EXPECT_EQ(folder.st_mode & 0777, 0700u);

        // Signed out meanwhile, the start finishes nothing: the kevra's next dialog does, before its list loads.
        if (c.byDialog)
            login->publish(std::nullopt);
        restart();
        gate->release();
        waitForScheduler(authorizer->scheduler());
        if (c.byDialog)
            EXPECT_TRUE(std::filesystem::exists(record())) << "nobody signed in: nothing is finished";
        else
            ASSERT_TRUE(testing::support::runMainUntil([&] { return !std::filesystem::exists(record()); }));
        model = openDialog();
        login->publish(*QVUserAccount::modelWithDictionary({ { "userID", kMe }, { "email", std::string("me@example.com") } }));
        EXPECT_FALSE(std::filesystem::exists(record()));
        EXPECT_EQ(desk->invitationsSent("k1", email), 1u);
        auto emails = listed();
        EXPECT_EQ(std::count(emails.begin(), emails.end(), email), 1) << testing::PrintToString(emails);

        // A second start sends nothing more.
        restart();
        waitForScheduler(authorizer->scheduler());
        model = openDialog();
        EXPECT_EQ(desk->invitationsSent("k1", email), 1u);
    }
}

// A refusal is the service's last word: nothing is left noted to send again.
TEST_F(InvitationOutboxTest, ARefusedInvitationIsNotSentAgain)
{
    model = openDialog();
    desk->setAnswer("setpermission", testing::service::CannedAnswer { 403, "{}" });
    model->selectedRole().setValue(QVCollaboratorRoleEditor);
    model->searchTerm().setValue("no@example.com");
    EXPECT_TRUE(receive(model->addSelectedContactAsCollaboratorCommand()->execute(Unit {})).error);
    EXPECT_FALSE(std::filesystem::exists(record()));
}

// An invitation that cannot be noted on disk is not sent: it would be lost with the program.
TEST_F(InvitationOutboxTest, AnInvitationThatCannotBeNotedIsNotSent)
{
    model = openDialog();
    // A file where the private folder belongs.
    std::filesystem::create_directories(temp / "user");
    ASSERT_TRUE(pf::writeFileAtomically(temp / "user" / "pending", "x"));
    model->selectedRole().setValue(QVCollaboratorRoleViewer);
    model->searchTerm().setValue("late@example.com");
    auto added = receive(model->addSelectedContactAsCollaboratorCommand()->execute(Unit {}));
    EXPECT_TRUE(added.error);
    EXPECT_EQ(desk->invitationsSent("k1", "late@example.com"), 0u);
}

} // namespace

