/*
 * Checks the life of a document under a controller: opened by URL, marked as changed, and closed
 * from its window, by itself or in a pass over all documents. Closing hangs on a verdict callback,
 * so a scripted document answers at once or holds the callback until the test releases it. The
 * fixture declares that document's class to a controller before each test, and its helpers open
 * and close through that controller. A script has to be in place before the close it is meant for,
 * because a document with no script consents.
 */
#include "ui_fixture.h"

#include <platform/ui/document.h>
#include <platform/ui/window.h>
#include <platform/ui/window_controller.h>

#include <deque>

using namespace platform::ui;
using platform::foundation::URL;

namespace {

URL url(const std::string& text)
{
    auto parsed = URL::parse(text);
    EXPECT_TRUE(parsed);
    return *parsed;
}

// A document whose close test answers from a script: each entry answers at once, or, when
// deferred, keeps the verdict for the test to give later.
class ScriptedDocument final : public Document {
public:
    enum class Answer { Consent, Refuse, Defer };

    Expected<void> readFromURL(const URL& from, const std::string&) override
    {
        if (from.path() == "/unreadable")
            return Error("Test", 7);
        return {};
    }
    void makeWindowControllers() override
    {
        // One controller with one window, so closing that window closes the document's last one
        // and brings in the close test.
        auto controller = std::make_shared<WindowController>(Window::create({ 0, 0, 200, 100 }));
        addWindowController(controller);
    }
    void canCloseDocumentWithDelegate(CloseVerdict verdict) override
    {
        ++asked;
        // Each request uses up one entry. With { Refuse, Defer } the first close is refused, the
        // second is held, and a third would find the script empty and consent.
        auto answer = answers.empty() ? Answer::Consent : answers.front();
        if (!answers.empty())
            answers.pop_front();
        if (answer == Answer::Defer)
            pending = std::move(verdict);
        else if (verdict)
            verdict(*this, answer == Answer::Consent);
    }
    void answerPending(bool shouldClose)
    {
        // The member is emptied before the call because the verdict may close this document or
        // lead to another close test. A verdict deferred during the call is then kept, not wiped
        // afterwards. Call this only while a deferred verdict is held.
        auto verdict = std::move(pending);
        pending = nullptr;
        verdict(*this, shouldClose);
    }

    std::deque<Answer> answers;
    CloseVerdict pending;
    // Counts requests, not answers: a deferred one counts as soon as it is made.
    int asked = 0;
};

DocumentClass scriptedClass()
{
    return { "ScriptedDocument", [] { return std::make_shared<ScriptedDocument>(); },
        [](const URL& candidate) { return candidate.scheme() == "test"; } };
}

class DocumentTest : public UITest {
protected:
    void SetUp() override
    {
        UITest::SetUp();
        controller = DocumentController::create();
        controller->declareDocumentType("org.example.test", scriptedClass());
    }

    // Returns what the callback stored, so it relies on the callback running before the open call
    // returns. The result is null if the open failed or gave a document of another class.
    std::shared_ptr<ScriptedDocument> open(const std::string& text)
    {
        std::shared_ptr<ScriptedDocument> opened;
        controller->openDocumentWithContentsOfURL(url(text), true, [&](const std::shared_ptr<Document>& document, bool, const std::optional<Error>& error) {
            EXPECT_FALSE(error);
            opened = std::dynamic_pointer_cast<ScriptedDocument>(document);
        });
        return opened;
    }

    // Empty means the pass is still waiting for a document. The value is copied out on return, so
    // a later answer never reaches the caller; a test that needs it passes its own callback to the
    // controller.
    std::optional<bool> closeAll()
    {
        // A deferred document answers after this returns, so the answer has a home of its own.
        auto result = std::make_shared<std::optional<bool>>();
        controller->closeAllDocumentsWithDelegate([result](bool didCloseAll) { *result = didCloseAll; });
        return *result;
    }

