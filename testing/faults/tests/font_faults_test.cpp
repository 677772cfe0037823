#include <testing/foundation/http_fixture.h>
#include <testing/foundation/signal_outcome.h>
#include <testing/support/write_faults.h>

#include <app/editor/host/font_manager.h>

#include <platform/foundation/files.h>

#include <gtest/gtest.h>

#include <cstdlib>

using testing::support::FaultCase;
using testing::support::runKilledOncePerWrite;
using testing::support::runOncePerWrite;
using testing::support::WriteFaults;
namespace pf = platform::foundation;

namespace {

// A font of a few kilobytes: one write of the download, one of the copy.
const std::string kTitleFace = [] {
    std::string face;
    for (int i = 0; face.size() < 6000; ++i)
        face += "title face " + std::to_string(i) + "\n";
    return face;
}();
const std::string kOldCatalogue = R"({"fonts": [{"Old": [{"weight": "normal", "style": "normal", "file": "Old.keg"}]}]})";
const std::string kNewCatalogue
    = R"({"fonts": [{"Title": [{"weight": "normal", "style": "normal", "file": "Title.keg"}]}, {"Body": [{"weight": "bold", "style": "italic", "file": "Body.keg"}]}]})";

class FaultFontFolders final : public QVPathLocatorProtocol {
public:
    std::filesystem::path bundled, deployed;
    URL bundledFontsFolderURL() const override { return URL::fileURL(bundled, true); }
    URL deployedFontsFolderURL() const override { return URL::fileURL(deployed, true); }
    URL deployedStylesFolderURL() const override { return URL::fileURL(deployed / "styles", true); }
    URL thumbnailCacheFolderURL() const override { return URL::fileURL(deployed / "thumbs", true); }
    URL cookieCacheFolderURL() const override { return URL::fileURL(deployed / "cookies", true); }
};

struct FontFaultCase {
    const char* name;
    bool catalogue; // the catalogue update, else one font's download
    bool acrossDisks; // downloads land on another file system than the deployed fonts
    bool overAnOlderFont = false; // the download replaces a face deployed before (another process's)
};

const std::string kOlderTitleFace = "an older title face";

// The deployed fonts folder with a font and a catalogue deployed before; one font, or the
// catalogue, deployed from the CDN into it. Each process (a killed run's too) serves the same
// shelf from a service of its own.
class FontFaults : public HTTPStackTest, public ::testing::WithParamInterface<FontFaultCase> {
protected:
    void SetUp() override
    {
        shelf->setFont("Title.keg", kTitleFace);
        shelf->setCatalogue(kNewCatalogue);
        HTTPStackTest::SetUp();
        // Downloads land in the system's temporary folder: on the same disk as the fonts, or
        // on one of its own, where the move into the fonts folder must copy.
        auto downloads = GetParam().acrossDisks ? temp / "other-disk" : base / "tmp";
        std::filesystem::create_directories(downloads);
        savedTemporary = std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
        ::setenv("TMPDIR", downloads.c_str(), 1);
        folders->bundled = temp / "bundled";
        folders->deployed = base / "support" / "resources" / "fonts";
        std::filesystem::create_directories(folders->bundled);
        startRun();
        faults.setRefusesRenamesFromOutside(GetParam().acrossDisks);
    }

    // A run of the program starting now: its font manager is made, as at every start.
    void startRun()
    {
        QVFontManagerSettings settings;
        settings.cdnHost = "127.0.0.1:" + std::to_string(service->port());
        settings.fontHost = settings.cdnHost;
        settings.runStart = pf::Date::now();
        fonts = QVFontManager::create(QVAssetService::create(session), folders, QVFileManager::defaultManager(), settings);
    }
    void TearDown() override
    {
        if (savedTemporary)
            ::setenv("TMPDIR", savedTemporary->c_str(), 1);
        else
            ::setenv("TMPDIR", "", 1);
        HTTPStackTest::TearDown();
    }

    std::vector<testing::service::RouteTable> routeTables() const override { return { testing::service::fontRoutes(shelf) }; }

    std::filesystem::path catalogue() const { return folders->deployed / "font-information.json"; }

