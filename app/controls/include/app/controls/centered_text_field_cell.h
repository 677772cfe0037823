#pragma once

#include <platform/ui/text_field.h>

// A text cell that draws its text centred in both directions.
class QVCenteredTextFieldCell : public platform::ui::TextFieldCell {
public:
    platform::ui::Rect titleRectForBounds(const platform::ui::Rect& bounds) const override;
    void drawInteriorWithFrame(const platform::ui::Rect& frame, platform::ui::View& controlView) override;
};
