/*
 * Checks how the sync XML handler pairs outdated media entities with new ones, and how it carries
 * a document through a parser. The first test feeds a table of entity lists straight to
 * replacementMap() and compares local names. The second calls a handler with a scripted parser
 * that counts its parses, keeps the map it was given and can refuse to rewrite.
 */
#include <app/sync/sync_kevra_xml_handler.h>

#include <gtest/gtest.h>

namespace {

// Takes the three values the pairing cases vary: type, object id and local name. The two others
// are left empty.
QVKevraDOMMediaEntity media(QVKevraDOMMediaEntityType type, std::optional<std::string> objectID, std::string localName)
{
    return QVKevraDOMMediaEntity(type, std::move(objectID), std::nullopt, std::nullopt, std::move(localName));
}

// Stands in for a schema's parser: remembers what it was asked and answers as told.
class RecordingParser final : public QVKevraXMLParser {
public:
    std::optional<QVKevraDOM> domFromXMLString(std::string_view, Error*) override
    {
        // The count shows whether the handler reached the parser at all; the text itself is
        // ignored.
        ++parses;
        return QVKevraDOM {};
    }
    std::optional<std::string> updateXMLWithMediaEntitiesReturningContentHash(std::string_view xml, const QVKevraDOMMediaEntityMap& map,
        std::string* contentHash) override
    {
        // Kept before the refusal below, so the map can be examined whether or not the rewrite
        // goes ahead.
        given = map;
        // This method has no way to pass an error out, so any error the test sees after a refusal
        // was set by the handler.
        if (!rewrites)
            return std::nullopt;
        if (contentHash)
            *contentHash = "hash";
        return std::string(xml) + "!";
    }
    int parses = 0;
    bool rewrites = true;
    QVKevraDOMMediaEntityMap given;
};

} // namespace

TEST(SyncKevraXMLHandler, PairsOutdatedMediaByObjectIDThenLogoThenImagePosition)
{
    struct Case {
        const char* name;
        std::vector<QVKevraDOMMediaEntity> outdated, fresh;
        std::map<std::string, std::string> expected; // outdated local name → new local name
    };
    // Positions are counted per type among entities without an object id. In the first case "a"
    // and "x" are both image number one, and "c" is image number two with no partner, so it is
    // absent from the result. In the last case "b" is second in its list but first without an id,
    // so it gets "y". In the logo case "l" takes the new logo "l2" although "i2" shares its id 5,
    // and "i" reaches the same "l2" through id 6, so one new entity may replace two.
    const std::vector<Case> cases {
        { "images by position, the extra one stays",
            { media(QVKevraDOMMediaEntityTypeImage, std::nullopt, "a"), media(QVKevraDOMMediaEntityTypeSWF, std::nullopt, "b"),
                media(QVKevraDOMMediaEntityTypeImage, std::nullopt, "c") },
            { media(QVKevraDOMMediaEntityTypeImage, std::nullopt, "x"), media(QVKevraDOMMediaEntityTypeSWF, std::nullopt, "y") },
            { { "a", "x" }, { "b", "y" } } },
        { "object id whatever the types", { media(QVKevraDOMMediaEntityTypeVideo, "7", "m") }, { media(QVKevraDOMMediaEntityTypeImage, "7", "n") },
            { { "m", "n" } } },
        { "the logo wins over its object id's partner",
            { media(QVKevraDOMMediaEntityTypeLogo, "5", "l"), media(QVKevraDOMMediaEntityTypeImage, "6", "i") },
            { media(QVKevraDOMMediaEntityTypeImage, "5", "i2"), media(QVKevraDOMMediaEntityTypeLogo, "6", "l2") },
            { { "l", "l2" }, { "i", "l2" } } },
        { "video, sound and PDF pages never by position",
            { media(QVKevraDOMMediaEntityTypeVideo, std::nullopt, "v"), media(QVKevraDOMMediaEntityTypeSound, std::nullopt, "s"),
                media(QVKevraDOMMediaEntityTypeConvertedPage, std::nullopt, "p") },
            { media(QVKevraDOMMediaEntityTypeVideo, std::nullopt, "v2"), media(QVKevraDOMMediaEntityTypeSound, std::nullopt, "s2"),
                media(QVKevraDOMMediaEntityTypeConvertedPage, std::nullopt, "p2") },
            {} },
        { "entities with object ids stay out of the positions",
            { media(QVKevraDOMMediaEntityTypeImage, "1", "a"), media(QVKevraDOMMediaEntityTypeImage, std::nullopt, "b") },
            { media(QVKevraDOMMediaEntityTypeImage, std::nullopt, "y"), media(QVKevraDOMMediaEntityTypeImage, "1", "x") },
            { { "a", "x" }, { "b", "y" } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> got;
        // The whole map is compared, so an unexpected extra pair fails as well as a missing one. A
        // partner without a local name would show up as an empty string.
        for (const auto& [from, to] : QVSyncKevraXMLHandler::replacementMap(c.outdated, c.fresh))
            got[from] = to.localName().value_or("");
        EXPECT_EQ(got, c.expected);
    }
}

TEST(SyncKevraXMLHandler, RefusesAnEmptyDocumentAndReportsARefusedRewrite)
{
    QVSyncKevraXMLHandler handler;
    RecordingParser parser;
    Error error;
    // The empty text is turned away before the parser is called, which is why the parse count is
    // still zero.
    EXPECT_FALSE(handler.getKevraDOMFromXML("", parser, &error));
    EXPECT_TRUE(error.matches(kQVKevraXMLParserErrorDomain, -4));
    EXPECT_EQ(parser.parses, 0);
    EXPECT_TRUE(handler.getKevraDOMFromXML("<zui/>", parser, &error));
    EXPECT_EQ(parser.parses, 1);

    std::vector<QVKevraDOMMediaEntity> outdated { media(QVKevraDOMMediaEntityTypeImage, std::nullopt, "a") };
    std::vector<QVKevraDOMMediaEntity> fresh { media(QVKevraDOMMediaEntityTypeImage, std::nullopt, "x") };
    std::string hash;
    // The added "!" proves that the text returned is the parser's result and not the input passed
    // through.
    EXPECT_EQ(handler.updateXMLByReplacingOutdatedMediaEntities(outdated, fresh, "<zui/>", parser, &hash, &error), "<zui/>!");
    EXPECT_EQ(hash, "hash");
    // The map is keyed by the outdated entity's local name, "a", not by the new name "x".
    EXPECT_EQ(parser.given.count("a"), 1u);

    parser.rewrites = false;
    // Cleared so that the check below sees what the refused rewrite reports and not the error left
    // from the empty document.
    error = Error();
    // No hash is asked for here: the handler accepts a null pointer for it.
    EXPECT_FALSE(handler.updateXMLByReplacingOutdatedMediaEntities(outdated, fresh, "<zui/>", parser, nullptr, &error));
    EXPECT_TRUE(error.matches(kQVSyncKevraXMLHandlerErrorDomain, -1));
}
