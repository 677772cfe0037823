/*
 * Gives tests a real storage folder, real archivers and a local HTTP server, while XML conversion,
 * document reading, uploads and video frames are replaced by small fakes. SetUp stores one kevra
 * and copies the shipped package resources into a bundle of the test's own. A test then stores
 * media, lists assets on the fake document, builds an exporter and passes it to `run`, which
 * exports on a second thread while the main queue is pumped. The finished package is read back
 * into a map from entry name to contents.
 */
#pragma once

// A portable export over real storage and the application's own player archives.

#include <app/transfer/kevra_exporter_factory.h>
#include <app/transfer/kevra_io_manager.h>
#include <app/transfer/portable_export_operation.h>
#include <app/transfer/portable_kevra_exporter.h>
#include <app/transfer/viewer_document.h>

#include <app/library/kevra_xml_parser_factory.h>
#include <app/library/media_storage_utils.h>
#include <app/library/preview_storage_utils.h>
#include <app/library/xml_storage_utils.h>
#include <app/sync/flash_video_migrator.h>
#include <app/sync/sync_kevra_xml_handler.h>

#include "transfer_fixture.h"

#include <app/foundation/values/unique_string.h>

#include <testing/foundation/http_fixture.h>
#include <testing/foundation/signal_outcome.h>
#include <testing/foundation/test_storage_locator.h>
#include <testing/support/main_queue_pump.h>

#include <platform/base/hooks.h>
#include <platform/foundation/errors.h>
#include <platform/foundation/files.h>

#include <gtest/gtest.h>

#include <json/json.h>

#include <algorithm>
#include <atomic>
#include <thread>

using platform::foundation::URL;
namespace pf = platform::foundation;

namespace portable_export_fixture {

// Media the tests store beforehand; one they leave out is fetched from here and refused at once
// (nothing listens on the port), with no name to look up outside the machine.
inline const std::string kCDN = "https://127.0.0.1:9/media/";

// Answers from plain fields that a test sets before the export. The flags are independent of the
// asset list, so a test has to keep the two in agreement.
class FakeDocument final : public QVKevraDocumentProtocol {
public:
    bool hasUnknownElements() const override { return unknownElements; }
    bool hasVoiceOver() const override { return voiceOver; }
    bool hasBackgroundAudio() const override { return backgroundAudio; }
    bool hasVideos() const override { return videos; }
    // The list is the same for any policy; asking with a policy other than forced HTTPS fails the
    // test instead.
    std::vector<QVAssetInfo> getAssetsInfoWithURLPolicy(unsigned policy) const override
    {
        EXPECT_EQ(policy, QVAssetURLPolicyForceHTTPS);
        return assets;
    }
    bool unknownElements = false;
    bool voiceOver = false;
    bool backgroundAudio = false;
    bool videos = false;
    std::vector<QVAssetInfo> assets;
};

class FakeDocumentFactory final : public QVKevraDocumentFactoryProtocol {
public:
    std::shared_ptr<QVKevraDocumentProtocol> documentWithXMLPath(const std::filesystem::path& path) override
    {
        // `rfind` with position 0 looks only at the very start, so this is a prefix check. An
        // unreadable file fails the expectation, as `text` is tested before it is used.
        auto text = pf::readTextFile(path);
        EXPECT_TRUE(text && text->rfind("<converted>", 0) == 0) << "the converted XML is what gets opened";
        // Runs in the middle of an export, before the document is handed over, so a test can
        // change things at that point.
        if (onOpen)
            onOpen();
        return document;
    }
    std::shared_ptr<FakeDocument> document = std::make_shared<FakeDocument>();
    std::function<void()> onOpen;
};

// Stands in for the classic converter, which needs the JavaScript engine.
class MarkingConverter final : public QVXMLConverter {
public:
    // Puts a marker in front of the input, which lets the document factory tell converted XML from
    // the stored original. It never fails and leaves the error argument untouched.
    std::optional<std::string> convertXMLString(std::string_view xml, Error*) override { return "<converted>" + std::string(xml); }
};

// The video migrator needs an uploader to be built. This one ends any upload with an error, so
// nothing can be sent out.
class NoUploads final : public QVMediaUploaderProtocol {
public:
    platform::reactive::Signal<std::vector<QVKevraDOMMediaEntity>> uploadMediaFilesForEntities(const std::vector<QVKevraDOMMediaEntity>&,
        const std::string&, double, bool, ProgressBlock) override
    {
        return platform::reactive::Signal<std::vector<QVKevraDOMMediaEntity>>::error(Error("TestUploadDomain", -1));
    }
};

// The frame maker is the ffmpeg seam: it answers fixed bytes and records what it was asked.
class RecordingThumbnailGenerator final : public QVVideoThumbnailGenerator {
public:
    // Notes just the file name, so expectations don't depend on the folder the video lies in. The
    // URL has to be a file URL, since its path is used unchecked.
    platform::reactive::Signal<pf::Data> thumbnailDataForVideoFileAtURL(const URL& fileURL) override
    {
        // Taken because exports run on a thread of their own, while the test reads the list from
        // the main thread.
        std::lock_guard guard(lock);
        asked.push_back(fileURL.filePath()->filename().string());
        return platform::reactive::Signal<pf::Data>::just(pf::Data { 'J', 'P', 'G' });
    }
    std::mutex lock;
    std::vector<std::string> asked;
};

// Places the given objects ahead of a fixed hash element; with no argument the document has no
// objects. The version matches the "xmlSchemaVersion" of the descriptor made in SetUp.
inline std::string document(const std::string& objects = "")
{
    return R"(<?xml version="1.0" encoding="UTF-8"?><zuikevra version="0">)" + objects + "<hash>0badf00d</hash></zuikevra>";
}

class PortableExporterTest : public HTTPStackTest {
protected:
    void SetUp() override
    {
        HTTPStackTest::SetUp();
        storage = QVKevraStorageUtils::create(std::make_shared<TestStorageLocator>(temp / "storage"), files);
        // The folders have to exist before the XML can be written into them on the next line.
        ASSERT_TRUE(storage->createDirectoryStructureForStorageID(storageID));
        ASSERT_TRUE(storage->xmlStorageUtilsWithStorageID(storageID)->writeXML(document()));
        kevra->setDescriptor(*QVKevraDescriptor::modelWithDictionary({ { "localID", "L1" }, { "storageID", storageID }, { "title", "Talk" },
            { "oid", "K9" }, { "xmlSchemaVersion", "0" }, { "currentVersion", 3 }, { "ownerUserID", 7 } }));

        // The application's own package resources, in a bundle of the test's.
        auto app = temp / "app";
        ASSERT_TRUE(pf::createDirectory(app));
        // Written before the bundle is created over this folder. The fixed version keeps
        // expectations independent of the real application's version.
        ASSERT_TRUE(pf::writeFile(app / "Info.json", R"({"CFBundleIdentifier":"com.kevra.Kevra","CFBundleShortVersionString":"9.9"})"));
        // The Mac archive serves only to find the resource folder. Its whole parent folder is
        // copied, which also brings the Windows module and configuration read by `windowsEntries`.
        auto shipped = pf::Bundle::main()->pathForResource("portable-mac", "zip", "portable");
        ASSERT_TRUE(shipped);
        std::error_code error;
        std::filesystem::copy(shipped->parent_path(), app / "portable", std::filesystem::copy_options::recursive, error);
        ASSERT_FALSE(error) << error.message();
        bundle = pf::Bundle::create(app);
        // Kept apart from the output folder, so `run` can require this one to be empty after each
        // export without tripping over the finished package.
        ASSERT_TRUE(pf::createDirectory(temp / "tmp"));
        ASSERT_TRUE(pf::createDirectory(temp / "out"));
    }

