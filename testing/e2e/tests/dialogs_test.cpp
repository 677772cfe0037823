#include "walk_fixture.h"

namespace {

// The dialogs a new user meets, through the mouse and the keyboard: Preferences come back
// however they were closed, the share dialog loads at its first try after the program has
// idled, and its Close closes whichever section is open.
class Dialogs : public Walk {
protected:
    Dialogs() { m_output = kOutputs / (GetParam() ? "dialogs-openbox" : "dialogs-bare"); }

    std::optional<TopWindow> windowTitled(const std::string& title) const
    {
        return windowWhere([&](const TopWindow& window) { return window.title == title; });
    }
    // The share dialog: the window that stands over the main window while it is shown.
    std::optional<TopWindow> shareSheet(const TopWindow& main) const
    {
        return windowWhere([&](const TopWindow& window) { return window.id != main.id && window.frame.width == 600 && window.frame.height >= 640 && window.frame.height <= 670; });
    }
};

TEST_P(Dialogs, CloseAndOpenAgain)
{
    std::optional<TopWindow> main;
    std::vector<Rect> cards;
    step("sign in with the demo account", [&] {
        ASSERT_TRUE(waitFor([&] { return (main = mainWindow()).has_value(); }, kStart)) << "no window titled \"Kevra\" appeared";
        ASSERT_TRUE(waitFor([&] { return loginFields().size() == 2; }, kStart)) << "the login window shows no e-mail and password fields";
        ASSERT_NO_FATAL_FAILURE(signIn());
        ASSERT_TRUE(waitFor([&] { return !loginFields().empty() ? false : screenChangedFrom(m_loginScreen); }, kStart))
            << "the login window stayed after signing in";
        pauseUntilStill();
        m_x->press("Escape");
        ASSERT_TRUE(waitFor([&] { return (cards = drawnCards()).size() == 3; }, kAnswer)) << "the dashboard shows " << cards.size() << " cards";
        main = mainWindow();
    });
    if (cards.empty() || !main)
        return;

    step("Preferences come back after the window manager, Escape and Ctrl+W closed them", [&] {
        struct Way {
            const char* name;
            std::function<void(const TopWindow&)> close;
        };
        const Way ways[] = {
            { "the window manager's close", [&](const TopWindow& window) { m_x->close(window.id); } },
            { "Escape", [&](const TopWindow&) { m_x->press("Escape"); } },
            { "Ctrl+W", [&](const TopWindow&) { m_x->press("w", { "ctrl" }); } },
        };
        for (const auto& way : ways) {
            SCOPED_TRACE(way.name);
            m_x->press("comma", { "ctrl" });
            std::optional<TopWindow> preferences;
            ASSERT_TRUE(waitFor([&] { return (preferences = windowTitled("General")).has_value(); }, kAnswer)) << "Ctrl+, showed no Preferences";
            pauseUntilStill(preferences->frame);
            way.close(*preferences);
            ASSERT_TRUE(waitFor([&] { return !windowTitled("General"); }, kAnswer)) << "Preferences stayed";
        }
        m_x->press("comma", { "ctrl" });
        EXPECT_TRUE(waitFor([&] { return windowTitled("General").has_value(); }, kAnswer)) << "Ctrl+, showed no Preferences at the end";
        m_x->press("Escape");
        EXPECT_TRUE(waitFor([&] { return !windowTitled("General"); }, kAnswer));
    });

    step("after an idle spell the share dialog loads at once, and its Close closes it with the link's section open", [&] {
        // Idle for longer than kevra-service keeps a connection open unused (30 s): the
        // connections the dashboard opened are closed at the service's end by now, the
        // program's polls keep only some of them in use.
        std::this_thread::sleep_for(std::chrono::seconds(35));
        const auto card = shown(cards.front());
        ASSERT_TRUE(card);
        ASSERT_NO_FATAL_FAILURE(chooseFromCardMenu(*card, "Share…"));
        std::optional<TopWindow> sheet;
        ASSERT_TRUE(waitFor([&] { return (sheet = shareSheet(*main)).has_value(); }, kAnswer)) << "no share dialog appeared";
        // Its sections come a few tenths after the sharing information: the owner's privacy
        // section open on top (148 points down, 232 high), the link's header under it.
        pauseUntilStill(sheet->frame);
        // While the service answers, the first load does not fail: a failed one offers to try
        // again (a sheet over the dialog). Return answers it, so that the step goes on.
        if (windowWhere([&](const TopWindow& window) { return window.transientFor == sheet->id; })) {
            ADD_FAILURE() << "the first load of the sharing settings failed: a sheet offers to try again";
            m_x->press("Return");
            ASSERT_TRUE(waitFor([&] { return !windowWhere([&](const TopWindow& window) { return window.transientFor == sheet->id; }); }, kAnswer));
            pauseUntilStill(sheet->frame);
        }
        const Picture privacyOpen = m_x->shot(sheet->frame);
        m_x->click(sheet->frame.x + 300, sheet->frame.y + 148 + 232 + 24);
        ASSERT_TRUE(waitFor([&] { return m_x->shot(sheet->frame).differingShare(privacyOpen, sheet->frame) > 0.02; }, kAnswer))
            << "the link's section did not open";
        pauseUntilStill(sheet->frame);
        // Close, 100 x 30 points at 592 points down, amid the dialog.
        m_x->click(sheet->frame.x + 300, sheet->frame.y + 607);
        EXPECT_TRUE(waitFor([&] { return !shareSheet(*main); }, kAnswer)) << "Close left the share dialog open";
        if (shareSheet(*main))
            m_x->press("Escape");
    });

    step("Kevra ▸ Check for Updates… answers with an alert over the main window", [&] {
        // F10 opens the menu bar's first menu with its first item, Check for Updates…, chosen.
        m_x->press("F10");
        m_x->press("Return");
        std::optional<TopWindow> alert;
        ASSERT_TRUE(waitFor([&] { return (alert = transientOf(main->id)).has_value(); }, kAnswer)) << "Check for Updates… showed nothing";
        pauseUntilStill(alert->frame);
        m_x->shot(alert->frame).writePNG(m_output / "up-to-date.png");
        if (underWindowManager())
            expectWindowsNamedAndTyped("with the up-to-date alert");
        m_x->press("Return");
        EXPECT_TRUE(waitFor([&] { return !transientOf(main->id).has_value(); }, kAnswer)) << "Return left the alert open";
    });

    step("Help ▸ Send Feedback… takes what is typed at once, without a click", [&] {
        // Left from the first menu goes round to Help, Up from its first item to its last.
        m_x->press("F10");
        m_x->press("Left");
        m_x->press("Up");
        m_x->press("Return");
        std::optional<TopWindow> sheet;
        ASSERT_TRUE(waitFor([&] { return (sheet = transientOf(main->id)).has_value() && sheet->frame.width == 480; }, kAnswer))
            << "Send Feedback… showed no dialog";
        pauseUntilStill(sheet->frame);
        if (underWindowManager())
            expectWindowsNamedAndTyped("with the feedback dialog");
        const Picture empty = m_x->shot(sheet->frame);
        m_x->type("Typed at once");
        // The text shows in the box (its upper part) and Send, below, turns from grey to blue.
        const Rect box { sheet->frame.x, sheet->frame.y, sheet->frame.width, sheet->frame.height * 3 / 4 };
        const Rect buttons { sheet->frame.x + sheet->frame.width / 2, sheet->frame.y + sheet->frame.height * 3 / 4, sheet->frame.width / 2,
            sheet->frame.height / 4 };
        EXPECT_TRUE(waitFor([&] { return m_x->shot(box).differingShare(empty, box) > 0.002; }, kAnswer)) << "what was typed is not in the text box";
        EXPECT_TRUE(waitFor([&] { return m_x->shot(buttons).differingShare(empty, buttons) > 0.02; }, kAnswer)) << "Send did not become possible";
        m_x->shot(sheet->frame).writePNG(m_output / "feedback-typed.png");
        m_x->press("Escape");
        EXPECT_TRUE(waitFor([&] { return !transientOf(main->id).has_value(); }, kAnswer)) << "Escape left the feedback dialog open";
    });
}

INSTANTIATE_TEST_SUITE_P(, Dialogs, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "UnderOpenbox" : "BareServer"; });

} // namespace
