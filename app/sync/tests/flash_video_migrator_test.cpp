/*
 * Checks what QVFlashVideoMigrator does to a kevra's XML on its two routes: converting flv videos
 * through the upload service, and renaming f4v videos without a transfer. The fixture builds one
 * migrator on the uploader of its base class. Each test passes in XML with a descriptor, waits for
 * the returned signal with receive, and then looks at the resulting XML, entities, hash or error.
 * The cases are a mixed document, input with nothing to migrate or that is not XML, and a
 * conversion that fails.
 */
#include "media_upload_fixture.h"

#include <app/sync/flash_video_migrator.h>

#include <app/library/kevra_xml_parser_factory.h>
#include <app/library/zui_xml_parser.h>

#include <testing/foundation/log_capture.h>

namespace {

// Two flv videos (one in capitals), one f4v video, and an image that only looks like flv.
const std::string kDocument = "<zuikevra version=\"0\">"
                              "<object id=\"v1\" type=\"video\"><source>-1<url>a.FLV</url></source></object>"
                              "<object id=\"v2\" type=\"video\"><source>-2<url>b.flv</url></source></object>"
                              "<object id=\"v3\" type=\"video\"><source>-3<url>c.f4v</url></source><resource><id>-3</id><url>https://m.test/c.f4v</url></resource></object>"
                              "<object id=\"i1\" type=\"image\"><source>-4<url>d.flv</url></source></object>"
                              "<hash>0badf00d</hash></zuikevra>";

QVKevraDescriptor descriptorWithStorageID(const std::string& storageID)
{
    // The oid "k-9" set here is the value the failure test later expects in the log entry.
    return *QVKevraDescriptor::modelWithDictionary({ { "localID", "L1" }, { "oid", "k-9" }, { "storageID", storageID }, { "xmlSchemaVersion", "0" },
        { "ownerUserID", 7 }, { "currentVersion", 1 } });
}

std::map<std::string, std::string> localNamesByObjectID(const std::string& xml)
{
    // The check below is an EXPECT because gtest's ASSERT macros return without a value and so do
    // not compile here; hence the separate null test before the loop. Entities without an object
    // ID would share the key "", the last one winning.
    auto dom = QVKevraXMLParserFactory().zuiXMLParser()->domFromXMLString(xml);
    EXPECT_TRUE(dom) << xml;
    std::map<std::string, std::string> names;
    if (dom)
        for (const auto& e : dom->containedMediaEntities())
            names[e.objectID().value_or("")] = e.localName().value_or("");
    return names;
}

} // namespace

class FlashVideoMigratorTest : public MediaUploadTest {
protected:
    void SetUp() override
    {
        MediaUploadTest::SetUp();
        // Comes after the base SetUp because it takes the fixture's uploader; the optional lets
        // construction wait until then.
        made.emplace(uploader, std::make_shared<QVKevraXMLParserFactory>(), std::make_shared<QVSyncKevraXMLHandler>());
    }
    std::optional<QVFlashVideoMigrator> made;
    QVFlashVideoMigrator& migrator() { return *made; }
};

TEST_F(FlashVideoMigratorTest, ConvertsOnlyFlashVideosThroughTheServiceAndRenamesOnlyF4V)
{
    // Only the two flv files are put on disk. c.f4v and d.flv are not, as neither should be
    // uploaded.
    for (auto name : { "a.FLV", "b.flv" })
        putLocal(name, name);
    auto converted = receive(migrator().updateXMLByConvertingFlashVideoEntitiesInKevraWithDescriptor(kDocument, descriptorWithStorageID(storageID)));
    ASSERT_FALSE(converted.error) << converted.error->description();
    ASSERT_EQ(converted.values.size(), 1u);
    const auto& result = converted.values[0];
    // The entities are those the step changed, so v1 and v2 count here while v3 and the image i1
    // do not.
    ASSERT_EQ(result.entities.size(), 2u);
    auto forms = initForms();
    ASSERT_EQ(forms.size(), 2u);
    for (auto& form : forms)
        EXPECT_EQ(form["force_conversion"], "1");
    auto names = localNamesByObjectID(result.xml);
    // Both videos get the same address because the double answers each conversion with the same
    // file, so v1 and v2 cannot be told apart by URL.
    auto remote = service->baseURL() + "/media/files/41.mp4";
    EXPECT_EQ(names["v1"], remote);
    EXPECT_EQ(names["v2"], remote);
    EXPECT_EQ(names["v3"], "c.f4v");
    EXPECT_EQ(names["i1"], "d.flv");
    EXPECT_FALSE(result.contentHash.empty());
    // The document's content changed, so its hash has to differ from the one it came with.
    EXPECT_NE(result.contentHash, "0badf00d");

    // Starts again from kDocument, not from the converted XML, which is why v1 is still expected
    // to be a.FLV below.
    auto renamed = receive(migrator().updateXMLByRenamingF4VEntitiesInKevraWithDescriptor(kDocument, descriptorWithStorageID(storageID)));
    ASSERT_FALSE(renamed.error) << renamed.error->description();
    ASSERT_EQ(renamed.values[0].entities.size(), 1u);
    const auto& copy = renamed.values[0].entities[0];
    // The suffix is appended and not substituted: c.f4v becomes c.f4v.m4v, and the resource URL
    // gets the same ending so that both names stay in step.
    EXPECT_EQ(copy.localName(), "c.f4v.m4v");
    EXPECT_EQ(copy.resourceURLString(), "https://m.test/c.f4v.m4v");
    names = localNamesByObjectID(renamed.values[0].xml);
    EXPECT_EQ(names["v3"], "c.f4v.m4v");
    EXPECT_EQ(names["v1"], "a.FLV");
    // The count covers the whole test, so 2 means that nothing was added to the two conversions
    // above.
    EXPECT_EQ(initForms().size(), 2u) << "renaming transfers nothing";
}

