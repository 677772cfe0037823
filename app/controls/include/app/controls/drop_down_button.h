#pragma once

#include <app/controls/button.h>

// The ellipsis button's cell: image only, undimmed when disabled, on a rounded fill.
class QVDropDownButtonCell : public platform::ui::ButtonCell {
public:
    QVDropDownButtonCell();
    void drawBezelWithFrame(const platform::ui::Rect& frame, platform::ui::View& controlView) override;
};

// The ellipsis button of an edition card: no background until hovered or pressed, and a
// disabled one ignores presses.
class QVDropDownButton : public QVButton {
public:
    explicit QVDropDownButton(platform::ui::Rect frame = {});
    // Made in code: the ellipsis images and the tracking area in place.
    static std::shared_ptr<QVDropDownButton> create(platform::ui::Rect frame = {});

    std::shared_ptr<platform::ui::Cell> makeCell() const override;
    std::optional<platform::ui::Color> calcBackgroundColor() const override;
    void setIsDown(bool down) override;
    std::string accessibilityTitle() const { return "dropdown button"; }
};
