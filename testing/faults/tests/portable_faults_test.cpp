#include "portable_exporter_fixture.h"

#include <testing/support/write_faults.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <set>
#include <sstream>

using testing::support::FaultCase;
using testing::support::runKilledOncePerWrite;
using testing::support::runOncePerWrite;
using testing::support::WriteFaults;

namespace {

using namespace portable_export_fixture;

const std::string kContent = "Portable Kevra/Kevra.kevraportable/";

// The service's conversion of flash videos, standing in: each converted copy is stored in the
// kevra's storage under a URL of its own, as the uploader stores what it fetches, after telling.
class StoringConversions final : public QVMediaUploaderProtocol {
public:
    explicit StoringConversions(std::shared_ptr<QVKevraStorageUtils> storage)
        : m_storage(std::move(storage))
    {
    }
    platform::reactive::Signal<std::vector<QVKevraDOMMediaEntity>> uploadMediaFilesForEntities(
        const std::vector<QVKevraDOMMediaEntity>& entities, const std::string& storageID, double interval, bool ignoring,
        ProgressBlock progress) override
    {
        return uploadMediaFilesForEntitiesTellingStores(entities, storageID, interval, ignoring, std::move(progress), nullptr);
    }
    platform::reactive::Signal<std::vector<QVKevraDOMMediaEntity>> uploadMediaFilesForEntitiesTellingStores(
        const std::vector<QVKevraDOMMediaEntity>& entities, const std::string& storageID, double, bool, ProgressBlock,
        StoreBlock willStore) override
    {
        std::vector<QVKevraDOMMediaEntity> converted;
        for (auto entity : entities) {
            auto url = kCDN + "converted/" + entity.objectID().value_or("video") + ".mp4";
            const std::string bytes = "converted video";
            if (willStore)
                willStore(*URL::parse(url));
            EXPECT_TRUE(m_storage->mediaStorageUtilsWithStorageID(storageID)->persistMediaContentsForURL(
                pf::Data(bytes.begin(), bytes.end()), *URL::parse(url)));
            entity.setLocalName(url);
            converted.push_back(std::move(entity));
        }
        return platform::reactive::Signal<std::vector<QVKevraDOMMediaEntity>>::just(std::move(converted));
    }

private:
    std::shared_ptr<QVKevraStorageUtils> m_storage;
};

// A user's own folder in the temporary folder, named as a staging folder is.
const std::string kUsersStagingLookalike = "0A1B2C3D-0B7A-4C51-9E0D-3A2B1C4D5E6F.portable";

// A portable package exported over an older one, once per write the export makes with that
// write failing: the older package stays until the new one is whole. A run killed in a process
// of its own exports into this process's folders.
class PortableFaults : public PortableExporterTest {
protected:
    // The kevra's storage lies on the disk that fails or that the kill is at, beside the user's
    // folder, under one storage id in every run: a killed run's process stores into the same one.
    void SetUp() override
    {
        storageID = "0C5E2A17-6B4D-4F8E-9A3C-71D2E5B8F604-4242-0000000000000001";
        PortableExporterTest::SetUp();
        storage = QVKevraStorageUtils::create(std::make_shared<TestStorageLocator>(base / "storage"), files);
        ASSERT_TRUE(storage->createDirectoryStructureForStorageID(storageID));
        ASSERT_TRUE(storage->xmlStorageUtilsWithStorageID(storageID)->writeXML(document()));
    }

    std::filesystem::path out() const { return base / "out"; }
    // The application's support folder lies beside the user's folder, on a disk of its own (its
    // writes are not the export's, and the export goes on without them), or, under a kill, on
    // the disk the kill is at, so that it may come in a write of the record too. A killed run's
    // process notes into the same one.
    std::filesystem::path record() const
    {
        auto support = recordOnTheDisk ? base / "support" : base.parent_path() / (base.filename().string() + "-support");
        return support / "PendingPortablePackages";
    }
    bool recordOnTheDisk = false;

    // Every file of the kevra's storage, by its path there.
    std::set<std::string> storedFiles() const
    {
        std::set<std::string> files;
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(base / "storage", error))
            if (entry.is_regular_file())
                files.insert(std::filesystem::relative(entry.path(), base / "storage").string());
        return files;
    }

    void makeLibrary()
    {
        std::filesystem::remove_all(out());
        std::filesystem::remove_all(record().parent_path());
        std::filesystem::remove_all(base / "tmp");
        // What a run before this one converted goes: the kevra holds what it held.
        storage->mediaStorageUtilsWithStorageID(storageID)->removeMediaForURL(*URL::parse(kCDN + "converted/v1.mp4"));
        ASSERT_TRUE(pf::createDirectory(out()));
        ASSERT_TRUE(pf::createDirectory(base / "tmp"));
        ASSERT_TRUE(pf::writeFile(out() / "Show.zip", "an older package"));
    }

