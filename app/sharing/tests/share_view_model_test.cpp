/*
 * Drives the view model behind the sharing dialog from end to end, with real service clients
 * talking to a local HTTP service. Creating a model starts its first load, and the tests pump the
 * main queue until the published values settle. They then run the model's commands and compare
 * four traces: the values shown, the requests sent, the calls made to the library and the delegate
 * events in order. The delegate, the desk and the library double are shared by the models of one
 * test, so events and counts build up unless a test clears them or takes a baseline.
 */
#include <app/sharing/present_link.h>
#include <app/sharing/share_view_model.h>

#include <app/accounts/authorizer.h>
#include <app/foundation/values/url_helpers.h>

#include <app/foundation/values/file_manager.h>
#include <app/library/kevra_conflict_checker.h>
#include <app/library/kevra_manager.h>
#include <app/library/kevra_pure_merger.h>
#include <app/library/kevra_storage_utils.h>

#include <platform/reactive/scheduler.h>
#include <platform/ui/pasteboard.h>
#include <testing/foundation/service_fixture.h>
#include <testing/foundation/signal_outcome.h>
#include <testing/foundation/switched_connection.h>
#include <testing/foundation/test_login_manager.h>
#include <testing/foundation/test_storage_locator.h>
#include <testing/service/presentation_routes.h>
#include <testing/service/sharing_routes.h>

#include "support/sharing_service_fixture.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace pf = platform::foundation;
using platform::reactive::Unit;
using testing::service::CannedAnswer;
using testing::service::PresentationDesk;
using testing::service::SharingDesk;

namespace {

// Each event as one line: its name and the arguments that tell events apart.
class RecordingDelegate final : public QVShareViewModelEventDelegate {
public:
    // Events of every model that has this delegate land in this one list, in the order in which
    // they were raised.
    std::vector<std::string> events;