    std::shared_ptr<DocumentController> controller;
};

TEST_F(DocumentTest, OpensByTypeOnceAndReportsWhatCannotBeOpened)
{
    auto first = open("test:///a");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->fileType(), "org.example.test");
    EXPECT_EQ(first->displayName(), "a");
    ASSERT_EQ(first->windowControllers().size(), 1u);
    EXPECT_TRUE(first->windowControllers()[0]->window()->isVisible());

    bool wasOpen = false;
    controller->openDocumentWithContentsOfURL(url("test:///a"), false, [&](const std::shared_ptr<Document>& document, bool alreadyOpen, const auto&) {
        EXPECT_EQ(document, first);
        wasOpen = alreadyOpen;
    });
    EXPECT_TRUE(wasOpen);

    struct Case {
        const char* url;
        std::string domain;
        long code;
    };
    // The first case fails for want of a class, the second in readFromURL, whose domain and code
    // must arrive unchanged.
    for (const Case& c : { Case { "other:///a", kDocumentErrorDomain, kDocumentErrorUnknownType }, Case { "test:///unreadable", "Test", 7 } }) {
        std::optional<Error> failure;
        controller->openDocumentWithContentsOfURL(url(c.url), true, [&](const std::shared_ptr<Document>& document, bool, const std::optional<Error>& error) {
            EXPECT_FALSE(document) << c.url;
            failure = error;
        });
        ASSERT_TRUE(failure) << c.url;
        EXPECT_TRUE(failure->matches(c.domain, c.code)) << c.url << ": " << failure->description();
    }
    // After two opens of the same URL and two failures one document is listed: a repeat adds none,
    // and a failed open leaves none behind.
    EXPECT_EQ(controller->documents().size(), 1u);
    EXPECT_EQ(controller->documentForURL(url("test:///a")), first);
    EXPECT_FALSE(controller->documentForURL(url("test:///b")));
}

TEST_F(DocumentTest, ChangeCountIsTheRecordOfUnsavedChanges)
{
    auto document = open("test:///a");
    document->updateChangeCount(DocumentChange::Done);
    document->updateChangeCount(DocumentChange::Done);
    // Two changes done and one undone still leave one unsaved, so the document counts as changed
    // until Cleared drops the rest.
    document->updateChangeCount(DocumentChange::Undone);
    EXPECT_TRUE(document->hasUnautosavedChanges());
    document->updateChangeCount(DocumentChange::Cleared);
    EXPECT_FALSE(document->hasUnautosavedChanges());
    EXPECT_FALSE(document->isDocumentEdited());
}

TEST_F(DocumentTest, ClosingItsLastWindowClosesTheDocument)
{
    auto document = open("test:///a");
    // Stays open throughout, to show that closing one document takes only that one off the
    // controller's list.
    auto other = open("test:///b");
    std::vector<std::string> heard;
    auto observation = observeNotifications(notifications::WindowWillClose, nullptr, [&](const Notification&) { heard.push_back("willClose"); });
    // The document is named once it is no longer open.
    auto closed = observeNotifications(notifications::DocumentDidClose, nullptr, [&](const Notification& n) {
        EXPECT_EQ(n.object, document);
        EXPECT_FALSE(controller->documentForURL(url("test:///a")));
        heard.push_back("didClose");
    });

    document->windowControllers()[0]->window()->performClose();
    EXPECT_EQ(heard, (std::vector<std::string> { "willClose", "didClose" }));
    document->close();
    EXPECT_EQ(heard.size(), 2u) << "closing twice does nothing";
    EXPECT_TRUE(document->isClosed());
    EXPECT_TRUE(document->windowControllers().empty());
    ASSERT_EQ(controller->documents().size(), 1u);
    EXPECT_EQ(controller->documents()[0], other);
    EXPECT_FALSE(controller->documentForURL(url("test:///a")));
}

