#include "portable_exporter_fixture.h"

#include <testing/support/write_faults.h>

using testing::support::runOncePerWrite;
using testing::support::WriteFaults;

namespace {

using namespace portable_export_fixture;

const std::string kContent = "Portable Kevra/Kevra.kevraportable/";

// A portable package exported over an older one, once per write the export makes with that
// write failing: the older package stays until the new one is whole.
class PortableFaults : public PortableExporterTest {
protected:
    void makeLibrary()
    {
        std::filesystem::remove_all(temp / "out");
        std::filesystem::remove_all(temp / "tmp");
        ASSERT_TRUE(pf::createDirectory(temp / "out"));
        ASSERT_TRUE(pf::createDirectory(temp / "tmp"));
        ASSERT_TRUE(pf::writeFile(temp / "out" / "Show.zip", "an older package"));
    }

    bool exportOnce()
    {
        Error error;
        auto one = exporter(QVPortableKevraPlatformMac);
        std::atomic<bool> finished { false };
        bool result = false;
        std::thread job([&] {
            result = one->exportKevraToURL(*kevra, URL::fileURL(temp / "out" / "Show"), false, nullptr, &error);
            finished = true;
        });
        EXPECT_TRUE(testing::support::runMainUntil([&] { return finished.load(); }));
        job.join();
        return result;
    }

    bool newPackage()
    {
        auto archive = qv_zipArchiver()->archiveWithURL(URL::fileURL(temp / "out" / "Show.zip"), false);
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
        bool older = pf::readTextFile(temp / "out" / "Show.zip").valueOr("") == "an older package";
        EXPECT_TRUE(older || newPackage()) << "the package at the target is neither the older one nor a whole new one";
    }
};

TEST_F(PortableFaults, MacPackageOverAnOlderOne)
{
    WriteFaults faults(temp.path());
    runOncePerWrite(faults, { [&] { makeLibrary(); }, [&] { return exportOnce(); }, [&] { whole(); },
                                [&] { EXPECT_TRUE(newPackage()) << "the new package is not there whole"; } });
}

} // namespace