    void shareViewModelWillChangePrivacyForKevraWithDescriptor(const QVShareViewModel&, unsigned long p, const QVKevraDescriptor&) override
    {
        add("willChangePrivacy", p);
    }
    void shareViewModelWillChangeCopyrightForKevraWithDescriptor(const QVShareViewModel&, unsigned long c, const QVKevraDescriptor&) override
    {
        add("willChangeCopyright", c);
    }
    void shareViewModelDidStartChangingPrivacyCopyrightForKevraWithDescriptor(const QVShareViewModel&, unsigned long p, unsigned long c,
        const QVKevraDescriptor&) override
    {
        add("didStartChangingPrivacy", p, c);
    }
    void shareViewModelDidFinishChangingPrivacyCopyrightForKevraWithDescriptor(const QVShareViewModel&, unsigned long p, unsigned long c,
        const QVKevraDescriptor&) override
    {
        add("didFinishChangingPrivacy", p, c);
    }
    // The error is left out of the recorded line. A test that cares about it has to read it from
    // the signal the command returned.
    void shareViewModelDidFailToChangePrivacyCopyrightForKevraWithDescriptorError(const QVShareViewModel&, unsigned long p, unsigned long c,
        const QVKevraDescriptor&, const Error&) override
    {
        add("didFailToChangePrivacy", p, c);
    }
    void shareViewModelDidCopyShareLinkForKevraDescriptor(const QVShareViewModel&, const QVKevraDescriptor&) override { add("didCopyShareLink"); }
    // An addition may have no contact id, as with a typed address, and the line then ends in
    // "none". The removal and role events carry a plain id, since they concern somebody already
    // listed.
    void shareViewModelWillAddCollaboratorWithRoleEmailContactIDToKevraWithDescriptor(const QVShareViewModel&, long role, const std::string& email,
        std::optional<std::uint64_t> id, const QVKevraDescriptor&) override
    {
        add("willAdd", role, email, id);
    }
    void shareViewModelDidStartAddingCollaboratorWithRoleEmailContactIDToKevraWithDescriptor(const QVShareViewModel&, long role,
        const std::string& email, std::optional<std::uint64_t> id, const QVKevraDescriptor&) override
    {
        add("didStartAdding", role, email, id);
    }
    void shareViewModelDidFinishAddingCollaboratorWithRoleEmailContactIDToKevraWithDescriptor(const QVShareViewModel&, long role,
        const std::string& email, std::optional<std::uint64_t> id, const QVKevraDescriptor&) override
    {
        add("didFinishAdding", role, email, id);
    }
    void shareViewModelDidFailToAddCollaboratorWithRoleEmailContactIDToKevraWithDescriptorError(const QVShareViewModel&, long role,
        const std::string& email, std::optional<std::uint64_t> id, const QVKevraDescriptor&, const Error&) override
    {
        add("didFailToAdd", role, email, id);
    }
    void shareViewModelWillRemoveCollaboratorWithRoleEmailContactIDFromKevraWithDescriptor(const QVShareViewModel&, long role,
        const std::string& email, std::uint64_t id, const QVKevraDescriptor&) override
    {
        add("willRemove", role, email, id);
    }
    void shareViewModelDidStartRemovingCollaboratorWithRoleEmailContactIDFromKevraWithDescriptor(const QVShareViewModel&, long role,
        const std::string& email, std::uint64_t id, const QVKevraDescriptor&) override
    {
        add("didStartRemoving", role, email, id);
    }
    void shareViewModelDidFinishRemovingCollaboratorWithRoleEmailContactIDFromKevraWithDescriptor(const QVShareViewModel&, long role,
        const std::string& email, std::uint64_t id, const QVKevraDescriptor&) override
    {
        add("didFinishRemoving", role, email, id);
    }
    void shareViewModelDidFailToRemoveCollaboratorWithRoleEmailContactIDFromKevraWithDescriptorError(const QVShareViewModel&, long role,
        const std::string& email, std::uint64_t id, const QVKevraDescriptor&, const Error&) override
    {
        add("didFailToRemove", role, email, id);
    }
    void shareViewModelWillChangeOldRoleToNewRoleForCollaboratorWithEmailContactIDForKevraWithDescriptor(const QVShareViewModel&, long from,
        long to, const std::string& email, std::uint64_t id, const QVKevraDescriptor&) override
    {
        add("willChangeRole", from, to, email, id);
    }
    void shareViewModelDidStartChangingOldRoleToNewRoleForCollaboratorWithEmailContactIDForKevraWithDescriptor(const QVShareViewModel&, long from,
        long to, const std::string& email, std::uint64_t id, const QVKevraDescriptor&) override
    {
        add("didStartChangingRole", from, to, email, id);
    }
    void shareViewModelDidFinishChangingOldRoleToNewRoleForCollaboratorWithEmailContactIDForKevraWithDescriptor(const QVShareViewModel&, long from,
        long to, const std::string& email, std::uint64_t id, const QVKevraDescriptor&) override
    {
        add("didFinishChangingRole", from, to, email, id);
    }
    void shareViewModelDidFailToChangeOldRoleToNewRoleForCollaboratorWithEmailContactIDForKevraWithDescriptorError(const QVShareViewModel&,
        long from, long to, const std::string& email, std::uint64_t id, const QVKevraDescriptor&, const Error&) override
    {
        add("didFailToChangeRole", from, to, email, id);
    }

private:
    template <typename... A>
    void add(const char* name, const A&... arguments)
    {
        std::ostringstream line;
        line << name;
        ((line << ' ' << text(arguments)), ...);
        events.push_back(line.str());
    }
    template <typename A>
    static std::string text(const A& value)
    {
        std::ostringstream out;
        out << value;
        return out.str();
    }
    // Overload resolution prefers this function to the template for an optional id. The template
    // would not compile for it, because an optional has no stream output.
    static std::string text(const std::optional<std::uint64_t>& value) { return value ? std::to_string(*value) : "none"; }
};

class ShareViewModelTest : public SharingServiceTest {
protected:
    // Builds a kevra owned by the logged-in user with the fixed local id "L1", which several tests
    // look for in the library calls. Passing nullopt leaves out the server id, as for a kevra that
    // has not been uploaded.
    static std::shared_ptr<const QVKevra> kevra(std::optional<std::string> oid = "k1", unsigned privacy = QVKevraPrivacyPrivate, bool copiable = false)
    {
        auto made = QVKevra::create();
        pf::PropertyDictionary fields { { "localID", std::string("L1") }, { "xmlSchemaVersion", std::string("0") }, { "currentVersion", 1 },
            { "ownerUserID", kMe }, { "privacy", static_cast<std::int64_t>(privacy) }, { "isCopiable", copiable }, { "isEditable", true } };
        if (oid)
            fields.emplace("oid", *oid);
        made->setDescriptor(*QVKevraDescriptor::modelWithDictionary(fields));
        return made;
    }

    // The default argument is evaluated at each call, so models made without an argument do not
    // share a kevra. The main queue is not pumped between creating the model and setting its
    // delegate.
    std::shared_ptr<QVShareViewModel> makeModel(std::shared_ptr<const QVKevra> of = kevra())
    {
        auto model = QVShareViewModel::create(std::move(of), shareService, contactsService, presentationService, kevraManager, login, pasteboard);
        model->setEventDelegate(delegate);
        return model;
    }
    // Waits for the first load to end and requires that it brought information. The event list is
    // cleared last, so a test starts with an empty one, but this also drops the events of any
    // model made earlier in the same test.
    std::shared_ptr<QVShareViewModel> loadedModel(std::shared_ptr<const QVKevra> of = kevra())
    {
        auto model = makeModel(std::move(of));
        EXPECT_TRUE(testing::support::runMainUntil([&] { return model->didFinishLoading().value(); }));
        EXPECT_TRUE(model->sharingInfo().value());
        delegate->events.clear();
        return model;
    }

