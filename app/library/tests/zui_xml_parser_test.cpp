/*
 * Tests a parser that reads media, fonts, flags and sync facts out of an XML document and rewrites
 * its media from a map keyed by the old URL or file name. Rewritten text is checked in two ways:
 * pugixml parses it independently so that paths can be queried, or the parser reads it again. The
 * document's hash element runs through many of the tests: reading reports it as the checksum, a
 * rewrite that changes nothing keeps it, and one that changes something stores a new token there
 * and hands the same token to the caller.
 */
#include <app/library/zui_xml_parser.h>

#include <app/foundation/values/validator.h>

#include "fixture_text.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

using E = QVKevraDOMMediaEntity;

// Whitespace-only text is dropped by pugixml's default parsing; the extra flag keeps it, so
// comparisons see such text as well.
pugi::xml_document parsed(const std::string& text)
{
    pugi::xml_document document;
    EXPECT_TRUE(document.load_string(text.c_str(), pugi::parse_default | pugi::parse_ws_pcdata)) << text;
    return document;
}

// Gives the markup inside a node without the node's own tag, printed raw so no indentation gets
// into the comparison. A source holding the text 99 and a url prints as "99<url>...</url>". A
// missing node has no children and gives an empty string.
std::string childrenOf(const pugi::xml_node& node)
{
    std::ostringstream out;
    for (pugi::xml_node child : node.children())
        child.print(out, "", pugi::format_raw);
    return out.str();
}

// New tokens are eight lower-case hexadecimal digits: "5f3a9c01" passes, while a hash of "1" does
// not.
bool isToken(const std::string& text) { return text.size() == 8 && text.find_first_not_of("0123456789abcdef") == std::string::npos; }

TEST(ZUIXMLParser, ReadsMediaFontsFlagsAndTheSyncBlock)
{
    QVZUIXMLParser parser;
    auto dom = parser.domFromXMLString(fixture("media.xml"));
    ASSERT_TRUE(dom);
    // Resource ids are kept as text, so "-3" is as good as "12". A sound uses its track id as both
    // object id and resource id, and a logo has neither, being known only by its local name and
    // perhaps a URL.
    const std::vector<E> contained {
        E(QVKevraDOMMediaEntityTypeImage, "img1", "12", std::nullopt, "photo.jpg"),
        E(QVKevraDOMMediaEntityTypeImage, "img2", "34", "https://media.test/b.png", "b-local.png"),
        E(QVKevraDOMMediaEntityTypeVideo, "vid1", "-3", std::nullopt, "clip.mp4"),
        E(QVKevraDOMMediaEntityTypeSound, "t1", "t1", std::nullopt, "song.mp3"),
        E(QVKevraDOMMediaEntityTypeSound, "t2", "t2", "https://media.test/voice.mp3", "voice.mp3"),
        E(QVKevraDOMMediaEntityTypeLogo, std::nullopt, std::nullopt, "https://media.test/logo.png", "https://media.test/logo.png"),
        E(QVKevraDOMMediaEntityTypeLogo, std::nullopt, std::nullopt, std::nullopt, "logos/local.png"),
    };
    // The sizes must agree before the loop, which indexes the parsed list by positions in the
    // expected one.
    ASSERT_EQ(dom->containedMediaEntities().size(), contained.size());
    for (std::size_t i = 0; i < contained.size(); ++i)
        EXPECT_EQ(dom->containedMediaEntities()[i], contained[i]) << i << ": " << dom->containedMediaEntities()[i].debugDescription();
    const std::vector<E> external {
        E(QVKevraDOMMediaEntityTypeYouTube, "yt1", "dQw4w9WgXcQ", std::nullopt, std::nullopt),
        E(QVKevraDOMMediaEntityTypeVimeo, "vm1", "76979871", std::nullopt, std::nullopt),
    };
    EXPECT_EQ(dom->externalMediaEntities(), external);
    EXPECT_EQ(dom->fontFileNames(), (std::vector<std::string> { "Raleway Bold.ttf" }));
    // The value is the text of the hash element, not something computed from the document.
    EXPECT_EQ(dom->checksum(), "0badf00d");
    EXPECT_FALSE(dom->isStub());
    EXPECT_TRUE(dom->hasBackgroundAudio());
    EXPECT_TRUE(dom->hasVoiceOver());
    EXPECT_EQ(dom->syncedOID(), "k-77");
    EXPECT_EQ(dom->syncedTitle(), "Trip & back");
    EXPECT_EQ(dom->syncedChecksum(), "9f00");
    EXPECT_FALSE(dom->brioContentHash());
}

