/*
 * Tests a parser that runs JavaScript over the document text and turns the scripts' answers into
 * media entities, font names, flags and hashes. Text goes in through domFromXMLString for reading,
 * or through the update methods together with a map of replaced media; a failed read gives an
 * empty result and an error that can carry the script's exception. Several tests share one parser
 * built on the default scripts, so a read must leave nothing behind that a later one notices.
 * Others build a small script bundle of their own to control the answers exactly.
 */
#include <app/library/kevra_xml_parser_factory.h>
#include <app/library/tarn_kdom_xml_parser.h>

#include <app/foundation/values/js_exception.h>

#include <platform/base/assert.h>
#include <platform/js/context.h>

#include "kdom_script_bundle.h"

#include "fixture_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace {

using E = QVKevraDOMMediaEntity;

// Built on the first call and kept for the rest of the run, so later tests do not load the scripts
// again.
std::shared_ptr<QVTarnKDOMXMLParser> sharedParser()
{
    static auto parser = std::make_shared<QVTarnKDOMXMLParser>();
    return parser;
}

// Gives null at whichever step fails: no entry under the key, an entry that holds something other
// than std::any, or an any of another type, since the pointer form of any_cast does not throw. The
// result points into the any, so keep the error alive while using it.
const QVJSException* exceptionOf(const Error& error)
{
    const auto* value = error.value(kQVKevraXMLExceptionErrorKey);
    const auto* any = value ? std::get_if<std::any>(value) : nullptr;
    return any ? std::any_cast<QVJSException>(any) : nullptr;
}

TEST(ScriptExceptionRecord, ReadsTheContextsPendingException)
{
    platform::js::Context context;
    EXPECT_FALSE(qv_lastJSException(context));

    // The two leading line breaks put the throw on the third line, which shows that the reported
    // line counts from 1.
    EXPECT_FALSE(context.evaluate("\n\nthrow new RangeError('too far');", "range.js"));
    auto thrown = qv_lastJSException(context);
    ASSERT_TRUE(thrown);
    EXPECT_EQ(thrown->name(), "RangeError");
    EXPECT_EQ(thrown->message(), "too far");
    EXPECT_EQ(thrown->line(), 3);
    EXPECT_GT(thrown->column(), 0);
    EXPECT_TRUE(qv_lastJSException(context)) << "reading it leaves it pending";

    // A script may throw any value. A bare string has no name and no position, so the name is
    // empty, the line is -1, and the string itself is kept as the exception object.
    EXPECT_FALSE(context.evaluate("throw 'just text';"));
    auto text = qv_lastJSException(context);
    ASSERT_TRUE(text);
    EXPECT_FALSE(text->name());
    EXPECT_EQ(text->line(), -1);
    EXPECT_EQ(text->exceptionObject(), platform::foundation::PropertyValue("just text"));
}

