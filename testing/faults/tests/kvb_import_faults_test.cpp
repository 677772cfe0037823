/*
 * Imports a kvb bundle into a library that already holds one kevra, repeating the import with a
 * different write failing each time. Every run rebuilds the library, imports the same file and
 * then checks the disk, whether or not the import succeeded. The checks compare the folders under
 * storage with the list in library->created, so the two must be reset together.
 */
#include "kvb_import_fixture.h"

#include <app/library/media_storage_utils.h>

#include <testing/support/write_faults.h>

#include <cstdlib>

using testing::support::runOncePerWrite;
using testing::support::WriteFaults;

namespace {

using namespace kvb_import_fixture;

// A kvb file imported into a library that holds one kevra, once per write the import makes
// with that write failing.
class KvbImportFaults : public KvbImportTest {
protected:
    void SetUp() override
    {
        // What the import unpacks lands in the system's temporary folder first.
        savedTemporary = std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
        // TMPDIR points inside temp, so the unpacked files fall under the folder WriteFaults is
        // given and whole() can look there for leftovers.
        std::filesystem::create_directories(temp / "tmp");
        ::setenv("TMPDIR", (temp / "tmp").c_str(), 1);
        KvbImportTest::SetUp();
        // The bundle is written once, before any write is made to fail, and each run imports this
        // same file.
        file = bundle("talk.kvb", std::nullopt, document(image("a", "photo.jpg") + "<hash>1</hash>"), "PNG", { { "photo.jpg", "JPEG" } });
    }
    void TearDown() override
    {
        if (savedTemporary)
            ::setenv("TMPDIR", savedTemporary->c_str(), 1);
        else
            ::setenv("TMPDIR", "", 1);
        KvbImportTest::TearDown();
    }

    void makeLibrary()
    {
        std::filesystem::remove_all(temp / "storage");
        // whole() expects one folder for each entry here, so entries from an earlier run would
        // count folders that were just removed.
        library->created.clear();
        ASSERT_TRUE(storage->createDirectoryStructureForStorageID("kept"));
        ASSERT_TRUE(storage->xmlStorageUtilsWithStorageID("kept")->writeXML(document("<hash>kept</hash>")));
    }

    bool import()
    {
        auto before = library->created.size();
        auto done = run(file);
        // Success needs a completed signal without an error and exactly one new kevra; a signal
        // that completes with nothing created counts as a failure.
        return done.outcome.completed && !done.outcome.error && library->created.size() == before + 1;
    }

    // The kevra that was there is untouched, every imported one has its document and medium,
    // and a failed import leaves nothing behind: no unpacked folder, no kevra folder nobody owns.
    void whole()
    {
        for (const auto& left : std::filesystem::directory_iterator(temp / "tmp"))
            EXPECT_NE(left.path().extension(), ".kevra") << "an unpacked folder stays: " << left.path();
        std::size_t folders = 0;
        for (const auto& found : std::filesystem::recursive_directory_iterator(temp / "storage"))
            folders += found.is_directory() && found.path().filename() == "kevra";
        // The 1 is the "kept" kevra. After a successful import one folder joins it and created
        // holds one entry, so both sides are 2; after a failed one both are 1.
        EXPECT_EQ(folders, 1 + library->created.size()) << "a kevra folder that no kevra owns";
        EXPECT_EQ(storage->xmlStorageUtilsWithStorageID("kept")->xml().value_or(""), document("<hash>kept</hash>"));
        for (const auto& made : library->created) {
            auto folder = documentFolderOf(made);
            auto stored = QVXMLStorageUtils::storageUtilsWithXMLStorageURL(URL::fileURL(folder, true), files)->xml();
            ASSERT_TRUE(stored) << "an imported kevra has no document";
            auto localAt = stored->find(kQVLocalMediaNamePrefix);
            ASSERT_NE(localAt, std::string::npos);
            // The local name runs from its prefix up to the next '<', where the document's element
            // closes. It is then used as the URL to look the medium up in the repos folder.
            auto localName = stored->substr(localAt, stored->find('<', localAt) - localAt);
            auto media = QVMediaStorageUtils::storageUtilsWithMediaStorageURL(URL::fileURL(folder / "repos", true), files);
            EXPECT_EQ(media->mediaContentsForURL(*URL::parse(localName)), pf::Data({ 'J', 'P', 'E', 'G' })) << "an imported medium is lost";
        }
    }

    std::optional<std::string> savedTemporary;
    std::filesystem::path file;
};

TEST_F(KvbImportFaults, ImportBesideAStoredKevra)
{
    WriteFaults faults(temp.path());
    runOncePerWrite(faults, { [&] { makeLibrary(); }, [&] { return import(); }, [&] { whole(); },
                                [&] { EXPECT_FALSE(library->created.empty()) << "nothing was imported"; } });
}

} // namespace