    // One address delivers a small body and the other answers 404, for a download that works and
    // one that fails.
    std::vector<testing::service::RouteTable> routeTables() const override
    {
        return { { { "GET", "/files/remote.png", [](const httplib::Request&, httplib::Response& res) { res.set_content("REMOTE", "image/png"); } },
            { "GET", "/files/gone.png", [](const httplib::Request&, httplib::Response& res) { res.status = 404; } } } };
    }

    // Files the bytes under the URL, so an asset has to be listed with the same URL to find them.
    // The URL must parse, as the result is used unchecked.
    void storeMedia(const std::string& url, const std::string& bytes)
    {
        ASSERT_TRUE(storage->mediaStorageUtilsWithStorageID(storageID)->persistMediaContentsForURL(pf::Data(bytes.begin(), bytes.end()),
            *URL::parse(url)));
    }
    void addAsset(const std::string& path, const std::string& url, long type)
    {
        documents->document->assets.push_back({ path, url, type });
        // The document answers `hasVideos` separately from its list, so the flag is raised here to
        // agree with the new asset.
        if (type == QVAssetInfoTypeVideo)
            documents->document->videos = true;
    }

    // Also points the settings at this test's staging folder. The functions made here refer back
    // to the fixture, so an exporter must not be used after the test has ended.
    QVPortableKevraExporterCollaborators collaborators()
    {
        settings.temporaryDirectory = [this] { return temp / "tmp"; };
        return { storage, std::make_shared<MarkingConverter>(), files, QVCancellableFileManager::sharedInstance(),
            [this](const std::string& name) -> std::optional<std::filesystem::path> {
                // A test provides a font by putting a file of that name in the "fonts" folder.
                // Without one the lookup gives nothing, as for a font that isn't installed.
                auto font = temp / "fonts" / name;
                return pf::fileExists(font) ? std::optional(font) : std::nullopt;
            },
            std::make_shared<QVArchiverFactory>(), std::make_shared<QVVideoThumbnailURLProvider>(), thumbnails, QVAssetService::create(session),
            std::make_shared<QVFlashVideoMigrator>(std::make_shared<NoUploads>(), std::make_shared<QVKevraXMLParserFactory>(),
                std::make_shared<QVSyncKevraXMLHandler>()),
            library, documents, bundle };
    }
    std::shared_ptr<QVPortableKevraExporter> exporter(QVPortableKevraPlatform platform)
    {
        // Called first because it also fills in the temporary directory in `settings`, which the
        // exporter receives on the next line.
        auto c = collaborators();
        return std::make_shared<QVPortableKevraExporter>(platform, c, settings);
    }