    // Counts by prefix, so "/api/presentations/" covers every request below that path. Most
    // callers take the count before an action and compare it afterwards, because loading a model
    // has already produced requests.
    std::size_t requestsTo(const std::string& prefix) const
    {
        std::vector<std::string> paths;
        for (const auto& request : service->requests())
            paths.push_back(request.path);
        return countWithPrefix(paths, prefix);
    }
    // The last request to the path, as its sorted form fields.
    std::set<std::string> formOfLast(const std::string& path) const
    {
        std::set<std::string> pairs;
        auto requests = service->requests();
        for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
            if (it->path != path)
                continue;
            std::stringstream in(it->body);
            std::string pair;
            while (std::getline(in, pair, '&'))
                pairs.insert(pair);
            break;
        }
        return pairs;
    }
    QVQDCollaborator collaboratorWithEmail(const QVShareViewModel& model, const std::string& email) const
    {
        for (const auto& c : model.collaborators().value())
            if (c.email() == email)
                return c;
        // Marks the test as failed but still returns a collaborator with the wanted address,
        // because the function has to return a value.
        ADD_FAILURE() << "no collaborator " << email;
        return *QVQDCollaborator::modelWithDictionary({ { "email", email } });
    }

    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(ShareViewModelTest, LoadingPublishesTheInformationAndAFailedReloadKeepsIt)
{
    auto model = makeModel();
    // Nothing has been delivered yet, as the main queue has not run since the model was created.
    EXPECT_FALSE(model->didFinishLoading().value());
    EXPECT_FALSE(model->sharingInfoAvailable().value());
    ASSERT_TRUE(testing::support::runMainUntil([&] { return model->didFinishLoading().value(); }));
    ASSERT_TRUE(model->sharingInfoAvailable().value());
    EXPECT_EQ(model->privacy().value(), QVSharingPrivacyPeopleWithTheLink);
    EXPECT_EQ(model->lastSuccessfullySetPrivacy().value(), QVSharingPrivacyPeopleWithTheLink);
    EXPECT_EQ(model->copyright().value(), 1u);
    EXPECT_TRUE(model->isOwner().value());
    EXPECT_TRUE(model->isCollaborator().value());
    ASSERT_TRUE(model->loggedInCollaborator().value());
    EXPECT_EQ(model->loggedInCollaborator().value()->email(), "me@example.com");

    // A map keyed by address would hide a person listed twice. The check for a size of 3 at the
    // end of the test covers that.
    std::map<std::string, long> roles;
    for (const auto& c : model->collaborators().value())
        roles[*c.email()] = c.role();
    EXPECT_EQ(roles, (std::map<std::string, long> { { "me@example.com", 1 }, { "ed@example.com", 2 }, { "vi@example.com", 4 } }))
        << "one entry per address, the editor's role winning";

    desk->setAnswer("sharing_info", CannedAnswer { 500, "{}" });
    // The flag falls at the call itself, before anyone has subscribed to the returned signal. It
    // rises again when the reload fails: it tells that a load has ended, not that it succeeded.
    // The collaborators of the earlier load stay in place.
    auto reload = model->refreshSharingInfo();
    EXPECT_FALSE(model->didFinishLoading().value()) << "false as soon as it is asked";
    EXPECT_TRUE(receive(reload).error);
    EXPECT_TRUE(model->didFinishLoading().value());
    EXPECT_EQ(model->collaborators().value().size(), 3u);
}

TEST_F(ShareViewModelTest, ALoadThatDoesNotAnswerEndsAfterTenSeconds)
{
    // The hold has to be set before the model exists, since creating the model already asks for
    // the information.
    desk->holdSharingInformation();
    auto model = makeModel();
    std::optional<Error> failure;
    auto load = model->refreshSharingInfo().subscribe(nullptr, [&](const Error& error) { failure = error; });
    // The two steps bracket the limit. At 9.9 seconds the load is still open, and at 10 it ends
    // with the timeout error while no information is published.
    advance(9.9);
    EXPECT_FALSE(model->didFinishLoading().value());
    advance(0.1);
    EXPECT_TRUE(model->didFinishLoading().value());
    EXPECT_FALSE(model->sharingInfo().value());
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->matches(platform::reactive::kSignalErrorDomain, platform::reactive::kSignalErrorTimedOut)) << failure->description();
    // The answer is held until the checks are done, so it cannot end the load before the limit
    // does.
    desk->releaseSharingInformation();
}

TEST_F(ShareViewModelTest, AKevraNeverUploadedReportsAFailedLoadWithoutAsking)
{
    // Without a server id there is no address to ask, so loading ends with no information and no
    // request below "/api/presentations/".
    auto model = makeModel(kevra(std::nullopt));
    ASSERT_TRUE(testing::support::runMainUntil([&] { return model->didFinishLoading().value(); }));
    EXPECT_FALSE(model->sharingInfo().value());
    EXPECT_EQ(requestsTo("/api/presentations/"), 0u);
    // Changing the privacy needs the server id as well, and fails with a code of its own.
    auto privacy = receive(model->setPrivacyCommand()->execute(0ul));
    ASSERT_TRUE(privacy.error);
    EXPECT_TRUE(privacy.error->matches(kQVShareViewModelErrorDomain, QVShareViewModelErrorNoServerID));
}

TEST_F(ShareViewModelTest, TheDialogStartsFromTheDescriptorsPrivacyAndCopyright)
{
    // With the answer held back, the values seen below can come from the descriptor alone.
    desk->holdSharingInformation();
    struct Case {
        unsigned local;
        bool copiable;
        unsigned long privacy;
        unsigned long copyright;
    };
    const Case cases[] = { { 0, true, 0, 1 }, { 1, false, 0, 0 }, { 2, false, 2, 0 }, { 3, true, 3, 1 }, { 4, false, 0, 0 } };
    for (const auto& c : cases) {
        auto model = makeModel(kevra("k1", c.local, c.copiable));
        EXPECT_EQ(model->privacy().value(), c.privacy) << c.local;
        EXPECT_EQ(model->copyright().value(), c.copyright) << c.local;
    }
    desk->releaseSharingInformation();
}

