/*
 * Edits and draws one UTF-8 string, either as a view of its own or as the field editor lent to a
 * text field. Text positions are byte offsets kept on character boundaries. Keys become command
 * names, offered first to the delegate, then to the built-in commands, then to the View base;
 * other keys insert text. A change asks permission once per edit, replaces the selection and posts
 * a notification. Measuring, hit testing and drawing share one attributed string, in which
 * concealed text appears as bullets.
 */
#include <platform/ui/text_view.h>

#include "text_engine.h"

#include <platform/ui/application.h>
#include <platform/ui/bezier_path.h>
#include <platform/ui/graphics_context.h>
#include <platform/ui/pasteboard.h>
#include <platform/ui/window.h>

#include <glib.h>

#include <algorithm>
#include <cmath>

namespace platform::ui {

// Without overrides a delegate allows editing to begin and end, and leaves commands to the view.
bool TextViewDelegate::textShouldBeginEditing(TextView&) { return true; }
void TextViewDelegate::textDidBeginEditing(const Notification&) {}
void TextViewDelegate::textDidChange(const Notification&) {}
bool TextViewDelegate::textShouldEndEditing(TextView&) { return true; }
void TextViewDelegate::textDidEndEditing(const Notification&) {}
bool TextViewDelegate::textViewDoCommandBySelector(TextView&, const std::string&) { return false; }

namespace {

// UTF-8 bytes of the form 10xxxxxx continue a character and do not start one.
bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Steps over one whole character and stops at the end of the string. In "aé" the boundary after
// offset 1 is 3, since é takes two bytes.
std::size_t nextBoundary(const std::string& s, std::size_t i)
{
    if (i >= s.size())
        return s.size();
    ++i;
    while (i < s.size() && isContinuation(static_cast<unsigned char>(s[i])))
        ++i;
    return i;
}

// The reverse step: from offset 3 in "aé" it goes back over the continuation byte to 1, and from 0
// it stays at 0.
std::size_t previousBoundary(const std::string& s, std::size_t i)
{
    if (i == 0)
        return 0;
    --i;
    while (i > 0 && isContinuation(static_cast<unsigned char>(s[i])))
        --i;
    return i;
}

// Limits an arbitrary offset to the string, then moves it back to the start of the character it
// falls in. Offset 2 in "aé" becomes 1; the end of the string is left as it is.
std::size_t snapToBoundary(const std::string& s, std::size_t i)
{
    i = std::min(i, s.size());
    while (i > 0 && i < s.size() && isContinuation(static_cast<unsigned char>(s[i])))
        --i;
    return i;
}

// Characters here are code points, so a combining accent counts separately from its letter.
std::size_t characterCount(const std::string& s)
{
    return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return !isContinuation(static_cast<unsigned char>(c)); }));
}

// What a key press means to text: the platform's key bindings for the keys we have.
std::optional<std::string> commandForKey(const Event& event)
{
    // The order of the tests matters little except that named keys come before the letter
    // shortcuts. No result means that keyDown() should treat the key as text.
    const std::string& key = event.charactersIgnoringModifiers();
    std::uint64_t flags = event.modifierFlags();
    bool shift = (flags & ModifierFlags::Shift) != 0;
    // Control and Command are equivalent here, so either one with C copies.
    bool command = (flags & (ModifierFlags::Command | ModifierFlags::Control)) != 0;
    if (key == KeyCharacters::Return || key == "\n" || event.keyCode() == KeyCode::Return)
        return std::string("insertNewline:");
    if (key == KeyCharacters::Escape || event.keyCode() == KeyCode::Escape)
        return std::string("cancelOperation:");
    if (key == KeyCharacters::Tab || event.keyCode() == KeyCode::Tab)
        return std::string(shift ? "insertBacktab:" : "insertTab:");
    // The key code named Delete removes the character before the caret; ForwardDelete below
    // removes the one after it.
    if (key == KeyCharacters::Backspace || key == "\b" || event.keyCode() == KeyCode::Delete)
        return std::string("deleteBackward:");
    if (key == KeyCharacters::ForwardDelete)
        return std::string("deleteForward:");
    if (key == KeyCharacters::LeftArrow)
        return std::string(shift ? "moveLeftAndModifySelection:" : "moveLeft:");
    if (key == KeyCharacters::RightArrow)
        return std::string(shift ? "moveRightAndModifySelection:" : "moveRight:");
    if (key == KeyCharacters::UpArrow)
        return std::string("moveUp:");
    if (key == KeyCharacters::DownArrow)
        return std::string("moveDown:");
    if (key == KeyCharacters::Home)
        return std::string("moveToBeginningOfDocument:");
    if (key == KeyCharacters::End)
        return std::string("moveToEndOfDocument:");
    // Both letter cases are accepted, because Shift or Caps Lock can deliver a capital.
    if (command && (key == "a" || key == "A"))
        return std::string("selectAll:");
    if (command && (key == "c" || key == "C"))
        return std::string("copy:");
    if (command && (key == "x" || key == "X"))
        return std::string("cut:");
    if (command && (key == "v" || key == "V"))
        return std::string("paste:");
    return std::nullopt;
}

