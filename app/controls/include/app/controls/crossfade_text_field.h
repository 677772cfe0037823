#pragma once

#include <platform/ui/text_field.h>

#include <memory>

// A label that crossfades to each new text and shows its text as tooltip.
class QVCrossfadeTextField : public platform::ui::TextField {
public:
    static constexpr const char* kChangeTextTransitionKey = "changeTextTransition";

    explicit QVCrossfadeTextField(platform::ui::Rect frame = {});
    static std::shared_ptr<QVCrossfadeTextField> create(platform::ui::Rect frame = {}) { return std::make_shared<QVCrossfadeTextField>(frame); }

    void setStringValue(const std::string& value) override;
    void setAttributedStringValue(const platform::ui::AttributedString& value) override;
    // A 0.3 s fade under one key, so a newer text replaces a running fade; nothing without a layer.
    void crossfade();
};