TEST_F(ShareViewModelTest, TheShareLinkCarriesTheCampaignParameters)
{
    struct Case {
        const char* landing;
        const char* base;
        std::map<std::string, std::string> query;
    };
    // Parameters already in the link are kept, except that an existing "rc" is replaced: "rc=old"
    // becomes "rc=ex0share" and "utm_source=x" stays. Queries are compared as decoded maps, so
    // "a%20b" is expected as "a b" and the order of the parameters does not matter.
    const Case cases[] = {
        { "https://kevra.com/s/abc?utm_source=x&rc=old", "https://kevra.com/s/abc?",
            { { "utm_source", "x" }, { "utm_campaign", "share" }, { "utm_medium", "copy" }, { "rc", "ex0share" } } },
        { "https://kevra.com/s/abc", "https://kevra.com/s/abc?", { { "utm_campaign", "share" }, { "utm_medium", "copy" }, { "rc", "ex0share" } } },
        { "https://kevra.com/s/abc?t=a%20b#top", "https://kevra.com/s/abc?",
            { { "t", "a b" }, { "utm_campaign", "share" }, { "utm_medium", "copy" }, { "rc", "ex0share" } } },
    };
    for (const auto& c : cases) {
        auto link = qv_shareLinkURL(*pf::URL::parse(c.landing));
        // Searching backwards from position 0 can match at the very start only, so this is a test
        // for the beginning of the text.
        EXPECT_EQ(link.absoluteString().rfind(c.base, 0), 0u) << link.absoluteString();
        EXPECT_EQ(qv_parameterDictionary(link), c.query) << link.absoluteString();
    }
    // The fragment stays a fragment after the parameters have been added and does not end up
    // inside the query.
    EXPECT_EQ(qv_shareLinkURL(*pf::URL::parse("https://kevra.com/s/abc?t=1#top")).fragment(), "top");

    auto model = makeModel();
    EXPECT_FALSE(model->shareLinkCommand()->isEnabled()) << "no link before the information arrives";
    // The command becomes available once the loaded information has given the model a link to
    // copy.
    ASSERT_TRUE(testing::support::runMainUntil([&] { return model->shareLinkCommand()->isEnabled(); }));
    receive(model->shareLinkCommand()->execute(Unit {}));
    EXPECT_EQ(board->stringForType(), model->shareLinkURL().value()->absoluteString());
    EXPECT_EQ(delegate->events, std::vector<std::string> { "didCopyShareLink" });
}

TEST_F(ShareViewModelTest, PrivacyAndCopyrightChangeAtOnceAndFallBackWhenRefused)
{
    auto model = loadedModel();
    auto privacy = model->setPrivacyCommand()->execute(QVSharingPrivacyMyCollaborators);
    // No main queue run lies between execute() and this check, so the new value must be set inside
    // the call.
    EXPECT_EQ(model->privacy().value(), QVSharingPrivacyMyCollaborators) << "shown before the service answers";
    EXPECT_TRUE(receive(privacy).completed);
    EXPECT_EQ(formOfLast("/api/presentations/privacy/"), (std::set<std::string> { "copyright=1", "id=k1", "privacy=private" }));
    EXPECT_EQ(model->lastSuccessfullySetPrivacy().value(), QVSharingPrivacyMyCollaborators);
    // After the service has agreed, the library is asked to store the same change. The two named
    // fields tell it which parts of the descriptor are meant.
    ASSERT_EQ(kevraManager->updates.size(), 1u);
    EXPECT_EQ(kevraManager->updates[0].fields, (std::vector<std::string> { "privacy", "isCopiable" }));
    EXPECT_EQ(kevraManager->updates[0].localID, "L1");
    EXPECT_EQ(kevraManager->updates[0].descriptor.privacy(), QVKevraPrivacyPrivate);
    EXPECT_TRUE(kevraManager->updates[0].descriptor.isCopiable());

    EXPECT_TRUE(receive(model->setCopyrightCommand()->execute(0ul)).completed);
    EXPECT_FALSE(kevraManager->updates.back().descriptor.isCopiable());
    EXPECT_EQ(delegate->events, (std::vector<std::string> { "willChangePrivacy 3", "didStartChangingPrivacy 3 1", "didFinishChangingPrivacy 3 1",
                                    "willChangeCopyright 0", "didStartChangingPrivacy 3 0", "didFinishChangingPrivacy 3 0" }));

    delegate->events.clear();
    // From here on the service refuses. The new privacy is still shown at once, then the last
    // confirmed one returns.
    presentations->setAnswer(CannedAnswer { 500, "{}" });
    auto refused = model->setPrivacyCommand()->execute(QVSharingPrivacyAnyone);
    EXPECT_EQ(model->privacy().value(), QVSharingPrivacyAnyone);
    EXPECT_TRUE(receive(refused).error);
    EXPECT_EQ(model->privacy().value(), QVSharingPrivacyMyCollaborators) << "back to the last confirmed value";
    EXPECT_EQ(model->copyright().value(), 0u);
    // The count stays at the two earlier updates, so a refused change does not reach the stored
    // descriptor.
    EXPECT_EQ(kevraManager->updates.size(), 2u);
    EXPECT_EQ(delegate->events, (std::vector<std::string> { "willChangePrivacy 0", "didStartChangingPrivacy 0 0", "didFailToChangePrivacy 0 0" }));
}

