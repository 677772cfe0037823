#include "walk_fixture.h"

namespace {

TEST_P(Walk, FromSignInToImport)
{
    std::optional<TopWindow> main;
    step("the login window appears", [&] {
        ASSERT_TRUE(waitFor([&] { return (main = mainWindow()).has_value(); }, kStart)) << "no window titled \"Kevra\" appeared";
        ASSERT_TRUE(waitFor([&] { return loginFields().size() == 2; }, kStart)) << "the login window shows no e-mail and password fields";
        expectWindowsNamedAndTyped("at the login window");
    });
    if (!main)
        return;

    std::vector<Rect> cards;
    Picture dashboard;
    step("sign in with the demo account", [&] {
        ASSERT_NO_FATAL_FAILURE(signIn());
        // The first run's terms sheet covers the dashboard until Escape answers it.
        ASSERT_TRUE(waitFor([&] { return !loginFields().empty() ? false : screenChangedFrom(m_loginScreen); }, kStart))
            << "the login window stayed after signing in";
        pauseUntilStill();
        m_termsScreen = m_x->shot();
        expectWindowsNamedAndTyped("with the terms sheet shown");
        // Above the dashboard that grew under it, with a window manager or without one.
        const auto terms = transientOf(main->id);
        EXPECT_TRUE(terms) << "no terms sheet kept above the dashboard";
        if (terms) {
            EXPECT_GT(stackingPlace(terms->id), stackingPlace(main->id)) << "the dashboard came above its terms sheet";
        }
        m_x->press("Escape");
        ASSERT_TRUE(waitFor([&] { return (cards = drawnCards()).size() == 3; }, kAnswer))
            << "after Escape on the terms sheet the dashboard shows " << cards.size() << " cards, not the demo account's 3 ("
            << layoutSeen() << ")";
        pauseUntilStill();
        dashboard = m_x->shot();
        EXPECT_GT(dashboard.differingShare(m_termsScreen, mainArea()), 0.01) << "Escape did not close the terms sheet";
    });
    // Nothing further is reachable without the dashboard.
    if (cards.empty())
        return;

    step("type a search term and see only the matching card", [&] {
        ASSERT_EQ(cards.size(), 3u);
        // What each of the three cards shows, to know them again among the results.
        std::vector<Picture> thumbnails;
        for (const auto& place : cards) {
            const auto card = shown(place);
            ASSERT_TRUE(card);
            thumbnails.push_back(thumbnailSample(m_x->shot(), *card));
        }
        m_demoThumbnails = thumbnails;
        const auto field = searchField();
        ASSERT_TRUE(field) << "no search field in the toolbar";
        m_x->click(field->x + 20, field->midY());
        testing::e2e::pauseFor(700ms);
        m_x->type("Quarterly");
        // The results, then the search placeholder card, which points to the other edition.
        // The one kevra shown is one of the three, and whatever follows it is none of them.
        auto matches = [&](const Rect& card) {
            const Picture now = m_x->shot();
            return int(std::count_if(thumbnails.begin(), thumbnails.end(), [&](const Picture& sample) { return showsThumbnail(now, card, sample); }));
        };
        std::vector<Rect> shown;
        std::optional<Rect> first;
        ASSERT_TRUE(waitFor(
            [&] {
                shown = drawnCards();
                first = shown.empty() ? std::nullopt : this->shown(shown[0]);
                return shown.size() <= 2 && first && matches(*first) == 1;
            },
            kAnswer))
            << (writeSearchPictures(thumbnails, first), "")
            << "typing \"Quarterly\" left " << shown.size() << " cards, not only the one that showed \"Quarterly review\"";
        for (std::size_t i = 1; i < shown.size(); ++i) {
            const auto card = this->shown(shown[i]);
            ASSERT_TRUE(card);
            EXPECT_EQ(matches(*card), 0) << "a kevra that does not match the search is still drawn";
        }
        // Escape in the field clears the search and brings every card back.
        m_x->press("Escape");
        ASSERT_TRUE(waitFor([&] { return drawnCards().size() == 3; }, kAnswer)) << "clearing the search did not bring the 3 cards back";
    });

    step("open the account menu, sign out and land at the login window", [&] {
        const auto field = searchField();
        ASSERT_TRUE(field) << "no toolbar to find the account menu in";
        const Rect area = mainArea();
        // The account menu is the toolbar's first item, 8 points in: the 24-point avatar, then
        // its pull-down from 28 points on.
        const Picture before = m_x->shot();
        m_x->click(area.x + 8 + 28 + 60, field->midY());
        std::optional<Rect> menu;
        ASSERT_TRUE(waitFor(
            [&] {
                menu = m_x->shot().differenceBounds(before, { area.x, field->bottom() + 2, area.width / 2, 200 });
                return menu && menu->height >= 22;
            },
            kAnswer))
            << "clicking the account button opened no menu under it";
        pauseUntilStill(*menu);
        // Its one item, "Sign out", is the first row.
        m_x->click(menu->x + 40, menu->y + 4 + 11);
        ASSERT_TRUE(waitFor([&] { return loginFields().size() == 2; }, kAnswer)) << "signing out did not bring the login window back";
    });

    step("sign in again, first with a wrong password, then the right one typed at once", [&] {
        // The wrong password is refused with the login window's red line; the keyboard stays
        // in the password field with its text selected, so the right one typed at once, with
        // no click, replaces it.
        ASSERT_NO_FATAL_FAILURE(signIn("wrong-" + m_run->demoPassword()));
        const Colour refusal = Colour::fromRGB(0xDF4840);
        ASSERT_TRUE(waitFor([&] { return loginFields().size() == 2 && m_x->shot(mainArea()).countNear(mainArea(), refusal, 40) > 30; }, kAnswer))
            << "the wrong password was not refused on the login window";
        pauseUntilStill();
        m_x->type(m_run->demoPassword());
        m_x->press("Return");
        ASSERT_TRUE(waitFor([&] { return (cards = drawnCards()).size() == 3; }, kStart))
            << "the right password typed after the refusal did not sign in; " << cards.size() << " cards are drawn";
        dashboard = m_x->shot();
    });

    auto editorWindow = [&](const std::string& title) {
        return windowWhere([&](const TopWindow& w) { return w.title == title; });
    };

    step("open a kevra, edit it through the page and close it; it is saved", [&] {
        ASSERT_EQ(cards.size(), 3u);
        const std::string revisionFile = (m_run->serviceFolder() / "kevras" / "demo1" / "revision").string();
        const std::string revisionBefore = readAll(revisionFile);
        const auto first = shown(cards[0]);
        ASSERT_TRUE(first);
        const Rect thumbnail = thumbnailOf(*first);
        m_x->doubleClick(thumbnail.x + 60, thumbnail.y + 40);
        std::optional<TopWindow> editor;
        ASSERT_TRUE(waitFor([&] { return (editor = editorWindow("Welcome to Kevra")).has_value(); }, kStart))
            << "double-clicking the card opened no window titled \"Welcome to Kevra\" (" << layoutSeen() << ")";
        const Rect page = editor->frame;
        ASSERT_TRUE(waitFor([&] { return showsEditorPage(page); }, kStart)) << "the editor window shows no editor page";
        pauseUntilStill(page);
        const Picture loaded = m_x->shot(page);
        // A change through the page: a click into the document and a few words typed.
        m_x->click(page.midX(), page.y + page.height * 2 / 3);
        m_x->type(" Edited on screen");
        ASSERT_TRUE(waitFor([&] { return m_x->shot(page).differingShare(loaded, page) > 0.0005; }, kAnswer))
            << "typing into the editor page changed nothing on it";
        // The words are all on the page, and a moment passes, as it does before a user's hand
        // reaches the close button.
        pauseUntilStill(page);
        testing::e2e::pauseFor(1500ms);
        // The window's close button, which a window manager would draw, on the window that
        // shows the page now.
        editor = editorWindow("Welcome to Kevra");
        ASSERT_TRUE(editor) << "the editor window went away before its close";
        m_x->close(editor->id);
        ASSERT_TRUE(waitFor([&] { return !editorWindow("Welcome to Kevra").has_value(); }, kStart)) << "the editor window did not close";
        // The close starts the upload: nobody presses sync, and no fetch of the list comes for minutes.
        auto uploaded = [&] { return readAll(revisionFile) != revisionBefore && !readAll(revisionFile).empty(); };
        EXPECT_TRUE(waitFor(uploaded, kUploadAfterClose))
            << "the service still holds revision " << revisionBefore << " of the edited kevra (" << revisionFile << ") after its window closed";
        // Its card now reads "MODIFIED JUST NOW", as the reference picture of those words shows.
        const fs::path reference = fs::path(KEVRA_SOURCE_DIR) / "testing/e2e/tests/data/modified-just-now.png";
        const Picture justNow = Picture::readPNG(reference);
        if (justNow.empty()) {
            // The subtitle as drawn now, for whoever makes the reference from a run that got here.
            if (const auto card = shown(cards[0]))
                m_x->shot(subtitleOf(*card)).writePNG(m_output / "modified-just-now.candidate.png");
        }
        ASSERT_FALSE(justNow.empty()) << "no reference picture " << reference << " of \"MODIFIED JUST NOW\"; the subtitle drawn now is in "
                                      << (m_output / "modified-just-now.candidate.png");
        EXPECT_TRUE(waitFor(
            [&] {
                const auto card = shown(cards[0]);
                return card && m_x->shot().find(justNow, subtitleOf(*card)).has_value();
            },
            kAnswer))
            << "the edited kevra's card does not read \"modified just now\"";
        cards = drawnCards();
    });

    step("open another kevra, edit it and close it with Ctrl+W; it is saved", [&] {
        ASSERT_GE(cards.size(), 2u);
        const std::map<std::string, std::string> oids { { "Quarterly review", "demo2" }, { "Field trip", "demo3" }, { "Welcome to Kevra", "demo1" } };
        const auto second = shown(cards[1]);
        ASSERT_TRUE(second);
        const Rect thumbnail = thumbnailOf(*second);
        m_x->doubleClick(thumbnail.x + 60, thumbnail.y + 40);
        std::optional<TopWindow> editor;
        ASSERT_TRUE(waitFor([&] { return (editor = windowWhere([&](const TopWindow& w) { return oids.count(w.title) > 0; })).has_value(); }, kStart))
            << "double-clicking the second card opened no editor window (" << layoutSeen() << ")";
        const std::string title = editor->title;
        const std::string revisionFile = (m_run->serviceFolder() / "kevras" / oids.at(title) / "revision").string();
        const std::string revisionBefore = readAll(revisionFile);
        const Rect page = editor->frame;
        ASSERT_TRUE(waitFor([&] { return showsEditorPage(page); }, kStart)) << "the editor window shows no editor page";
        pauseUntilStill(page);
        const Picture loaded = m_x->shot(page);
        m_x->click(page.midX(), page.y + page.height * 2 / 3);
        m_x->type(" Closed with the keyboard");
        ASSERT_TRUE(waitFor([&] { return m_x->shot(page).differingShare(loaded, page) > 0.0005; }, kAnswer))
            << "typing into the editor page changed nothing on it";
        pauseUntilStill(page);
        testing::e2e::pauseFor(1500ms);
        // File > Close's key: the window does not take it, the main menu closes the window.
        m_x->press("w", { "ctrl" });
        ASSERT_TRUE(waitFor([&] { return !editorWindow(title).has_value(); }, kStart)) << "Ctrl+W did not close the editor window";
        EXPECT_TRUE(mainWindow().has_value()) << "Ctrl+W closed the main window too";
        auto uploaded = [&] { return readAll(revisionFile) != revisionBefore && !readAll(revisionFile).empty(); };
        EXPECT_TRUE(waitFor(uploaded, kUploadAfterClose)) << "the service still holds revision " << revisionBefore << " of the kevra closed with Ctrl+W ("
                                                          << revisionFile << ")";
        cards = drawnCards();
    });

    step("present a kevra from its card's present button; Escape brings it back", [&] {
        ASSERT_FALSE(cards.empty());
        const auto first = shown(cards[0]);
        ASSERT_TRUE(first);
        const Rect card = *first;
        m_x->moveTo(card.x + 20, card.y + 20);
        testing::e2e::pauseFor(600ms);
        m_x->click(card.x + 178, card.y + 101);
        std::optional<TopWindow> presenting;
        ASSERT_TRUE(waitFor(
            [&] {
                presenting = windowWhere([&](const TopWindow& w) { return !isMainWindowTitle(w.title) && coversScreen(w); });
                return presenting.has_value();
            },
            kStart))
            << "the present button opened no window in present (full-screen) mode";
        // Escape once the show is on screen.
        const Rect screen = presenting->frame;
        EXPECT_TRUE(waitFor([&] { return showsEditorPage(screen); }, kStart)) << "the presenting window shows no page";
        pauseUntilStill(screen);
        // The page fills the screen: its dark top bar runs along the screen's top edge to
        // both corners, with no band of the window's own white above or beside it.
        const Rect screenArea = m_x->screen();
        const Picture shown = m_x->shot(screenArea);
        for (const Rect corner : { Rect { 0, 0, 200, 6 }, Rect { screenArea.width - 200, 0, 200, 6 } })
            EXPECT_GT(shown.countNear(corner, Colour::fromRGB(0x2d2d2d), 4), 200 * 6 * 3 / 4)
                << "the presenting page does not reach the screen's corner at " << corner.x << "," << corner.y;
        if (underWindowManager()) {
            EXPECT_EQ(presenting->type, "NORMAL") << "the presenting window is of type " << presenting->type;
            expectWindowsNamedAndTyped("while presenting");
        }
        m_x->press("Escape");
        EXPECT_TRUE(waitFor(
            [&] {
                auto same = windowWhere([&](const TopWindow& w) { return w.id == presenting->id; });
                return !same || !coversScreen(*same);
            },
            kAnswer))
            << "Escape did not bring the window out of present mode";
        // Back to the dashboard for the next steps.
        if (auto same = windowWhere([&](const TopWindow& w) { return w.id == presenting->id; })) {
            m_x->close(same->id);
            waitFor([&] { return !windowWhere([&](const TopWindow& w) { return w.id == presenting->id; }).has_value(); }, kStart);
        }
    });

    step("create a new kevra and open it", [&] {
        const Rect area = mainArea();
        const auto field = searchField();
        ASSERT_TRUE(field) << "no toolbar";
        const auto cardsBefore = cards.size();
        const auto storedBefore = storedDescriptors().size();
        const auto serviceBefore = serviceKevraCount();
        // "New kevra" is the blue button amid the toolbar.
        const Rect band { area.x, field->y - 10, area.width, field->height + 20 };
        const auto buttons = m_x->shot(band).blobsOf(band, Colour::fromRGB(0x3181FF), 40, 12);
        ASSERT_FALSE(buttons.empty()) << "no blue \"New kevra\" button in the toolbar";
        const auto windowsBefore = m_x->windows().size();
        m_x->click(buttons.front().midX(), buttons.front().midY());
        std::optional<TopWindow> editor;
        ASSERT_TRUE(waitFor(
            [&] {
                editor = windowWhere([&](const TopWindow& w) { return !isMainWindowTitle(w.title); });
                return editor.has_value() && m_x->windows().size() > windowsBefore;
            },
            kStart))
            << "\"New kevra\" opened no editor window";
        // The new kevra has the default title, and the library keeps it on disk while it is open.
        EXPECT_EQ(editor->title, "Untitled kevra");
        EXPECT_EQ(storedDescriptors().size(), storedBefore + 1) << "the new kevra was not stored";
        const Rect page = editor->frame;
        EXPECT_TRUE(waitFor([&] { return showsEditorPage(page); }, kAnswer)) << "the new kevra's window shows no editor page";
        m_x->close(editor->id);
        ASSERT_TRUE(waitFor([&] { return !windowWhere([&](const TopWindow& w) { return w.id == editor->id; }).has_value(); }, kAnswer))
            << "the new kevra's window did not close";
        // Closed without an edit, the kevra was never saved: it leaves nothing behind, neither a
        // card nor a storage folder, and the service never hears of it.
        EXPECT_TRUE(waitFor([&] { return storedDescriptors().size() == storedBefore; }, kAnswer))
            << storedDescriptors().size() << " kevras are stored, not the " << storedBefore << " before the unsaved new kevra";
        pauseUntilStill();
        EXPECT_EQ((cards = drawnCards()).size(), cardsBefore) << "the unsaved new kevra left a card";
        EXPECT_EQ(serviceKevraCount(), serviceBefore) << "the unsaved new kevra reached the service";
    });

    step("duplicate a kevra from its card's menu", [&] {
        ASSERT_GE(cards.size(), 1u);
        const auto rows = sidebarRows();
        ASSERT_GE(rows.size(), 2u) << "the sidebar shows no \"Synced kevras\" and \"Local kevras\" rows";
        // The selected row's colour, on "Synced kevras" now.
        const Colour selected = m_x->shot(rows.front()).dominant(rows.front());
        const auto storedBefore = storedDescriptors().size();
        const auto serviceBefore = serviceKevraCount();
        const auto last = shown(cards.back());
        ASSERT_TRUE(last);
        ASSERT_NO_FATAL_FAILURE(chooseFromCardMenu(*last, "Make a copy"));
        // The copy is kept on this machine only: the list moves to "Local kevras", where it is
        // the demo account's one local kevra.
        ASSERT_TRUE(waitFor(
            [&] {
                const auto now = sidebarRows();
                return !now.empty() && m_x->shot(now.back()).dominant(now.back()).near(selected, 24) && (cards = drawnCards()).size() == 1;
            },
            kAnswer))
            << "\"Make a copy\" did not show the copy under \"Local kevras\"; " << cards.size() << " cards are drawn";
        // On disk: one more kevra, titled "Copy of …" and local; the service holds no more kevras.
        EXPECT_EQ(storedDescriptors().size(), storedBefore + 1);
        const auto copy = storedDescriptorHolding("Copy of ");
        ASSERT_TRUE(copy) << "no stored kevra is titled \"Copy of …\"";
        EXPECT_NE(copy->find("\"local\""), std::string::npos) << "the copy is not kept on this machine only: " << *copy;
        EXPECT_EQ(serviceKevraCount(), serviceBefore) << "the local copy reached the service";
    });

    step("rename a kevra from its card's menu", [&] {
        ASSERT_EQ(cards.size(), 1u) << "the walk renames the copy, the one card of \"Local kevras\"";
        const auto last = shown(cards.back());
        ASSERT_TRUE(last);
        const Rect card = *last;
        const Rect title { card.x + 26, card.y + 215, 310, 32 };
        const Picture before = m_x->shot();
        ASSERT_NO_FATAL_FAILURE(chooseFromCardMenu(card, "Rename"));
        testing::e2e::pauseFor(500ms);
        m_x->press("a", { "ctrl" });
        m_x->type("Renamed on screen");
        m_x->press("Return");
        ASSERT_TRUE(waitFor([&] { return m_x->shot().differingShare(before, title) > 0.02; }, kAnswer)) << "the card's title did not change";
        // The user's storage keeps the new title in place of the copy's.
        EXPECT_TRUE(waitFor([&] { return storedDescriptorHolding("Renamed on screen").has_value(); }, kAnswer))
            << "no stored kevra holds the new title \"Renamed on screen\"";
        EXPECT_FALSE(storedDescriptorHolding("Copy of ")) << "the copy's old title is still stored";
        pauseUntilStill();
        const auto renamed = shown(cards.back());
        ASSERT_TRUE(renamed);
        EXPECT_GT(m_x->shot().differingShare(before, title), 0.02) << "the card went back to its old title";
        cards = drawnCards();
    });

    step("delete a kevra from its card's menu through its confirmation", [&] {
        ASSERT_GE(cards.size(), 1u);
        const auto count = cards.size();
        const auto storedBefore = storedDescriptors().size();
        const auto last = shown(cards.back());
        ASSERT_TRUE(last);
        ASSERT_NO_FATAL_FAILURE(chooseFromCardMenu(*last, "Delete…"));
        // The confirmation sheet: Return answers its first button, the delete.
        ASSERT_TRUE(waitFor([&] { return screenChangedFrom(m_afterMenu, 0.01); }, kAnswer)) << "no confirmation appeared";
        pauseUntilStill();
        // The card is still drawn (where the sheet leaves it uncovered) while the question is open.
        EXPECT_TRUE(holdsCard(m_x->shot(), *last)) << "the kevra went before the confirmation";
        EXPECT_TRUE(storedDescriptorHolding("Renamed on screen")) << "the kevra's files went before the confirmation";
        m_x->press("Return");
        ASSERT_TRUE(waitFor([&] { return (cards = drawnCards()).size() == count - 1; }, kAnswer))
            << "confirming the delete left " << cards.size() << " cards, not " << count - 1;
        // Its storage folder goes with it.
        EXPECT_TRUE(waitFor([&] { return storedDescriptors().size() == storedBefore - 1 && !storedDescriptorHolding("Renamed on screen"); }, kAnswer))
            << "the deleted kevra is still stored";
    });

    step("switch to Local kevras and see only local kevras drawn", [&] {
        // From the synced list, whatever list the steps before left shown.
        ASSERT_NO_FATAL_FAILURE(chooseSidebarRow(true));
        const auto synced = drawnCards();
        ASSERT_FALSE(synced.empty()) << "the synced list draws no cards";
        std::vector<Picture> syncedTitles;
        for (const auto& place : synced)
            if (const auto card = shown(place))
                syncedTitles.push_back(m_x->shot().cropped(titleOf(*card)));
        // The kevras kept on this machine only, as the user's storage holds them: none for the
        // demo account, or what the steps before left there.
        const auto local = storedKevras([](const Json::Value& d) { return d["privacy"].asString() == "local"; });
        ASSERT_NO_FATAL_FAILURE(chooseSidebarRow(false));
        std::vector<Rect> drawn;
        EXPECT_TRUE(waitFor([&] { return (drawn = drawnCards()).size() == local.size(); }, kAnswer))
            << "\"Local kevras\" draws " << drawn.size() << " cards, not the " << local.size() << " local kevras of the user's storage";
        for (const auto& place : drawn) {
            const auto card = shown(place);
            ASSERT_TRUE(card);
            const Picture now = m_x->shot();
            for (const auto& title : syncedTitles)
                EXPECT_FALSE(now.find(title, grown(titleOf(*card), 4)).has_value()) << "a synced kevra's card is drawn under \"Local kevras\"";
        }
        if (local.empty()) {
            // Its empty state: the grid's one-line label ("No kevras here yet") and no card.
            const auto grid = gridArea(m_x->shot(mainArea()));
            ASSERT_TRUE(grid);
            EXPECT_GT(m_x->shot(*grid).count(*grid, [](Colour c) { return !c.near(kWhite, 40); }), 100)
                << "the empty \"Local kevras\" list shows no label";
        }
        ASSERT_NO_FATAL_FAILURE(chooseSidebarRow(true));
        ASSERT_TRUE(waitFor([&] { return !(cards = drawnCards()).empty(); }, kAnswer)) << "the synced kevras did not come back";
    });

    step("export a kevra as a kvb file through the save panel, then import it from the File menu", [&] {
        ASSERT_NO_FATAL_FAILURE(chooseSidebarRow(true));
        ASSERT_TRUE(waitFor([&] { return !(cards = drawnCards()).empty(); }, kAnswer)) << "the synced list draws no cards";
        // One of the demo kevras, known by its thumbnail: each has an image in its repository.
        std::optional<Rect> chosen;
        for (auto it = cards.rbegin(); it != cards.rend() && !chosen; ++it) {
            const auto card = shown(*it);
            if (!card)
                continue;
            const Picture now = m_x->shot();
            if (std::any_of(m_demoThumbnails.begin(), m_demoThumbnails.end(), [&](const Picture& sample) { return showsThumbnail(now, *card, sample); }))
                chosen = card;
        }
        ASSERT_TRUE(chosen) << "no card shows one of the demo kevras' thumbnails";
        const Picture title = m_x->shot().cropped(titleOf(*chosen));
        const Picture thumbnail = thumbnailSample(m_x->shot(), *chosen);
        auto exported = [&] {
            std::optional<fs::path> found;
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(m_run->home(), error))
                if (entry.path().extension() == ".kvb" && entry.is_regular_file(error) && entry.file_size(error) > 0)
                    found = entry.path();
            return found;
        };
        ASSERT_FALSE(exported()) << "a kvb file is in the home folder before the export";
        ASSERT_NO_FATAL_FAILURE(chooseFromCardMenu(*chosen, "Save to file…"));
        ASSERT_TRUE(waitFor([&] { return filePanel().has_value(); }, kAnswer)) << "no save panel appeared";
        pauseUntilStill(*filePanel());
        // The panel shows the home folder and proposes the kevra's title; Return saves.
        m_x->press("Return");
        std::optional<fs::path> file;
        ASSERT_TRUE(waitFor([&] { return (file = exported()).has_value(); }, kStart)) << "no kvb file was written in the home folder " << m_run->home();
        // A whole bundle: the descriptor, the document, the preview, then the media, each
        // stored uncompressed, no folder entries; the document names every media file.
        std::optional<KvbContents> bundle;
        ASSERT_TRUE(waitFor([&] { return (bundle = readKvb(*file)).has_value(); }, kAnswer)) << *file << " is no zip archive";
        ASSERT_GE(bundle->names.size(), 4u) << "the bundle holds no media file";
        EXPECT_EQ(bundle->names[0], "kevra/descriptor.json");
        EXPECT_EQ(bundle->names[1], "kevra/content.xml");
        EXPECT_EQ(bundle->names[2], "kevra/preview.png");
        EXPECT_TRUE(bundle->stored) << "an entry of the bundle is compressed";
        std::map<std::string, std::string> media;
        for (std::size_t i = 3; i < bundle->names.size(); ++i) {
            const std::string& name = bundle->names[i];
            ASSERT_TRUE(name.starts_with("kevra/repo/") && name.size() > 11 && name.back() != '/') << "entry " << name;
            media[name.substr(11)] = bundle->bytes[i];
            EXPECT_NE(bundle->bytes[1].find(name.substr(11)), std::string::npos) << "the document does not name " << name;
        }
        Json::Value descriptor;
        ASSERT_TRUE(Json::Reader().parse(bundle->bytes[0], descriptor)) << "the descriptor is no JSON";
        EXPECT_TRUE(descriptor["lid"].isString() && !descriptor["lid"].asString().empty()) << bundle->bytes[0];
        EXPECT_TRUE(descriptor.isMember("owner")) << bundle->bytes[0];
        const std::string kevraTitle = descriptor["title"].asString();
        EXPECT_FALSE(kevraTitle.empty()) << bundle->bytes[0];
        EXPECT_EQ(file->stem().string(), kevraTitle) << "the file is not named by the kevra's title";
        EXPECT_TRUE(bundle->bytes[2].starts_with("\x89PNG")) << "the preview is no PNG picture";
        pauseUntilStill();
        // File ▸ Import… from the window's menu bar: F10 opens its first menu, Right the next,
        // whose second item Down reaches.
        m_x->press("F10");
        m_x->press("Right");
        m_x->press("Down");
        m_x->press("Return");
        ASSERT_TRUE(waitFor([&] { return filePanel().has_value(); }, kAnswer)) << "File ▸ Import… showed no open panel";
        const Rect panel = *filePanel();
        pauseUntilStill(panel);
        if (underWindowManager()) {
            const auto panelWindow = windowWhere([&](const TopWindow& w) { return w.frame.x == panel.x && w.frame.y == panel.y && w.frame.width == panel.width; });
            ASSERT_TRUE(panelWindow);
            EXPECT_EQ(panelWindow->transientFor, main->id) << "File ▸ Import…'s panel is not transient for the main window";
            expectWindowsNamedAndTyped("with the open panel shown");
        }
        // The open panel lists the home folder: the folder's name, the row up, then its
        // entries, the kvb file the only one; a click opens it.
        m_x->click(panel.x + 120, panel.y + 60 + 11);
        // The file holds a kevra the library already has: the sheet under the toolbar asks
        // what to do, and "Import as New", the middle of its three buttons, imports it anew.
        std::vector<Rect> buttons;
        ASSERT_TRUE(waitFor([&] { return (buttons = sheetButtons()).size() == 3; }, kAnswer))
            << "no sheet \"This kevra is already in your library\" with its three buttons";
        pauseUntilStill();
        buttons = sheetButtons();
        ASSERT_EQ(buttons.size(), 3u);
        m_x->click(buttons[1].midX(), buttons[1].midY());
        // An import as new is a kevra of this machine only: a new local id, no server id,
        // privacy local, the bundle's title; its media in its own repository.
        std::vector<fs::path> imported;
        auto importedKevras = [&] {
            return storedKevras([&](const Json::Value& d) {
                return d["privacy"].asString() == "local" && d["title"].asString() == kevraTitle && d["lid"].asString() != descriptor["lid"].asString()
                    && (!d.isMember("oid") || d["oid"].isNull() || d["oid"].asString().empty());
            });
        };
        ASSERT_TRUE(waitFor([&] { return !(imported = importedKevras()).empty(); }, kStart))
            << "the user's storage holds no local kevra titled \"" << kevraTitle << "\" after the import";
        EXPECT_EQ(imported.size(), 1u);
        const fs::path repository = imported.front().parent_path() / "repos";
        for (const auto& [name, bytes] : media)
            EXPECT_TRUE(folderHoldsBytes(repository, bytes)) << "the bundle's media file " << name << " is not in " << repository;
        // Its card: under "Local kevras", with the exported kevra's title and thumbnail.
        ASSERT_NO_FATAL_FAILURE(chooseSidebarRow(false));
        EXPECT_TRUE(waitFor(
            [&] {
                for (const auto& place : drawnCards()) {
                    const auto card = shown(place);
                    const Picture now = m_x->shot();
                    if (card && now.find(title, grown(titleOf(*card), 4)).has_value() && showsThumbnail(now, *card, thumbnail))
                        return true;
                }
                return false;
            },
            kStart))
            << "\"Local kevras\" draws no card with the title and thumbnail of the exported kevra";
        ASSERT_NO_FATAL_FAILURE(chooseSidebarRow(true));
    });

