/*
 * Tests how kevra descriptors are built, turned into placeholder metas and kept as descriptor.json
 * files. The builder and converter tests call static functions and touch no storage, while those
 * on StorageTest write through storage->descriptorUtils() and read back what is on disk. The
 * storage ID ties the two halves together: it names the folder and is also held in the file, so
 * the two can be compared on reading. Privacy passes through as a number in the builders and
 * converters and as a word in the file.
 */
#include "storage_fixture.h"

#include <app/library/descriptor_utils.h>
#include <app/library/privacy_converter.h>

#include <app/foundation/diagnostics/diagnostic_log.h>
#include <app/foundation/values/json_writer.h>


namespace pf = platform::foundation;

namespace {

QVRemoteKevraMeta meta(const std::string& extra, int copyright = 0)
{
    auto json = qv_JSONObjectWithData(R"({"id":"oid1","owner_id":5,"public":true,"showcase_prohibited":false,"schema_version":"0","copyright":)"
        + std::to_string(copyright) + (extra.empty() ? "" : "," + extra) + "}");
    EXPECT_TRUE(json.hasValue());
    auto made = QVRemoteKevraMeta::modelFromJSONDictionary(*json);
    EXPECT_TRUE(made.hasValue()) << made.error().description();
    return *made;
}

// Returns a changed copy and leaves the given descriptor as it was, so one base can serve a whole
// table of privacies. The number is passed on unchecked, which lets the placeholder test use 4.
QVKevraDescriptor withPrivacy(const QVKevraDescriptor& d, unsigned privacy)
{
    return *d.modelByUpdatingPropertiesWithDictionary({ { "privacy", static_cast<std::int64_t>(privacy) } });
}

TEST(DescriptorBuilders, EachWayIntoTheLibrary)
{
    auto local = QVDescriptorUtils::localDescriptorWithOwnerUserID(42);
    ASSERT_TRUE(local);
    EXPECT_TRUE(local->isLocalStub());
    EXPECT_FALSE(local->isOnlineOnly());
    EXPECT_NE(local->storageID(), local->localID());
    EXPECT_EQ(local->privacy(), QVKevraPrivacyLocal);
    EXPECT_EQ(local->ownerUserID(), 42);
    EXPECT_EQ(local->xmlSchemaVersion(), "0");
    // The path is built from the storage ID and not from the local ID, and the check that the two
    // differ is what makes this comparison tell them apart.
    EXPECT_EQ(local->thumbnailURL()->absoluteString(), "//kevra-local/" + *local->storageID() + "/thumbnail.png");
    EXPECT_TRUE(local->isEditable() && local->canComment() && local->isDeletable() && local->isCopiable());
    // Both dates have to come out the same, which two separate readings of the clock would not
    // guarantee when a second turns between them.
    EXPECT_EQ(local->createDate(), local->lastModifyDate());

    // Each property that the clone must reset first gets a value unlike the reset one: versions 7
    // and 9 against 1, isCopiable false against true, privacy 0 against local. A plain copy would
    // therefore fail below. The title is here for the opposite reason, as it must carry over.
    auto source = *local->modelByUpdatingPropertiesWithDictionary({ { "oid", "O" }, { "title", "T" }, { "checksum", "c" },
        { "lastSyncedChecksum", "c" }, { "privacy", 0 }, { "isCopiable", false }, { "currentVersion", 7 }, { "onlineVersion", 9 } });
    auto clone = QVDescriptorUtils::localDescriptorByCloningDescriptor(source);
    ASSERT_TRUE(clone);
    // The copy was never uploaded: nothing of the source's server identity.
    EXPECT_FALSE(clone->oid());
    EXPECT_FALSE(clone->lastSyncedChecksum());
    EXPECT_FALSE(clone->checksum());
    EXPECT_EQ(clone->title(), "T");
    EXPECT_EQ(clone->currentVersion(), 1);
    EXPECT_EQ(clone->onlineVersion(), 1);
    EXPECT_EQ(clone->privacy(), QVKevraPrivacyLocal);
    EXPECT_TRUE(clone->hasLocalChanges());
    EXPECT_TRUE(clone->isCopiable());
    EXPECT_FALSE(clone->isLocalStub());
    EXPECT_NE(clone->storageID(), source.storageID());
    EXPECT_NE(clone->localID(), source.localID());

    // Only the oid is known for a guest kevra, so the owner is filled with -1 and "Unknown", and
    // all four permissions start out denied.
    auto guest = QVDescriptorUtils::descriptorForGuestKevraWithOID("G");
    ASSERT_TRUE(guest);
    EXPECT_EQ(guest->oid(), "G");
    EXPECT_EQ(guest->ownerUserID(), -1);
    EXPECT_EQ(guest->ownerFirstName(), "Unknown");
    EXPECT_EQ(guest->privacy(), QVKevraPrivacyPrivate);
    EXPECT_FALSE(guest->isEditable() || guest->canComment() || guest->isDeletable() || guest->isCopiable());
    EXPECT_FALSE(guest->isLocalStub());

    auto fromServer = QVDescriptorUtils::descriptorFromRemoteKevraMeta(
        meta(R"("title":"S","current_version":7,"thumb_url":"https://t.test/x_0_0.png","hash":"ch","user_permissions":{"can_delete":true})", 1));
    ASSERT_TRUE(fromServer);
    EXPECT_EQ(fromServer->oid(), "oid1");
    EXPECT_TRUE(fromServer->isOnlineOnly());
    EXPECT_EQ(fromServer->privacy(), QVKevraPrivacyReusable);
    EXPECT_EQ(fromServer->currentVersion(), 7);
    EXPECT_EQ(fromServer->onlineVersion(), 7);
    EXPECT_EQ(fromServer->contentHash(), "ch");
    EXPECT_FALSE(fromServer->checksum());
    EXPECT_FALSE(fromServer->ownerFirstName());
    EXPECT_TRUE(fromServer->isDeletable());
    EXPECT_FALSE(fromServer->isEditable());
    // The size part of the name changes from 0_0 to 3_0 and a query is added, so the URL is not
    // the one the record was given.
    EXPECT_EQ(fromServer->thumbnailURL()->absoluteString(), "https://t.test/x_3_0.png?fallback_with_redirect=false");
    // A listed kevra's descriptor holds its record's texts themselves: a library has both of every kevra.
    const auto listed = meta(R"("title":"A listed kevra's title","description":"and a description of it","thumb_url":"https://t.test/y_3_0.png")");
    auto sharing = QVDescriptorUtils::descriptorFromRemoteKevraMeta(listed);
    ASSERT_TRUE(sharing && sharing->title() && sharing->description() && sharing->thumbnailURL() && listed.thumbnailURL());
    EXPECT_EQ(*sharing->title(), "A listed kevra's title");
    // These compare addresses, not texts: a copy with an equal title would pass the line above and
    // fail here.
    EXPECT_EQ(&*sharing->title(), &*listed.title());
    EXPECT_EQ(&*sharing->description(), &*listed.description());
    EXPECT_EQ(sharing->thumbnailURL(), listed.thumbnailURL());
    EXPECT_EQ(&*sharing->thumbnailURL(), &*listed.thumbnailURL());
    // A record without user_permissions grants nothing; a missing entry counts as a refusal.
    auto unprivileged = QVDescriptorUtils::descriptorFromRemoteKevraMeta(meta(""));
    EXPECT_FALSE(unprivileged->isEditable() || unprivileged->canComment() || unprivileged->isDeletable() || unprivileged->isCopiable());
}

TEST_F(StorageTest, BuiltDescriptorsReadBackEqual)
{
    auto utils = storage->descriptorUtils();
    auto local = *QVDescriptorUtils::localDescriptorWithOwnerUserID(1);
    auto clone = *QVDescriptorUtils::localDescriptorByCloningDescriptor(local);
    auto guest = *QVDescriptorUtils::descriptorForGuestKevraWithOID("G");
    for (const auto& d : { local, clone, guest }) {
        ASSERT_TRUE(utils->writeDescriptor(d));
        // The comparison covers the dates as well, so a builder must not give a date more
        // precision than the file brings back.
        EXPECT_EQ(utils->descriptorForStorageID(*d.storageID()), d) << "now is taken in whole seconds";
    }
}

TEST(DescriptorBuilders, PlaceholderFlagsReadBackAsThePrivacy)
{
    auto base = *QVDescriptorUtils::localDescriptorWithOwnerUserID(3);
    // Privacies 0 and 1 yield the same two flags and still read back differently, so the flags
    // alone do not settle the result. Privacy 4 does not survive the trip: with both flags false
    // it comes back as reusable.
    struct Case {
        unsigned privacy;
        bool isPublic, showcaseProhibited;
        QVKevraPrivacy readBack;
    } cases[] = {
        { 0, true, false, QVKevraPrivacyPublic },
        { 1, true, false, QVKevraPrivacyReusable },
        { 2, true, true, QVKevraPrivacyHidden },
        { 3, false, true, QVKevraPrivacyPrivate },
        { 4, false, false, QVKevraPrivacyReusable },
    };
    for (const auto& c : cases) {
        auto placeholder = QVDescriptorUtils::remoteKevraMetaPlaceholderFromDescriptor(withPrivacy(base, c.privacy));
        ASSERT_TRUE(placeholder) << c.privacy;
        // The underscores take the place of an oid the descriptor does not have; one that is set
        // is kept, as "O" is below.
        EXPECT_EQ(placeholder->oid(), "____________");
        EXPECT_EQ(placeholder->isPublic(), c.isPublic) << c.privacy;
        EXPECT_EQ(placeholder->isShowcaseProhibited(), c.showcaseProhibited) << c.privacy;
        EXPECT_EQ(placeholder->privacy(), c.readBack) << c.privacy;
    }
    // Only isEditable is turned off, so that canDelete staying true shows each permission being
    // carried over by itself. The last name is left unset and must stay absent, not be filled in.
    auto named = *base.modelByUpdatingPropertiesWithDictionary({ { "oid", "O" }, { "ownerFirstName", "A" }, { "title", "T" }, { "isEditable", false } });
    auto placeholder = QVDescriptorUtils::remoteKevraMetaPlaceholderFromDescriptor(named);
    EXPECT_EQ(placeholder->oid(), "O");
    EXPECT_EQ(placeholder->title(), "T");
    EXPECT_EQ(placeholder->owner()->firstName(), "A");
    EXPECT_FALSE(placeholder->owner()->lastName());
    EXPECT_EQ(placeholder->ownerUserID(), 3);
    EXPECT_FALSE(placeholder->userPermissions().canEdit());
    EXPECT_TRUE(placeholder->userPermissions().canDelete());
}

TEST(PrivacyConverter, TheThreeNumberings)
{
    // Local and remote numbers agree, while kvb swaps the first two: local 0 is kvb 1 and local 1
    // is kvb 0. Each row is checked in both directions.
    struct Case {
        unsigned local, remote, kvb;
    } cases[] = { { 0, 0, 1 }, { 1, 1, 0 }, { 2, 2, 2 }, { 3, 3, 3 } };
    for (const auto& c : cases) {
        EXPECT_EQ(QVPrivacyConverter::toRemote(c.local), c.remote);
        EXPECT_EQ(QVPrivacyConverter::fromRemote(c.remote), c.local);
        EXPECT_EQ(QVPrivacyConverter::kvbPrivacyFromKevraPrivacy(c.local), c.kvb);
        EXPECT_EQ(QVPrivacyConverter::kevraPrivacyFromKvbPrivacy(c.kvb), c.local);
    }
    // The kvb pair passes 4 through unchanged, but 7 gives 0 from all four functions. That 0 is in
    // the numbering of the result, so from kvbPrivacyFromKevraPrivacy it is the number that stands
    // for local 1.
    EXPECT_EQ(QVPrivacyConverter::kvbPrivacyFromKevraPrivacy(4), 4u);
    EXPECT_EQ(QVPrivacyConverter::kevraPrivacyFromKvbPrivacy(4), 4u);
    for (auto convert : { &QVPrivacyConverter::toRemote, &QVPrivacyConverter::fromRemote, &QVPrivacyConverter::kvbPrivacyFromKevraPrivacy,
             &QVPrivacyConverter::kevraPrivacyFromKvbPrivacy })
        EXPECT_EQ(convert(7), 0u);
}

TEST_F(StorageTest, DescriptorFilesOfEachFolder)
{
    auto utils = storage->descriptorUtils();
    auto d = *QVDescriptorUtils::localDescriptorWithOwnerUserID(1);
    const std::string id = *d.storageID();
    EXPECT_FALSE(utils->hasDescriptorForStorageID(id));
    EXPECT_FALSE(utils->descriptorForStorageID(id));
    ASSERT_TRUE(utils->writeDescriptor(d)) << "creates the storage and document folders";
    EXPECT_TRUE(utils->hasDescriptorForStorageID(id));
    EXPECT_EQ(*utils->descriptorFileURLForStorageID(id).filePath(), document(id) / "descriptor.json");
    auto text = *pf::readTextFile(document(id) / "descriptor.json");
    // Searching the whole text for a space works only while no value of this descriptor contains
    // one; giving it a title of two words would break the check.
    EXPECT_EQ(text.find(' '), std::string::npos) << "compact";
    EXPECT_NE(text.find(R"("privacy":"local")"), std::string::npos) << text;

    // A descriptor in another kevra's folder is refused, with the record attached.
    ASSERT_TRUE(pf::createDirectory(document("elsewhere")));
    // The copied file still holds the storage ID of its first folder, and that mismatch with
    // "elsewhere" is what gets it refused.
    ASSERT_TRUE(pf::copyItem(document(id) / "descriptor.json", document("elsewhere") / "descriptor.json"));
    // The recorder is shared, so it runs just around the one call; a wider span could pick up
    // other records and upset the count of one.
    DiagnosticLogRecorder::shared().start();
    EXPECT_FALSE(utils->descriptorForStorageID("elsewhere"));
    auto records = DiagnosticLogRecorder::shared().stop();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].text.find("the storage folder name elsewhere are not identical"), std::string::npos) << records[0].text;
    EXPECT_EQ(records[0].tags, (std::vector<std::string> { QVKevraLogTagCrashReport, QVKevraLogTagInvestigate }));
    EXPECT_TRUE(records[0].userInfo.count(std::string("Kevra Descriptor")));

    ASSERT_TRUE(pf::writeFile(document("elsewhere") / "descriptor.json", "{not json"));
    EXPECT_FALSE(utils->descriptorForStorageID("elsewhere"));
    // The broken file has to go first, because the folder made next takes the very same name.
    ASSERT_TRUE(pf::removeItem(document("elsewhere") / "descriptor.json"));
    ASSERT_TRUE(pf::createDirectory(document("elsewhere") / "descriptor.json"));
    EXPECT_FALSE(utils->hasDescriptorForStorageID("elsewhere")) << "a folder is no descriptor";

    // Deleting removes the kevra's whole storage folder, not just the descriptor file, and a
    // second call still reports success because the wanted state is already reached.
    EXPECT_TRUE(utils->deleteDescriptor(d));
    EXPECT_FALSE(pf::fileExists(root() / id));
    EXPECT_TRUE(utils->deleteDescriptor(d)) << "already gone";

    // This ID would resolve to a folder beside the storage root. Writing and deleting must both
    // refuse it, and the last check confirms that the refused write left no folder behind.
    auto escaping = *d.modelByUpdatingPropertiesWithDictionary({ { "storageID", "../outside" } });
    EXPECT_FALSE(utils->writeDescriptor(escaping));
    EXPECT_FALSE(utils->deleteDescriptor(escaping));
    EXPECT_FALSE(pf::fileExists(temp / "user" / "outside"));
}

} // namespace

// "descriptor.json" is UTF-8 JSON whatever the texts: a text that is not UTF-8 is written, and a
// file an earlier program wrote with one is read, with U+FFFD for each ill-formed sequence; a
// text that is UTF-8 is written as it was before and reads back equal.
TEST_F(StorageTest, EveryDescriptorFileIsUTF8AndReads)
{
    auto utils = storage->descriptorUtils();
    const std::string r = "\xEF\xBF\xBD";
    const struct {
        const char* name;
        // The bytes put into title and description, which need not be UTF-8.
        std::string text;
        // What the written file must contain and what reading must return. The encoded surrogate
        // needs three replacements, since ED cannot be followed by B2 in UTF-8 and B2 and 80
        // cannot start a character; a cut-off C3 needs one.
        std::string read;
    } texts[] = {
        { "UTF-8", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80" },
        { "a lone byte", "Raw \xFF title", "Raw " + r + " title" },
        { "cut inside a character", "cut \xC3", "cut " + r },
        { "Latin-1", "caf\xE9", "caf" + r },
        { "an encoded surrogate", "sur \xED\xB2\x80 x", "sur " + r + r + r + " x" },
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t.name);
        auto d = *QVDescriptorUtils::localDescriptorWithOwnerUserID(1)->modelByUpdatingPropertiesWithDictionary(
            { { "title", t.text }, { "description", t.text } });
        const std::string id = *d.storageID();
        ASSERT_TRUE(utils->writeDescriptor(d));
        const auto file = document(id) / "descriptor.json";
        auto written = pf::readTextFile(file);
        ASSERT_TRUE(written) << "the file is UTF-8";
        EXPECT_NE(written->find("\"title\":\"" + t.read + "\""), std::string::npos) << *written;
        auto back = utils->descriptorForStorageID(id);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->title(), t.read);
        EXPECT_EQ(back->description(), t.read);

        // As a program that wrote the bytes as they were left the file.
        std::string raw = *written;
        // Puts the original bytes back in both title and description. The search resumes behind
        // the inserted text, at its own length: "Raw \xFF title" is 11 bytes where the replaced
        // text had 13. Without that step the UTF-8 case, whose two texts are equal, would find the
        // same match forever.
        for (std::size_t at = 0; (at = raw.find(t.read, at)) != std::string::npos; at += t.text.size())
            raw.replace(at, t.read.size(), t.text);
        ASSERT_TRUE(pf::writeFile(file, raw));
        auto earlier = utils->descriptorForStorageID(id);
        ASSERT_TRUE(earlier) << "an earlier program's file reads";
        EXPECT_EQ(earlier->title(), t.read);
        EXPECT_EQ(earlier->description(), t.read);
    }

    // Escapes of unpaired surrogates, which JSON's grammar allows, read as U+FFFD too.
    auto d = *QVDescriptorUtils::localDescriptorWithOwnerUserID(1);
    ASSERT_TRUE(utils->writeDescriptor(d));
    const auto file = document(*d.storageID()) / "descriptor.json";
    std::string text = *pf::readTextFile(file);
    // Position 1 is just behind the opening brace, and the trailing comma joins the new member to
    // the first existing one. The raw literal puts the backslashes into the file as typed, so the
    // JSON reader sees a lone low surrogate, a valid pair, and an escaped backslash followed by
    // plain letters.
    text.insert(1, R"("title":"sur \udc80 x \ud83d\ude00 \\udc80",)");
    ASSERT_TRUE(pf::writeFile(file, text));
    auto escaped = utils->descriptorForStorageID(*d.storageID());
    ASSERT_TRUE(escaped);
    EXPECT_EQ(escaped->title(), "sur " + r + " x \xF0\x9F\x98\x80 \\udc80");
}
