#pragma once

#include <platform/ui/button.h>
#include <platform/ui/control.h>
#include <platform/ui/text_view.h>

#include <optional>

namespace platform::ui {

class TextField;

// What a text field tells and asks its delegate about an edit. The notifications' object is
// the field; their user info holds the field editor under "NSFieldEditor" and, at the end,
// the text movement under "NSTextMovement".
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool controlTextShouldBeginEditing(Control& control, TextView& fieldEditor);
    virtual bool controlTextShouldEndEditing(Control& control, TextView& fieldEditor);
    virtual void controlTextDidBeginEditing(const Notification& notification);
    virtual void controlTextDidChange(const Notification& notification);
    virtual void controlTextDidEndEditing(const Notification& notification);
    // True when the delegate performed the command ("insertNewline:", "cancelOperation:", …)
    // itself; false lets the field editor perform it.
    virtual bool controlTextViewDoCommandBySelector(Control& control, TextView& textView, const std::string& selector);
};

enum class TextFieldBezelStyle { Square = 0, Rounded = 1 };

// The cell of text fields: background, bezel or border, placeholder, and the text in its
// drawing rectangle. The field editor is placed over `titleRectForBounds` of the drawing rect.
class TextFieldCell : public Cell {
public:
    TextFieldCell();
    explicit TextFieldCell(std::string text);
    void copySettingsFrom(const Cell& other) override;

    std::optional<Color> backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const std::optional<Color>& color) { m_backgroundColor = color; }
    bool drawsBackground() const { return m_drawsBackground; }
    void setDrawsBackground(bool draws) { m_drawsBackground = draws; }
    std::optional<Color> textColor() const { return m_textColor; }
    void setTextColor(const std::optional<Color>& color) { m_textColor = color; }
    TextFieldBezelStyle textFieldBezelStyle() const { return m_bezelStyle; }
    void setTextFieldBezelStyle(TextFieldBezelStyle style) { m_bezelStyle = style; }
    const std::string& placeholderString() const { return m_placeholder; }
    void setPlaceholderString(std::string placeholder);
    std::optional<AttributedString> placeholderAttributedString() const { return m_placeholderAttributed; }
    void setPlaceholderAttributedString(const std::optional<AttributedString>& placeholder);
    // Secure cells draw bullets.
    virtual bool isSecure() const { return false; }

    Rect drawingRectForBounds(const Rect& bounds) const override;
    Rect titleRectForBounds(const Rect& bounds) const override;
    Size cellSize() const override;
    void drawWithFrame(const Rect& frame, View& controlView) override;
    void drawInteriorWithFrame(const Rect& frame, View& controlView) override;
    AttributedString attributedTitle() const override;

protected:
    Color titleColor() const override;

private:
    std::optional<Color> m_backgroundColor;
    bool m_drawsBackground = false;
    std::optional<Color> m_textColor;
    TextFieldBezelStyle m_bezelStyle = TextFieldBezelStyle::Square;
    std::string m_placeholder;
    std::optional<AttributedString> m_placeholderAttributed;
};

// Labels and editable fields. An editable or selectable field takes the focus: the window's
// field editor is put over its text and edits it; the field is the editor's delegate and
// forwards to its own delegate, posting the "NSControlText…" notifications. Editing ends with
// Return (movement 16, the action is sent), Tab/Back-tab (17/18, the focus moves on), a click
// elsewhere, or `Window::endEditingFor`.
class TextField : public Control, public TextViewDelegate {
public:
    explicit TextField(Rect frame = {});
    static std::shared_ptr<TextField> create(Rect frame = {}) { return std::make_shared<TextField>(frame); }
    static std::shared_ptr<TextField> labelWithString(const std::string& text);
    static std::shared_ptr<TextField> textFieldWithString(const std::string& text);

    std::shared_ptr<Cell> makeCell() const override;
    std::shared_ptr<TextFieldCell> textFieldCell() const;

    bool isEditable() const { return cell()->isEditable(); }
    virtual void setEditable(bool editable);
    bool isSelectable() const { return cell()->isSelectable(); }
    virtual void setSelectable(bool selectable);
    bool isBezeled() const { return cell()->isBezeled(); }
    void setBezeled(bool bezeled);
    bool isBordered() const { return cell()->isBordered(); }
    void setBordered(bool bordered);
    TextFieldBezelStyle bezelStyle() const { return textFieldCell()->textFieldBezelStyle(); }
    void setBezelStyle(TextFieldBezelStyle style);
    bool drawsBackground() const { return textFieldCell()->drawsBackground(); }
    void setDrawsBackground(bool draws);
    std::optional<Color> backgroundColor() const { return textFieldCell()->backgroundColor(); }
    virtual void setBackgroundColor(const std::optional<Color>& color);
    std::optional<Color> textColor() const { return textFieldCell()->textColor(); }
    void setTextColor(const std::optional<Color>& color);
    const std::string& placeholderString() const { return textFieldCell()->placeholderString(); }
    void setPlaceholderString(std::string placeholder);
    std::optional<AttributedString> placeholderAttributedString() const { return textFieldCell()->placeholderAttributedString(); }
    void setPlaceholderAttributedString(const std::optional<AttributedString>& placeholder);
    bool usesSingleLineMode() const { return cell()->usesSingleLineMode(); }
    void setUsesSingleLineMode(bool singleLine) { cell()->setUsesSingleLineMode(singleLine); }
    double preferredMaxLayoutWidth() const { return m_preferredMaxLayoutWidth; }
    void setPreferredMaxLayoutWidth(double width) { m_preferredMaxLayoutWidth = width; invalidateIntrinsicContentSize(); }

