#pragma once

#include <app/foundation/environment/localizer.h>

#include <platform/foundation/bundle.h>
#include <platform/ui/text_field.h>

#include <memory>
#include <string>

// The list's localised text of a key, empty when the main bundle has none.
inline std::string qv_listLocalized(const std::string& key)
{
    auto bundle = platform::foundation::Bundle::main();
    return bundle ? qv_localizedStringForKey(*bundle, key, "") : std::string();
}

// A text field that only shows text: not editable, no border, no background.
template <typename Field = platform::ui::TextField>
std::shared_ptr<Field> qv_listLabel(platform::ui::Rect frame)
{
    auto field = Field::create(frame);
    field->setEditable(false);
    field->setBordered(false);
    field->setDrawsBackground(false);
    return field;
}