// Groups used for selecting by double click: runs of Word or Space are taken together, while Other
// characters stand alone.
enum class CharacterClass { Word, Space, Other };

// Combining marks belong to the word, otherwise a decomposed accent would split it in two.
CharacterClass classOf(gunichar c)
{
    if (g_unichar_isalnum(c) || c == '_' || g_unichar_ismark(c))
        return CharacterClass::Word;
    if (g_unichar_isspace(c))
        return CharacterClass::Space;
    return CharacterClass::Other;
}

// The offset must be a character boundary inside the string, because the decoder reads on from
// that byte without checking the length.
gunichar characterAt(const std::string& s, std::size_t i) { return g_utf8_get_char(s.c_str() + i); }

} // namespace

TextView::TextView(Rect frame) : View(frame), m_font(Font::systemFont(Font::systemFontSize())) {}

// Replaces everything and puts the caret at the end. This bypasses the delegate: no permission is
// asked and no text change is posted, so code that needs those reports the change itself.
void TextView::setString(const std::string& text)
{
    willChangeValueForKey("string");
    m_text = text;
    std::size_t end = m_text.size();
    m_selection = { end, 0 };
    setNeedsDisplay(true);
    didChangeValueForKey("string");
}

// The single source for measuring, hit testing and drawing, which keeps them consistent. A field
// editor clips its line at the edge, whereas a free-standing view wraps at words.
AttributedString TextView::attributedString() const
{
    TextAttributes attributes;
    attributes.font = m_font;
    attributes.foregroundColor = m_textColor;
    ParagraphStyle paragraph;
    paragraph.alignment = m_alignment;
    paragraph.lineBreakMode = m_fieldEditor ? LineBreakMode::Clipping : LineBreakMode::WordWrapping;
    attributes.paragraphStyle = paragraph;
    return AttributedString(displayedText(), attributes);
}

// Produces one bullet for each character. Bullets take three bytes, so offsets into this string
// differ from offsets into m_text and have to be converted by counting characters.
std::string TextView::displayedText() const
{
    if (!m_conceals)
        return m_text;
    std::string bullets;
    for (std::size_t i = characterCount(m_text); i > 0; --i)
        bullets += "\xE2\x80\xA2";
    return bullets;
}

// Accepts a range that is too long or cuts through a character and repairs it. In "aé" the range
// at 2 with length 1 becomes 1 with length 2, covering the whole é. An unchanged selection causes
// no redraw or observer calls.
void TextView::setSelectedRange(Range range)
{
    std::size_t start = snapToBoundary(m_text, range.location);
    std::size_t end = snapToBoundary(m_text, std::max(start, std::min(range.end(), m_text.size())));
    Range snapped { start, end - start };
    if (snapped == m_selection)
        return;
    willChangeValueForKey("selectedRange");
    m_selection = snapped;
    setNeedsDisplay(true);
    didChangeValueForKey("selectedRange");
}

