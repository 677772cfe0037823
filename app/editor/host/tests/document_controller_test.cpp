/*
 * Checks how the document controller turns a local id and canvas parameters into a kevra URL, and
 * how it uses such a URL to find, open and close documents. The plain tests call static functions
 * and a value type; the fixture tests each get a new controller, with a fake document class
 * registered before the test body runs. Control goes from parameters to URL, from URL to type,
 * from type to document class, and from there to an open document that a later request with the
 * same local id must reach again.
 */
#include "support/kevra_fakes.h"

#include <app/editor/host/document_controller.h>

#include <app/foundation/values/url_helpers.h>

#include <gtest/gtest.h>

using platform::foundation::URL;

namespace {

constexpr const char* kKevraType = "com.example.kevra.document";

// The text must parse, as the result is dereferenced. It is also the failure message, which tells
// one entry of a table of URLs from the next.
URL url(const std::string& text)
{
    auto parsed = URL::parse(text);
    EXPECT_TRUE(parsed) << text;
    return *parsed;
}

// Claims a URL by its scheme alone, so path and query play no part in the type it gets. The
// factory makes a new document on each call, which is why a repeated open that returns the same
// pointer proves a lookup.
platform::ui::DocumentClass fakeKevraClass()
{
    return { "FakeKevraDocument", [] { return std::make_shared<FakeKevraDocument>(); },
        [](const URL& candidate) { return candidate.scheme() == "kevra"; } };
}

class QVDocumentControllerTest : public ::testing::Test {
protected:
    // The controller member is built with the fixture, before SetUp runs, so the class is
    // registered after the controller exists. Registration is static and is repeated for each test
    // of the fixture.
    void SetUp() override { QVDocumentController::registerKevraDocumentClass(fakeKevraClass(), kKevraType); }

