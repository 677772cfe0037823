#pragma once

#include <app/controls/button.h>

// A white outlined button over a dark card, filled white while hovered, pressed or selected,
// its image then tinted in the control text colour.
class QVCardButtonCell : public platform::ui::ButtonCell {
public:
    QVCardButtonCell();

    bool isHovered() const { return m_isHovered; }
    void setIsHovered(bool hovered) { m_isHovered = hovered; }
    bool isSelected() const { return m_isSelected; }
    void setIsSelected(bool selected) { m_isSelected = selected; }
    bool isDown() const { return m_isDown; }
    void setIsDown(bool down) { m_isDown = down; }
    std::shared_ptr<platform::ui::Image> tintedImage() const { return m_tintedImage; }

    void drawBezelWithFrame(const platform::ui::Rect& frame, platform::ui::View& controlView) override;
    void drawImage(const platform::ui::Image& image, const platform::ui::Rect& frame, platform::ui::View& controlView) override;

private:
    bool isActive() const { return m_isHovered || m_isDown || m_isSelected; }
    bool m_isHovered = false;
    bool m_isSelected = false;
    bool m_isDown = false;
    std::shared_ptr<platform::ui::Image> m_tintedImage;
};

// The download, try-again and resolve buttons of a card's sync strip and the join button of
// its presenter overlay. Its frame is one point larger on every side than asked, for the
// outline; its colours are fixed.
class QVCardButton : public QVButton {
public:
    explicit QVCardButton(platform::ui::Rect frame = {});
    static std::shared_ptr<QVCardButton> create(platform::ui::Rect frame = {}) { return std::make_shared<QVCardButton>(frame); }

    std::shared_ptr<platform::ui::Cell> makeCell() const override;
    std::shared_ptr<QVCardButtonCell> cardCell() const;

    platform::ui::Color textColor() const override;
    std::optional<platform::ui::Color> hoveredTextColor() const override;
    std::optional<platform::ui::Color> highlightedTextColor() const override;
    std::optional<platform::ui::Color> hoveredBackgroundColor() const override;
    std::optional<platform::ui::Color> highlightedBackgroundColor() const override;

    void setIsHovered(bool hovered) override;
    void setIsDown(bool down) override;
    void setIsSelected(bool selected) override;
    void setEnabled(bool enabled) override;
};
