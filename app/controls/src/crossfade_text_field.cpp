/*
 * Fades the field to its new text whenever a plain or attributed string is set, and repeats that
 * text in the tooltip.
 */
#include <app/controls/crossfade_text_field.h>

#include <platform/ui/animation.h>
#include <platform/ui/layer.h>

namespace ui = platform::ui;

QVCrossfadeTextField::QVCrossfadeTextField(ui::Rect frame) : ui::TextField(frame) {}

void QVCrossfadeTextField::setStringValue(const std::string& value)
{
    crossfade();
    ui::TextField::setStringValue(value);
    setToolTip(stringValue());
}

void QVCrossfadeTextField::setAttributedStringValue(const ui::AttributedString& value)
{
    crossfade();
    ui::TextField::setAttributedStringValue(value);
    // The tooltip takes the plain text, without attributes.
    setToolTip(stringValue());
}

void QVCrossfadeTextField::crossfade()
{
    // Without a layer the text changes at once.
    auto layer = this->layer();
    if (!layer)
        return;
    auto transition = ui::TransitionAnimation::fade(0.3);
    transition->setTimingFunction(ui::TimingFunction::named(ui::TimingFunction::Name::EaseInEaseOut));
    transition->setRemovedOnCompletion(true);
    // Under one fixed key, a new fade replaces a running one.
    layer->addAnimation(transition, kChangeTextTransitionKey);
}
