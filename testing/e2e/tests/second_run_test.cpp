/*
 * Walks the program through renaming, deleting, editing and copying kevras in its window, ends it,
 * starts it again on the same home and compares what the service lists before and after. After a
 * change in the window, the service's own list is polled until it agrees, so both sides are
 * checked. The steps depend on their order and hand results on through `cards`, `oldTitle`,
 * `deleted` and `left`. The list stored in `left` at the end of the fourth step is what the second
 * run is held to.
 */
#include "walk_fixture.h"

#include <testing/e2e/service_listing.h>

namespace {

// Two days of `make run`: the program renames, deletes, edits and creates synced kevras, and
// quits; `make run` again on the same home starts kevra-service on the same folder, which lists
// exactly what the first run left, and the program shows as many cards, with nothing old back.
class SecondRun : public Walk {
protected:
    SecondRun() { m_output = kOutputs / "second-run"; }
    fs::path runHome() const override { return m_home.path(); }

    // Asks through whatever `m_run` holds at the time, so after the restart the same call reaches
    // the second run's service. Callers treat an empty result as no answer.
    std::optional<std::vector<testing::e2e::ListedKevra>> listed() const
    {
        return testing::e2e::listedKevraRecords(m_run->serviceURL(), m_run->serviceFolder() / "certificate.pem", m_run->demoUsername(),
            m_run->demoPassword());
    }
    // No answer from the service counts as not listed, so a wait built on this goes on polling
    // instead of failing.
    bool listedTitle(const std::string& title) const
    {
        const auto now = listed();
        return now && std::any_of(now->begin(), now->end(), [&](const auto& kevra) { return kevra.title == title; });
    }
    // Finds an editor by exclusion, without knowing the kevra's title: a titled window of type
    // NORMAL that is not the main window. A window that has no title yet is passed over.
    std::optional<TopWindow> editorWindow() const
    {
        return windowWhere([](const TopWindow& w) { return !w.title.empty() && !isMainWindowTitle(w.title) && w.type == "NORMAL"; });
    }
    // Waits for `done`, pressing the list's sync button once after 15 s, as a user would.
    bool syncedWhen(const std::function<bool()>& done)
    {
        if (waitFor(done, 15s))
            return true;
        // With no sync button on the screen the second wait still runs, so a failure takes 15 s
        // plus `kStart` to show.
        if (const auto button = syncButton())
            m_x->click(button->midX(), button->midY());
        return waitFor(done, kStart);
    }
    // Types into the open editor window's page and closes the window with Ctrl+W.
    void typeAndClose(const TopWindow& editor, const std::string& text)
    {
        const Rect page = editor.frame;
        ASSERT_TRUE(waitFor([&] { return showsEditorPage(page); }, kStart)) << "the editor window shows no editor page";
        pauseUntilStill(page);
        // Taken once the page is still, so that a difference found later comes from the typing and
        // not from the page loading.
        const Picture loaded = m_x->shot(page);
        // Two thirds down the window: for a frame at y 100 that is 600 high, the click lands at y
        // 500.
        m_x->click(page.midX(), page.y + page.height * 2 / 3);
        m_x->type(text);
        ASSERT_TRUE(waitFor([&] { return m_x->shot(page).differingShare(loaded, page) > 0.0005; }, kAnswer)) << "typing changed nothing on the page";
        pauseUntilStill(page);
        testing::e2e::pauseFor(1500ms);
        m_x->press("w", { "ctrl" });
        // Looks for the window by its id, which stays the same if the title changes. A failed
        // ASSERT leaves this helper only, which is why the caller wraps the call in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(waitFor([&] { return !windowWhere([&](const TopWindow& w) { return w.id == editor.id; }).has_value(); }, kStart))
            << "Ctrl+W did not close the editor window";
    }