TEST_F(ShareViewModelTest, ContactsMatchByNameOrAddressIgnoringCaseAndAccents)
{
    Json::Value contacts;
    contacts["message"] = "ok";
    // The second contact has no name, and its "name" field is left out below, so it can be found
    // by its address alone.
    for (auto [id, name, email] : { std::tuple { 1, "Zoë Adams", "zoe@example.com" }, std::tuple { 2, "", "ada@lovelace.org" },
             std::tuple { 3, "Bob", "bob@example.com" } }) {
        Json::Value contact;
        contact["id"] = id;
        contact["email"] = email;
        if (*name)
            contact["name"] = name;
        contacts["data"].append(contact);
    }
    // The contacts are set up before the model is created, so they are in place whenever it
    // fetches them.
    desk->putContactsAnswer(contacts);
    auto model = loadedModel();
    // A missing result and an empty one look the same through this helper. The wait in the loop
    // therefore also asks for has_value().
    auto emails = [&] {
        std::vector<std::string> found;
        for (const auto& contact : model->matchingContacts().value().value_or(std::vector<QVContact> {}))
            found.push_back(contact.email());
        return found;
    };
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        { "ZOE", { "zoe@example.com" } },
        { "ada", { "zoe@example.com", "ada@lovelace.org" } },
        { "example", { "zoe@example.com", "bob@example.com" } },
        { "nobody", {} },
        { "", {} },
    };
    for (const auto& [term, expected] : cases) {
        model->searchTerm().setValue(std::string(term));
        ASSERT_TRUE(testing::support::runMainUntil([&] { return model->matchingContacts().value().has_value() && emails() == expected; }))
            << term;
    }
    model->searchTerm().setValue("bob");
    ASSERT_TRUE(testing::support::runMainUntil([&] { return emails() == std::vector<std::string> { "bob@example.com" }; }));
    model->searchTerm().setValue(std::nullopt);
    // Draining the queue gives a late update the chance to arrive. Without it the check would pass
    // merely because nothing had run yet.
    testing::support::drainMain();
    EXPECT_EQ(emails(), std::vector<std::string> { "bob@example.com" }) << "clearing the term keeps the matches";

    desk->setAnswer("contacts", CannedAnswer { 500, "{}" });
    auto offline = loadedModel();
    offline->searchTerm().setValue("bob");
    // A failed fetch still publishes a list, so waiting for a value ends and the list can be
    // checked for being empty.
    ASSERT_TRUE(testing::support::runMainUntil([&] { return offline->matchingContacts().value().has_value(); }));
    EXPECT_TRUE(offline->matchingContacts().value()->empty()) << "a failed fetch suggests nobody";
}

TEST_F(ShareViewModelTest, AddingNeedsARoleTheUserMayGrantAndAnAddress)
{
    struct Case {
        const char* name;
        long role;
        bool canView;
        bool canEdit;
        const char* typed;
        bool picked;
        bool enabled;
    };
    // Role 4 depends on the permission to invite viewers and role 2 on the one to invite editors.
    // Roles 3 and 0 stay disabled even with both permissions. The last two rows differ only in the
    // picked contact, whose address counts in place of the unfinished "new@" still in the search
    // field.
    const Case cases[] = {
        { "viewer, may invite viewers", 4, true, false, "new@example.com", false, true },
        { "viewer, may not", 4, false, true, "new@example.com", false, false },
        { "editor, may invite editors", 2, false, true, "new@example.com", false, true },
        { "editor, may not", 2, true, false, "new@example.com", false, false },
        { "commenter, never", 3, true, true, "new@example.com", false, false },
        { "no role", 0, true, true, "new@example.com", false, false },
        { "typed address not valid", 4, true, true, "new@", false, false },
        { "the same, picked from the suggestions", 4, true, true, "new@", true, true },
    };
    for (const auto& c : cases) {
        auto json = information(true);
        json["can_invite_for_view"] = c.canView;
        json["can_invite_for_edit"] = c.canEdit;
        // The permissions are read from the loaded information, so they have to be on the desk
        // before the model is made.
        desk->putSharingInformation("k1", json);
        auto model = loadedModel();
        model->selectedRole().setValue(c.role);
        model->searchTerm().setValue(std::string(c.typed));
        if (c.picked)
            model->selectedContact().setValue(*QVContact::modelWithDictionary({ { "email", std::string("new@example.com") } }));
        // The main queue is not run after the values are set, so the command's state has to follow
        // them directly.
        EXPECT_EQ(model->addSelectedContactAsCollaboratorCommand()->isEnabled(), c.enabled) << c.name;
    }
}

