#include "storage_fixture.h"

#include <app/library/scattered_disk_store.h>

#include <sys/stat.h>

namespace pf = platform::foundation;

namespace {

class DiskStoreTest : public StorageTest {
protected:
    QVKevraDescriptor descriptor(const std::string& id, int version = 1, PropertyDictionary extra = {})
    {
        PropertyDictionary values { { "localID", "L-" + id }, { "storageID", id }, { "ownerUserID", 1 }, { "currentVersion", version },
            { "xmlSchemaVersion", "0" }, { "title", id } };
        for (auto& [k, v] : extra)
            values.insert_or_assign(k, v);
        return *QVKevraDescriptor::modelWithDictionary(values);
    }
    void writeOnDisk(const QVKevraDescriptor& d) { ASSERT_TRUE(storage->descriptorUtils()->writeDescriptor(d)); }
    std::vector<std::string> listedIDs()
    {
        std::vector<std::string> ids;
        for (const auto& d : store->descriptors())
            ids.push_back(*d.storageID());
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    std::vector<std::string> folders()
    {
        auto names = pf::contentsOfDirectory(root());
        return names ? *names : std::vector<std::string> {};
    }

    std::shared_ptr<QVScatteredDiskStore> store = QVScatteredDiskStore::diskStoreWithKevraStorageUtils(storage);
};

TEST_F(DiskStoreTest, CleanUpRemovesFoldersThatHoldNoUsableKevra)
{
    store->cleanUpStorage();
    EXPECT_FALSE(pf::fileExists(root())) << "no root: nothing to do";

    writeOnDisk(descriptor("good"));
    writeOnDisk(descriptor("stub", 0));
    writeOnDisk(descriptor("uploaded-stub", 0, { { "oid", "O" } }));
    ASSERT_TRUE(pf::createDirectory(root() / "empty"));
    ASSERT_TRUE(pf::createDirectory(root() / ".hidden" / "kevra"));
    ASSERT_TRUE(pf::createDirectory(document("badjson")));
    ASSERT_TRUE(pf::writeFile(document("badjson") / "descriptor.json", "{"));
    writeOnDisk(descriptor("moved"));
    ASSERT_TRUE(pf::moveItem(root() / "moved", root() / "renamed"));
    ASSERT_TRUE(pf::writeFile(root() / "remote_list.plist", "file"));

    store->cleanUpStorage();
    EXPECT_EQ(folders(), (std::vector<std::string> { "badjson", "good", "remote_list.plist", "renamed", "uploaded-stub" }));
    EXPECT_TRUE(store->descriptors().empty()) << "clean-up publishes nothing";

    store->reload();
    EXPECT_EQ(listedIDs(), (std::vector<std::string> { "good", "uploaded-stub" })) << "bad JSON and a foreign \"dir\" stay unlisted";
}

TEST_F(DiskStoreTest, CleanUpRemovesACopyCutShortBesideItsSource)
{
    // A duplicate killed after its copy and before its own descriptor: the copy still holds
    // the source's descriptor. One whose source folder is gone was moved by hand and stays.
    writeOnDisk(descriptor("source"));
    ASSERT_TRUE(pf::writeFile(document("source") / "content.xml", "<kevra/>"));
    ASSERT_TRUE(pf::copyItem(root() / "source", root() / "copy"));
    writeOnDisk(descriptor("gone"));
    ASSERT_TRUE(pf::copyItem(root() / "gone", root() / "moved-by-hand"));
    ASSERT_TRUE(pf::removeItem(root() / "gone"));

    store->cleanUpStorage();
    EXPECT_EQ(folders(), (std::vector<std::string> { "moved-by-hand", "source" }));
    store->reload();
    EXPECT_EQ(listedIDs(), std::vector<std::string> { "source" });
    EXPECT_EQ(*pf::readTextFile(document("source") / "content.xml"), "<kevra/>");
}

TEST_F(DiskStoreTest, ReloadIsTheDiskPlusStagedWritesMinusStagedDeletes)
{
    std::vector<std::size_t> published;
    auto watch = store->descriptorsProperty().signal().subscribe([&](const std::vector<QVKevraDescriptor>& list) { published.push_back(list.size()); });

    store->stageDescriptor(descriptor("staged"));
    EXPECT_EQ(published, std::vector<std::size_t> { 0 }) << "staging publishes nothing";
    store->reload();
    EXPECT_EQ(listedIDs(), std::vector<std::string> { "staged" }) << "no root: exactly the staged writes";

    writeOnDisk(descriptor("a"));
    writeOnDisk(descriptor("b"));
    auto renamed = descriptor("a", 1, { { "title", "new title" } });
    store->stageDescriptor(renamed);
    store->reload();
    EXPECT_EQ(listedIDs(), (std::vector<std::string> { "a", "b", "staged" }));
    auto list = store->descriptors();
    auto a = std::find_if(list.begin(), list.end(), [](const auto& d) { return d.storageID() == "a"; });
    ASSERT_NE(a, list.end());
    EXPECT_EQ(a->title(), "new title");

    store->removeDescriptor(descriptor("b"));
    store->reload();
    EXPECT_EQ(listedIDs(), (std::vector<std::string> { "a", "staged" }));
    EXPECT_EQ(published.size(), 5u) << "the first value, three reloads and the removal";
    watch.dispose();

    store->commit();
    EXPECT_EQ(store->stagedWriteCount() + store->stagedDeleteCount(), 0u);
    EXPECT_EQ(folders(), (std::vector<std::string> { "a", "staged" }));
    EXPECT_EQ(storage->descriptorUtils()->descriptorForStorageID("a"), renamed);
}

TEST_F(DiskStoreTest, AddThenRemoveBeforeACommitWritesNothing)
{
    writeOnDisk(descriptor("kept"));
    store->reload();
    auto fresh = descriptor("fresh");
    store->addDescriptor(fresh);
    EXPECT_EQ(listedIDs(), (std::vector<std::string> { "fresh", "kept" }));
    ASSERT_TRUE(pf::createDirectory(document("fresh"))) << "a folder the create flow already made";
    store->removeDescriptor(fresh);
    EXPECT_EQ(listedIDs(), std::vector<std::string> { "kept" });
    store->removeDescriptor(descriptor("unknown"));
    EXPECT_EQ(store->stagedDeleteCount(), 1u) << "a descriptor the store does not hold stages nothing";
    store->commit();
    EXPECT_EQ(folders(), std::vector<std::string> { "kept" });
    EXPECT_EQ(store->stagedWriteCount() + store->stagedDeleteCount(), 0u);
}

TEST_F(DiskStoreTest, CommitChecksWhatReadsBack)
{
    // Fractions of a second are not kept by the file; the write still counts as done.
    auto fractional = descriptor("frac", 1, { { "lastModifyDate", Date::fromTimeIntervalSince1970(1500000000.75) } });
    store->stageDescriptor(fractional);
    store->commit();
    EXPECT_EQ(store->stagedWriteCount(), 0u);
    EXPECT_EQ(storage->descriptorUtils()->descriptorForStorageID("frac")->lastModifyDate(), Date::fromTimeIntervalSince1970(1500000000));
    // Nor does it keep a text that is not UTF-8 as it was, but with U+FFFD: done too.
    store->stageDescriptor(descriptor("raw", 1, { { "title", "Raw \xFF title" } }));
    store->commit();
    EXPECT_EQ(store->stagedWriteCount(), 0u);
    EXPECT_EQ(storage->descriptorUtils()->descriptorForStorageID("raw")->title(), "Raw \xEF\xBF\xBD title");

    // A staged write that cannot be written stays staged until it can.
    ASSERT_TRUE(pf::createDirectory(root()));
    ASSERT_TRUE(pf::writeFile(root() / "blocked", "a file where the folder belongs"));
    store->stageDescriptor(descriptor("blocked"));
    store->commit();
    EXPECT_EQ(store->stagedWriteCount(), 1u);
    ASSERT_TRUE(pf::removeItem(root() / "blocked"));
    store->commit();
    EXPECT_EQ(store->stagedWriteCount(), 0u);
    EXPECT_EQ(*pf::contentsOfDirectory(document("blocked")), std::vector<std::string> { "descriptor.json" })
        << "a write re-creates the storage folder with only the descriptor";
}

// Every fetch cycle stages the descriptor of every stored kevra; one the file holds already, byte
// for byte, is not written (and flushed) again, and a changed one is.
TEST_F(DiskStoreTest, ACommitWritesOnlyTheDescriptorsThatChanged)
{
    auto inode = [&](const std::string& id) {
        struct stat info {};
        return ::stat((document(id) / "descriptor.json").c_str(), &info) == 0 ? info.st_ino : ino_t(0);
    };
    writeOnDisk(descriptor("same"));
    writeOnDisk(descriptor("renamed"));
    store->reload();
    const auto same = inode("same"), renamed = inode("renamed");
    ASSERT_NE(same, ino_t(0));

    store->stageDescriptor(descriptor("same"));
    store->stageDescriptor(descriptor("renamed", 1, { { "title", "A new title" } }));
    store->commit();
    EXPECT_EQ(store->stagedWriteCount(), 0u);
    EXPECT_EQ(inode("same"), same) << "an unchanged descriptor was written again";
    EXPECT_NE(inode("renamed"), renamed);
    EXPECT_EQ(storage->descriptorUtils()->descriptorForStorageID("renamed")->title(), "A new title");
    EXPECT_EQ(storage->descriptorUtils()->descriptorForStorageID("same")->title(), "same");
}

} // namespace