    // Belongs to the fixture and not to the run, so the folder stays in place while `m_run` is
    // replaced.
    testing::support::TempDir m_home;
};

TEST_P(SecondRun, TheServiceAndTheProgramShowWhatTheFirstRunLeft)
{
    // Shared by the steps. A failed ASSERT returns from its own step's lambda and not from the
    // test, so later steps check again what they were handed.
    std::vector<Rect> cards;
    std::vector<testing::e2e::ListedKevra> left;
    std::string oldTitle, deleted;
    step("sign in; rename a synced kevra", [&] {
        ASSERT_NO_FATAL_FAILURE(signInPastTheTerms());
        ASSERT_TRUE(waitFor([&] { return (cards = drawnCards()).size() == 3; }, kStart)) << "no dashboard with the demo account's 3 kevras";
        pauseUntilStill();
        const auto before = listed();
        ASSERT_TRUE(before);
        const auto first = shown(cards[0]);
        ASSERT_TRUE(first);
        ASSERT_NO_FATAL_FAILURE(chooseFromCardMenu(*first, "Rename"));
        testing::e2e::pauseFor(500ms);
        // Selects the present title, so that the typed one replaces it instead of being added to
        // it.
        m_x->press("a", { "ctrl" });
        m_x->type("Renamed yesterday");
        m_x->press("Return");
        EXPECT_TRUE(syncedWhen([&] { return listedTitle("Renamed yesterday"); })) << "the service does not list the new title";
        const auto after = listed();
        ASSERT_TRUE(after);
        // Pairs the two lists by oid, which the rename leaves alone. If `before` has oid A titled
        // "Plan" and `after` has A titled "Renamed yesterday", `oldTitle` becomes "Plan".
        for (const auto& kevra : *after)
            for (const auto& was : *before)
                if (kevra.title == "Renamed yesterday" && was.oid == kevra.oid)
                    oldTitle = was.title;
    });
    step("delete a synced kevra through its confirmation", [&] {
        pauseUntilStill();
        // Read afresh, because the rectangles from the step before may no longer match what is
        // drawn after the rename.
        cards = drawnCards();
        ASSERT_EQ(cards.size(), 3u);
        const auto before = listed();
        ASSERT_TRUE(before);
        const auto last = shown(cards.back());
        ASSERT_TRUE(last);
        ASSERT_NO_FATAL_FAILURE(chooseFromCardMenu(*last, "Delete…"));
        ASSERT_TRUE(waitFor([&] { return screenChangedFrom(m_afterMenu, 0.01); }, kAnswer)) << "no confirmation appeared";
        pauseUntilStill();
        m_x->press("Return");
        ASSERT_TRUE(waitFor([&] { return (cards = drawnCards()).size() == 2; }, kAnswer)) << "the deleted kevra's card stays";
        EXPECT_TRUE(syncedWhen([&] {
            const auto now = listed();
            return now && now->size() == 2;
        })) << "the service still lists the deleted kevra";
        const auto after = listed();
        ASSERT_TRUE(after);
        // The oid missing from the later list is the deleted one: with A, B, C before and A, B
        // after, `deleted` becomes C.
        for (const auto& was : *before)
            if (std::none_of(after->begin(), after->end(), [&](const auto& kevra) { return kevra.oid == was.oid; }))
                deleted = was.oid;
    });
    step("edit a synced kevra and close it", [&] {
        // Uses the two rectangles that the delete step's last wait left in `cards`.
        ASSERT_EQ(cards.size(), 2u);
        const auto before = listed();
        ASSERT_TRUE(before);
        const auto second = shown(cards[1]);
        ASSERT_TRUE(second);
        const Rect thumbnail = thumbnailOf(*second);
        m_x->doubleClick(thumbnail.x + 60, thumbnail.y + 40);
        std::optional<TopWindow> editor;
        ASSERT_TRUE(waitFor([&] { return (editor = editorWindow()).has_value(); }, kStart)) << "double-clicking the card opened no editor window";
        ASSERT_NO_FATAL_FAILURE(typeAndClose(*editor, " Edited yesterday"));
        // Compares the whole lists, so a changed revision is enough even when the titles stay as
        // they were. `before` was read after the rename and the delete, which therefore cannot
        // satisfy this wait.
        EXPECT_TRUE(syncedWhen([&] {
            const auto now = listed();
            return now && *now != *before;
        })) << "no revision of the edited kevra reached the service";
    });
    step("make a copy of a synced kevra and move it to the synced kevras", [&] {
        pauseUntilStill();
        cards = drawnCards();
        ASSERT_FALSE(cards.empty());
        const auto first = shown(cards[0]);
        ASSERT_TRUE(first);
        // Two synced cards remain at this point, so the wait for a single card also shows that the
        // view has changed to the local kevras.
        ASSERT_NO_FATAL_FAILURE(chooseFromCardMenu(*first, "Make a copy"));
        // The copy is kept on this machine only, the one card under "Local kevras".
        ASSERT_TRUE(waitFor([&] { return storedDescriptorHolding("Copy of ").has_value() && (cards = drawnCards()).size() == 1; }, kAnswer))
            << "\"Make a copy\" did not show the copy under \"Local kevras\"";
        pauseUntilStill();
        const auto local = shown(cards[0]);
        ASSERT_TRUE(local);
        ASSERT_NO_FATAL_FAILURE(chooseFromCardMenu(*local, "Move to synced kevras"));
        // Three is the two kevras left by the delete plus the copy. The count alone is not enough:
        // an entry still at revision 0 keeps the wait going.
        EXPECT_TRUE(syncedWhen([&] {
            const auto now = listed();
            return now && now->size() == 3
                && std::all_of(now->begin(), now->end(), [](const auto& kevra) { return kevra.revision >= 1; });
        })) << "the moved copy did not reach the service with its document";
        // Whatever else the program still sends settles before the quit.
        testing::e2e::pauseFor(5s);
        ASSERT_NO_FATAL_FAILURE(chooseSidebarRow(true));
        const auto now = listed();
        ASSERT_TRUE(now);
        left = *now;
    });
    step("quit; make run again: the service lists what the first run left and the program shows as many", [&] {
        // An empty list would make the comparisons below pass without proving anything.
        ASSERT_FALSE(left.empty());
        const auto main = mainWindow();
        ASSERT_TRUE(main) << "no main window to quit from";
        m_x->focus(main->id);
        testing::e2e::pauseFor(300ms);
        m_x->press("q", { "ctrl" });
        ASSERT_TRUE(waitFor([&] { return !m_run->running(); }, kStart)) << "Ctrl+Q did not end the application";
        m_run->waitForEnd(0s);
        // Destroys the first run before the second is built. Assigning the new one directly would
        // construct it while the old object still existed.
        m_run.reset();
        m_x = std::make_unique<XSession>(m_display.Name());
        m_run = std::make_unique<ProgramRun>(KEVRA_SOURCE_DIR, m_display.Name(), m_output / "run-again.log", m_home.path());
        ASSERT_TRUE(m_run->started()) << m_run->failure();
        // Asked once, without polling, so `started()` has to mean that the service already
        // answers.
        const auto again = listed();
        ASSERT_TRUE(again) << "the service of the second run does not answer";
        // Compares the vectors element by element, so the order of the list counts too.
        EXPECT_EQ(*again, left) << "the second run's service lists other kevras, titles or revisions than the first left";
        for (const auto& kevra : *again) {
            EXPECT_NE(kevra.oid, deleted) << "the deleted kevra came back";
            EXPECT_NE(kevra.title, oldTitle) << "the renamed kevra's old title came back";
        }
        ASSERT_TRUE(waitFor([&] { return mainWindow().has_value(); }, kStart)) << "started again, no window titled \"Kevra\" appeared";
        pauseUntilStill();
        EXPECT_TRUE(waitFor(
            [&] {
                // While the two login fields show, the wait goes on without sending a key.
                // Otherwise each poll presses Escape to dismiss what may cover the dashboard, then
                // counts the sidebar's rows.
                if (loginFields().size() == 2)
                    return false;
                m_x->press("Escape");
                return sidebarRows().size() >= 2;
            },
            kStart))
            << "started again, the program shows no dashboard";
        // The same row the first run ended on, so the cards counted next correspond to `left`.
        ASSERT_NO_FATAL_FAILURE(chooseSidebarRow(true));
        EXPECT_TRUE(waitFor([&] { return (cards = drawnCards()).size() == left.size(); }, kStart))
            << "the program shows " << cards.size() << " cards, the service lists " << left.size();
        // Some time for anything the program would send of its own, then the same list still.
        testing::e2e::pauseFor(10s);
        const auto later = listed();
        ASSERT_TRUE(later);
        EXPECT_EQ(*later, left) << "the second run changed what the service holds";
        EXPECT_EQ(drawnCards().size(), left.size());
    });
}

// The single value false gives one run of the test, named with the suffix BareServer.
INSTANTIATE_TEST_SUITE_P(, SecondRun, ::testing::Values(false), [](const ::testing::TestParamInfo<bool>&) { return "BareServer"; });

} // namespace