TEST_F(ShareViewModelTest, AnAddressWithoutAnAccountIsInvitedAndListedOnceAccepted)
{
    Json::Value known;
    known["core_collaborate"] = true;
    known["brio_collaborate"] = true;
    // Bob's is the one address for which this test registers capabilities, and that makes him
    // somebody with an account. The other addresses go through the invitation path.
    desk->putCapabilities("bob@example.com", known);
    auto model = loadedModel();
    // Sets the role and the address as the dialog would, runs the command and waits for its end,
    // so the requests and events can be checked right after it returns.
    auto add = [&](const std::string& email, long role) {
        model->selectedRole().setValue(role);
        model->searchTerm().setValue(email);
        return receive(model->addSelectedContactAsCollaboratorCommand()->execute(Unit {}));
    };

    auto loads = requestsTo("/api/presentations/k1/sharing_info/");
    EXPECT_TRUE(add("new@example.com", QVCollaboratorRoleViewer).completed);
    // Viewer is role 4 for the model but travels as "0,2", and editor, role 2, travels as "1,0" in
    // the next step. The role number and the permission flag are different scales.
    EXPECT_EQ(formOfLast("/api/presentations/setpermission/"),
        (std::set<std::string> { "id=k1", "list=0%2C2", "send_invitation=true", "target_user_email=new%40example.com" }));
    EXPECT_EQ(model->invitedContactEmails().value(), std::vector<std::string> { "new@example.com" });
    EXPECT_EQ(requestsTo("/api/presentations/k1/sharing_info/"), loads + 1) << "reloaded after the change";
    EXPECT_EQ(delegate->events, (std::vector<std::string> { "willAdd 4 new@example.com none", "didStartAdding 4 new@example.com none",
                                    "didFinishAdding 4 new@example.com none" }));

    EXPECT_TRUE(add("bob@example.com", QVCollaboratorRoleEditor).completed);
    EXPECT_TRUE(formOfLast("/api/presentations/setpermission/").count("list=1%2C0"));
    EXPECT_EQ(model->invitedContactEmails().value().size(), 1u) << "an address with an account is no invitation";

    // The failure now lies in the last step, the permission request. The address is not added to
    // the invited ones and no reload follows, which is why the load count is taken afresh.
    desk->setAnswer("setpermission", CannedAnswer { 500, "{}" });
    loads = requestsTo("/api/presentations/k1/sharing_info/");
    EXPECT_TRUE(add("late@example.com", QVCollaboratorRoleViewer).error);
    EXPECT_EQ(model->invitedContactEmails().value().size(), 1u) << "a refused invitation is not listed";
    EXPECT_EQ(requestsTo("/api/presentations/k1/sharing_info/"), loads);
    EXPECT_EQ(delegate->events.back(), "didFailToAdd 4 late@example.com none");

    // The refusal of "setpermission" is lifted first, so that the next failure can come from the
    // capabilities lookup alone.
    desk->setAnswer("setpermission", std::nullopt);
    // A 400 from the lookup is not taken as "no account". The addition ends with the contacts
    // service's own error, and no permission request is sent.
    desk->setAnswer("capabilities", CannedAnswer { 400, "{}" });
    auto permissions = requestsTo("/api/presentations/setpermission/");
    auto rejected = add("odd@example.com", QVCollaboratorRoleViewer);
    ASSERT_TRUE(rejected.error);
    EXPECT_TRUE(rejected.error->matches(kQVContactsServiceErrorDomain, QVContactsServiceErrorRejected));
    EXPECT_EQ(requestsTo("/api/presentations/setpermission/"), permissions) << "any other failure stops the addition";
}

// The service's refusal of an addition names its reason; the notice shows it for the address.
TEST_F(ShareViewModelTest, ARefusedAdditionShowsTheNoticeWithTheServicesReason)
{
    struct Case {
        const char* answer;
        int status;
        bool notice;
        unsigned long reason;
    };
    // A reason of 0 is a real reason and must not be confused with a missing one: with
    // "error_code":0 the notice appears, without the field it does not. A negative code and a
    // failed request give no notice either.
    const Case cases[] = {
        { R"({"success":false,"error_code":0})", 200, true, 0 },
        { R"({"success":false,"error_code":2})", 200, true, 2 },
        { R"({"success":false,"error_code":3})", 200, true, 3 },
        { R"({"success":false})", 200, false, 0 },
        { R"({"success":false,"error_code":-5})", 200, false, 0 },
        { "{}", 500, false, 0 },
    };
    for (const auto& c : cases) {
        // Every case has its own model, so a notice shown in one case cannot be mistaken for the
        // result of the next. The model is loaded before the refusal is set.
        auto model = loadedModel();
        desk->setAnswer("setpermission", CannedAnswer { c.status, c.answer });
        model->selectedRole().setValue(QVCollaboratorRoleViewer);
        model->searchTerm().setValue(std::string("taken@example.com"));
        auto outcome = receive(model->addSelectedContactAsCollaboratorCommand()->execute(Unit {}));
        ASSERT_TRUE(outcome.error) << c.answer;
        // The error domain and the notice have to agree: the domain for failed additions is used
        // exactly when the notice is shown.
        EXPECT_EQ(outcome.error->domain() == kQVAddCollaboratorErrorDomain, c.notice) << c.answer;
        EXPECT_EQ(model->addCollaboratorNoticeVisible().value(), c.notice) << c.answer;
        // The reason and the address are checked only for the cases that show the notice.
        if (!c.notice)
            continue;
        EXPECT_EQ(outcome.error->code(), static_cast<long>(c.reason)) << c.answer;
        EXPECT_EQ(model->addCollaboratorFailedReason().value(), c.reason) << c.answer;
        EXPECT_EQ(model->failedEmail().value(), std::optional<std::string>("taken@example.com")) << c.answer;
    }
    desk->setAnswer("setpermission", std::nullopt);
}

