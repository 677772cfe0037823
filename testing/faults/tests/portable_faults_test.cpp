#include "portable_exporter_fixture.h"

#include <testing/support/write_faults.h>

#include <algorithm>

using testing::support::FaultCase;
using testing::support::runKilledOncePerWrite;
using testing::support::runOncePerWrite;
using testing::support::WriteFaults;

namespace {

using namespace portable_export_fixture;

const std::string kContent = "Portable Kevra/Kevra.kevraportable/";

// A portable package exported over an older one, once per write the export makes with that
// write failing: the older package stays until the new one is whole. A run killed in a process
// of its own exports into this process's folders.
class PortableFaults : public PortableExporterTest {
protected:
    std::filesystem::path out() const { return base / "out"; }
    // The application's support folder lies beside the user's folder, on a disk of its own
    // (its writes are not the export's), and a killed run's process notes into the same one.
    std::filesystem::path record() const { return base.parent_path() / (base.filename().string() + "-support") / "PendingPortablePackages"; }

    void makeLibrary()
    {
        std::filesystem::remove_all(out());
        std::filesystem::remove_all(record().parent_path());
        std::filesystem::remove_all(base / "tmp");
        ASSERT_TRUE(pf::createDirectory(out()));
        ASSERT_TRUE(pf::createDirectory(base / "tmp"));
        ASSERT_TRUE(pf::writeFile(out() / "Show.zip", "an older package"));
    }

    bool exportOnce()
    {
        Error error;
        auto c = collaborators();
        settings.temporaryDirectory = [this] { return base / "tmp"; };
        settings.pendingPackagesFile = record();
        auto one = std::make_shared<QVPortableKevraExporter>(QVPortableKevraPlatformMac, c, settings);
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

    bool newPackage()
    {
        auto archive = qv_zipArchiver()->archiveWithURL(URL::fileURL(out() / "Show.zip"), false);
        if (!archive)
            return false;
        for (const auto& entry : (*archive)->entries())
            if (entry->name() == kContent + "kevra.xml") {
                auto data = entry->newData();
                return data && std::string(data->begin(), data->end()) == "<converted>" + document();
            }
        return false;
    }

    void whole()
    {
        EXPECT_EQ(storage->xmlStorageUtilsWithStorageID(storageID)->xml().value_or(""), document()) << "the kevra's document changed";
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

    // The user's folder and the temporary one; the kevra's storage lies outside, as in a run of
    // its own process, so both count the same writes.
    std::filesystem::path base = testing::support::killedRunFolder().value_or(temp / "disk");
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

} // namespace
