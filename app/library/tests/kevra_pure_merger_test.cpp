/*
 * Checks the rules by which stored descriptors, the server's entries and the kevras held before
 * are merged into one list, and the value semantics of the state record that keeps such a list.
 * Small builders fill in the plain fields, so a case spells out what decides its outcome. The
 * merge runs first; where local states matter, its result and the old kevras go through a second
 * step that puts those states back, and the outbox overlay is laid over the finished list. Results
 * are compared by value, and by pointer where an unchanged kevra has to be handed on as the same
 * object.
 */
#include <app/library/kevra_manager_state.h>
#include <app/library/kevra_pure_merger.h>

#include <app/foundation/values/json_writer.h>

#include <gtest/gtest.h>

#include <set>

namespace {

// This instant is 02:40:00 UTC on 14 July 2017, so 04:40:00 in Berlin summer time. remote() has
// that wall time as its default, which makes both sides equally old unless a case passes another
// date.
const Date kThen = Date::fromTimeIntervalSince1970(1500000000);

// A stored descriptor: local id, server id, and the fields a case cares about.
QVKevraDescriptor stored(const std::string& lid, std::optional<std::string> oid, PropertyDictionary extra = {})
{
    // Both versions are 5 while remote() defaults to 7, and no checksum is set. A plain stored()
    // and remote() pair with one server id therefore comes out as outdated, online state 3, from
    // the version comparison alone.
    PropertyDictionary values { { "localID", lid }, { "storageID", "S-" + lid }, { "ownerUserID", 1 }, { "currentVersion", 5 },
        { "xmlSchemaVersion", "0" }, { "title", "local title" }, { "description", "local text" }, { "lastModifyDate", kThen },
        { "ownerFirstName", "Lo" }, { "ownerLastName", "Cal" }, { "privacy", 0 }, { "onlineVersion", 5 } };
    // Without a server id the key is left out altogether. That absence is what makes the merge
    // treat the descriptor as local-only rather than orphaned.
    if (oid)
        values.emplace("oid", *oid);
    // The defaults are in the dictionary already, so a plain insert would keep them and drop the
    // case's value. Assigning lets a case change a field, or clear it by passing an empty
    // PropertyValue, as the storageID cases do.
    for (auto& [k, v] : extra)
        values.insert_or_assign(k, v);
    auto made = QVKevraDescriptor::modelWithDictionary(values);
    EXPECT_TRUE(made.hasValue());
    return *made;
}

// A server entry, its dates in the server's text form.
QVRemoteKevraMeta remote(const std::string& oid, int version = 7, const char* modified = "2017-07-14T04:40:00", const std::string& extra = "")
{
    // The arguments go into the text as they are, so they must need no JSON escaping, and a
    // non-empty extra has to begin with a comma because it follows the last member directly. The
    // two flags public and showcase_prohibited, both true, give the hidden privacy that the tests
    // expect from the server's side.
    std::string text = R"({"id":")" + oid + R"(","owner_id":1,"public":true,"showcase_prohibited":true,"copyright":0,"schema_version":"0",)"
        + R"("title":"server title","description":"server text","modified_at":")" + modified + R"(","current_version":)" + std::to_string(version)
        + R"(,"owner":{"id":1,"first_name":"Ser","last_name":"Ver"},"user_permissions":{"can_edit":true,"can_delete":true,"can_comment":true,"can_make_copy":true})"
        + extra + "}";
    auto json = qv_JSONObjectWithData(text);
    EXPECT_TRUE(json.hasValue()) << text;
    auto made = QVRemoteKevraMeta::modelFromJSONDictionary(*json);
    EXPECT_TRUE(made.hasValue()) << made.error().description();
    return *made;
}

std::shared_ptr<const QVKevra> kevra(const QVKevraDescriptor& d, unsigned local, unsigned online, unsigned sync = 0, unsigned last = 0)
{
    // The object is created mutable and returned as pointer to const. That is why later tests may
    // cast the const away and replace a descriptor in place. The export state is not set here and
    // stays 0, as the first test and the listings show.
    auto k = QVKevra::create();
    k->setDescriptor(d);
    k->setLocalState(local);
    k->setOnlineState(online);
    k->setSyncState(sync);
    k->setLastSyncResult(last);
    return k;
}

// Each call builds its own merger and conflict checker, so no test can depend on what an earlier
// one merged.
QVKevraPureMerger merger() { return QVKevraPureMerger(std::make_shared<QVQDConflictChecker>()); }

// An id that no kevra carries gives an empty pointer, so a test asserts or otherwise knows that
// the kevra is there before it reads through the result.
std::shared_ptr<const QVKevra> byOID(const QVKevraSet& set, const std::string& oid) { return QVKevraPureMerger::kevraForOIDFromKevraSet(oid, set); }
std::shared_ptr<const QVKevra> byLocalID(const QVKevraSet& set, const std::string& lid) { return QVKevraPureMerger::kevraForLocalIDFromKevraSet(lid, set); }

TEST(KevraPureMerger, ClassifiesEachKevra)
{
    auto m = merger();
    EXPECT_TRUE(m.updatedKevrasWithRemoteKevraMetasDescriptorsOldKevras({}, {}, {}).empty());

    auto localOnly = stored("L1", std::nullopt);
    auto synced = stored("L2", "O2");
    auto orphan = stored("L3", "O3");
    // Two server entries meet three descriptors: O2 is on both sides, O4 on the server alone, O3
    // in the store alone, and L1 has no server id. Five inputs give four kevras because the two
    // halves of O2 become one.
    auto result = m.updatedKevrasWithRemoteKevraMetasDescriptorsOldKevras({ remote("O2"), remote("O4") }, { localOnly, synced, orphan }, {});
    ASSERT_EQ(result.size(), 4u);
    struct Case {
        const char* name;
        std::shared_ptr<const QVKevra> kevra;
        // In the rows below, local is 1 when a stored descriptor backs the kevra and 0 when just a
        // server entry does. Online is 0 without a server entry, 2 for the remote-only kevra and 3
        // for O2, whose server version 7 is above the stored 5.
        unsigned local, online;
    } cases[] = {
        { "local-only", byLocalID(result, "L1"), 1, 0 },
        { "synced, server version higher", byOID(result, "O2"), 1, 3 },
        { "orphaned", byOID(result, "O3"), 1, 0 },
        { "remote-only", byOID(result, "O4"), 0, 2 },
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.kevra) << c.name;
        EXPECT_EQ(c.kevra->localState(), c.local) << c.name;
        EXPECT_EQ(c.kevra->onlineState(), c.online) << c.name;
        // The three states are unsigned and small, so their sum is 0 exactly when all three are 0.
        // With no old kevras there is nothing they could have come from.
        EXPECT_EQ(c.kevra->syncState() + c.kevra->lastSyncResult() + c.kevra->exportState(), 0u) << c.name;
    }
    // Descriptors without a matching server entry pass through the merge field for field, whether
    // they are local-only or orphaned.
    EXPECT_EQ(*byLocalID(result, "L1")->descriptor(), localOnly);
    EXPECT_EQ(*byOID(result, "O3")->descriptor(), orphan);
    auto remoteOnly = *byOID(result, "O4")->descriptor();
    // A remote-only kevra has nothing in storage, hence no storage id, yet it needs a local id so
    // that later merges can recognise it. The merge makes one up when no old kevra supplies it.
    EXPECT_FALSE(remoteOnly.storageID());
    EXPECT_TRUE(remoteOnly.localID());