    bool exportOnce()
    {
        Error error;
        auto one = exporterOfThisRun();
        std::atomic<bool> finished { false };
        bool result = false;
        std::thread job([&] {
            result = one->exportKevraToURL(*kevra, URL::fileURL(out() / "Show"), false, nullptr, &error);
            finished = true;
        });
        EXPECT_TRUE(testing::support::runMainUntil([&] { return finished.load(); }));
        job.join();
        return result;
    }

    std::shared_ptr<QVPortableKevraExporter> exporterOfThisRun()
    {
        auto c = collaborators();
        if (conversions)
            c.flashVideoMigrator = std::make_shared<QVFlashVideoMigrator>(
                conversions, std::make_shared<QVKevraXMLParserFactory>(), std::make_shared<QVSyncKevraXMLHandler>());
        settings.temporaryDirectory = [this] { return base / "tmp"; };
        settings.pendingPackagesFile = record();
        return std::make_shared<QVPortableKevraExporter>(QVPortableKevraPlatformMac, c, settings);
    }

    // The kevra keeps its XML (it is not the user's to edit) and holds a flash video, which an
    // export has converted into its storage.
    void holdAFlashVideo()
    {
        ASSERT_FALSE(kevra->descriptor()->isEditable());
        sourceXML = document(R"(<object id="v1" type="video"><source>-1<url>a.flv</url></source></object>)");
        ASSERT_TRUE(storage->xmlStorageUtilsWithStorageID(storageID)->writeXML(sourceXML));
        conversions = std::make_shared<StoringConversions>(storage);
        // The package holds the XML as the conversion rewrote it (its hash made anew).
        isPackagedXML = [](const std::string& xml) {
            return xml.starts_with("<converted>")
                && xml.find("<url>" + kCDN + "converted/v1.mp4</url>") != std::string::npos
                && xml.find("a.flv") == std::string::npos;
        };
    }
    bool holdsTheConvertedVideo()
    {
        return storage->mediaStorageUtilsWithStorageID(storageID)->mediaExistsForURL(
            *URL::parse(kCDN + "converted/v1.mp4"));
    }

    // The record's lines that name a staging folder or a converted medium, by their tag.
    std::vector<std::pair<std::string, std::filesystem::path>> notedItems()
    {
        std::vector<std::pair<std::string, std::filesystem::path>> items;
        std::istringstream lines(pf::readTextFile(record()).valueOr(""));
        for (std::string line; std::getline(lines, line);)
            if (auto tab = line.find('\t'); tab != std::string::npos)
                items.emplace_back(line.substr(0, tab), line.substr(tab + 1));
        return items;
    }

    void makeTheUsersLookalike()
    {
        ASSERT_TRUE(pf::createDirectory(base / "tmp" / kUsersStagingLookalike));
        ASSERT_TRUE(pf::writeFile(base / "tmp" / kUsersStagingLookalike / "notes.txt", "the user's"));
    }
    void theUsersLookalikeStays()
    {
        EXPECT_EQ(
            pf::contentsOfDirectory(base / "tmp").valueOr({}), std::vector<std::string> { kUsersStagingLookalike });
        EXPECT_EQ(pf::readTextFile(base / "tmp" / kUsersStagingLookalike / "notes.txt").valueOr(""), "the user's");
    }

    bool newPackage()
    {
        auto archive = qv_zipArchiver()->archiveWithURL(URL::fileURL(out() / "Show.zip"), false);
        if (!archive)
            return false;
        for (const auto& entry : (*archive)->entries())
            if (entry->name() == kContent + "kevra.xml") {
                auto data = entry->newData();
                return data && isPackagedXML(std::string(data->begin(), data->end()));
            }
        return false;
    }

    void whole()
    {
        EXPECT_EQ(storage->xmlStorageUtilsWithStorageID(storageID)->xml().value_or(""), sourceXML)
            << "the kevra's document changed";
        bool older = pf::readTextFile(out() / "Show.zip").valueOr("") == "an older package";
        EXPECT_TRUE(older || newPackage()) << "the package at the target is neither the older one nor a whole new one";
    }

    // After a run that ended, nothing but the package is left in the user's folder.
    void done()
    {
        EXPECT_TRUE(newPackage()) << "the new package is not there whole";
        EXPECT_EQ(pf::contentsOfDirectory(out()).valueOr({}), std::vector<std::string> { "Show.zip" }) << "a partial package is left";
    }

    FaultCase exportCase()
    {
        return { [&] { makeLibrary(); }, [&] { return exportOnce(); }, [&] { whole(); }, [&] { done(); } };
    }

