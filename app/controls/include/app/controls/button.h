/*
 * Splits a push button into a control, which keeps a colour or image for each state and receives
 * the pointer events, and a cell, which works out the rectangles and draws into them. The control
 * supplies its cell through makeCell, and cellWithCell carries the look of an existing cell into a
 * new one. Most colours are optionals, so a state with no colour set can be told from one set to a
 * clear colour. The colour getters are virtual and subclasses override them, so read a colour
 * through its getter: the field may hold something else.
 */
#pragma once

#include <app/controls/hoverable_button.h>

#include <platform/ui/color.h>
#include <platform/ui/image.h>

#include <memory>
#include <optional>
#include <string>

// The cell of the styled button: a flat rounded background in the cell's background colour,
// never the platform bezel, and image and title placed with offsets when the image lies left
// or right of the title.
class QVButtonCell : public platform::ui::ButtonCell {
public:
    QVButtonCell() = default;
    // A new cell with the bezel style, font, image, image position and scaling of `aCell`.
    static std::shared_ptr<QVButtonCell> cellWithCell(const std::shared_ptr<platform::ui::Cell>& aCell);

    platform::ui::Point titleOffset() const { return m_titleOffset; }
    // Only stores the point and requests no redraw, so on a visible button the new offset takes
    // effect when the cell is next asked for its layout.
    void setTitleOffset(platform::ui::Point offset) { m_titleOffset = offset; }
    platform::ui::Point imageOffset() const { return m_imageOffset; }
    void setImageOffset(platform::ui::Point offset) { m_imageOffset = offset; }

    platform::ui::Rect titleRectForBounds(const platform::ui::Rect& bounds) const override;
    platform::ui::Rect imageRectForBounds(const platform::ui::Rect& bounds) const override;
    void drawBezelWithFrame(const platform::ui::Rect& frame, platform::ui::View& controlView) override;
    void drawImage(const platform::ui::Image& image, const platform::ui::Rect& frame, platform::ui::View& controlView) override;
    platform::ui::Rect drawTitle(const platform::ui::AttributedString& title, const platform::ui::Rect& frame,
        platform::ui::View& controlView) override;
    void highlight(bool flag, const platform::ui::Rect& frame, platform::ui::View& controlView) override;

private:
    bool placesImageBesideTitle() const;
    platform::ui::Point m_titleOffset;
    platform::ui::Point m_imageOffset;
};

// The styled push button: background colour, title colour and image per state (normal,
// hovered, pressed, disabled). Main thread only.
class QVButton : public QVHoverableButton {
public:
    // A virtual call made while this constructor runs, to makeCell for example, reaches the
    // QVButton version even when a subclass is being built, because the subclass part does not
    // exist yet.
    explicit QVButton(platform::ui::Rect frame = {});
    // Builds exactly a QVButton. A subclass needs a factory of its own, as QVCardButton has;
    // without one, calling create through the subclass name would still give a plain QVButton.
    static std::shared_ptr<QVButton> create(platform::ui::Rect frame = {}) { return std::make_shared<QVButton>(frame); }

    // The hook through which a subclass picks its cell type. The result is typed as the base Cell,
    // and QVCardButtonCell does not derive from QVButtonCell, so check any cast to QVButtonCell
    // for null.
    std::shared_ptr<platform::ui::Cell> makeCell() const override;

    // A state without its own image keeps the one the button showed when first asked.
    std::shared_ptr<platform::ui::Image> defaultImage() const;
    // Passing null puts the state back to having no image of its own.
    void setDefaultImage(const std::shared_ptr<platform::ui::Image>& image) { m_defaultImage = image; }
    std::shared_ptr<platform::ui::Image> hoverImage() const;
    void setHoverImage(const std::shared_ptr<platform::ui::Image>& image) { m_hoverImage = image; }
    std::shared_ptr<platform::ui::Image> disabledImage() const;
    void setDisabledImage(const std::shared_ptr<platform::ui::Image>& image) { m_disabledImage = image; }