// Media elements are found at any depth and in document order, exactly as the path queries
// that describe them select: nested objects, tracks only under a sound element, exact types.
TEST(ZUIXMLParser, FindsMediaElementsWhereverThePathQueriesWould)
{
    // Near misses are mixed in with the real matches. Types "Image" and " image" differ from
    // "image" by case and by a space; track "loose" has no sound around it, and "nested" sits
    // inside y and is not a direct child of sound. The group also holds a hash, a stub marker, a
    // sound, a play step and a sync block, which count only directly under the document element.
    const std::string text = R"(<zuikevra version="0"><hash>1</hash>
        <object id="a" type="image"><source>1<url>a.png</url></source>
            <object id="b" type="video"><source>2<url>b.mp4</url></source></object></object>
        <group><object id="c" type="Image"/><object id="d" type=" image"/><object id="e" type="youtube"><source>y</source></object>
            <deep><object id="f" type="image"/><style>p{}</style></deep>
            <hash>nested</hash><new-kevra/><sound bgTrackId="x"/><path><s><playTrack/></s></path><sync><oid>no</oid></sync></group>
        <t id="loose" url="no.mp3"/><x><sound><t id="s1" url="s1.mp3"/><y><t id="nested" url="n.mp3"/></y></sound></x>
        <sound><t id="s2" url="s2.mp3"/></sound><object id="g" type="vimeo"/><object id="h" type="video"/></zuikevra>)";
    auto document = parsed(text);
    auto ids = [&](const char* query) {
        std::vector<std::string> found;
        for (const auto& node : document.select_nodes(query))
            found.push_back(node.node().attribute("id").value());
        return found;
    };
    QVZUIXMLParser parser;
    auto dom = parser.domFromXMLString(text);
    ASSERT_TRUE(dom);
    auto idsOf = [](const std::vector<E>& entities, std::initializer_list<QVKevraDOMMediaEntityType> kinds) {
        std::vector<std::string> found;
        for (const auto& entity : entities)
            if (std::find(kinds.begin(), kinds.end(), entity.kind()) != kinds.end())
                found.push_back(entity.objectID().value_or(""));
        return found;
    };
    // Each row pairs a path query with the ids it should select and the ids the parser found.
    const struct {
        const char* query;
        std::vector<std::string> expected;
        std::vector<std::string> found;
    } cases[] {
        { "//object[@type='image' or @type='video']", { "a", "b", "f", "h" },
            idsOf(dom->containedMediaEntities(), { QVKevraDOMMediaEntityTypeImage, QVKevraDOMMediaEntityTypeVideo }) },
        { "//sound/t", { "s1", "s2" }, idsOf(dom->containedMediaEntities(), { QVKevraDOMMediaEntityTypeSound }) },
        { "//object[@type='youtube' or @type='vimeo']", { "e", "g" },
            idsOf(dom->externalMediaEntities(), { QVKevraDOMMediaEntityTypeYouTube, QVKevraDOMMediaEntityTypeVimeo }) },
    };
    for (const auto& c : cases) {
        // The query itself is checked first, so a wrong expectation stops the test here and is not
        // mistaken for a parser fault.
        ASSERT_EQ(ids(c.query), c.expected) << c.query;
        EXPECT_EQ(c.found, c.expected) << c.query;
    }
    // What only the document element's own children say.
    EXPECT_EQ(dom->checksum(), "1");
    EXPECT_FALSE(dom->isStub());
    EXPECT_FALSE(dom->hasBackgroundAudio());
    EXPECT_FALSE(dom->hasVoiceOver());
    EXPECT_FALSE(dom->syncedOID());
    // Four images and videos (a, b, f, h) and two sounds (s1, s2). Objects without a source, such
    // as f, still count, and the style rule p{} adds no logo.
    EXPECT_EQ(dom->containedMediaEntities().size(), 6u);
}