    // The disk of the user's folder, the temporary one, the kevra's storage and the record.
    std::filesystem::path base = testing::support::killedRunFolder().value_or(temp / "disk");
    std::shared_ptr<StoringConversions> conversions;
    // The kevra's document, and whether a package's XML is the one an export makes of it.
    std::string sourceXML = document();
    std::function<bool(const std::string&)> isPackagedXML
        = [](const std::string& xml) { return xml == "<converted>" + document(); };
};

TEST_F(PortableFaults, MacPackageOverAnOlderOne)
{
    WriteFaults faults(base);
    runOncePerWrite(faults, exportCase());
}

// Killed while it builds the package, the export leaves the older package, and the next export
// to that target removes the partial one the kill left.
TEST_F(PortableFaults, MacPackageKilledAtEachWrite)
{
    recordOnTheDisk = true;
    WriteFaults faults(base);
    runKilledOncePerWrite(faults, exportCase());
}

// What a killed export noted is removed at the next start, and only that: a partial package
// of another target, the user's own hidden files and folders, even one named like a partial,
// and what an older record named as a target stay.
TEST_F(PortableFaults, AStartRemovesWhatAKilledExportLeft)
{
    makeLibrary();
    const std::string id = "6F1C2E64-0B7A-4C51-9E0D-3A2B1C4D5E6F";
    const std::string partial = ".Show.zip." + id + ".part";
    ASSERT_TRUE(pf::createDirectory(record().parent_path()));
    ASSERT_TRUE(pf::writeFile(record(),
        (out() / partial).string() + "\n" + (temp / "gone" / (".Old.zip." + id + ".part")).string() + "\n" + (out() / "Show.zip").string() + "\n"));
    const std::vector<std::string> left { partial, "." + partial + ".0A1B2C3D-0B7A-4C51-9E0D-3A2B1C4D5E6F.tmp",
        "." + partial + ".0A1B2C3D-0B7A-4C51-9E0D-3A2B1C4D5E6F.tmp.Xy12Zw" };
    const std::vector<std::string> kept { ".Other.zip." + id + ".part", ".Show.zip.0A1B2C3D-0B7A-4C51-9E0D-3A2B1C4D5E6F.part",
        ".Show.zip.a.b.part", ".Show.zip.notes", "Show.zip" };
    for (const auto& name : left)
        ASSERT_TRUE(pf::writeFile(out() / name, "partial"));
    for (const auto& name : kept) {
        if (!pf::fileExists(out() / name)) {
            ASSERT_TRUE(pf::writeFile(out() / name, "the user's"));
        }
    }
    const std::string folder = ".Show.zip.1B2C3D4E-0B7A-4C51-9E0D-3A2B1C4D5E6F.part";
    ASSERT_TRUE(pf::createDirectory(out() / folder));
    ASSERT_TRUE(pf::writeFile(out() / folder / "notes.txt", "the user's"));

    QVRemovePartialPortablePackagesOfEarlierRuns(record());
    auto expected = kept;
    expected.push_back(folder);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(pf::contentsOfDirectory(out()).valueOr({}), expected);
    EXPECT_EQ(pf::readTextFile(out() / folder / "notes.txt").valueOr(""), "the user's");
    EXPECT_FALSE(pf::fileExists(record())) << "the record still names what was removed";
}

// The user's own items beside the target, named like an export's partial packages, are no
// export's: an export to that target and the next start leave them, and remove only the
// partial the export noted.
TEST_F(PortableFaults, TheUsersItemsNamedLikePartialsSurviveAnExportAndAStart)
{
    makeLibrary();
    const std::vector<std::string> theUsers { ".Show.zip.6F1C2E64-0B7A-4C51-9E0D-3A2B1C4D5E6F.part",
        "..Show.zip.6F1C2E64-0B7A-4C51-9E0D-3A2B1C4D5E6F.part.0A1B2C3D-0B7A-4C51-9E0D-3A2B1C4D5E6F.tmp" };
    for (const auto& name : theUsers)
        ASSERT_TRUE(pf::writeFile(out() / name, "the user's"));
    const std::string folder = ".Show.zip.1B2C3D4E-0B7A-4C51-9E0D-3A2B1C4D5E6F.part";
    ASSERT_TRUE(pf::createDirectory(out() / folder));
    ASSERT_TRUE(pf::writeFile(out() / folder / "notes.txt", "the user's"));
    // A partial noted by an export that was killed, with the archiver's temporary of it.
    const std::string killed = ".Show.zip.2C3D4E5F-0B7A-4C51-9E0D-3A2B1C4D5E6F.part";
    ASSERT_TRUE(pf::writeFile(out() / killed, "partial"));
    ASSERT_TRUE(pf::writeFile(out() / ("." + killed + ".3D4E5F60-0B7A-4C51-9E0D-3A2B1C4D5E6F.tmp"), "partial"));
    ASSERT_TRUE(pf::createDirectory(record().parent_path()));
    ASSERT_TRUE(pf::writeFile(record(), (out() / killed).string() + "\n"));

    ASSERT_TRUE(exportOnce());
    EXPECT_TRUE(newPackage());
    QVRemovePartialPortablePackagesOfEarlierRuns(record());
    auto expected = theUsers;
    expected.push_back(folder);
    expected.push_back("Show.zip");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(pf::contentsOfDirectory(out()).valueOr({}), expected);
    for (const auto& name : theUsers)
        EXPECT_EQ(pf::readTextFile(out() / name).valueOr(""), "the user's") << name;
    EXPECT_EQ(pf::readTextFile(out() / folder / "notes.txt").valueOr(""), "the user's");
    EXPECT_FALSE(pf::fileExists(record())) << "the record still names a partial that is gone";
}

