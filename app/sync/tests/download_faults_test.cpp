#include "download_fixture.h"

#include <testing/support/write_faults.h>

#include <cstdlib>
#include <set>

using testing::support::runKilledOncePerWrite;
using testing::support::runOncePerWrite;
using testing::support::WriteFaults;
namespace pf = platform::foundation;

namespace {

// A kevra stored with its document and medium, downloaded anew with other media, once per
// write the download makes with that write failing.
class DownloadFaults : public DownloadOperationTest {
protected:
    void SetUp() override
    {
        // Downloads land in the system's temporary folder first: that one fills up too.
        savedTemporary = std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
        std::filesystem::create_directories(temp / "tmp");
        ::setenv("TMPDIR", (temp / "tmp").c_str(), 1);
        DownloadOperationTest::SetUp();
    }
    void TearDown() override
    {
        if (savedTemporary)
            ::setenv("TMPDIR", savedTemporary->c_str(), 1);
        else
            ::setenv("TMPDIR", "", 1);
        DownloadOperationTest::TearDown();
    }

    // Named here rather than by the fixture's namer, so that a run in a process of its own
    // finds the same folder.
    const std::string kStorageID = "0D0E1F2A-3B4C-4D5E-8F60-718293A4B5C6-1-0000000000000001";

    std::shared_ptr<QVMediaStorageUtils> mediaStore() { return storage->mediaStorageUtilsWithStorageID(kStorageID); }
    std::shared_ptr<QVXMLStorageUtils> documentStore() { return storage->xmlStorageUtilsWithStorageID(kStorageID); }

    void makeLibrary()
    {
        std::filesystem::remove_all(temp / "content");
        ASSERT_TRUE(storage->createDirectoryStructureForStorageID(kStorageID));
        ASSERT_TRUE(documentStore()->writeXML(document({ "old.png" }, "h-old")));
        std::string old = "origin:old.png";
        ASSERT_TRUE(mediaStore()->persistMediaContentsForURL(Data(old.begin(), old.end()), media("old.png")));
    }

    bool download()
    {
        auto operation = make(*makeDescriptor("L1", "k1").modelByUpdatingPropertiesWithDictionary({ { "storageID", kStorageID } }), meta());
        operation->start();
        EXPECT_TRUE(runMainUntil([&] { return operation->isFinished(); }));
        return operation->state() == kQVSyncOperationStateFinished;
    }

    // Every medium the stored document names is there with its bytes.
    void whole()
    {
        auto xml = documentStore()->xml();
        ASSERT_TRUE(xml) << "the document is gone";
        std::vector<std::string> names;
        if (*xml == document({ "old.png" }, "h-old"))
            names = { "old.png" };
        else if (*xml == document({ "a.png", "b.png" }, "h-new"))
            names = { "a.png", "b.png" };
        else
            FAIL() << "the document is neither the old one nor the new one: " << *xml;
        for (const auto& name : names) {
            auto file = mediaStore()->fileURLForMediaWithURL(media(name));
            EXPECT_EQ(file ? pf::readTextFile(*file->filePath()).valueOr("") : "", "origin:" + name) << name << " is missing or cut";
        }
    }

    std::optional<std::string> savedTemporary;

    testing::support::FaultCase downloadCase()
    {
        return { [&] { makeLibrary(); }, [&] { return download(); }, [&] { whole(); },
            [&] { EXPECT_EQ(documentStore()->xml().value_or(""), document({ "a.png", "b.png" }, "h-new")); },
            // A failed stage runs again, up to four times.
            true };
    }
};

TEST_F(DownloadFaults, DownloadOverAStoredKevra)
{
    serve(document({ "a.png", "b.png" }, "h-new"));
    WriteFaults faults(temp.path());
    runOncePerWrite(faults, downloadCase());
}

// A kevra known only from the server list, downloaded on a disk that fills up at each write in
// turn and stays full: a download that fails takes away the folder it made for the kevra, and
// the stored kevra beside it keeps its own.
TEST_F(DownloadFaults, OnlineOnlyDownloadOnADiskThatStaysFull)
{
    serve(document({ "a.png", "b.png" }, "h-new"));
    WriteFaults faults(temp.path());
    faults.setStaysFull(true);
    std::set<std::string> finished;
    auto root = *storage->storageRootFolderURL().filePath();
    auto remoteOnly = *makeDescriptor("L1", "k1").modelByUpdatingPropertiesWithDictionary({ { "storageID", PropertyValue() } });
    ASSERT_FALSE(remoteOnly.storageID());
    runOncePerWrite(faults,
        { [&] {
             makeLibrary();
             finished.clear();
         },
            [&] {
                auto operation = make(remoteOnly, meta());
                operation->start();
                EXPECT_TRUE(runMainUntil([&] { return operation->isFinished(); }));
                if (operation->state() != kQVSyncOperationStateFinished)
                    return false;
                finished.insert(operation->descriptor().storageID().value_or(""));
                return true;
            },
            [&] {
                std::set<std::string> folders;
                for (const auto& entry : std::filesystem::directory_iterator(root))
                    if (entry.is_directory())
                        folders.insert(entry.path().filename().string());
                auto expected = finished;
                expected.insert(kStorageID);
                EXPECT_EQ(folders, expected) << "a folder is left that no kevra owns";
                EXPECT_EQ(documentStore()->xml().value_or(""), document({ "old.png" }, "h-old"));
            },
            [&] {
                ASSERT_FALSE(finished.empty());
                EXPECT_EQ(storage->xmlStorageUtilsWithStorageID(*finished.rbegin())->xml().value_or(""), document({ "a.png", "b.png" }, "h-new"));
            },
            true });
}

// Killed anywhere, the download leaves the old document with its media or the new one with
// its media.
TEST_F(DownloadFaults, DownloadKilledAtEachWrite)
{
    constexpr const char* kServiceVariable = "KEVRA_FAULTS_TEST_SERVICE";
    constexpr const char* kAuthorityVariable = "KEVRA_FAULTS_TEST_CA";
    auto child = testing::support::killedRunFolder();
    if (child) {
        // The parent's service and library folder.
        std::string base = std::getenv(kServiceVariable);
        httpManager = QVHTTPSessionManager::create(jar, csrf, 20, 120, "Kevra/1.0 test", { QVTrustedHosts({ base }), std::getenv(kAuthorityVariable) });
        session = QVNetworkSession::create(httpManager, jar, *URL::parse(base));
        host = *QVHost::hostWithString(base);
        ::setenv("TMPDIR", (*child / "tmp").c_str(), 1);
        makeServices(*child / "content");
    } else {
        serve(document({ "a.png", "b.png" }, "h-new"));
    }
    ::setenv(kServiceVariable, service->baseURL().c_str(), 1);
    ::setenv(kAuthorityVariable, service->caFile().c_str(), 1);
    WriteFaults faults(child.value_or(temp.path()));
    runKilledOncePerWrite(faults, downloadCase());
    ::setenv(kServiceVariable, "", 1);
    ::setenv(kAuthorityVariable, "", 1);
}

} // namespace
