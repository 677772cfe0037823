#pragma once

#include <platform/ui/control.h>

namespace platform::ui {

enum class ButtonType { MomentaryLight = 0, PushOnPushOff = 1, Toggle = 2, Switch = 3, Radio = 4, MomentaryChange = 5, OnOff = 6,
    MomentaryPushIn = 7 };

// The cell of buttons: bezel, image and title, each with its drawing hook.
class ButtonCell : public Cell {
public:
    ButtonCell();
    explicit ButtonCell(std::string title);
    void copySettingsFrom(const Cell& other) override;

    ButtonType buttonType() const { return m_buttonType; }
    virtual void setButtonType(ButtonType type);
    std::optional<Color> backgroundColor() const { return m_backgroundColor; }
    virtual void setBackgroundColor(const std::optional<Color>& color) { m_backgroundColor = color; }
    bool isTransparent() const { return m_transparent; }
    void setTransparent(bool transparent) { m_transparent = transparent; }
    bool imageDimsWhenDisabled() const { return m_imageDims; }
    void setImageDimsWhenDisabled(bool dims) { m_imageDims = dims; }
    const std::string& alternateTitle() const { return m_alternateTitle; }
    void setAlternateTitle(std::string title) { m_alternateTitle = std::move(title); }
    std::shared_ptr<Image> alternateImage() const { return m_alternateImage; }
    void setAlternateImage(const std::shared_ptr<Image>& image) { m_alternateImage = image; }
    const std::string& keyEquivalent() const { return m_keyEquivalent; }
    void setKeyEquivalent(std::string key) { m_keyEquivalent = std::move(key); }
    std::uint64_t keyEquivalentModifierMask() const { return m_keyModifiers; }
    void setKeyEquivalentModifierMask(std::uint64_t mask) { m_keyModifiers = mask; }
    bool showsBorderOnlyWhileMouseInside() const { return m_borderWhileInside; }
    void setShowsBorderOnlyWhileMouseInside(bool shows) { m_borderWhileInside = shows; }
    bool isCheckOrRadio() const { return m_buttonType == ButtonType::Switch || m_buttonType == ButtonType::Radio; }
    // The window's default button: a bordered push button of the plain look that Return
    // presses. It is drawn as desktops draw theirs, filled with the accent colour.
    bool isDefaultButton() const;

    Rect titleRectForBounds(const Rect& bounds) const override;
    Rect imageRectForBounds(const Rect& bounds) const override;
    Size cellSize() const override;
    void drawWithFrame(const Rect& frame, View& controlView) override;
    void drawInteriorWithFrame(const Rect& frame, View& controlView) override;
    virtual void drawBezelWithFrame(const Rect& frame, View& controlView);
    virtual void drawImage(const Image& image, const Rect& frame, View& controlView);
    // Draws the title in the frame (vertically centred); answers the rectangle it took.
    virtual Rect drawTitle(const AttributedString& title, const Rect& frame, View& controlView);
    AttributedString attributedTitle() const override;

protected:
    Color titleColor() const override;
    // The image a state shows: the alternate one while on or highlighted, when set.
    std::shared_ptr<Image> imageForState() const;

private:
    ButtonType m_buttonType = ButtonType::MomentaryPushIn;
    std::optional<Color> m_backgroundColor;
    bool m_transparent = false;
    bool m_imageDims = true;
    std::string m_alternateTitle;
    std::shared_ptr<Image> m_alternateImage;
    std::string m_keyEquivalent;
    std::uint64_t m_keyModifiers = 0;
    bool m_borderWhileInside = false;
};

// Push buttons, check boxes (switch type), radio buttons and momentary-change buttons.
// Observable keys: "state" besides Control's.
class Button : public Control {
public:
    explicit Button(Rect frame = {});
    static std::shared_ptr<Button> create(Rect frame = {}) { return std::make_shared<Button>(frame); }
    static std::shared_ptr<Button> withTitle(const std::string& title, ActionCallback action = nullptr);
    static std::shared_ptr<Button> checkbox(const std::string& title, ActionCallback action = nullptr);
    static std::shared_ptr<Button> radio(const std::string& title, ActionCallback action = nullptr);

    std::shared_ptr<Cell> makeCell() const override;
    std::shared_ptr<ButtonCell> buttonCell() const;

    void setButtonType(ButtonType type);
    virtual std::string title() const { return cell()->title(); }
    virtual void setTitle(const std::string& title);
    AttributedString attributedTitle() const { return cell()->attributedTitle(); }
    virtual void setAttributedTitle(const AttributedString& title);
    std::shared_ptr<Image> image() const { return cell()->image(); }
    virtual void setImage(const std::shared_ptr<Image>& image);
    std::shared_ptr<Image> alternateImage() const { return buttonCell()->alternateImage(); }
    void setAlternateImage(const std::shared_ptr<Image>& image);
    CellImagePosition imagePosition() const { return cell()->imagePosition(); }
    void setImagePosition(CellImagePosition position);
    ImageScaling imageScaling() const { return cell()->imageScaling(); }
    void setImageScaling(ImageScaling scaling);
    BezelStyle bezelStyle() const { return cell()->bezelStyle(); }
    void setBezelStyle(BezelStyle style);
    bool isBordered() const { return cell()->isBordered(); }
    void setBordered(bool bordered);
    bool isTransparent() const { return buttonCell()->isTransparent(); }
    void setTransparent(bool transparent);
    long state() const { return cell()->state(); }
    virtual void setState(long state);
    bool allowsMixedState() const { return cell()->allowsMixedState(); }
    void setAllowsMixedState(bool allows) { cell()->setAllowsMixedState(allows); }
    const std::string& keyEquivalent() const { return buttonCell()->keyEquivalent(); }
    void setKeyEquivalent(std::string key) { buttonCell()->setKeyEquivalent(std::move(key)); }
    std::uint64_t keyEquivalentModifierMask() const { return buttonCell()->keyEquivalentModifierMask(); }
    void setKeyEquivalentModifierMask(std::uint64_t mask) { buttonCell()->setKeyEquivalentModifierMask(mask); }

    bool performKeyEquivalent(const Event& event) override;
    // Push buttons, check boxes and radio buttons take the keyboard from Tab (never from a
    // click, which leaves the focus where it was); Space then presses them, and a ring shows
    // the one that has it.
    bool acceptsFirstResponder() const override;
    void keyDown(const Event& event) override;
    void drawRect(GraphicsContext& context, const Rect& dirtyRect) override;
    // This button is its key window's first responder.
    bool hasKeyboardFocus() const;
    void sizeToFit() override;
    void performClick(const std::shared_ptr<Object>& sender = nullptr) override;
    std::string accessibilityLabel() const override;

protected:
    void trackedClick(const Event& event) override;
};

} // namespace platform::ui