TEST(TarnKDOMXMLParser, ReadsMediaFontsAndSoundFacts)
{
    auto dom = sharedParser()->domFromXMLString(fixture("brio.xml"));
    ASSERT_TRUE(dom);
    // A converted page entity stands for a single page, so doc.pdf used for pages 1 and 3 appears
    // twice, differing only in the last argument.
    const std::vector<E> contained {
        E(QVKevraDOMMediaEntityTypeSound, std::nullopt, "501", "https://media.test/bg.mp3", "https://media.test/bg.mp3"),
        E(QVKevraDOMMediaEntityTypeLogo, std::nullopt, std::nullopt, "https://media.test/logo.png", "https://media.test/logo.png"),
        E(QVKevraDOMMediaEntityTypeImage, "i1", "601", "https://media.test/a.png", "https://media.test/a.png"),
        E(QVKevraDOMMediaEntityTypeConvertedPage, "p1", "701", "https://media.test/doc.pdf", "https://media.test/doc.pdf", 1),
        E(QVKevraDOMMediaEntityTypeConvertedPage, "p1", "701", "https://media.test/doc.pdf", "https://media.test/doc.pdf", 3),
        E(QVKevraDOMMediaEntityTypeSWF, "s1", "801", "https://media.test/anim.swf", "https://media.test/anim.swf"),
        E(QVKevraDOMMediaEntityTypeVideo, "v2", "901", "https://media.test/clip.mp4", "https://media.test/clip.mp4"),
        E(QVKevraDOMMediaEntityTypeSound, std::nullopt, "502", "https://media.test/voice.mp3", "https://media.test/voice.mp3"),
    };
    // The scripts report kinds in the order they meet them; the parser keeps that order.
    auto sorted = [](std::vector<E> list) {
        // Only the kind is compared and the sort is stable, so the order between kinds is ignored
        // while the order within a kind still has to match: page 1 before page 3, bg.mp3 before
        // voice.mp3.
        std::stable_sort(list.begin(), list.end(), [](const E& a, const E& b) { return a.kind() < b.kind(); });
        return list;
    };
    EXPECT_EQ(sorted(dom->containedMediaEntities()), sorted(contained));
    // An external video has no URL; its service id fills both the resource id and the local name.
    EXPECT_EQ(dom->externalMediaEntities(), (std::vector<E> { E(QVKevraDOMMediaEntityTypeYouTube, "v1", "dQw4w9WgXcQ", std::nullopt, "dQw4w9WgXcQ") }));
    EXPECT_EQ(dom->fontFileNames(), (std::vector<std::string> { "fonts/raleway.ttf", "fonts/raleway-italic.ttf" }));
    EXPECT_TRUE(dom->hasBackgroundAudio());
    EXPECT_TRUE(dom->hasVoiceOver());
    ASSERT_TRUE(dom->brioContentHash());
    EXPECT_EQ(dom->brioContentHash()->size(), 8u);
    EXPECT_FALSE(dom->isStub() || dom->syncedOID() || dom->syncedTitle() || dom->syncedChecksum());
}

// The same text must give the same checksum on a second read, and one changed letter must give
// another, so the value depends on the text alone and not on what the shared parser read earlier.
TEST(TarnKDOMXMLParser, ChecksIsTheCRC32OfTheTextAsGiven)
{
    auto parser = sharedParser();
    EXPECT_EQ(parser->domFromXMLString("<kevra/>")->checksum(), "4b04e604");
    EXPECT_EQ(parser->domFromXMLString("<kevra/>")->checksum(), "4b04e604");
    EXPECT_NE(parser->domFromXMLString("<kevrb/>")->checksum(), "4b04e604");
    auto plain = parser->domFromXMLString("<kevra/>");
    EXPECT_FALSE(plain->hasBackgroundAudio() || plain->hasVoiceOver());
    EXPECT_TRUE(plain->mediaEntities().empty());
}

TEST(TarnKDOMXMLParser, ReportsAFailedReadWithTheScriptsException)
{
    Error error;
    // The closing tag does not match zObjects, so the script throws; the caller gets code -2 with
    // the SyntaxError stored in the error's user info.
    EXPECT_FALSE(sharedParser()->domFromXMLString("<kevra><zObjects></kevra>", &error));
    EXPECT_TRUE(error.matches(kQVKevraXMLParserErrorDomain, -2));
    const QVJSException* exception = exceptionOf(error);
    ASSERT_NE(exception, nullptr);
    EXPECT_EQ(exception->name(), "SyntaxError");

    // The next good read reports nothing of it.
    Error untouched("untouched", 1);
    // The error is written only on failure. Starting it with a recognisable value makes a stray
    // write on success visible.
    EXPECT_TRUE(sharedParser()->domFromXMLString("<kevra/>", &untouched));
    EXPECT_TRUE(untouched.matches("untouched", 1));
}

