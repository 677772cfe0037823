#include <app/sharing/invitation_outbox.h>
#include <app/sharing/share_view_model.h>

#include <app/accounts/authorizer.h>
#include <app/library/change_fate.h>

#include <platform/base/log_sink.h>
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

#include <atomic>
#include <mutex>
#include <string_view>
#include <tuple>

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

bool isRemoval(const httplib::Request& request)
{
    return request.path == "/api/presentations/share/unsubscribe/";
}

// The lines the process logs while one lives.
class LoggedLines final {
public:
    LoggedLines()
    {
        platform::base::setLogSink([this](platform::base::LogLevel, std::string_view line) {
            std::lock_guard guard(m_lock);
            m_lines.emplace_back(line);
        });
    }
    ~LoggedLines() { platform::base::setLogSink(nullptr); }
    std::size_t containing(const std::string& text)
    {
        std::lock_guard guard(m_lock);
        return static_cast<std::size_t>(
            std::count_if(m_lines.begin(), m_lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

constexpr const char* kPrivacyPath = "/api/presentations/privacy/";

// The privacy request of one kevra.
std::function<bool(const httplib::Request&)> isPrivacyRequestOf(const std::string& oid)
{
    return [oid](const httplib::Request& request) {
        if (request.path != kPrivacyPath)
            return false;
        std::string fields = "&" + request.body + "&";
        return fields.find("&id=" + oid + "&") != std::string::npos;
    };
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
            RouteGate::gated(testing::service::presentationRoutes(presentations), gate) });
        desk->putSharingInformation("k1", ownerOnly());
        // The sharing information tells the privacy and copyright the presentations hold.
        desk->setAnswerAmender([presentations = presentations](const std::string& oid, Json::Value& information) {
            auto kevra = presentations->kevra(oid);
            if (!kevra || information.isNull())
                return;
            information["public"] = kevra->privacy != "private";
            information["showcase_prohibited"] = kevra->privacy == "hidden" || kevra->privacy == "private";
            information["copyright"] = kevra->copyright;
        });
        shareService = QVShareService::create(session, *host);
        contactsService = QVContactsService::create(session, *host, *host);
        presentationService = QVPresentationService::create(session, *host, *host);
        signIn();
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
        outbox = QVInvitationOutbox::create(shareService, presentationService, std::make_shared<TestStorageLocator>(temp / "user" / "content"),
            authorizer);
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
    std::shared_ptr<QVShareViewModel> openDialog(const std::string& oid = "k1")
    {
        auto made = QVKevra::create();
        made->setDescriptor(*QVKevraDescriptor::modelWithDictionary({ { "localID", "L-" + oid }, { "oid", oid },
            { "xmlSchemaVersion", std::string("0") }, { "currentVersion", 1 }, { "ownerUserID", kMe }, { "isEditable", true } }));
        auto opened = QVShareViewModel::create(made, shareService, contactsService, presentationService, kevraManager, login, pasteboard, outbox);
        EXPECT_TRUE(testing::support::runMainUntil([&] { return opened->didFinishLoading().value(); }));
        return opened;
    }
    // The kevra's sharing information with only its owner, the signed-in user.
    static Json::Value ownerOnly()
    {
        auto information = SharingDesk::sharingInformation();
        information["is_owner"] = true;
        information["editors"].append(SharingDesk::collaborator(kMe, "me@example.com", 1));
        return information;
    }
    std::filesystem::path record() const { return temp / "user" / "pending" / "invitations.json"; }
    void signIn() { login->publish(*QVUserAccount::modelWithDictionary({ { "userID", kMe }, { "email", std::string("me@example.com") } })); }
    // The privacy and copyright the service holds for the kevra, as the dialog numbers them.
    std::pair<unsigned long, unsigned long> held(const std::string& oid = "k1") const
    {
        auto kevra = presentations->kevra(oid);
        if (!kevra)
            return { 99, 99 };
        unsigned long privacy = kevra->privacy == "private" ? QVSharingPrivacyMyCollaborators
            : kevra->privacy == "hidden"                    ? QVSharingPrivacyPeopleWithTheLink
                                                            : QVSharingPrivacyAnyone;
        return { privacy, static_cast<unsigned long>(kevra->copyright) };
    }
    std::pair<unsigned long, unsigned long> shown() const { return { model->privacy().value(), model->copyright().value() }; }
    // The privacy requests the service acted on.
    std::size_t privacyRequestsActedOn() const { return countWithPrefix(presentations->targets(), kPrivacyPath); }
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
// lists the address once. One whose request left and which the kevra does not list may have
// been sent (and its e-mail with it): it is not sent again by itself; the dialog shows the
// address as invited, and the user's inviting it again sends it.
TEST_F(InvitationOutboxTest, AnInvitationCutShortIsFinishedOnceAtTheNextStart)
{
    struct Case {
        const char* name;
        RouteGate::Hold cut;
        bool byDialog;   // finished by the kevra's next dialog rather than at the sign-in
        bool takenOff;   // the owner took the address off elsewhere before the next start
        bool undecided;  // left for the user: the kevra does not list it
        std::size_t sentAtStart; // invitations the service acted on after the next start
        std::size_t sentAtEnd;   // and once the user invited an undecided one again
    };
    const std::vector<Case> cases {
        { "never reached the service", RouteGate::Hold::beforeActing, false, false, true, 0, 1 },
        { "made, its answer lost", RouteGate::Hold::afterActing, false, false, false, 1, 1 },
        { "never reached the service, then the dialog", RouteGate::Hold::beforeActing, true, false, true, 0, 1 },
        { "made, its answer lost, then the dialog", RouteGate::Hold::afterActing, true, false, false, 1, 1 },
        { "made, its answer lost, then taken off", RouteGate::Hold::afterActing, false, true, true, 1, 2 },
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
        if (c.takenOff)
            desk->putSharingInformation("k1", ownerOnly());

        // Signed out meanwhile, the start finishes nothing: the kevra's next dialog does, before its list loads.
        if (c.byDialog)
            login->publish(std::nullopt);
        restart();
        gate->release();
        waitForScheduler(authorizer->scheduler());
        if (c.byDialog) {
            EXPECT_TRUE(std::filesystem::exists(record())) << "nobody signed in: nothing is finished";
        } else if (!c.undecided) {
            ASSERT_TRUE(testing::support::runMainUntil([&] { return !std::filesystem::exists(record()); }));
        }
        model = openDialog();
        login->publish(*QVUserAccount::modelWithDictionary({ { "userID", kMe }, { "email", std::string("me@example.com") } }));
        EXPECT_EQ(desk->invitationsSent("k1", email), c.sentAtStart) << "not sent again blind";
        if (c.undecided) {
            ASSERT_EQ(outbox->undecidedInvitations("k1").size(), 1u);
            auto invited = model->invitedContactEmails().value();
            EXPECT_EQ(std::count(invited.begin(), invited.end(), email), 1) << "shown as invited, for the user to decide";
            // The user invites it again: sent, once.
            model->selectedRole().setValue(QVCollaboratorRoleViewer);
            model->searchTerm().setValue(email);
            EXPECT_FALSE(receive(model->addSelectedContactAsCollaboratorCommand()->execute(Unit {})).error);
            ASSERT_TRUE(testing::support::runMainUntil([&] { return model->didFinishLoading().value(); }));
            EXPECT_TRUE(outbox->undecidedInvitations("k1").empty());
        }
        EXPECT_FALSE(std::filesystem::exists(record()));
        EXPECT_EQ(desk->invitationsSent("k1", email), c.sentAtEnd);
        auto emails = listed();
        EXPECT_EQ(std::count(emails.begin(), emails.end(), email), 1) << testing::PrintToString(emails);

        // A second start sends nothing more.
        auto sentBefore = desk->invitationsSent("k1", email);
        restart();
        waitForScheduler(authorizer->scheduler());
        model = openDialog();
        EXPECT_EQ(desk->invitationsSent("k1", email), sentBefore);
        desk->putSharingInformation("k1", ownerOnly());
    }
}

// A collaborator's removal is noted before it leaves; cut short, the next start sends it again
// while the kevra still lists the collaborator, and not once it no longer does.
TEST_F(InvitationOutboxTest, ARemovalCutShortIsFinishedAtTheNextStart)
{
    for (auto cut : { RouteGate::Hold::beforeActing, RouteGate::Hold::afterActing }) {
        SCOPED_TRACE(cut == RouteGate::Hold::beforeActing ? "never reached the service" : "made, its answer lost");
        auto information = ownerOnly();
        information["viewers"].append(SharingDesk::collaborator(50, "gone@example.com", 4));
        desk->putSharingInformation("k1", information);
        model = openDialog();
        ASSERT_EQ(listed().size(), 2u);
        gate->arm(cut, isRemoval);
        model->removeCollaboratorCommand()->execute(model->collaborators().value().at(1)).subscribe();
        ASSERT_TRUE(testing::support::runMainUntil([&] { return gate->isHolding(); }));
        EXPECT_TRUE(std::filesystem::exists(record()));

        restart();
        gate->release();
        ASSERT_TRUE(testing::support::runMainUntil([&] { return !std::filesystem::exists(record()); }));
        model = openDialog();
        EXPECT_EQ(listed(), std::vector<std::string>({ "me@example.com" }));
    }
}

// Two changes of one address in flight at once, the first held by a slow service that acts on
// it late: they reach it in the order the user made them, and end as the second asked.
TEST_F(InvitationOutboxTest, ARoleChangeThenARemovalEndAsTheUserMadeThem)
{
    auto information = ownerOnly();
    information["viewers"].append(SharingDesk::collaborator(50, "vi@example.com", 4));
    desk->putSharingInformation("k1", information);
    model = openDialog();
    ASSERT_EQ(listed().size(), 2u);
    auto viewer = model->collaborators().value().at(1);
    gate->arm(RouteGate::Hold::actingLate, isPermissionRequest);
    std::atomic<int> ended { 0 };
    auto count = [&] { ++ended; };
    model->setCollaboratorRoleCommand()->execute({ viewer, QVCollaboratorRoleEditor }).subscribe(nullptr, [&](const Error&) { count(); }, count);
    ASSERT_TRUE(testing::support::runMainUntil([&] { return gate->isHolding(); }));
    model->removeCollaboratorCommand()->execute(viewer).subscribe(nullptr, [&](const Error&) { count(); }, count);
    // Noted, and waiting for the role change's answer rather than on its way beside it.
    ASSERT_TRUE(testing::support::runMainUntil([&] { return outbox->pending().read().size() == 2; }));
    EXPECT_FALSE(outbox->pending().read()[1]["sent"].asBool());
    gate->release();
    ASSERT_TRUE(testing::support::runMainUntil([&] { return ended == 2; }));
    EXPECT_FALSE(std::filesystem::exists(record()));
    model = openDialog();
    EXPECT_EQ(listed(), std::vector<std::string>({ "me@example.com" }));
}

// A privacy or copyright change cut short at each point is on disk before it leaves and reaches
// the service at the next start (or the kevra's next dialog), once; the dialog then shows what the
// service holds, and a second start sends nothing more.
TEST_F(InvitationOutboxTest, APrivacyChangeCutShortIsFinishedAtTheNextStart)
{
    struct Case {
        const char* name;
        RouteGate::Hold cut;
        bool byDialog;        // finished by the kevra's next dialog rather than at the sign-in
        bool copyright;       // the duplicate check box rather than a level
        unsigned long wish;   // the level or the check box's number
        std::pair<unsigned long, unsigned long> ends; // privacy and copyright on the service
    };
    const std::vector<Case> cases {
        { "never reached the service", RouteGate::Hold::beforeActing, false, false, QVSharingPrivacyAnyone, { 0, 0 } },
        { "made, its answer lost", RouteGate::Hold::afterActing, false, false, QVSharingPrivacyPeopleWithTheLink, { 2, 0 } },
        { "its answer cut, made once the program gave up", RouteGate::Hold::cutActingLate, false, true, 1, { 3, 1 } },
        { "never reached the service, then the dialog", RouteGate::Hold::beforeActing, true, true, 1, { 3, 1 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        presentations->put({ .oid = "k1" }); // my collaborators, no copies
        model = openDialog();
        ASSERT_EQ(shown(), std::make_pair(3ul, 0ul));
        const auto actedBefore = privacyRequestsActedOn();
        gate->arm(c.cut, isPrivacyRequestOf("k1"));
        auto& command = c.copyright ? model->setCopyrightCommand() : model->setPrivacyCommand();
        command->execute(c.wish).subscribe();
        ASSERT_TRUE(testing::support::runMainUntil([&] { return gate->isHolding(); }));
        EXPECT_TRUE(std::filesystem::exists(record())) << "noted before the service answered";

        if (c.byDialog)
            login->publish(std::nullopt);
        restart();
        gate->release();
        gate->settle();
        waitForScheduler(authorizer->scheduler());
        if (c.byDialog) {
            EXPECT_TRUE(std::filesystem::exists(record())) << "nobody signed in: nothing is finished";
            EXPECT_EQ(held(), std::make_pair(3ul, 0ul));
        } else {
            ASSERT_TRUE(testing::support::runMainUntil([&] { return !std::filesystem::exists(record()); }));
        }
        model = openDialog();
        signIn();
        EXPECT_FALSE(std::filesystem::exists(record()));
        EXPECT_EQ(held(), c.ends);
        EXPECT_EQ(shown(), c.ends) << "the dialog shows what the service holds";
        EXPECT_EQ(model->lastSuccessfullySetPrivacy().value(), c.ends.first);
        EXPECT_LE(privacyRequestsActedOn() - actedBefore, 2u) << "once, and once more where its answer was lost";

        // A second start sends nothing more.
        auto acted = privacyRequestsActedOn();
        restart();
        waitForScheduler(authorizer->scheduler());
        model = openDialog();
        EXPECT_EQ(privacyRequestsActedOn(), acted);
        EXPECT_EQ(shown(), c.ends);
    }
}

// Two changes of one kevra's settings in flight at once, the first held by a slow service that
// acts on it late: the second waits for the first's answer, so they reach the service in the
// order the user made them. A third wish made while the second still waits takes its place: the
// second is never sent.
TEST_F(InvitationOutboxTest, TwoPrivacyChangesInFlightEndAsTheUserMadeThem)
{
    for (bool third : { false, true }) {
        SCOPED_TRACE(third ? "a third wish while the second waits" : "a level, then the check box");
        presentations->put({ .oid = "k1" });
        model = openDialog();
        const auto actedBefore = privacyRequestsActedOn();
        gate->arm(RouteGate::Hold::actingLate, isPrivacyRequestOf("k1"));
        std::atomic<int> ended { 0 };
        std::atomic<int> failed { 0 };
        auto count = [&] { ++ended; };
        model->setPrivacyCommand()->execute(QVSharingPrivacyAnyone).subscribe(nullptr, [&](const Error&) { ++failed; }, count);
        ASSERT_TRUE(testing::support::runMainUntil([&] { return gate->isHolding(); }));
        model->setCopyrightCommand()->execute(1ul).subscribe(nullptr, [&](const Error&) { ++failed; }, count);
        // Noted, and waiting for the first's answer rather than on its way beside it.
        ASSERT_TRUE(testing::support::runMainUntil([&] { return outbox->pending().read().size() == 2; }));
        EXPECT_FALSE(outbox->pending().read()[1]["sent"].asBool());
        std::pair<unsigned long, unsigned long> ends { 0, 1 };
        if (third) {
            auto oid = *QVKevraOID::oidWithString("k1");
            outbox->setPrivacyCopyright(QVSharingPrivacyPeopleWithTheLink, 1, oid).subscribe(nullptr, [&](const Error&) { ++failed; }, count);
            ASSERT_TRUE(testing::support::runMainUntil([&] { return outbox->pending().read().size() == 2; }));
            EXPECT_EQ(outbox->pending().read()[1]["settings"]["privacy"].asUInt(), 2u) << "the newest wish in the waiting one's place";
            ends = { 2, 1 };
        }
        gate->release();
        ASSERT_TRUE(testing::support::runMainUntil([&] { return ended == (third ? 3 : 2); }));
        gate->settle();
        EXPECT_EQ(failed, 0);
        EXPECT_FALSE(std::filesystem::exists(record()));
        EXPECT_EQ(held(), ends);
        EXPECT_EQ(privacyRequestsActedOn() - actedBefore, 2u) << "a wish replaced before it left is never sent";
        model = openDialog();
        EXPECT_EQ(shown(), ends);
    }
}

// A settings change whose answer was cut, carried out by the service only after a newer change
// of the same kevra succeeded: the newer is kept and sent once more at the next finish (the
// sign-in, or the kevra's next dialog), so the service ends with the newer settings. The older
// is never sent again, and a second start sends nothing more.
TEST_F(InvitationOutboxTest, AnOlderPrivacyChangeCarriedOutLateNeverOutlivesANewerOne)
{
    for (bool byDialog : { false, true }) {
        SCOPED_TRACE(byDialog ? "finished by the kevra's next dialog" : "finished at the next sign-in");
        presentations->put({ .oid = "k1" }); // my collaborators, no copies
        model = openDialog();
        const auto actedBefore = privacyRequestsActedOn();
        gate->arm(RouteGate::Hold::cutActingLate, isPrivacyRequestOf("k1"));
        EXPECT_TRUE(receive(model->setPrivacyCommand()->execute(QVSharingPrivacyAnyone)).error) << "its answer cut";
        EXPECT_FALSE(receive(model->setPrivacyCommand()->execute(QVSharingPrivacyPeopleWithTheLink)).error);
        ASSERT_EQ(held(), std::make_pair(2ul, 0ul));
        EXPECT_EQ(outbox->pending().read().size(), 1u) << "the newest wish alone, kept to be sent once more";
        EXPECT_EQ(outbox->pending().read()[0]["settings"]["privacy"].asUInt(), 2u);

        gate->release();
        gate->settle();
        ASSERT_EQ(held(), std::make_pair(0ul, 0ul)) << "the older one carried out late";

        if (byDialog) {
            model = openDialog();
        } else {
            restart();
            waitForScheduler(authorizer->scheduler());
            ASSERT_TRUE(testing::support::runMainUntil([&] { return !std::filesystem::exists(record()); }));
            model = openDialog();
        }
        EXPECT_FALSE(std::filesystem::exists(record()));
        EXPECT_EQ(held(), std::make_pair(2ul, 0ul));
        EXPECT_EQ(shown(), std::make_pair(2ul, 0ul)) << "the dialog shows what the service holds";
        EXPECT_EQ(privacyRequestsActedOn() - actedBefore, 3u) << "the older once, late; the newer once and once more";

        // A second start sends nothing more.
        auto acted = privacyRequestsActedOn();
        restart();
        waitForScheduler(authorizer->scheduler());
        model = openDialog();
        EXPECT_EQ(privacyRequestsActedOn(), acted);
        EXPECT_EQ(held(), std::make_pair(2ul, 0ul));
    }
}

// Settings an earlier program kept beside newer ones of the same kevra (the older sent, its
// fate untold) are never sent over the newer at the next finish: the newest wish alone goes.
TEST_F(InvitationOutboxTest, AnOlderPrivacyChangeKeptBesideANewerOneIsNotSentAgain)
{
    presentations->put({ .oid = "k1" });
    login->publish(std::nullopt);
    restart();
    Json::Value records(Json::arrayValue);
    for (auto [id, privacy, sent] : { std::tuple { "older", 0u, true }, std::tuple { "newer", 2u, false } }) {
        Json::Value record(Json::objectValue);
        record["oid"] = "k1";
        record["settings"]["privacy"] = privacy;
        record["settings"]["copyright"] = 1u;
        record["id"] = id;
        record["sent"] = sent;
        records.append(record);
    }
    ASSERT_TRUE(outbox->pending().write(records));
    const auto actedBefore = privacyRequestsActedOn();
    signIn();
    ASSERT_TRUE(testing::support::runMainUntil([&] { return !std::filesystem::exists(record()); }));
    waitForScheduler(authorizer->scheduler());
    EXPECT_EQ(held(), std::make_pair(2ul, 1ul));
    EXPECT_EQ(privacyRequestsActedOn() - actedBefore, 1u) << "the older is not sent";
}

// At the next sign-in each kevra's settings are finished without waiting for another kevra's:
// one held by a slow service holds none back, and one refused for good (its kevra gone from the
// service) ends, is said once in the log, and lets the other through.
TEST_F(InvitationOutboxTest, AtTheNextStartNoKevrasPrivacyChangeWaitsForAnothers)
{
    for (bool gone : { false, true }) {
        SCOPED_TRACE(gone ? "the first kevra gone from the service" : "the first kevra's service slow");
        presentations->put({ .oid = "k1" });
        presentations->put({ .oid = "k2" });
        desk->putSharingInformation("k2", ownerOnly());
        // Each change cut before it reached the service, while nobody is signed in at the next start.
        for (const std::string oid : { "k2", "k1" }) {
            model = openDialog(oid);
            gate->arm(RouteGate::Hold::beforeActing, isPrivacyRequestOf(oid));
            model->setPrivacyCommand()->execute(QVSharingPrivacyAnyone).subscribe();
            ASSERT_TRUE(testing::support::runMainUntil([&] { return gate->isHolding(); }));
            login->publish(std::nullopt);
            restart();
            gate->release();
            gate->settle();
        }
        ASSERT_EQ(outbox->pending().read().size(), 2u);
        LoggedLines logged;
        std::mutex refusalLock;
        std::vector<QVRefusedRemoteOperation> refusals;
        auto told = outbox->refusedChanges().subscribe([&](const QVRefusedRemoteOperation& refusal) {
            std::lock_guard guard(refusalLock);
            refusals.push_back(refusal);
        });
        if (gone) {
            ASSERT_FALSE(receive(presentationService->deleteKevraWithOID("k2")).error);
        } else {
            gate->arm(RouteGate::Hold::actingLate, isPrivacyRequestOf("k2"));
        }

        signIn();
        ASSERT_TRUE(testing::support::runMainUntil([&] { return held("k1").first == QVSharingPrivacyAnyone; }));
        if (!gone) {
            EXPECT_EQ(held("k2").first, QVSharingPrivacyMyCollaborators) << "the other kevra's went first, while this one's waited";
            gate->release();
        }
        ASSERT_TRUE(testing::support::runMainUntil([&] { return !std::filesystem::exists(record()); }));
        gate->settle();
        waitForScheduler(authorizer->scheduler());
        if (!gone) {
            EXPECT_EQ(held("k2").first, QVSharingPrivacyAnyone);
        }
        EXPECT_EQ(logged.containing("refused a kevra's privacy change for good"), gone ? 1u : 0u);
        {
            std::lock_guard guard(refusalLock);
            ASSERT_EQ(refusals.size(), gone ? 1u : 0u) << "told once, to be shown";
            if (gone) {
                EXPECT_EQ(refusals[0].kind, QVRefusedChangeKind::privacy);
                EXPECT_EQ(refusals[0].oid, "k2");
            }
        }
        told.dispose();
        model = openDialog();
        EXPECT_EQ(shown().first, QVSharingPrivacyAnyone);
    }
}

// A change the service refuses for good leaves its record and is told once, by its kind and
// its kevra, whatever its kind; finishing afterwards sends and tells nothing more.
TEST_F(InvitationOutboxTest, AChangeRefusedForGoodIsToldOnce)
{
    auto information = ownerOnly();
    information["viewers"].append(SharingDesk::collaborator(50, "vi@example.com", 4));
    desk->putSharingInformation("k1", information);
    presentations->put({ .oid = "k2" });
    ASSERT_FALSE(receive(presentationService->deleteKevraWithOID("k2")).error);
    std::mutex refusalLock;
    std::vector<QVRefusedRemoteOperation> refusals;
    auto told = outbox->refusedChanges().subscribe([&](const QVRefusedRemoteOperation& refusal) {
        std::lock_guard guard(refusalLock);
        refusals.push_back(refusal);
    });
    auto k1 = *QVKevraOID::oidWithString("k1");
    struct Case {
        const char* name;
        const char* route; // the sharing route refusing, none for the privacy of a kevra gone
        int status;
        std::function<bool()> failed;
        QVRefusedChangeKind kind;
        const char* oid;
    };
    const std::vector<Case> cases {
        { "an invitation", "setpermission", 403, [&] { return receive(outbox->setPermissions(2, "no@example.com", k1)).error.has_value(); },
            QVRefusedChangeKind::collaborators, "k1" },
        { "a role change", "setpermission", 422, [&] { return receive(outbox->setPermissions(1, "vi@example.com", k1)).error.has_value(); },
            QVRefusedChangeKind::collaborators, "k1" },
        { "a removal", "unsubscribe", 410, [&] { return receive(outbox->removeCollaborator(50, "vi@example.com", k1)).error.has_value(); },
            QVRefusedChangeKind::collaborators, "k1" },
        { "the privacy of a kevra gone", nullptr, 404,
            [&] { return receive(outbox->setPrivacyCopyright(0, 0, *QVKevraOID::oidWithString("k2"))).error.has_value(); },
            QVRefusedChangeKind::privacy, "k2" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.route)
            desk->setAnswer(c.route, testing::service::CannedAnswer { c.status, "{}" });
        EXPECT_TRUE(c.failed());
        if (c.route)
            desk->setAnswer(c.route, std::nullopt);
        EXPECT_FALSE(std::filesystem::exists(record()));
        ASSERT_TRUE(testing::support::runMainUntil([&] {
            std::lock_guard guard(refusalLock);
            return !refusals.empty();
        }));
        EXPECT_FALSE(receive(outbox->finishPending()).error);
        std::lock_guard guard(refusalLock);
        ASSERT_EQ(refusals.size(), 1u) << "told once";
        EXPECT_EQ(refusals[0].kind, c.kind);
        EXPECT_EQ(refusals[0].oid, c.oid);
        EXPECT_EQ(qv_HTTPStatusOfError(refusals[0].error), c.status);
        refusals.clear();
    }
    told.dispose();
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