    // Merging the same inputs again with that result keeps the remote-only kevra's local id.
    auto again = m.updatedKevrasWithRemoteKevraMetasDescriptorsOldKevras({ remote("O2"), remote("O4") }, { localOnly, synced, orphan }, result);
    EXPECT_EQ(byOID(again, "O4")->descriptor()->localID(), remoteOnly.localID());
    EXPECT_EQ(again.size(), 4u);
}

TEST(KevraPureMerger, RemoteOnlyKeepsThePreviousIDs)
{
    auto m = merger();
    struct Case {
        const char* name;
        std::optional<std::string> previousStorageID;
    } cases[] = { { "with a storage id", "B" }, { "without one", std::nullopt } };
    for (const auto& c : cases) {
        // stored() would fill in "S-A" as the storage id, so the second case has to overwrite it
        // with an empty PropertyValue; just leaving the entry out would test the first situation
        // twice.
        auto previous = stored("A", "O1", { { "storageID", c.previousStorageID ? PropertyValue(*c.previousStorageID) : PropertyValue() } });
        // The descriptor list is empty although the old kevra has local state 1. The merge takes
        // the local state from the descriptors it is given, so the result is remote-only with
        // local state 0, while both ids still come from the old kevra.
        auto result = m.updatedKevrasWithRemoteKevraMetasDescriptorsOldKevras({ remote("O1") }, {}, { kevra(previous, 1, 2) });
        ASSERT_EQ(result.size(), 1u) << c.name;
        EXPECT_EQ(result[0]->descriptor()->localID(), "A") << c.name;
        EXPECT_EQ(result[0]->descriptor()->storageID(), c.previousStorageID) << c.name;
        EXPECT_EQ(result[0]->localState(), 0u) << c.name;
        EXPECT_EQ(result[0]->onlineState(), 2u) << c.name;
    }
}

TEST(KevraPureMerger, SyncedKevrasTakeTheServersFields)
{
    auto m = merger();
    // Equal checksums mean no local edits, so the online state is left to the versions: 9 on the
    // server against 5 here gives 3 in all three cases, whatever the dates say.
    auto local = stored("L", "O", { { "checksum", "c" }, { "lastSyncedChecksum", "c" } });
    struct Case {
        const char* name;
        const char* serverModified; // Berlin wall time; kThen is 04:40:00 there
        bool textsFromServer;
    } cases[] = {
        { "equal dates", "2017-07-14T04:40:00", false },
        { "server earlier", "2017-07-14T04:39:59", false },
        { "server one second later", "2017-07-14T04:40:01", true },
    };
    for (const auto& c : cases) {
        // The dates decide the texts, and the server has to be strictly later: 04:40:00 against
        // 04:40:00 keeps the local title, 04:40:01 takes the server's title, description and owner
        // names together.
        auto result = m.updatedKevrasWithRemoteKevraMetasDescriptorsOldKevras({ remote("O", 9, c.serverModified) }, { local }, {});
        ASSERT_EQ(result.size(), 1u);
        auto d = *result[0]->descriptor();
        EXPECT_EQ(d.title(), c.textsFromServer ? "server title" : "local title") << c.name;
        EXPECT_EQ(d.description(), c.textsFromServer ? "server text" : "local text") << c.name;
        EXPECT_EQ(d.ownerFirstName(), c.textsFromServer ? "Ser" : "Lo") << c.name;
        EXPECT_EQ(d.ownerLastName(), c.textsFromServer ? "Ver" : "Cal") << c.name;
        // The modification date moves with the texts. The middle case shows it: the server's
        // 04:39:59 differs from kThen, and the merged descriptor still has kThen.
        EXPECT_EQ(d.lastModifyDate() == kThen, !c.textsFromServer) << c.name;
        // Always from the server: privacy, the four rights and the server's version.
        EXPECT_EQ(d.privacy(), QVKevraPrivacyHidden) << c.name;
        EXPECT_TRUE(d.isEditable() && d.isDeletable() && d.isCopiable() && d.canComment()) << c.name;
        EXPECT_EQ(d.onlineVersion(), 9) << c.name;
        // Always the stored copy's own.
        EXPECT_EQ(d.localID(), "L");
        EXPECT_EQ(d.storageID(), "S-L");
        // The stored version stays 5 although the server is at 9. Taking over 9 here would make
        // the copy look up to date at the next merge, when its content has not been fetched; the
        // server's number goes into onlineVersion instead.
        EXPECT_EQ(d.currentVersion(), 5);
        EXPECT_EQ(d.checksum(), "c");
        EXPECT_EQ(result[0]->onlineState(), 3u);
    }
}