void TextView::selectAll(const std::shared_ptr<Object>&) { setSelectedRange({ 0, m_text.size() }); }

void TextView::setConcealsText(bool conceals)
{
    m_conceals = conceals;
    setNeedsDisplay(true);
}

void TextView::setFont(const Font& font)
{
    m_font = font;
    setNeedsDisplay(true);
}

void TextView::setTextColor(const Color& color)
{
    m_textColor = color;
    setNeedsDisplay(true);
}

void TextView::setAlignment(TextAlignment alignment)
{
    m_alignment = alignment;
    setNeedsDisplay(true);
}

void TextView::setBackgroundColor(const std::optional<Color>& color)
{
    m_backgroundColor = color;
    setNeedsDisplay(true);
}

void TextView::setDrawsBackground(bool draws)
{
    m_drawsBackground = draws;
    setNeedsDisplay(true);
}

void TextView::setInsertionPointColor(const Color& color)
{
    m_insertionPointColor = color;
    setNeedsDisplay(true);
}

void TextView::setTextContainerInset(Size inset)
{
    m_inset = inset;
    setNeedsDisplay(true);
}

// A field editor is measured on an unlimited line, a free-standing view at its own width less the
// insets. The width is kept at 1 or more, and empty text still counts as one line high.
Size TextView::usedSize() const
{
    double width = m_fieldEditor ? 1e6 : std::max(1.0, bounds().width() - 2 * m_inset.width);
    Rect used = attributedString().boundingRect({ width, 1e6 });
    double height = std::max(used.height(), m_font.lineHeight());
    return { std::ceil(used.width()) + 2 * m_inset.width, std::ceil(height) + 2 * m_inset.height };
}

// Calls the matching delegate method directly before posting to general observers.
void TextView::post(const char* name, UserInfo info)
{
    Notification notification { name, shared_from_this(), std::move(info) };
    // The local reference keeps the delegate alive during its callback, even though TextField
    // clears the editor's delegate while handling the end of an edit.
    if (auto d = delegate()) {
        std::string n = name;
        if (n == notifications::TextDidBeginEditing)
            d->textDidBeginEditing(notification);
        else if (n == notifications::TextDidChange)
            d->textDidChange(notification);
        else if (n == notifications::TextDidEndEditing)
            d->textDidEndEditing(notification);
    }
    postNotification(notification);
}

// Gate for every change made by the user. The delegate is asked at the first change, not when the
// view gets the focus, and not again until the edit ends. False means the caller must leave the
// text alone.
bool TextView::beginEditingIfNeeded()
{
    if (!m_editable)
        return false;
    if (m_editing)
        return true;
    if (auto d = delegate(); d && !d->textShouldBeginEditing(*this))
        return false;
    // Set before posting, so that a handler which itself inserts text does not begin a second
    // edit.
    m_editing = true;
    post(notifications::TextDidBeginEditing);
    return true;
}

// The common step behind typing, deleting and cutting. It neither asks permission nor posts the
// text change; callers do both around it. Replacing offset 1, length 3 of "hello" with "XY" gives
// "hXYo" and puts the caret at 3.
void TextView::replaceSelection(const std::string& text)
{
    willChangeValueForKey("string");
    m_text.replace(m_selection.location, m_selection.length, text);
    didChangeValueForKey("string");
    willChangeValueForKey("selectedRange");
    m_selection = { m_selection.location + text.size(), 0 };
    didChangeValueForKey("selectedRange");
    setNeedsDisplay(true);
}

void TextView::didChangeText() { post(notifications::TextDidChange); }

void TextView::insertText(const std::string& text)
{
    if (!beginEditingIfNeeded())
        return;
    replaceSelection(text);
    didChangeText();
}