    step("export a demo kevra as a portable kevra and play it with kevra-service stopped", [&] {
        ASSERT_NO_FATAL_FAILURE(chooseSidebarRow(true));
        ASSERT_TRUE(waitFor([&] { return !(cards = drawnCards()).empty(); }, kAnswer)) << "the synced list draws no cards";
        // One of the demo kevras, known by its thumbnail.
        std::optional<Rect> chosen;
        for (auto it = cards.rbegin(); it != cards.rend() && !chosen; ++it) {
            const auto card = shown(*it);
            if (!card)
                continue;
            const Picture now = m_x->shot();
            if (std::any_of(m_demoThumbnails.begin(), m_demoThumbnails.end(), [&](const Picture& sample) { return showsThumbnail(now, *card, sample); }))
                chosen = card;
        }
        ASSERT_TRUE(chosen) << "no card shows one of the demo kevras' thumbnails";
        auto package = [&] {
            std::optional<fs::path> found;
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(m_run->home(), error))
                if (entry.path().extension() == ".zip" && entry.is_regular_file(error) && entry.file_size(error) > 0)
                    found = entry.path();
            return found;
        };
        ASSERT_FALSE(package()) << "a zip file is in the home folder before the export";
        ASSERT_NO_FATAL_FAILURE(chooseFromCardMenu(*chosen, "Export as portable kevra…"));
        // The platform sheet, Mac chosen as on a first export; Return answers its Export button.
        ASSERT_TRUE(waitFor([&] { return screenChangedFrom(m_afterMenu, 0.01); }, kAnswer)) << "no platform sheet appeared";
        pauseUntilStill();
        m_x->press("Return");
        ASSERT_TRUE(waitFor([&] { return filePanel().has_value(); }, kAnswer)) << "no save panel appeared after the platform sheet";
        pauseUntilStill(*filePanel());
        // The panel shows the home folder and proposes the kevra's title; Return saves.
        m_x->press("Return");
        std::optional<fs::path> file;
        const fs::path unpacked = m_run->home() / "unpacked portable";
        ASSERT_TRUE(waitFor(
            [&] {
                std::error_code error;
                fs::remove_all(unpacked, error);
                return (file = package()).has_value() && unpackZip(*file, unpacked);
            },
            kStart))
            << "no portable package was written in the home folder " << m_run->home();
        // The content folder beside the player: its XML, its descriptor, the picture and the texts' face.
        std::optional<fs::path> xmlFile;
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(unpacked, error); !error && it != fs::recursive_directory_iterator(); it.increment(error))
            if (it->path().filename() == "kevra.xml")
                xmlFile = it->path();
        ASSERT_TRUE(xmlFile) << "the package holds no kevra.xml";
        const fs::path content = xmlFile->parent_path();
        EXPECT_EQ(content.parent_path().filename(), "Portable Kevra");
        Json::Value descriptor;
        ASSERT_TRUE(Json::Reader().parse(readAll(content / "kevra.json"), descriptor)) << "the package holds no kevra.json";
        EXPECT_FALSE(descriptor["has_missing_assets"].asBool());
        EXPECT_TRUE(fs::exists(content / "fonts" / "Arimo-Regular.keg")) << "the texts' face is not in the package";
        EXPECT_FALSE(fs::is_empty(content / "images", error)) << "the picture is not in the package";

