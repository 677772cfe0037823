/*
 * Exercises the interface helpers against the UI library's own windows, panels, menus, pasteboards
 * and buttons, with answers supplied by the tests instead of a user. The sheet tests centre on
 * process-wide slots that hold the active alert and the active panel of each type: showing fills a
 * slot, ending runs the caller's block and empties it, and a late end must not empty a slot that a
 * newer sheet has taken. The remaining tests build menus from records and search them, copy a
 * string, and change a button's state and title.
 */
#include <app/foundation/ui/button_conveniences.h>
#include <app/foundation/ui/menu_records.h>
#include <app/foundation/ui/palette.h>
#include <app/foundation/ui/pasteboard.h>
#include <app/foundation/ui/sheets.h>

#include <platform/base/assert.h>
#include <testing/foundation/log_capture.h>

#include <platform/ui/image.h>
#include <platform/ui/menu.h>
#include <platform/ui/testing.h>

#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform::ui;

namespace {

// Gives each sheet test a fresh key window and a log capture. Slots and UI state outlive a single
// test, so both set-up and tear-down clear them.
class Sheets : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::ui::testing::resetUI();
        window = Window::create({ 100, 100, 500, 400 });
        window->makeKeyAndOrderFront();
        // Begun last, so lines logged while the window is being made do not count in the tests
        // that expect an exact number.
        log = std::make_unique<LeveledLogCapture>();
    }
    // Dropping the capture comes first, so whatever ending a leftover sheet logs is not recorded.
    // Draining the main queue comes last, so callbacks queued by this test run now and not in the
    // middle of the next one.
    void TearDown() override
    {
        log.reset();
        // The slots live for the process: leave them empty for the next test.
        if (auto sheet = window->attachedSheet())
            window->endSheet(sheet);
        ::testing::support::drainMain();
    }
    // The order of the buttons matters: OK answers as AlertFirstButton and Cancel as
    // AlertSecondButton.
    std::shared_ptr<Alert> makeAlert(const std::string& text)
    {
        auto alert = Alert::create();
        alert->setMessageText(text);
        alert->addButtonWithTitle("OK");
        alert->addButtonWithTitle("Cancel");
        return alert;
    }
    std::shared_ptr<Window> window;
    // Held by pointer so that its lifetime can be shorter than the fixture's: it begins after the
    // window exists and ends before the sheets are cleaned up.
    std::unique_ptr<LeveledLogCapture> log;
};

// Follows one alert through its whole life. Ending the sheet runs the block before endSheet
// returns, which is why the results are checked without pumping the main queue.
TEST_F(Sheets, AlertAnswersItsBlockAndEmptiesTheSlot)
{
    auto alert = makeAlert("one");
    std::vector<long> responses;
    qv_showForWindow(alert, window, [&](long response) { responses.push_back(response); });
    EXPECT_EQ(qv_activeAlert(), alert);
    EXPECT_TRUE(qv_handler(alert));
    ASSERT_TRUE(window->attachedSheet());
    window->endSheet(window->attachedSheet(), ModalResponse::AlertSecondButton);
    EXPECT_EQ(responses, std::vector<long> { ModalResponse::AlertSecondButton });
    EXPECT_EQ(qv_activeAlert(), nullptr);
    // The stored block goes away with the slot, so anything the block captured is not kept by the
    // alert after it has ended.
    EXPECT_FALSE(qv_handler(alert));
    EXPECT_TRUE(log->lines().empty());
}