// With no selection, the character before the caret is selected first and then removed as a
// selection would be. In "aé" with the caret at 3, offset 1 with length 2 goes, so both bytes of é
// disappear together.
void TextView::deleteBackward()
{
    if (!beginEditingIfNeeded())
        return;
    if (m_selection.length == 0) {
        // At the start of the text there is nothing to delete, so no change is posted.
        if (m_selection.location == 0)
            return;
        std::size_t start = previousBoundary(m_text, m_selection.location);
        m_selection = { start, m_selection.location - start };
    }
    replaceSelection("");
    didChangeText();
}

// The mirror image of deleteBackward(): without a selection it extends over the character after
// the caret, and at the end of the text it does nothing.
void TextView::deleteForward()
{
    if (!beginEditingIfNeeded())
        return;
    if (m_selection.length == 0) {
        if (m_selection.location >= m_text.size())
            return;
        m_selection.length = nextBoundary(m_text, m_selection.location) - m_selection.location;
    }
    replaceSelection("");
    didChangeText();
}

// Returns false just when the delegate refuses; force skips that question. The movement travels in
// the notification, so a text field can tell Return from Tab.
bool TextView::endEditing(long textMovement, bool force)
{
    // The handler of the end notification may take the view out of its window and so make it lose
    // the focus, which leads back here. The nested call then reports success without posting
    // again.
    if (m_ending)
        return true;
    if (auto d = delegate(); !force && d && !d->textShouldEndEditing(*this))
        return false;
    m_ending = true;
    m_editing = false;
    post(notifications::TextDidEndEditing, { { TextMovementKey, textMovement } });
    m_ending = false;
    return true;
}

// Detaches the editor silently, with no question and no notification. A cleared delegate tells the
// next field that the editor is free.
void TextView::abandonEditing()
{
    m_editing = false;
    m_delegate.reset();
}

bool TextView::resignFirstResponder()
{
    // A field editor losing the focus ends its field's edit; the delegate may refuse.
    if (m_fieldEditor && delegate())
        return endEditing(TextMovement::Other);
    // A view that was merely focused or had text selected, without a change, gives up the focus
    // without any notification.
    if (m_editing)
        return endEditing(TextMovement::Other);
    return true;
}

// Commands are tried first, so Return, Tab and shortcuts do not reach the text as characters.
void TextView::keyDown(const Event& event)
{
    if (auto command = commandForKey(event)) {
        doCommandBySelector(*command);
        return;
    }
    const std::string& text = event.characters();
    bool command = (event.modifierFlags() & (ModifierFlags::Command | ModifierFlags::Control)) != 0;
    // Shortcuts without a command here, control characters and the private-use code points U+F700
    // to U+F73F, whose UTF-8 form starts with EF 9C, are not text. They go to the base class
    // instead of being inserted.
    if (command || text.empty() || static_cast<unsigned char>(text[0]) < 0x20
        || (text.size() == 3 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0x9C)) {
        View::keyDown(event);
        return;
    }
    insertText(text);
}

Rect TextView::textRect() const { return bounds().insetBy(m_inset.width, m_inset.height); }

