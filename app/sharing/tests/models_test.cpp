/*
 * Checks the sharing models: how they read JSON or property dictionaries, which entries they
 * insist on, and which values they derive, such as roles, privacy and the presenter. Most tests
 * walk a table of inputs and expected results and print the input on failure. Small helpers parse
 * JSON text, supply a complete sharing object to alter, and make a user account. Several models
 * nest others, so a rule such as the required email of a collaborator also decides whether the
 * enclosing model can be built.
 */
#include <app/sharing/avatar_url.h>
#include <app/sharing/collaborator.h>
#include <app/sharing/contact.h>
#include <app/sharing/participants.h>
#include <app/sharing/sharing_information.h>

#include <json/reader.h>

#include <gtest/gtest.h>

namespace {

Json::Value json(const std::string& text)
{
    Json::CharReaderBuilder builder;
    // newCharReader hands over a raw pointer that the caller must delete, hence the unique_ptr.
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    // A fatal assertion cannot be used in a function that returns a value, so malformed text is
    // recorded as a failure and the test carries on with whatever was parsed.
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << text;
    return value;
}

// Holds all ten required entries with valid values. Tests change a copy, so a new required entry
// has to be added here as well as to the key list in AllTenEntriesAreRequired.
Json::Value sharing()
{
    return json(R"({"viewers": [], "editors": [], "canonical_landing_url_short": "https://kevra.com/s/x",
        "can_invite_for_edit": true, "can_invite_for_view": true, "can_remove_collaborator": false, "is_owner": true,
        "public": false, "showcase_prohibited": false, "copyright": 1})");
}

// The email stays the same for any id, which lets the coedit test show that editors are matched by
// id and not by address.
QVUserAccount account(std::int64_t id)
{
    return *QVUserAccount::modelWithDictionary({ { "userID", id }, { "email", "me@x.com" } });
}

} // namespace

TEST(CollaboratorTest, TheRoleFollowsTheStrongestFlag)
{
    // Owner outranks editor and editor outranks viewer, giving 1, 2 and 4. With all flags false or
    // absent the role is 0.
    struct Case {
        const char* flags;
        long role;
    } cases[] = {
        { R"("is_owner": true, "is_editor": true, "is_viewer": true)", 1 },
        { R"("is_editor": true, "is_viewer": true)", 2 },
        { R"("is_viewer": true)", 4 },
        { R"("is_owner": false, "is_editor": false, "is_viewer": false)", 0 },
        { "", 0 },
    };
    for (const auto& c : cases) {
        // The comma is added only when there are flags, since an empty list would otherwise leave
        // a trailing comma and invalid JSON.
        std::string text = std::string(R"({"email": "a@x.com", "name": "Ann", "id": 5)") + (*c.flags ? ", " : "") + c.flags + "}";
        auto collaborator = QVQDCollaborator::modelFromJSONDictionary(json(text));
        ASSERT_TRUE(collaborator) << text;
        EXPECT_EQ(collaborator->role(), c.role) << text;
        EXPECT_EQ(collaborator->userID(), 5);
        EXPECT_EQ(collaborator->nameOrEmail(), "Ann");
    }
    EXPECT_FALSE(QVQDCollaborator::modelFromJSONDictionary(json(R"({"name": "No address", "is_owner": true})")));
    // A null flag rejects the whole collaborator, although leaving the flag out is accepted, as
    // the last row above shows.
    EXPECT_FALSE(QVQDCollaborator::modelFromJSONDictionary(json(R"({"email": "a@x.com", "is_owner": null})")));
}

TEST(CollaboratorTest, ARoleEntryStandsForTheFlags)
{
    // A role replaces all three flags at once. Role 3 matches none of them, so it clears them all
    // and reads back as 0.
    struct Case {
        long role;
        bool owner, editor, viewer;
        long readBack;
    } cases[] = { { 1, true, false, false, 1 }, { 2, false, true, false, 2 }, { 3, false, false, false, 0 }, { 4, false, false, true, 4 },
        { 0, false, false, false, 0 } };
    for (const auto& c : cases) {
        // isOwner contradicts most rows on purpose: with role 4 the result must still be a viewer
        // and not an owner, so the role wins.
        auto collaborator = QVQDCollaborator::modelWithDictionary({ { "email", "a@x.com" }, { "role", c.role }, { "isOwner", true } });
        ASSERT_TRUE(collaborator);
        EXPECT_EQ(collaborator->isOwner(), c.owner) << c.role;
        EXPECT_EQ(collaborator->isEditor(), c.editor) << c.role;
        EXPECT_EQ(collaborator->isViewer(), c.viewer) << c.role;
        EXPECT_EQ(collaborator->role(), c.readBack);
    }
    // The update has to clear the old owner flag too. If it stayed set next to the viewer flag,
    // the strongest flag would win and the role would read 1 instead of 4.
    auto updated = QVQDCollaborator::modelWithDictionary({ { "email", "a@x.com" }, { "role", 1 } })->modelByUpdatingPropertiesWithDictionary({ { "role", 4 } });
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->role(), 4);
    // The email is required on this path as well, not just when reading JSON.
    EXPECT_FALSE(QVQDCollaborator::modelWithDictionary({ { "role", 4 } }));
}

