/*
 * Drives windows, alerts, sheets, file panels and saved frames through a simulated screen,
 * keyboard, mouse and clock, and checks the state and notifications that come out. Tests derive
 * from UITest and act in a fixed order: build a window, make it key, begin a sheet or animation,
 * send input or advance the clock, then compare. Work posted to the main queue shows its effect
 * once drainMain has run, and timed work once the clock is advanced. Small helpers in the middle
 * search a panel's view tree for its fields and buttons. The last group puts a counting frame
 * store in place of the shared one, so that writes of a window's frame can be counted.
 */
#include "ui_fixture.h"

#include <platform/ui/alert.h>
#include <platform/ui/application.h>
#include <platform/ui/button.h>
#include <platform/ui/file_panels.h>
#include <platform/ui/image.h>
#include <platform/ui/notification_center.h>
#include <platform/ui/panel.h>
#include <platform/ui/screen.h>
#include <platform/ui/scroll_view.h>
#include <platform/ui/text_field.h>
#include <platform/ui/text_view.h>
#include <platform/ui/view.h>
#include <platform/ui/window.h>

#include <testing/support/temp_dir.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

using namespace platform::ui;
namespace uit = platform::ui::testing;

namespace {

// The rectangle given to create is the content's: 468 high inside, 468 plus the title bar outside.
// The content view's frame is relative to the window, so its origin is zero although the window
// stands at 100, 100. A borderless window has no title bar to add, and its frame equals the
// rectangle asked for.
TEST_F(UITest, FrameAndContentRectsDifferByTheTitleBar)
{
    auto window = Window::create({ 100, 100, 330, 468 });
    EXPECT_EQ(window->frame(), Rect(100, 100, 330, 468 + Window::TitleBarHeight));
    EXPECT_EQ(window->contentView()->frame(), Rect(0, 0, 330, 468));
    window->setContentSize({ 1100, 550 });
    EXPECT_EQ(window->contentView()->frame().size, (Size { 1100, 550 }));
    auto borderless = Window::create({ 0, 0, 50, 50 }, WindowStyleMask::Borderless);
    EXPECT_EQ(borderless->frame(), Rect(0, 0, 50, 50));
    EXPECT_FALSE(borderless->canBecomeKeyWindow());
    EXPECT_EQ(Screen::mainScreen()->frame(), Rect(0, 0, 1440, 900));
    EXPECT_EQ(window->backingScaleFactor(), 2);
}

TEST_F(UITest, TheProcesssOneCentreCarriesWindowTextAndApplicationNotifications)
{
    // Observed with the reactive centre's own signals, as any layer above would.
    auto center = platform::reactive::NotificationCenter::defaultCenter();
    // Declared before the subscription that fills it, so it is destroyed after that subscription
    // and the callback's reference stays good to the end.
    std::vector<platform::reactive::Notification> heard;
    // Three names are kept and the rest dropped; other notifications posted on the way would
    // otherwise shift the first and last entries checked below.
    platform::reactive::ScopedDisposable all = center->notifications("").subscribe([&](const platform::reactive::Notification& n) {
        if (n.name() == notifications::WindowDidBecomeKey || n.name() == notifications::TextDidChange
            || n.name() == notifications::ApplicationDidResignActive)
            heard.push_back(n);
    });
    auto window = Window::create({ 0, 0, 200, 100 });
    int fromThisWindow = 0;
    // This subscription is tied to one sender. The second window becoming key below is heard by
    // the other subscription but must not raise this count.
    platform::reactive::ScopedDisposable one = center->notifications(notifications::WindowDidBecomeKey, identityOf(window))
                                                   .subscribe([&](const platform::reactive::Notification&) { ++fromThisWindow; });
    window->makeKeyAndOrderFront();
    // Takes the key state away, so that the first window can become key a second time. Without a
    // window in between, the later call would have no change to announce.
    Window::create({ 0, 0, 50, 50 })->makeKeyAndOrderFront();
    auto text = std::make_shared<TextView>(Rect { 0, 0, 100, 40 });
    window->contentView()->addSubview(text);
    window->makeKeyAndOrderFront();
    window->makeFirstResponder(text);
    // Typing goes to the first responder of the key window, so the window must be key and the text
    // view focused before this line.
    platform::ui::testing::typeText("k");
    Application::shared()->activateIgnoringOtherApps(true);
    Application::shared()->deactivate();

    // An assertion that stops the test, because indexing the first entry or reading the last of an
    // empty list is undefined. The steps above should give three key changes, one text change and
    // one resignation, in that order.
    ASSERT_GE(heard.size(), 4u);
    EXPECT_EQ(heard[0].name(), notifications::WindowDidBecomeKey);
    EXPECT_EQ(heard[0].objectAs<Object>(), window);
    EXPECT_EQ(fromThisWindow, 2) << "only this window's, twice";
    // Searched for by name, as the text change sits behind the key changes and its exact place is
    // not what is tested.
    auto textChange = std::find_if(heard.begin(), heard.end(), [](auto& n) { return n.name() == notifications::TextDidChange; });
    ASSERT_NE(textChange, heard.end());
    EXPECT_EQ(textChange->objectAs<Object>(), text);
    EXPECT_EQ(heard.back().name(), notifications::ApplicationDidResignActive);
    EXPECT_EQ(heard.back().objectAs<Object>(), Application::shared());
}

// Traces ten notifications. The first window gains key, then main; the second takes key from it
// (resign, become), then main in the same way; closing the second hands both back with another
// four. Within each handover the old window resigns before the new one is told, and the key pair
// comes before the main pair.
TEST_F(UITest, KeyAndMainStateArePostedAndMoveOnClose)
{
    std::vector<std::string> names;
    // The token is kept in a variable so that the observation lasts for the whole test.
    auto token = observeNotifications("", nullptr, [&](const Notification& n) {
        if (n.name.find("Key") != std::string::npos || n.name.find("Main") != std::string::npos)
            names.push_back(n.name);
    });
    auto first = Window::create({ 0, 0, 100, 100 });
    auto second = Window::create({ 0, 0, 100, 100 });
    first->makeKeyAndOrderFront();
    second->makeKeyAndOrderFront();
    EXPECT_TRUE(second->isKeyWindow());
    EXPECT_FALSE(first->isMainWindow());
    // No other window is made key by hand here: closing must itself pick the window that takes
    // over.
    second->close();
    EXPECT_TRUE(first->isKeyWindow());
    EXPECT_TRUE(first->isMainWindow());
    EXPECT_EQ(names, (std::vector<std::string> { notifications::WindowDidBecomeKey, notifications::WindowDidBecomeMain,
                         notifications::WindowDidResignKey, notifications::WindowDidBecomeKey, notifications::WindowDidResignMain,
                         notifications::WindowDidBecomeMain, notifications::WindowDidResignKey, notifications::WindowDidBecomeKey,
                         notifications::WindowDidResignMain, notifications::WindowDidBecomeMain }));
}

// A window is kept when it closes: shown again, by its own close, the window manager's (its
// close request goes through performClose) or its document's, it is back among the
// application's windows and takes events and the keyboard.
TEST_F(UITest, AClosedWindowShownAgainIsOpenAndTakesTheKeys)
{
    // A second window that stays open, so there is something for the keyboard to return to each
    // time the other one closes.
    auto dashboard = Window::create({ 0, 0, 400, 300 });
    auto window = Window::create({ 0, 0, 200, 100 }, WindowStyleMask::Titled | WindowStyleMask::Closable);
    auto button = std::make_shared<Button>(Rect { 10, 10, 80, 24 });
    int pressed = 0;
    button->setOnAction([&](const std::shared_ptr<Control>&) { ++pressed; });
    window->contentView()->addSubview(button);
    dashboard->makeKeyAndOrderFront();
    // Two rounds cover two ways of closing. Each round reopens after performClose, and the second
    // also starts from the plain close that ended the first.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        window->makeKeyAndOrderFront();
        // Stops the test if the window did not open, since the close that follows would then prove
        // nothing.
        ASSERT_TRUE(window->isVisible());
        window->performClose();
        ASSERT_TRUE(window->isClosed());
        EXPECT_FALSE(window->isVisible());
        EXPECT_TRUE(dashboard->isKeyWindow());

        window->makeKeyAndOrderFront();
        EXPECT_FALSE(window->isClosed());
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(window->isKeyWindow());
        auto windows = Application::shared()->windows();
        // Opening again must not add a second entry, and closing must not leave an old one behind.
        EXPECT_EQ(std::count(windows.begin(), windows.end(), window), 1) << "listed once among the windows";
        uit::click(*button);
        // The count is carried across rounds: 1 after the first, 2 after the second. A window that
        // got each click twice, or not at all, would show here.
        EXPECT_EQ(pressed, round + 1) << "a click after it opened again";
        window->close();
    }
}

