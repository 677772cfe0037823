/*
 * Checks mouse selection and the copy, cut and paste commands, first on a bare text view and then
 * on the editor that plain and secure fields open. Click positions are worked out from text
 * measured in the view's own font, and selections are compared as offset and length. The virtual
 * clock is moved between clicks so that separate ones do not merge into a double click. Both
 * fixtures set the general pasteboard to a known state, since the tests share it.
 */
#include "ui_fixture.h"

#include <platform/ui/application.h>
#include <platform/ui/pasteboard.h>
#include <platform/ui/text_field.h>
#include <platform/ui/text_view.h>
#include <platform/ui/window.h>

using namespace platform::ui;
namespace uit = platform::ui::testing;

namespace {

// The line break is at offset 11, so the second line starts at 12 and a column on it is 12 plus
// that column in the whole text.
const std::string kText = "hello world\nsecond line";

class TextViewEditing : public UITest {
protected:
    void SetUp() override
    {
        UITest::SetUp();
        window = Window::create({ 0, 0, 400, 200 });
        text = TextView::create({ 10, 10, 300, 100 });
        text->setString(kText);
        window->contentView()->addSubview(text);
        window->makeKeyAndOrderFront();
        // Copy and cut are sent without a target later, so the text view has to hold the focus to
        // receive them and the keys.
        window->makeFirstResponder(text);
        Pasteboard::general()->clearContents();
    }