TEST(CollaboratorTest, OnlyWebAvatarsAreKeptAndFetchedOverHTTPS)
{
    // An address without a scheme gets https and http is raised to https. Other schemes, bare
    // paths and empty text yield no avatar, but the model itself is still built.
    struct Case {
        const char* avatar;
        std::optional<std::string> kept;
    } cases[] = {
        { "https://cdn.x.com/a.jpg", "https://cdn.x.com/a.jpg" },
        { "//cdn.x.com/a.jpg", "https://cdn.x.com/a.jpg" },
        { "http://cdn.x.com/a.jpg", "https://cdn.x.com/a.jpg" },
        { "file:///etc/passwd", std::nullopt },
        { "data:image/png;base64,AAAA", std::nullopt },
        { "/etc/passwd", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases) {
        Json::Value object = json(R"({"email": "a@x.com"})");
        object["avatar"] = c.avatar;
        auto collaborator = QVQDCollaborator::modelFromJSONDictionary(object);
        ASSERT_TRUE(collaborator) << c.avatar;
        EXPECT_EQ(collaborator->avatarURL(), c.kept) << c.avatar;

        auto participant = QVParticipant::modelFromJSONDictionary(object);
        ASSERT_TRUE(participant);
        // The participant returns an optional URL where the collaborator returns an optional
        // string, so it is converted before the comparison.
        EXPECT_EQ(participant->avatarURL() ? std::optional<std::string>(participant->avatarURL()->absoluteString()) : std::nullopt, c.kept);

        auto contact = QVContact::modelFromJSONDictionary(object);
        ASSERT_TRUE(contact);
        // A contact has an avatar in every case: where the other two models report none, it falls
        // back to the default image.
        EXPECT_EQ(contact->avatarURL().absoluteString(), c.kept.value_or(qv_defaultAvatarURL().absoluteString())) << c.avatar;
    }
    EXPECT_EQ(qv_defaultAvatarURL().absoluteString(), "https://static.kevra.com/zuisite-versioned/1681/common/img/blank-avatar.jpg");
}

TEST(SetSharingPermissionsResultTest, BothEntriesAreRequired)
{
    auto result = QVSetSharingPermissionsResult::modelFromJSONDictionary(json(R"({"success": true, "user": {"email": "b@x.com", "is_viewer": true}})"));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->success());
    EXPECT_EQ(result->collaborator()->role(), 4);
    // The last text has both entries but its user lacks an email, so the nested collaborator fails
    // and takes the whole result with it.
    for (const char* text : { R"({"success": true})", R"({"user": {"email": "b@x.com"}})", R"({"success": true, "user": {"name": "b"}})" })
        EXPECT_FALSE(QVSetSharingPermissionsResult::modelFromJSONDictionary(json(text))) << text;
}

