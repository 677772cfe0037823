/*
 * Checks how the translator turns a template into download records, how it turns the images,
 * videos and fonts named in an XML text into further records, and how it grows a progress tree
 * beside them. The fake parser supplies the documents, so the XML strings here serve just as
 * lookup keys. A record's ID is also the ID of its node in the registry. The content step builds
 * on nodes that the template step has registered, so a test calls xmlRecord first and passes the
 * same registry on.
 */
#include "support/fake_document_parser.h"
#include "support/template_fixtures.h"

#include <app/offline/templates/template_info_translator.h>

#include <testing/foundation/signal_outcome.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

namespace {

class TemplateInfoTranslatorTest : public ::testing::Test {
protected:
    // Returns a new translator for each call. That works because what has to last between calls
    // lives in the shared parser, locator and registry.
    QVTemplateInfoTranslator translator()
    {
        return QVTemplateInfoTranslator(QVTemplatePathMapper(*URL::parse("https://templates.kevra.com/files")), QVTemplatePathMapper(locator),
            [parser = parser] { return parser; }, std::make_shared<QVVideoThumbnailURLProvider>());
    }
    // The XML record of a template, with the template's nodes registered.
    QVResourceInfo xmlRecord()
    {
        // Index 0 is the full XML; the preview is at 1 and the thumbnail at 2.
        return translator().resourceInfosForTemplateInfo(owner, registry).at(0);
    }
    std::int64_t totalOf(const std::string& id) { return registry->progressForID(id)->totalUnitCount(); }

    testing::support::TempDir dir;
    std::shared_ptr<SwitchableTemplateLocator> locator = std::make_shared<SwitchableTemplateLocator>(dir.path());
    std::shared_ptr<FakeDocumentParser> parser = std::make_shared<FakeDocumentParser>();
    std::shared_ptr<QVProgressRegistry> registry = std::make_shared<QVProgressRegistry>(100);
    // The XML is named a.xml while the thumbnail follows the key as A.png, so an expected path
    // shows which field of the entry it came from.
    std::shared_ptr<const QVTemplateInfo> owner = std::make_shared<const QVTemplateInfo>(templateEntry("A", 1, "a.xml"));
};

TEST_F(TemplateInfoTranslatorTest, MakesTheTemplatesOwnThreeRecordsWithTheirProgressNodes)
{
    auto records = translator().resourceInfosForTemplateInfo(owner, registry);
    ASSERT_EQ(records.size(), 3u);
    struct Expected {
        long type;
        const char* remote;
        std::filesystem::path local;
    };
    const Expected expected[] = {
        { QVResourceTypeXML, "https://templates.kevra.com/files/xml/a.xml", locator->folder() / "xml" / "a.xml" },
        { QVResourceTypeXML, "https://templates.kevra.com/files/preview-xml/a.xml", locator->folder() / "preview-xml" / "a.xml" },
        { QVResourceTypeThumbnail, "https://templates.kevra.com/files/thumbnails/A.png", locator->folder() / "thumbnails" / "A.png" },
    };
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(records[i].resourceType(), expected[i].type) << i;
        EXPECT_EQ(records[i].remoteURL()->absoluteString(), expected[i].remote);
        EXPECT_EQ(records[i].localPath(), expected[i].local.string());
        EXPECT_EQ(records[i].templateInfo().get(), owner.get());
        EXPECT_EQ(records[i].downloadStatus(), QVResourceDownloadStatusPending);
    }

    const std::string& id = owner->objectID();
    // Children are filed under the node's own id(), not under the string the registry uses, hence
    // the two lookups. The call to at() throws if the child hangs under another parent, so the
    // place in the tree is checked along with the weight.
    auto weight = [&](const std::string& parent, const std::string& child) {
        return registry->progressForID(parent)->children().at(registry->progressForID(child)->id()).weight;
    };
    EXPECT_EQ(registry->rootProgress()->children().at(registry->progressForID(id)->id()).weight, 100);
    EXPECT_EQ(totalOf(id), 100);
    EXPECT_EQ(weight(id, id + "-xml"), 47);
    EXPECT_EQ(weight(id, id + "-preview"), 47);
    EXPECT_EQ(weight(id, records[2].objectID()), 3);
    // The XML file itself makes up 5 of its node. The other 95 goes to the assets node, which is
    // added once the content has been read.
    EXPECT_EQ(weight(id + "-xml", records[0].objectID()), 5);
    EXPECT_EQ(weight(id + "-preview", records[1].objectID()), 5);
    EXPECT_EQ(registry->parentIDForID(records[1].objectID()), id + "-preview");

