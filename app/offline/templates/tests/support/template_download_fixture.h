/*
 * Wires the template downloader, its cache, translator and asset service to a service double, a
 * fake document parser and a font recorder, so that tests can run downloads end to end.
 * serveTemplate puts a template's files on the shelf and registers its XML with the parser; run
 * then subscribes to the downloads and collects the outcomes. The shelf, parser and font recorder
 * are shared with the objects built in SetUp, so a test can still change them once the downloader
 * exists.
 */
#pragma once

#include "fake_document_parser.h"
#include "template_fixtures.h"

#include <app/offline/templates/template_resource_downloader.h>

#include <testing/foundation/service_fixture.h>
#include <testing/foundation/signal_outcome.h>

#include <platform/foundation/crypto.h>

#include <mutex>

// The font manager's side: records the names asked for; a name listed in `missing` fails.
class RecordingFontAvailability final : public QVFontAvailabilityProtocol {
public:
    platform::reactive::Signal<std::vector<std::filesystem::path>> ensureAvailabilityOfFontFiles(const std::vector<std::string>& fileNames,
        bool) override
    {
        std::lock_guard guard(lock);
        // The names are recorded before the check, so a request that fails shows up in `asked`
        // too, with its full list of names.
        asked.insert(asked.end(), fileNames.begin(), fileNames.end());
        for (const auto& name : fileNames) {
            // One listed name fails the whole request: with b in `missing`, a request for a and b
            // gives an error and no result for a.
            if (missing.count(name))
                return platform::reactive::Signal<std::vector<std::filesystem::path>>::error(Error("QVFontManagerErrorDomain", -1));
        }
        return platform::reactive::Signal<std::vector<std::filesystem::path>>::just({});
    }
    // Guards both containers below during a request. They are public, so a test that touches them
    // while a download runs has to take this lock itself.
    std::mutex lock;
    std::vector<std::string> asked;
    std::set<std::string> missing;
};

// The real request stack, asset service and user cache against the service double's
// template files, with the documents' parser standing in.
class TemplateDownloadTest : public ServiceStackTest {
protected:
    void SetUp() override
    {
        // Comes first because fileURL below builds its address from the running service's base
        // URL.
        startService({ testing::service::templateRoutes(shelf) });
        auto files = QVFileManager::defaultManager();
        reader = std::make_shared<QVFSTemplateResourceReader>(files);
        cache = std::make_shared<QVUserTemplateProvider>(locator, reader, std::make_shared<QVFSTemplateResourceWriter>(files));
        // The first mapper gives the remote addresses on the double, the second the local paths in
        // the current user's cache folder. The lambda holds its own reference to the parser, not
        // to the fixture.
        translator = std::make_shared<QVTemplateInfoTranslator>(QVTemplatePathMapper(fileURL("")), QVTemplatePathMapper(locator),
            [parser = parser] { return std::static_pointer_cast<QVKevraXMLParser>(parser); }, std::make_shared<QVVideoThumbnailURLProvider>());
        downloader = QVTemplateResourceDownloader::create(std::make_shared<QVTemplateService>(session, *host), cache, translator, reader,
            QVAssetService::create(session, QVMediaAddressSettings {}), fonts);
    }
    // Where the double serves a template file.
    URL fileURL(const std::string& path) const { return *URL::parse(service->baseURL() + "/templates/files/" + path); }
    static std::string md5(const std::string& text) { return platform::foundation::hexString(platform::foundation::md5(text)); }
    // A template "key" whose XML names the given images (paths under the double's files) and fonts.
    QVTemplateInfo serveTemplate(const std::string& key, const std::vector<std::string>& images, const std::vector<std::string>& fonts)
    {
        // The text differs for each key, "<A/>" for A, because the parser looks documents up by
        // their exact text. The preview gets the same text, so it names the same images and fonts.
        std::string xml = "<" + key + "/>";
        std::vector<std::string> urls;
        for (const auto& image : images) {
            urls.push_back(fileURL(image).absoluteString());
            shelf->setFile(image, "image " + image);
        }
        parser->setDocument(xml, FakeDocumentParser::document(urls, {}, fonts));
        shelf->setFile("xml/" + key + ".xml", xml);
        shelf->setFile("preview-xml/" + key + ".xml", xml);
        shelf->setFile("thumbnails/" + key + ".png", "thumb " + key);
        return templateEntry(key, 1);
    }
    // Every template's resources, subscribed one after another.
    std::vector<Outcome<QVResourceInfo>> run(const platform::reactive::Signal<QVTemplateDownload>& downloads)
    {
        // The list of downloads is received in full before the first resources signal is
        // subscribed, and the outcomes keep the order of the downloads.
        std::vector<Outcome<QVResourceInfo>> outcomes;
        for (const auto& download : receive(downloads).values)
            outcomes.push_back(receive(download.resources));
        return outcomes;
    }

    std::shared_ptr<testing::service::TemplateShelf> shelf = std::make_shared<testing::service::TemplateShelf>();
    std::shared_ptr<SwitchableTemplateLocator> locator = std::make_shared<SwitchableTemplateLocator>(temp.path() / "templates");
    std::shared_ptr<FakeDocumentParser> parser = std::make_shared<FakeDocumentParser>();
    std::shared_ptr<RecordingFontAvailability> fonts = std::make_shared<RecordingFontAvailability>();
    std::shared_ptr<QVFSTemplateResourceReader> reader;
    std::shared_ptr<QVUserTemplateProvider> cache;
    std::shared_ptr<QVTemplateInfoTranslator> translator;
    std::shared_ptr<QVTemplateResourceDownloader> downloader;
};
