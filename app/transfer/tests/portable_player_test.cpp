// A demo kevra exported as a portable package through the real converter and the viewer core's
// reader, then drawn by kevra-player from the package alone, with the service gone.

#include <app/foundation/environment/archiver.h>
#include <app/library/classic_kdom_xml_converter.h>
#include <app/library/kevra_xml_parser_factory.h>
#include <app/library/media_storage_utils.h>
#include <app/library/xml_storage_utils.h>
#include <app/sync/flash_video_migrator.h>
#include <app/sync/sync_kevra_xml_handler.h>
#include <app/transfer/portable_kevra_exporter.h>
#include <app/transfer/viewer_document.h>

#include "transfer_fixture.h"

#include <app/foundation/values/unique_string.h>

#include <testing/e2e/picture.h>
#include <testing/foundation/http_fixture.h>
#include <testing/foundation/test_storage_locator.h>
#include <testing/support/main_queue_pump.h>

#include <platform/foundation/files.h>

#include "demo_kevras.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

using platform::foundation::URL;
namespace pf = platform::foundation;
namespace demo = testing::service::demo;
using testing::e2e::Colour;
using testing::e2e::Picture;
using testing::e2e::Rect;

namespace {

// Each upload request gets an error signal, so a migration that tried to upload would see a
// failure instead of reaching a server.
class NoUploads final : public QVMediaUploaderProtocol {
public:
    platform::reactive::Signal<std::vector<QVKevraDOMMediaEntity>> uploadMediaFilesForEntities(const std::vector<QVKevraDOMMediaEntity>&,
        const std::string&, double, bool, ProgressBlock) override
    {
        return platform::reactive::Signal<std::vector<QVKevraDOMMediaEntity>>::error(Error("TestUploadDomain", -1));
    }
};

// The demo kevras hold no videos: nothing asks for a still.
class NoStills final : public QVVideoThumbnailGenerator {
public:
    platform::reactive::Signal<pf::Data> thumbnailDataForVideoFileAtURL(const URL&) override
    {
        return platform::reactive::Signal<pf::Data>::error(Error("TestStillDomain", -1));
    }
};

// The canvas bounds of the demo kevra's objects, as the document places them.
struct Box {
    double left, top, right, bottom;
};

// An object's x and y are its centre, so half the size goes to each side: x 100 with width 40
// gives left 80 and right 120.
Box boxOf(const demo::CanvasObject& object)
{
    return { object.x - object.width / 2, object.y - object.height / 2, object.x + object.width / 2, object.y + object.height / 2 };
}

// SetUp fills a real storage folder with the demo document and its picture and builds a small
// application bundle. exporter() joins these to the real converter, archiver and migrator, and
// exportTo() runs one export to its end.
class PortablePlayerTest : public HTTPStackTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first: the lines below already use `service` and `temp`, which
        // this class does not declare.
        HTTPStackTest::SetUp();
        kevraData = demo::demoKevras().front();
        imageURL = service->baseURL() + "/demo/media/" + kevraData.imageResourceID + "/" + kevraData.imageFileName;
        storage = QVKevraStorageUtils::create(std::make_shared<TestStorageLocator>(temp / "storage"), files);
        ASSERT_TRUE(storage->createDirectoryStructureForStorageID(storageID));
        // The XML names the picture by the same imageURL under which its bytes are stored just
        // below. With two different addresses the stored picture would no longer belong to the one
        // the document shows.
        ASSERT_TRUE(storage->xmlStorageUtilsWithStorageID(storageID)->writeXML(demo::documentXML(kevraData, imageURL)));
        const std::string png = demo::imagePNG(kevraData);
        ASSERT_TRUE(storage->mediaStorageUtilsWithStorageID(storageID)->persistMediaContentsForURL(pf::Data(png.begin(), png.end()),
            *URL::parse(imageURL)));
        // The descriptor carries the storageID of the folder just filled; this ties the kevra in
        // memory to its document and media on disk.
        kevra->setDescriptor(*QVKevraDescriptor::modelWithDictionary({ { "localID", "L1" }, { "storageID", storageID },
            { "title", kevraData.title }, { "oid", kevraData.oid }, { "xmlSchemaVersion", "0" }, { "currentVersion", 1 }, { "ownerUserID", 1 } }));