TEST(ZUIXMLParser, NeedsAHashOrTheStubMarker)
{
    QVZUIXMLParser parser;
    auto hashOnly = parser.domFromXMLString(fixture("hash_only.xml"));
    ASSERT_TRUE(hashOnly);
    EXPECT_EQ(hashOnly->checksum(), "5f3a9c01");
    EXPECT_TRUE(hashOnly->mediaEntities().empty());
    EXPECT_TRUE(hashOnly->fontFileNames().empty());
    EXPECT_FALSE(hashOnly->hasBackgroundAudio() || hashOnly->hasVoiceOver() || hashOnly->syncedOID());

    auto stub = parser.domFromXMLString(fixture("stub.xml"));
    // A stub is accepted without a hash, so code that reads the checksum must allow for its
    // absence.
    ASSERT_TRUE(stub);
    EXPECT_TRUE(stub->isStub());
    EXPECT_FALSE(stub->checksum());

    // A hash element without any text still satisfies the requirement, so the document is read.
    auto empty = parser.domFromXMLString("<zuikevra><hash/></zuikevra>");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->checksum(), "");

    Error error("untouched", 1);
    // This refusal leaves the error as it was, unlike the unreadable texts in the next test. An
    // empty result therefore does not promise that an error was set.
    EXPECT_FALSE(parser.domFromXMLString(fixture("no_hash.xml"), &error));
    EXPECT_TRUE(error.matches("untouched", 1));

    auto background = parser.domFromXMLString("<zuikevra><hash>1</hash><sound bgTrackId=''/></zuikevra>");
    ASSERT_TRUE(background);
    EXPECT_TRUE(background->hasBackgroundAudio());
}

TEST(ZUIXMLParser, RefusesUnreadableAndHostileTextWithTheReadersError)
{
    // The tags balance, so it is the depth of 20000 that gets this text refused. A reader that
    // called itself once per level could run out of stack on it.
    const std::string deep = std::string("<zuikevra><hash>1</hash>") + [] {
        std::string nested;
        for (int i = 0; i < 20000; ++i)
            nested += "<a>";
        for (int i = 0; i < 20000; ++i)
            nested += "</a>";
        return nested;
    }() + "</zuikevra>";
    // Beside the deep text there are an unclosed document element, plain words, and a second
    // element after the document element, which XML does not allow.
    for (const std::string& text : { std::string("<zuikevra><hash>1</hash>"), std::string(""), std::string("not xml"),
             std::string("<zuikevra><hash>1</hash></zuikevra><second/>"), deep }) {
        QVZUIXMLParser parser;
        Error error;
        EXPECT_FALSE(parser.domFromXMLString(text, &error)) << text.substr(0, 60);
        EXPECT_EQ(error.domain(), QVXMLParserErrorDomain) << text.substr(0, 60);
        // Rewriting has to read the text first, so it refuses the same inputs.
        EXPECT_FALSE(parser.updateXMLWithMediaEntities(text, {}));
    }
}

// The document element's children are one deep; the limit itself is still read, one more is not.
TEST(ZUIXMLParser, ReadsNestingUpToTheLimitAndNoDeeper)
{
    // Builds a chain of the given depth: 2 gives <a><a></a></a> after the hash. The outermost a is
    // a child of the document element and so counts as depth 1.
    const auto nestedTo = [](int depth) {
        std::string text = "<zuikevra><hash>1</hash>";
        for (int i = 0; i < depth; ++i)
            text += "<a>";
        for (int i = 0; i < depth; ++i)
            text += "</a>";
        return text + "</zuikevra>";
    };
    // Testing both sides of the limit catches a comparison that is off by one in either direction.
    const struct {
        int depth;
        bool read;
    } cases[] { { QVZUIXMLParser::kMaximumNestingDepth, true }, { QVZUIXMLParser::kMaximumNestingDepth + 1, false } };
    for (const auto& c : cases) {
        QVZUIXMLParser parser;
        Error error;
        EXPECT_EQ(parser.domFromXMLString(nestedTo(c.depth), &error).has_value(), c.read) << c.depth;
        EXPECT_EQ(parser.updateXMLWithMediaEntities(nestedTo(c.depth), {}).has_value(), c.read) << c.depth;
        if (!c.read) {
            EXPECT_EQ(error.domain(), QVXMLParserErrorDomain);
        }
    }
}

