/*
 * Walks the real program through one sign-out and the sign-in after it, judging the result by
 * screen pictures, window lists and the service's own files. The steps form one chain: the second
 * suspends the service process and it stays suspended until the fourth, so the edit cannot be
 * delivered in between. The cards, the main window, the service's process id and the revision read
 * before typing are passed along in the test's local variables. A failed step does not end the
 * test, so later steps check what they need.
 */
#include "walk_fixture.h"

namespace {

// Signing out while an edit has not reached the service: the user hears that it waits and is
// kept, may stay signed in, and once signed in again the edit is sent. A sign-in the service
// does not answer ends by Escape.
class SigningOut : public Walk {
protected:
    // Set before SetUp, which empties and recreates this folder; with one folder per parameter,
    // neither variant deletes the other's pictures.
    SigningOut() { m_output = kOutputs / (GetParam() ? "sign-out-openbox" : "sign-out-bare"); }

    // Opens the account menu and chooses its one item, "Sign out".
    void chooseSignOut()
    {
        const auto field = searchField();
        ASSERT_TRUE(field) << "no toolbar to find the account menu in";
        const Rect area = mainArea();
        const Picture before = m_x->shot();
        m_x->click(area.x + 8 + 28 + 60, field->midY());
        std::optional<Rect> menu;
        ASSERT_TRUE(waitFor(
            [&] {
                // Looks only below the toolbar, starting 2 pixels under the search field, so a
                // changed look of the clicked button is not taken for the menu. A difference less
                // than one 22-pixel row high does not count yet.
                menu = m_x->shot().differenceBounds(before, { area.x, field->bottom() + 2, area.width / 2, 200 });
                return menu && menu->height >= 22;
            },
            kAnswer))
            << "clicking the account button opened no menu under it";
        pauseUntilStill(*menu);
        // The middle of the first row, 4 pixels of margin and half of 22: a menu at y 100 is
        // clicked at 115.
        m_x->click(menu->x + 40, menu->y + 4 + 11);
    }
};

TEST_P(SigningOut, WithAnEditNotSentItSaysSoFirstAndTheEditIsSentAfterTheNextSignIn)
{
    std::vector<Rect> cards;
    std::optional<TopWindow> main;
    step("sign in with the demo account", [&] {
        ASSERT_NO_FATAL_FAILURE(signInPastTheTerms());
        ASSERT_TRUE(waitFor([&] { return (cards = drawnCards()).size() == 3; }, kAnswer)) << "the dashboard shows " << cards.size() << " cards";
        main = mainWindow();
    });
    // An ASSERT inside a step leaves only that step's lambda, so the test has to stop here itself;
    // later steps use cards[0] and main unchecked.
    if (cards.empty() || !main)
        return;

    // Window title to folder name in the service's store. It also tells an editor window from the
    // others, whichever kevra the first card shows.
    const std::map<std::string, std::string> oids { { "Quarterly review", "demo2" }, { "Field trip", "demo3" }, { "Welcome to Kevra", "demo1" } };
    std::string revisionFile, revisionBefore;
    std::optional<pid_t> service;
    step("edit a kevra while the service does not answer", [&] {
        service = servicePid(m_run->serviceFolder());
        ASSERT_TRUE(service) << "kevra-service is not running";
        // SIGSTOP suspends the process without ending it, so requests stay unanswered instead of
        // being refused.
        ASSERT_EQ(::kill(*service, SIGSTOP), 0);
        const auto first = shown(cards[0]);
        ASSERT_TRUE(first);
        const Rect thumbnail = thumbnailOf(*first);
        m_x->doubleClick(thumbnail.x + 60, thumbnail.y + 40);
        std::optional<TopWindow> editor;
        ASSERT_TRUE(waitFor([&] { return (editor = windowWhere([&](const TopWindow& w) { return oids.count(w.title) > 0; })).has_value(); }, kStart))
            << "double-clicking the first card opened no editor window";
        revisionFile = (m_run->serviceFolder() / "kevras" / oids.at(editor->title) / "revision").string();
        // Read from disk, which works while the service is suspended, and before typing, so it is
        // the revision without the edit.
        revisionBefore = readAll(revisionFile);
        const Rect page = editor->frame;
        ASSERT_TRUE(waitFor([&] { return showsEditorPage(page); }, kStart)) << "the editor window shows no editor page";
        pauseUntilStill(page);
        const Picture loaded = m_x->shot(page);
        m_x->click(page.midX(), page.y + page.height * 2 / 3);
        m_x->type(" Not sent yet");
        // In a window of 1000 x 800 this share is 400 pixels.
        ASSERT_TRUE(waitFor([&] { return m_x->shot(page).differingShare(loaded, page) > 0.0005; }, kAnswer)) << "typing changed nothing";
        pauseUntilStill(page);
        m_x->press("w", { "ctrl" });
        ASSERT_TRUE(waitFor([&] { return !windowWhere([&](const TopWindow& w) { return w.id == editor->id; }).has_value(); }, kStart))
            << "Ctrl+W did not close the editor window";
        pauseUntilStill();
    });

    step("signing out says that the edit waits; Escape keeps the user signed in, Sign Out goes on", [&] {
        ASSERT_NO_FATAL_FAILURE(chooseSignOut());
        std::optional<TopWindow> alert;
        ASSERT_TRUE(waitFor([&] { return (alert = transientOf(main->id)).has_value(); }, kAnswer))
            << "signing out with an edit not sent said nothing";
        pauseUntilStill(alert->frame);
        m_x->shot(alert->frame).writePNG(m_output / "not-sent-yet.png");
        if (underWindowManager())
            expectWindowsNamedAndTyped("with the sign-out's alert");
        m_x->press("Escape");
        ASSERT_TRUE(waitFor([&] { return !transientOf(main->id).has_value(); }, kAnswer)) << "Escape left the alert open";
        pauseUntilStill();
        EXPECT_TRUE(loginFields().empty()) << "Escape signed out";
        EXPECT_EQ(drawnCards().size(), 3u);

        ASSERT_NO_FATAL_FAILURE(chooseSignOut());
        ASSERT_TRUE(waitFor([&] { return transientOf(main->id).has_value(); }, kAnswer)) << "the second sign-out said nothing";
        pauseUntilStill(transientOf(main->id)->frame);
        // "Sign Out" is the alert's default button.
        m_x->press("Return");
        ASSERT_TRUE(waitFor([&] { return loginFields().size() == 2; }, kAnswer)) << "Sign Out did not bring the login window back";
    });

    step("signing in while the service does not answer, Escape ends the wait and brings the form back", [&] {
        ASSERT_NO_FATAL_FAILURE(signIn());
        ASSERT_TRUE(waitFor([&] { return loginFields().empty(); }, kAnswer)) << "Return did not start the sign-in";
        // The spinner turns as long as the service keeps the request.
        testing::e2e::pauseFor(1500ms);
        ASSERT_TRUE(loginFields().empty()) << "the sign-in ended by itself while the service did not answer";
        m_x->press("Escape");
        ASSERT_TRUE(waitFor([&] { return loginFields().size() == 2; }, kAnswer)) << "Escape did not end the sign-in";
        pauseUntilStill();
        m_x->shot(mainArea()).writePNG(m_output / "sign-in-ended-by-escape.png");
        EXPECT_TRUE(drawnCards().empty());
    });

    step("signed in again with the service back, the kept edit is sent", [&] {
        // Comes before the ASSERT below, so the service resumes even if the edit step failed
        // early.
        if (service)
            ::kill(*service, SIGCONT);
        ASSERT_FALSE(revisionFile.empty());
        // The form kept what was typed, and the keyboard is in it.
        m_x->press("Return");
        ASSERT_TRUE(waitFor([&] { return drawnCards().size() == 3; }, kStart)) << "signing in again showed no cards";
        // readAll gives an empty string for a file it cannot open, which would also differ from
        // the old revision; only new, non-empty text counts.
        EXPECT_TRUE(waitFor([&] { return readAll(revisionFile) != revisionBefore && !readAll(revisionFile).empty(); }, kStart))
            << "the service still holds revision " << revisionBefore << " of the kevra edited before the sign-out";
    });
    if (service)
        ::kill(*service, SIGCONT);
}

INSTANTIATE_TEST_SUITE_P(, SigningOut, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "UnderOpenbox" : "BareServer"; });

} // namespace