TEST_F(FlashVideoMigratorTest, LeavesADocumentWithoutFlashVideosAloneAndRefusesOneThatDoesNotParse)
{
    const std::string plain = "<zuikevra><object id=\"i\" type=\"image\"><source>1<url>x.png</url></source></object><hash>5f3a9c01</hash></zuikevra>";
    // Pass 0 takes the converting route and pass 1 the renaming route; both must treat these
    // inputs alike.
    for (int renaming = 0; renaming < 2; ++renaming) {
        auto signal = renaming ? migrator().updateXMLByRenamingF4VEntitiesInKevraWithDescriptor(plain, descriptorWithStorageID(storageID))
                               : migrator().updateXMLByConvertingFlashVideoEntitiesInKevraWithDescriptor(plain, descriptorWithStorageID(storageID));
        auto outcome = receive(signal);
        ASSERT_EQ(outcome.values.size(), 1u);
        // With no matching video the signal still sends one value, holding the XML and hash
        // exactly as given, so a caller need not handle an empty signal.
        EXPECT_EQ(outcome.values[0].xml, plain);
        EXPECT_EQ(outcome.values[0].contentHash, "5f3a9c01");
        EXPECT_TRUE(outcome.values[0].entities.empty());

        auto broken = receive(renaming ? migrator().updateXMLByRenamingF4VEntitiesInKevraWithDescriptor("not xml", descriptorWithStorageID(storageID))
                                       : migrator().updateXMLByConvertingFlashVideoEntitiesInKevraWithDescriptor("not xml", descriptorWithStorageID(storageID)));
        ASSERT_TRUE(broken.error);
        EXPECT_TRUE(broken.error->matches(kQVFlashVideoMigratorErrorDomain, -1));
    }
    // Checked after both passes, so neither route contacts the service for a document it leaves
    // alone or cannot parse.
    EXPECT_TRUE(service->requests().empty());
}

TEST_F(FlashVideoMigratorTest, AFailedConversionIsLoggedOnceWithTheKevraAndItsVideos)
{
    for (auto name : { "a.FLV", "b.flv" })
        putLocal(name, name);
    desk->setNeedsConversion(true);
    desk->scriptStatuses({ 6 });
    // Recording starts just before the call and stops once the signal has ended, so the fixture's
    // own setup is not in the log.
    DiagnosticLogRecorder::shared().start();
    auto outcome = receive(migrator().updateXMLByConvertingFlashVideoEntitiesInKevraWithDescriptor(kDocument, descriptorWithStorageID(storageID)));
    auto logged = DiagnosticLogRecorder::shared().stop();
    ASSERT_TRUE(outcome.error);
    // The uploader's error arrives in its own domain; the migrator does not wrap it in
    // kQVFlashVideoMigratorErrorDomain.
    EXPECT_TRUE(outcome.error->matches(kQVMediaUploaderErrorDomain, -1));
    std::vector<Log::Message> failures;
    std::copy_if(logged.begin(), logged.end(), std::back_inserter(failures), [](const auto& m) { return m.text == "Flash video conversion failed."; });
    // Two videos were being converted, yet one entry is expected: the failure is logged per kevra,
    // with both addresses in its "urls" array.
    ASSERT_EQ(failures.size(), 1u);
    auto details = failures[0].userInfo.find(KevraLogUserInfoKey::additionalInfo);
    ASSERT_NE(details, failures[0].userInfo.end());
    const auto* facts = std::get_if<platform::foundation::PropertyValue>(&details->second);
    ASSERT_TRUE(facts && facts->dictionary());
    ASSERT_TRUE(facts->dictionary()->at("oid").string());
    EXPECT_EQ(*facts->dictionary()->at("oid").string(), "k-9");
    ASSERT_TRUE(facts->dictionary()->at("urls").array());
    EXPECT_EQ(facts->dictionary()->at("urls").array()->size(), 2u);
}