TEST(ParticipantsTest, ThePresenterIsTheFirstPresentingParticipant)
{
    // Only the exact string "true" marks a presenter. B fails on letter case and E because its
    // value is a boolean, so C is chosen, ahead of D, which also qualifies.
    auto participants = QVParticipants::modelFromJSONDictionary(json(R"({"oid": "k1", "users": [
        {"name": "A", "presenting": "false"}, {"name": "B", "presenting": "TRUE"}, {"name": "C", "presenting": "true"},
        {"name": "D", "presenting": "true"}, {"name": "E", "presenting": true}]})"));
    ASSERT_TRUE(participants);
    EXPECT_EQ(participants->count(), 5u);
    ASSERT_TRUE(participants->presenter());
    EXPECT_EQ(participants->presenter()->name(), "C");
    EXPECT_FALSE(participants->allParticipants()[4].isPresenting());
    // The flag is written back as a string, the form in which it is read, and not as a JSON
    // boolean.
    EXPECT_EQ(participants->allParticipants()[2].JSONDictionary()->get("presenting", ""), "true");
    EXPECT_EQ(participants->allParticipants()[0].JSONDictionary()->get("presenting", ""), "false");

    // An empty user list is valid and simply has no presenter, whereas a missing list is an error.
    auto empty = QVParticipants::modelFromJSONDictionary(json(R"({"oid": "k2", "users": []})"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->count(), 0u);
    EXPECT_FALSE(empty->presenter());
    // One user that is not an object, the 3 here, rejects the whole list instead of being skipped.
    for (const char* text : { R"({"oid": "k3"})", R"({"users": []})", R"({"oid": "k4", "users": [3]})" })
        EXPECT_FALSE(QVParticipants::modelFromJSONDictionary(json(text))) << text;
}

TEST(SharingInformationTest, AllTenEntriesAreRequired)
{
    ASSERT_TRUE(QVSharingInformation::modelFromJSONDictionary(sharing()));
    for (const char* key : { "viewers", "editors", "canonical_landing_url_short", "can_invite_for_edit", "can_invite_for_view",
             "can_remove_collaborator", "is_owner", "public", "showcase_prohibited", "copyright" }) {
        // Starting again from a complete object means that exactly one entry is absent, so the
        // error can only come from that key.
        auto missing = sharing();
        missing.removeMember(key);
        auto made = QVSharingInformation::modelFromJSONDictionary(missing);
        ASSERT_FALSE(made) << key;
        EXPECT_TRUE(made.error().matches(QVValidatorErrorDomain, QVValidatorErrorMissing)) << key;
        // A null must not pass for a value, even though the key is present.
        auto null = sharing();
        null[key] = Json::Value();
        EXPECT_FALSE(QVSharingInformation::modelFromJSONDictionary(null)) << key;
    }
    auto copyright = sharing();
    copyright["copyright"] = 2;
    auto refused = QVSharingInformation::modelFromJSONDictionary(copyright);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().matches(QVValidatorErrorDomain, QVValidatorErrorMissing));
    // Unknown keys are ignored, so additions to the service's answer do not break reading.
    auto extra = sharing();
    extra["unknown"] = 1;
    EXPECT_EQ(QVSharingInformation::modelFromJSONDictionary(extra)->copyright(), 1u);
}

TEST(SharingInformationTest, PrivacyFollowsTheTwoFlagsAndBack)
{
    // Anything not public is 3, whatever the second flag says. For public items the second flag
    // decides: 2 when set, 0 when not.
    struct Flags {
        bool isPublic, prohibited;
        unsigned long privacy;
    } derived[] = { { false, false, 3 }, { false, true, 3 }, { true, true, 2 }, { true, false, 0 } };
    for (const auto& c : derived) {
        auto object = sharing();
        object["public"] = c.isPublic;
        object["showcase_prohibited"] = c.prohibited;
        EXPECT_EQ(QVSharingInformation::modelFromJSONDictionary(object)->privacy(), c.privacy);
    }
    // Setting a privacy writes both flags. Inputs 1 and 0 produce the same pair, so 1 reads back
    // as 0, while 3 also sets the prohibited flag although reading would give 3 without it.
    struct Input {
        unsigned long privacy;
        bool isPublic, prohibited;
        unsigned long readBack;
    } inputs[] = { { 3, false, true, 3 }, { 2, true, true, 2 }, { 1, true, false, 0 }, { 0, true, false, 0 } };
    auto information = *QVSharingInformation::modelFromJSONDictionary(sharing());
    for (const auto& c : inputs) {
        // isPublic is passed with the opposite of the expected value to show that privacy
        // overrides it: 3 together with isPublic true still ends up not public.
        auto updated = information.modelByUpdatingPropertiesWithDictionary({ { "privacy", c.privacy }, { "isPublic", !c.isPublic } });
        ASSERT_TRUE(updated) << c.privacy;
        EXPECT_EQ(updated->isPublic(), c.isPublic) << c.privacy;
        EXPECT_EQ(updated->isShowcaseProhibited(), c.prohibited) << c.privacy;
        EXPECT_EQ(updated->privacy(), c.readBack) << c.privacy;
        // Entries the update does not name keep their earlier values.
        EXPECT_EQ(updated->copyright(), 1u);
    }
}