    // A point just before the boundary ahead of `index` characters of a line: in the trailing
    // half of the glyph before it, so the insertion point is `index`.
    Point beforeBoundary(const std::string& line, std::size_t index, int lineNumber = 0) const
    {
        TextAttributes attributes;
        attributes.font = text->font();
        // For index 7 this measures "hello w" and steps 1 back, which lands on the right side of
        // the w. Index 0 has no glyph before it, so the point goes just inside the left edge.
        double x = index == 0 ? 0.5 : AttributedString(line.substr(0, index), attributes).size().width - 1;
        return { x, (lineNumber + 0.5) * text->font().lineHeight() };
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<TextView> text;
};

TEST_F(TextViewEditing, ClickPutsTheCaretAtTheGlyphUnderThePointer)
{
    struct Case {
        Point point;
        Range expected;
    };
    // The third point lies far to the right of the text, and the caret stops at 11, before the
    // line break. The last one is column 3 of the second line, 12 + 3 = 15.
    const Case cases[] = {
        { beforeBoundary("hello world", 7), { 7, 0 } },
        { beforeBoundary("hello world", 0), { 0, 0 } },
        { { 290, 0.5 * text->font().lineHeight() }, { 11, 0 } },
        { beforeBoundary("second line", 3, 1), { 12 + 3, 0 } },
    };
    for (const auto& c : cases) {
        uit::advanceTime(clock(), 1); // single clicks, not a double click
        uit::click(*text, c.point);
        EXPECT_EQ(text->selectedRange(), c.expected) << c.point.x << "," << c.point.y;
    }
}

TEST_F(TextViewEditing, ShiftClickAndDragExtendTheSelection)
{
    uit::click(*text, beforeBoundary("hello world", 2));
    uit::advanceTime(clock(), 1);
    uit::click(*text, beforeBoundary("hello world", 8), ModifierFlags::Shift);
    EXPECT_EQ(text->selectedRange(), (Range { 2, 6 }));
    uit::advanceTime(clock(), 1);
    uit::click(*text, beforeBoundary("hello world", 0), ModifierFlags::Shift);
    EXPECT_EQ(text->selectedRange(), (Range { 0, 8 })) << "a click before the selection keeps its far end";

    uit::advanceTime(clock(), 1);
    uit::mouseDown(*text, beforeBoundary("hello world", 4));
    uit::mouseDragged(*text, beforeBoundary("hello world", 9));
    EXPECT_EQ(text->selectedRange(), (Range { 4, 5 }));
    // The press at 4 stays the anchor: dragging to 9 selects 4 to 9, and back to 1 selects 1 to 4,
    // written as start 1 and length 3.
    uit::mouseDragged(*text, beforeBoundary("hello world", 1));
    EXPECT_EQ(text->selectedRange(), (Range { 1, 3 })) << "dragging back past the start selects from the other side";
    uit::mouseUp(*text, beforeBoundary("hello world", 1));
    EXPECT_EQ(text->selectedRange(), (Range { 1, 3 }));
}

TEST_F(TextViewEditing, DoubleClickSelectsTheWord)
{
    uit::doubleClick(*text, beforeBoundary("hello world", 8));
    EXPECT_EQ(text->selectedRange(), (Range { 6, 5 }));
    uit::advanceTime(clock(), 1);
    // Boundary 6 lies right after the space, so the point falls on the space at offset 5.
    uit::doubleClick(*text, beforeBoundary("hello world", 6));
    EXPECT_EQ(text->selectedRange(), (Range { 5, 1 })) << "between words, the run of spaces";
    uit::advanceTime(clock(), 1);
    uit::doubleClick(*text, beforeBoundary("second line", 2, 1));
    EXPECT_EQ(text->selectedRange(), (Range { 12, 6 }));
}

TEST_F(TextViewEditing, CopyCutAndPasteGoThroughTheGeneralPasteboard)
{
    auto app = Application::shared();
    text->setSelectedRange({ 6, 5 });
    EXPECT_TRUE(app->sendAction("copy:", nullptr, nullptr));
    EXPECT_EQ(Pasteboard::general()->stringForType(), "world");
    EXPECT_EQ(text->string(), kText);

    text->setSelectedRange({ 0, 6 });
    uit::pressKey("x", ModifierFlags::Control);
    EXPECT_EQ(Pasteboard::general()->stringForType(), "hello ");
    EXPECT_EQ(text->string(), "world\nsecond line");
    EXPECT_EQ(text->selectedRange(), (Range { 0, 0 }));

    // The caret sits before the line break; the six pasted characters go in at 5 and leave it at
    // 11.
    text->setSelectedRange({ 5, 0 });
    uit::pressKey("v", ModifierFlags::Control);
    EXPECT_EQ(text->string(), "worldhello \nsecond line");
    EXPECT_EQ(text->selectedRange(), (Range { 11, 0 }));

    uit::pressKey("a", ModifierFlags::Control);
    EXPECT_TRUE(app->sendAction("copy:", nullptr, nullptr));
    EXPECT_EQ(Pasteboard::general()->stringForType(), text->string());

    // Read-only text copies but neither cuts nor takes a paste.
    text->setEditable(false);
    text->setSelectedRange({ 0, 5 });
    Pasteboard::general()->clearContents();
    Pasteboard::general()->setString("other");
    // False tells that nothing took the action. The pasteboard was filled beforehand, so a cut
    // that still wrote to it would show.
    EXPECT_FALSE(app->sendAction("cut:", nullptr, nullptr));
    EXPECT_FALSE(app->sendAction("paste:", nullptr, nullptr));
    EXPECT_EQ(text->string(), "worldhello \nsecond line");
    EXPECT_EQ(Pasteboard::general()->stringForType(), "other");
}

class FieldEditing : public UITest {
protected:
    void SetUp() override
    {
        UITest::SetUp();
        window = Window::create({ 0, 0, 400, 200 });
        field = TextField::create({ 20, 100, 250, 24 });
        field->setStringValue("hello world");
        secure = SecureTextField::create({ 20, 50, 250, 24 });
        secure->setStringValue("hunter2 pass");
        window->contentView()->addSubview(field);
        window->contentView()->addSubview(secure);
        window->makeKeyAndOrderFront();
        Pasteboard::general()->clearContents();
        Pasteboard::general()->setString("before");
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<TextField> field;
    std::shared_ptr<SecureTextField> secure;
};

TEST_F(FieldEditing, TheFirstClickIntoAFieldPlacesTheCaretThere)
{
    // Find where boundary 4 lies in the field by asking its editor once.
    window->makeFirstResponder(field);
    auto editor = field->currentEditor();
    ASSERT_TRUE(editor);
    TextAttributes attributes;
    attributes.font = editor->font();
    Point inEditor { AttributedString("hell", attributes).size().width - 1, editor->bounds().midY() };
    // The click will go to the field, which has no editor at that time, so the point is carried
    // over into the field's coordinates now.
    Point inField = editor->convertPointToView(inEditor, field.get());
    window->makeFirstResponder(nullptr);
    ASSERT_FALSE(field->currentEditor());

    uit::advanceTime(clock(), 1);
    uit::mouseDown(*field, inField);
    // The same editor object is attached again, which is why the pointer taken earlier still
    // serves for the checks below.
    ASSERT_EQ(field->currentEditor(), editor);
    EXPECT_EQ(editor->selectedRange(), (Range { 4, 0 }));
    uit::mouseDragged(*field, { field->bounds().maxX() - 2, inField.y });
    uit::mouseUp(*field, Point { field->bounds().maxX() - 2, inField.y });
    EXPECT_EQ(editor->selectedRange(), (Range { 4, 7 })) << "the drag of the focusing click reaches the editor";
}

TEST_F(FieldEditing, SecureFieldsNeverCopyOrCut)
{
    auto app = Application::shared();
    window->makeFirstResponder(secure);
    auto editor = secure->currentEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->selectedRange(), (Range { 0, 12 }));
    EXPECT_FALSE(app->sendAction("copy:", nullptr, nullptr));
    uit::pressKey("c", ModifierFlags::Control);
    uit::pressKey("x", ModifierFlags::Control);
    EXPECT_EQ(Pasteboard::general()->stringForType(), "before");
    EXPECT_EQ(editor->string(), "hunter2 pass");

    // A double click cannot pick out a hidden word: it takes everything.
    uit::advanceTime(clock(), 1);
    // In plain text this point would select only the seven characters of the first word; here all
    // 12 are taken, so the selection does not give away where words end.
    uit::doubleClick(*editor, Point { 3, editor->bounds().midY() });
    EXPECT_EQ(editor->selectedRange(), (Range { 0, 12 }));

    // Pasting into a secure field is fine.
    uit::pressKey("v", ModifierFlags::Control);
    EXPECT_EQ(editor->string(), "before");
}

} // namespace