    // Exports run on a job thread; downloads answer through the main queue.
    bool run(QVPortableKevraExporter& one, const std::string& target, bool ignoring, Error* error, QVKevraExportProgressBlock progress = nullptr)
    {
        // Atomic because the job thread sets it while the main thread polls it. `result` can be a
        // plain bool, as it is read only after the join.
        std::atomic<bool> finished { false };
        bool result = false;
        // Exporting on the main thread would block the queue through which downloads answer, and
        // an export waiting for one would never finish.
        std::thread job([&] {
            result = one.exportKevraToURL(*kevra, URL::fileURL(temp / "out" / target), ignoring, std::move(progress), error);
            finished = true;
        });
        EXPECT_TRUE(testing::support::runMainUntil([&] { return finished.load(); }));
        // Reached even if the wait above failed, since that check doesn't leave the function.
        // Destroying a thread that is still joinable would terminate the whole test program.
        job.join();
        // Checked after every run, so the staging folder has to be gone after a failed export as
        // well.
        EXPECT_TRUE(pf::contentsOfDirectory(temp / "tmp")->empty()) << "the staging folder is removed";
        return result;
    }

    // An archive that can't be opened fails the test and gives an empty map. If two entries share
    // a name, the map keeps the later one, while `order` lists both; names are appended to `order`
    // without clearing it.
    static std::map<std::string, std::string> entriesOf(const QVArchiver& archiver, const std::filesystem::path& file,
        std::vector<std::string>* order = nullptr)
    {
        std::map<std::string, std::string> entries;
        auto archive = archiver.archiveWithURL(URL::fileURL(file), false);
        EXPECT_TRUE(archive) << file;
        if (archive)
            for (const auto& entry : (*archive)->entries()) {
                auto data = entry->newData();
                entries[entry->name()] = data ? std::string(data->begin(), data->end()) : "<unreadable>";
                if (order)
                    order->push_back(entry->name());
            }
        return entries;
    }

    // The parts of a Windows package: the 7z behind the module and its configuration.
    std::map<std::string, std::string> windowsEntries(const std::filesystem::path& exe, std::string* bytesOut = nullptr)
    {
        auto sfx = bundle->resourcePath() / "portable" / "portable-windows-sfx.bundle";
        // The package is three parts in a row: module, configuration, archive. With a module of
        // 100 bytes and a configuration of 20, the archive would begin at offset 120.
        auto module = *pf::readTextFile(sfx / "7zS.sfx");
        auto config = *pf::readTextFile(sfx / "selfExtractingConfig.txt");
        auto bytes = pf::readFile(exe);
        EXPECT_TRUE(bytes);
        std::string all(bytes->begin(), bytes->end());
        EXPECT_EQ(all.substr(0, module.size()), module);
        EXPECT_EQ(all.substr(module.size(), config.size()), config);
        EXPECT_EQ(all.substr(module.size() + config.size(), 6), std::string("7z\xBC\xAF\x27\x1C", 6)) << "the 7z signature follows";
        // Writes the archive part to a file of its own, since the archiver reads from a URL. It
        // lies outside the staging folder, so a later `run` still finds that empty.
        EXPECT_TRUE(pf::writeFile(temp / "payload.7z", all.substr(module.size() + config.size())));
        if (bytesOut)
            *bytesOut = all;
        return entriesOf(*qv_7zArchiver(), temp / "payload.7z");
    }

    // JsonCpp's stream operator throws on malformed text, so a broken descriptor ends the test
    // here instead of giving an empty value.
    Json::Value descriptorIn(const std::string& text)
    {
        Json::Value json;
        std::istringstream(text) >> json;
        return json;
    }

    std::shared_ptr<QVFileManager> files = QVFileManager::defaultManager();
    std::shared_ptr<QVKevraStorageUtils> storage;
    std::shared_ptr<QVKevra> kevra = QVKevra::create();
    // As the library names storage folders: too long to live inside the string object.
    std::string storageID = QVUniqueString::uniqueString();
    std::shared_ptr<RecordingKevraManager> library = std::make_shared<RecordingKevraManager>();
    // Hands out one shared document, so assets and flags set through it at any time before the
    // export are the ones the exporter sees.
    std::shared_ptr<FakeDocumentFactory> documents = std::make_shared<FakeDocumentFactory>();
    std::shared_ptr<RecordingThumbnailGenerator> thumbnails = std::make_shared<RecordingThumbnailGenerator>();
    std::shared_ptr<pf::Bundle> bundle;
    // A test may adjust these before calling `exporter`, except for the temporary directory, which
    // is set again there.
    QVPortableKevraExporterSettings settings;
};

} // namespace portable_export_fixture