TEST(SharingInformationTest, CoeditNeedsTwoEditorsIncludingTheUser)
{
    // The user has id 9. Alone in the list, that user is an editor but not in coedit; two other
    // editors do not count either. In the fourth row the address matches but the id is missing, so
    // there is no match.
    struct Case {
        const char* editors;
        bool contains, coedit;
    } cases[] = {
        { R"([{"email": "me@x.com", "id": 9}])", true, false },
        { R"([{"email": "o@x.com", "id": 1}, {"email": "me@x.com", "id": 9}])", true, true },
        { R"([{"email": "o@x.com", "id": 1}, {"email": "p@x.com", "id": 2}])", false, false },
        { R"([{"email": "me@x.com"}, {"email": "p@x.com", "id": 2}])", false, false },
        { "[]", false, false },
    };
    for (const auto& c : cases) {
        auto object = sharing();
        object["editors"] = json(c.editors);
        auto information = QVSharingInformation::modelFromJSONDictionary(object);
        ASSERT_TRUE(information) << c.editors;
        EXPECT_EQ(information->containsUserAsEditor(account(9)), c.contains) << c.editors;
        EXPECT_EQ(information->isInCoeditForUserAccount(account(9)), c.coedit) << c.editors;
    }
}

TEST(ContactTest, OnlyTheAddressIsRequired)
{
    auto contact = QVContact::modelFromJSONDictionary(json(R"({"email": "c@x.com"})"));
    ASSERT_TRUE(contact);
    EXPECT_EQ(contact->email(), "c@x.com");
    // Without an id the contact is still built and its identifier reads 0.
    EXPECT_EQ(contact->identifier(), 0u);
    EXPECT_FALSE(QVContact::modelFromJSONDictionary(json(R"({"name": "C", "id": 4})")));
    EXPECT_FALSE(QVContact::modelFromJSONDictionary(json(R"({"email": null})")));

    auto me = QVContact::contactFromUserAccount(
        *QVUserAccount::modelWithDictionary({ { "userID", 12 }, { "firstName", "Ada" }, { "lastName", "Byron" }, { "email", "ada@x.com" } }));
    ASSERT_TRUE(me);
    EXPECT_EQ(me->name(), "Ada Byron");
    EXPECT_EQ(me->identifier(), 12u);
    // Without a first name the name is empty; the last name is not used alone. The contact is made
    // all the same.
    auto nameless = QVContact::contactFromUserAccount(*QVUserAccount::modelWithDictionary({ { "userID", 12 }, { "lastName", "Byron" }, { "email", "b@x.com" } }));
    ASSERT_TRUE(nameless);
    EXPECT_EQ(nameless->name(), "");
}

TEST(ContactTest, CapabilitiesNeedBothKeysAndTheListNeedsExactlyOk)
{
    auto both = QVContactCapabilities::modelFromJSONDictionary(json(R"({"core_collaborate": true, "brio_collaborate": false})"));
    ASSERT_TRUE(both);
    EXPECT_TRUE(both->canCollaborateInCore());
    EXPECT_FALSE(both->canCollaborateInBrio());
    // A missing or null capability rejects the object and is not taken as false.
    EXPECT_FALSE(QVContactCapabilities::modelFromJSONDictionary(json(R"({"core_collaborate": true})")));
    EXPECT_FALSE(QVContactCapabilities::modelFromJSONDictionary(json(R"({"core_collaborate": true, "brio_collaborate": null})")));

    struct Case {
        // Each message carries its own JSON quotes, so the last row can send a boolean instead of
        // a string.
        const char* message;
        bool success;
    } cases[] = { { R"("ok")", true }, { R"("OK")", false }, { R"("ok ")", false }, { "true", false } };
    for (const auto& c : cases) {
        auto list = QVContactListResult::modelFromJSONDictionary(
            json(std::string(R"({"message": )") + c.message + R"(, "data": [{"email": "a@x.com"}, {"email": "b@x.com", "name": "B"}]})"));
        ASSERT_TRUE(list) << c.message;
        // Any message other than the exact string "ok" only clears the success flag; the contacts
        // are still read, so callers have to check success themselves.
        EXPECT_EQ(list->success(), c.success) << c.message;
        ASSERT_EQ(list->contacts().size(), 2u);
        EXPECT_EQ(list->contacts()[1].name(), "B");
    }
}
