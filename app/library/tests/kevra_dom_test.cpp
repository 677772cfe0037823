/*
 * Checks how parsers are chosen by schema version and how the document model turns media entities
 * into ids and URLs. Entities are built directly, without parsing any XML, and put into a document
 * as contained or external media. The document then derives its lists from them: which resources
 * are local, which are external and which URLs can be fetched. Tables of cases carry the rules,
 * each printing its name or input on failure.
 */
#include <app/library/kevra_dom.h>
#include <app/library/kevra_xml_parser_factory.h>
#include <app/library/zui_xml_parser.h>

#include <platform/base/assert.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(KevraXMLParserFactory, HandsOutOneZoomingParserAndNothingForUnknownVersions)
{
    QVKevraXMLParserFactory factory;
    auto first = factory.parserForXMLSchemaVersion("0");
    ASSERT_TRUE(first);
    EXPECT_EQ(first, factory.parserForXMLSchemaVersion("0"));
    EXPECT_EQ(first, factory.zuiXMLParser());
    EXPECT_FALSE(factory.parserForXMLSchemaVersion("1"));
    EXPECT_FALSE(factory.parserForXMLSchemaVersion(""));
    // An unknown version, even an empty one, gives no parser, but passing no version at all is a
    // caller's error and asserts.
    EXPECT_THROW(factory.parserForXMLSchemaVersion(std::nullopt), platform::base::AssertionFailure);
}

TEST(KevraDOMMediaEntity, NamesConvertedPagesAfterTheLastDot)
{
    EXPECT_EQ(QVSWFURLStringForPDFURLString("a.b.pdf", 2), "a.b_pdf_page_2.swf");
    EXPECT_EQ(QVSWFURLStringForPDFURLString("https://media.test/deck.pdf", 3), "https://media.test/deck_pdf_page_3.swf");
    EXPECT_EQ(QVSWFURLStringForPDFURLString("https://media.test/deck", 1), "https://media_pdf_page_1.swf");
    EXPECT_FALSE(QVSWFURLStringForPDFURLString("no-dot", 1));
}

TEST(KevraDOMMediaEntity, DrawsDescendingNegativeLocalIDs)
{
    std::int64_t first = QVKevraDOMMediaEntity::generateUniqueLocalMediaID();
    std::int64_t second = QVKevraDOMMediaEntity::generateUniqueLocalMediaID();
    EXPECT_LT(first, 0);
    // Tied to the first draw and not to a fixed number, so ids drawn earlier in the same process
    // do not matter.
    EXPECT_EQ(second, first - 1);
}

struct LocalCase {
    std::optional<std::string> resourceID;
    QVKevraDOMMediaEntityType type;
    bool local;
};

TEST(KevraDOMMediaEntity, IsLocalWithoutAPositiveResourceIDUnlessExternal)
{
    // The id counts by its leading number: "12abc" reads as 12 and is not local, "-5" and "0" are.
    // A value too large for 64 bits still counts as positive. YouTube and Vimeo entities are not
    // local even with "0" or no id.
    const LocalCase cases[] = {
        { "123", QVKevraDOMMediaEntityTypeImage, false },
        { "0", QVKevraDOMMediaEntityTypeImage, true },
        { "", QVKevraDOMMediaEntityTypeSound, true },
        { std::nullopt, QVKevraDOMMediaEntityTypeVideo, true },
        { "-5", QVKevraDOMMediaEntityTypeLogo, true },
        { "12abc", QVKevraDOMMediaEntityTypeImage, false },
        { "99999999999999999999", QVKevraDOMMediaEntityTypeImage, false },
        { "0", QVKevraDOMMediaEntityTypeYouTube, false },
        { std::nullopt, QVKevraDOMMediaEntityTypeVimeo, false },
    };
    for (const auto& c : cases) {
        QVKevraDOMMediaEntity entity(c.type, "o", c.resourceID, std::nullopt, "name");
        EXPECT_EQ(entity.isLocalResource(), c.local) << c.resourceID.value_or("(none)") << " kind " << c.type;
    }
}

