/*
 * Breaks an editor save at each of its disk writes and checks that the library stays whole. The
 * stored document names a medium at an old address, and the save moves that medium to the address
 * of its resource, so document and medium change in separate writes. After each broken run the
 * document must be the old or the saved one, and the medium it names must be there. One test makes
 * the writes fail, the other kills the process.
 */
#include "support/services_fixture.h"

#include <app/editor/services/rest_storage_service.h>

#include <app/foundation/values/data_encoding.h>
#include <app/library/media_storage_utils.h>

#include <platform/foundation/base64.h>
#include <platform/foundation/percent_encoding.h>

#include <testing/support/write_faults.h>

namespace {

using namespace services_test;
using testing::support::runKilledOncePerWrite;
using testing::support::runOncePerWrite;
using testing::support::WriteFaults;

// One image whose stored medium the save moves to the resource's address.
std::string document(const std::string& localName, const std::string& hash)
{
    // The source address is what the document uses now, and the resource address is where the save
    // moves the medium. The hash is the only other difference between the versions the tests
    // build.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zuikevra version=\"0\">\n"
           "  <object id=\"photo\" type=\"image\"><source><url>"
        + localName
        + "</url></source><resource><id>5</id><url>https://media.test/new.png</url></resource></object>\n"
          "  <hash>"
        + hash + "</hash>\n</zuikevra>\n";
}

std::string saveForm(const std::string& xml)
{
    // The XML is deflated, then put in base64, then percent-encoded, because "+", "/" and "="
    // would not survive a form body as they are.
    auto compressed = *qv_zlibDeflate(pf::Data(xml.begin(), xml.end()));
    return "title=x&b64_zipped_xml_content=" + pf::percentEncode(pf::base64Encode(compressed), pf::AsciiSet::unreserved()) + "&rev=9";
}

class SaveFaults : public ServicesTest {
protected:
    void SetUp() override { service->setContextDelegate(window); }

    // Empty when the kevra's media hold nothing under the address, which the checks below report
    // as "(missing)".
    std::optional<std::string> stored(const std::string& url)
    {
        auto bytes = storage->mediaStorageUtilsWithStorageID("K1")->mediaContentsForURL(*URL::parse(url));
        return bytes ? std::optional<std::string>(std::string(bytes->begin(), bytes->end())) : std::nullopt;
    }

    // The objects over a library folder, with its one kevra known to the library.
    void open(const std::filesystem::path& folder)
    {
        // Storage and manager are replaced before the service is made, so that the new service
        // works on this folder and not on the one before.
        storage = QVKevraStorageUtils::create(std::make_shared<TestStorageLocator>(folder / "content"), fileManager);
        kevraManager = std::make_shared<TestKevraManager>();
        kevraManager->add(makeKevra("K1", { .currentVersion = 1 }));
        service = makeStorageService();
        service->setContextDelegate(window);
    }

    void makeLibrary()
    {
        // Each run starts from an empty library, so nothing left by an earlier broken save can
        // make a check pass.
        std::filesystem::remove_all(root());
        open(libraryFolder.path());
        std::filesystem::create_directories(documentFolder("K1"));
        // The document and its medium are stored under the old address only. A medium found at the
        // new address was therefore put there by the save.
        ASSERT_TRUE(pf::writeFileAtomically(documentFolder("K1") / "content.xml", document("https://media.test/old.png", "old")));
        ASSERT_TRUE(storage->mediaStorageUtilsWithStorageID("K1")->persistMediaContentsForURL(pf::Data { 'O', 'L', 'D' },
            *URL::parse("https://media.test/old.png")));
    }

    // Posts the same document with another hash. The source address is still the old one, so
    // changing it is left to the service. A save counts as done when a response came.
    bool save() { return call(*service, QVRequestMethodPOST, "presentation/K1/", saveForm(document("https://media.test/old.png", "new"))).response.has_value(); }

    void done()
    {
        // After a save that went through, the old document is no longer good enough, unlike in
        // whole.
        auto bytes = pf::readFile(documentFolder("K1") / "content.xml");
        EXPECT_TRUE(bytes && saved(std::string(bytes->begin(), bytes->end())));
    }

    // The save names the medium by its new address and stamps the document with its own hash.
    static bool saved(const std::string& xml) { return xml.find("new.png</url></source>") != std::string::npos; }

    // The stored document is the old one or the saved one, and the medium it names is there.
    void whole()
    {
        auto bytes = pf::readFile(documentFolder("K1") / "content.xml");
        ASSERT_TRUE(bytes) << "the document is gone";
        std::string xml(bytes->begin(), bytes->end());
        // The old document is known by its hash. The saved one is known by "new.png" right before
        // the end of its source, as the save stamps its own hash; the resource names "new.png" in
        // both versions, but ends with a different tag.
        if (xml.find("<hash>old</hash>") != std::string::npos)
            EXPECT_EQ(stored("https://media.test/old.png").value_or("(missing)"), "OLD") << "the old document's medium is lost";
        else if (saved(xml))
            EXPECT_EQ(stored("https://media.test/new.png").value_or("(missing)"), "OLD") << "the saved document's medium is lost";
        else
            ADD_FAILURE() << "the document is neither the old one nor the saved one: " << xml;
    }

    std::shared_ptr<TestWindow> window = std::make_shared<TestWindow>();
    std::shared_ptr<QVRESTStorageService> service = makeStorageService();
};

TEST_F(SaveFaults, EditorSaveOverAStoredKevra)
{
    WriteFaults faults(libraryFolder.path());
    // The steps are a fresh library, the save, the check that must hold even after a broken save,
    // and the check for a complete one.
    runOncePerWrite(faults, { [&] { makeLibrary(); }, [&] { return save(); }, [&] { whole(); }, [&] { done(); } });
}

// Killed anywhere, the save leaves the old document or the saved one, each with its medium.
TEST_F(SaveFaults, EditorSaveKilledAtEachWrite)
{
    // When a folder is handed over, this is the process to be killed and it works on that folder.
    // Otherwise the fixture's own library is used.
    auto child = testing::support::killedRunFolder();
    if (child)
        open(*child);
    // The faults must watch the same folder the save writes to, or no write would be counted.
    WriteFaults faults(child.value_or(libraryFolder.path()));
    runKilledOncePerWrite(faults, { [&] { makeLibrary(); }, [&] { return save(); }, [&] { whole(); }, [&] { done(); } });
}

} // namespace
