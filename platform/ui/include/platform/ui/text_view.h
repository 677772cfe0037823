#pragma once

#include <platform/ui/attributed_string.h>
#include <platform/ui/color.h>
#include <platform/ui/font.h>
#include <platform/ui/notification_center.h>
#include <platform/ui/view.h>

#include <memory>
#include <optional>
#include <string>

namespace platform::ui {

class TextView;

// What a text view tells and asks its delegate. Text fields are the delegates of the field
// editor while they are edited.
class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    virtual bool textShouldBeginEditing(TextView& textView);
    virtual void textDidBeginEditing(const Notification& notification);
    virtual void textDidChange(const Notification& notification);
    virtual bool textShouldEndEditing(TextView& textView);
    // The notification carries the text movement under "NSTextMovement".
    virtual void textDidEndEditing(const Notification& notification);
    // True when the delegate performed the command itself.
    virtual bool textViewDoCommandBySelector(TextView& textView, const std::string& selector);
};

// Editable text: the multi-line text view, and the window's field editor (one line, Return and
// Tab end the edit with their text movement instead of inserting). Ranges are byte offsets
// into the UTF-8 string, always on character boundaries.
//
// Observable keys: "string", "selectedRange" besides View's.
class TextView : public View {
public:
    explicit TextView(Rect frame = {});
    static std::shared_ptr<TextView> create(Rect frame = {}) { return std::make_shared<TextView>(frame); }

    const std::string& string() const { return m_text; }
    void setString(const std::string& text);
    AttributedString attributedString() const;
    Range selectedRange() const { return m_selection; }
    void setSelectedRange(Range range);
    void selectAll(const std::shared_ptr<Object>& sender = nullptr);
    // The insertion point nearest a point of the view, from the laid-out glyphs.
    std::size_t characterIndexForInsertionAtPoint(Point point) const;
    // The general pasteboard's edit commands. Concealed text is never copied or cut.
    void copy(const std::shared_ptr<Object>& sender = nullptr);
    void cut(const std::shared_ptr<Object>& sender = nullptr);
    void paste(const std::shared_ptr<Object>& sender = nullptr);
    // Replaces the selection as typing does (asks the delegate to begin first).
    void insertText(const std::string& text);
    void deleteBackward();
    void deleteForward();

    bool isEditable() const { return m_editable; }
    void setEditable(bool editable) { m_editable = editable; if (editable) m_selectable = true; }
    bool isSelectable() const { return m_selectable; }
    void setSelectable(bool selectable) { m_selectable = selectable; if (!selectable) m_editable = false; }
    bool isFieldEditor() const { return m_fieldEditor; }
    void setFieldEditor(bool fieldEditor) { m_fieldEditor = fieldEditor; }
    bool isRichText() const { return m_richText; }
    void setRichText(bool rich) { m_richText = rich; }
    // Secure fields show bullets in place of their characters, in the editor too.
    bool concealsText() const { return m_conceals; }
    void setConcealsText(bool conceals);

    Font font() const { return m_font; }
    void setFont(const Font& font);
    Color textColor() const { return m_textColor; }
    void setTextColor(const Color& color);
    TextAlignment alignment() const { return m_alignment; }
    void setAlignment(TextAlignment alignment);
    std::optional<Color> backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const std::optional<Color>& color);
    bool drawsBackground() const { return m_drawsBackground; }
    void setDrawsBackground(bool draws);
    Color insertionPointColor() const { return m_insertionPointColor; }
    void setInsertionPointColor(const Color& color);
    Size textContainerInset() const { return m_inset; }
    void setTextContainerInset(Size inset);
    // The size the laid-out text takes, insets included.
    Size usedSize() const;

    std::shared_ptr<TextViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<TextViewDelegate>& delegate) { m_delegate = delegate; }
    // Whether editing began (the first change after taking focus) and not yet ended.
    bool isEditing() const { return m_editing; }

    // Ends the edit: asks the delegate (unless forced), then tells it with the movement. False
    // when refused.
    bool endEditing(long textMovement, bool force = false);
    // Forgets the edit without asking anybody (when a field aborts its editing).
    void abandonEditing();

    bool isFlipped() const override { return true; }
    bool acceptsFirstResponder() const override { return m_selectable; }
    bool resignFirstResponder() override;
    void keyDown(const Event& event) override;
    void mouseDown(const Event& event) override;
    void mouseDragged(const Event& event) override;
    void mouseUp(const Event& event) override;
    void doCommandBySelector(const std::string& selector) override;
    bool respondsToAction(const std::string& action) const override;
    void performAction(const std::string& action, const std::shared_ptr<Object>& sender) override;
    void drawRect(GraphicsContext& context, const Rect& dirtyRect) override;

private:
    bool beginEditingIfNeeded();
    void replaceSelection(const std::string& text);
    void didChangeText();
    void post(const char* name, UserInfo info = {});
    bool performBuiltInCommand(const std::string& selector);
    std::string displayedText() const;
    Rect textRect() const;
    // The character under a point and the insertion point nearest it.
    struct PointIndices {
        std::size_t glyph;
        std::size_t insertion;
    };
    PointIndices indicesAtPoint(Point point) const;
    // The word (or run of spaces, or single other character) of the character at `index`.
    Range wordRangeAt(std::size_t index) const;
    void selectBetween(std::size_t anchor, std::size_t focus);

    std::string m_text;
    Range m_selection;
    bool m_editable = true;
    bool m_selectable = true;
    bool m_fieldEditor = false;
    bool m_richText = false;
    bool m_conceals = false;
    bool m_editing = false;
    bool m_ending = false;
    Font m_font;
    Color m_textColor = Color::textColor();
    TextAlignment m_alignment = TextAlignment::Natural;
    std::optional<Color> m_backgroundColor = Color::textBackgroundColor();
    bool m_drawsBackground = true;
    Color m_insertionPointColor = Color::textColor();
    Size m_inset;
    std::weak_ptr<TextViewDelegate> m_delegate;
    // Where a click began, which the other end of a drag or shift-click selects from.
    std::optional<std::size_t> m_dragAnchor;
};

} // namespace platform::ui