    EXPECT_EQ(translator().resourceInfosForTemplateInfo(owner, nullptr).size(), 3u) << "no registry, no nodes";
}

// Two images, one video and one font give four records in that order. Each counts 100, so the
// assets node has a total of 400.
TEST_F(TemplateInfoTranslatorTest, SendsMediaStillsAndFontsUnderOneAssetsNodeThatCountsThemAll)
{
    parser->setDocument("<doc/>", FakeDocumentParser::document({ "https://media.kevrastatic.com/a.jpg", "https://media.kevrastatic.com/b.png" },
        { "dQw4w9WgXcQ" }, { "Font.swf" }));
    auto xml = xmlRecord();
    auto outcome = receive(translator().getResourcesFromContent("<doc/>", xml, registry));
    ASSERT_TRUE(outcome.completed);
    ASSERT_EQ(outcome.values.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(outcome.values[i].resourceType(), QVResourceTypeAsset) << i;
        // The still's file is named from its remote URL in the same way as an image, and goes into
        // the same media folder.
        EXPECT_EQ(outcome.values[i].localPath(),
            (locator->folder() / "media" / QVTemplatePathMapper::assetFileNameForRemoteURL(*outcome.values[i].remoteURL())).string());
    }
    EXPECT_NE(outcome.values[2].remoteURL()->absoluteString().find("dQw4w9WgXcQ"), std::string::npos) << "the still after the media";
    EXPECT_EQ(outcome.values[3].resourceType(), QVResourceTypeFont);
    // A font record carries just the file name in its URL and has no local path, so code that
    // handles records has to look at the type before it uses either.
    EXPECT_EQ(outcome.values[3].remoteURL()->path(), "Font.swf");
    EXPECT_FALSE(outcome.values[3].localPath());

    auto assets = owner->objectID() + "-xml-assets";
    EXPECT_EQ(totalOf(assets), 400) << "a node counts exactly what is placed under it";
    EXPECT_EQ(registry->progressForID(owner->objectID() + "-xml")->children().at(registry->progressForID(assets)->id()).weight, 95);
    // Completes the nodes by record ID, as a download would: four times 100 out of 400 gives 1.0.
    // A record without a node, or a total that is too high, would leave the fraction below that.
    for (const auto& record : outcome.values)
        registry->completeProgressWithID(record.objectID());
    EXPECT_DOUBLE_EQ(registry->progressForID(assets)->fractionCompleted(), 1.0);
}

// The assets node does not depend on media: two fonts alone create it, with a total of 2 × 100 =
// 200.
TEST_F(TemplateInfoTranslatorTest, AnXMLWithFontsAloneStillSendsItsFonts)
{
    parser->setDocument("<fonts/>", FakeDocumentParser::document({}, {}, { "One.swf", "Two.swf" }));
    auto outcome = receive(translator().getResourcesFromContent("<fonts/>", xmlRecord(), registry));
    ASSERT_EQ(outcome.values.size(), 2u);
    EXPECT_EQ(outcome.values[0].resourceType(), QVResourceTypeFont);
    EXPECT_EQ(totalOf(owner->objectID() + "-xml-assets"), 200);
}

// Empty text, a document without references and text that does not parse end alike, without an
// error. The node has to be completed here, because no asset will follow to fill its share and the
// template's progress would stop short of the end.
TEST_F(TemplateInfoTranslatorTest, AnXMLThatRefersToNothingCompletesItsNodeAndSendsNothing)
{
    parser->setDocument("<plain/>", FakeDocumentParser::document({}, {}, {}));
    for (const char* xml : { "", "<plain/>", "<does not parse>" }) {
        // The owner and so the node IDs are the same in each round. With the old registry, a node
        // completed in the round before could pass for this one's. xmlRecord reads the member, so
        // it has to come after.
        registry = std::make_shared<QVProgressRegistry>(100);
        auto record = xmlRecord();
        auto outcome = receive(translator().getResourcesFromContent(xml, record, registry));
        EXPECT_TRUE(outcome.completed);
        EXPECT_TRUE(outcome.values.empty()) << xml;
        EXPECT_DOUBLE_EQ(registry->progressForID(owner->objectID() + "-xml")->fractionCompleted(), 1.0) << xml;
        EXPECT_FALSE(registry->progressForID(owner->objectID() + "-xml-assets"));
    }
}

} // namespace
