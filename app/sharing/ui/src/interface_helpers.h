#pragma once

#include <platform/ui/button.h>
#include <platform/ui/text_field.h>
#include <platform/ui/view.h>

#include <platform/ui/layer.h>

#include <functional>
#include <memory>
#include <string>

// What the share dialog's builders and controllers have in common.
namespace qv_sharing_ui {

// Through the application's localizer, with an empty default.
std::string localized(const std::string& key);
std::string localizedUpper(const std::string& key);
// Straight from the main bundle's default strings table.
std::string bundleText(const std::string& key);

// A borderless, read-only line of text in the system font, added to `parent`.
std::shared_ptr<platform::ui::TextField> label(const std::shared_ptr<platform::ui::View>& parent, platform::ui::Rect frame, double size,
    bool bold = false);
std::shared_ptr<platform::ui::Button> pushButton(const std::shared_ptr<platform::ui::View>& parent, platform::ui::Rect frame);
// Fits the button to its title, keeping its right edge; answers how much wider it became.
double sizeToFitKeepingRightEdge(platform::ui::Button& button);

// A spring animation of the view's layer from its current value at the key path.
void springAnimate(platform::ui::View& view, const std::string& keyPath, const platform::ui::AnimationValue& to, const std::string& key,
    double bounciness, std::function<void(bool finished)> completion = nullptr);

} // namespace qv_sharing_ui