TEST(TarnKDOMXMLParser, FollowsTheScriptsAnswersAsTheyStand)
{
    // These scripts replace the default ones. The parse step only wraps the text, so getKevraInfo
    // can pick its answer by the text it was given, and the update step joins the text and its
    // media argument with a bar so the test can see exactly what was passed in.
    KDOMScriptBundle bundle(R"(
        function parseXmlToKevraDom(text) { return { kevra: { text: text } }; }
        function getKevraInfo(kevra) {
            if (kevra.text === 'string') return 'not an object';
            return { fonts: ['a.ttf'], hasBackgroundSound: false, hasVoiceOver: true, brioContentHash: 'h',
                mediaAssets: {
                    'image': [ { objectId: 'i', onlineAssetId: '1', onlineAssetUrl: null }, { objectId: 'j', onlineAssetId: '2', onlineAssetUrl: '' } ],
                    'spreadsheet': [ { objectId: 'x', onlineAssetId: '3', onlineAssetUrl: 'https://media.test/x.xls' } ],
                    'pdf': [ { objectId: 'p', onlineAssetId: '4', onlineAssetUrl: 'https://media.test/d.pdf', pageNumbers: [2, 5] } ],
                    'video/youtube': [ { objectId: 'y', onlineAssetId: 'abc', onlineAssetUrl: null }, { objectId: 'z', onlineAssetId: null, onlineAssetUrl: 'u' } ] } };
        }
        function updateUploadedMediaEntities(kevra, media) { return { xml: kevra.text + '|' + media, contentHash: 7 }; }
    )");
    QVTarnKDOMXMLParser parser(bundle.bundle());
    auto dom = parser.domFromXMLString("doc");
    ASSERT_TRUE(dom);
    // Only the pdf entry survives, as one entity for each of pages 2 and 5. Image i has a null URL
    // and is dropped, and the spreadsheet is dropped in spite of its URL because its kind is not
    // one the parser maps.
    EXPECT_EQ(dom->containedMediaEntities(),
        (std::vector<E> { E(QVKevraDOMMediaEntityTypeConvertedPage, "p", "4", "https://media.test/d.pdf", "https://media.test/d.pdf", 2),
            E(QVKevraDOMMediaEntityTypeConvertedPage, "p", "4", "https://media.test/d.pdf", "https://media.test/d.pdf", 5) }));
    // External videos go by asset id instead: y is kept without a URL, while z has a URL but a
    // null id and is left out.
    EXPECT_EQ(dom->externalMediaEntities(), (std::vector<E> { E(QVKevraDOMMediaEntityTypeYouTube, "y", "abc", std::nullopt, "abc") }));
    EXPECT_EQ(dom->brioContentHash(), "h");
    EXPECT_TRUE(dom->hasVoiceOver());

    Error error;
    // For this text the script returns a string where an object is expected. The code is -2 as for
    // a thrown exception, but nothing was thrown, so the user info stays empty.
    EXPECT_FALSE(parser.domFromXMLString("string", &error));
    EXPECT_TRUE(error.matches(kQVKevraXMLParserErrorDomain, -2));
    EXPECT_EQ(exceptionOf(error), nullptr);
    EXPECT_TRUE(error.userInfo().empty());

    std::string hash;
    auto rewritten = parser.updateXMLWithMediaEntitiesReturningContentHash("doc",
        { { "https://media.test/a.png", E(QVKevraDOMMediaEntityTypeImage, "i", "9", "https://media.test/b.png", std::nullopt) } }, &hash);
    // The map reaches the script as JSON text keyed by the old URL, with the missing local name
    // written as null. The script's numeric contentHash 7 comes back as the string "7".
    EXPECT_EQ(rewritten, R"(doc|{"https://media.test/a.png":{"FileName":null,"ResourceId":"9","Url":"https://media.test/b.png"}})");
    EXPECT_EQ(hash, "7");
}

TEST(TarnKDOMXMLParser, RewritesUploadedMediaAndKeepsEveryCharacter)
{
    auto parser = sharedParser();
    // The image is looked up by its old URL, the video by its old service id, as it has no URL.
    const QVKevraDOMMediaEntityMap map {
        { "https://media.test/a.png", E(QVKevraDOMMediaEntityTypeImage, "i1", "1601", "https://cdn.test/a.png", "https://cdn.test/a.png") },
        { "dQw4w9WgXcQ", E(QVKevraDOMMediaEntityTypeYouTube, "v1", "yt-2", std::nullopt, "yt-2") },
    };
    std::string hash;
    auto text = parser->updateXMLWithMediaEntitiesReturningContentHash(fixture("brio.xml"), map, &hash);
    ASSERT_TRUE(text);
    EXPECT_EQ(hash.size(), 8u);
    // Line breaks, quotation marks and backslashes reach the script and come back unchanged.
    EXPECT_NE(text->find("<![CDATA[line one\nline \"two\" \\ end]]>"), std::string::npos) << *text;
    EXPECT_NE(text->find("<string value=\"say &quot;hi&quot; \\ back\"/>"), std::string::npos);

    auto reread = parser->domFromXMLString(*text);
    ASSERT_TRUE(reread);
    // The hash handed back by the rewrite must be the one a fresh read of the new text reports.
    EXPECT_EQ(reread->brioContentHash(), hash);
    bool found = false;
    for (const auto& entity : reread->containedMediaEntities())
        found = found || entity == E(QVKevraDOMMediaEntityTypeImage, "i1", "1601", "https://cdn.test/a.png", "https://cdn.test/a.png");
    EXPECT_TRUE(found);
    EXPECT_EQ(reread->externalMediaEntities().front().localName(), "yt-2");

    std::string untouched = "kept";
    // The unclosed element makes the rewrite fail, and the caller's hash string must then keep its
    // old value.
    EXPECT_FALSE(parser->updateXMLWithMediaEntitiesReturningContentHash("<kevra>", map, &untouched));
    EXPECT_EQ(untouched, "kept");
}

TEST(TarnKDOMXMLParser, ReadsFromManyThreadsOneAtATime)
{
    QVKevraXMLParserFactory factory;
    auto parser = factory.parserForXMLSchemaVersion("2");
    ASSERT_TRUE(parser);
    // The factory hands out one parser for repeated requests, so the threads below really do
    // contend for a single object.
    EXPECT_EQ(parser, factory.parserForXMLSchemaVersion("2"));
    const std::string text = fixture("brio.xml");
    const auto expected = parser->domFromXMLString(text);
    ASSERT_TRUE(expected);
    std::vector<std::thread> threads;
    std::atomic<int> matching { 0 };
    for (int t = 0; t < 4; ++t) {
        // Capturing by reference is sound because the threads are joined before these locals go
        // away. The threads only count, and the check itself runs on the main thread.
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                auto dom = parser->domFromXMLString(text);
                auto rewritten = parser->updateXMLWithMediaEntities(text, {});
                if (dom == expected && rewritten)
                    ++matching;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Four threads with five rounds each make 20, reached only if each round read an equal result
    // and also managed its rewrite.
    EXPECT_EQ(matching.load(), 20);
}

TEST(TarnKDOMXMLParser, AMissingOrBrokenScriptIsABrokenBundle)
{
    KDOMScriptBundle missing("", true);
    EXPECT_THROW(QVTarnKDOMXMLParser(missing.bundle()), platform::base::AssertionFailure);
    // This text is not valid JavaScript, and the constructor must throw at once instead of leaving
    // the failure to the first read.
    KDOMScriptBundle broken("function (", true);
    EXPECT_THROW(QVTarnKDOMXMLParser(broken.bundle()), platform::base::AssertionFailure);
    KDOMScriptBundle empty("function ok() {}", true);
    empty.setConverterScript("");
    EXPECT_THROW(QVTarnKDOMXMLParser(empty.bundle()), platform::base::AssertionFailure);
}

} // namespace