TEST_F(UITest, SheetCompletionReceivesTheCodeEndSheetGave)
{
    auto parent = Window::create({ 0, 0, 400, 300 });
    parent->makeKeyAndOrderFront();
    auto sheet = Window::create({ 0, 0, 200, 100 });
    // Begun while the first sheet is still attached, so it has to wait its turn.
    auto queued = Window::create({ 0, 0, 100, 50 });
    // Every sheet that begins is told as it begins, a queued one when its turn comes, so an
    // observer can count the sheets that are open.
    std::vector<std::string> told;
    auto center = platform::reactive::NotificationCenter::defaultCenter();
    platform::reactive::ScopedDisposable sheets = center->notifications("", identityOf(parent)).subscribe([&](const platform::reactive::Notification& n) {
        if (n.name() == notifications::WindowWillBeginSheet || n.name() == notifications::WindowDidEndSheet)
            told.push_back(n.name());
    });
    std::vector<long> codes;
    // Both completions append to one list, so the list shows the order of the answers as well as
    // their values.
    parent->beginSheet(sheet, [&](long code) { codes.push_back(code); });
    parent->beginSheet(queued, [&](long code) { codes.push_back(code); });
    EXPECT_EQ(parent->attachedSheet(), sheet);
    EXPECT_EQ(sheet->sheetParent(), parent);
    // The sheet takes the keyboard from its parent as it begins; no call to make it key is needed.
    EXPECT_TRUE(sheet->isKeyWindow());
    // The sheet hangs from the top of the parent's content, centred.
    EXPECT_EQ(sheet->frame().maxY(), parent->contentRectForFrameRect(parent->frame()).maxY());
    EXPECT_EQ(sheet->frame().midX(), parent->frame().midX());
    // Ending the first sheet runs its completion with this code and attaches the queued one before
    // the call returns, as the next two checks rely on without draining the queue.
    parent->endSheet(sheet, 0);
    EXPECT_EQ(codes, (std::vector<long> { 0 }));
    EXPECT_EQ(parent->attachedSheet(), queued); // the next one follows
    parent->endSheet(queued, 1);
    EXPECT_EQ(codes, (std::vector<long> { 0, 1 }));
    // With the queue empty the parent has no sheet and is key again by itself.
    EXPECT_EQ(parent->attachedSheet(), nullptr);
    EXPECT_TRUE(parent->isKeyWindow());
    const std::string begin = notifications::WindowWillBeginSheet, end = notifications::WindowDidEndSheet;
    // Both sheets were asked for before either ended, yet the order is begin, end, begin, end and
    // not begin, begin, end, end.
    EXPECT_EQ(told, (std::vector<std::string> { begin, end, begin, end }));
}

// One key press and the answer it must bring.
struct AlertCase {
    // Becomes part of the test's name, so it has to be unique in the suite and made of letters,
    // digits and underscores.
    const char* name;
    std::string key;
    long expected;
};

// Joins the UI fixture with a parameter, so each key runs as a test of its own with a fresh alert.
class AlertKeys : public UITest, public ::testing::WithParamInterface<AlertCase> {};