        auto app = temp / "app";
        ASSERT_TRUE(pf::createDirectory(app));
        ASSERT_TRUE(pf::writeFile(app / "Info.json", R"({"CFBundleIdentifier":"com.kevra.Kevra","CFBundleShortVersionString":"9.9"})"));
        // The lookup finds one file of the portable resources, and the copy below takes the whole
        // folder around it, so the made-up bundle holds the same "portable" folder as the test's
        // own main bundle.
        auto shipped = pf::Bundle::main()->pathForResource("portable-mac", "zip", "portable");
        ASSERT_TRUE(shipped);
        // With an error_code the copy reports a failure here instead of throwing, and the
        // assertion can print its message.
        std::error_code error;
        std::filesystem::copy(shipped->parent_path(), app / "portable", std::filesystem::copy_options::recursive, error);
        ASSERT_FALSE(error) << error.message();
        bundle = pf::Bundle::create(app);
        // "tmp" is the folder the exporter's settings hand out for temporary work and "out"
        // receives the packages, so both are made before an export starts.
        ASSERT_TRUE(pf::createDirectory(temp / "tmp"));
        ASSERT_TRUE(pf::createDirectory(temp / "out"));
    }

    // Each call builds a new exporter from the fixture's members. The settings hold a lambda that
    // captures `this`, so an exporter must not be used after its fixture is gone.
    std::shared_ptr<QVPortableKevraExporter> exporter()
    {
        settings.temporaryDirectory = [this] { return temp / "tmp"; };
        // The fonts the application bundles, as its font manager finds them.
        const auto fonts = std::filesystem::path(KEVRA_BINARY_DIR) / "resources" / "dezavuradez-flash-fonts.bundle" / "Contents" / "Resources" / "fonts";
        // The collaborators are given by position, so this list has to follow the order of the
        // struct's fields.
        QVPortableKevraExporterCollaborators c { storage, std::make_shared<QVClassicKDOMXMLConverter>(), files, QVCancellableFileManager::sharedInstance(),
            [fonts](const std::string& name) -> std::optional<std::filesystem::path> {
                // A font that is not in the folder gives nullopt rather than a path to a missing
                // file.
                return pf::fileExists(fonts / name) ? std::optional(fonts / name) : std::nullopt;
            },
            std::make_shared<QVArchiverFactory>(), std::make_shared<QVVideoThumbnailURLProvider>(), std::make_shared<NoStills>(),
            QVAssetService::create(session),
            std::make_shared<QVFlashVideoMigrator>(std::make_shared<NoUploads>(), std::make_shared<QVKevraXMLParserFactory>(),
                std::make_shared<QVSyncKevraXMLHandler>()),
            std::make_shared<RecordingKevraManager>(), std::make_shared<QVKevraDocumentFactory>(), bundle };
        return std::make_shared<QVPortableKevraExporter>(QVPortableKevraPlatformMac, c, settings);
    }

    // The export runs on a second thread while this one keeps the main queue moving. Work that the
    // export sends to the main queue can then run; called directly from here, an export waiting
    // for such work would wait for ever.
    bool exportTo(const std::string& target, Error* error)
    {
        auto one = exporter();
        std::atomic<bool> finished { false };
        // A plain bool is enough: the job writes it, and it is read after join(), which orders the
        // two accesses. `finished` is read while the job still runs and therefore has to be
        // atomic.
        bool result = false;
        std::thread job([&] {
            result = one->exportKevraToURL(*kevra, URL::fileURL(temp / "out" / target), false, nullptr, error);
            finished = true;
        });
        // A failed wait is recorded without leaving the function, so join() below is still
        // reached. Destroying a std::thread that has not been joined would end the whole process.
        EXPECT_TRUE(testing::support::runMainUntil([&] { return finished.load(); }));
        job.join();
        return result;
    }

    std::shared_ptr<QVFileManager> files = QVFileManager::defaultManager();
    std::shared_ptr<QVKevraStorageUtils> storage;
    std::shared_ptr<QVKevra> kevra = QVKevra::create();
    const std::string storageID = QVUniqueString::uniqueString();
    std::shared_ptr<pf::Bundle> bundle;
    QVPortableKevraExporterSettings settings;
    demo::DemoKevra kevraData;
    std::string imageURL;
};