    std::shared_ptr<QVDocumentController> controller = QVDocumentController::create();
};

TEST(QVDocumentControllerURL, TheFullFormKeepsItsFieldOrderAndEncodesEveryValue)
{
    auto plain = QVDocumentController::urlForOpeningKevraWithLocalID("abc", QVShowCanvasParams::paramsForOpeningKevraInMode(QVCanvasOpenModeEdit));
    // Missing parameters still give a field, written as the bare text (null). The form below,
    // which takes a mode and a guest flag, leaves editorParams out altogether.
    EXPECT_EQ(plain.absoluteString(), "kevra:///open?local_id=abc&mode=1&is_guest=0&editorParams=(null)");
    EXPECT_EQ(QVDocumentController::urlForOpeningKevraWithLocalIDInMode("abc", 4, true).absoluteString(), "kevra:///open?local_id=abc&mode=4&is_guest=1");

    // A local id or parameters holding the query's own separators cannot add or replace fields.
    auto tricky = QVDocumentController::urlForOpeningKevraWithLocalID("a&mode=9 b", QVShowCanvasParams(2, true, std::string("x=1 y&is_guest=0")));
    // Reading the query back shows the values survive a round trip. Unencoded, the id "a&mode=9 b"
    // would split at the ampersand and yield a second mode field, and the parameters would yield a
    // second is_guest.
    auto fields = qv_parameterDictionary(tricky);
    EXPECT_EQ(fields.size(), 4u) << tricky.absoluteString();
    EXPECT_EQ(fields["local_id"], "a&mode=9 b");
    EXPECT_EQ(fields["mode"], "2");
    EXPECT_EQ(fields["is_guest"], "1");
    EXPECT_EQ(fields["editorParams"], "x=1 y&is_guest=0");
    EXPECT_EQ(tricky.absoluteString().find(' '), std::string::npos);
}

TEST(QVShowCanvasParams, EqualityDescriptionAndHash)
{
    const QVShowCanvasParams base(1, false, std::nullopt);
    struct Case {
        QVShowCanvasParams other;
        bool equal;
    };
    // Each unequal case differs from base in one field only, so a comparison that skipped a field
    // would fail on exactly one row.
    for (const auto& [other, equal] : { Case { QVShowCanvasParams(1, false, std::nullopt), true }, Case { QVShowCanvasParams(2, false, std::nullopt), false },
             Case { QVShowCanvasParams(1, true, std::nullopt), false }, Case { QVShowCanvasParams(1, false, std::string("p")), false } }) {
        EXPECT_EQ(base.isEqualToParams(other), equal) << other.description();
        // Equal values must hash alike; unequal ones may collide, so their hashes are not
        // compared.
        if (equal) {
            EXPECT_EQ(base.hash(), other.hash());
        }
    }
    EXPECT_EQ(QVShowCanvasParams(2, true, std::string("p")), QVShowCanvasParams(2, true, std::string("p")));
    EXPECT_NE(QVShowCanvasParams(2, true, std::string("p")), QVShowCanvasParams(2, true, std::string("q")));
    EXPECT_EQ(base.description(), "openMode: 1, isGuest: NO, editorParams: (null)");
    auto follow = QVShowCanvasParams::paramsForFollowingPresentation();
    EXPECT_EQ(follow.description(), "openMode: 4, isGuest: YES, editorParams: (null)");
}

TEST_F(QVDocumentControllerTest, FindsTheOpenDocumentByLocalIDAlone)
{
    auto open = openKevraDocument(*controller, "abc", QVCanvasOpenModeEdit);
    // An id that merely begins with "abc" must not be mistaken for it; the "ab" row below tests
    // the opposite direction.
    openKevraDocument(*controller, "abcd", QVCanvasOpenModeEdit);
    struct Case {
        std::string url;
        bool finds;
    };
    // A match needs the kevra scheme, the open path, a local_id and a mode field. The mode's value
    // does not count: the document was opened for editing, yet mode 4 and mode 0 both find it,
    // while a URL without any mode does not.
    for (const auto& [text, finds] : {
             Case { QVDocumentController::urlForOpeningKevraWithLocalIDInMode("abc", 4, true).absoluteString(), true },
             Case { "kevra:///open?local_id=abc&mode=0&editorParams=zzz", true },
             Case { "kevra:///open?local_id=abc", false },
             Case { "kevra:///open?mode=1", false },
             Case { "kevra:///close?local_id=abc&mode=1", false },
             Case { "https://example.com/open?local_id=abc&mode=1", false },
             Case { "kevra:///open?local_id=ab&mode=1", false },
         }) {
        auto found = controller->documentForURL(url(text));
        EXPECT_EQ(found == open, finds) << text;
        if (!finds && found) {
            EXPECT_NE(found, open) << text;
        }
    }
    EXPECT_EQ(controller->kevraDocumentForLocalID("abc"), open);
    EXPECT_FALSE(controller->kevraDocumentForLocalID("zz"));
}

TEST_F(QVDocumentControllerTest, OtherURLsGetThePlatformsAnswers)
{
    auto plain = std::make_shared<platform::ui::Document>();
    // A document that is no kevra document is still found by its file URL.
    plain->setFileURL(url("file:///tmp/notes.txt"));
    controller->addDocument(plain);
    EXPECT_EQ(controller->documentForURL(url("file:///tmp/notes.txt")), plain);

    auto type = controller->typeForContentsOfURL(url("https://example.com/a"));
    ASSERT_FALSE(type);
    EXPECT_TRUE(type.error().matches(platform::ui::kDocumentErrorDomain, platform::ui::kDocumentErrorUnknownType));
    EXPECT_FALSE(controller->documentClassForType("public.plain-text"));
}

TEST_F(QVDocumentControllerTest, OpensAKevraURLOnceWhateverModeItIsAskedIn)
{
    auto type = controller->typeForContentsOfURL(url("kevra:///open?local_id=abc&mode=1"));
    ASSERT_TRUE(type);
    EXPECT_EQ(*type, kKevraType);
    ASSERT_TRUE(controller->documentClassForType(kKevraType));
    EXPECT_EQ(controller->documentClassForType(kKevraType)->name, "FakeKevraDocument");
    // A class with an empty name is not taken into the registry, so looking up its type gives
    // nothing.
    QVDocumentController::registerKevraDocumentClass({ "", nullptr, nullptr }, "com.example.nameless");
    EXPECT_FALSE(QVDocumentController::kevraDocumentClassForType("com.example.nameless"));

    // The handler writes to locals of this lambda and the pair is returned straight after the
    // call, so the controller has to answer before openDocumentWithContentsOfURL returns.
    auto openURL = [&](const QVShowCanvasParams& params) {
        std::shared_ptr<platform::ui::Document> opened;
        bool wasOpen = false;
        controller->openDocumentWithContentsOfURL(QVDocumentController::urlForOpeningKevraWithLocalID("abc", params), false,
            [&](const std::shared_ptr<platform::ui::Document>& document, bool alreadyOpen, const std::optional<Error>& error) {
                EXPECT_FALSE(error);
                opened = document;
                wasOpen = alreadyOpen;
            });
        return std::make_pair(opened, wasOpen);
    };
    auto [first, firstWasOpen] = openURL(QVShowCanvasParams::paramsForOpeningKevraInMode(QVCanvasOpenModeEdit));
    ASSERT_TRUE(std::dynamic_pointer_cast<FakeKevraDocument>(first));
    EXPECT_FALSE(firstWasOpen);
    // These parameters give mode 4 and guest 1 where the first URL had mode 1 and guest 0, so the
    // two URLs differ in all but the local id.
    auto [again, againWasOpen] = openURL(QVShowCanvasParams::paramsForFollowingPresentation());
    EXPECT_EQ(again, first);
    EXPECT_TRUE(againWasOpen);
    EXPECT_EQ(controller->documents().size(), 1u);
}

TEST_F(QVDocumentControllerTest, CloseAllReportsTrueOnlyWhenEveryDocumentClosed)
{
    auto clean = openKevraDocument(*controller, "a");
    auto dirty = openKevraDocument(*controller, "b");
    // Marks the document as changed, which makes the first close-all answer false. Clearing the
    // change before the second call lets that one answer true.
    dirty->updateChangeCount(platform::ui::DocumentChange::Done);
    std::vector<bool> results;
    controller->closeAllDocumentsWithCompletionHandler([&](bool allClosed) { results.push_back(allClosed); });
    dirty->updateChangeCount(platform::ui::DocumentChange::Cleared);
    controller->closeAllDocumentsWithCompletionHandler([&](bool allClosed) { results.push_back(allClosed); });
    // Two entries for two calls also show that each handler ran exactly once, without the main
    // loop being run in between.
    EXPECT_EQ(results, (std::vector<bool> { false, true }));
    EXPECT_TRUE(clean->isClosed());
    EXPECT_TRUE(controller->documents().empty());
}

} // namespace
