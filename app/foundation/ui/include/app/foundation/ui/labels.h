#pragma once

#include <platform/ui/button.h>
#include <platform/ui/text_field.h>
#include <platform/ui/view.h>

#include <memory>

// A borderless, read-only line of text in the system font, added to `parent`.
std::shared_ptr<platform::ui::TextField> qv_addLabel(const std::shared_ptr<platform::ui::View>& parent, platform::ui::Rect frame, double size,
    bool bold = false);
// Fits the button to its title, keeping its right edge; answers how much wider it became.
double qv_sizeToFitKeepingRightEdge(platform::ui::Button& button);