TEST_P(AlertKeys, AnswerTheirButtonsCodes)
{
    auto parent = Window::create({ 0, 0, 600, 400 });
    parent->makeKeyAndOrderFront();
    // Buttons answer by the order in which they were added: Delete gives the first code, Cancel
    // the second, Later the third. Delete is given no key, which leaves Return to the default that
    // the alert sets for its first button.
    auto alert = Alert::create();
    alert->setMessageText("Delete the folder?");
    alert->setInformativeText("The kevras stay in your library.");
    alert->addButtonWithTitle("Delete");
    // Adding a button returns it, so its key can be set on the spot. The octal 033 is the Escape
    // character.
    alert->addButtonWithTitle("Cancel")->setKeyEquivalent("\033");
    alert->addButtonWithTitle("Later");
    // Empty until the completion runs, so a key that answered nothing cannot be mistaken for a
    // code.
    std::optional<long> answer;
    alert->beginSheetModalForWindow(parent, [&](long code) { answer = code; });
    EXPECT_EQ(parent->attachedSheet(), alert->window());
    uit::pressKey(GetParam().key);
    EXPECT_EQ(answer, GetParam().expected);
    // Answering must also take the sheet down, not just report the code.
    EXPECT_EQ(parent->attachedSheet(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Alert, AlertKeys,
    ::testing::Values(AlertCase { "return_is_the_first_button", "\r", ModalResponse::AlertFirstButton },
        AlertCase { "escape_where_set", "\033", ModalResponse::AlertSecondButton }),
    [](auto& info) { return std::string(info.param.name); });

// The delete question of a window, not begun yet: Delete first, Cancel answering Escape.
struct DeleteQuestion {
    std::shared_ptr<Window> parent;
    std::shared_ptr<Alert> alert;
    std::shared_ptr<Button> remove, cancel;
    // The parent is made key first, so the sheet begins on the active window. The buttons can be
    // added once the alert exists, and their order fixes the answers: remove gives
    // AlertFirstButton, cancel gives AlertSecondButton. Beginning the sheet is left to the test,
    // which supplies its own completion.
    DeleteQuestion()
        : parent(Window::create({ 0, 0, 600, 400 }))
        , alert(Alert::create())
    {
        parent->makeKeyAndOrderFront();
        alert->setMessageText("Delete \u201cField trip\u201d?");
        remove = alert->addButtonWithTitle("Delete");
        cancel = alert->addButtonWithTitle("Cancel");
        cancel->setKeyEquivalent(KeyCharacters::Escape);
    }
};

// The button Return presses is drawn as the default one, filled with the accent colour and
// titled in white; the alert's others, and buttons that are no plain push buttons, are not.
TEST_F(UITest, TheButtonReturnPressesIsDrawnAsTheDefault)
{
    DeleteQuestion question;
    auto& parent = question.parent;
    auto& alert = question.alert;
    auto &remove = question.remove, &cancel = question.cancel;
    alert->beginSheetModalForWindow(parent, [](long) {});
    auto sheet = alert->window();
    // Two decoys share the Return key with the real default button. They show that the key alone
    // is not enough: a button without a bezel and a check box must keep their usual look.
    auto borderless = std::make_shared<Button>(Rect { 20, 20, 90, 24 });
    borderless->setBordered(false);
    borderless->setKeyEquivalent(KeyCharacters::Return);
    auto check = Button::checkbox("Remember", nullptr);
    check->setKeyEquivalent(KeyCharacters::Return);
    check->setFrameOrigin({ 20, 60 });
    sheet->contentView()->addSubview(borderless);
    sheet->contentView()->addSubview(check);
    // One picture serves all four samples, so it is taken after the last view has been added.
    auto picture = sheet->renderToImage();
    ASSERT_TRUE(picture);
    auto accent = Color::alternateSelectedControlColor();
    // Just inside the bezel's left edge, clear of the title.
    auto sample = [&](const std::shared_ptr<Button>& button) {
        // The point comes back measured from the bottom of the content, while picture rows count
        // from the top, hence the subtraction. With content 120 high, a point at height 20 and a
        // scale of 2, the row is (120 - 20) * 2 = 200.
        auto p = button->convertPointToView({ 4, button->bounds().midY() }, nullptr);
        return picture->pixelAt(int(p.x * picture->scale()), int((sheet->contentView()->frame().height() - p.y) * picture->scale()));
    };
    struct Case {
        const char* name;
        std::shared_ptr<Button> button;
        bool isDefault;
    };
    for (const auto& c : { Case { "the alert's first button", remove, true }, Case { "its cancel button", cancel, false },
             Case { "a borderless button", borderless, false }, Case { "a check box", check, false } }) {
        SCOPED_TRACE(c.name);
        auto cell = std::dynamic_pointer_cast<ButtonCell>(c.button->cell());
        // A button with another kind of cell stops the test here, before the null result is used.
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->isDefaultButton(), c.isDefault);
        auto pixel = sample(c.button);
        // The accent's parts run from 0 to 1 and the pixel's from 0 to 255. The margin of 8 leaves
        // room for rounding and shading: a red of 0.25 is 63.75, so 56 to 71 pass.
        bool accented = std::abs(pixel.r - accent.red() * 255) < 8 && std::abs(pixel.g - accent.green() * 255) < 8
            && std::abs(pixel.b - accent.blue() * 255) < 8;
        // Checked apart from the cell's own flag, because a cell could call itself the default and
        // still be drawn plain. The parts are cast so that a failure prints them as numbers.
        EXPECT_EQ(accented, c.isDefault) << int(pixel.r) << "," << int(pixel.g) << "," << int(pixel.b);
    }
    // The title's first character stands for the whole title.
    EXPECT_EQ(std::dynamic_pointer_cast<ButtonCell>(remove->cell())->attributedTitle().attributesAt(0).foregroundColor, Color::white());
    remove->setEnabled(false);
    EXPECT_TRUE(std::dynamic_pointer_cast<ButtonCell>(remove->cell())->isDefaultButton()) << "disabled, still the default, paler";
    // No button is pressed in this test, so the sheet is ended by hand.
    parent->endSheet(sheet, ModalResponse::Abort);
}

// Tab moves the keyboard along an alert's buttons, the one that has it drawn with a ring;
// Space presses it, Return still the default one. A click leaves the focus where it was.
TEST_F(UITest, TabMovesAVisibleFocusAlongAnAlertsButtons)
{
    DeleteQuestion question;
    auto& parent = question.parent;
    auto& alert = question.alert;
    auto &remove = question.remove, &cancel = question.cancel;
    // Filled by Space at the end. The steps before it must not press a button, or the sheet would
    // be gone.
    std::optional<long> answer;
    alert->beginSheetModalForWindow(parent, [&](long code) { answer = code; });
    auto sheet = alert->window();
    ASSERT_TRUE(sheet->isKeyWindow());
    // Just inside the button's edge at its middle, where the ring is drawn.
    auto edge = [&](const std::shared_ptr<Button>& button) {
        // A new picture for each call, since the ring comes and goes with the focus and an older
        // picture would still show the earlier state.
        auto picture = sheet->renderToImage();
        auto p = button->convertPointToView({ 1.5, button->bounds().midY() }, nullptr);
        return picture->pixelAt(int(p.x * picture->scale()), int((sheet->contentView()->frame().height() - p.y) * picture->scale()));
    };
    // Taken before the first Tab, while neither button has a ring. Each button needs its own plain
    // colour: the default one is filled with the accent, the other is not.
    const auto plainRemove = edge(remove), plainCancel = edge(cancel);
    auto ringed = [&](const std::shared_ptr<Button>& button) {
        auto now = edge(button), plain = button == remove ? plainRemove : plainCancel;
        // The three differences are added up. A shift of 15 in each part gives 45 and counts as a
        // ring; one of 10 gives 30 and does not.
        return std::abs(now.r - plain.r) + std::abs(now.g - plain.g) + std::abs(now.b - plain.b) > 40;
    };
    uit::pressKey(KeyCharacters::Tab);
    auto first = std::dynamic_pointer_cast<Button>(sheet->firstResponder());
    // Which button comes first is left open. What is fixed is that Tab lands on one of the two and
    // the next Tab on the other.
    ASSERT_TRUE(first == cancel || first == remove) << "Tab gave a button the keyboard";
    auto other = first == cancel ? remove : cancel;
    EXPECT_TRUE(first->hasKeyboardFocus());
    EXPECT_TRUE(ringed(first));
    EXPECT_FALSE(ringed(other));
    uit::pressKey(KeyCharacters::Tab);
    EXPECT_EQ(sheet->firstResponder(), other);
    // Both buttons are sampled after each move, so a ring left behind on the old button is caught
    // as well as one missing from the new.
    EXPECT_TRUE(ringed(other));
    EXPECT_FALSE(ringed(first));

    // A click does not move the focus.
    uit::mouseDown(*first);
    EXPECT_EQ(sheet->firstResponder(), other);
    // The press above is not followed by a release, so its highlight is cleared by hand before the
    // next key.
    first->setHighlighted(false);

    uit::pressKey(" ");
    // Space goes to the focused button, not to the one clicked. As the order of focus is left
    // open, the expected code is worked out from which button it is.
    EXPECT_EQ(answer, other == cancel ? ModalResponse::AlertSecondButton : ModalResponse::AlertFirstButton);
}

TEST_F(UITest, ReturnAnswersAnAlertsOneButtonWhateverItsKey)
{
    // An alert whose one button was given Escape as its key still answers Return; one with
    // two buttons leaves Return to its default button's key.
    struct Case {
        const char* name;
        std::vector<std::string> buttons;
        bool escapeOnFirst;
        // No value means that Return must leave the alert unanswered.
        std::optional<long> expected;
    };
    // In the last case the first button's key becomes Escape and the second has none, so no button
    // is left that answers Return. With a single button the alert answers all the same, because
    // there is nothing else Return could mean.
    for (const auto& c : { Case { "only_button_keyed_escape", { "OK" }, true, ModalResponse::AlertFirstButton },
             Case { "only_button", { "OK" }, false, ModalResponse::AlertFirstButton },
             Case { "two_buttons_first_keyed_escape", { "Done", "Contact" }, true, std::nullopt } }) {
        SCOPED_TRACE(c.name);
        auto parent = Window::create({ 0, 0, 600, 400 });
        parent->makeKeyAndOrderFront();
        auto alert = Alert::create();
        alert->setMessageText("The file could not be imported");
        for (const auto& title : c.buttons)
            alert->addButtonWithTitle(title);
        if (c.escapeOnFirst)
            alert->buttons().front()->setKeyEquivalent(KeyCharacters::Escape);
        // Made anew for each case, so an answer from the case before cannot pass for this one.
        std::optional<long> answer;
        alert->beginSheetModalForWindow(parent, [&](long code) { answer = code; });
        uit::pressKeyCode(KeyCode::Return);
        EXPECT_EQ(answer, c.expected);
        // A sheet left unanswered is ended here, while the variable its completion writes to still
        // exists. It comes after the check, so the code given by ending it does not disturb the
        // result.
        if (parent->attachedSheet())
            parent->endSheet(parent->attachedSheet());
    }
}

TEST_F(UITest, EscapeAnswersTheCancelButtonOfEverySheet)
{
    struct Case {
        const char* name;
        std::vector<std::string> buttons;
        std::optional<long> expected; // none: no way out, the sheet stays
    };
    // Where a Cancel button exists it answers wherever it stands, second of two or first of three,
    // and the code follows its place. A lone button is the way out whatever its title. With two
    // buttons and no Cancel, Escape must not choose for the user.
    for (const auto& c : { Case { "cancel_without_a_key", { "Delete", "Cancel" }, ModalResponse::AlertSecondButton },
             Case { "the_only_button", { "OK" }, ModalResponse::AlertFirstButton },
             Case { "cancel_first_of_three", { "Cancel", "Check", "Open" }, ModalResponse::AlertFirstButton },
             Case { "no_cancel_button", { "Read", "Open" }, std::nullopt } }) {
        SCOPED_TRACE(c.name);
        auto parent = Window::create({ 0, 0, 600, 400 });
        parent->makeKeyAndOrderFront();
        auto alert = Alert::create();
        alert->setMessageText("Message");
        for (const auto& title : c.buttons)
            alert->addButtonWithTitle(title);
        std::optional<long> answer;
        alert->beginSheetModalForWindow(parent, [&](long code) { answer = code; });
        uit::pressKey(KeyCharacters::Escape);
        EXPECT_EQ(answer, c.expected);
        // The sheet must be gone exactly when an answer came: an answer with the sheet still up
        // fails, and so does a sheet that closed without one.
        EXPECT_EQ(parent->attachedSheet() == nullptr, c.expected.has_value());
        if (parent->attachedSheet())
            parent->endSheet(parent->attachedSheet());
    }

    // A sheet of its own: its Cancel button, though its caller set no key for it.
    auto parent = Window::create({ 0, 0, 600, 400 });
    parent->makeKeyAndOrderFront();
    auto sheet = Window::create({ 0, 0, 300, 120 });
    // A plain window with its own two buttons, neither given a key, shows that the rule belongs to
    // sheets and not just to alerts.
    auto content = std::make_shared<View>(Rect { 0, 0, 300, 120 });
    auto save = std::make_shared<Button>(Rect { 200, 10, 80, 24 });
    save->setTitle("Save");
    auto cancel = std::make_shared<Button>(Rect { 110, 10, 80, 24 });
    cancel->setTitle("Cancel");
    // Records which button acted, so a press of Save is told apart from one of Cancel.
    std::vector<std::string> clicked;
    save->setOnAction([&](const std::shared_ptr<Control>&) { clicked.push_back("save"); });
    cancel->setOnAction([&](const std::shared_ptr<Control>&) { clicked.push_back("cancel"); });
    content->addSubview(save);
    content->addSubview(cancel);
    sheet->setContentView(content);
    parent->beginSheet(sheet);
    // The parent focused again, as a click on it does: the keys still go to its sheet.
    parent->makeKeyWindow();
    EXPECT_TRUE(sheet->isKeyWindow());
    uit::pressKey(KeyCharacters::Escape);
    // Exactly one entry: Save stayed quiet and Cancel was pressed once.
    EXPECT_EQ(clicked, std::vector<std::string> { "cancel" });
    // A window that is no sheet keeps Escape for its responders.
    parent->endSheet(sheet);
    // The same content, with the same Cancel button, now sits in a window that is not a sheet.
    // That is the one difference, so the count staying at 1 must come from it.
    parent->setContentView(content);
    parent->makeKeyAndOrderFront();
    uit::pressKey(KeyCharacters::Escape);
    EXPECT_EQ(clicked.size(), 1u);
}

TEST_F(UITest, AlertButtonsAreOrderedFromTheRight)
{
    auto alert = Alert::create();
    alert->setMessageText("Message");
    auto first = alert->addButtonWithTitle("Retry");
    auto second = alert->addButtonWithTitle("Dismiss");
    // The alert is not shown in this test, so the buttons have no final places until layout is
    // called.
    alert->layout();
    EXPECT_GT(first->frame().minX(), second->frame().maxX());
    // The first button gets Return without being asked. The second, titled Dismiss, gets no key of
    // its own.
    EXPECT_EQ(first->keyEquivalent(), "\r");
    EXPECT_EQ(second->keyEquivalent(), "");
}

TEST_F(UITest, RunModalAnswersInANestedRunLoop)
{
    auto alert = Alert::create();
    alert->setMessageText("Quit?");
    alert->addButtonWithTitle("Quit");
    alert->addButtonWithTitle("Cancel");
    alert->addButtonWithTitle("Save");
    // The answer is queued beforehand, because runModal does not return until the alert has been
    // answered.
    uit::answerNextAlert(ModalResponse::AlertThirdButton);
    EXPECT_EQ(alert->runModal(), ModalResponse::AlertThirdButton);
    // The queued answer was used up, so it cannot leak into the next alert.
    EXPECT_EQ(uit::pendingAnswers(), 0u);
    // The title is turned into a code by the button's place: Cancel was added second. The same
    // alert runs again here, so the first run must have left it usable.
    uit::answerNextAlertWithButton("Cancel");
    EXPECT_EQ(alert->runModal(), ModalResponse::AlertSecondButton);
    // Once the nested loop has ended, the alert's window must be off the screen.
    EXPECT_FALSE(alert->window()->isVisible());
}

TEST_F(UITest, PanelsAnswerThroughThePresenter)
{
    auto panel = OpenPanel::openPanel();
    panel->setAllowedFileTypes({ "kvb" });
    // Two files are given and both must come back, which shows that the panel passes the whole
    // list on and not just its first entry.
    uit::answerNextPanel({ "/tmp/one.kvb", "/tmp/two.kvb" });
    EXPECT_EQ(panel->runModal(), ModalResponse::OK);
    EXPECT_EQ(panel->URLs().size(), 2u);
    auto save = SavePanel::savePanel();
    // Set before the sheet begins, because the next panel to open takes it. The answer to a sheet
    // is read after the main queue has been drained.
    uit::cancelNextPanel();
    auto parent = Window::create({ 0, 0, 300, 200 });
    std::optional<long> response;
    save->beginSheetModalForWindow(parent, [&](long r) { response = r; });
    ::testing::support::drainMain();
    EXPECT_EQ(response, ModalResponse::Cancel);
    // A cancelled panel has no file at all, rather than an empty path.
    EXPECT_EQ(save->URL(), std::nullopt);
}

TEST_F(UITest, TheOwnSavePanelStartsInTheHomeFolderWhenGivenNone)
{
    ::testing::support::TempDir home;
    const char* previous = std::getenv("HOME");
    // Copied into a string, because setting the variable below may make the pointer from getenv
    // invalid.
    const std::string kept = previous ? previous : "";
    setenv("HOME", home.path().c_str(), 1);
    // With no presenter to answer for it, the panel has to show its own sheet, which is what this
    // test and the ones for the own panels look into.
    PanelPresenter::setCurrent(nullptr);
    auto save = SavePanel::savePanel();
    save->setNameFieldStringValue("Field trip");
    auto parent = Window::create({ 0, 0, 300, 200 });
    std::optional<long> response;
    save->beginSheetModalForWindow(parent, [&](long r) { response = r; });
    auto sheet = parent->attachedSheet();
    ASSERT_TRUE(sheet);
    std::shared_ptr<Button> saveButton;
    // Looks at the direct children of the content view, where the Save button is expected.
    for (const auto& view : sheet->contentView()->subviews())
        if (auto button = std::dynamic_pointer_cast<Button>(view); button && button->title() == "Save")
            saveButton = button;
    ASSERT_TRUE(saveButton);
    saveButton->performClick();
    ::testing::support::drainMain();
    if (previous)
        setenv("HOME", kept.c_str(), 1);
    else
        setenv("HOME", "", 1);
    EXPECT_EQ(response, ModalResponse::OK);
    // No folder was set on the panel, so the path shows where it started: the temporary home
    // folder, joined with the proposed name.
    EXPECT_EQ(save->URL(), home.path() / "Field trip");
}

namespace {

// Every view under `view`, depth first.
void collectViews(const std::shared_ptr<View>& view, std::vector<std::shared_ptr<View>>& into)
{
    for (const auto& sub : view->subviews()) {
        // Added before its own children, so a parent comes ahead of what it holds. The starting
        // view itself is not in the list.
        into.push_back(sub);
        collectViews(sub, into);
    }
}

// Walks the whole tree below the content view and keeps what is a T or derives from it, in the
// order of the walk. The content view itself is not considered. The result shares ownership, so
// the views stay alive while the list is held.
template <typename T>
std::vector<std::shared_ptr<T>> viewsOf(const std::shared_ptr<Window>& window)
{
    std::vector<std::shared_ptr<View>> all;
    collectViews(window->contentView(), all);
    std::vector<std::shared_ptr<T>> found;
    for (const auto& view : all)
        if (auto typed = std::dynamic_pointer_cast<T>(view))
            found.push_back(typed);
    return found;
}

// The title must match exactly, and the first match in the order of the walk wins. Null means
// there is no such button; the tests use that both as a failure and as proof that a file is not
// listed.
std::shared_ptr<Button> buttonTitled(const std::shared_ptr<Window>& window, const std::string& title)
{
    for (const auto& button : viewsOf<Button>(window))
        if (button->title() == title)
            return button;
    return nullptr;
}

// The own panel as a sheet on a window of its own, showing `folder`.
struct OwnPanelSheet {
    std::shared_ptr<Window> parent = Window::create({ 0, 0, 600, 500 });
    std::shared_ptr<Window> sheet;
    std::optional<long> response;

    // The presenter is cleared and the folder set before the sheet begins, so that the panel
    // builds its own view of that folder. The completion holds a pointer to this object, which
    // must therefore stay where it is until the panel has answered. The sheet is null if none was
    // attached, so callers check it first.
    OwnPanelSheet(const std::shared_ptr<SavePanel>& panel, const std::filesystem::path& folder)
    {
        PanelPresenter::setCurrent(nullptr);
        panel->setDirectoryURL(folder);
        panel->beginSheetModalForWindow(parent, [this](long r) { response = r; });
        sheet = parent->attachedSheet();
    }
    // Compares each field's whole text, labels and editable fields alike; part of a longer text
    // does not count.
    bool showsText(const std::string& text) const
    {
        for (const auto& field : viewsOf<TextField>(sheet))
            if (field->stringValue() == text)
                return true;
        return false;
    }
};

// Writes one byte, replacing the file if it exists. The stream is a temporary, so the file is
// closed by the end of the statement and can be listed right away. The folder must exist already.
void touch(const std::filesystem::path& path) { std::ofstream(path) << "x"; }

} // namespace

TEST_F(UITest, TheOwnSavePanelShowsItsFolderAndSavesUnderTheNameInItsField)
{
    struct Case {
        std::string typed;
        std::vector<std::string> types;
        std::string saved;
    };
    // With no types the name is kept as it stands. With types, a name lacking an allowed ending
    // gets the first one: "Field trip" becomes "Field trip.svg". The ending is compared without
    // regard to case, so "Lake.PNG" stays. A foreign ending is kept and added to, giving
    // "Lake.txt.svg" rather than "Lake.svg".
    const std::vector<Case> cases { { "", {}, "Field trip" }, { "Lake notes.kvb", {}, "Lake notes.kvb" },
        { "", { "svg", "png" }, "Field trip.svg" }, { "Lake.PNG", { "svg", "png" }, "Lake.PNG" }, { "Lake.txt", { "svg" }, "Lake.txt.svg" } };
    for (const auto& c : cases) {
        SCOPED_TRACE("typed \"" + c.typed + "\"");
        ::testing::support::TempDir folder;
        auto save = SavePanel::savePanel();
        save->setNameFieldStringValue("Field trip");
        save->setAllowedFileTypes(c.types);
        OwnPanelSheet shown(save, folder.path());
        ASSERT_TRUE(shown.sheet);
        EXPECT_TRUE(shown.showsText(folder.path().string())) << "the panel does not say which folder it saves in";
        auto fields = viewsOf<TextField>(shown.sheet);
        // The field for the name is the editable one; the label that shows the folder is a text
        // field too.
        auto name = std::find_if(fields.begin(), fields.end(), [](const auto& f) { return f->isEditable(); });
        ASSERT_NE(name, fields.end()) << "no field for the file's name";
        EXPECT_EQ((*name)->stringValue(), "Field trip") << "the proposed name is not in the field";
        // Cases without typed text save under the proposed name, as if the user had gone straight
        // to the button.
        if (!c.typed.empty())
            (*name)->setStringValue(c.typed);
        auto button = buttonTitled(shown.sheet, "Save");
        ASSERT_TRUE(button);
        button->performClick();
        ::testing::support::drainMain();
        EXPECT_EQ(shown.response, ModalResponse::OK);
        EXPECT_EQ(save->URL(), folder.path() / c.saved);
    }
    // A name cleared to nothing saves as "Untitled", never as the folder itself.
    ::testing::support::TempDir folder;
    // No name is proposed here, so the field is left as the panel made it.
    auto save = SavePanel::savePanel();
    OwnPanelSheet shown(save, folder.path());
    ASSERT_TRUE(shown.sheet);
    buttonTitled(shown.sheet, "Save")->performClick();
    ::testing::support::drainMain();
    EXPECT_EQ(save->URL(), folder.path() / "Untitled");
}

TEST_F(UITest, TheOwnOpenPanelListsFoldersAndTheAllowedFilesAndOpensTheOneClicked)
{
    ::testing::support::TempDir folder;
    std::filesystem::create_directory(folder.path() / "Bundles");
    // One file for each rule: a plain match, a match in capitals, a wrong ending, a name that is
    // the ending without a dot, and a hidden file whose ending would otherwise match.
    for (const char* name : { "Field trip.kvb", "LOUD.KVB", "notes.txt", "kvb", ".hidden.kvb" })
        touch(folder.path() / name);
    auto open = OpenPanel::openPanel();
    open->setCanChooseDirectories(false);
    open->setAllowedFileTypes({ "kvb" });
    OwnPanelSheet shown(open, folder.path());
    ASSERT_TRUE(shown.sheet);
    struct Row {
        std::string title;
        bool listed;
    };
    // A folder's row carries a trailing slash, which tells it from a file of the same name.
    // Folders are listed although they cannot be chosen, as they are the way to the files inside.
    for (const auto& row : std::vector<Row> { { "Bundles/", true }, { "Field trip.kvb", true }, { "LOUD.KVB", true }, { "notes.txt", false },
             { "kvb", false }, { ".hidden.kvb", false } })
        EXPECT_EQ(buttonTitled(shown.sheet, row.title) != nullptr, row.listed) << row.title;
    // Without folders to choose, "Open" has nothing to answer with: a file opens from its row.
    auto openButton = buttonTitled(shown.sheet, "Open");
    ASSERT_TRUE(openButton);
    EXPECT_FALSE(openButton->isEnabled());
    buttonTitled(shown.sheet, "Field trip.kvb")->performClick();
    ::testing::support::drainMain();
    EXPECT_EQ(shown.response, ModalResponse::OK);
    // Stops the test unless there is exactly one file, as reading the front of an empty list is
    // undefined.
    ASSERT_EQ(open->URLs().size(), 1u);
    EXPECT_EQ(open->URLs().front(), folder.path() / "Field trip.kvb");
}

TEST_F(UITest, TheOwnPanelReachesEveryEntryOfALongFolder)
{
    ::testing::support::TempDir folder;
    for (int i = 0; i < 40; ++i) {
        char name[32];
        // Two digits make the order by name the same as the order by number, with 09 ahead of 10,
        // so number 39 comes last either way. A name takes 12 characters, well within the buffer.
        std::snprintf(name, sizeof name, "kevra-%02d.kvb", i);
        touch(folder.path() / name);
    }
    auto open = OpenPanel::openPanel();
    OwnPanelSheet shown(open, folder.path());
    ASSERT_TRUE(shown.sheet);
    // Exactly one scroll view is expected, so the one measured below is known to be the list.
    auto scrolls = viewsOf<ScrollView>(shown.sheet);
    ASSERT_EQ(scrolls.size(), 1u) << "the entries are not in a scroll view";
    auto last = buttonTitled(shown.sheet, "kevra-39.kvb");
    ASSERT_TRUE(last) << "the last entry of the folder is not listed";
    // The document must be taller than the part that shows; if they were equal there would be
    // nothing to scroll to and the later rows would be out of reach.
    EXPECT_GT(scrolls.front()->documentView()->frame().height(), scrolls.front()->contentSize().height)
        << "the list is cut to the panel's height";
    last->performClick();
    ::testing::support::drainMain();
    ASSERT_EQ(open->URLs().size(), 1u);
    EXPECT_EQ(open->URLs().front(), folder.path() / "kevra-39.kvb");
}

TEST_F(UITest, FramesAreAutosavedByName)
{
    auto window = Window::create({ 10, 20, 300, 200 });
    window->setFrameAutosaveName("Main");
    // The frame is changed after the name was given, so it is this change, not the starting frame,
    // that must be found under the name.
    window->setFrame({ 40, 50, 600, 400 }, false);
    auto again = Window::create({ 0, 0, 100, 100 });
    // Giving a name already in use makes the window take the frame stored under it. The clock is
    // not advanced in between, so the frame must be readable as soon as it is set.
    again->setFrameAutosaveName("Main");
    EXPECT_EQ(again->frame(), Rect(40, 50, 600, 400));
    // The string starts with the frame's own four numbers, in the order x, y, width, height.
    EXPECT_EQ(window->stringWithSavedFrame(), "40 50 600 400 0 0 1440 875");
}

TEST_F(UITest, FullScreenPostsWillAtOnceAndDidOnTheNextTurn)
{
    auto window = Window::create({ 10, 10, 300, 200 }, WindowStyleMask::Titled | WindowStyleMask::Resizable);
    std::vector<std::string> names;
    // Tied to this window and filtered by name, so moves and resizes during the change do not
    // enter the list.
    auto token = observeNotifications("", identityOf(window), [&](const Notification& n) {
        if (n.name.find("FullScreen") != std::string::npos)
            names.push_back(n.name);
    });
    window->toggleFullScreen();
    // Checked before the main queue runs: the state and the frame have changed already, but the
    // second notification is still to come.
    EXPECT_EQ(names, (std::vector<std::string> { notifications::WindowWillEnterFullScreen }));
    EXPECT_TRUE(window->isFullScreen());
    EXPECT_EQ(window->frame(), Rect(0, 0, 1440, 900));
    ::testing::support::drainMain();
    window->toggleFullScreen();
    ::testing::support::drainMain();
    EXPECT_EQ(names.back(), notifications::WindowDidExitFullScreen);
    // The frame from before is restored, title bar included: content 200 high plus the bar.
    EXPECT_EQ(window->frame(), Rect(10, 10, 300, 200 + Window::TitleBarHeight));
}

// Only a view in this window takes its focus: one in no window, or in another, is refused
// and the focus stays where it was.
TEST_F(UITest, AFirstResponderMustBeInTheWindow)
{
    auto window = Window::create({ 0, 0, 200, 100 });
    auto other = Window::create({ 0, 0, 200, 100 });
    auto inside = std::make_shared<TextView>(Rect { 0, 0, 100, 40 });
    window->contentView()->addSubview(inside);
    // Gives the window a focus to keep. Without it, a refusal and a lost focus would look alike.
    ASSERT_TRUE(window->makeFirstResponder(inside));
    auto nowhere = std::make_shared<TextView>(Rect { 0, 0, 100, 40 });
    auto elsewhere = std::make_shared<TextView>(Rect { 0, 0, 100, 40 });
    other->contentView()->addSubview(elsewhere);
    for (const auto& view : { nowhere, elsewhere }) {
        EXPECT_FALSE(window->makeFirstResponder(view));
        // Checked after each refusal, because a call that returns false could still have dropped
        // the old focus.
        EXPECT_EQ(window->firstResponder(), std::static_pointer_cast<Responder>(inside));
    }
}

TEST_F(UITest, AnimatedFramesReachTheirTargetOnTheClock)
{
    auto window = Window::create({ 0, 0, 330, 468 });
    Rect target { 100, 100, 1100, 550 };
    window->setFrame(target, true, true);
    // The call returns before the window has arrived; the frame moves as the clock does.
    EXPECT_NE(window->frame(), target);
    // A tenth of a second more than the animation takes, so that the last step has surely run.
    advanceSeconds(window->animationResizeTime(target) + 0.1);
    EXPECT_EQ(window->frame(), target);
    EXPECT_EQ(clock().pendingCount(), 0u) << "an animation that ended leaves no timer behind";
}

TEST_F(UITest, AnAnimatedFrameKeepsOneStepWaitingAndTheQueuesOtherWorkGoesBetween)
{
    // Steps slower than the frame rate (a window manager's round trips for each move) must not
    // pile up on the main queue, where the rest of the program's work waited behind them.
    auto window = Window::create({ 0, 0, 330, 468 });
    Rect target { 100, 100, 1100, 550 };
    ::testing::support::drainMain();
    window->setFrame(target, true, true);
    clock().advance(platform::dispatch::seconds(6.0 / 60)); // six frames pass, the main queue not run
    // The queue was drained before the animation began, so whatever waits here was put there by
    // the animation.
    EXPECT_EQ(platform::dispatch::mainQueue()->pendingCount(), 1u) << "one step waits, not one for each frame that passed";
    ::testing::support::drainMain();
    // One step has run, but six frames are just a tenth of a second of the animation, so the
    // window is still on its way.
    EXPECT_NE(window->frame(), target);
    advanceSeconds(window->animationResizeTime(target) + 0.1);
    EXPECT_EQ(window->frame(), target);
    EXPECT_EQ(clock().pendingCount(), 0u);
}

TEST_F(UITest, ViewsThatOutliveTheirWindowNoLongerReachIt)
{
    // A controller keeps its views after their window goes; work still on its way to them
    // (a card's picture, a layout) must not reach the window through them.
    auto window = Window::create({ 0, 0, 300, 200 });
    auto content = View::create({ 0, 0, 300, 200 });
    auto child = View::create({ 10, 10, 100, 50 });
    auto grandchild = View::create({ 0, 0, 20, 20 });
    child->addSubview(grandchild);
    content->addSubview(child);
    window->setContentView(content);
    // Shows that the link reached the deepest view to begin with; otherwise finding none later
    // would prove nothing.
    ASSERT_EQ(grandchild->window(), window);
    window.reset();
    // All three levels are tried, since clearing the link on the content view alone would leave
    // the views below it pointing at a window that is gone.
    for (const auto& view : { content, child, grandchild }) {
        EXPECT_EQ(view->window(), nullptr);
        // Both calls would pass a request up to the window, so they must cope with having none.
        view->setNeedsDisplay(true);
        view->setNeedsLayout(true);
    }
}

TEST_F(UITest, AFrameAnimationEndsWithItsWindowAndLeavesTheClockFree)
{
    struct Case {
        const char* name;
        // Takes the pointer by reference, so that the released case can drop the test's own hold
        // on the window. With a copy, the caller's pointer would keep the window alive.
        std::function<void(std::shared_ptr<Window>&)> end;
    };
    const std::vector<Case> cases {
        { "closed", [](std::shared_ptr<Window>& window) { window->close(); } },
        { "released", [](std::shared_ptr<Window>& window) { window.reset(); } },
        { "set again without animation", [](std::shared_ptr<Window>& window) { window->setFrame({ 5, 5, 400, 300 }, false, false); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared with the count at the start of each round rather than with zero, so timers that
        // belong to something else do not matter.
        auto before = clock().pendingCount();
        auto window = Window::create({ 0, 0, 330, 468 });
        window->setFrame({ 100, 100, 1100, 550 }, true, true);
        // Makes sure that a timer was really started; without one the last check would pass for no
        // reason.
        ASSERT_GT(clock().pendingCount(), before);
        c.end(window);
        // Nothing advances the clock here: the animation's timer must not outlive its window.
        EXPECT_EQ(clock().pendingCount(), before);
    }
}

// Counts what reaches the store: frames set (in memory) and flushes (the file written).
class CountingFrameStore final : public WindowFrameStore {
public:
    std::optional<std::string> frameString(const std::string& key) override
    {
        // Reads the values in memory, flushed or not, so a window finds a frame set a moment ago.
        // An unknown key gives no value, not an empty text.
        auto it = values.find(key);
        return it == values.end() ? std::nullopt : std::optional(it->second);
    }
    void setFrameString(const std::string& key, const std::string& value) override { values[key] = value; }
    void flush() override
    {
        ++flushes;
        // A copy of everything at this moment. Later changes in memory do not touch it, so a test
        // can tell what was written from what was merely set.
        flushed = values;
    }
    std::map<std::string, std::string> values, flushed;
    int flushes = 0;
};

// An autosaved window whose first frame is already flushed.
std::shared_ptr<Window> autosavedWindow(const std::shared_ptr<CountingFrameStore>& store)
{
    // The store must be in place before the window gets its name, because naming already looks up
    // a stored frame and saves through the store. The clock is not advanced here: letting the
    // first frame rest is up to the caller.
    Window::setFrameStore(store);
    auto window = Window::create({ 10, 20, 300, 200 }, WindowStyleMask::Titled | WindowStyleMask::Resizable);
    window->setFrameAutosaveName("Main");
    return window;
}

// Gives each test a named window that is at rest, with its first frame written and the count of
// writes back at zero. Any write counted later thus comes from the test's own steps.
class FrameAutosaveTest : public UITest {
protected:
    void SetUp() override
    {
        UITest::SetUp();
        // The store is shared by all windows, so the one in place before is kept and put back at
        // the end.
        previousStore = Window::frameStore();
        window = autosavedWindow(store);
        // Goes a little past the resting time, so that the write of the first frame falls here and
        // not in the middle of a test.
        advanceSeconds(Window::FrameRestSeconds + 0.1);
        ASSERT_EQ(store->flushes, 1) << "the first frame is kept once it rests";
        store->flushes = 0;
    }
    void TearDown() override
    {
        // The window goes first, so anything it writes on its way out still lands in the counting
        // store and not in the one restored next.
        window.reset();
        Window::setFrameStore(previousStore);
        UITest::TearDown();
    }
    std::string flushedFrame() const
    {
        // The window's autosave name, "Main", with the prefix that AppKit also uses for such keys.
        auto it = store->flushed.find("NSWindow Frame Main");
        return it == store->flushed.end() ? "" : it->second;
    }
    // Created with the fixture object, so it is there before SetUp hands it to the window.
    std::shared_ptr<CountingFrameStore> store = std::make_shared<CountingFrameStore>();
    std::shared_ptr<WindowFrameStore> previousStore;
    std::shared_ptr<Window> window;
};

// An animated entrance, a drag reported by the window system and a live resize each change the
// frame many times: it is flushed once, when it has rested, with its last value.
TEST_F(FrameAutosaveTest, ManyMovesAndResizesAreFlushedOnceWhenTheyRest)
{
    struct Case {
        const char* name;
        std::function<void(Window&)> move;
    };
    const std::vector<Case> cases {
        { "animated",
            [this](Window& w) {
                const Rect target { 100, 100, 1100, 550 };
                const double duration = w.animationResizeTime(target);
                w.setFrame(target, true, true);
                // Advances frame by frame, as a running program would, and covers at least the
                // whole duration. For 0.21 seconds, t runs from 0 to 12/60, which makes 13 steps
                // or about 0.217 seconds.
                for (double t = 0; t < duration; t += 1.0 / 60)
                    advanceSeconds(1.0 / 60);
                EXPECT_EQ(w.frame(), target);
            } },
        { "dragged",
            [this](Window& w) {
                // Sixty moves over one second, from 201, 699 to 260, 640. Each comes before the
                // frame has rested from the last, so the wait has to start over every time.
                for (int i = 1; i <= 60; ++i) {
                    w.backendDidMove({ 200.0 + i, 700.0 - i });
                    advanceSeconds(1.0 / 60);
                }
            } },
        { "resized live",
            [this](Window& w) {
                w.setInLiveResize(true);
                for (int i = 1; i <= 40; ++i) {
                    // The size grows from 505 by 302 to 700 by 380 over four seconds.
                    w.backendDidResize({ 500.0 + i * 5, 300.0 + i * 2 });
                    advanceSeconds(0.1);
                }
                // Held still with the button down: still resizing.
                advanceSeconds(Window::FrameRestSeconds * 3);
                EXPECT_EQ(store->flushes, 0);
                // Letting go is what allows the resting time to count; the write is expected after
                // this and not before.
                w.setInLiveResize(false);
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store->flushes = 0;
        c.move(*window);
        EXPECT_EQ(store->flushes, 0) << "nothing is written while the frame moves";
        advanceSeconds(1.0);
        advanceSeconds(Window::FrameRestSeconds + 0.1);
        EXPECT_EQ(store->flushes, 1);
        // The one write must hold the last frame, not the one that first set the wait going.
        EXPECT_EQ(flushedFrame(), window->stringWithSavedFrame());
        advanceSeconds(5);
        EXPECT_EQ(store->flushes, 1) << "nothing more once written";
    }
}

TEST_F(FrameAutosaveTest, AnUnchangedFrameWritesNothing)
{
    // A copy taken at the start, used both to build the changes and to check that each of them
    // ended where it began.
    const Rect frame = window->frame();
    const std::vector<std::pair<const char*, std::function<void()>>> cases {
        { "the same frame set", [&] { window->setFrame(frame, false); } },
        { "restored from the store", [&] { window->setFrameUsingName("Main"); } },
        { "reported again by the window system",
            [&] {
                // The window system reports the top left corner of the content, not the frame's
                // origin. The window was made from 10, 20, 300, 200, so its content's top is at
                // 220 and the report is 10, 220, whatever the title bar's height.
                window->backendDidMove({ frame.minX(), frame.maxY() - Window::TitleBarHeight });
            } },
        { "moved and back",
            [&] {
                // Two real moves, but with no time between them. What counts is the frame once it
                // rests, and that is the one already written.
                window->setFrameOrigin({ 400, 300 });
                window->setFrameOrigin(frame.origin);
            } },
    };
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(name);
        change();
        advanceSeconds(Window::FrameRestSeconds * 4);
        EXPECT_EQ(store->flushes, 0);
        EXPECT_EQ(window->frame(), frame);
    }
}

// A quit or a close right after a move does not wait for the frame to rest.
TEST_F(FrameAutosaveTest, AQuitOrCloseRightAfterAMoveKeepsTheLastFrame)
{
    const std::vector<std::pair<const char*, std::function<void(Window&)>>> cases {
        { "closed", [](Window& w) { w.close(); } },
        { "quit", [](Window&) { Application::shared()->terminate(); } },
    };
    // Moves on by 10 each round, to 90 and then 100. Both rounds share one store, and a second
    // round ending on the same frame would find it written already and flush nothing.
    double left = 80;
    for (const auto& [name, end] : cases) {
        SCOPED_TRACE(name);
        // Each round needs a window of its own, since the one before has been closed or has gone
        // through a quit.
        window = autosavedWindow(store);
        store->flushes = 0;
        window->setFrame({ 50, 60, 700, 400 }, false);
        left += 10;
        window->backendDidMove({ left, 470 });
        // The clock has not moved since the last change, so a write seen now cannot come from the
        // resting timer.
        end(*window);
        EXPECT_EQ(store->flushes, 1);
        EXPECT_EQ(flushedFrame(), window->stringWithSavedFrame());
        // The reported 470 is the top of the content, so the frame's top is 470 plus the title
        // bar. Taking off the full height of 400 gives the bottom edge, 70 plus the title bar.
        EXPECT_EQ(window->frame(), Rect(left, 470 - 400 + Window::TitleBarHeight, 700, 400));
        advanceSeconds(Window::FrameRestSeconds * 4);
        // The wait begun by the move must be dropped once the frame is written, or it would write
        // the same frame again here.
        EXPECT_EQ(store->flushes, 1) << "written once";
    }
}

} // namespace