// Finds two offsets for a point: the character lying under it, and the nearest gap between
// characters where a caret would go. Clicking the right half of the a in "ab" gives 0 and 1.
TextView::PointIndices TextView::indicesAtPoint(Point point) const
{
    if (m_text.empty())
        return { 0, 0 };
    // The same layout that drawing makes, so the index is that of the glyph seen there.
    auto text = attributedString();
    Rect area = textRect();
    PangoLayout* layout = text::createLayout(text::measuringContext(), text, { area.width(), false });
    // Turns the view's point into layout coordinates by removing the inset and the shift caused by
    // centered or right-aligned text.
    double x = point.x - area.minX() - text::alignmentOffset(layout, text, area.width());
    double y = point.y - area.minY();
    int index = 0, trailing = 0;
    // Pango counts in units of 1/PANGO_SCALE point. The index is the byte offset of the character
    // hit, and trailing says how many characters to step forward to reach its nearer edge.
    pango_layout_xy_to_index(layout, static_cast<int>(std::lround(x * PANGO_SCALE)), static_cast<int>(std::lround(y * PANGO_SCALE)), &index,
        &trailing);
    // The layout is owned by this function and is no longer needed once the two numbers are known.
    g_object_unref(layout);
    const std::string shown = displayedText();
    const char* start = shown.c_str();
    const char* glyph = start + std::clamp<int>(index, 0, static_cast<int>(shown.size()));
    // Converts a position in the shown string to an offset in m_text. When concealed, byte 6 of
    // the bullets means two characters, which in "aéb" is offset 3.
    auto toText = [&](const char* at) {
        std::size_t shownIndex = std::min(static_cast<std::size_t>(at - start), shown.size());
        if (!m_conceals)
            return snapToBoundary(m_text, shownIndex);
        // Each bullet stands for one character of the real text.
        glong characters = g_utf8_pointer_to_offset(start, start + shownIndex);
        return static_cast<std::size_t>(g_utf8_offset_to_pointer(m_text.c_str(), characters) - m_text.c_str());
    };
    return { toText(glyph), toText(g_utf8_offset_to_pointer(glyph, trailing)) };
}

std::size_t TextView::characterIndexForInsertionAtPoint(Point point) const { return indicesAtPoint(point).insertion; }

// Grows from the character at the index in both directions while the class stays the same. In "foo
// bar" index 5 gives offset 4, length 3, and index 3 gives just the space. Punctuation is returned
// as a single character.
Range TextView::wordRangeAt(std::size_t index) const
{
    if (m_text.empty())
        return { 0, 0 };
    // Past the last character, what lies before it.
    std::size_t probe = index >= m_text.size() ? previousBoundary(m_text, m_text.size()) : index;
    CharacterClass kind = classOf(characterAt(m_text, probe));
    std::size_t start = probe, end = nextBoundary(m_text, probe);
    if (kind == CharacterClass::Other)
        return { start, end - start };
    while (start > 0) {
        std::size_t before = previousBoundary(m_text, start);
        if (classOf(characterAt(m_text, before)) != kind)
            break;
        start = before;
    }
    while (end < m_text.size() && classOf(characterAt(m_text, end)) == kind)
        end = nextBoundary(m_text, end);
    return { start, end - start };
}

// The two ends may come in either order, which lets a drag cross its starting point.
void TextView::selectBetween(std::size_t anchor, std::size_t focus)
{
    std::size_t from = std::min(anchor, focus), to = std::max(anchor, focus);
    setSelectedRange({ from, to - from });
}

// One click places the caret, two take a word and three take everything; with Shift a single click
// extends the selection. The anchor stored here is what mouseDragged() works from.
void TextView::mouseDown(const Event& event)
{
    if (!m_selectable)
        return;
    auto indices = indicesAtPoint(convertPointFromView(event.locationInWindow(), nullptr));
    std::size_t index = indices.insertion;
    if (event.clickCount() >= 3 || (event.clickCount() == 2 && m_conceals)) {
        // Concealed words cannot be told apart, so a double click takes everything.
        selectAll();
        // Without an anchor, small movements before the button is released cannot shrink the
        // selection just made.
        m_dragAnchor.reset();
        return;
    }
    if (event.clickCount() == 2) {
        // Uses the character under the pointer and not the caret gap: on the right half of the
        // last o in "foo bar" the gap is 3, which would select the space.
        setSelectedRange(wordRangeAt(indices.glyph));
        m_dragAnchor.reset();
        return;
    }
    if (event.modifierFlags() & ModifierFlags::Shift) {
        // The end of the selection away from the click stays put.
        Range sel = m_selection;
        // With offsets 2 to 6 selected, a click at 1 keeps 6 and selects 1 to 6, while a click at
        // 9 keeps 2 and selects 2 to 9. A click inside keeps the start.
        std::size_t anchor = index < sel.location ? sel.end() : sel.location;
        selectBetween(anchor, index);
        m_dragAnchor = anchor;
        return;
    }
    setSelectedRange({ index, 0 });
    m_dragAnchor = index;
}