TEST(KevraPureMerger, ConflictCheckerComparesChecksumsThenVersions)
{
    // The checksums are looked at first. A local checksum that differs from the last synced one,
    // or has none to match, means local changes even when the server is newer. Otherwise the
    // versions decide: 7 against the local 5 is outdated, while 5 and 4 both count as synced.
    QVQDConflictChecker checker;
    // The server's side is built with another local id, "R" against "L", so the answers cannot
    // rest on the two descriptors being the same record.
    auto server = [](int version) { return stored("R", "O", { { "currentVersion", version } }); };
    struct Case {
        const char* name;
        PropertyDictionary local;
        int serverVersion;
        QVKevraOnlineState expected;
    } cases[] = {
        { "synced checksum, server 7", { { "checksum", "c" }, { "lastSyncedChecksum", "c" } }, 7, QVKevraOnlineStateOutdated },
        { "synced checksum, server 5", { { "checksum", "c" }, { "lastSyncedChecksum", "c" } }, 5, QVKevraOnlineStateSynced },
        { "synced checksum, server 4", { { "checksum", "c" }, { "lastSyncedChecksum", "c" } }, 4, QVKevraOnlineStateSynced },
        { "no last synced checksum", { { "checksum", "c" } }, 4, QVKevraOnlineStateLocalChanges },
        { "no last synced checksum, server newer", { { "checksum", "c" } }, 7, QVKevraOnlineStateLocalChanges },
        { "changed checksum, server newer", { { "checksum", "d" }, { "lastSyncedChecksum", "c" } }, 7, QVKevraOnlineStateLocalChanges },
        { "no checksum, server newer", {}, 7, QVKevraOnlineStateOutdated },
        { "no checksum, same version", {}, 5, QVKevraOnlineStateSynced },
    };
    for (const auto& c : cases)
        EXPECT_EQ(checker.updatedOnlineStateOfKevraWithLocalDescriptorComparedToRemoteDescriptor(stored("L", "O", c.local), server(c.serverVersion)),
            c.expected)
            << c.name;
}

TEST(KevraPureMerger, CarriesStatesAndPreviousKevrasOver)
{
    auto m = merger();
    auto local = stored("L", "O", { { "checksum", "c" }, { "lastSyncedChecksum", "c" } });
    auto conflicted = kevra(local, 1, kQVKevraOnlineStateConflict, 2, 2);
    auto later = kevra(stored("NEW", std::nullopt), 1, 0);
    // The server's version equals the stored 5, so this merge on its own answers 2 for O, which is
    // what the next step then has to reconcile with the conflict held before.
    auto merged = m.updatedKevrasWithRemoteKevraMetasDescriptorsOldKevras({ remote("O", 5) }, { local }, { conflicted, later });
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(byLocalID(merged, "NEW"), later) << "a kevra the inputs do not produce is carried over itself";
    // The merge alone does not bring the old conflict back. A caller that skips the second step
    // would show a conflicted kevra as synced.
    EXPECT_EQ(byOID(merged, "O")->onlineState(), 2u);

    // The old list holds just the conflicted kevra, so NEW finds no counterpart in it and keeps
    // its states.
    auto carried = QVKevraPureMerger::updatedKevrasWithTheStatesOfKevras(merged, { conflicted });
    auto k = byOID(carried, "O");
    EXPECT_EQ(k->onlineState(), 4u) << "a conflict survives an answer of 2";
    EXPECT_EQ(k->syncState(), 2u);
    EXPECT_EQ(k->lastSyncResult(), 2u);
    EXPECT_EQ(byLocalID(carried, "NEW")->onlineState(), 0u);
    // Without old kevras the second step has nothing to carry and gives an equal set.
    EXPECT_TRUE(QVKevraSetsEqual(QVKevraPureMerger::updatedKevrasWithTheStatesOfKevras(merged, {}), merged));
}

