/*
 * Drives text, secure and search fields in a window with synthetic clicks and keys and checks how
 * they work with the field editor they share. A recorder acts as delegate and appends each call to
 * one list, and the fixtures' action and cancel callbacks append to that same list, so one
 * comparison covers both which calls came and in what order. An edit starts with a click,
 * selectText() or a Tab from another field, and typed text goes into the window's editor while the
 * field's own value follows. The key table and the search tests build on the fixture with two
 * fields.
 */
#include "ui_fixture.h"

#include <platform/ui/application.h>
#include <platform/ui/cell.h>
#include <platform/ui/image.h>
#include <platform/ui/notification_center.h>
#include <platform/ui/text_field.h>
#include <platform/ui/window.h>

#include <functional>

using namespace platform::ui;
namespace uit = platform::ui::testing;

namespace {

// Records every delegate call; can refuse to end and can claim commands.
class Recorder final : public TextFieldDelegate {
public:
    bool controlTextShouldBeginEditing(Control&, TextView&) override { return log("shouldBegin"), true; }
    bool controlTextShouldEndEditing(Control&, TextView&) override { return log("shouldEnd"), allowEnd; }
    void controlTextDidBeginEditing(const Notification& n) override { log("didBegin"), editorSeen = n.userInfo.count(FieldEditorKey) == 1; }
    void controlTextDidChange(const Notification& n) override
    {
        // Reads the field's value while the notification is being delivered, so the entry proves
        // the value was already updated by then. The cast gives null for a sender that is not a
        // TextField, so the recorder may only serve text fields.
        log("didChange:" + std::dynamic_pointer_cast<TextField>(n.object)->stringValue());
    }
    void controlTextDidEndEditing(const Notification& n) override
    {
        // The fallback of -1 marks a notification without a movement, which keeps it apart from
        // the 0 reported when no key ended the edit.
        log("didEnd:" + std::to_string(n.integerValue(TextMovementKey, -1)));
    }
    bool controlTextViewDoCommandBySelector(Control&, TextView&, const std::string& selector) override
    {
        log(selector);
        // True means the delegate has dealt with the command and the editor leaves it alone. A
        // claimed command is still in the list, since logging comes first.
        return selector == claimed;
    }
    void log(const std::string& entry) { calls.push_back(entry); }
    std::vector<std::string> calls;
    bool allowEnd = true;
    bool editorSeen = false;
    std::string claimed;
};

// Only the first field reports to the recorder, so moving into the second adds nothing to the list
// and the last entry stays the first field's didEnd.
class TextFieldTest : public UITest {
protected:
    void SetUp() override
    {
        UITest::SetUp();
        window = Window::create({ 0, 0, 300, 200 });
        first = TextField::create({ 20, 150, 200, 24 });
        second = TextField::create({ 20, 100, 200, 24 });
        window->contentView()->addSubview(first);
        window->contentView()->addSubview(second);
        first->setDelegate(recorder);
        first->setOnAction([this](const std::shared_ptr<Control>&) { recorder->log("action"); });
        window->makeKeyAndOrderFront();
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<TextField> first;
    std::shared_ptr<TextField> second;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

// Runs each case on a new field, so the calls in the table are its whole history. Starting from a
// bezel, setBordered(true) then setBezeled(true) ends with the bezel alone, and setBezeled(false)
// after a border clears the border too: false on either setter means no frame of either kind.
TEST_F(TextFieldTest, ABorderIsPlainOrBezeledAndSettingEitherTakesTheOtherAway)
{
    // A new field is bezeled; the label idiom (no border, no background, not editable) must
    // leave it drawing no frame at all.
    struct Case {
        const char* name;
        std::function<void(TextField&)> set;
        bool bordered, bezeled;
    };
    const Case cases[] = {
        { "new", [](TextField&) {}, false, true },
        { "no_border", [](TextField& f) { f.setBordered(false); }, false, false },
        { "border", [](TextField& f) { f.setBordered(true); }, true, false },
        { "bezel_after_border", [](TextField& f) { f.setBordered(true);
              f.setBezeled(true); }, false, true },
        { "no_bezel_after_border", [](TextField& f) { f.setBordered(true);
              f.setBezeled(false); }, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto field = TextField::create({ 0, 0, 60, 20 });
        c.set(*field);
        EXPECT_EQ(field->isBordered(), c.bordered);
        EXPECT_EQ(field->isBezeled(), c.bezeled);
        // A plain cell put in its place takes the field's settings over unchanged.
        auto replaced = TextField::create({ 0, 0, 60, 20 });
        replaced->setCell(std::make_shared<Cell>());
        replaced->textFieldCell()->copySettingsFrom(*field->cell());
        EXPECT_EQ(replaced->isBordered(), c.bordered);
        EXPECT_EQ(replaced->isBezeled(), c.bezeled);
    }

    // Drawn: an empty label without a border leaves every pixel clear, a bezeled field does not.
    auto opaquePixels = [](TextField& field) {
        auto image = field.renderToImage(1);
        int opaque = 0;
        for (int y = 0; y < image->pixelHeight(); ++y)
            for (int x = 0; x < image->pixelWidth(); ++x)
                opaque += image->pixelAt(x, y).a > 0;
        return opaque;
    };
    auto label = TextField::create({ 0, 0, 60, 20 });
    label->setEditable(false);
    label->setBordered(false);
    label->setDrawsBackground(false);
    EXPECT_EQ(opaquePixels(*label), 0);
    label->setBezeled(true);
    EXPECT_GT(opaquePixels(*label), 0);
}

// Follows one edit from click to Return. The begin calls come once, before the first change, and
// each typed character gives its own didChange. Return is offered to the delegate as a command,
// then the end is asked for and reported, and the action is sent last, when the edit is over.
TEST_F(TextFieldTest, ReturnEndsTheEditWithItsMovementAfterTheDelegateCallsInOrder)
{
    uit::click(*first);
    ASSERT_TRUE(first->currentEditor());
    // During an edit the focus belongs to the editor, not to the field it works for.
    EXPECT_EQ(window->firstResponder(), first->currentEditor());
    uit::typeText("ab");
    EXPECT_EQ(first->stringValue(), "ab");
    uit::pressKey(KeyCharacters::Return);
    EXPECT_EQ(recorder->calls, (std::vector<std::string> { "shouldBegin", "didBegin", "didChange:a", "didChange:ab", "insertNewline:",
                                   "shouldEnd", "didEnd:16", "action" }));
    EXPECT_TRUE(recorder->editorSeen);
    EXPECT_FALSE(first->currentEditor());
    EXPECT_EQ(first->stringValue(), "ab");
    EXPECT_EQ(window->firstResponder(), window);
}

struct KeyCase {
    const char* name;
    std::string key;
    std::uint64_t modifiers;
    std::vector<std::string> expected;
    bool stillEditing;
};

class KeyMovement : public TextFieldTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyMovement, CommandsReachTheDelegateBeforeTheEditorActs)
{
    first->setStringValue("x");
    // Opens the edit without typing. The begin calls wait for a first change, so neither of them
    // appears in the expected lists.
    first->selectText();
    uit::pressKey(GetParam().key, GetParam().modifiers);
    EXPECT_EQ(recorder->calls, GetParam().expected);
    EXPECT_EQ(first->isBeingEdited(), GetParam().stillEditing);
}

// Return, Tab and Shift-Tab end the edit with the movements 16, 17 and 18, and of these only
// Return also sends the action. Case names become part of the test names, so they may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Keys, KeyMovement,
    ::testing::Values(KeyCase { "Return", KeyCharacters::Return, 0, { "insertNewline:", "shouldEnd", "didEnd:16", "action" }, false },
        KeyCase { "Tab", KeyCharacters::Tab, 0, { "insertTab:", "shouldEnd", "didEnd:17" }, false },
        KeyCase { "Backtab", KeyCharacters::Tab, ModifierFlags::Shift, { "insertBacktab:", "shouldEnd", "didEnd:18" }, false },
        // Escape is only a command: a plain field goes on editing.
        KeyCase { "Escape", KeyCharacters::Escape, 0, { "cancelOperation:" }, true }),
    [](const auto& info) { return std::string(info.param.name); });

// Tab ends the edit in the first field as the second one starts its own, so the first has no
// editor left.
TEST_F(TextFieldTest, TabMovesTheEditToTheNextField)
{
    first->selectText();
    uit::pressKey(KeyCharacters::Tab);
    EXPECT_TRUE(second->isBeingEdited());
    EXPECT_EQ(window->firstResponder(), second->currentEditor());
    EXPECT_EQ(first->currentEditor(), nullptr);
}

// With the command claimed, the list stops at the selector itself: shouldEnd is not asked and no
// action is sent.
TEST_F(TextFieldTest, ADelegateThatClaimsTheCommandKeepsTheEditGoing)
{
    recorder->claimed = "insertNewline:";
    first->selectText();
    uit::pressKey(KeyCharacters::Return);
    EXPECT_EQ(recorder->calls, (std::vector<std::string> { "insertNewline:" }));
    EXPECT_TRUE(first->isBeingEdited());
}

TEST_F(TextFieldTest, SelectTextSelectsEverythingAndTypingReplacesIt)
{
    first->setStringValue("héllo");
    first->selectText();
    auto editor = first->currentEditor();
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->isFieldEditor());
    EXPECT_EQ(editor, window->fieldEditor(false, first));
    EXPECT_EQ(editor->string(), "héllo");
    // Ranges count UTF-8 bytes: the é takes two, so the five letters of the word span 0 to 6.
    EXPECT_EQ(editor->selectedRange(), (Range { 0, 6 }));
    uit::pressKey(KeyCharacters::LeftArrow);
    EXPECT_EQ(editor->selectedRange(), (Range { 0, 0 }));
    uit::pressKey(KeyCharacters::RightArrow);
    // The first step goes over the h to 1, the second over both bytes of the é to 3, without
    // stopping at 2 inside the letter.
    uit::pressKey(KeyCharacters::RightArrow);
    EXPECT_EQ(editor->selectedRange(), (Range { 3, 0 })) << "the accented letter is one step";
    uit::pressKey(KeyCharacters::Backspace);
    EXPECT_EQ(first->stringValue(), "hllo");
    editor->selectAll();
    uit::typeText("yo");
    EXPECT_EQ(first->stringValue(), "yo");
}

TEST_F(TextFieldTest, TheSharedEditorMovesBetweenFieldsEndingTheFirstEdit)
{
    first->selectText();
    uit::typeText("a");
    second->selectText();
    EXPECT_EQ(recorder->calls.back(), "didEnd:0");
    EXPECT_EQ(first->stringValue(), "a");
    EXPECT_EQ(first->currentEditor(), nullptr);
    EXPECT_EQ(second->currentEditor(), window->fieldEditor(false, second));
}

TEST_F(TextFieldTest, ARefusingDelegateKeepsTheFocusButEndEditingForForcesTheEnd)
{
    first->selectText();
    uit::typeText("q");
    recorder->allowEnd = false;
    uit::click(*second);
    EXPECT_TRUE(first->isBeingEdited());
    EXPECT_EQ(window->firstResponder(), first->currentEditor());
    // Ends the edit despite the refusal, yet still reports didEnd and keeps the typed q.
    window->endEditingFor(first);
    EXPECT_FALSE(first->isBeingEdited());
    EXPECT_EQ(recorder->calls.back(), "didEnd:0");
    EXPECT_EQ(first->stringValue(), "q");
    EXPECT_EQ(window->firstResponder(), window);
}

TEST_F(TextFieldTest, EditingNotificationsArePostedWithTheFieldAsObject)
{
    std::vector<std::string> names;
    // The second field has no delegate, so the test listens at the centre. The empty name lets
    // every notification of this field through, and an unexpected one would break the comparison.
    // The list is declared before the token, so it is destroyed after the subscription that writes
    // to it.
    auto token = observeNotifications("", identityOf(second), [&](const Notification& n) { names.push_back(n.name); });
    second->selectText();
    uit::typeText("z");
    window->makeFirstResponder(nullptr);
    EXPECT_EQ(names, (std::vector<std::string> { notifications::ControlTextDidBeginEditing, notifications::ControlTextDidChange,
                         notifications::ControlTextDidEndEditing }));
}

TEST_F(TextFieldTest, LabelsNeitherTakeTheFocusNorEdit)
{
    auto label = TextField::labelWithString("Name");
    window->contentView()->addSubview(label);
    label->selectText();
    EXPECT_FALSE(label->currentEditor());
    EXPECT_FALSE(label->acceptsFirstResponder());
    EXPECT_EQ(label->intrinsicContentSize().width, label->frame().width());
}

// A field cell that moves its text in by 3 points on every side, as the application's do.
class InsetCell final : public TextFieldCell {
public:
    Rect drawingRectForBounds(const Rect& bounds) const override { return bounds.insetBy(3, 3); }
};

class InsetField final : public TextField {
public:
    using TextField::TextField;
    // Replaces the cell class for the whole field. The cell is made editable here because an
    // uneditable field would refuse the editor the test below needs.
    std::shared_ptr<Cell> makeCell() const override
    {
        auto cell = std::make_shared<InsetCell>();
        cell->setEditable(true);
        return cell;
    }
};

TEST_F(TextFieldTest, TheEditorSitsInTheTitleRectangleOfTheCellHooks)
{
    auto field = std::make_shared<InsetField>(Rect { 0, 0, 200, 24 });
    window->contentView()->addSubview(field);
    field->selectText();
    ASSERT_TRUE(field->currentEditor());
    Rect editor = field->currentEditor()->frame();
    // The hook takes 3 points from each side, so 200 by 24 leaves 194 by 18 starting at (3, 3).
    // The editor may be smaller than that, but must match the title rectangle the cell reports.
    EXPECT_TRUE(Rect(3, 3, 194, 18).contains(editor)) << stringFromRect(editor);
    EXPECT_EQ(editor, field->cell()->titleRectForBounds(field->bounds()));
}

TEST_F(TextFieldTest, SecureFieldsShowBulletsInTheFieldAndTheEditor)
{
    auto secure = SecureTextField::create({ 20, 50, 200, 24 });
    window->contentView()->addSubview(secure);
    secure->setStringValue("pw");
    EXPECT_EQ(secure->cell()->attributedTitle().string(), "\xE2\x80\xA2\xE2\x80\xA2");
    secure->selectText();
    ASSERT_TRUE(secure->currentEditor());
    EXPECT_TRUE(secure->currentEditor()->concealsText());
    EXPECT_EQ(secure->currentEditor()->attributedString().string(), "\xE2\x80\xA2\xE2\x80\xA2");
    // Ends the secure edit so that the plain field takes over an editor that was concealing text a
    // moment before.
    window->makeFirstResponder(nullptr);
    first->selectText();
    EXPECT_FALSE(first->currentEditor()->concealsText()) << "the shared editor shows plain text again";
    EXPECT_EQ(secure->stringValue(), "pw");
}

class SearchFieldTest : public TextFieldTest {
protected:
    void SetUp() override
    {
        TextFieldTest::SetUp();
        search = SearchField::create({ 20, 20, 200, 22 });
        window->contentView()->addSubview(search);
        search->setDelegate(recorder);
        search->setOnAction([this](const std::shared_ptr<Control>& c) { recorder->log("search:" + c->stringValue()); });
        search->setOnCancel([this](const std::shared_ptr<Control>&) { recorder->log("cancel"); });
    }
    std::shared_ptr<SearchField> search;
};

TEST_F(SearchFieldTest, TypingSendsTheActionAndTheCancelButtonClears)
{
    Rect cancel = search->searchFieldCell()->cancelButtonRectForBounds(search->bounds());
    std::vector<std::string> posted;
    auto token
        = observeNotifications(notifications::ControlTextDidChange, identityOf(search), [&](const Notification& n) {
              posted.push_back(std::dynamic_pointer_cast<TextField>(n.object)->stringValue());
          });
    // While the text is edited and after the edit ended alike, the click tells of the emptied
    // text as Escape does (the delegate and the centre hear it), then runs the cancel callback
    // and sends the action.
    for (bool editing : { true, false }) {
        SCOPED_TRACE(editing ? "editing" : "not editing");
        search->selectText();
        uit::typeText("ab");
        if (!editing)
            window->makeFirstResponder(nullptr);
        ASSERT_EQ(search->isBeingEdited(), editing);
        // Drops the entries from typing and from ending the edit, leaving only what the click
        // causes.
        recorder->calls.clear();
        posted.clear();
        uit::click(*search, Point { cancel.midX(), cancel.midY() });
        EXPECT_EQ(search->stringValue(), "");
        EXPECT_EQ(recorder->calls, (std::vector<std::string> { "didChange:", "cancel", "search:" }));
        EXPECT_EQ(posted, std::vector<std::string> { "" });
    }
}

TEST_F(SearchFieldTest, EscapeClearsWithoutTheCancelButtonUnlessTheDelegateClaimsIt)
{
    search->selectText();
    uit::typeText("a");
    // Unlike the plain field, the search field sends its action while typing goes on, without
    // waiting for Return.
    EXPECT_EQ(recorder->calls.back(), "search:a");
    recorder->calls.clear();
    uit::pressKey(KeyCharacters::Escape);
    EXPECT_EQ(search->stringValue(), "");
    // Escape empties the text and sends the action, but the cancel callback stays silent, as it
    // belongs to the button.
    EXPECT_EQ(recorder->calls, (std::vector<std::string> { "cancelOperation:", "didChange:", "search:" }));
    uit::typeText("b");
    recorder->claimed = "cancelOperation:";
    uit::pressKey(KeyCharacters::Escape);
    EXPECT_EQ(search->stringValue(), "b");
}

TEST_F(SearchFieldTest, TheCancelButtonIsOnlyThereWithText)
{
    Rect cancel = search->searchFieldCell()->cancelButtonRectForBounds(search->bounds());
    uit::click(*search, Point { cancel.midX(), cancel.midY() });
    EXPECT_TRUE(search->isBeingEdited()) << "an empty field takes the click as a click into its text";
    EXPECT_TRUE(std::find(recorder->calls.begin(), recorder->calls.end(), "cancel") == recorder->calls.end());
    Rect text = search->searchFieldCell()->searchTextRectForBounds(search->bounds());
    // The room for the button is kept free of text even while the field is empty.
    EXPECT_LE(text.maxX(), cancel.minX());
}

} // namespace