TEST_F(ShareViewModelTest, LeavingSomebodyElsesKevraDeletesTheLocalCopyOnly)
{
    // In the first half the logged-in user owns the kevra and removes somebody else. The service
    // is told, but the library is not asked to delete anything.
    auto owner = loadedModel();
    EXPECT_TRUE(receive(owner->removeCollaboratorCommand()->execute(collaboratorWithEmail(*owner, "ed@example.com"))).completed);
    EXPECT_EQ(formOfLast("/api/presentations/share/unsubscribe/"), (std::set<std::string> { "id=k1", "user=8" }));
    EXPECT_TRUE(kevraManager->deletions.empty()) << "the owner removing an editor deletes nothing";
    EXPECT_EQ(delegate->events, (std::vector<std::string> { "willRemove 2 ed@example.com 8", "didStartRemoving 2 ed@example.com 8",
                                    "didFinishRemoving 2 ed@example.com 8" }));

    // From here on the user is an editor of somebody else's kevra, and removing oneself means
    // leaving it. The information has to change before the next model loads it.
    desk->putSharingInformation("k1", information(false));
    auto editor = loadedModel();
    auto loads = requestsTo("/api/presentations/k1/sharing_info/");
    EXPECT_TRUE(receive(editor->removeCollaboratorCommand()->execute(collaboratorWithEmail(*editor, "me@example.com"))).completed);
    ASSERT_EQ(kevraManager->deletions.size(), 1u);
    // The local method is expected because the kevra still exists for its owner, and a remote
    // delete would ask the service to remove it.
    EXPECT_EQ(kevraManager->deletions[0].second, QVKevraDeleteMethodLocal);
    EXPECT_EQ(kevraManager->deletions[0].first->descriptor()->localID(), "L1");
    EXPECT_EQ(requestsTo("/api/presentations/k1/sharing_info/"), loads + 1);

    // When the service refuses, the number of deletions stays at 1: the local copy goes only after
    // the service has agreed. The events are cleared because the earlier removal used the same
    // delegate.
    desk->setAnswer("unsubscribe", CannedAnswer { 500, "{}" });
    delegate->events.clear();
    EXPECT_TRUE(receive(editor->removeCollaboratorCommand()->execute(collaboratorWithEmail(*editor, "me@example.com"))).error);
    EXPECT_EQ(kevraManager->deletions.size(), 1u);
    EXPECT_EQ(delegate->events.back(), "didFailToRemove 2 me@example.com 7");
}

// Leaving takes the local copy away through the real library even while another delete waits
// for the service's answer.
TEST_F(ShareViewModelTest, LeavingDeletesTheLocalCopyWhileAnotherDeleteWaitsForTheService)
{
    auto root = temp / "content";
    auto storage = QVKevraStorageUtils::create(std::make_shared<TestStorageLocator>(root), QVFileManager::defaultManager());
    // Kevras on disk, as the dashboard hands them on.
    auto stored = [&](const std::string& localID, const std::string& oid) {
        auto descriptor = QVKevraDescriptor::modelWithDictionary({ { "localID", localID }, { "storageID", "s-" + oid }, { "oid", oid },
            { "title", std::string("Shared") }, { "xmlSchemaVersion", std::string("0") }, { "currentVersion", 1 }, { "ownerUserID", 8 } });
        EXPECT_TRUE(descriptor && storage->descriptorUtils()->writeDescriptor(*descriptor));
        auto kevra = QVKevra::create();
        kevra->setDescriptor(*descriptor);
        return kevra;
    };
    auto left = stored("L1", "k1");
    auto other = stored("L2", "k2");
    // The service has to know k2 as well, because its remote delete is the request that will be
    // held.
    presentations->put({ .oid = "k2" });
    auto connection = std::make_shared<SwitchedConnection>();
    // A real library replaces the recording double here, since the point is how its own queues
    // handle two deletes at once.
    auto library = QVKevraManager::create(login, presentationService, connection, storage, std::make_shared<TestStorageLocator>(root),
        QVFileManager::defaultManager(), std::make_shared<QVKevraPureMerger>(std::make_shared<QVQDConflictChecker>()),
        std::make_shared<QVPureKevraManager>(), QVKevraManagerCommandFactory::create(connection, presentationService, storage));
    // Work moves between the main queue and three schedulers, and a step on one may add a step to
    // another. One pass could miss such follow-up work, so the whole round is run three times.
    auto settle = [&] {
        for (int i = 0; i < 3; ++i) {
            testing::support::drainMain();
            waitForScheduler(library->scheduler());
            waitForScheduler(library->fileOperationScheduler());
            waitForScheduler(library->kvoScheduler());
        }
    };
    (void)library->kevraForLocalID("L1"); // waits until the user's library is open

    // The gate must be armed before the delete starts. It lets the service carry out the delete of
    // k2 and then holds back the answer, so the library's first delete remains unfinished.
    presentationGate->arm(testing::service::RouteGate::Hold::afterActing,
        [](const httplib::Request& r) { return r.method == "DELETE" && r.path == "/api/v4/presentation/k2/"; });
    auto waiting = library->deleteKevraCommand()->execute({ other, QVKevraDeleteMethodLocalAndRemote });
    // Waiting until the gate holds makes sure that the two deletes really overlap. Otherwise the
    // first might not yet have reached the service when the second begins.
    ASSERT_TRUE(testing::support::runMainUntil([&] { return presentationGate->isHolding(); }));

    desk->putSharingInformation("k1", information(false));
    // The model is created directly because makeModel() would hand it the recording double instead
    // of the real library.
    auto model = QVShareViewModel::create(left, shareService, contactsService, presentationService, library, login, pasteboard);
    model->setEventDelegate(delegate);
    ASSERT_TRUE(testing::support::runMainUntil([&] { return model->didFinishLoading().value(); }));
    EXPECT_TRUE(receive(model->removeCollaboratorCommand()->execute(collaboratorWithEmail(*model, "me@example.com"))).completed);
    settle();
    // The directory has to be gone while the answer for k2 is still held, so this check must come
    // before the release below.
    EXPECT_FALSE(std::filesystem::exists(root / "s-k1")) << "the local copy of the kevra left stays";

    // Once released, the first delete must complete as well, so leaving k1 has not disturbed it.
    // The last round of waiting lets the library finish its queued work before the test ends.
    presentationGate->release();
    EXPECT_TRUE(receive(waiting).completed);
    settle();
}

