#pragma once

#include <platform/ui/button.h>
#include <platform/ui/observation.h>

#include <functional>
#include <memory>

// Check-box state as a boolean, title colour and title alignment of buttons.

// True exactly when the cell's state is on; setting writes on or off.
bool qv_checked(const platform::ui::Button& button);
void setQv_checked(platform::ui::Button& button, bool checked);
// Told of every change of the cell's state, also one the user makes by clicking.
platform::ui::ObservationToken qv_observeChecked(platform::ui::Button& button, std::function<void(bool checked)> callback);
std::shared_ptr<platform::ui::Cell> qv_checkboxCell(const platform::ui::Button& button);

// The foreground colour over the whole attributed title; its other attributes stay.
void qv_setTitleColor(platform::ui::Button& button, const platform::ui::Color& color);
// The plain title with exactly the alignment, the cell's font and the placeholder text colour.
void qv_setAlignment(platform::ui::Button& button, platform::ui::TextAlignment alignment);