    void makeFolder()
    {
        std::filesystem::remove_all(base / "support");
        ASSERT_TRUE(pf::createDirectory(folders->deployed));
        ASSERT_TRUE(pf::writeFile(folders->deployed / "Kept.keg", "kept face"));
        ASSERT_TRUE(pf::writeFile(catalogue(), kOldCatalogue));
        if (GetParam().overAnOlderFont) {
            ASSERT_TRUE(pf::writeFile(folders->deployed / "Title.keg", kOlderTitleFace));
        }
    }

    // Each run is a start of its own, so what a killed run left is cleaned before it deploys.
    bool deploy()
    {
        startRun();
        if (GetParam().catalogue) {
            auto url = *URL::parse("https://127.0.0.1:" + std::to_string(service->port()) + "/src/font-information.json");
            auto deployed = receive(fonts->updateFontInformationWithURL(url));
            return !deployed.error && deployed.values.size() == 1;
        }
        auto deployed = receive(
            GetParam().overAnOlderFont ? fonts->downloadAndDeployFontFileNamed("Title.keg") : fonts->urlForFontFileNamed("Title.keg"));
        return !deployed.error && deployed.values.size() == 1 && deployed.values[0] == folders->deployed / "Title.keg";
    }

    // What the editor and a portable export take from the folder: a font the lookup finds is
    // the whole face, the older face it replaces or the new one and never none, the catalogue
    // the old one or the whole new one and never none, and the font deployed before is
    // untouched.
    void whole()
    {
        EXPECT_EQ(pf::readTextFile(folders->deployed / "Kept.keg").valueOr(""), "kept face");
        auto found = fonts->localURLForFontFileNamed("Title.keg");
        if (found) {
            auto face = pf::readTextFile(*found).valueOr("");
            EXPECT_TRUE(face == kTitleFace || (GetParam().overAnOlderFont && face == kOlderTitleFace)) << "a torn font is served: " << *found;
        }
        EXPECT_TRUE(found || !GetParam().overAnOlderFont) << "the older face is gone and no new one is there";
        auto text = pf::readTextFile(catalogue());
        EXPECT_TRUE(text) << "no catalogue is left";
        if (text) {
            EXPECT_TRUE(*text == kOldCatalogue || *text == kNewCatalogue) << "a torn catalogue: " << *text;
        }
    }

    // The new state is all there, and no partial copy is left beside it: a failed copy takes
    // its own away, and the start after a killed one removes what it left.
    void done()
    {
        if (GetParam().catalogue)
            EXPECT_EQ(pf::readTextFile(catalogue()).valueOr(""), kNewCatalogue);
        else
            EXPECT_EQ(pf::readTextFile(folders->deployed / "Title.keg").valueOr(""), kTitleFace);
        for (const auto& name : pf::contentsOfDirectory(folders->deployed).valueOr({}))
            EXPECT_FALSE(name.ends_with(".part")) << "a partial copy is left: " << name;
    }

    FaultCase deployCase()
    {
        return { [&] { makeFolder(); }, [&] { return deploy(); }, [&] { whole(); }, [&] { done(); } };
    }

    std::filesystem::path base = testing::support::killedRunFolder().value_or(temp / "disk");
    WriteFaults faults { base };
    std::optional<std::string> savedTemporary;
    std::shared_ptr<testing::service::FontShelf> shelf = std::make_shared<testing::service::FontShelf>();
    std::shared_ptr<FaultFontFolders> folders = std::make_shared<FaultFontFolders>();
    std::shared_ptr<QVFontManager> fonts;
};

TEST_P(FontFaults, FailedDeployment)
{
    runOncePerWrite(faults, deployCase());
}

// Killed anywhere in the download or the copy, the name the lookup accepts never holds part
// of a font.
TEST_P(FontFaults, KilledDeployment)
{
    runKilledOncePerWrite(faults, deployCase());
}

INSTANTIATE_TEST_SUITE_P(Deployments, FontFaults,
    ::testing::Values(FontFaultCase { "Font", false, false }, FontFaultCase { "FontAcrossDisks", false, true },
        FontFaultCase { "FontOverAnOlderOne", false, false, true }, FontFaultCase { "FontOverAnOlderOneAcrossDisks", false, true, true },
        FontFaultCase { "Catalogue", true, false }, FontFaultCase { "CatalogueAcrossDisks", true, true }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
