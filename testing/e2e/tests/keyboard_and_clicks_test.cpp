#include "walk_fixture.h"

namespace {

// What a day's work does with the keyboard and quick hands, through real X input: Tab reaches
// the cards and the keys act on the selected one; a click off a card's title ends its rename as
// Return does; a fast double click on "New kevra" makes one kevra.
class KeyboardAndClicks : public Walk {
protected:
    KeyboardAndClicks() { m_output = kOutputs / (GetParam() ? "keyboard-openbox" : "keyboard-bare"); }

    // The editor windows shown: the windows other than the main one that show the editor page.
    std::vector<TopWindow> editorWindows() const
    {
        std::vector<TopWindow> found;
        for (const auto& window : m_x->windows())
            if (!isMainWindowTitle(window.title) && window.frame.width > 300 && window.frame.height > 200)
                found.push_back(window);
        return found;
    }

    void closeEditors()
    {
        for (const auto& editor : editorWindows())
            m_x->close(editor.id);
        EXPECT_TRUE(waitFor([&] { return editorWindows().empty(); }, kAnswer)) << "an editor window did not close";
        pauseUntilStill();
    }

    // Which of `cards` is drawn marked: the one with a ring in the white margin just outside it.
    std::optional<std::size_t> markedCard(const std::vector<Rect>& cards) const
    {
        const Picture now = m_x->shot();
        auto inked = [&](const Rect& region) { return now.count(region, [](Colour c) { return !c.near(kWhite, 40); }); };
        std::optional<std::size_t> marked;
        for (std::size_t i = 0; i < cards.size(); ++i) {
            // A ring around a card of 356 x 277 points is well over a thousand pixels.
            if (inked(grown(cards[i], 10)) - inked(grown(cards[i], 1)) > 600) {
                if (marked)
                    return std::nullopt;
                marked = i;
            }
        }
        return marked;
    }
};

TEST_P(KeyboardAndClicks, TheKeysReachTheCardsAClickEndsARenameAndADoubleClickMakesOneKevra)
{
    std::vector<Rect> cardPlaces;
    step("sign in with the demo account", [&] {
        ASSERT_NO_FATAL_FAILURE(signInPastTheTerms());
        ASSERT_TRUE(waitFor([&] { return (cardPlaces = drawnCards()).size() == 3; }, kAnswer)) << "the dashboard shows " << cardPlaces.size() << " cards";
    });
    if (cardPlaces.size() != 3)
        return;

    step("Tab reaches the cards; arrows move the mark, Return opens, Shift+F10 opens the menu, Delete asks", [&] {
        const auto main = mainWindow();
        ASSERT_TRUE(main);
        // The pointer rests on the sidebar's foot, where no hover look is drawn.
        m_x->moveTo(main->frame.x + 125, main->frame.bottom() - 20);
        pauseUntilStill();
        const auto grid = gridArea(m_x->shot(mainArea()));
        ASSERT_TRUE(grid);
        // The first row, the two cards side by side, whole in the window.
        scrollGridHome(*grid);
        std::vector<Rect> cards;
        for (std::size_t i = 0; i < 2; ++i) {
            const auto card = shown(cardPlaces[i]);
            ASSERT_TRUE(card);
            cards.push_back(*card);
        }
        m_x->moveTo(main->frame.x + 125, main->frame.bottom() - 20);
        pauseUntilStill();
        EXPECT_EQ(markedCard(cards), std::nullopt) << "a card is marked before the grid has the keyboard";
        std::optional<std::size_t> marked;
        for (int tab = 0; tab < 8 && !marked; ++tab) {
            m_x->press("Tab");
            pauseUntilStill(*grid);
            marked = markedCard(cards);
        }
        ASSERT_TRUE(marked) << "Tab never marked a card";
        EXPECT_EQ(*marked, 0u) << "the first card is the one marked";

        m_x->press("Right");
        pauseUntilStill(*grid);
        EXPECT_EQ(markedCard(cards), std::optional<std::size_t>(1)) << "Right did not move the mark to the next card";
        m_x->press("Left");
        pauseUntilStill(*grid);
        EXPECT_EQ(markedCard(cards), std::optional<std::size_t>(0)) << "Left did not bring the mark back";

        m_x->press("Return");
        EXPECT_TRUE(waitFor([&] { return editorWindows().size() == 1; }, kStart)) << "Return opened no editor window for the marked card";
        ASSERT_NO_FATAL_FAILURE(closeEditors());

        // The grid keeps the keyboard and the mark once the editor is closed.
        if (auto active = mainWindow())
            m_x->focus(active->id);
        pauseUntilStill();
        const Picture beforeMenu = m_x->shot();
        m_x->press("F10", { "shift" });
        std::optional<Rect> menu;
        EXPECT_TRUE(waitFor(
            [&] {
                menu = m_x->shot().differenceBounds(beforeMenu, mainArea());
                return menu && menu->height > 22 * 5;
            },
            kAnswer))
            << "Shift+F10 opened no menu";
        m_x->press("Escape");
        pauseUntilStill();

        const auto stored = storedDescriptors().size();
        const Picture beforeDelete = m_x->shot();
        m_x->press("Delete");
        EXPECT_TRUE(waitFor([&] { return screenChangedFrom(beforeDelete, 0.01); }, kAnswer)) << "Delete asked nothing";
        pauseUntilStill();
        m_x->press("Escape");
        pauseUntilStill();
        EXPECT_EQ(storedDescriptors().size(), stored) << "the kevra went though the question was cancelled";
        EXPECT_EQ(drawnCards().size(), 3u);
    });

    step("a click off the title ends its rename as Return does, and keys no longer reach it", [&] {
        const auto main = mainWindow();
        const auto field = searchField();
        ASSERT_TRUE(main && field);
        const Rect area = main->frame;
        // Places that keep their clicks or take no keyboard: the sidebar's empty foot, the list's
        // grey header left of its sync state, the toolbar's empty stretch left of the search field.
        struct Place {
            const char* name;
            int x, y;
        };
        const Place spots[] = {
            { "the list's header", area.x + 300, field->bottom() + 30 },
            { "the toolbar", field->x - 60, field->midY() },
            { "the sidebar's empty foot", area.x + 125, area.bottom() - 40 },
        };
        int round = 0;
        for (const auto& place : spots) {
            SCOPED_TRACE(place.name);
            const std::string title = "Ended by a click " + std::to_string(++round);
            // The first card: the one renamed last comes first, the list being newest first.
            pauseUntilStill();
            const auto card = shown(cardPlaces.front());
            ASSERT_TRUE(card);
            ASSERT_NO_FATAL_FAILURE(chooseFromCardMenu(*card, "Rename"));
            testing::e2e::pauseFor(500ms);
            m_x->press("a", { "ctrl" });
            m_x->type(title);
            m_x->click(place.x, place.y);
            EXPECT_TRUE(waitFor([&] { return storedDescriptorHolding(title).has_value(); }, kAnswer))
                << "the click did not end the rename with the typed title";
            pauseUntilStill();
            m_x->type("zz");
            m_x->press("Return");
            pauseUntilStill();
            EXPECT_FALSE(storedDescriptorHolding(title + "zz")) << "keys still reached the title after the click";
            EXPECT_TRUE(storedDescriptorHolding(title)) << "the title typed went";
            // Whatever the keys did elsewhere goes.
            m_x->press("Escape");
            pauseUntilStill();
        }
    });

    step("the fastest double click on New kevra opens one editor and makes one kevra", [&] {
        const auto field = searchField();
        ASSERT_TRUE(field);
        const Rect area = mainArea();
        const Rect band { area.x, field->y - 10, area.width, field->height + 20 };
        const auto buttons = m_x->shot(band).blobsOf(band, Colour::fromRGB(0x3181FF), 40, 12);
        ASSERT_FALSE(buttons.empty()) << "no blue \"New kevra\" button in the toolbar";
        const auto stored = storedDescriptors().size();
        // Faster than any hand: the four button events back to back.
        m_x->moveTo(buttons.front().midX(), buttons.front().midY());
        testing::e2e::pauseFor(300ms);
        m_x->clicksAtOnce(buttons.front().midX(), buttons.front().midY(), 2);
        ASSERT_TRUE(waitFor([&] { return !editorWindows().empty(); }, kStart)) << "the double click opened no editor window";
        // A second window or kevra would follow the first within moments.
        testing::e2e::pauseFor(3s);
        EXPECT_EQ(editorWindows().size(), 1u) << "the double click opened more than one editor window";
        EXPECT_EQ(storedDescriptors().size(), stored + 1) << "the double click did not make exactly one kevra";
        ASSERT_NO_FATAL_FAILURE(closeEditors());
        EXPECT_TRUE(waitFor([&] { return storedDescriptors().size() == stored; }, kAnswer)) << "the unsaved new kevra stayed";
    });
}

INSTANTIATE_TEST_SUITE_P(, KeyboardAndClicks, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "UnderOpenbox" : "BareServer"; });

} // namespace