TEST_F(DocumentTest, ClosingTheLastWindowAsksTheDocumentWhichMayAnswerLater)
{
    using Answer = ScriptedDocument::Answer;
    auto document = open("test:///a");
    // Held here because the document lets go of its window controllers when it closes, and the
    // window is still examined after that.
    auto window = document->windowControllers()[0]->window();
    EXPECT_EQ(window->windowController()->document(), document) << "a window given to its controller is linked too";

    document->answers = { Answer::Refuse, Answer::Defer };
    window->performClose();
    EXPECT_EQ(document->asked, 1);
    EXPECT_FALSE(window->isClosed()) << "a refusal keeps the window";
    EXPECT_FALSE(document->isClosed());

    window->performClose();
    EXPECT_FALSE(window->isClosed()) << "still waiting for the answer";
    document->answerPending(true);
    EXPECT_TRUE(window->isClosed());
    EXPECT_TRUE(document->isClosed());
    EXPECT_TRUE(controller->documents().empty());

    // A window the document no longer lists closes without asking it.
    auto other = open("test:///b");
    auto controllerOfB = other->windowControllers()[0];
    other->removeWindowController(controllerOfB);
    EXPECT_FALSE(controllerOfB->document());
    // Had the document been asked, this refusal would have kept the window open, so the closed
    // window shows that it was not.
    other->answers = { Answer::Refuse };
    controllerOfB->window()->performClose();
    EXPECT_TRUE(controllerOfB->window()->isClosed());
    EXPECT_EQ(other->asked, 0);
    // Nothing of the test may outlive it: the process's statics go before the controller.
    other->close();
}

TEST_F(DocumentTest, CloseAllWaitsForEachAnswerAndStopsAtARefusal)
{
    using Answer = ScriptedDocument::Answer;
    auto a = open("test:///a");
    auto b = open("test:///b");
    auto c = open("test:///c");
    // b refuses, later; its second test consents, later too.
    b->answers = { Answer::Defer, Answer::Defer };

    // The pass goes one document at a time: a has no script, consents and is closed at once, b
    // holds its verdict, and c is not asked until b has answered.
    auto first = closeAll();
    EXPECT_FALSE(first) << "the pass waits for b";
    EXPECT_TRUE(a->isClosed());
    EXPECT_EQ(c->asked, 0);
    b->answerPending(false);
    EXPECT_FALSE(b->isClosed());
    EXPECT_EQ(c->asked, 0) << "the pass ends at the refusal";
    EXPECT_FALSE(c->isClosed());

    std::optional<bool> second;
    // Calls the controller directly, since this answer comes only after the call has returned.
    controller->closeAllDocumentsWithDelegate([&](bool didCloseAll) { second = didCloseAll; });
    EXPECT_FALSE(second);
    // Copied first, because answerPending empties the member. Once b consents, c consents at once
    // too, so the whole pass finishes inside that call.
    auto verdict = b->pending;
    b->answerPending(true);
    verdict(*b, false); // a late second answer changes nothing
    ASSERT_TRUE(second);
    EXPECT_TRUE(*second);
    EXPECT_TRUE(b->isClosed());
    EXPECT_TRUE(c->isClosed());
    EXPECT_TRUE(controller->documents().empty());
    EXPECT_EQ(closeAll(), std::optional<bool>(true)) << "nothing left to close";
}

TEST_F(DocumentTest, TheDefaultCloseTestRefusesWhileThereAreUnsavedChanges)
{
    // A plain Document, so the built-in close test runs and not the scripted one. It was not
    // opened from a URL, so it is added by hand for the pass over all documents to find it.
    auto document = std::make_shared<Document>();
    controller->addDocument(document);
    document->updateChangeCount(DocumentChange::Done);
    document->performClose();
    EXPECT_FALSE(document->isClosed());
    EXPECT_EQ(closeAll(), std::optional<bool>(false));
    document->updateChangeCount(DocumentChange::Cleared);
    document->performClose();
    EXPECT_TRUE(document->isClosed());
    document->canCloseDocumentWithDelegate(nullptr); // no verdict asked for: nothing happens
}

} // namespace