// Killed at any write, the storing of the converted video and the record's included, an export
// leaves its staging folder in the temporary folder and the video it converted in the kevra's
// storage; the next start removes both, as the record names them, and only them: the kevra's
// storage then holds what it held.
TEST_F(PortableFaults, AStartRemovesTheStagingFolderAndConvertedMediaOfAKilledExport)
{
    recordOnTheDisk = true;
    holdAFlashVideo();
    int stagingLeft = 0;
    int mediaLeft = 0;
    std::set<std::string> stored;
    FaultCase exported { [&] {
                            makeLibrary();
                            makeTheUsersLookalike();
                            stored = storedFiles();
                        },
        [&] { return exportOnce(); },
        [&] {
            whole();
            auto noted = notedItems();
            for (const auto& [tag, path] : noted) {
                bool left = pf::fileExists(path);
                stagingLeft += tag == "staging" && left;
                mediaLeft += tag == "media" && left;
            }
            QVRemovePartialPortablePackagesOfEarlierRuns(record());
            for (const auto& [tag, path] : noted)
                EXPECT_FALSE(pf::fileExists(path)) << tag << " " << path << " stays after the next start";
            theUsersLookalikeStays();
            EXPECT_EQ(storedFiles(), stored) << "the kevra's storage holds what the start does not know";
            EXPECT_FALSE(pf::fileExists(record())) << "the record still names what was removed";
        },
        [&] {
            done();
            EXPECT_FALSE(holdsTheConvertedVideo()) << "the converted video stays in the kevra's storage";
        } };
    WriteFaults faults(base);
    runKilledOncePerWrite(faults, exported);
    EXPECT_GT(stagingLeft, 0) << "no killed run left a staging folder";
    EXPECT_GT(mediaLeft, 0) << "no killed run left a converted video";
}

// While an export runs, in this process or another, a start's clean-up keeps its staging folder
// and the video it converted; the export removes them itself when it ends.
TEST_F(PortableFaults, AStartKeepsWhatARunningExportHolds)
{
    holdAFlashVideo();
    makeLibrary();
    makeTheUsersLookalike();
    std::promise<void> opened;
    std::promise<void> release;
    auto released = release.get_future().share();
    documents->onOpen = [&opened, released] {
        opened.set_value();
        released.wait();
    };
    auto one = exporterOfThisRun();
    std::atomic<bool> finished { false };
    bool result = false;
    std::thread job([&] {
        result = one->exportKevraToURL(*kevra, URL::fileURL(out() / "Show"), false, nullptr, nullptr);
        finished = true;
    });
    bool midway = opened.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    EXPECT_TRUE(midway) << "the export never reached its document";
    auto noted = notedItems();
    if (midway) {
        ASSERT_TRUE(holdsTheConvertedVideo());
        QVRemovePartialPortablePackagesOfEarlierRuns(record());
        EXPECT_EQ(notedItems(), noted) << "the record lost what the running export noted";
        std::set<std::string> tags;
        for (const auto& [tag, path] : noted) {
            tags.insert(tag);
            EXPECT_TRUE(pf::fileExists(path)) << tag << " " << path << " of the running export was removed";
        }
        EXPECT_EQ(tags, (std::set<std::string> { "media", "staging" }));
        EXPECT_TRUE(holdsTheConvertedVideo());
    }
    release.set_value();
    EXPECT_TRUE(testing::support::runMainUntil([&] { return finished.load(); }));
    job.join();
    EXPECT_TRUE(result);
    EXPECT_TRUE(newPackage());
    EXPECT_FALSE(holdsTheConvertedVideo());
    for (const auto& [tag, path] : noted)
        EXPECT_FALSE(pf::fileExists(path)) << tag << " " << path << " stays after the export";
    theUsersLookalikeStays();
    EXPECT_FALSE(pf::fileExists(record()));
}

} // namespace
