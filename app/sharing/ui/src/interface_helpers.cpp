/*
 * Gives the sharing windows one way to look up their texts, make labels and push buttons, and
 * animate a view's layer. The label and button makers attach the new control to its parent and
 * also return it, so that a builder can store it in an outlet.
 */
#include "interface_helpers.h"

#include <app/foundation/environment/localizer.h>
#include <app/foundation/ui/labels.h>

#include <platform/foundation/bundle.h>
#include <platform/foundation/text.h>
#include <platform/ui/animation.h>
#include <platform/ui/layer.h>

namespace ui = platform::ui;

namespace qv_sharing_ui {

std::string localized(const std::string& key) { return qv_localizedStringForKey(*platform::foundation::Bundle::main(), key, ""); }
// Upper-cases the text that was found, not the key, so look-ups use the same keys as localized().
std::string localizedUpper(const std::string& key) { return platform::foundation::uppercased(localized(key)); }
std::string bundleText(const std::string& key) { return platform::foundation::Bundle::main()->localizedString(key); }

std::shared_ptr<ui::TextField> label(const std::shared_ptr<ui::View>& parent, ui::Rect frame, double size, bool bold)
{
    return qv_addLabel(parent, frame, size, bold);
}

// The button comes back without title or action; the controllers set both once their interface has
// loaded.
std::shared_ptr<ui::Button> pushButton(const std::shared_ptr<ui::View>& parent, ui::Rect frame)
{
    auto made = ui::Button::create(frame);
    made->setBezelStyle(ui::BezelStyle::Rounded);
    parent->addSubview(made);
    return made;
}

double sizeToFitKeepingRightEdge(ui::Button& button) { return qv_sizeToFitKeepingRightEdge(button); }

void springAnimate(ui::View& view, const std::string& keyPath, const ui::AnimationValue& to, const std::string& key, double bounciness,
    std::function<void(bool finished)> completion)
{
    // The layer is dereferenced just below, so the view is told to have one first.
    view.setWantsLayer(true);
    auto layer = view.layer();
    auto spring = ui::SpringAnimation::withKeyPath(keyPath);
    spring->setFromValue(layer->valueForKeyPath(keyPath));
    spring->setToValue(to);
    spring->setSpringBounciness(bounciness);
    if (completion)
        spring->setCompletion(std::move(completion));
    layer->addAnimation(spring, key);
}

} // namespace qv_sharing_ui