    std::shared_ptr<TextFieldDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<TextFieldDelegate>& delegate) { m_delegate = delegate; }

    // While editing, the value is the editor's text.
    std::string stringValue() const override;
    void setStringValue(const std::string& value) override;
    AttributedString attributedStringValue() const override;
    void setAttributedStringValue(const AttributedString& value) override;

    // Starts editing (taking the focus when needed) and selects all the text.
    virtual void selectText(const std::shared_ptr<Object>& sender = nullptr);
    std::shared_ptr<TextView> currentEditor() const override;
    bool abortEditing() override;
    void validateEditing() override;
    // Whether an edit is in progress (the field editor is over this field).
    bool isBeingEdited() const { return static_cast<bool>(m_editor); }

    bool acceptsFirstResponder() const override;
    bool becomeFirstResponder() override;
    void mouseDown(const Event& event) override;
    void mouseDragged(const Event& event) override;
    void mouseUp(const Event& event) override;
    void resetCursorRects() override;
    Size intrinsicContentSize() const override;
    void setFrameSize(Size size) override;

    // The field editor's delegate.
    bool textShouldBeginEditing(TextView& textView) override;
    void textDidBeginEditing(const Notification& notification) override;
    void textDidChange(const Notification& notification) override;
    bool textShouldEndEditing(TextView& textView) override;
    void textDidEndEditing(const Notification& notification) override;
    bool textViewDoCommandBySelector(TextView& textView, const std::string& selector) override;

protected:
    // Puts the window's field editor over the field; false when there is no window or the
    // field cannot be edited.
    bool startEditing();
    // Configures the editor for this field (font, colours, secure display).
    virtual void setUpFieldEditor(TextView& editor) const;
    Rect editorFrame() const;

private:
    void finishEditing(long movement);
    Notification notification(const char* name, UserInfo info = {});

    std::weak_ptr<TextFieldDelegate> m_delegate;
    std::shared_ptr<TextView> m_editor;
    double m_preferredMaxLayoutWidth = 0;
};

class SecureTextFieldCell : public TextFieldCell {
public:
    bool isSecure() const override { return true; }
    bool echosBullets() const { return m_echosBullets; }
    void setEchosBullets(bool echos) { m_echosBullets = echos; }

private:
    bool m_echosBullets = true;
};

// A text field whose text is never shown, in the field or in the editor.
class SecureTextField : public TextField {
public:
    explicit SecureTextField(Rect frame = {});
    static std::shared_ptr<SecureTextField> create(Rect frame = {}) { return std::make_shared<SecureTextField>(frame); }
    std::shared_ptr<Cell> makeCell() const override;
    std::string accessibilityLabel() const override { return {}; }

protected:
    void setUpFieldEditor(TextView& editor) const override;
};

// The cell of search fields: a magnifier at the left, the cancel button at the right while
// there is text, and the text between them.
class SearchFieldCell : public TextFieldCell {
public:
    SearchFieldCell();
    std::shared_ptr<ButtonCell> searchButtonCell() const { return m_searchButton; }
    std::shared_ptr<ButtonCell> cancelButtonCell() const { return m_cancelButton; }
    Rect searchButtonRectForBounds(const Rect& bounds) const;
    Rect cancelButtonRectForBounds(const Rect& bounds) const;
    Rect searchTextRectForBounds(const Rect& bounds) const;
    bool sendsWholeSearchString() const { return m_sendsWhole; }
    void setSendsWholeSearchString(bool whole) { m_sendsWhole = whole; }
    bool sendsSearchStringImmediately() const { return m_immediately; }
    void setSendsSearchStringImmediately(bool immediately) { m_immediately = immediately; }

    Rect drawingRectForBounds(const Rect& bounds) const override;
    void drawWithFrame(const Rect& frame, View& controlView) override;

private:
    std::shared_ptr<ButtonCell> m_searchButton;
    std::shared_ptr<ButtonCell> m_cancelButton;
    bool m_sendsWhole = false;
    bool m_immediately = false;
};

// A rounded field that sends its action as the text changes (and on Return), with a cancel
// button that clears the text. Escape clears it too, unless the delegate performs
// "cancelOperation:" itself.
class SearchField : public TextField {
public:
    explicit SearchField(Rect frame = {});
    static std::shared_ptr<SearchField> create(Rect frame = {}) { return std::make_shared<SearchField>(frame); }
    std::shared_ptr<Cell> makeCell() const override;
    std::shared_ptr<SearchFieldCell> searchFieldCell() const;

    // Called when the cancel button is clicked, before the field's own action.
    void setOnCancel(ActionCallback callback) { m_onCancel = std::move(callback); }
    const ActionCallback& onCancel() const { return m_onCancel; }
    // Clears the text as the cancel button does: the text-changed notice (as for Escape) when
    // there was text, the cancel callback, then the action.
    void cancelSearch();

    void mouseDown(const Event& event) override;
    void textDidChange(const Notification& notification) override;
    bool textViewDoCommandBySelector(TextView& textView, const std::string& selector) override;

private:
    ActionCallback m_onCancel;
};

} // namespace platform::ui