TEST(ZUIXMLParser, ExpandsNoEntityADocumentDeclares)
{
    QVZUIXMLParser parser;
    // One entity is declared with a literal value and the other points at a local file. Expanding
    // them would put "boom" or the file's contents into the hash.
    const char* text = "<?xml version='1.0'?><!DOCTYPE zuikevra [<!ENTITY word 'boom'><!ENTITY file SYSTEM 'file:///etc/hostname'>]>"
                       "<zuikevra><hash>&word;&file;&lt;&#65;</hash></zuikevra>";
    auto dom = parser.domFromXMLString(text);
    ASSERT_TRUE(dom);
    // References to declared entities stay as the literal text &word; and &file;, while the
    // predefined &lt; and the character reference &#65; are decoded to < and A.
    EXPECT_EQ(dom->checksum(), "&word;&file;<A");
}

TEST(ZUIXMLParser, RewritingWithNothingKeepsTheHashOrAddsOne)
{
    QVZUIXMLParser parser;
    std::string token;
    // An empty map changes nothing, so the token returned is the hash already in the document and
    // not a new one.
    auto same = parser.updateXMLWithMediaEntitiesReturningContentHash(fixture("media.xml"), {}, &token);
    ASSERT_TRUE(same);
    EXPECT_EQ(token, "0badf00d");
    // Nothing else changes: whitespace, CDATA and line breaks are written back as they were.
    EXPECT_NE(same->find("<![CDATA[@font-face { src: url('Raleway Bold.ttf') }\n.mainLogo"), std::string::npos);
    EXPECT_EQ(parser.domFromXMLString(*same), parser.domFromXMLString(fixture("media.xml")));
    // Writing is stable: a second pass over the parser's own output gives the identical text.
    EXPECT_EQ(parser.updateXMLWithMediaEntities(*same, {}), same);

    // With no hash to keep, a new token is made and appended as the last child of the document
    // element, after a.
    auto added = parser.updateXMLWithMediaEntitiesReturningContentHash("<zuikevra><a/></zuikevra>", {}, &token);
    ASSERT_TRUE(added);
    EXPECT_TRUE(isToken(token)) << token;
    auto document = parsed(*added);
    EXPECT_EQ(std::string(document.document_element().last_child().name()), "hash");
    EXPECT_EQ(std::string(document.document_element().last_child().child_value()), token);
}

TEST(ZUIXMLParser, RewritesAnImageBySourceOrResourceURL)
{
    QVZUIXMLParser parser;
    // The first key is the name in the source of img1. The second is the resource URL of img2,
    // whose source names b-local.png instead, so either address must lead to the object.
    const QVKevraDOMMediaEntityMap map {
        { "photo.jpg", E(QVKevraDOMMediaEntityTypeImage, "img1", "99", "https://media.test/p.jpg", "https://media.test/p.jpg") },
        { "https://media.test/b.png", E(QVKevraDOMMediaEntityTypeImage, "img2", "-8", std::nullopt, "b2.png") },
    };
    std::string token;
    auto text = parser.updateXMLWithMediaEntitiesReturningContentHash(fixture("media.xml"), map, &token);
    ASSERT_TRUE(text);
    EXPECT_TRUE(isToken(token));
    EXPECT_NE(token, "0badf00d");
    auto document = parsed(*text);
    auto first = document.select_node("//object[@id='img1']").node();
    // Only the leading id text and the url are replaced; the crop element beside them must
    // survive.
    EXPECT_EQ(childrenOf(first.child("source")), "99<url>https://media.test/p.jpg</url><crop w=\"10\"/>");
    EXPECT_EQ(childrenOf(first.child("resource")), "<id>99</id><url>https://media.test/p.jpg</url>");
    // The attribute is written with spaces around it and stays that way in the output, though a
    // read reports the id trimmed as "img2".
    auto second = document.select_node("//object[@id=' img2 ']").node();
    // The new entity has no URL, so the old resource element has to go, or it would still name the
    // former image. The source then holds the local name.
    EXPECT_FALSE(second.child("resource"));
    EXPECT_EQ(childrenOf(second.child("source")), "-8<url>b2.png</url>");
    EXPECT_EQ(std::string(document.select_node("/zuikevra/hash").node().child_value()), token);

    auto reread = parser.domFromXMLString(*text);
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->containedMediaEntities()[0], E(QVKevraDOMMediaEntityTypeImage, "img1", "99", "https://media.test/p.jpg", "https://media.test/p.jpg"));
    EXPECT_EQ(reread->checksum(), token);
}

