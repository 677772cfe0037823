#include "walk_fixture.h"

#include <testing/e2e/service_listing.h>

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

    step("the share dialog by the keyboard: Tab reaches its controls, Space opens a section, and invitations typed quickly reach the service whole", [&] {
        const auto card = shown(cards.front());
        ASSERT_TRUE(card);
        ASSERT_NO_FATAL_FAILURE(chooseFromCardMenu(*card, "Share…"));
        std::optional<TopWindow> sheet;
        ASSERT_TRUE(waitFor([&] { return (sheet = shareSheet(*main)).has_value(); }, kAnswer)) << "no share dialog appeared";
        pauseUntilStill(sheet->frame);
        if (windowWhere([&](const TopWindow& window) { return window.transientFor == sheet->id; })) {
            m_x->press("Return");
            ASSERT_TRUE(waitFor([&] { return !windowWhere([&](const TopWindow& window) { return window.transientFor == sheet->id; }); }, kAnswer));
            pauseUntilStill(sheet->frame);
        }
        // The focus ring: the focus colour, half clear, over the dialog's grey or white.
        const Colour ring { 150, 198, 250 };
        std::vector<Rect> rings;
        for (int press = 0; press < 14; ++press) {
            m_x->press("Tab");
            settle(sheet->frame);
            const auto found = m_x->shot(sheet->frame).boundsOf(sheet->frame, ring, 14);
            if (found && std::none_of(rings.begin(), rings.end(), [&](const Rect& r) { return std::abs(r.x - found->x) < 4 && std::abs(r.y - found->y) < 4; }))
                rings.push_back(*found);
        }
        std::vector<Rect> headers;
        for (const auto& r : rings)
            if (r.width > 400 && r.height < 60)
                headers.push_back(r);
        EXPECT_GE(rings.size(), 7u) << "Tab reached " << rings.size() << " places of the share dialog";
        ASSERT_EQ(headers.size(), 3u) << "Tab reached " << headers.size() << " section headers";
        // Space on the collaborators' header, the lowest, opens it; the next Tab is its invite field.
        const Rect collaborators = *std::max_element(headers.begin(), headers.end(), [](const Rect& a, const Rect& b) { return a.y < b.y; });
        bool onIt = false;
        for (int press = 0; press < 14 && !onIt; ++press) {
            m_x->press("Tab");
            settle(sheet->frame);
            const auto found = m_x->shot(sheet->frame).boundsOf(sheet->frame, ring, 14);
            onIt = found && std::abs(found->x - collaborators.x) < 4 && std::abs(found->y - collaborators.y) < 4;
        }
        ASSERT_TRUE(onIt) << "Tab did not come back to the collaborators' header";
        const Picture closed = m_x->shot(sheet->frame);
        m_x->press("space");
        ASSERT_TRUE(waitFor([&] { return m_x->shot(sheet->frame).differingShare(closed, sheet->frame) > 0.05; }, kAnswer))
            << "Space did not open the collaborators' section";
        pauseUntilStill(sheet->frame);
        m_x->shot(sheet->frame).writePNG(m_output / "share-collaborators.png");
        m_x->press("Tab");
        // Typed at a quick typist's pace and at a slow one's, the contacts' suggestions showing
        // under the field as the address is typed; Return takes no suggestion (none is chosen)
        // and closes them, and Return again is Add.
        const std::pair<const char*, std::chrono::milliseconds> invitations[] = { { "alex@kevra.localhost", 15ms }, { "sam@kevra.localhost", 120ms } };
        for (const auto& [address, pace] : invitations) {
            m_x->type(address, pace);
            testing::e2e::pauseFor(1500ms);
            m_x->shot(sheet->frame).writePNG(m_output / (std::string("share-typed-") + address + ".png"));
            m_x->press("Return");
            testing::e2e::pauseFor(500ms);
            m_x->press("Return");
            testing::e2e::pauseFor(2000ms);
        }
        // What the service holds: the editors of the account's kevras by address; each
        // invitation went to the address as typed, none to a part of it.
        std::vector<std::string> addresses;
        ASSERT_TRUE(waitFor(
            [&] {
                addresses.clear();
                const auto listed = testing::e2e::listedKevras(m_run->serviceURL(), m_run->serviceFolder() / "certificate.pem", m_run->demoUsername(),
                    m_run->demoPassword());
                for (const auto& oid : listed.value_or(std::vector<std::string> {})) {
                    const auto body = testing::e2e::serviceAnswer(m_run->serviceURL(), m_run->serviceFolder() / "certificate.pem", m_run->demoUsername(),
                        m_run->demoPassword(), "/api/presentations/" + oid + "/sharing_info/");
                    Json::Value information;
                    if (!body || !Json::Reader().parse(*body, information))
                        continue;
                    // Invited with the owner's own role: as editors.
                    for (const auto& person : information["editors"])
                        addresses.push_back(person["email"].asString());
                }
                return std::count(addresses.begin(), addresses.end(), "alex@kevra.localhost") > 0
                    && std::count(addresses.begin(), addresses.end(), "sam@kevra.localhost") > 0;
            },
            kAnswer))
            << "the service's collaborators: " << [&] {
                   std::string all;
                   for (const auto& a : addresses)
                       all += a + " ";
                   return all;
               }();
        for (const auto& a : addresses)
            for (const auto& [address, pace] : invitations)
                EXPECT_FALSE(a != address && std::string(address).starts_with(a)) << "an invitation went to \"" << a << "\", a part of " << address;
        m_x->press("Escape");
        testing::e2e::pauseFor(500ms);
        if (shareSheet(*main))
            m_x->press("Escape");
        EXPECT_TRUE(waitFor([&] { return !shareSheet(*main); }, kAnswer)) << "Escape left the share dialog open";
    });

    step("Save to file… saves where a typed path says, and a path to no folder is refused", [&] {
        const fs::path folder = m_run->home() / "Saved here";
        fs::create_directories(folder);
        const struct {
            const char* typed;
            std::optional<fs::path> saved;
        } saves[] = { { "~/Saved here/k1", folder / "k1.kvb" }, { "Saved here/k2", folder / "k2.kvb" }, { "No such folder/k3", std::nullopt } };
        for (const auto& save : saves) {
            SCOPED_TRACE(save.typed);
            const auto card = shown(cards.front());
            ASSERT_TRUE(card);
            ASSERT_NO_FATAL_FAILURE(chooseFromCardMenu(*card, "Save to file…"));
            ASSERT_TRUE(waitFor([&] { return filePanel().has_value(); }, kAnswer)) << "no save panel appeared";
            pauseUntilStill(*filePanel());
            // The proposed name is selected in the name field: what is typed replaces it.
            m_x->type(save.typed);
            m_x->press("Return");
            if (save.saved) {
                EXPECT_TRUE(waitFor([&] { return fs::exists(*save.saved) && fs::file_size(*save.saved) > 0; }, kStart)) << "nothing was saved as " << *save.saved;
                EXPECT_TRUE(waitFor([&] { return !filePanel().has_value(); }, kAnswer)) << "the save panel stayed";
            } else {
                testing::e2e::pauseFor(1500ms);
                EXPECT_TRUE(filePanel().has_value()) << "the panel took a path to no folder";
                if (const auto panel = filePanel())
                    m_x->shot(*panel).writePNG(m_output / "save-refused.png");
                m_x->press("Escape");
                EXPECT_TRUE(waitFor([&] { return !filePanel().has_value(); }, kAnswer)) << "Escape left the save panel open";
            }
            pauseUntilStill();
        }
        // Nothing saved under a name made of the path, nor for the refused one.
        for (const fs::path& place : { m_run->home(), folder }) {
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(place, error)) {
                const std::string name = entry.path().filename().string();
                if (name.ends_with("k1.kvb") || name.ends_with("k2.kvb") || name.ends_with("k3.kvb")) {
                    EXPECT_TRUE(entry.path() == folder / "k1.kvb" || entry.path() == folder / "k2.kvb") << "saved as " << entry.path();
                }
            }
        }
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
        // Return makes a second line of the message and sends nothing: the dialog stays, and
        // what is typed next is its second line.
        const Picture oneLine = m_x->shot(sheet->frame);
        m_x->press("Return");
        m_x->type("A second line");
        EXPECT_TRUE(waitFor([&] { return m_x->shot(box).differingShare(oneLine, box) > 0.002; }, kAnswer)) << "the second line is not in the text box";
        EXPECT_TRUE(transientOf(main->id).has_value()) << "Return closed the feedback dialog";
        m_x->shot(sheet->frame).writePNG(m_output / "feedback-two-lines.png");
        m_x->press("Escape");
        EXPECT_TRUE(waitFor([&] { return !transientOf(main->id).has_value(); }, kAnswer)) << "Escape left the feedback dialog open";
    });
}

INSTANTIATE_TEST_SUITE_P(, Dialogs, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "UnderOpenbox" : "BareServer"; });

} // namespace