TEST_F(PortablePlayerTest, ThePlayerDrawsTheExportedDemoKevraFromThePackageAloneWhereItsDocumentPutsEachObject)
{
    Error error;
    ASSERT_TRUE(exportTo("Welcome", &error)) << error.description();
    // The target was given as "Welcome" and the file is expected as "Welcome.zip": the exporter
    // adds the extension.
    const auto package = temp / "out" / "Welcome.zip";
    ASSERT_TRUE(pf::fileExists(package));
    // Self-contained: the picture under images/ and the texts' face under fonts/, beside the XML.
    std::vector<std::string> names;
    auto archive = qv_zipArchiver()->archiveWithURL(URL::fileURL(package), false);
    ASSERT_TRUE(archive);
    for (const auto& entry : (*archive)->entries())
        names.push_back(entry->name());
    const std::string content = "Portable Kevra/Kevra.kevraportable/";
    // Looks for an entry below the package's content folder by the start and end of its name, for
    // names whose middle is not known here. The size test must come before compare(), because the
    // unsigned subtraction would wrap for a name shorter than the suffix. Prefix and suffix may
    // overlap, as in the kevra.xml check, where both are the same text.
    auto holds = [&](const std::string& prefix, const std::string& suffix) {
        return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
            return name.rfind(content + prefix, 0) == 0 && name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
        });
    };
    EXPECT_TRUE(holds("kevra.xml", "kevra.xml"));
    EXPECT_TRUE(holds("images/" + kevraData.imageResourceID + "-", ".png")) << "the package holds no picture";
    EXPECT_TRUE(holds("fonts/Arimo-Regular.keg", ".keg")) << "the package holds no font of its texts";
    // Nothing the package holds may come from the service: it is gone before the player starts.
    service->stop();

    const auto shot = temp / "shot.png";
    const auto log = temp / "player.log";
    // Headless, the player draws its first frames once the package's assets are loaded; the
    // leak checker stays out of a program that runs on Mesa.
    const std::string command = "ASAN_OPTIONS=detect_leaks=0 '" + std::string(KEVRA_BINARY_DIR) + "/bin/kevra-player' --headless --frames 90 --size 800x1200 --output '"
        + shot.string() + "' '" + package.string() + "' >'" + log.string() + "' 2>&1";
    // The player's standard output and its errors both go to the log file, so when the exit status
    // is not 0 the assertion can show what the player said.
    ASSERT_EQ(std::system(command.c_str()), 0) << pf::readTextFile(log).valueOr("");
    const Picture picture = Picture::readPNG(shot);
    ASSERT_FALSE(picture.empty());
    const auto playerLog = pf::readTextFile(log).valueOr("");
    // This can notice a request only if the player writes its address to the log. The drawing
    // checks below cover the rest: assets that had to come from the stopped service would be
    // missing from the picture.
    EXPECT_EQ(playerLog.find(service->baseURL()), std::string::npos) << "the player asked the service for something:\n" << playerLog;

    // The player opens on the path's first step: its object fills the window's width (the window
    // is tall, so that the rest of the canvas is in view above and below) about the window's
    // middle. Every other object's place follows from the document's coordinates.
    const Rect all = picture.area();
    // More than a twentieth of the pixels must differ from white; in a frame of 800 by 1200 that
    // is over 48,000.
    EXPECT_GT(picture.count(all, [](Colour c) { return !c.near(Colour { 255, 255, 255 }, 12); }), all.width * all.height / 20) << "the frame is blank";
    const auto first = std::find_if(kevraData.objects.begin(), kevraData.objects.end(), [&](const demo::CanvasObject& o) { return o.id == kevraData.path.front(); });
    ASSERT_NE(first, kevraData.objects.end());
    // Window pixels per canvas unit. With a window 800 pixels wide and a first object 400 units
    // wide the scale is 2.
    const double scale = all.width / first->width;
    // Turns a canvas box into window pixels: the distance from the first object's centre, times
    // the scale, from the window's middle. With scale 2, middle 400 and a first centre of 100, a
    // left edge at 150 lands on 400 + 50 * 2 = 500. The box has to reach into the window, since
    // the clipping below would give one wholly outside a negative width or height.
    const auto place = [&](const Box& b) {
        const int left = int(all.midX() + (b.left - first->x) * scale), top = int(all.midY() + (b.top - first->y) * scale);
        const int right = int(all.midX() + (b.right - first->x) * scale), bottom = int(all.midY() + (b.bottom - first->y) * scale);
        // What lies beyond the window is not drawn.
        const int x0 = std::max(left, all.x), y0 = std::max(top, all.y), x1 = std::min(right, all.right()), y1 = std::min(bottom, all.bottom());
        return Rect { x0, y0, x1 - x0, y1 - y0 };
    };
    // The tolerance in pixels is 1.5 percent of the width but at least 4: a width of 800 gives 12,
    // a width of 200 gives 4 instead of 3.
    const int slack = std::max(4, int(all.width * 0.015));
    // Searching a little beyond the expected box lets an object that is drawn too large show up.
    // Inside the exact box its bounds would be cut to the expected ones and pass.
    auto grown = [&](const Rect& r) { return Rect { r.x - slack, r.y - slack, r.width + 2 * slack, r.height + 2 * slack }; };
    // The ASSERT leaves just this lambda, so after a missing object the loop still goes on to the
    // others. Where something was found, all four edges are compared, which checks place and size
    // together.
    auto expectNear = [&](const std::optional<Rect>& seen, const Rect& expected, const std::string& what) {
        ASSERT_TRUE(seen) << what << " is not drawn";
        EXPECT_NEAR(seen->x, expected.x, slack) << what;
        EXPECT_NEAR(seen->y, expected.y, slack) << what;
        EXPECT_NEAR(seen->right(), expected.right(), slack) << what;
        EXPECT_NEAR(seen->bottom(), expected.bottom(), slack) << what;
    };
    // An object that matches none of the branches, such as a frame of kind "invisible", is not
    // checked. For a shape the sampled middle is a quarter of its width by a quarter of its
    // height, a sixteenth of its area, and more than half of that must have its colour: a shape of
    // 160 by 80 needs over 400 of 800 pixels.
    for (const auto& object : kevraData.objects) {
        SCOPED_TRACE(object.id);
        const Rect at = place(boxOf(object));
        const Colour colour = Colour::fromRGB(object.colour);
        if (object.type == "frame" && object.kind != "invisible") {
            // A frame is drawn in its colour out to its edges.
            expectNear(picture.boundsOf(grown(at), colour, 30), at, "the frame " + object.id);
        } else if (object.type == "shape") {
            // Solid: its middle is its colour too.
            EXPECT_GT(picture.countNear({ at.midX() - at.width / 8, at.midY() - at.height / 8, at.width / 4, at.height / 4 }, colour, 30),
                at.width * at.height / 32)
                << "the shape " << object.id << " is not drawn solid in its colour";
        } else if (object.id == "title") {
            // The title's letters, in its ink, inside its box and across most of its middle.
            const auto letters = picture.boundsOf(grown(at), colour, 40);
            ASSERT_TRUE(letters) << "the title is not drawn";
            // Letters cover little of their box, so a fortieth of its area in the ink's colour is
            // enough here. The width check that follows catches a title drawn too small.
            EXPECT_GT(picture.countNear(at, colour, 40), at.width * at.height / 40) << "too little of the title is drawn";
            EXPECT_GT(letters->width, at.width / 2) << "the title is not its size";
            EXPECT_NEAR(letters->midX(), at.midX(), slack) << "the title is not centred on its place";
            // Letters reach above and below their line unevenly, which moves the middle of the ink
            // up or down, so the height gets twice the slack.
            EXPECT_NEAR(letters->midY(), at.midY(), slack * 2) << "the title is not on its place";
        } else if (object.type == "image") {
            // The picture's sun (upper right) and hills (lower part), where the picture lies.
            const auto sun = picture.boundsOf(at, Colour::fromRGB(0xFFD23F), 30);
            ASSERT_TRUE(sun) << "the picture is not drawn";
            // In the 480 by 320 picture the sun's middle is at (360, 90), three quarters across. A
            // picture drawn 240 wide at x 100 has it at 100 + 180 = 280. `at` is already cut to
            // the window, so these fractions hold only while the whole picture is in view.
            EXPECT_NEAR(sun->midX(), at.x + at.width * 360 / 480, slack) << "the picture is not where its document puts it";
            EXPECT_NEAR(sun->midY(), at.y + at.height * 90 / 320, slack);
            // The search covers the lower half of the picture, and a twentieth of the whole area
            // is a tenth of that half.
            EXPECT_GT(picture.countNear({ at.x, at.midY(), at.width, at.height / 2 }, Colour::fromRGB(0x3B7030), 30), at.width * at.height / 20)
                << "the picture's hills are missing";
        }
    }
}

} // namespace