TEST(ZUIXMLParser, RenamesATrackWhereverItsIDStands)
{
    QVZUIXMLParser parser;
    // Track t1 becomes 55. The new id must appear in all the places that refer to the track, or
    // the background sound and the steps would point at an id that no longer exists.
    auto renamed = parser.updateXMLWithMediaEntities(fixture("media.xml"),
        { { "song.mp3", E(QVKevraDOMMediaEntityTypeSound, "t1", "55", std::nullopt, "https://media.test/song.mp3") } });
    ASSERT_TRUE(renamed);
    auto document = parsed(*renamed);
    EXPECT_EQ(std::string(document.select_node("/zuikevra/sound/@bgTrackId").attribute().value()), "55");
    auto track = document.select_node("//sound/t[1]").node();
    EXPECT_EQ(std::string(track.attribute("id").value()), "55");
    // The entity has no URL, and for a track this is written as the word null while the attribute
    // itself stays. The url attribute takes the local name.
    EXPECT_EQ(std::string(track.attribute("resource").value()), "null");
    EXPECT_EQ(std::string(track.attribute("url").value()), "https://media.test/song.mp3");
    // The first step plays t2, which is not in the map, so it keeps its id while the second step
    // follows t1 to 55.
    EXPECT_EQ(std::string(document.select_node("/zuikevra/path/s[1]/playTrack/@id").attribute().value()), "t2");
    EXPECT_EQ(std::string(document.select_node("/zuikevra/path/s[2]/playTrack/@id").attribute().value()), "55");

    // The reverse case: renaming t2 changes the first step but leaves the background track at t1.
    auto other = parser.updateXMLWithMediaEntities(fixture("media.xml"),
        { { "voice.mp3", E(QVKevraDOMMediaEntityTypeSound, "t2", "56", "https://media.test/v2.mp3", "v2.mp3") } });
    auto otherDocument = parsed(*other);
    EXPECT_EQ(std::string(otherDocument.select_node("/zuikevra/sound/@bgTrackId").attribute().value()), "t1");
    EXPECT_EQ(std::string(otherDocument.select_node("/zuikevra/path/s[1]/playTrack/@id").attribute().value()), "56");
    EXPECT_EQ(std::string(otherDocument.select_node("//sound/t[2]/@resource").attribute().value()), "https://media.test/v2.mp3");

    // A track id that would break a spliced query renames only its own step tracks.
    const char* quoted = "<zuikevra><hash>1</hash><sound><t id=\"x']|//playTrack|a['\" url=\"q.mp3\"/></sound>"
                         "<path><s><playTrack id=\"x']|//playTrack|a['\"/></s><s><playTrack id=\"keep\"/></s></path></zuikevra>";
    auto safe = parser.updateXMLWithMediaEntities(quoted, { { "q.mp3", E(QVKevraDOMMediaEntityTypeSound, "x", "7", std::nullopt, "q.mp3") } });
    auto safeDocument = parsed(*safe);
    EXPECT_EQ(std::string(safeDocument.select_node("/zuikevra/path/s[1]/playTrack/@id").attribute().value()), "7");
    // Pasted into a query, the odd id would also have selected this step; "keep" surviving shows
    // that ids are compared as plain values.
    EXPECT_EQ(std::string(safeDocument.select_node("/zuikevra/path/s[2]/playTrack/@id").attribute().value()), "keep");
}

TEST(ZUIXMLParser, ALogoEntityRenewsTheTokenOfAnyStyledDocument)
{
    QVZUIXMLParser parser;
    // A logo has no object id to look for. It is found by its name inside the style text, so the
    // key is the text to be replaced there.
    const QVKevraDOMMediaEntityMap map {
        { "logos/local.png", E(QVKevraDOMMediaEntityTypeLogo, std::nullopt, "3", "https://media.test/l.png", "https://media.test/l.png") },
    };
    std::string token;
    auto text = parser.updateXMLWithMediaEntitiesReturningContentHash(fixture("media.xml"), map, &token);
    ASSERT_TRUE(text);
    EXPECT_NE(token, "0badf00d");
    auto reread = parser.domFromXMLString(*text);
    ASSERT_TRUE(reread);
    // The logo from the style text comes last among the contained media, and here it must carry
    // the new address, while the font named in the same style stays untouched.
    EXPECT_EQ(reread->containedMediaEntities().back().localName(), "https://media.test/l.png");
    EXPECT_EQ(reread->fontFileNames(), (std::vector<std::string> { "Raleway Bold.ttf" }));

    // No occurrence of the key, but a style element: still a change.
    std::string other;
    // The logo entity alone is not a change: this document keeps its hash even though the map is
    // not empty.
    ASSERT_TRUE(parser.updateXMLWithMediaEntitiesReturningContentHash(fixture("hash_only.xml"), map, &other));
    EXPECT_EQ(other, "5f3a9c01");
    auto styled = parser.updateXMLWithMediaEntitiesReturningContentHash(
        "<zuikevra><style>.x{}</style><hash>5f3a9c01</hash></zuikevra>", map, &other);
    ASSERT_TRUE(styled);
    EXPECT_NE(other, "5f3a9c01");
    EXPECT_TRUE(isToken(other));
}

