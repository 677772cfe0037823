/*
 * Posts saves and previews to a storage service in process, then checks what they leave in the
 * media store, the document folder, the thumbnail cache and the recorded editor events. A document
 * travels as XML, deflated, Base64 encoded and percent-escaped into a form field, and the service
 * has to undo those layers in reverse. Tests register a storage ID with store() before they post
 * to it, then read the results back from disk or from the fixture's recording managers. Those
 * recorders gather entries over a whole test, so loops either clear them, look at the last entry
 * or expect them to stay empty.
 */
#include "support/services_fixture.h"

#include <app/editor/services/rest_storage_service.h>

#include <app/foundation/values/data_encoding.h>
#include <app/foundation/values/url_helpers.h>
#include <app/library/media_storage_utils.h>
#include <app/library/zui_xml_parser.h>
#include <app/offline/asset_tables.h>

#include <platform/foundation/base64.h>
#include <platform/foundation/percent_encoding.h>
#include <platform/ui/image.h>

namespace {

using namespace services_test;

// Form-value escaping as a browser does it: all but the unreserved characters.
std::string escaped(const std::string& text) { return pf::percentEncode(text, pf::AsciiSet::unreserved()); }

std::string symbolMediaAddress()
{
    return QVAssetHosts::current().mediaBucketHost() + "/media/f/d/0/e470951f53dc012808afcab473990c8cde854.swf";
}

// A document with one entity of each kind the media pass tells apart, and one symbol.
std::string document(const std::string& text = "plain")
{
    // Only "renamed", "unstored" and "remote" need a new local name: the first two have a resource
    // URL that differs from the source, the last has no resource at all. "same" and "symbol"
    // already agree. The hash is built from the byte length of the text, so the default "plain"
    // gives h-5, which the save test looks for as the checksum.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zuikevra version=\"0\">\n"
           "  <object id=\"remote\" type=\"image\"><source><url>https://media.test/remote.png</url></source></object>\n"
           "  <object id=\"renamed\" type=\"image\"><source><url>https://media.test/old.png</url></source>"
           "<resource><id>5</id><url>https://media.test/new.png</url></resource></object>\n"
           "  <object id=\"unstored\" type=\"image\"><source><url>https://media.test/elsewhere.png</url></source>"
           "<resource><id>6</id><url>https://media.test/other.png</url></resource></object>\n"
           "  <object id=\"same\" type=\"image\"><source><url>https://media.test/same.png</url></source>"
           "<resource><id>7</id><url>https://media.test/same.png</url></resource></object>\n"
           "  <object id=\"symbol\" type=\"image\"><source><url>https://" + symbolMediaAddress() + "</url></source>"
           "<resource><id>8</id><url>https://" + symbolMediaAddress() + "</url></resource></object>\n"
           "  <text>" + text + "</text>\n  <hash>h-" + std::to_string(text.size()) + "</hash>\n</zuikevra>\n";
}

std::string formOf(const pf::Data& compressed)
{
    // Base64 can contain '+', '/' and '=', which have meanings of their own in a form, so the
    // value is escaped. The fields on either side make the service pick the document out by name
    // and not by position.
    return "title=x&b64_zipped_xml_content=" + escaped(pf::base64Encode(compressed)) + "&rev=9";
}

// The two forms differ only in the container around the deflated bytes. Tests use both because a
// save has to accept either one.
std::string zlibForm(const std::string& xml) { return formOf(*qv_zlibDeflate(pf::Data(xml.begin(), xml.end()))); }
std::string gzipForm(const std::string& xml) { return formOf(*qv_gzipDeflate(pf::Data(xml.begin(), xml.end()))); }

// Adds the editor window as the service's delegate, plus helpers that look into the media store
// and the document folder without going through the service's own replies.
class StorageSaveTest : public ServicesTest {
protected:
    // Must run before any save, since the window can record media events only once the service
    // knows it.
    void SetUp() override { service->setContextDelegate(window); }

