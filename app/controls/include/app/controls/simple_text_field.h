#pragma once

#include <platform/ui/text_field.h>

#include <memory>

// A text field that records whether an edit ended with Return (1) or Escape (2); it is its
// own delegate when made in code. A value set from code is announced under "stringValue".
class QVSimpleTextField : public platform::ui::TextField, public platform::ui::TextFieldDelegate {
public:
    explicit QVSimpleTextField(platform::ui::Rect frame = {});
    // Made in code: its own delegate, without a focus ring.
    static std::shared_ptr<QVSimpleTextField> create(platform::ui::Rect frame = {});

    unsigned long specialCharacter() const { return m_specialCharacter; }
    void setSpecialCharacter(unsigned long value) { m_specialCharacter = value; }

    void resetCursorRects() override;
    bool controlTextViewDoCommandBySelector(platform::ui::Control& control, platform::ui::TextView& textView,
        const std::string& selector) override;

protected:
    // What the code initialiser adds to the platform's.
    void becomeOwnDelegate();

private:
    unsigned long m_specialCharacter = 0;
};