TEST(ZUIXMLParser, RewritesNestedObjectsAndStylesOnce)
{
    // Rewriting an outer element lets go of what it replaces; an element nested in it must
    // be rewritten before that or not at all, and never read after it is gone.
    QVZUIXMLParser parser;
    // The new name "Logo9.png" contains the key "Logo", so replacing twice in the same text would
    // show up as "Logo9.png9.png".
    const QVKevraDOMMediaEntityMap map {
        { "a.png", E(QVKevraDOMMediaEntityTypeImage, "a", "1", std::nullopt, "a1.png") },
        { "b.png", E(QVKevraDOMMediaEntityTypeImage, "b", "2", std::nullopt, "b2.png") },
        { "Logo", E(QVKevraDOMMediaEntityTypeLogo, std::nullopt, std::nullopt, std::nullopt, "Logo9.png") },
    };
    // In the first row the inner object lies within the url being replaced and disappears with it.
    // In the second it lies within crop, which is kept, so it must become 2 with b2.png. In the
    // style rows the nested elements are flattened: the outer style ends up holding only the
    // joined text, in document order and with each Logo replaced once.
    const struct {
        const char* name;
        const char* text;
        const char* path;
        const char* expected;
    } cases[] = {
        { "an object inside the url its outer one replaces",
            "<zuikevra><hash>1</hash><object type=\"image\"><source><url>a.png<object type=\"image\"><source><url>b.png</url></source>"
            "</object></url></source></object></zuikevra>",
            "/zuikevra/object/source", "1<url>a1.png</url>" },
        { "an object inside a part its outer one keeps",
            "<zuikevra><hash>1</hash><object type=\"image\"><source><url>a.png</url><crop><object type=\"image\"><source><url>b.png</url>"
            "</source></object></crop></source></object></zuikevra>",
            "/zuikevra/object/source/crop/object/source", "2<url>b2.png</url>" },
        { "a style inside a style",
            "<zuikevra><hash>1</hash><style>.a{Logo}<style>.b{Logo}</style></style></zuikevra>",
            "/zuikevra/style", ".a{Logo9.png}.b{Logo9.png}" },
        { "styles three deep",
            "<zuikevra><hash>1</hash><style>.a{Logo}<x>.b<style>.c{Logo}<y><style>.d{}</style></y>}</style></x></style></zuikevra>",
            "/zuikevra/style", ".a{Logo9.png}.b.c{Logo9.png}.d{}}" },
        { "styles holding whole documents (found by fuzzing)",
            "<zuikevra version=\"0\"><object id=\"img1\" type=\"amgie\"><source>rl></source></object>"
            "<style>.x{version=\"0\"><object id=\"img1\" type=\"amgie\"><source>rl></source></object>"
            "<style>.x{<zuikevra version=\"0\"><object id=\"img1\" type=\"amOie\"><source>rl></source></object>("
            "<style>.x{}</style></zuikevra>}</style><zuikevra version=\"0\"><object id=\"img1\" type=\"amOie\"><source>rl></source></object>("
            "<style>.x{}</style></zuikevra>}</style></zuikevra>",
            "/zuikevra/style", ".x{version=\"0\"&gt;rl&gt;.x{rl&gt;(.x{}}rl&gt;(.x{}}" },
    };
    for (const auto& c : cases) {
        auto text = parser.updateXMLWithMediaEntities(c.text, map);
        ASSERT_TRUE(text) << c.name;
        auto document = parsed(*text);
        // A path that matches nothing gives an empty string here, so a lost element fails the
        // comparison. Text is escaped when printed, which is why the last row expects &gt; where
        // the input has a plain >.
        EXPECT_EQ(childrenOf(document.select_node(c.path).node()), c.expected) << c.name;
    }
}

} // namespace