// Does nothing unless a mouse press left an anchor.
void TextView::mouseDragged(const Event& event)
{
    if (!m_dragAnchor)
        return;
    selectBetween(*m_dragAnchor, characterIndexForInsertionAtPoint(convertPointFromView(event.locationInWindow(), nullptr)));
}

void TextView::mouseUp(const Event&) { m_dragAnchor.reset(); }

// Concealed text is not put on the pasteboard, and an empty selection leaves the pasteboard's
// contents as they were.
void TextView::copy(const std::shared_ptr<Object>&)
{
    if (m_conceals || m_selection.length == 0)
        return;
    auto pasteboard = Pasteboard::general();
    pasteboard->clearContents();
    pasteboard->setString(m_text.substr(m_selection.location, m_selection.length));
}

void TextView::cut(const std::shared_ptr<Object>&)
{
    if (m_conceals || m_selection.length == 0 || !m_editable)
        return;
    // Taken before permission is asked, since the delegate's callbacks could change the text or
    // the selection. The pasteboard is touched once the edit is allowed.
    std::string taken = m_text.substr(m_selection.location, m_selection.length);
    if (!beginEditingIfNeeded())
        return;
    auto pasteboard = Pasteboard::general();
    pasteboard->clearContents();
    pasteboard->setString(taken);
    replaceSelection("");
    didChangeText();
}

// Leaves the permission, the replacement of the selection and the notification to insertText().
void TextView::paste(const std::shared_ptr<Object>&)
{
    if (!m_editable)
        return;
    auto text = Pasteboard::general()->stringForType(PasteboardType::String);
    if (!text || text->empty())
        return;
    insertText(*text);
}

// The delegate can consume a command by returning true; what neither it nor the view handles
// continues to the base class.
void TextView::doCommandBySelector(const std::string& selector)
{
    // Holds the view alive for the whole call, because handling a command can end the edit and
    // release the view elsewhere.
    auto self = std::static_pointer_cast<TextView>(shared_from_this());
    if (auto d = delegate(); d && d->textViewDoCommandBySelector(*self, selector))
        return;
    if (performBuiltInCommand(selector))
        return;
    View::doCommandBySelector(selector);
}

// Returns true if the command belongs to this view, even when it had no effect, for example when
// the delegate refused to end the edit.
bool TextView::performBuiltInCommand(const std::string& selector)
{
    Range sel = m_selection;
    if (selector == "insertNewline:") {
        // In a field editor Return ends the edit; in a free-standing view it inserts a line break.
        if (m_fieldEditor) {
            endEditing(TextMovement::Return);
            return true;
        }
        insertText("\n");
        return true;
    }
    if (selector == "insertTab:" || selector == "insertBacktab:") {
        // Tab likewise ends a field's edit and names the direction in which the focus should move.
        // A free-standing view inserts a tab, and swallows Back-tab.
        if (m_fieldEditor) {
            endEditing(selector == "insertTab:" ? TextMovement::Tab : TextMovement::Backtab);
            return true;
        }
        if (selector == "insertTab:")
            insertText("\t");
        return true;
    }
    if (selector == "deleteBackward:") {
        deleteBackward();
        return true;
    }
    if (selector == "deleteForward:") {
        deleteForward();
        return true;
    }
    if (selector == "selectAll:") {
        selectAll();
        return true;
    }
    if (selector == "copy:" || selector == "cut:" || selector == "paste:") {
        // Edit commands the view cannot do here go on up the chain like any other.
        if (!respondsToAction(selector))
            return false;
        performAction(selector, nullptr);
        return true;
    }
    if (selector == "moveLeft:") {
        // With a selection, the arrow collapses it to its left edge without stepping further;
        // moveRight below does the same with the right edge.
        std::size_t at = sel.length ? sel.location : previousBoundary(m_text, sel.location);
        setSelectedRange({ at, 0 });
        return true;
    }
    if (selector == "moveRight:") {
        std::size_t at = sel.length ? sel.end() : nextBoundary(m_text, sel.location);
        setSelectedRange({ at, 0 });
        return true;
    }
    if (selector == "moveLeftAndModifySelection:") {
        // Moves the start by one character and keeps the end: offset 3, length 2 becomes offset 2,
        // length 3 in single-byte text.
        std::size_t start = previousBoundary(m_text, sel.location);
        setSelectedRange({ start, sel.end() - start });
        return true;
    }
    if (selector == "moveRightAndModifySelection:") {
        std::size_t end = nextBoundary(m_text, sel.end());
        setSelectedRange({ sel.location, end - sel.location });
        return true;
    }
    // A field editor treats its text as one line, so Up and Down go to its start and end;
    // elsewhere they are reported as unhandled.
    if (selector == "moveToBeginningOfDocument:" || (m_fieldEditor && selector == "moveUp:")) {
        setSelectedRange({ 0, 0 });
        return true;
    }
    if (selector == "moveToEndOfDocument:" || (m_fieldEditor && selector == "moveDown:")) {
        setSelectedRange({ m_text.size(), 0 });
        return true;
    }
    return false;
}