// The list merged again, as a second fetch does: a kevra whose entry, stored descriptor and
// states give what it already holds is handed on as itself (callers tell it unchanged by
// identity); every other one is made anew with what changed, the states carried over.
TEST(KevraPureMerger, AListMergedAgainHandsOnTheKevrasItLeavesAsTheyWere)
{
    auto m = merger();
    // Both versions are raised to 7, the server's default. The merged kevra is then synced with
    // online state 2, and a second merge of the same entry has nothing to change, which the
    // identity check for O1 needs.
    auto local = stored("L1", "O1", { { "checksum", "c" }, { "lastSyncedChecksum", "c" }, { "currentVersion", 7 }, { "onlineVersion", 7 } });
    const std::vector<QVRemoteKevraMeta> firstList { remote("O1"), remote("O2"), remote("O3"), remote("O4"), remote("O5") };
    auto first = m.updatedKevrasWithRemoteKevraMetasDescriptorsOldKevras(firstList, { local }, {});
    ASSERT_EQ(first.size(), 5u);
    // This computer's states since: a download under way with a failed one before it, a conflict.
    auto withStates = [&](const std::string& oid, unsigned online, unsigned sync, unsigned last) {
        // The states go onto a copy, because the kevras in first are shared and const. The copy
        // keeps the local id that the first merge made, so later steps still see the same kevra.
        auto k = byOID(first, oid)->copy();
        k->setOnlineState(online);
        k->setSyncState(sync);
        k->setLastSyncResult(last);
        return std::shared_ptr<const QVKevra>(std::move(k));
    };
    // These stand for the list as it is held when the second fetch arrives: three kevras straight
    // from the first merge and two whose states changed since.
    QVKevraSet held { byOID(first, "O1"), byOID(first, "O2"), byOID(first, "O3"), withStates("O4", 2, 2, 2), withStates("O5", 4, 0, 0) };

    // Again: O3 newer on the server, O6 added, O5's entry gone (the cycle's end removes it).
    const std::vector<QVRemoteKevraMeta> secondList { remote("O1"), remote("O2"), remote("O3", 9), remote("O4"), remote("O6") };
    auto merged = m.updatedKevrasWithRemoteKevraMetasDescriptorsOldKevras(secondList, { local }, held);
    auto carried = QVKevraPureMerger::updatedKevrasWithTheStatesOfKevras(merged, held);
    // Five entries are listed and O5 is carried over from the held set, which makes six. O5 keeps
    // its conflict state 4 because nothing in the new list speaks for or against it.
    ASSERT_EQ(carried.size(), 6u);
    struct Case {
        const char* oid;
        unsigned local, online, sync, last;
        int version;
        // True means the same pointer as in held after both steps. O3 is false because its version
        // went from 7 to 9, O6 because nothing was held for it; the lookup then gives an empty
        // pointer, which differs from the new kevra. O4 stays itself although a bare remote-only
        // merge would have no sync state.
        bool itself;
    } cases[] = {
        { "O1", 1, 2, 0, 0, 7, true },
        { "O2", 0, 2, 0, 0, 7, true },
        { "O3", 0, 2, 0, 0, 9, false },
        { "O4", 0, 2, 2, 2, 7, true },
        { "O5", 0, 4, 0, 0, 7, true },
        { "O6", 0, 2, 0, 0, 7, false },
    };
    for (const auto& c : cases) {
        auto k = byOID(carried, c.oid);
        ASSERT_TRUE(k) << c.oid;
        EXPECT_EQ(k->localState(), c.local) << c.oid;
        EXPECT_EQ(k->onlineState(), c.online) << c.oid;
        EXPECT_EQ(k->syncState(), c.sync) << c.oid;
        EXPECT_EQ(k->lastSyncResult(), c.last) << c.oid;
        EXPECT_EQ(k->descriptor()->currentVersion(), c.version) << c.oid;
        EXPECT_EQ(k == byOID(held, c.oid), c.itself) << c.oid;
    }
    EXPECT_EQ(byOID(carried, "O3")->descriptor()->localID(), byOID(held, "O3")->descriptor()->localID()) << "made anew, the same kevra";

    // A new kevra that takes states from an old one it does not equal is a new object; one that
    // carries none is handed on.
    auto fresh = m.updatedKevrasWithRemoteKevraMetasDescriptorsOldKevras({ remote("O4") }, {}, {});
    auto took = QVKevraPureMerger::updatedKevrasWithTheStatesOfKevras(fresh, held);
    // The fresh kevra got a new local id, so O4 is matched through its server id here. The sync
    // state 2 lands on a new object, and the input kevra, which others may hold, is not written
    // to.
    ASSERT_EQ(took.size(), 1u);
    EXPECT_NE(took[0], fresh[0]);
    EXPECT_NE(took[0], byOID(held, "O4")) << "another local id: not the old kevra";
    EXPECT_EQ(took[0]->syncState(), 2u);
    // O2 is the one old kevra offered and does not match O4, so there are no states to take and
    // the input pointer comes back.
    auto unheld = QVKevraPureMerger::updatedKevrasWithTheStatesOfKevras(fresh, { byOID(first, "O2") });
    EXPECT_EQ(unheld[0], fresh[0]);

    // The entries: a new one replaces a kept one, the later of two with one id wins, a kept one
    // no new one replaces stays.
    auto metas = QVKevraPureMerger::remoteKevraMetasByMergingNewMetasFromArrayIntoMetaDictionary(
        { remote("O1", 3), remote("O1", 4), remote("O2", 5) }, { { "O1", remote("O1", 1) }, { "O9", remote("O9", 2) } });
    // O1 goes from the kept 1 to 3 and then to 4, O2 is new, and O9 stays with 2, which gives
    // three keys.
    ASSERT_EQ(metas.size(), 3u);
    EXPECT_EQ(metas.at("O1").currentVersion(), 4);
    EXPECT_EQ(metas.at("O2").currentVersion(), 5);
    EXPECT_EQ(metas.at("O9").currentVersion(), 2);
}

