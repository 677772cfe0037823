#pragma once

#include <app/foundation/environment/localizer.h>

#include <platform/foundation/bundle.h>
#include <platform/ui/text_field.h>
#include <platform/ui/view.h>

#include <memory>
#include <string>

// Small pieces shared by the screens' interface builders.
namespace qv_accounts_ui {

// The main bundle's text for a key; the application carries no default wording.
inline std::string localized(const std::string& key)
{
    auto bundle = platform::foundation::Bundle::main();
    return bundle ? qv_localizedStringForKey(*bundle, key, "") : std::string();
}

template <typename ViewType>
std::shared_ptr<ViewType> placed(const std::shared_ptr<platform::ui::View>& parent, std::shared_ptr<ViewType> view, const std::string& identifier)
{
    view->setAccessibilityIdentifier(identifier);
    parent->addSubview(view);
    return view;
}

// A non-editable, borderless text field that shows a text.
inline std::shared_ptr<platform::ui::TextField> label(platform::ui::Rect frame)
{
    auto field = platform::ui::TextField::create(frame);
    field->setEditable(false);
    field->setSelectable(false);
    field->setBezeled(false);
    field->setBordered(false);
    field->setDrawsBackground(false);
    return field;
}

} // namespace qv_accounts_ui