    std::shared_ptr<QVMediaStorageUtils> media(const std::string& id) { return storage->mediaStorageUtilsWithStorageID(id); }
    // No value means that nothing is stored under the URL, which stays distinct from a stored but
    // empty medium. The URL has to parse, because the result is dereferenced unchecked.
    std::optional<std::string> stored(const std::string& id, const std::string& url)
    {
        auto bytes = media(id)->mediaContentsForURL(*URL::parse(url));
        return bytes ? std::optional<std::string>(std::string(bytes->begin(), bytes->end())) : std::nullopt;
    }
    // Reads content.xml from disk, so a test sees what was really written and not what the service
    // reports.
    std::optional<std::string> documentText(const std::string& id)
    {
        auto bytes = pf::readFile(documentFolder(id) / "content.xml");
        return bytes ? std::optional<std::string>(std::string(bytes->begin(), bytes->end())) : std::nullopt;
    }

    std::shared_ptr<TestWindow> window = std::make_shared<TestWindow>();
    std::shared_ptr<QVRESTStorageService> service = makeStorageService();
};

TEST_F(StorageSaveTest, ASaveStoresTheDocumentItsMediaAndTheNewDescriptor)
{
    store("K1", "<zuikevra version=\"0\"><hash>old</hash></zuikevra>", { .currentVersion = 0 });
    // Of the entities whose local name changes, only "renamed" gets stored bytes here. "unstored"
    // therefore shows what happens when there is nothing to move.
    ASSERT_TRUE(media("K1")->persistMediaContentsForURL(pf::Data { 'O', 'L', 'D' }, *URL::parse("https://media.test/old.png")));

    auto outcome = call(*service, QVRequestMethodPOST, "presentation/K1/", zlibForm(document()));
    ASSERT_TRUE(outcome.response) << outcome.error->description();
    EXPECT_EQ(outcome.response->data(), R"({"version":"1"})");
    EXPECT_EQ(outcome.response->headers(), (QVRESTStringDictionary { { "Content-Type", "application/json" } }));

    // The media pass: a remote local name becomes the resource URL, stored bytes follow a new
    // local name and leave the old one, and the editor hears of both.
    std::vector<std::pair<std::string, std::string>> events;
    for (const auto& event : window->events) {
        // The names are asserted before the cast below, because static_pointer_cast does no check
        // of its own at run time.
        ASSERT_EQ(event->categoryName(), "RESTStorageServiceEvent");
        ASSERT_EQ(event->eventName(), "updateMediaEntity");
        auto update = std::static_pointer_cast<const QVRESTStorageServiceEventUpdateMediaEntity>(event);
        events.emplace_back(update->oldEntity().objectID().value_or(""),
            update->newEntity().localName().value_or("") + " | " + update->newEntity().resourceURLString().value_or(""));
    }
    // Two events for five entities: "same" and "symbol" keep their names, and "unstored" has no
    // bytes to carry to a new one. The order is that of the document.
    EXPECT_EQ(events, (std::vector<std::pair<std::string, std::string>> {
                          { "remote", "https://media.test/remote.png | https://media.test/remote.png" },
                          { "renamed", "https://media.test/new.png | https://media.test/new.png" },
                      }));
    EXPECT_EQ(stored("K1", "https://media.test/new.png"), "OLD");
    EXPECT_FALSE(stored("K1", "https://media.test/old.png"));
    // The changed address of "unstored" must not produce an entry in the store out of nothing.
    EXPECT_FALSE(stored("K1", "https://media.test/other.png"));

    // The symbol's medium comes from the asset package.
    auto package = pf::readFile(assetPackageFolder() / "symbols-plus/kevralight-woman-01.swf");
    ASSERT_TRUE(package);
    // Nothing was stored for the symbol beforehand, so equal bytes can only come from the package
    // file read above.
    EXPECT_EQ(stored("K1", "https://" + symbolMediaAddress()), std::string(package->begin(), package->end()));

    auto text = documentText("K1");
    ASSERT_TRUE(text);
    auto dom = QVZUIXMLParser().domFromXMLString(*text);
    ASSERT_TRUE(dom);
    // Index 1 is "renamed", the second object in document(). Its name in the saved XML has to
    // match the key its bytes were moved to, or the medium could not be found after a reload.
    EXPECT_EQ(dom->containedMediaEntities()[1].localName(), "https://media.test/new.png") << "the XML carries the replacement";

    ASSERT_EQ(kevraManager->descriptorsSet.size(), 1u);
    const auto& [localID, descriptor] = kevraManager->descriptorsSet[0];
    // The manager is addressed by the local ID "L-K1", not by the storage ID "K1" that stands in
    // the request path.
    EXPECT_EQ(localID, "L-K1");
    EXPECT_EQ(descriptor.currentVersion(), 1);
    // Taken from the hash element of the posted XML, replacing the "old" of the document stored at
    // the start.
    EXPECT_EQ(descriptor.checksum(), "h-5");
    EXPECT_TRUE(descriptor.lastModifyDate());
    EXPECT_EQ(kevraManager->onlineStates, (std::vector<std::pair<std::string, unsigned>> { { "L-K1", 1u } }));

    // Again: the package file is not copied over what the store now holds.
    ASSERT_TRUE(media("K1")->persistMediaContentsForURL(pf::Data { 'E', 'D' }, *URL::parse("https://" + symbolMediaAddress())));
    ASSERT_TRUE(call(*service, QVRequestMethodPOST, "presentation/K1/", zlibForm(document())).response);
    EXPECT_EQ(stored("K1", "https://" + symbolMediaAddress()), "ED");
}

// A first save turns revision 0 into 1, while a document already at 7 stays at 7 however often it
// is saved. The number in the reply and the one in the descriptor have to agree.
TEST_F(StorageSaveTest, TheRevisionIsOnlyEverRaisedFromZero)
{
    for (const auto& [id, version, expected] : { std::tuple { "V0", 0, "1" }, std::tuple { "V7", 7, "7" } }) {
        store(id, std::nullopt, { .currentVersion = version });
        auto outcome = call(*service, QVRequestMethodPOST, std::string("presentation/") + id + "/", gzipForm(document()));
        ASSERT_TRUE(outcome.response) << id;
        EXPECT_EQ(outcome.response->data(), std::string(R"({"version":")") + expected + R"("})");
        // Descriptors pile up over both rounds, so the last one belongs to the save just made.
        EXPECT_EQ(kevraManager->descriptorsSet.back().second.currentVersion(), std::stoi(expected));
    }
}

TEST_F(StorageSaveTest, CharactersXMLCannotHoldAreRemovedAndTheRestKept)
{
    // The characters sit at the edges of what XML 1.0 allows: U+D7FF is the last before the
    // surrogates, U+FFFD the last before the two excluded code points, and U+10FFFF the last of
    // all. A range check that is off by one would drop one of them.
    const std::string kept = "a\tb\nc\rd\u00e9\ud7ff\ufffd\U0010ffff\U0001f600z";
    // The same text with U+0001 and U+FFFE put in, each right beside a character that has to
    // survive.
    const std::string posted = "a\tb\nc\rd\u00e9\x01\ud7ff\ufffe\ufffd\U0010ffff\U0001f600z";
    for (const auto& form : { zlibForm(posted), gzipForm(posted) }) {
        auto params = qv_parameterDictionaryFromQuery(std::string_view(form), QVPlusSign::Literal);
        // The decoding step is called directly, because a whole save would also run the XML parser
        // and turn the carriage return into a line feed before it could be compared.
        auto xml = service->cont_xmlFromParams()(std::any(params)).first();
        ASSERT_TRUE(xml) << xml.error().description();
        EXPECT_EQ(std::any_cast<std::string>(*xml), kept);
    }

    // Stored through the document parser, which reads a carriage return as XML does: a line feed.
    store("C1", std::nullopt);
    ASSERT_TRUE(call(*service, QVRequestMethodPOST, "presentation/C1/", zlibForm(document(posted))).response);
    auto text = documentText("C1");
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("<text>a\tb\nc\nd\u00e9\ud7ff\ufffd\U0010ffff\U0001f600z</text>"), std::string::npos) << *text;
}

// Clean text is passed over a block at a time: a character XML cannot hold or a byte that is
// not UTF-8 is found wherever it stands in such a run, and a text without one comes back whole.
TEST_F(StorageSaveTest, ACharacterXMLCannotHoldIsFoundAtAnyOffsetOfALongText)
{
    // Plain ASCII of 47 bytes, so every byte offset is also a character boundary and an insertion
    // never splits a character.
    const std::string clean = "The quarterly review, with figures 42 and more.";
    // Uses EXPECT because a fatal assertion cannot be used in a function that returns a value. On
    // failure it returns an empty string, which then fails the caller's comparison as well.
    auto filtered = [&](const std::string& posted) {
        auto params = qv_parameterDictionaryFromQuery(std::string_view(zlibForm(posted)), QVPlusSign::Literal);
        auto xml = service->cont_xmlFromParams()(std::any(params)).first();
        EXPECT_TRUE(xml) << xml.error().description();
        return xml ? std::any_cast<std::string>(*xml) : std::string();
    };
    // Tab, line feed and carriage return are the only characters below U+0020 that XML 1.0 admits,
    // so they must pass through.
    EXPECT_EQ(filtered(clean + "\t\n\r" + clean), clean + "\t\n\r" + clean);
    // In order U+0001, U+001F, U+FFFE and U+FFFF. The last two take three bytes in UTF-8, and all
    // three have to go for the result to equal the clean text.
    for (const std::string& bad : { std::string("\x01"), std::string("\x1f"), std::string("\xef\xbf\xbe"), std::string("\xef\xbf\xbf") })
        for (std::size_t at = 0; at <= 20; ++at) {
            std::string posted = clean;
            posted.insert(at, bad);
            EXPECT_EQ(filtered(posted), clean) << at;
        }
    // A stray continuation byte, an overlong form, a surrogate and a sequence cut off by the end.
    for (const std::string& bad : { std::string("\x80"), std::string("\xc0\xaf"), std::string("\xed\xa0\x80"), std::string("\xe2\x82") })
        for (std::size_t at = 0; at <= clean.size(); ++at) {
            std::string posted = clean;
            posted.insert(at, bad);
            auto params = qv_parameterDictionaryFromQuery(std::string_view(zlibForm(posted)), QVPlusSign::Literal);
            // Malformed UTF-8 refuses the whole text, unlike a well-formed character that XML
            // excludes, which is just removed. Offsets run from 0 to 47, so the cut-off sequence
            // is tried before an ASCII byte as well as at the very end.
            EXPECT_FALSE(service->cont_xmlFromParams()(std::any(params)).first()) << at;
        }
}

// Every case but the unknown kevra posts to the same F1, and the state is compared after each, so
// a partial change is pinned to the case that made it.
TEST_F(StorageSaveTest, AFailedSaveLeavesTheDocumentTheMediaAndTheEditorAsTheyWere)
{
    const std::string before = "<zuikevra version=\"0\"><hash>old</hash></zuikevra>";
    store("F1", before);
    ASSERT_TRUE(media("F1")->persistMediaContentsForURL(pf::Data { 'O' }, *URL::parse("https://media.test/old.png")));
    const std::string garbage = pf::base64Encode(std::string_view("not a zlib stream at all"));
    // The byte 0xff never occurs in UTF-8. This data survives Base64 and inflating and fails only
    // when it is read as text.
    const pf::Data notUTF8 { 0xff, 0xfe, 0x41 };
    // The two flags make the file manager refuse writes. They default to false, so most rows
    // depend on the body or path alone.
    struct Case {
        const char* name;
        std::string path;
        std::string body;
        bool failWrite = false;
        bool failMedia = false;
    };
    // The rows fail at successive stages: form, Base64, stream, text, XML, lookup, and finally the
    // writes. A single "A" carries six bits and cannot make up a byte. The last two rows post a
    // valid document, so only the refused write can stop them.
    const Case cases[] = {
        { "no document field", "presentation/F1/", "title=x&xml=abc" },
        { "not form text", "presentation/F1/", "%ZZ=1&b64_zipped_xml_content=abc" },
        { "undecodable Base64", "presentation/F1/", "b64_zipped_xml_content=A" },
        { "broken stream", "presentation/F1/", "b64_zipped_xml_content=" + escaped(garbage) },
        { "not UTF-8", "presentation/F1/", formOf(*qv_zlibDeflate(notUTF8)) },
        { "not a document", "presentation/F1/", zlibForm("<zuikevra><object") },
        { "unknown kevra", "presentation/NOPE/", zlibForm(document()) },
        { "the document cannot be written", "presentation/F1/", zlibForm(document()), true },
        { "a medium cannot be copied", "presentation/F1/", zlibForm(document()), false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both flags are set in every round, which also takes back the one switched on by the row
        // before.
        fileManager->failDocumentWrites = c.failWrite;
        fileManager->failMediaWrites = c.failMedia;
        auto outcome = call(*service, QVRequestMethodPOST, c.path, c.body);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->code(), -5);
        EXPECT_EQ(documentText("F1"), before);
        EXPECT_EQ(stored("F1", "https://media.test/old.png"), "O");
        // This matters most for the last two rows, where the document itself is good: neither the
        // moved medium nor the symbol's copy may remain once the save has failed.
        EXPECT_FALSE(stored("F1", "https://media.test/new.png"));
        EXPECT_FALSE(stored("F1", "https://" + symbolMediaAddress()));
    }
    // Checked once after the loop, since these lists are never cleared and would still show an
    // entry from any row.
    EXPECT_TRUE(window->events.empty());
    EXPECT_TRUE(kevraManager->descriptorsSet.empty());
    EXPECT_TRUE(kevraManager->onlineStates.empty());
    std::vector<std::string> leftovers;
    for (const auto& entry : std::filesystem::directory_iterator(documentFolder("F1")))
        if (entry.is_regular_file())
            leftovers.push_back(entry.path().filename().string());
    EXPECT_EQ(leftovers, std::vector<std::string> { "content.xml" }) << "no temporary file stays behind";
}

TEST_F(StorageSaveTest, AfterTheDocumentClosesASaveTellsNobody)
{
    store("W1", std::nullopt);
    // The service was given this window in SetUp. Dropping the fixture's reference stands for a
    // closed document, and the save has to go through without a listener.
    window.reset();
    auto outcome = call(*service, QVRequestMethodPOST, "presentation/W1/", zlibForm(document()));
    ASSERT_TRUE(outcome.response);
    EXPECT_TRUE(stored("W1", "https://" + symbolMediaAddress()));
}

// At scale 1 the pixel width equals the side, so the width alone tells which posted image ended up
// in a file or in the cache.
pf::Data png(int side)
{
    return platform::ui::Image::create({ static_cast<double>(side), static_cast<double>(side) }, 1)->pngData();
}

std::string field(const std::string& name, const pf::Data& bytes) { return name + "=" + escaped(pf::base64Encode(bytes)); }

// Each row lists the files that must exist and the side of the image that must reach the cache. A
// request can store files and still fail, so the two are checked separately.
TEST_F(StorageSaveTest, PreviewsAreStoredByTypeAndTheBestBecomesTheThumbnail)
{
    const std::string thumbnail = "https://thumbs.test/P1.png";
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::pair<long, int>> files; // preview type, image side (0: stored as posted, not an image)
        // No value means that the request has to end in an error.
        std::optional<int> thumbnailSide;
    };
    // The rows fix the order of choice: data_3 goes before data_0, and data_0 before data. A bare
    // "data" counts as type 0 but gives way to data_0, so sides 4 and 5 leave only the 5 in
    // preview_0.png. With data_12 and data, the first is filed as type 2 and the thumbnail comes
    // from the second. An unrelated field or an undecodable value stores nothing.
    const Case cases[] = {
        { "data_0 and data_3", field("data_0", png(2)) + "&" + field("data_3", png(3)), { { 0, 2 }, { 3, 3 } }, 3 },
        { "data and data_0", field("data", png(4)) + "&" + field("data_0", png(5)), { { 0, 5 } }, 5 },
        { "data alone", field("data", png(6)), { { 0, 6 } }, 6 },
        { "data_12 is type 2, its last digit", field("data_12", png(7)) + "&" + field("data", png(8)), { { 2, 7 }, { 0, 8 } }, 8 },
        { "only data_5", field("data_5", png(9)), { { 5, 9 } }, std::nullopt },
        { "not an image", "data_3=" + escaped(pf::base64Encode(std::string_view("text"))), { { 3, 0 } }, std::nullopt },
        { "a field that is no preview", field("data_0", png(2)) + "&" + field("other", png(2)), {}, std::nullopt },
        { "data_ without a number is type 0 and no thumbnail", field("data_", png(2)), { { 0, 2 } }, std::nullopt },
        { "undecodable value", "data_0=A", {}, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // P1 serves every row, so its folder, cached image and recorded descriptors are all reset
        // first. Otherwise a leftover from one row could satisfy the next.
        std::filesystem::remove_all(documentFolder("P1"));
        store("P1", std::nullopt, { .thumbnailURL = thumbnail });
        thumbnails->removeImageForKey(thumbnail);
        kevraManager->descriptorsSet.clear();

        auto outcome = call(*service, QVRequestMethodPOST, "presentation/P1/preview/", c.body);
        for (const auto& [type, side] : c.files) {
            auto file = documentFolder("P1") / ("preview_" + std::to_string(type) + ".png");
            if (side == 0) {
                // The posted text cannot be loaded as an image, so only its presence is checked.
                EXPECT_TRUE(std::filesystem::exists(file));
                continue;
            }
            auto image = platform::ui::Image::fromFile(file);
            ASSERT_TRUE(image) << file;
            EXPECT_EQ((*image)->pixelWidth(), side) << file;
        }
        // The loop above finds missing files. Counting finds extra ones, such as a second file for
        // a type posted twice.
        std::size_t previews = 0;
        for (const auto& entry : std::filesystem::directory_iterator(documentFolder("P1")))
            previews += entry.path().filename().string().starts_with("preview_");
        EXPECT_EQ(previews, c.files.size());
        auto cached = thumbnails->objectForKeyedSubscript(thumbnail);
        if (c.thumbnailSide) {
            ASSERT_TRUE(outcome.response) << outcome.error->description();
            EXPECT_EQ(outcome.response->data(), "{}");
            ASSERT_TRUE(cached);
            EXPECT_EQ(cached->pixelWidth(), *c.thumbnailSide);
            ASSERT_EQ(kevraManager->descriptorsSet.size(), 1u);
            EXPECT_TRUE(kevraManager->descriptorsSet[0].second.lastModifyDate());
        } else {
            // Files may have been written by now, as with data_5 alone, but the cache and the
            // descriptor stay untouched.
            ASSERT_TRUE(outcome.error);
            EXPECT_FALSE(cached);
            EXPECT_TRUE(kevraManager->descriptorsSet.empty());
        }
    }
    EXPECT_TRUE(kevraManager->onlineStates.empty()) << "previews leave the online state alone";

    // Without a thumbnail address the previews are kept all the same; only the cache is skipped.
    store("NOTHUMB", std::nullopt);
    kevraManager->descriptorsSet.clear();
    auto unthumbed = call(*service, QVRequestMethodPOST, "presentation/NOTHUMB/preview/", field("data_0", png(2)) + "&" + field("data_3", png(3)));
    ASSERT_TRUE(unthumbed.response) << unthumbed.error->description();
    EXPECT_EQ(unthumbed.response->data(), "{}");
    EXPECT_TRUE(std::filesystem::exists(documentFolder("NOTHUMB") / "preview_0.png"));
    EXPECT_TRUE(std::filesystem::exists(documentFolder("NOTHUMB") / "preview_3.png"));
    ASSERT_EQ(kevraManager->descriptorsSet.size(), 1u);
    EXPECT_TRUE(kevraManager->descriptorsSet[0].second.lastModifyDate());
    // There is no address to cache under here, yet the chosen data_3 is still decoded, so plain
    // text is refused.
    EXPECT_TRUE(call(*service, QVRequestMethodPOST, "presentation/NOTHUMB/preview/", "data_3=" + escaped(pf::base64Encode(std::string_view("text")))).error)
        << "the chosen preview must still be an image";
    auto got = call(*service, QVRequestMethodGET, "presentation/NOTHUMB/preview/");
    ASSERT_TRUE(got.error);
    // The preview path accepts POST but not GET, and the innermost error tells so with code -2.
    EXPECT_EQ(innermost(*got.error).code(), -2);
}

} // namespace