TEST(KevraPureMerger, TwoStoredDescriptorsWithOneServerID)
{
    auto m = merger();
    auto first = stored("L1", "O");
    auto second = stored("L2", "O");
    // One server entry can be paired with one descriptor. L2 comes later and takes the place, and
    // without an old kevra for L1 that descriptor does not appear in the result.
    auto listed = m.updatedKevrasWithRemoteKevraMetasDescriptorsOldKevras({ remote("O") }, { first, second }, {});
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]->descriptor()->localID(), "L2") << "the later one is synced";
    // Now L1 is among the old kevras. No kevra in the result has its local id, so it is carried
    // over and stands beside L2, although both have the server id O.
    auto withPrevious = m.updatedKevrasWithRemoteKevraMetasDescriptorsOldKevras({ remote("O") }, { first, second }, { kevra(first, 1, 2) });
    EXPECT_EQ(withPrevious.size(), 2u);
    EXPECT_EQ(byLocalID(withPrevious, "L1")->onlineState(), 2u) << "carried over unchanged";
    // With no server entry there is nothing to pair, and orphans are made per descriptor, so the
    // shared server id does not fold the two into one.
    auto unlisted = m.updatedKevrasWithRemoteKevraMetasDescriptorsOldKevras({}, { first, second }, {});
    ASSERT_EQ(unlisted.size(), 2u);
    for (const auto& k : unlisted)
        EXPECT_EQ(k->onlineState(), 0u) << "both orphaned";
}

TEST(KevraPureMerger, ListsLookupsAndTheOutboxOverlay)
{
    auto a = stored("A", "OA");
    auto b = stored("B", std::nullopt);
    auto c = stored("C", "OC");
    // Just b lacks a server id, so the count is 1. Orphans such as c would not count, since the
    // function is given descriptors and no server list.
    EXPECT_EQ(QVKevraPureMerger::numberOfLocalOnlyDescriptorsInArray({ a, b, c }), 1u);
    EXPECT_EQ(QVKevraPureMerger::numberOfLocalOnlyDescriptorsInArray({}), 0u);
    EXPECT_TRUE(QVKevraPureMerger::kevrasWithLocalDescriptors({}).empty());
    // This shortcut does not classify: b has no server id and still gets online state 2, where a
    // merge would give it 0.
    auto locals = QVKevraPureMerger::kevrasWithLocalDescriptors({ b });
    EXPECT_EQ(locals[0]->onlineState(), 2u);
    EXPECT_EQ(locals[0]->localState(), 1u);

    // The kept entry has version 9 and the new one version 1. Position decides and not the
    // version, so a lower number from the latest answer still replaces a higher one.
    auto metas = QVKevraPureMerger::remoteKevraMetasByMergingNewMetasFromArrayIntoMetaDictionary({ remote("OA", 1) }, { { "OA", remote("OA", 9) } });
    EXPECT_EQ(metas.at("OA").currentVersion(), 1) << "the array's entry replaces";
    // A descriptor counts as deleted on the server when it has a server id that the entries lack.
    // OA is listed and b has no server id at all, which leaves c.
    auto deleted = QVKevraPureMerger::deletedDescriptorsFromRemoteKevraMetasDescriptors(metas, { a, b, c });
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0], c);

    QVKevraSet set { kevra(a, 1, 2, 1, 1), kevra(b, 1, 0), kevra(c, 1, 1) };
    // The lookups return the member itself, as the pointer comparison shows, and an unknown id
    // gives an empty pointer instead of failing.
    EXPECT_EQ(QVKevraPureMerger::kevraForStorageIDFromKevraSet("S-B", set), set[1]);
    EXPECT_EQ(QVKevraPureMerger::kevraForOIDFromKevraSet("OC", set), set[2]);
    EXPECT_FALSE(QVKevraPureMerger::kevraForOIDFromKevraSet("missing", set));

    auto renamed = *c.modelByUpdatingPropertiesWithDictionary({ { "title", "renamed" }, { "lastModifyDate", kThen.addingTimeInterval(60) } });
    // The first list holds the pending deletes and the second the pending renames. Of the three
    // kevras a disappears, c is shown with its staged title and date, and b is left as it was.
    auto overlaid = QVKevraPureMerger::updatedKevrasWithSyncedDeletedDescriptorsSyncedRenamedDescriptorsOldKevras({ a }, { renamed }, set);
    ASSERT_EQ(overlaid.size(), 2u);
    EXPECT_FALSE(byOID(overlaid, "OA")) << "a pending delete hides its kevra";
    auto shown = byOID(overlaid, "OC");
    EXPECT_EQ(shown->descriptor()->title(), "renamed");
    EXPECT_EQ(shown->descriptor()->lastModifyDate(), kThen.addingTimeInterval(60));
    EXPECT_EQ(shown->descriptor()->description(), "local text");
    // The rename changes what is displayed and not the sync standing: c goes in with online state
    // 1 and comes out with it.
    EXPECT_EQ(shown->onlineState(), 1u);
    EXPECT_EQ(*byLocalID(overlaid, "B")->descriptor(), b);
}

