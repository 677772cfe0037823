/*
 * Runs the storage against real files under a temporary folder and checks both what its calls
 * return and what they leave on disk. The fixture supplies the storage and the expected paths, and
 * the tests plant or damage files beneath them to reach the failure cases. They go from the folder
 * layout and storage ids, through the stored list of remote records, to the media, document,
 * coediting state and preview helpers that the storage hands out for one storage id. The longest
 * test edits an archive's text piece by piece and holds a fast reader to the answers of a slower
 * one.
 */
#include "storage_fixture.h"

#include <app/foundation/values/json_writer.h>

#include <platform/foundation/errors.h>
#include <platform/foundation/keyed_archive.h>

#include <testing/support/file_size_limit.h>

namespace pf = platform::foundation;
using Path = std::filesystem::path;

namespace {

// Uses EXPECT because the ASSERT macros return without a value and so do not compile in a function
// that returns a URL.
URL url(const std::string& text)
{
    auto parsed = URL::parse(text);
    EXPECT_TRUE(parsed.hasValue()) << text;
    return *parsed;
}

// Pins the names on disk first, then takes one folder through create, clone, list and delete. The
// steps build on each other: the final listing expects exactly what the earlier ones left behind.
TEST_F(StorageTest, LaysOutEachKevrasFolders)
{
    // Folder URLs end in "/": compare what lies inside them.
    auto inside = [](const URL& folder) { return *folder.filePath() / "x"; };
    EXPECT_EQ(inside(storage->storageRootFolderURL()), root() / "x");
    EXPECT_EQ(inside(storage->documentFolderURLForStorageID("S1")), document("S1") / "x");
    EXPECT_EQ(inside(storage->mediaFolderURLForStorageID("S1")), document("S1") / "repos" / "x");
    EXPECT_EQ(*storage->remoteKevraListURL().filePath(), root() / "remote_list.plist");
    EXPECT_EQ(*storage->xmlStorageUtilsWithStorageID("S1")->xmlURL().filePath(), document("S1") / "content.xml");
    // The type number becomes part of the file name, so type 3 gives preview_3.png.
    EXPECT_EQ(*storage->previewStorageUtilsWithStorageID("S1")->previewFileURLForType(3).filePath(), document("S1") / "preview_3.png");
    EXPECT_EQ(*storage->coeditStateStorageUtilsWithStorageID("S1")->sessionStateFileURL().filePath(), document("S1") / "syncinfo.json");

    ASSERT_TRUE(storage->createDirectoryStructureForStorageID("S1"));
    EXPECT_TRUE(std::filesystem::is_directory(document("S1") / "repos"));
    // The two planted files tell a selective clone from a plain folder copy: content.xml must
    // arrive in S2 and descriptor.json must not.
    ASSERT_TRUE(pf::writeFile(document("S1") / "content.xml", "<kevra/>"));
    ASSERT_TRUE(pf::writeFile(document("S1") / "descriptor.json", "{}"));
    ASSERT_TRUE(storage->cloneDirectoryStructureFromStorageIDToStorageID("S1", "S2"));
    EXPECT_EQ(*pf::readTextFile(document("S2") / "content.xml"), "<kevra/>");
    // The copy gets its own descriptor later; until then it holds none (the source's would
    // name another folder).
    EXPECT_FALSE(pf::fileExists(document("S2") / "descriptor.json"));
    // The source keeps its descriptor, so the clone leaves it out of the copy and does not move or
    // delete it.
    EXPECT_TRUE(pf::fileExists(document("S1") / "descriptor.json"));
    EXPECT_FALSE(storage->cloneDirectoryStructureFromStorageIDToStorageID("S1", "S2")) << "the destination must not exist";
    // A plain file and a dot-named folder join the two documents, so the listing has to show both
    // kinds of entry and must not skip hidden names.
    ASSERT_TRUE(pf::writeFile(root() / "remote_list.plist", "x"));
    ASSERT_TRUE(pf::createDirectory(root() / ".hidden"));

    auto entries = storage->contentsOfStorageRootFolder();
    ASSERT_TRUE(entries);
    std::vector<std::pair<std::string, bool>> listed;
    for (const auto& e : *entries)
        listed.emplace_back(e.name, e.isDirectory);
    // Directory order is unspecified, so the entries are sorted before comparing. Pairs order by
    // name in byte order, which puts ".hidden" before "S1" and the lowercase "remote_list.plist"
    // last.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::pair<std::string, bool>> { { ".hidden", true }, { "S1", true }, { "S2", true }, { "remote_list.plist", false } }));

    ASSERT_TRUE(storage->deleteDirectoryStructureForStorageID("S1"));
    EXPECT_FALSE(pf::fileExists(root() / "S1"));
    EXPECT_TRUE(storage->deleteDirectoryStructureForStorageID("S1")) << "already gone";
}

// A storage id becomes a path component, so one that is empty, has a separator or names a relative
// folder could reach outside the root. Each such id must be refused by create, delete and clone,
// and the disk must look the same afterwards.
TEST_F(StorageTest, StorageIDsFromFilesNeverLeaveTheRoot)
{
    ASSERT_TRUE(pf::createDirectory(root()));
    // The victim folder is a sibling of the root, exactly where "../victim" would lead from it. If
    // that id were followed, the delete below would take the "keep" file with it.
    ASSERT_TRUE(pf::createDirectory(temp / "user" / "victim"));
    ASSERT_TRUE(pf::writeFile(temp / "user" / "victim" / "keep", "keep"));
    // The explicit length 3 keeps the embedded NUL in the last id. Built from the literal alone,
    // the string would stop at the NUL and become "a", an ordinary id that nothing here should
    // refuse.
    for (const std::string& id : std::vector<std::string> { "", ".", "..", "../victim", "a/b", "/tmp", std::string("a\0b", 3) }) {
        auto created = storage->createDirectoryStructureForStorageID(id);
        // This has to be an ASSERT, since the next line reads error() and that needs a failed
        // result.
        ASSERT_FALSE(created) << id;
        EXPECT_TRUE(created.error().matches(pf::kFileErrorDomain, pf::kFileErrorOutsideRoot));
        EXPECT_FALSE(storage->deleteDirectoryStructureForStorageID(id)) << id;
        EXPECT_FALSE(storage->cloneDirectoryStructureFromStorageIDToStorageID(id, "fresh")) << id;
        EXPECT_FALSE(storage->cloneDirectoryStructureFromStorageIDToStorageID("fresh", id)) << id;
    }
    EXPECT_TRUE(pf::fileExists(temp / "user" / "victim" / "keep"));
    // The root is still empty, so no refused call left a partial folder behind, nor one named
    // "fresh".
    EXPECT_EQ(*pf::contentsOfDirectory(root()), std::vector<std::string> {});
    EXPECT_EQ(*pf::contentsOfDirectory(temp / "user"), (std::vector<std::string> { "content", "victim" }));
}

// The existence check is not a pure query: finding a file at the root's path, it answers false and
// deletes that file. The sequence shows absent, file, absent again and folder, and the folder
// alone gives true.
TEST_F(StorageTest, AFileWhereTheRootBelongsIsRemoved)
{
    EXPECT_FALSE(storage->storageRootFolderExists());
    ASSERT_TRUE(pf::createDirectory(temp / "user"));
    ASSERT_TRUE(pf::writeFile(root(), "not a folder"));
    EXPECT_FALSE(storage->storageRootFolderExists());
    EXPECT_FALSE(pf::fileExists(root()));
    // Asked again once the file is gone, the answer is still false: the check clears the path but
    // does not create the folder.
    EXPECT_FALSE(storage->storageRootFolderExists());
    ASSERT_TRUE(pf::createDirectory(root()));
    EXPECT_TRUE(storage->storageRootFolderExists());
}

// Writes two records, compares the file's text with an archive built separately, reads the records
// back, and then puts three unreadable states in the file's place.
TEST_F(StorageTest, TheRemoteListRoundTrips)
{
    EXPECT_FALSE(storage->persistedRemoteKevraMetas()) << "no file";
    // This is the server's form of a record, with names such as owner_id, while the archive uses
    // the record's own, such as ownerUserID. The non-ASCII title also has to survive the trip to
    // disk.
    auto json = qv_JSONObjectWithData(R"({"id":"m1","title":"Ünïcode","owner_id":5,"public":true,"showcase_prohibited":true,"copyright":1,)"
                                      R"("created_at":"2017-07-14T10:00:00","current_version":3,"schema_version":"2","hash":"h",)"
                                      R"("owner":{"id":5,"first_name":"Ada"},"user_permissions":{"can_edit":true},"thumb_url":"https://t.test/a_3_0.png"})");
    auto meta = QVRemoteKevraMeta::modelFromJSONDictionary(*json);
    ASSERT_TRUE(meta.hasValue()) << meta.error().description();
    // The second record carries just a handful of fields, so that absent optional values are shown
    // to come back absent and not as empty ones.
    auto bare = QVRemoteKevraMeta::modelFromJSONDictionary(*qv_JSONObjectWithData(R"({"id":"m2","owner_id":6,"public":false,"showcase_prohibited":false,"copyright":0})"));
    std::map<std::string, QVRemoteKevraMeta> metas { { "m1", *meta }, { "m2", *bare } };
    storage->persistRemoteKevraMetas(metas);
    // The text is the archive of the records' archived values, whichever way it was written.
    pf::PropertyDictionary top;
    // The expected text is put together here from each record's archivedValue(), keyed by its id,
    // so the check does not depend on what persistRemoteKevraMetas does inside.
    for (const auto& [oid, record] : metas)
        top.emplace(oid, record.archivedValue());
    EXPECT_EQ(pf::readTextFile(root() / "remote_list.plist").valueOr(""), pf::detail::encodedKeyedArchiveThroughJSON(top));
    auto back = storage->persistedRemoteKevraMetas();
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, metas);

    // Bytes that are no archive and a folder in the file's place both read as no list, the same
    // answer as for a missing file.
    ASSERT_TRUE(pf::writeFile(root() / "remote_list.plist", "garbage"));
    EXPECT_FALSE(storage->persistedRemoteKevraMetas());
    // The file has to go first, because a folder cannot be made under a name that is taken.
    ASSERT_TRUE(pf::removeItem(root() / "remote_list.plist"));
    ASSERT_TRUE(pf::createDirectory(root() / "remote_list.plist"));
    EXPECT_FALSE(storage->persistedRemoteKevraMetas());
}

// Which of a record's URLs are held once: for each of its overview, larger overview, smaller
// overview, first frame and thumbnail, the first of them that is the same object (-1: none).
std::vector<int> sharedURLsOf(const QVRemoteKevraMeta& meta)
{
    // The addresses are compared, not the URL texts, since two equal URLs held separately must
    // count as different. Slots 0 to 3 stay null when the record has no previews and then yield
    // -1. If the overview, larger overview and thumbnail are one object and the smaller overview
    // and first frame another, the result is {0, 0, 2, 2, 0}.
    const std::optional<URL>* held[5] = { nullptr, nullptr, nullptr, nullptr, &meta.thumbnailURL() };
    if (const auto& previews = meta.previewURLs()) {
        held[0] = &previews->overview();
        held[1] = &previews->largerOverview();
        held[2] = &previews->smallerOverview();
        held[3] = &previews->firstFrame();
    }
    std::vector<int> firsts;
    for (int i = 0; i < 5; ++i) {
        int first = -1;
        // The search runs up to and including i, so a URL that is present finds at least itself
        // and gets its own index when nothing before it is the same object.
        for (int j = 0; held[i] && held[i]->has_value() && j <= i && first < 0; ++j)
            if (held[j] == held[i])
                first = j;
        firsts.push_back(first);
    }
    return firsts;
}

// Compares two readers of one archive text: quicklyReadRemoteKevraMetas, which may decline a text,
// and remoteKevraMetasThroughValues, which sets the right answer. It archives three records,
// applies small edits to the text and checks that wherever the quick reader answers, both agree on
// the records and on which URLs are shared. Afterwards it requires the quick reader to accept
// unedited output.
TEST(StoredListTest, ReadsStraightIntoTheRecordsAsThroughTheValues)
{
    using Date = pf::Date;
    auto record = [](PropertyDictionary fields) {
        auto made = QVRemoteKevraMeta::modelWithDictionary(fields);
        EXPECT_TRUE(made.hasValue()) << made.error().description();
        return *made;
    };
    // The two addresses recur across the preview, landing and thumbnail fields of the records,
    // which is what gives the check for shared URLs something to find.
    const std::string a = "https://k.test/previews/k1_0_0.png", b = "https://k.test/previews/k1_3_0.png";
    // The full record sets values that are easy to get wrong: a title with quotes, a backslash, a
    // line break, a tab, non-ASCII letters and a slash, a date with a fraction, and an empty last
    // name. The fraction .25 has an exact binary form, so the later equality check is not at the
    // mercy of rounding.
    auto full = record({ { "oid", std::string("k1") }, { "title", std::string("Plan \"A\"\\ \n\tB, ünï/") }, { "description", std::string("d") },
        { "createDate", Date::fromTimeIntervalSinceReferenceDate(500000000) }, { "lastModifyDate", Date::fromTimeIntervalSinceReferenceDate(820670547.25) },
        { "ownerUserID", std::int64_t(5) }, { "isPublic", true }, { "isShowcaseProhibited", false }, { "copyright", std::int64_t(1) },
        { "copyrightAsString", std::string("reusable") }, { "currentVersion", std::int64_t(3) }, { "xmlSchemaVersion", std::string("2") },
        { "contentHash", std::string("h") }, { "creationToken", std::string("tok") }, { "storageName", std::string("S1") },
        { "privacyAsString", std::string("public") }, { "isNew", true }, { "absoluteLandingURL", b },
        { "previewURLs", PropertyDictionary { { "firstFrame", a }, { "largerOverview", b }, { "overview", b }, { "smallerOverview", a } } },
        { "thumbnailURL", b }, { "owner", PropertyDictionary { { "userID", std::int64_t(5) }, { "firstName", std::string("Ada") }, { "lastName", std::string() } } },
        { "userPermissions", PropertyDictionary { { "canEdit", true }, { "canMakeCopy", true } } } });
    auto bare = record({ { "oid", std::string("k2") }, { "ownerUserID", std::int64_t(6) }, { "isPublic", false }, { "isShowcaseProhibited", true },
        { "copyright", std::int64_t(0) } });
    // Here the previews hold the larger overview alone, so the readers must also agree when the
    // other preview fields are missing.
    auto larger = record({ { "oid", std::string("k3") }, { "ownerUserID", std::int64_t(6) }, { "isPublic", false }, { "isShowcaseProhibited", true },
        { "copyright", std::int64_t(0) }, { "previewURLs", PropertyDictionary { { "largerOverview", a } } }, { "thumbnailURL", b }, { "absoluteLandingURL", a } });
    // Follows the same construction as the stored list: a dictionary from id to archived record,
    // encoded as one keyed archive.
    auto archive = [](const std::map<std::string, QVRemoteKevraMeta>& metas) {
        PropertyDictionary top;
        for (const auto& [oid, meta] : metas)
            top.emplace(oid, meta.archivedValue());
        return pf::encodeKeyedArchive(top);
    };
    // The unedited text from which each case below starts.
    const std::string written = archive({ { "k1", full }, { "k2", bare }, { "k3", larger } });

    // Where the straight way reads a text, it reads what the way through the values does: the
    // same records, the same URLs held once.
    auto readsAlike = [](const std::string& text) {
        auto straight = qv_storage_detail::quicklyReadRemoteKevraMetas(text);
        auto through = qv_storage_detail::remoteKevraMetasThroughValues(text);
        // Declining is allowed, so an edited case passes when the quick reader gives up. What it
        // may not do is answer where the other reader fails, or answer differently.
        if (!straight)
            return;
        ASSERT_TRUE(through) << "read straight only: " << text;
        EXPECT_EQ(*straight, *through) << text;
        // The loop below moves both iterators but tests the end of one, so the sizes must be known
        // to match first.
        ASSERT_EQ(straight->size(), through->size());
        for (auto s = straight->begin(), t = through->begin(); s != straight->end(); ++s, ++t) {
            EXPECT_EQ(s->first, t->first);
            EXPECT_EQ(sharedURLsOf(s->second), sharedURLsOf(t->second)) << s->first;
        }
    };
    // The edits are find-and-replace pairs applied in order, each to the first match unless
    // everywhere is set. Order matters where one case needs two: "a key out of order" cuts
    // contentHash from its place and then inserts it before the title.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> edits;
        bool everywhere = false;
    };
    const Case cases[] = {
        { "as written", {} },
        { "spaced out", { { ",\"", " ,\n\t\"" }, { "\":", "\" : " }, { "{\"", "{ \"" }, { "}", " }" } }, true },
        { "a \\u escape", { { "\"title\":\"", "\"title\":\"\\u00e9" } } },
        { "an unknown key", { { "\"isNew\":true", "\"isDeleted\":true,\"isNew\":true" } } },
        { "a key out of order", { { "\"contentHash\":\"h\",", "" }, { "\"title\"", "\"contentHash\":\"h\",\"title\"" } } },
        { "a key twice", { { "\"currentVersion\":3", "\"currentVersion\":3,\"currentVersion\":4" } } },
        { "no copyright", { { "\"copyright\":0,", "" } } },
        { "a null copyright", { { "\"copyright\":1,", "\"copyright\":null," } } },
        { "a copyright beyond 1", { { "\"copyright\":1,", "\"copyright\":7," } } },
        { "a negative copyright", { { "\"copyright\":1,", "\"copyright\":-1," } } },
        { "a null server id", { { "\"oid\":\"k2\"", "\"oid\":null" } } },
        { "a null owner id", { { "\"ownerUserID\":6", "\"ownerUserID\":null" } } },
        { "a real version", { { "\"currentVersion\":3", "\"currentVersion\":3.75" } } },
        { "a version beyond its range", { { "\"currentVersion\":3", "\"currentVersion\":4294967296" } } },
        { "a real flag", { { "\"isNew\":true", "\"isNew\":0.5" } } },
        { "a number for a flag", { { "\"isPublic\":true", "\"isPublic\":1" } } },
        { "a flag for a number", { { "\"ownerUserID\":5", "\"ownerUserID\":true" } } },
        { "a text for a flag", { { "\"isPublic\":true", "\"isPublic\":\"yes\"" } } },
        { "a number for a text", { { "\"contentHash\":\"h\"", "\"contentHash\":7" } } },
        { "a null title", { { R"("title":"Plan \"A\"\\ \n\tB, ünï/")", "\"title\":null" } } },
        { "null fields", { { "\"isNew\":true", "\"isNew\":null" }, { "\"description\":\"d\"", "\"description\":null" },
                           { "\"createDate\":{\"$date\":500000000.0}", "\"createDate\":null" }, { "\"absoluteLandingURL\":\"https://k.test/previews/k1_3_0.png\"", "\"absoluteLandingURL\":null" } } },
        { "a whole date", { { "{\"$date\":500000000.0}", "{\"$date\":500000000}" } } },
        { "a date with more", { { "{\"$date\":500000000.0}", "{\"$date\":500000000.0,\"x\":1}" } } },
        { "a date of text", { { "{\"$date\":500000000.0}", "{\"$date\":\"500000000\"}" } } },
        { "a tagged real", { { "\"currentVersion\":3", "\"currentVersion\":{\"$real\":\"inf\"}" } } },
        { "bytes", { { "\"contentHash\":\"h\"", "\"contentHash\":{\"$data\":\"aA==\"}" } } },
        { "an escaped URL", { { "\"thumbnailURL\":\"https://", "\"thumbnailURL\":\"https:\\/\\/" } } },
        { "a URL that is none", { { "\"thumbnailURL\":\"https://k.test/previews/k1_3_0.png\"", "\"thumbnailURL\":\"ht tp://k\"" } } },
        { "a text for a URL's", { { "\"absoluteLandingURL\":\"https://k.test/previews/k1_3_0.png\"", "\"absoluteLandingURL\":5" } } },
        { "another class", { { "\"$class\":\"QVRemoteKevraMeta\"", "\"$class\":\"QVRemoteKevra\"" } } },
        { "no class", { { "\"$class\":\"QVRemoteKevraMeta\",\"copyright\":0", "\"copyright\":0" } } },
        { "a record of no object", { { "\"k2\":{", "\"k2\":[],\"k2x\":{" } } },
        { "an owner's unknown key", { { "\"owner\":{", "\"owner\":{\"age\":3," } } },
        { "an owner without its id", { { ",\"userID\":5}", "}" } } },
        { "a tagged owner", { { "\"owner\":{", "\"owner\":{\"$class\":\"QVRemoteKevraOwner\"," } } },
        { "a null owner", { { "\"owner\":{\"firstName\":\"Ada\",\"lastName\":\"\",\"userID\":5}", "\"owner\":null" } } },
        { "previews without the larger", { { "\"largerOverview\":\"https://k.test/previews/k1_3_0.png\",", "" } } },
        { "previews of null", { { "\"previewURLs\":{\"largerOverview\":\"https://k.test/previews/k1_0_0.png\"}", "\"previewURLs\":null" } } },
        { "null permissions", { { "\"userPermissions\":{\"canComment\":false,\"canDelete\":false,\"canEdit\":true,\"canMakeCopy\":true}", "\"userPermissions\":null" } } },
        { "a permission of null", { { "\"canEdit\":true", "\"canEdit\":null" } } },
        { "a permission unknown", { { "\"canEdit\":true", "\"canEdit\":true,\"canEditMore\":true" } } },
        { "a tagged top key", { { "{\"k1\":", "{\"$k1\":" } } },
        { "an escaped top key", { { "{\"k1\":", "{\"$$k1\":" } } },
        { "top keys out of order", { { "{\"k1\":", "{\"k9\":" } } },
        { "a top key twice", { { "\"k3\":", "\"k2\":" } } },
        { "the version first", { { "\"$top\":", "\"$version\":1,\"$top\":" }, { ",\"$version\":1}", "}" } } },
        { "another version", { { "\"$version\":1", "\"$version\":2" } } },
        { "no version", { { ",\"$version\":1", "" } } },
        { "another archiver", { { "KevraKeyedArchive", "Other" } } },
        { "more after the end", { { ",\"$version\":1}", ",\"$version\":1}x" } } },
        { "cut short", { { ",\"$version\":1}", ",\"$version\":1" } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps the edits from piling up.
        std::string text = written;
        for (const auto& [from, to] : c.edits) {
            auto at = text.find(from);
            // Fails when a pattern is not in the text. Without it, a change in the writer's form
            // would leave the text unedited and the case would pass while testing nothing.
            ASSERT_NE(at, std::string::npos) << from;
            // The next search starts past the replacement. That matters for the edit from "}" to "
            // }", whose result contains the pattern: searching again from the same spot would find
            // the same brace and never end.
            for (; at != std::string::npos; at = c.everywhere ? text.find(from, at + to.size()) : std::string::npos)
                text.replace(at, from.size(), to);
        }
        readsAlike(text);
    }
    // The full list, an empty one and one with a single sparse record stand for what the writer
    // produces.
    const std::string writtenForms[] = { written, archive({}), archive({ { "k2", bare } }) };
    for (const auto& text : writtenForms) {
        auto straight = qv_storage_detail::quicklyReadRemoteKevraMetas(text);
        // The edited cases would pass even if the quick reader declined them all. This line is
        // what makes it accept the writer's own output.
        ASSERT_TRUE(straight) << "the writer's form is read straight: " << text;
        readsAlike(text);
    }
    // Up to here the readers were compared with each other, so a mistake common to both would go
    // unseen. This ties the result to the record that was written.
    EXPECT_EQ(qv_storage_detail::quicklyReadRemoteKevraMetas(written)->at("k1"), full);
    // None of these has the records and the version; the last names the right archiver and nothing
    // else. Both readers must refuse them and not return an empty list.
    for (const char* text : { "", "garbage", "{}", "[]", "{\"$archiver\":\"KevraKeyedArchive\"}" }) {
        EXPECT_FALSE(qv_storage_detail::quicklyReadRemoteKevraMetas(text)) << text;
        EXPECT_FALSE(qv_storage_detail::remoteKevraMetasThroughValues(text)) << text;
    }
}

TEST_F(StorageTest, MediaKeysJoinEveryFormOfOneItem)
{
    struct Case {
        const char* url;
        std::optional<std::string> key;
    } cases[] = {
        { "https://a.test/p/media/12/a%20b.png?x=1", "media/12/a b.png" },
        { "http://b.test/other/media/12/a%20b.png", "media/12/a b.png" },
        { "https://a.test/p/media/12/converted/a.png", "converted/a.png" },
        { "https://a.test/converted/a.png", "converted/a.png" },
        { "//kevra-local/S1/a.png", "//kevra-local/S1/a.png" },
        { "https://a.test/media/caf%C3%A9.png", "media/cafe\xCC\x81.png" },
        { "https://a.test/media/100%25.png", "media/100%.png" },
        { "https://a.test/media/bad%FF.png", std::nullopt },
    };
    for (const auto& c : cases) {
        auto parsed = URL::parse(c.url);
        // A case that fails to parse is reported and skipped, so the remaining ones still run and
        // the failed result is not dereferenced.
        if (!parsed) {
            ADD_FAILURE() << "not a URL: " << c.url;
            continue;
        }
        EXPECT_EQ(QVMediaStorageUtils::keyFromURL(*parsed), c.key) << c.url;
    }
}

// Follows one item through store, read, move and remove, switching between two URLs that share a
// key to show that the key decides and not the URL.
TEST_F(StorageTest, MediaIsStoredUnderItsKey)
{
    auto media = storage->mediaStorageUtilsWithStorageID("S1");
    // The first two URLs differ in scheme, host, leading folder and query but both come down to
    // "media/12/a b.png". The third has the key "media/12/c.png" and so is a separate item.
    auto one = url("https://a.test/p/media/12/a%20b.png?x=1");
    auto same = url("http://b.test/media/12/a%20b.png");
    auto other = url("https://a.test/media/12/c.png");

    EXPECT_FALSE(media->mediaExistsForURL(one));
    auto file = media->fileURLForMediaWithURL(one);
    ASSERT_TRUE(file) << "a path even for media never stored";
    EXPECT_FALSE(pf::fileExists(*file->filePath()));
    // Moving something that was never stored fails, and the next line shows that it leaves no
    // empty file behind.
    EXPECT_FALSE(media->movePersistedMediaFromURLToURL(one, other));
    EXPECT_TRUE(media->allFileURLs().empty());

    ASSERT_TRUE(media->persistMediaContentsForURL({ 1, 2, 3 }, one));
    EXPECT_TRUE(media->mediaExistsForURL(same));
    EXPECT_EQ(media->mediaContentsForURL(same), (Data { 1, 2, 3 }));
    // The path given before anything was stored is the one the bytes went to, so a caller may ask
    // for it first and fill it later.
    EXPECT_EQ(media->fileURLForMediaWithURL(same), file);
    EXPECT_EQ(media->allFileURLs(), std::vector<URL> { *file });

    // Source and target are the same file here. Clearing the target before moving would destroy
    // the only copy, which is why the next line checks that the item is still there.
    EXPECT_TRUE(media->movePersistedMediaFromURLToURL(one, same)) << "one key: the bytes stay";
    EXPECT_TRUE(media->mediaExistsForURL(one));
    EXPECT_TRUE(media->movePersistedMediaFromURLToURL(one, other));
    EXPECT_FALSE(media->mediaExistsForURL(one));
    EXPECT_EQ(media->mediaContentsForURL(other), (Data { 1, 2, 3 }));
    media->removeMediaForURL(other);
    EXPECT_FALSE(media->mediaExistsForURL(other));

    // This parses as a URL but yields no key, so storing, looking up and locating it are all
    // refused, and nothing is written under some made-up name.
    auto bad = url("https://a.test/media/bad%FF.png");
    EXPECT_FALSE(media->persistMediaContentsForURL({ 9 }, bad));
    EXPECT_FALSE(media->mediaExistsForURL(bad));
    EXPECT_FALSE(media->fileURLForMediaWithURL(bad));
    EXPECT_TRUE(media->allFileURLs().empty());
}

TEST_F(StorageTest, AFailedMediaWriteIsReported)
{
    auto media = storage->mediaStorageUtilsWithStorageID("S1");
    auto item = url("https://a.test/media/a.png");
    // The path is taken from the repository itself, so the folder made next sits exactly where the
    // write has to put its file.
    auto file = *media->fileURLForMediaWithURL(item)->filePath();
    // A folder where the file belongs: the write cannot succeed, even for root.
    ASSERT_TRUE(pf::createDirectory(file / "blocker"));
    EXPECT_FALSE(media->persistMediaContentsForURL({ 1 }, item));
    EXPECT_FALSE(media->mediaContentsForURL(item));
}

// Blocks the repository folder itself, where the test before blocked a single item.
TEST_F(StorageTest, ARepositoryBlockedByAFileStoresNothing)
{
    // The document folder is made directly because createDirectoryStructureForStorageID would also
    // create "repos", the name that the file has to occupy.
    ASSERT_TRUE(pf::createDirectory(document("S1")));
    ASSERT_TRUE(pf::writeFile(document("S1") / "repos", "a file"));
    auto media = storage->mediaStorageUtilsWithStorageID("S1");
    auto item = url("https://a.test/media/a.png");
    EXPECT_FALSE(media->persistMediaContentsForURL({ 1 }, item));
    EXPECT_FALSE(media->mediaExistsForURL(item));
    // With its folder blocked, the repository gives no path, although in a usable one it gives a
    // path even for media that was never stored.
    EXPECT_FALSE(media->fileURLForMediaWithURL(item));
}

TEST_F(StorageTest, TheDocumentIsReplacedWholeAndNeedsItsFolder)
{
    auto xml = storage->xmlStorageUtilsWithStorageID("S1");
    // Writing does not create the document folder. The same call succeeds below once
    // createDirectoryStructureForStorageID has run.
    EXPECT_FALSE(xml->writeXML("<kevra/>")) << "no document folder";
    EXPECT_FALSE(xml->xmlExists());
    ASSERT_TRUE(storage->createDirectoryStructureForStorageID("S1"));
    ASSERT_TRUE(xml->writeXML("<kevra>1</kevra>"));
    // The earlier write matters, as there must be an old document to replace. An ASSERT inside the
    // lambda leaves just the lambda, not the test.
    EXPECT_TRUE(replacedWhole(document("S1") / "content.xml", [&] { ASSERT_TRUE(xml->writeXML("<kevra>2</kevra>")); }));
    EXPECT_EQ(xml->xml(), "<kevra>2</kevra>");
    EXPECT_TRUE(xml->xmlExists());
    // The bytes FF and FE occur nowhere in valid UTF-8, so reading must fail and not hand back
    // damaged text.
    ASSERT_TRUE(pf::writeFile(document("S1") / "content.xml", std::string("\xff\xfe", 2)));
    EXPECT_FALSE(xml->xml()) << "not UTF-8";
}

// Covers the state file through its life: absent, written, replaced, incomplete, malformed and
// removed. A missing file and a file without its flag must be told apart by their errors.
TEST_F(StorageTest, TheCoeditingStateIsReplacedWhole)
{
    ASSERT_TRUE(storage->createDirectoryStructureForStorageID("S1"));
    auto coedit = storage->coeditStateStorageUtilsWithStorageID("S1");
    auto missing = coedit->persistedSessionState();
    ASSERT_FALSE(missing);
    // A missing file comes back as the helper's own error, with the cause kept underneath for
    // whoever needs the detail.
    EXPECT_TRUE(missing.error().matches(QVCoeditStateStorageErrorDomain, -1)) << missing.error().description();
    EXPECT_TRUE(missing.error().underlyingError());
    EXPECT_TRUE(coedit->removePersistedSessionState()) << "nothing to remove";

    auto state = *QVCoeditSessionState::modelWithDictionary({ { "contentHash", "h1" }, { "hasLocalChanges", true } });
    ASSERT_TRUE(coedit->persistSessionState(state));
    // Pins the stored form, which differs from the model's: hasLocalChanges is written as
    // containsLocalChanges, true becomes 1, and the unset syncInfo is left out.
    EXPECT_EQ(*pf::readTextFile(document("S1") / "syncinfo.json"), R"({"containsLocalChanges":1,"contentHash":"h1"})");
    EXPECT_EQ(*coedit->persistedSessionState(), state);
    // The second state sets syncInfo and turns the flag off, so a field that was absent before and
    // a false value both have to survive the round trip.
    auto next = *QVCoeditSessionState::modelWithDictionary({ { "contentHash", "h2" }, { "syncInfo", "s" }, { "hasLocalChanges", false } });
    EXPECT_TRUE(replacedWhole(document("S1") / "syncinfo.json", [&] { ASSERT_TRUE(coedit->persistSessionState(next)); }));
    EXPECT_EQ(*coedit->persistedSessionState(), next);

    // Valid JSON without the flag is an error from the validator. It is not read as "no local
    // changes", which would hide that the answer is unknown.
    ASSERT_TRUE(pf::writeFile(document("S1") / "syncinfo.json", R"({"contentHash":"h"})"));
    auto unflagged = coedit->persistedSessionState();
    ASSERT_FALSE(unflagged);
    EXPECT_TRUE(unflagged.error().matches(QVValidatorErrorDomain, -1));
    ASSERT_TRUE(pf::writeFile(document("S1") / "syncinfo.json", "{"));
    EXPECT_FALSE(coedit->persistedSessionState());
    // Removal works on a file that cannot be parsed, so a damaged state can still be cleared.
    EXPECT_TRUE(coedit->removePersistedSessionState());
    EXPECT_FALSE(pf::fileExists(document("S1") / "syncinfo.json"));
}

// Each type has its own file, so storing type 3 leaves type 0 empty. Passing no bytes acts as a
// removal.
TEST_F(StorageTest, PreviewsOfEachType)
{
    ASSERT_TRUE(storage->createDirectoryStructureForStorageID("S1"));
    auto previews = storage->previewStorageUtilsWithStorageID("S1");
    EXPECT_EQ(QVPreviewStorageUtils::previewTypes(), (std::vector<long> { 0, 1, 2, 3 }));
    previews->setPreviewContentsForType(Data { 7 }, 3);
    EXPECT_EQ(previews->previewContentsForType(3), (Data { 7 }));
    EXPECT_FALSE(previews->previewContentsForType(0));
    previews->setPreviewContentsForType(std::nullopt, 3);
    EXPECT_FALSE(previews->previewContentsForType(3)) << "no bytes: the old preview goes, nothing is written";
    previews->setPreviewContentsForType(Data { 8 }, 1);
    previews->removePreviewForType(1);
    EXPECT_FALSE(pf::fileExists(document("S1") / "preview_1.png"));
}

// A failed write must leave the earlier preview readable, so the old file may not be cut short or
// deleted before the new bytes are complete.
TEST_F(StorageTest, APreviewThatCannotBeWrittenKeepsTheOldOne)
{
    ASSERT_TRUE(storage->createDirectoryStructureForStorageID("S1"));
    auto previews = storage->previewStorageUtilsWithStorageID("S1");
    ASSERT_TRUE(previews->setPreviewContentsForType(Data { 1, 2 }, 3));
    {
        // The limit of 4 lets the old two-byte preview pass but not the new one of 64 bytes. The
        // braces end it before the checks below, where the same 64 bytes must go through.
        testing::support::FileSizeLimit full(4);
        // If the limit did not take hold, the write would succeed and the next line would blame
        // the storage for it.
        ASSERT_TRUE(full.active());
        // The parentheses matter: Data(64, 9) is 64 bytes of value 9, whereas Data { 64, 9 } would
        // be two bytes.
        EXPECT_FALSE(previews->setPreviewContentsForType(Data(64, 9), 3));
    }
    EXPECT_EQ(previews->previewContentsForType(3), (Data { 1, 2 }));
    EXPECT_TRUE(replacedWhole(document("S1") / "preview_3.png", [&] { ASSERT_TRUE(previews->setPreviewContentsForType(Data(64, 9), 3)); }));
    EXPECT_EQ(previews->previewContentsForType(3), Data(64, 9));
}

} // namespace