// performBuiltInCommand() asks this before copy, cut and paste, so a concealed view lets copy and
// cut pass on up the chain.
bool TextView::respondsToAction(const std::string& action) const
{
    if (action == "selectAll:")
        return m_selectable;
    if (action == "copy:")
        return !m_conceals && m_selectable;
    if (action == "cut:")
        return !m_conceals && m_editable;
    if (action == "paste:" || action == "delete:")
        return m_editable;
    return View::respondsToAction(action);
}

void TextView::performAction(const std::string& action, const std::shared_ptr<Object>& sender)
{
    if (action == "selectAll:")
        selectAll();
    else if (action == "copy:")
        copy(sender);
    else if (action == "cut:")
        cut(sender);
    else if (action == "paste:")
        paste(sender);
    else if (action == "delete:")
        deleteBackward();
    else
        View::performAction(action, sender);
}

// The order is background, selection band, text, caret, so that the band lies behind the letters.
// Band and caret appear just while this view has the focus, and the caret also needs an editable
// view without a selection.
void TextView::drawRect(GraphicsContext& context, const Rect&)
{
    if (m_drawsBackground && m_backgroundColor) {
        context.setFillColor(*m_backgroundColor);
        context.fillRect(bounds());
    }
    Rect textRect = bounds().insetBy(m_inset.width, m_inset.height);
    auto text = attributedString();
    auto window = this->window();
    bool focused = window && window->firstResponder().get() == this;
    if (focused && m_selection.length > 0 && !m_text.empty()) {
        // The selection is shown as a band over the selected share of the line.
        double total = std::max(1.0, text.size().width);
        double start = total * static_cast<double>(m_selection.location) / static_cast<double>(m_text.size());
        double width = total * static_cast<double>(m_selection.length) / static_cast<double>(m_text.size());
        context.setFillColor(Color::selectedTextBackgroundColor());
        context.fillRect({ textRect.minX() + start, textRect.minY(), width, std::min(textRect.height(), m_font.lineHeight()) });
    }
    text.drawInRect(context, textRect);
    if (focused && m_selection.length == 0 && m_editable) {
        // The caret stands after the width of the text before it. For concealed text the offset is
        // converted to bullets at three bytes apiece: offset 3 in "aéb" is two characters, hence
        // six bytes.
        auto before = AttributedString(displayedText().substr(0, m_conceals ? characterCount(m_text.substr(0, m_selection.location)) * 3 : m_selection.location),
            text.attributesAt(0));
        double x = textRect.minX() + (m_text.empty() ? 0 : before.size().width);
        context.setFillColor(m_insertionPointColor);
        context.fillRect({ x, textRect.minY(), 1, std::min(textRect.height(), m_font.lineHeight()) });
    }
}

} // namespace platform::ui