    virtual std::optional<platform::ui::Color> backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const std::optional<platform::ui::Color>& color);
    virtual std::optional<platform::ui::Color> disabledBackgroundColor() const { return m_disabledBackgroundColor; }
    // Stores the colour and runs no update, so a value set while the button is already disabled
    // waits until something next reads it. The hovered and highlighted setters below work the same
    // way.
    void setDisabledBackgroundColor(const std::optional<platform::ui::Color>& color) { m_disabledBackgroundColor = color; }
    virtual std::optional<platform::ui::Color> hoveredBackgroundColor() const { return m_hoveredBackgroundColor; }
    void setHoveredBackgroundColor(const std::optional<platform::ui::Color>& color) { m_hoveredBackgroundColor = color; }
    virtual std::optional<platform::ui::Color> highlightedBackgroundColor() const { return m_highlightedBackgroundColor; }
    void setHighlightedBackgroundColor(const std::optional<platform::ui::Color>& color) { m_highlightedBackgroundColor = color; }
    // A plain colour and not an optional, so there is a value to answer even before one is set.
    virtual platform::ui::Color textColor() const { return m_textColor; }
    void setTextColor(const platform::ui::Color& color);
    virtual std::optional<platform::ui::Color> disabledTextColor() const { return m_disabledTextColor; }
    void setDisabledTextColor(const std::optional<platform::ui::Color>& color) { m_disabledTextColor = color; }
    virtual std::optional<platform::ui::Color> hoveredTextColor() const { return m_hoveredTextColor; }
    void setHoveredTextColor(const std::optional<platform::ui::Color>& color) { m_hoveredTextColor = color; }
    virtual std::optional<platform::ui::Color> highlightedTextColor() const { return m_highlightedTextColor; }
    void setHighlightedTextColor(const std::optional<platform::ui::Color>& color) { m_highlightedTextColor = color; }

    bool isSelected() const { return m_isSelected; }
    // Virtual because a cell can hold the same flag, as QVCardButtonCell does; an override has to
    // keep the two in step.
    virtual void setIsSelected(bool selected) { m_isSelected = selected; }
    bool isDown() const { return m_isDown; }
    virtual void setIsDown(bool down) { m_isDown = down; }

    void setTitle(const std::string& title) override;
    void setAttributedTitleWithStringColor(const std::string& text, const platform::ui::Color& color);
    void setEnabled(bool enabled) override;
    void mouseDown(const platform::ui::Event& event) override;
    void mouseUp(const platform::ui::Event& event) override;
    void mouseEntered(const platform::ui::Event& event) override;
    void mouseExited(const platform::ui::Event& event) override;

    void updateCellColor();
    // Const, so it answers a colour without applying it. An empty result means that no colour was
    // found, and callers have to handle that.
    virtual std::optional<platform::ui::Color> calcBackgroundColor() const;
    void updateTextColor();
    void reset();

    void sizeToFit() override;
    platform::ui::Size intrinsicContentSize() const override;
    bool allowsVibrancy() const { return false; }
    std::string FEX_accessibilityLabel() const;

private:
    // Mutable because the const getters may store an image when first asked. Reading one can
    // therefore change the button, and the moment of the first read matters: asked while another
    // image is showing, a state without its own keeps that one.
    mutable std::shared_ptr<platform::ui::Image> m_defaultImage;
    mutable std::shared_ptr<platform::ui::Image> m_hoverImage;
    mutable std::shared_ptr<platform::ui::Image> m_disabledImage;
    std::optional<platform::ui::Color> m_backgroundColor;
    std::optional<platform::ui::Color> m_disabledBackgroundColor;
    std::optional<platform::ui::Color> m_hoveredBackgroundColor;
    std::optional<platform::ui::Color> m_highlightedBackgroundColor;
    platform::ui::Color m_textColor;
    std::optional<platform::ui::Color> m_disabledTextColor;
    std::optional<platform::ui::Color> m_hoveredTextColor;
    std::optional<platform::ui::Color> m_highlightedTextColor;
    // Independent of m_isDown: neither inline setter touches the other flag, so both can be true
    // at once.
    bool m_isSelected = false;
    bool m_isDown = false;
};