        // Every text and every path step of the kevra as the user's storage holds it.
        const auto stored = storedKevras([&](const Json::Value& d) { return d["lid"].asString() == descriptor["local_id"].asString(); });
        ASSERT_EQ(stored.size(), 1u) << "the package names no stored kevra: " << readAll(content / "kevra.json");
        const std::string source = readAll(stored.front().parent_path() / "content.xml");
        const std::string converted = readAll(*xmlFile);
        const auto texts = allMatches(source, "<p>([^<]*)</p>");
        EXPECT_GE(texts.size(), 4u) << source;
        for (const auto& text : texts)
            EXPECT_NE(converted.find(">" + text + "<"), std::string::npos) << "kevra.xml lacks the text \"" << text << "\"";
        const auto steps = allMatches(source, "<s obj=\"([^\"]*)\"");
        const std::string path = converted.substr(converted.find("<path>"), converted.find("</path>") - converted.find("<path>"));
        EXPECT_EQ(allMatches(path, "<flyToObject><target><ref value=\"([^\"]*)\"/>"), steps) << "the path's steps differ: " << path;
        EXPECT_EQ(steps.size(), 5u);

        // The player draws the package from the folder alone: kevra-service is stopped meanwhile.
        // It opens on the first step, the title's frame across the window's width; the window is
        // tall, so that the picture below it is in view too.
        const auto service = servicePid(m_run->serviceFolder());
        ASSERT_TRUE(service) << "kevra-service is not running";
        ASSERT_EQ(::kill(*service, SIGSTOP), 0);
        const fs::path shot = m_output / "portable-player.png";
        const std::string command = "HOME='" + m_run->home().string() + "' '" KEVRA_BINARY_DIR "/bin/kevra-player' --headless --frames 90 --size 800x1200 --output '"
            + shot.string() + "' '" + unpacked.string() + "' >'" + (m_output / "portable-player.log").string() + "' 2>&1";
        const int ran = std::system(command.c_str());
        ::kill(*service, SIGCONT);
        ASSERT_EQ(ran, 0) << readAll(m_output / "portable-player.log");
        const Picture drawn = Picture::readPNG(shot);
        ASSERT_FALSE(drawn.empty());
        const Rect all = drawn.area();
        EXPECT_GT(drawn.count(all, [](Colour c) { return !c.near(kWhite, 12); }), all.width * all.height / 20) << "the player drew a blank frame";
        EXPECT_GT(drawn.countNear(all, Colour::fromRGB(0xFFD23F), 30), 200) << "the player drew no picture";
        EXPECT_GT(drawn.countNear(all, Colour::fromRGB(0x1E2A38), 40), 1000) << "the player drew no text";
    });

    step("import a damaged bundle: its alert stays above the main window after a click on it, and Return answers it", [&] {
        // The open panel lists the home folder's kvb files: the damaged one alone.
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(m_run->home(), error))
            if (entry.path().extension() == ".kvb")
                fs::remove(entry.path(), error);
        std::ofstream(m_run->home() / "Damaged.kvb", std::ios::binary) << "PK\x03\x04 this is not the rest of a zip archive";
        const auto shownMain = mainWindow();
        ASSERT_TRUE(shownMain);
        pauseUntilStill();
        m_x->press("F10");
        m_x->press("Right");
        m_x->press("Down");
        m_x->press("Return");
        ASSERT_TRUE(waitFor([&] { return filePanel().has_value(); }, kAnswer)) << "File ▸ Import… showed no open panel";
        const Rect panel = *filePanel();
        pauseUntilStill(panel);
        m_x->click(panel.x + 120, panel.y + 60 + 11);
        std::optional<TopWindow> alert;
        ASSERT_TRUE(waitFor(
            [&] {
                alert = transientOf(shownMain->id);
                return alert && !filePanel() && alert->frame.width != panel.width;
            },
            kAnswer))
            << "no alert came up over the main window for the damaged bundle";
        pauseUntilStill(alert->frame);
        expectWindowsNamedAndTyped("with the import's alert shown");
        if (underWindowManager()) {
            EXPECT_EQ(alert->type, "DIALOG");
        }
        // A click on the main window, away from the alert: the alert stays above it.
        const Rect& m = shownMain->frame;
        const Rect& a = alert->frame;
        const int x = a.x > m.x + 60 ? m.x + 30 : m.x + m.width - 30;
        const int y = m.y + m.height - 30;
        m_x->click(x, y);
        testing::e2e::pauseFor(700ms);
        EXPECT_GT(stackingPlace(alert->id), stackingPlace(shownMain->id)) << "the main window came above its alert";
        // Return presses its default button: the alert goes.
        m_x->press("Return");
        EXPECT_TRUE(waitFor([&] { return stackingPlace(alert->id) < 0; }, kAnswer)) << "Return did not answer the alert";
        fs::remove(m_run->home() / "Damaged.kvb", error);
    });
}

INSTANTIATE_TEST_SUITE_P(, Walk, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "UnderOpenbox" : "BareServer"; });

} // namespace