struct URLCase {
    const char* name;
    QVKevraDOMMediaEntity entity;
    std::vector<std::string> urls;
};

TEST(KevraDOM, ListsEachFetchableURLOnce)
{
    using E = QVKevraDOMMediaEntity;
    // The URL comes first; the name is used only when there is no URL and the name is one itself,
    // so "c.png" yields nothing. YouTube and Vimeo entries are left out despite their URLs. A
    // converted page gives two: the document and its page file.
    const URLCase cases[] = {
        { "url_beats_name", E(QVKevraDOMMediaEntityTypeImage, "a", "1", "https://media.test/a.png", "a.png"), { "https://media.test/a.png" } },
        { "name_is_a_url", E(QVKevraDOMMediaEntityTypeImage, "b", "2", std::nullopt, "https://media.test/b.png"), { "https://media.test/b.png" } },
        { "plain_file_name", E(QVKevraDOMMediaEntityTypeImage, "c", "3", std::nullopt, "c.png"), {} },
        { "youtube", E(QVKevraDOMMediaEntityTypeYouTube, "d", "x1", "https://youtube.test/x1", "x1"), {} },
        { "vimeo", E(QVKevraDOMMediaEntityTypeVimeo, "e", "5", "https://vimeo.test/5", std::nullopt), {} },
        { "http", E(QVKevraDOMMediaEntityTypeSound, "f", "6", "http://media.test/s.mp3", std::nullopt), { "http://media.test/s.mp3" } },
        { "converted_page", E(QVKevraDOMMediaEntityTypeConvertedPage, "g", "7", "https://media.test/doc.pdf", std::nullopt, 2),
            { "https://media.test/doc.pdf", "https://media.test/doc_pdf_page_2.swf" } },
    };
    for (const auto& c : cases) {
        QVKevraDOM dom;
        dom.setContainedMediaEntities({ c.entity });
        std::vector<std::string> found;
        for (const auto& url : dom.mediaURLs())
            found.push_back(url.absoluteString());
        EXPECT_EQ(found, c.urls) << c.name;
    }

    QVKevraDOM twice;
    // One entity has the address as its URL and the other as its name, so duplicates must be found
    // by the final URL and not by entity.
    twice.setContainedMediaEntities({ E(QVKevraDOMMediaEntityTypeImage, "a", "1", "https://media.test/a.png", "a.png"),
        E(QVKevraDOMMediaEntityTypeLogo, std::nullopt, std::nullopt, std::nullopt, "https://media.test/a.png") });
    EXPECT_EQ(twice.mediaURLs().size(), 1u);
}

TEST(KevraDOM, SplitsResourceIDsIntoLocalAndExternal)
{
    using E = QVKevraDOMMediaEntity;
    QVKevraDOM dom;
    dom.setContainedMediaEntities({ E(QVKevraDOMMediaEntityTypeImage, "a", "10", std::nullopt, "a.png"),
        E(QVKevraDOMMediaEntityTypeImage, "b", "-4", std::nullopt, "b.png"), E(QVKevraDOMMediaEntityTypeLogo, std::nullopt, std::nullopt, std::nullopt, "l.png") });
    dom.setExternalMediaEntities({ E(QVKevraDOMMediaEntityTypeYouTube, "y", "yt9", std::nullopt, "yt9") });
    // The logo counts as an entity but has no resource id, so four entities give three ids.
    EXPECT_EQ(dom.mediaEntities().size(), 4u);
    EXPECT_EQ(dom.mediaResourceIDs(), (std::vector<std::string> { "10", "-4", "yt9" }));
    // "10" is positive and contained, so it appears in neither this list nor the external one; the
    // two lists do not add up to all ids.
    EXPECT_EQ(dom.localResourceIDs(), (std::vector<std::string> { "-4" }));
    EXPECT_EQ(dom.externalResourceIDs(), (std::vector<std::string> { "yt9" }));
}

} // namespace
