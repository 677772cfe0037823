/*
 * Implements single-value text controls that draw through a cell while idle and borrow the
 * window's shared TextView while edited. Starting an edit configures that editor, places it over
 * the cell's title rectangle and makes the field its delegate. While m_editor is set, the current
 * text lives in the editor and the cell's copy may be stale. Ending an edit detaches the editor,
 * writes its text back to the cell, tells delegate and observers, then moves the focus. The secure
 * and search variants change the cell, the editor setup and the reaction to text changes.
 */
#include <platform/ui/text_field.h>

#include <platform/ui/bezier_path.h>
#include <platform/ui/cursor.h>
#include <platform/ui/graphics_context.h>
#include <platform/ui/window.h>

#include <algorithm>
#include <cmath>

namespace platform::ui {

// The defaults permit editing and ignore notifications, so a delegate overrides just what it cares
// about.
bool TextFieldDelegate::controlTextShouldBeginEditing(Control&, TextView&) { return true; }
bool TextFieldDelegate::controlTextShouldEndEditing(Control&, TextView&) { return true; }
void TextFieldDelegate::controlTextDidBeginEditing(const Notification&) {}
void TextFieldDelegate::controlTextDidChange(const Notification&) {}
void TextFieldDelegate::controlTextDidEndEditing(const Notification&) {}
// False means not handled, which lets the editor run its own behavior for the command.
bool TextFieldDelegate::controlTextViewDoCommandBySelector(Control&, TextView&, const std::string&) { return false; }

namespace {

// Counts characters by skipping UTF-8 continuation bytes, so a multi-byte character yields one
// bullet. For example "aé" is three bytes but gives two bullets, which take six bytes.
std::string bulletsFor(const std::string& text)
{
    std::string bullets;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            bullets += "\xE2\x80\xA2";
    return bullets;
}

} // namespace

// --- cell

TextFieldCell::TextFieldCell() { setFont(Font::systemFont(Font::systemFontSize())); }
TextFieldCell::TextFieldCell(std::string text) : TextFieldCell() { setTitle(text); }

// Accepts a plain Cell as well: the colors, bezel style and placeholders are copied just when the
// source is a text field cell, the remaining settings either way. textFieldCell() relies on this
// when it replaces a foreign cell.
void TextFieldCell::copySettingsFrom(const Cell& other)
{
    Cell::copySettingsFrom(other);
    if (auto o = dynamic_cast<const TextFieldCell*>(&other)) {
        m_backgroundColor = o->m_backgroundColor;
        m_drawsBackground = o->m_drawsBackground;
        m_textColor = o->m_textColor;
        m_bezelStyle = o->m_bezelStyle;
        m_placeholder = o->m_placeholder;
        m_placeholderAttributed = o->m_placeholderAttributed;
    }
    setEditable(other.isEditable());
    setSelectable(other.isSelectable());
    // One of the two setters runs, not both; a border wins if the source reports a border and a
    // bezel.
    if (other.isBordered())
        setBordered(true);
    else
        setBezeled(other.isBezeled());
}

// Dropping the attributed placeholder matters because drawing looks at that one first and would go
// on showing it instead of the new string.
void TextFieldCell::setPlaceholderString(std::string placeholder)
{
    m_placeholder = std::move(placeholder);
    m_placeholderAttributed.reset();
}

// Keeps the plain string in step with the attributed one; passing no value clears both.
void TextFieldCell::setPlaceholderAttributedString(const std::optional<AttributedString>& placeholder)
{
    m_placeholderAttributed = placeholder;
    m_placeholder = placeholder ? placeholder->string() : std::string();
}

// The disabled color overrides even an explicitly set text color; without a set color the standard
// control color is used.
Color TextFieldCell::titleColor() const
{
    if (!isEnabled())
        return Color::disabledControlTextColor();
    return m_textColor.value_or(Color::controlTextColor());
}

// For a secure cell the text is swapped for bullets before anyone measures or draws it, so
// cellSize() and drawing agree. The whole run takes the attributes of the first character, which
// is why an empty title returns early.
AttributedString TextFieldCell::attributedTitle() const
{
    AttributedString title = Cell::attributedTitle();
    if (!isSecure() || title.empty())
        return title;
    return AttributedString(bulletsFor(title.string()), title.attributesAt(0));
}

// Bezels and borders take their width from the edges; the text keeps the platform's two
// points of line padding from the sides.
Rect TextFieldCell::drawingRectForBounds(const Rect& bounds) const
{
    // A bezel is checked before a border, so it decides the insets if both are set. A bezeled 100
    // by 22 frame leaves 94 by 18.
    if (isBezeled())
        return bounds.insetBy(3, 2);
    if (isBordered())
        return bounds.insetBy(2, 1);
    return bounds.insetBy(2, 0);
}

// TextField::editorFrame() uses this same rectangle, so the text keeps its place when the editor
// takes over from the cell.
Rect TextFieldCell::titleRectForBounds(const Rect& bounds) const
{
    return standardTitleRect(drawingRectForBounds(bounds), 0);
}

// Adds the padding of drawingRectForBounds() to the text size. Because that method is virtual, a
// subclass that reserves more room is measured correctly without overriding this one.
Size TextFieldCell::cellSize() const
{
    Size text = attributedTitle().size();
    // An empty cell still gets the height of one line instead of collapsing to its padding.
    if (text.height <= 0)
        text.height = font().lineHeight();
    // The padding is found by shrinking a large probe and taking the difference. With a bezel the
    // inner rectangle is 994 by 996, so 6 and 4 are added: text of 40.2 by 14.5 gives 47 by 19.
    Rect probe { 0, 0, 1000, 1000 };
    Rect inner = drawingRectForBounds(probe);
    return { std::ceil(text.width) + probe.width() - inner.width(), std::ceil(text.height) + probe.height() - inner.height() };
}

// Paints from back to front: background, then bezel or border, then the text. The background needs
// both the flag and a color.
void TextFieldCell::drawWithFrame(const Rect& frame, View& controlView)
{
    auto* context = GraphicsContext::current();
    if (m_drawsBackground && m_backgroundColor && context) {
        context->setFillColor(*m_backgroundColor);
        context->fillRect(frame);
    }
    if (isBezeled()) {
        // A stroke is centered on its path, so the half-point inset keeps the one-point line
        // inside the frame. The rounded style uses half the height as radius, which makes the ends
        // semicircles.
        auto path = m_bezelStyle == TextFieldBezelStyle::Rounded ? BezierPath::roundedRect(frame.insetBy(0.5, 0.5), frame.height() / 2, frame.height() / 2)
                                                                 : BezierPath::rect(frame.insetBy(0.5, 0.5));
        Color::fromHex(0xB5B5B5).setStroke();
        path.setLineWidth(1);
        path.stroke();
    } else if (isBordered()) {
        Color::black().setStroke();
        BezierPath::strokeRect(frame.insetBy(0.5, 0.5));
    }
    drawInteriorWithFrame(frame, controlView);
}

void TextFieldCell::drawInteriorWithFrame(const Rect& frame, View& controlView)
{
    // The field editor draws the text while the field is edited.
    if (auto field = dynamic_cast<TextField*>(&controlView); field && field->isBeingEdited())
        return;
    // The placeholder shows just while the title is empty; an attributed one is drawn as given and
    // takes precedence over the plain string.
    if (title().empty()) {
        if (m_placeholderAttributed) {
            m_placeholderAttributed->drawInRect(titleRectForBounds(frame));
        } else if (!m_placeholder.empty()) {
            // A plain placeholder borrows the cell's font and alignment so it lines up with the
            // text that will replace it, and is cut with an ellipsis if it is too long.
            TextAttributes attributes;
            attributes.font = font();
            attributes.foregroundColor = Color::placeholderTextColor();
            ParagraphStyle paragraph;
            paragraph.alignment = alignment();
            paragraph.lineBreakMode = LineBreakMode::TruncatingTail;
            attributes.paragraphStyle = paragraph;
            AttributedString(m_placeholder, attributes).drawInRect(titleRectForBounds(frame));
        }
        return;
    }
    attributedTitle().drawInRect(titleRectForBounds(frame));
}

// --- field

TextField::TextField(Rect frame) : Control(frame) {}

// The default cell is an editable, bezeled one with a background, so a label has to switch all of
// that off. Sizing comes last because the bezel and the text both affect the measured size.
std::shared_ptr<TextField> TextField::labelWithString(const std::string& text)
{
    auto field = std::make_shared<TextField>();
    field->setStringValue(text);
    field->setEditable(false);
    field->setSelectable(false);
    field->setBezeled(false);
    field->setDrawsBackground(false);
    field->sizeToFit();
    return field;
}

std::shared_ptr<TextField> TextField::textFieldWithString(const std::string& text)
{
    auto field = std::make_shared<TextField>();
    field->setStringValue(text);
    field->setEditable(true);
    field->setBezeled(true);
    field->setDrawsBackground(true);
    field->setBackgroundColor(Color::textBackgroundColor());
    field->sizeToFit();
    return field;
}

// Supplies the cell for a new field and for textFieldCell() when it must replace a foreign one. An
// override has to return a TextFieldCell or a subclass, since the result is cast there without a
// check.
std::shared_ptr<Cell> TextField::makeCell() const
{
    auto cell = std::make_shared<TextFieldCell>();
    cell->setEditable(true);
    cell->setBezeled(true);
    cell->setDrawsBackground(true);
    cell->setBackgroundColor(Color::textBackgroundColor());
    return cell;
}

// Gives access to the field-specific settings whatever cell was installed. A cell of another type
// is replaced on first use, which is why this const getter may modify the field.
std::shared_ptr<TextFieldCell> TextField::textFieldCell() const
{
    auto cell = std::dynamic_pointer_cast<TextFieldCell>(this->cell());
    if (!cell) {
        // A plain cell was installed; fields need their own.
        cell = std::static_pointer_cast<TextFieldCell>(makeCell());
        // Must happen before setCell(), while the old cell can still be reached through cell().
        cell->copySettingsFrom(*this->cell());
        const_cast<TextField*>(this)->setCell(cell);
    }
    return cell;
}

// A field that stays selectable keeps its editor, because selecting text needs one too. Otherwise
// a running edit is dropped without storing what was typed.
void TextField::setEditable(bool editable)
{
    cell()->setEditable(editable);
    if (!editable && !isSelectable())
        abortEditing();
    setNeedsDisplay(true);
}

void TextField::setSelectable(bool selectable)
{
    cell()->setSelectable(selectable);
    if (!selectable)
        abortEditing();
    setNeedsDisplay(true);
}

void TextField::setBezeled(bool bezeled)
{
    cell()->setBezeled(bezeled);
    setNeedsDisplay(true);
}

void TextField::setBordered(bool bordered)
{
    cell()->setBordered(bordered);
    setNeedsDisplay(true);
}

void TextField::setBezelStyle(TextFieldBezelStyle style)
{
    textFieldCell()->setTextFieldBezelStyle(style);
    setNeedsDisplay(true);
}

void TextField::setDrawsBackground(bool draws)
{
    // Settings are copied to the editor when an edit starts, so a change made during an edit has
    // to be passed on to the live editor as well.
    textFieldCell()->setDrawsBackground(draws);
    if (m_editor)
        m_editor->setDrawsBackground(draws);
    setNeedsDisplay(true);
}

void TextField::setBackgroundColor(const std::optional<Color>& color)
{
    textFieldCell()->setBackgroundColor(color);
    if (m_editor)
        m_editor->setBackgroundColor(color);
    setNeedsDisplay(true);
}

void TextField::setTextColor(const std::optional<Color>& color)
{
    textFieldCell()->setTextColor(color);
    if (m_editor && color)
        m_editor->setTextColor(*color);
    setNeedsDisplay(true);
}

void TextField::setPlaceholderString(std::string placeholder)
{
    textFieldCell()->setPlaceholderString(std::move(placeholder));
    setNeedsDisplay(true);
}

void TextField::setPlaceholderAttributedString(const std::optional<AttributedString>& placeholder)
{
    textFieldCell()->setPlaceholderAttributedString(placeholder);
    setNeedsDisplay(true);
}

// During an edit the typed text exists in the editor alone until validateEditing() or
// finishEditing() stores it, so callers are given that version.
std::string TextField::stringValue() const
{
    if (m_editor)
        return m_editor->string();
    return Control::stringValue();
}

// Writes to both places: if the editor kept its old text, finishEditing() would later store it
// over the new value. TextView::setString() posts no change, so the delegate is not told of a
// value set by code.
void TextField::setStringValue(const std::string& value)
{
    Control::setStringValue(value);
    if (m_editor)
        m_editor->setString(value);
}

// The editor holds plain text, so the result combines its string with the attributes of the stored
// value's first character, or default attributes if the stored value is empty.
AttributedString TextField::attributedStringValue() const
{
    if (m_editor) {
        auto value = Control::attributedStringValue();
        return AttributedString(m_editor->string(), value.empty() ? TextAttributes {} : value.attributesAt(0));
    }
    return Control::attributedStringValue();
}

void TextField::setAttributedStringValue(const AttributedString& value)
{
    Control::setAttributedStringValue(value);
    if (m_editor)
        m_editor->setString(value.string());
}

// A read-only field that is selectable also takes the focus, so its text can be selected and
// copied.
bool TextField::acceptsFirstResponder() const
{
    return !refusesFirstResponder() && isEnabled() && (isEditable() || isSelectable());
}

// The editor is shared between fields and still carries the previous user's settings, so
// everything a field depends on is set again here, including those that are merely switched off.
void TextField::setUpFieldEditor(TextView& editor) const
{
    editor.setFieldEditor(true);
    editor.setEditable(isEditable());
    editor.setSelectable(true);
    editor.setFont(font());
    editor.setTextColor(textColor().value_or(Color::controlTextColor()));
    editor.setAlignment(alignment());
    editor.setDrawsBackground(drawsBackground());
    editor.setBackgroundColor(backgroundColor());
    // Undoes what a secure field may have left behind; SecureTextField turns it on again after
    // this method returns.
    editor.setConcealsText(false);
    editor.setTextContainerInset({});
    // Reads the stored value directly, since the editor's present contents may belong to another
    // field.
    editor.setString(Control::stringValue());
}

Rect TextField::editorFrame() const
{
    return textFieldCell()->titleRectForBounds(bounds());
}

// Borrows the window's editor and attaches it to this field. Returns true if an edit is already
// running, and false without a window, when disabled, when neither editable nor selectable, or
// when the window provides no editor. It does not move the focus; callers do that.
bool TextField::startEditing()
{
    if (m_editor)
        return true;
    auto window = this->window();
    if (!window || !isEnabled() || !(isEditable() || isSelectable()))
        return false;
    auto self = std::static_pointer_cast<TextField>(shared_from_this());
    auto editor = window->fieldEditor(true, self);
    if (!editor)
        return false;
    // The shared editor serves one field at a time.
    if (auto owner = editor->delegate(); owner && owner.get() != static_cast<TextViewDelegate*>(this))
        window->endEditingFor(std::dynamic_pointer_cast<Object>(owner));
    // Comes after the previous owner has been ended, because finishEditing() reads that field's
    // result from this same editor and setup overwrites the text.
    setUpFieldEditor(*editor);
    editor->setFrame(editorFrame());
    // The delegate also marks the editor as taken: the owner test above reads it, and
    // abandonEditing() clears it.
    editor->setDelegate(std::static_pointer_cast<TextViewDelegate>(self));
    m_editor = editor;
    addSubview(editor);
    setNeedsDisplay(true);
    return true;
}

// Reports success even if no edit could start; the field then simply holds the focus itself.
bool TextField::becomeFirstResponder()
{
    auto window = this->window();
    if (!window || !startEditing())
        return true;
    // startEditing() has just put the caret at the end of the text, so selecting everything lets
    // the first key typed replace the old value.
    m_editor->selectAll();
    // Hand the focus on to the editor; the window keeps it there.
    window->makeFirstResponder(m_editor);
    return true;
}

// Starts an edit if none is running, then selects the whole text. Making the field first responder
// normally starts the edit through becomeFirstResponder().
void TextField::selectText(const std::shared_ptr<Object>&)
{
    auto window = this->window();
    if (!window)
        return;
    if (!m_editor) {
        if (window->firstResponder().get() != this)
            window->makeFirstResponder(std::static_pointer_cast<Responder>(shared_from_this()));
        // Covers a field that already was the first responder or did not get an editor on the way;
        // the edit is then started directly and the editor given the focus.
        if (!m_editor) {
            if (!startEditing())
                return;
            window->makeFirstResponder(m_editor);
        }
    }
    if (m_editor)
        m_editor->selectAll();
}

// Null unless an edit is running.
std::shared_ptr<TextView> TextField::currentEditor() const { return m_editor; }

// Ends an edit without delegate calls, notifications or action. The typed text is not stored, so
// stringValue() falls back to the cell's value. Returns false if there was no edit to end.
bool TextField::abortEditing()
{
    if (!m_editor)
        return false;
    auto editor = m_editor;
    // Cleared before the editor is detached, so anything that calls back into the field during
    // removal finds no edit in progress. The local copy keeps the editor usable for the steps
    // below.
    m_editor.reset();
    editor->abandonEditing();
    editor->removeFromSuperview();
    if (auto window = this->window(); window && window->firstResponder() == editor)
        window->makeFirstResponder(nullptr);
    setNeedsDisplay(true);
    return true;
}

// Stores the text typed so far while the edit goes on, and notifies nobody.
void TextField::validateEditing()
{
    if (m_editor)
        Control::setStringValue(m_editor->string());
}

void TextField::mouseDown(const Event& event)
{
    if (m_editor) {
        m_editor->mouseDown(event);
        return;
    }
    // A field that can take the focus stops the click here; one that cannot, such as a plain
    // label, lets it go on to the default handling.
    if (acceptsFirstResponder())
        return;
    View::mouseDown(event);
}

// The click that started the edit went to the field; the rest of it belongs to the editor.
void TextField::mouseDragged(const Event& event)
{
    if (m_editor)
        m_editor->mouseDragged(event);
    else
        Control::mouseDragged(event);
}

void TextField::mouseUp(const Event& event)
{
    if (m_editor)
        m_editor->mouseUp(event);
    else
        Control::mouseUp(event);
}

void TextField::resetCursorRects()
{
    if (isEditable() || isSelectable())
        addCursorRect(bounds(), Cursor::IBeam());
}

// Wrapping fields with a preferred width are measured by laying the text out in the width left
// after padding; others use the cell's natural size.
Size TextField::intrinsicContentSize() const
{
    auto cell = textFieldCell();
    if (m_preferredMaxLayoutWidth > 0 && cell->wraps()) {
        // The huge height stands for no limit, and subtracting it again leaves the padding. With a
        // preferred width of 200 and a bezel the text wraps at 194; text measuring 120 by 32 then
        // gives 126 by 36.
        Rect inner = cell->drawingRectForBounds({ 0, 0, m_preferredMaxLayoutWidth, 1e6 });
        Rect text = attributedStringValue().boundingRect({ inner.width(), 1e6 });
        return { std::ceil(std::min(m_preferredMaxLayoutWidth, text.width() + m_preferredMaxLayoutWidth - inner.width())),
            std::ceil(text.height() + 1e6 - inner.height()) };
    }
    Size size = Control::intrinsicContentSize();
    // The text of an editable field changes as the user types, so it reports no natural width and
    // leaves that to the layout.
    if (isEditable())
        size.width = NoIntrinsicMetric;
    return size;
}

// The editor is placed by hand over the title area, so it has to be moved whenever the field's
// size changes.
void TextField::setFrameSize(Size size)
{
    Control::setFrameSize(size);
    if (m_editor)
        m_editor->setFrame(editorFrame());
}

// Adds the editor to the user info just while m_editor is set, so a notification that should carry
// it must be built before the field lets go of it.
Notification TextField::notification(const char* name, UserInfo info)
{
    if (m_editor)
        info[FieldEditorKey] = std::static_pointer_cast<Object>(m_editor);
    return Notification { name, shared_from_this(), std::move(info) };
}

// Asked by the editor before its first change. A field that is merely selectable refuses here
// without consulting its delegate.
bool TextField::textShouldBeginEditing(TextView& textView)
{
    if (!isEditable())
        return false;
    if (auto d = delegate())
        return d->controlTextShouldBeginEditing(*this, textView);
    return true;
}

void TextField::textDidBeginEditing(const Notification&)
{
    auto n = notification(notifications::ControlTextDidBeginEditing);
    if (auto d = delegate())
        d->controlTextDidBeginEditing(n);
    postNotification(n);
}

// The delegate hears of a change first, then the observers; a continuous field sends its action
// last.
void TextField::textDidChange(const Notification&)
{
    auto n = notification(notifications::ControlTextDidChange);
    if (auto d = delegate())
        d->controlTextDidChange(n);
    postNotification(n);
    if (isContinuous())
        sendAction();
}

bool TextField::textShouldEndEditing(TextView& textView)
{
    if (auto d = delegate())
        return d->controlTextShouldEndEditing(*this, textView);
    return true;
}

// The editor reports how the edit ended, which decides about the action and the next focus; Other
// serves when no movement was given.
void TextField::textDidEndEditing(const Notification& notification)
{
    finishEditing(notification.integerValue(TextMovementKey, TextMovement::Other));
}

// Order matters throughout: collect what is needed from the editor, detach it, store the text,
// notify, send the action, and move the focus last.
void TextField::finishEditing(long movement)
{
    if (!m_editor)
        return;
    auto self = std::static_pointer_cast<TextField>(shared_from_this());
    auto editor = m_editor;
    std::string text = editor->string();
    // Built while m_editor is still set, so that the notification names the editor that was used.
    auto n = notification(notifications::ControlTextDidEndEditing, { { TextMovementKey, movement } });
    auto window = this->window();
    // Taking the editor out of the tree takes the focus from it; remember whether it had it.
    bool hadFocus = window && window->firstResponder() == editor;
    // Clearing this first makes a nested call return at the top, so the edit is not finished twice
    // when removing the editor disturbs the focus.
    m_editor.reset();
    editor->abandonEditing();
    editor->removeFromSuperview();
    // Stored before anyone is notified, so a delegate that reads stringValue() gets the final
    // text.
    Control::setStringValue(text);
    if (auto d = delegate())
        d->controlTextDidEndEditing(n);
    postNotification(n);
    // Return alone sends the action from here; leaving by Tab or by a click elsewhere does not.
    if (movement == TextMovement::Return)
        sendAction();
    // The delegate, observers or action may have moved the field to another window. In that case,
    // or if the editor did not hold the focus, the focus is left alone.
    if (!hadFocus || this->window() != window)
        return;
    // Tab and Back-tab move the focus on (the next field may take the same editor); anything
    // else leaves the focus with the window.
    if (movement == TextMovement::Tab)
        window->selectKeyViewFollowingView(self);
    else if (movement == TextMovement::Backtab)
        window->selectKeyViewPrecedingView(self);
    else
        window->makeFirstResponder(nullptr);
}

// Gives the delegate first say on each editing command; without one, the editor carries on with
// its built-in handling.
bool TextField::textViewDoCommandBySelector(TextView& textView, const std::string& selector)
{
    if (auto d = delegate())
        return d->controlTextViewDoCommandBySelector(*this, textView, selector);
    return false;
}

// --- secure field

SecureTextField::SecureTextField(Rect frame) : TextField(frame) {}

std::shared_ptr<Cell> SecureTextField::makeCell() const
{
    auto cell = std::make_shared<SecureTextFieldCell>();
    cell->setEditable(true);
    cell->setBezeled(true);
    cell->setDrawsBackground(true);
    cell->setBackgroundColor(Color::textBackgroundColor());
    return cell;
}

// The base setup switches concealment off for the shared editor, so it has to run before
// concealment is turned on.
void SecureTextField::setUpFieldEditor(TextView& editor) const
{
    TextField::setUpFieldEditor(editor);
    editor.setConcealsText(true);
}

// --- search field

SearchFieldCell::SearchFieldCell()
    : m_searchButton(std::make_shared<ButtonCell>())
    , m_cancelButton(std::make_shared<ButtonCell>())
{
    // The text stays on a single line that scrolls. The two buttons get no title or border, since
    // drawWithFrame() paints their symbols itself.
    setEditable(true);
    setBezeled(true);
    setDrawsBackground(true);
    setBackgroundColor(Color::textBackgroundColor());
    setTextFieldBezelStyle(TextFieldBezelStyle::Rounded);
    setScrollable(true);
    setUsesSingleLineMode(true);
    m_cancelButton->setTitle("");
    m_cancelButton->setBordered(false);
    m_searchButton->setTitle("");
    m_searchButton->setBordered(false);
}

// A square at the left end, centered vertically and at most 22 points wide. For bounds of 200 by
// 30 at the origin it lies at x 2, y 4 with a side of 22.
Rect SearchFieldCell::searchButtonRectForBounds(const Rect& bounds) const
{
    double side = std::min(bounds.height(), 22.0);
    return { bounds.minX() + 2, bounds.midY() - side / 2, side, side };
}

// Mirrors the search button at the right end: in the same 200 by 30 bounds it starts at x 176.
Rect SearchFieldCell::cancelButtonRectForBounds(const Rect& bounds) const
{
    double side = std::min(bounds.height(), 22.0);
    return { bounds.maxX() - side - 2, bounds.midY() - side / 2, side, side };
}

// The text gets what lies between the buttons, here x 24 to 176. In a field too narrow for both,
// say 40 by 22, the gap would be -8, so it is held at zero.
Rect SearchFieldCell::searchTextRectForBounds(const Rect& bounds) const
{
    Rect search = searchButtonRectForBounds(bounds), cancel = cancelButtonRectForBounds(bounds);
    return { search.maxX(), bounds.minY() + 2, std::max(0.0, cancel.minX() - search.maxX()), std::max(0.0, bounds.height() - 4) };
}

// Title drawing, the editor's frame and cellSize() all go through this method, so this one
// override keeps the text clear of the buttons in each of them.
Rect SearchFieldCell::drawingRectForBounds(const Rect& bounds) const { return searchTextRectForBounds(bounds); }

void SearchFieldCell::drawWithFrame(const Rect& frame, View& controlView)
{
    TextFieldCell::drawWithFrame(frame, controlView);
    // The magnifier: a ring and its handle.
    Rect glass = searchButtonRectForBounds(frame).insetBy(6, 6);
    Color::secondaryLabelColor().setStroke();
    auto ring = BezierPath::oval({ glass.minX(), glass.minY() + 2, glass.width() - 2, glass.height() - 2 });
    ring.setLineWidth(1.2);
    ring.stroke();
    BezierPath::strokeLine({ glass.maxX() - 2.5, glass.minY() + 2.5 }, { glass.maxX(), glass.minY() });
    // While the field is edited the cell's title can be out of date, so the field is asked
    // instead; the cancel symbol then appears with the first typed character.
    std::string text = title();
    if (auto field = dynamic_cast<TextField*>(&controlView))
        text = field->stringValue();
    if (text.empty())
        return;
    Rect cancel = cancelButtonRectForBounds(frame).insetBy(5, 5);
    Color::systemGray().setFill();
    BezierPath::oval(cancel).fill();
    Color::white().setStroke();
    Rect cross = cancel.insetBy(cancel.width() * 0.3, cancel.height() * 0.3);
    BezierPath::strokeLine(cross.origin, { cross.maxX(), cross.maxY() });
    BezierPath::strokeLine({ cross.minX(), cross.maxY() }, { cross.maxX(), cross.minY() });
}

SearchField::SearchField(Rect frame) : TextField(frame) {}

std::shared_ptr<Cell> SearchField::makeCell() const { return std::make_shared<SearchFieldCell>(); }

// Works like textFieldCell(), but insists on a search cell. The copied settings are applied over
// the search defaults, so a replaced text field cell passes on its own bezel style too.
std::shared_ptr<SearchFieldCell> SearchField::searchFieldCell() const
{
    auto cell = std::dynamic_pointer_cast<SearchFieldCell>(this->cell());
    if (!cell) {
        cell = std::make_shared<SearchFieldCell>();
        cell->copySettingsFrom(*this->cell());
        const_cast<SearchField*>(this)->setCell(cell);
    }
    return cell;
}

void SearchField::cancelSearch()
{
    // Has to be read before the text is cleared; cancelling an empty field reports no text change
    // but still runs the callback and sends the action.
    const bool hadText = !stringValue().empty();
    setStringValue("");
    // Emptying the field is a change of its text, as with Escape: whoever follows the text
    // (a search) hears of it, not only the cancel button's listeners.
    if (hadText)
        TextField::textDidChange({ notifications::TextDidChange, shared_from_this(), {} });
    auto self = std::static_pointer_cast<Control>(shared_from_this());
    if (m_onCancel) {
        // Calling a copy keeps the function alive even if the handler replaces or clears
        // m_onCancel while it runs.
        auto callback = m_onCancel;
        callback(self);
    }
    sendAction();
}

void SearchField::mouseDown(const Event& event)
{
    Point p = convertPointFromView(event.locationInWindow(), nullptr);
    // The same condition decides whether the symbol is drawn, so an empty field treats a click
    // there as an ordinary one that starts editing.
    if (!stringValue().empty() && searchFieldCell()->cancelButtonRectForBounds(bounds()).contains(p)) {
        cancelSearch();
        return;
    }
    TextField::mouseDown(event);
}

// Sends the action as the user types unless the cell waits for the whole search string. A
// continuous field is left out because the base method has already sent it.
void SearchField::textDidChange(const Notification& notification)
{
    TextField::textDidChange(notification);
    if (!searchFieldCell()->sendsWholeSearchString() && !isContinuous())
        sendAction();
}

// The delegate goes first and can take over Escape. With nothing to clear, Escape is reported as
// unhandled so that it can still serve others, such as closing a panel.
bool SearchField::textViewDoCommandBySelector(TextView& textView, const std::string& selector)
{
    if (TextField::textViewDoCommandBySelector(textView, selector))
        return true;
    if (selector == "cancelOperation:") {
        // Escape clears the search; the cancel button's own callback is for clicks only.
        if (stringValue().empty())
            return false;
        // The editor and the stored value are both emptied, because neither of these two calls
        // reaches the other.
        textView.setString("");
        Control::setStringValue("");
        // Calls the base version on purpose: the override in this class would add an action of its
        // own to the one sent below.
        TextField::textDidChange({ notifications::TextDidChange, textView.shared_from_this(), {} });
        sendAction();
        return true;
    }
    return false;
}

} // namespace platform::ui