// The overlay carries a kevra's descriptor, local and online states, and no other state: a
// kevra nothing waits for is handed on as it is only when that is what it would be made of.
TEST(KevraPureMerger, TheOutboxOverlayHandsOnOnlyKevrasItWouldMakeAgain)
{
    // This rename is passed in every case, so the rows for A to D also show that it leaves kevras
    // with other ids alone.
    auto renamed = *stored("R", "OR").modelByUpdatingPropertiesWithDictionary({ { "title", "renamed" } });
    const struct {
        const char* name;
        std::shared_ptr<const QVKevra> kevra;
        bool handedOn;
        std::string title;
    } cases[] = {
        { "idle, nothing staged", kevra(stored("A", "OA"), 0, 2), true, "local title" },
        { "local only, nothing staged", kevra(stored("B", std::nullopt), 1, 0), true, "local title" },
        { "syncing", kevra(stored("C", "OC"), 1, 2, 2), false, "local title" },
        { "with a last result", kevra(stored("D", "OD"), 1, 2, 0, 3), false, "local title" },
        { "renamed in the outbox", kevra(stored("R", "OR"), 1, 2), false, "renamed" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto overlaid = QVKevraPureMerger::updatedKevrasWithSyncedDeletedDescriptorsSyncedRenamedDescriptorsOldKevras({}, { renamed }, { c.kevra });
        ASSERT_EQ(overlaid.size(), 1u);
        const auto& shown = overlaid[0];
        // The overlay result has no sync state or last result. C with sync state 2 and D with last
        // result 3 must therefore be made anew with zeros, while A and B hold nothing that would
        // be lost and come back as the same pointer.
        EXPECT_EQ(shown == c.kevra, c.handedOn);
        EXPECT_EQ(shown->descriptor()->title(), c.title);
        EXPECT_EQ(shown->descriptor()->localID(), c.kevra->descriptor()->localID());
        EXPECT_EQ(shown->localState(), c.kevra->localState());
        EXPECT_EQ(shown->onlineState(), c.kevra->onlineState());
        EXPECT_EQ(shown->syncState(), 0u);
        EXPECT_EQ(shown->lastSyncResult(), 0u);
    }
}

// A merge's whole result in list order: each kevra's ids, title, dates and five states (a
// local id the merge made itself shows as "*").
std::string listed(const QVKevraSet& set)
{
    // A line reads: local id, server id, storage id, title, date, then privacy and editable as two
    // digits, then local, online, sync, last result and export as five. "21 14220" is privacy 2,
    // editable, local 1, online 4, sync 2, last result 2, export 0.
    std::string text;
    for (const auto& k : set) {
        auto d = k->descriptor();
        // An id made by the merge differs from run to run and cannot stand in an expected text.
        // The tests' own ids are shorter than ten characters, so length tells the two apart; a
        // longer test id would be printed as "*" as well.
        auto id = d && d->localID() ? (d->localID()->size() < 10 ? *d->localID() : std::string("*")) : std::string("-");
        text += id + " " + (d ? d->oid().value_or("-") + " " + d->storageID().value_or("-") + " " + d->title().value_or("-") + " "
                    + std::to_string(d->lastModifyDate() ? d->lastModifyDate()->timeIntervalSince1970() : 0) + " "
                    + std::to_string(d->privacy()) + std::to_string(d->isEditable())
                                   : std::string("none"))
            + " " + std::to_string(k->localState()) + std::to_string(k->onlineState()) + std::to_string(k->syncState())
            + std::to_string(k->lastSyncResult()) + std::to_string(k->exportState()) + "\n";
    }
    return text;
}

TEST(KevraPureMerger, MergesGiveTheListsTheyAlwaysGave)
{
    auto m = merger();
    auto localOnly = stored("L1", std::nullopt);
    auto synced = stored("L2", "O2", { { "checksum", "c" }, { "lastSyncedChecksum", "c" } });
    auto orphan = stored("L3", "O3");
    auto twin = stored("L4", "O2");
    auto conflicted = kevra(synced, 1, kQVKevraOnlineStateConflict, 2, 2);
    auto carried = kevra(stored("NEW", std::nullopt), 1, 0, 1, 0);
    // The storage id is cleared because this is a kevra known from the server alone. Its last
    // result 3 must come back in the second step, which gives "02030".
    auto remoteOnlyBefore = kevra(stored("R5", "O5", { { "storageID", PropertyValue() } }), 0, 2, 0, 3);
    // The rename is made from the stored descriptor, whose privacy and rights print as "00". The
    // overlay row shows "21", so the overlay takes the title and date from it and leaves the
    // merged rights in place.
    auto renamed = *synced.modelByUpdatingPropertiesWithDictionary({ { "title", "renamed" }, { "lastModifyDate", kThen.addingTimeInterval(60) } });
    // Runs both steps in the order they need: the merge builds the list, then the states of the
    // same old kevras are put back. The rows thus show the end result, in which the conflict 4
    // survives both an answer of 2 and the 0 of an orphan.
    auto full = [&](const std::vector<QVRemoteKevraMeta>& metas, const std::vector<QVKevraDescriptor>& descriptors, const QVKevraSet& old) {
        return QVKevraPureMerger::updatedKevrasWithTheStatesOfKevras(m.updatedKevrasWithRemoteKevraMetasDescriptorsOldKevras(metas, descriptors, old), old);
    };
    struct Case {
        const char* name;
        QVKevraSet result;
        // The order is part of what is expected: local-only descriptors, then the server's entries
        // in their own order, then orphans, then old kevras carried over. The text ends each kevra
        // with a line break, and an empty list gives an empty text.
        const char* expected;
    } cases[] = {
        { "nothing", full({}, {}, {}), "" },
        { "each class", full({ remote("O2"), remote("O4") }, { localOnly, synced, orphan }, {}),
                "L1 - S-L1 local title 1500000000.000000 00 10000\n"
                "L2 O2 S-L2 local title 1500000000.000000 21 13000\n"
                "* O4 - server title 1500000000.000000 21 02000\n"
                "L3 O3 S-L3 local title 1500000000.000000 00 10000\n" },
        { "newer server texts", full({ remote("O2", 5, "2017-07-14T05:00:00") }, { synced }, {}),
                "L2 O2 S-L2 server title 1500001200.000000 21 12000\n" },
        { "two stored with one server id", full({ remote("O2") }, { synced, twin }, { kevra(synced, 1, 2) }),
                "L4 O2 S-L4 local title 1500000000.000000 21 13000\n"
                "L2 O2 S-L2 local title 1500000000.000000 00 12000\n" },
        { "states and previous kevras carried over", full({ remote("O2", 5), remote("O5") }, { synced }, { conflicted, carried, remoteOnlyBefore }),
                "L2 O2 S-L2 local title 1500000000.000000 21 14220\n"
                "R5 O5 - server title 1500000000.000000 21 02030\n"
                "NEW - S-NEW local title 1500000000.000000 00 10100\n" },
        { "unlisted", full({}, { localOnly, synced, orphan }, { conflicted }),
                "L1 - S-L1 local title 1500000000.000000 00 10000\n"
                "L2 O2 S-L2 local title 1500000000.000000 00 14220\n"
                "L3 O3 S-L3 local title 1500000000.000000 00 10000\n" },
        { "outbox overlay", QVKevraPureMerger::updatedKevrasWithSyncedDeletedDescriptorsSyncedRenamedDescriptorsOldKevras({ orphan }, { renamed },
                                full({ remote("O2"), remote("O3") }, { localOnly, synced, orphan }, { carried })),

                "L1 - S-L1 local title 1500000000.000000 00 10000\n"
                "L2 O2 S-L2 renamed 1500000060.000000 21 13000\n"
                "NEW - S-NEW local title 1500000000.000000 00 10000\n" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(listed(c.result), c.expected) << c.name;
}

// A whole library's list is merged in ranges across the pool: the merge of a list of several
// ranges gives each class of kevra in the list's order, as a list of a few entries does.
TEST(KevraPureMerger, ALongListKeepsItsOrderAndEachKevrasClass)
{
    auto m = merger();
    // The expected text grows in the same loop as the inputs, so each entry's line is written down
    // at the place its class and index call for.
    std::vector<QVRemoteKevraMeta> metas;
    std::vector<QVKevraDescriptor> descriptors { stored("LA", std::nullopt) };
    QVKevraSet old;
    std::string expected = "LA - S-LA local title 1500000000.000000 00 10000\n";
    for (int i = 0; i < 300; ++i) {
        const auto n = std::to_string(i);
        metas.push_back(remote("O" + n));
        // The classes alternate with every entry, so wherever the list is cut into ranges, a range
        // holds all three kinds: i = 0 is synced with L0, i = 1 takes its local id from the old
        // kevra R1, and i = 2 gets a new one.
        if (i % 3 == 0) {
            descriptors.push_back(stored("L" + n, "O" + n, { { "checksum", "c" }, { "lastSyncedChecksum", "c" } }));
            expected += "L" + n + " O" + n + " S-L" + n + " local title 1500000000.000000 21 13000\n";
        } else if (i % 3 == 1) {
            old.push_back(kevra(stored("R" + n, "O" + n, { { "storageID", PropertyValue() } }), 0, 2));
            expected += "R" + n + " O" + n + " - server title 1500000000.000000 21 02000\n";
        } else {
            expected += "* O" + n + " - server title 1500000000.000000 21 02000\n";
        }
    }
    // LX is an orphan, since no entry has the id OX. It has to come after all 300 entries and
    // before the carried-over NEW.
    descriptors.push_back(stored("LX", "OX"));
    expected += "LX OX S-LX local title 1500000000.000000 00 10000\n";
    old.push_back(kevra(stored("NEW", std::nullopt), 1, 0, 1, 0));
    expected += "NEW - S-NEW local title 1500000000.000000 00 10100\n";

    // Just the merge runs here, and NEW still shows its sync state 1, because a carried-over kevra
    // is handed on whole.
    auto result = m.updatedKevrasWithRemoteKevraMetasDescriptorsOldKevras(metas, descriptors, old);
    EXPECT_EQ(listed(result), expected);
    // The 100 newly made ids all print as "*", so the text comparison would miss two that are
    // alike. The set finds that: its size must match the 303 kevras.
    std::set<std::string> localIDs;
    for (const auto& k : result)
        localIDs.insert(k->descriptor()->localID().value_or(""));
    EXPECT_EQ(localIDs.size(), result.size()) << "every kevra its own local id";
}

TEST(KevraManagerState, ResetsCopyAndSetsCompareByValue)
{
    auto base = QVKevraManagerState::defaultState();
    EXPECT_EQ(base, QVKevraManagerState::defaultState());
    // A reset returns a new record and leaves its receiver alone, so calls can be chained and base
    // can be used again by the checks below.
    auto fetching = base.resetNeedsFetch(true).resetFetchInProgress(true).resetRemoteOffset(3);
    EXPECT_FALSE(base.needsFetch()) << "the receiver is unchanged";
    EXPECT_TRUE(fetching.needsFetch());
    EXPECT_EQ(fetching.remoteOffset(), 3);
    EXPECT_EQ(base.resetIsDirty(false), base) << "resetting to the value it has gives an equal record";
    EXPECT_NE(fetching, base);

    auto d = stored("L", "O");
    auto k = kevra(d, 1, 2);
    // Adding and removing go by value: another object with the same descriptor and states counts
    // as the member. One differing state, online 3 instead of 2, is enough to make it a stranger.
    auto withOne = base.addToKevras(k);
    EXPECT_EQ(withOne.kevras().size(), 1u);
    EXPECT_EQ(withOne.addToKevras(kevra(d, 1, 2)).kevras().size(), 1u) << "an equal kevra is there already";
    EXPECT_EQ(withOne.removeFromKevras(kevra(d, 1, 3)).kevras().size(), 1u) << "a kevra differing in one state removes nothing";
    EXPECT_TRUE(withOne.removeFromKevras(kevra(d, 1, 2)).kevras().empty());
    // Setting the whole list drops equal kevras too, so two equal ones leave a record equal to the
    // one with a single addition.
    EXPECT_EQ(withOne, base.resetKevras({ kevra(d, 1, 2), kevra(d, 1, 2) }));

    auto counted = withOne.resetLocalOnlyCount(2).resetHasValidRemoteTotalCount(true).resetRemoteTotalCount(10);
    // With a valid server total the published count is that total plus the local-only count, 10 +
    // 2 = 12. Without one it is 1, the number of kevras held, and not the 2 local-only ones.
    EXPECT_EQ(counted.publishedTotalCount(), 12);
    EXPECT_EQ(counted.resetHasValidRemoteTotalCount(false).resetRemoteTotalCount(0).publishedTotalCount(), 1);
    EXPECT_EQ(base.resetRecentRemoteOIDs({ "O" }).recentRemoteOIDs(), std::set<std::string> { "O" });
    EXPECT_EQ(base.resetLocalDescriptors({ d }).localDescriptors().size(), 1u);
    EXPECT_EQ(base.resetRemoteKevraMetas({ { "O", remote("O") } }).remoteKevraMetas().size(), 1u);
}

// A replacement gives the set that removing the old kevra and adding the new one gives, in the
// same order, whether the old one is the member itself, an equal copy or absent, and whether the
// new one equals another member or the old one.
TEST(KevraManagerState, AReplacementIsARemovalAndAnAddition)
{
    const auto base = QVKevraManagerState::defaultState();
    const auto a = kevra(stored("L1", "O1"), 1, 2), b = kevra(stored("L2", "O2"), 1, 2), third = kevra(stored("L3", "O3"), 1, 2);
    const auto library = base.resetKevras({ a, b, third });
    const struct {
        const char* name;
        std::shared_ptr<const QVKevra> old, replacement;
        // The size follows from removing and then adding. For the absent kevra nothing is removed
        // and one is added, 3 to 4; when the new one equals the third member, b goes and nothing
        // is added, 3 to 2.
        std::size_t size;
    } cases[] = {
        { "the member itself, changed", b, kevra(stored("L2", "O2"), 1, 3), 3 },
        { "an equal copy of the member", kevra(stored("L2", "O2"), 1, 2), kevra(stored("L2", "O2"), 2, 2), 3 },
        { "absent", kevra(stored("L9", "O9"), 1, 2), kevra(stored("L8", "O8"), 1, 2), 4 },
        { "the new one equals another member", b, kevra(stored("L3", "O3"), 1, 2), 2 },
        { "the new one equals the old", b, kevra(stored("L2", "O2"), 1, 2), 3 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto replaced = library.replaceInKevras(c.old, c.replacement).kevras();
        // The expected list comes from the same library by the two separate operations, so a
        // change of their order rules shows up here as a mismatch unless the replacement follows
        // it.
        const auto expected = library.removeFromKevras(c.old).addToKevras(c.replacement).kevras();
        ASSERT_EQ(replaced.size(), c.size);
        ASSERT_EQ(expected.size(), c.size);
        for (std::size_t i = 0; i < replaced.size(); ++i)
            EXPECT_TRUE(replaced[i]->isEqual(*expected[i])) << i;
    }
}

// The set compares by value, whatever shortcut it takes: by the local id a descriptor carries
// now, also after the descriptor was replaced in place, and alike for kevras without one.
TEST(KevraManagerState, MembersCompareByValueAlsoAfterADescriptorIsReplacedInPlace)
{
    const auto base = QVKevraManagerState::defaultState();
    auto first = kevra(stored("L1", "O1"), 1, 2);
    // The const is cast away to allow the in-place change further down. This is well defined
    // because kevra() created the object as mutable.
    auto other = std::const_pointer_cast<QVKevra>(kevra(stored("L2", "O2"), 1, 2));
    const auto withFirst = base.addToKevras(first);
    EXPECT_EQ(withFirst.addToKevras(other).kevras().size(), 2u) << "another local id";
    EXPECT_EQ(withFirst.addToKevras(kevra(stored("L1", "O1"), 1, 2)).kevras().size(), 1u) << "an equal copy";
    EXPECT_TRUE(withFirst.removeFromKevras(kevra(stored("L1", "O1"), 1, 2)).kevras().empty()) << "an equal copy";
    EXPECT_EQ(withFirst.removeFromKevras(kevra(stored("L1", "O1", { { "title", "other" } }), 1, 2)).kevras().size(), 1u)
        << "the same local id, another title";

    // A local id remembered from before this line would still say L2. The checks that follow need
    // the id the descriptor has now, which makes this kevra equal to first.
    other->setDescriptor(stored("L1", "O1"));
    EXPECT_EQ(withFirst.addToKevras(other).kevras().size(), 1u) << "equal since its descriptor was replaced";
    EXPECT_TRUE(withFirst.removeFromKevras(other).kevras().empty());
    const auto withOther = base.addToKevras(other);
    // The record shares the object, so this changes a member that is already in the set. Had the
    // set kept a copy as L1, adding first would find an equal member and leave the size at 1.
    other->setDescriptor(stored("L3", "O3"));
    EXPECT_EQ(withOther.addToKevras(first).kevras().size(), 2u) << "different again";

    auto bare = kevra(stored("L", "O"), 0, 0);
    // A kevra without a descriptor has no local id to compare. With all states 0 it equals a newly
    // created one, so the second addition changes nothing.
    std::const_pointer_cast<QVKevra>(bare)->setDescriptor(std::nullopt);
    EXPECT_EQ(base.addToKevras(bare).addToKevras(QVKevra::create()).kevras().size(), 1u) << "two kevras without a descriptor, states equal";
}

} // namespace