TEST_F(ShareViewModelTest, ARoleChangeReloadsOnlyWhenItSucceeded)
{
    auto model = loadedModel();
    // This is a copy taken before either change, so it still has role 4 in the second attempt.
    // That agrees with the "4 4" in the failure event, where the old and the new role are both
    // viewer.
    auto viewer = collaboratorWithEmail(*model, "vi@example.com");
    auto loads = requestsTo("/api/presentations/k1/sharing_info/");
    EXPECT_TRUE(receive(model->setCollaboratorRoleCommand()->execute({ viewer, QVCollaboratorRoleEditor })).completed);
    EXPECT_TRUE(formOfLast("/api/presentations/setpermission/").count("list=1%2C0"));
    EXPECT_EQ(requestsTo("/api/presentations/k1/sharing_info/"), loads + 1);
    EXPECT_EQ(delegate->events, (std::vector<std::string> { "willChangeRole 4 2 vi@example.com 9", "didStartChangingRole 4 2 vi@example.com 9",
                                    "didFinishChangingRole 4 2 vi@example.com 9" }));

    // A refused change leaves the service's information as it was, so no reload is expected and
    // the count is taken again first.
    desk->setAnswer("setpermission", CannedAnswer { 500, "{}" });
    loads = requestsTo("/api/presentations/k1/sharing_info/");
    EXPECT_TRUE(receive(model->setCollaboratorRoleCommand()->execute({ viewer, QVCollaboratorRoleViewer })).error);
    EXPECT_EQ(requestsTo("/api/presentations/k1/sharing_info/"), loads);
    EXPECT_EQ(delegate->events.back(), "didFailToChangeRole 4 4 vi@example.com 9");
}

TEST_F(ShareViewModelTest, FactoriesMakeANewViewModelOnEveryCall)
{
    auto invitations = QVInvitationOutbox::create(shareService, presentationService, std::make_shared<TestStorageLocator>(temp / "user" / "content"),
        QVAuthorizer::create(login));
    // The factory is given the delegate once and sets it on the models it makes, so a caller need
    // not do so.
    auto factory = QVShareViewModelFactory::create(shareService, contactsService, presentationService, kevraManager, login, pasteboard, delegate,
        invitations);
    auto first = factory->shareViewModelForKevra(kevra());
    auto second = factory->shareViewModelForKevra(kevra());
    EXPECT_NE(first, second);
    EXPECT_EQ(first->eventDelegate(), delegate);
    EXPECT_EQ(second->eventDelegate(), delegate);
    EXPECT_NE(first->kevra(), second->kevra()) << "each holds its own copy";

    // The lambda is called on the spot and just builds the JSON value in place. The answer has to
    // be on the desk before the link view model below asks for it.
    desk->putPresentLinkAnswer("k1", [] {
        Json::Value answer;
        answer["url"] = "https://kevra.com/k1/present?auth_key=a";
        return answer;
    }());
    auto presentLinks = QVPresentLinkViewModelFactory::create(QVPresentLinkService::create(session, *host), pasteboard);
    auto sheet = presentLinks->presentLinkViewModelForKevra(kevra());
    ASSERT_TRUE(testing::support::runMainUntil([&] { return sheet->presentLink().value().has_value(); }));
    // The first sheet already has its link when the second is made, so a factory that kept
    // finished models would show up in the next check.
    auto another = presentLinks->presentLinkViewModelForKevra(kevra());
    EXPECT_NE(another, sheet);
    // Each fetch is let finish: a request dropped half-way keeps the double's connection open.
    EXPECT_TRUE(testing::support::runMainUntil([&] {
        return another->presentLink().value() && first->didFinishLoading().value() && second->didFinishLoading().value();
    }));
}

} // namespace