TEST_F(Sheets, SheetsStillShowingWhenTheProgramExitsEndQuietly)
{
    // Quitting with an alert and a panel on screen ran their destructors after the window
    // system's tables were gone (a double free at exit).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process; with the threadsafe style the test program is started
    // again for it, so resetting the window there leaves the parent's window intact for TearDown.
    // std::exit runs static destructors but does not unwind the stack, so the local references are
    // dropped by hand first, leaving what is still held elsewhere to be destroyed at exit.
    EXPECT_EXIT(
        {
            auto alert = makeAlert("left open");
            qv_showForWindow(alert, window, [](long) {});
            qv_showForWindow(OpenPanel::openPanel(), Window::create({ 0, 0, 300, 200 }), nullptr);
            alert.reset();
            window.reset();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The block is optional: ending without one must still empty the slot.
TEST_F(Sheets, AlertWithoutBlockEndsQuietly)
{
    auto alert = makeAlert("quiet");
    qv_showForWindow(alert, window, nullptr);
    window->endSheet(window->attachedSheet(), ModalResponse::AlertFirstButton);
    EXPECT_EQ(qv_activeAlert(), nullptr);
}

TEST_F(Sheets, AlertWithoutWindowIsAPreconditionFailure)
{
    // The window is checked before anything is stored, as the empty slot on the next line shows.
    // An alert refused here does not block or replace a later one.
    EXPECT_THROW(qv_showForWindow(makeAlert("none"), nullptr, nullptr), platform::base::AssertionFailure);
    EXPECT_EQ(qv_activeAlert(), nullptr);
}

// Showing a second alert on a window that already has one ends the first with Stop, logs one
// warning and attaches the second. The first alert's end happens inside the second call, so it
// must not clear the slot that now belongs to its successor.
TEST_F(Sheets, NewAlertEndsThePreviousSheetAndKeepsTheSlot)
{
    auto first = makeAlert("first");
    auto second = makeAlert("second");
    std::vector<std::string> ended;
    qv_showForWindow(first, window, [&](long response) { ended.push_back("first " + std::to_string(response)); });
    qv_showForWindow(second, window, [&](long response) { ended.push_back("second " + std::to_string(response)); });
    // Read before the second alert is ended, so the single line can come from nothing but the
    // replacement.
    auto lines = log->lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "closing alert on kevra window to present a new one");
    EXPECT_EQ(lines[0].flag, QVLogFlagWarning) << "a warning of the logging framework";
    EXPECT_NE(lines[0].file.find("sheets.cpp"), std::string::npos);
    EXPECT_GT(lines[0].line, 0);
    EXPECT_EQ(ended, std::vector<std::string> { "first " + std::to_string(ModalResponse::Stop) });
    EXPECT_EQ(qv_activeAlert(), second);
    ASSERT_TRUE(window->attachedSheet());
    // Maps the attached sheet back to its alert, which shows that the window and the slot agree on
    // which one is active.
    EXPECT_EQ(Alert::alertForWindow(window->attachedSheet()), second);

    window->endSheet(window->attachedSheet(), ModalResponse::AlertFirstButton);
    EXPECT_EQ(ended.back(), "second " + std::to_string(ModalResponse::AlertFirstButton));
    EXPECT_EQ(qv_activeAlert(), nullptr);
}

// Ending compares the ended alert with the one in the slot and empties the slot on a match alone.
// Without that comparison a repeated end of the first alert would make the second seem to be gone.
TEST_F(Sheets, LateEndOfAnOlderAlertLeavesTheNewerOneActive)
{
    auto first = makeAlert("first");
    auto second = makeAlert("second");
    int firstCalls = 0;
    qv_showForWindow(first, window, [&](long) { ++firstCalls; });
    qv_showForWindow(second, window, nullptr);
    // The first alert's end reported once more, after the second was shown.
    setQv_handler(first, [&](long) { ++firstCalls; });
    // Calls the end routine directly, as a delayed callback would. The block was set again just
    // before because an alert's stored block is removed once it has ended.
    qv_alertDidEndReturnCodeContextInfo(first, ModalResponse::Stop, {});
    // One call comes from being replaced by the second alert, the other from the repeated end.
    EXPECT_EQ(firstCalls, 2);
    EXPECT_EQ(qv_activeAlert(), second);
}

TEST_F(Sheets, PanelsKeepTheirOwnSlots)
{
    std::vector<long> responses;
    // The answer has to be lined up before the panel is shown. It arrives through the main queue,
    // so the test pumps until the block has run instead of checking at once.
    platform::ui::testing::answerNextPanel({ "/tmp/a.kvb" });
    auto save = SavePanel::savePanel();
    qv_showForWindow(save, window, [&](long response) {
        responses.push_back(response);
        // Inside the block the panel is still reachable through its slot, so the block can read
        // the panel's result from there.
        EXPECT_EQ(qv_activePanel<SavePanel>(), save); // emptied only after the block
    });
    ::testing::support::runMainUntil([&] { return !responses.empty(); });
    EXPECT_EQ(responses, std::vector<long> { ModalResponse::OK });
    EXPECT_EQ(qv_activePanel<SavePanel>(), nullptr);

    auto open = OpenPanel::openPanel();
    platform::ui::testing::cancelNextPanel();
    // With no block to wait for, the emptied slot is the sign that the cancelled panel has ended.
    qv_showForWindow(open, window, nullptr);
    ::testing::support::runMainUntil([&] { return qv_activePanel<OpenPanel>() == nullptr; });
    EXPECT_EQ(qv_activePanel<OpenPanel>(), nullptr);
    // The slot is chosen by the template argument, so the open panel coming and going leaves the
    // save panel's slot empty.
    EXPECT_EQ(qv_activePanel<SavePanel>(), nullptr);
}

// Holds each panel's end until the test ends it.
class HoldingPresenter final : public PanelPresenter {
public:
    long runModal(SavePanel&) override { return ModalResponse::Cancel; }
    void beginSheet(const std::shared_ptr<SavePanel>&, const std::shared_ptr<Window>&, std::function<void(long)> completion) override
    {
        // Kept in the order the panels were shown, so index 0 belongs to the first panel and index
        // 1 to the second.
        completions.push_back(std::move(completion));
    }
    std::vector<std::function<void(long)>> completions;
};

// The panel counterpart of the late alert test. The presenter holds both ends back, which lets the
// test deliver the first one while the second panel is active.
TEST_F(Sheets, LateEndOfAnOlderPanelLeavesTheNewerOneActive)
{
    auto presenter = std::make_shared<HoldingPresenter>();
    PanelPresenter::setCurrent(presenter);
    auto first = SavePanel::savePanel();
    auto second = SavePanel::savePanel();
    qv_showForWindow(first, window, nullptr);
    qv_showForWindow(second, window, nullptr);
    // Both panels have begun by now: unlike alerts, the second did not have to end the first. The
    // check also guards the indexing below.
    ASSERT_EQ(presenter->completions.size(), 2u);
    presenter->completions[0](ModalResponse::Cancel);
    EXPECT_EQ(qv_activePanel<SavePanel>(), second);
    presenter->completions[1](ModalResponse::OK);
    EXPECT_EQ(qv_activePanel<SavePanel>(), nullptr);
    // The current presenter is a global setting, so it is taken out again before other tests show
    // panels.
    PanelPresenter::setCurrent(nullptr);
}

// Builds an item and, recursively through its arguments, a small tree. A submenu is attached when
// there are children and not otherwise, so hasSubmenu() is false for a leaf, which the search test
// relies on.
std::shared_ptr<MenuItem> item(std::string title, std::vector<std::shared_ptr<MenuItem>> children = {})
{
    auto result = MenuItem::create(std::move(title));
    if (!children.empty()) {
        auto submenu = Menu::create();
        for (auto& child : children)
            submenu->addItem(child);
        result->setSubmenu(submenu);
    }
    return result;
}

// Three items share the title "match", one inside "a", one at the top and one below that, so the
// result tells depth-first from breadth-first order. Breadth-first would find the top-level one.
TEST(MenuSearch, DepthFirstInItemOrder)
{
    auto menu = Menu::create();
    for (auto& top : { item("a", { item("a1"), item("match") }), item("match", { item("match") }), item("b") })
        menu->addItem(top);
    std::vector<std::string> visited;
    auto found = qv_findMenuItemWithPredicate(*menu, [&](const std::shared_ptr<MenuItem>& candidate) {
        visited.push_back(candidate->title());
        return candidate->title() == "match";
    });
    ASSERT_TRUE(found);
    EXPECT_EQ(found, menu->items()[0]->submenu()->items()[1]);
    // The predicate sees an item before its children and is not called again after the first hit:
    // neither the top-level "match" nor "b" is visited.
    EXPECT_EQ(visited, (std::vector<std::string> { "a", "a1", "match" }));

    // Requiring a submenu skips the leaf inside "a". The top-level item is then returned ahead of
    // its own child, because parents are tested first.
    auto parent = qv_findMenuItemWithPredicate(*menu, [](const std::shared_ptr<MenuItem>& c) { return c->hasSubmenu() && c->title() == "match"; });
    EXPECT_EQ(parent, menu->items()[1]);
    EXPECT_EQ(qv_findMenuItemWithPredicate(*menu, [](const std::shared_ptr<MenuItem>&) { return false; }), nullptr);
}

TEST(MenuRecords, RecordsBuildRealItems)
{
    auto badge = Image::create({ 8, 8 }, 1);
    // Records carry an image's name, not the image, so the badge has to be registered before the
    // items are built.
    Image::registerNamed("role-editor-badge", badge);
    std::vector<std::shared_ptr<QVMenuItem>> records { QVMenuOption::optionWithKeyValueImageWithName("Editor", 2, "role-editor-badge"),
        std::make_shared<QVMenuSeparator>("menuSeparatorKey", std::string("menuSeparatorKey"), true),
        QVMenuOption::optionWithKeyValueImageWithNameTransient("Remove", 0, "", true) };
    auto menu = Menu::create();
    for (auto& record : records)
        menu->addItem(qv_menuItemForRecord(*record));
    ASSERT_EQ(menu->items().size(), 3u);
    auto editor = menu->items()[0];
    EXPECT_EQ(editor->title(), "Editor");
    EXPECT_EQ(std::any_cast<int>(editor->representedObject()), 2);
    EXPECT_EQ(editor->image(), badge);
    EXPECT_TRUE(menu->items()[1]->isSeparatorItem());
    EXPECT_EQ(menu->items()[2]->image(), nullptr) << "an empty image name shows no image";
    // Passing false builds the item without its image, even though this record names one that is
    // registered.
    EXPECT_EQ(qv_menuItemForRecord(*records[0], false)->image(), nullptr);

    // The built menu is searched like any other: by the value a record gave its item.
    auto removal = qv_findMenuItemWithPredicate(*menu, [](const std::shared_ptr<MenuItem>& candidate) {
        // The pointer form of any_cast gives null when an item holds no int, where the reference
        // form would throw, so the predicate can be run on the separator as well.
        auto value = std::any_cast<int>(&candidate->representedObject());
        return value && *value == 0;
    });
    EXPECT_EQ(removal, menu->items()[2]);
}

TEST(MenuRecords, ShortcutsSetTransientAndImage)
{
    // The same shortcut name means different things on the two classes: called on QVMenuItem it
    // makes a transient item, called on QVMenuOption, as below, a lasting one.
    auto removal = QVMenuItem::optionWithKeyValue("Remove", 0);
    EXPECT_TRUE(removal->transient());
    EXPECT_EQ(removal->key(), "Remove");
    EXPECT_EQ(std::any_cast<int>(removal->value()), 0);

    auto plain = QVMenuOption::optionWithKeyValue("Viewer", 2);
    EXPECT_FALSE(plain->transient());
    EXPECT_FALSE(plain->imageName().has_value());

    auto withImage = QVMenuOption::optionWithKeyValueImageWithName("Editor", 1, "role-editor");
    EXPECT_FALSE(withImage->transient());
    EXPECT_EQ(withImage->imageName(), "role-editor");

    auto transient = QVMenuOption::optionWithKeyValueImageWithNameTransient("Owner", 3, "role-owner", true);
    EXPECT_TRUE(transient->transient());
    // Held through the base type, so the transient flag and the cast both depend on the object's
    // real type and not on the variable's.
    std::shared_ptr<QVMenuItem> separator = std::make_shared<QVMenuSeparator>();
    EXPECT_FALSE(separator->transient());
    EXPECT_TRUE(std::dynamic_pointer_cast<QVMenuSeparator>(separator));
}

TEST(PasteboardCopy, LeavesOnlyThePlainString)
{
    platform::ui::testing::resetUI();
    auto board = Pasteboard::create("test");
    // Fills the board with file paths and a URL first, so the test can see that copying removes
    // older types instead of adding to them. Otherwise a paste could still pick up the old file.
    board->setFilePaths({ "/tmp/a" });
    board->setString("old", PasteboardType::URL);
    QVPasteboard pasteboard(board);
    QVPasteboardProtocol& protocol = pasteboard;
    EXPECT_TRUE(protocol.performCopyStringToClipboard("https://kevra.test/p/1"));
    EXPECT_EQ(board->types(), std::vector<std::string> { PasteboardType::String });
    EXPECT_EQ(board->stringForType(), "https://kevra.test/p/1");
    EXPECT_FALSE(board->propertyListForType(PasteboardType::Filenames).has_value());
    // Made without a board, the wrapper works on the general pasteboard.
    EXPECT_EQ(QVPasteboard().pasteboard(), Pasteboard::general());
}

// Checks that the boolean view of a checkbox follows its three-way cell state, whether code or a
// click changes it.
TEST(ButtonConveniences, CheckedFollowsTheCellState)
{
    platform::ui::testing::resetUI();
    auto box = Button::checkbox("Remember me");
    std::vector<bool> seen;
    auto token = qv_observeChecked(*box, [&](bool checked) { seen.push_back(checked); });
    EXPECT_FALSE(qv_checked(*box));
    setQv_checked(*box, true);
    EXPECT_EQ(box->state(), CellState::On);
    EXPECT_EQ(qv_checkboxCell(*box), box->cell());
    box->setAllowsMixedState(true);
    box->setState(CellState::Mixed);
    // Mixed counts as not checked; On is the one state tested here that reads as true.
    EXPECT_FALSE(qv_checked(*box));
    box->performClick(); // the user's click is seen too
    // The three notifications are setting it to checked, switching to mixed, and the click.
    // Allowing mixed state is not a state change and adds none.
    EXPECT_EQ(seen.size(), 3u);
    // Compared with the current value and not with a fixed one, so the test does not depend on
    // which state a click chooses after mixed.
    EXPECT_EQ(seen.back(), qv_checked(*box));
    setQv_checked(*box, false);
    EXPECT_EQ(box->state(), CellState::Off);
}

// Colour and alignment behave differently: setting the colour keeps the title's other attributes,
// while setting the alignment replaces them with a fixed set.
TEST(ButtonConveniences, TitleColourAndAlignment)
{
    platform::ui::testing::resetUI();
    auto button = Button::withTitle("Share");
    auto font = Font::boldSystemFont(15);
    button->setFont(font);
    TextAttributes white;
    white.foregroundColor = Color::white();
    white.font = font;
    button->setAttributedTitle(AttributedString("Share", white));

    qv_setTitleColor(*button, Color::fromHex(0x3181FF));
    auto coloured = button->attributedTitle().attributesAt(0);
    EXPECT_EQ(coloured.foregroundColor, Color::fromHex(0x3181FF));
    // The font comes through the colour change untouched, so the title's existing attributes were
    // edited, not rebuilt.
    EXPECT_EQ(coloured.font, font);

    // This also discards the blue set above and puts the grey 0x8E939C in its place. A caller who
    // wants both has to align first and colour second.
    qv_setAlignment(*button, TextAlignment::Center);
    auto title = button->attributedTitle();
    EXPECT_EQ(title.string(), "Share");
    // A single run means the attributes cover the whole title, with no part left in the earlier
    // style.
    ASSERT_EQ(title.runs().size(), 1u);
    TextAttributes expected;
    expected.paragraphStyle = ParagraphStyle { TextAlignment::Center };
    expected.font = font;
    expected.foregroundColor = qv_colorWithHexRGB(0x8E939C);
    EXPECT_EQ(title.runs()[0].attributes, expected);
}

} // namespace
