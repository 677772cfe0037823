/*
 * Borderless-focus text field that is its own delegate, which lets it note the Return and Escape
 * commands typed into it while the platform still carries them out.
 */
#include <app/controls/simple_text_field.h>

#include <platform/ui/cursor.h>

namespace ui = platform::ui;

QVSimpleTextField::QVSimpleTextField(ui::Rect frame) : ui::TextField(frame) {}

std::shared_ptr<QVSimpleTextField> QVSimpleTextField::create(ui::Rect frame)
{
    auto field = std::make_shared<QVSimpleTextField>(frame);
    // This has to follow make_shared: shared_from_this() has no owner to return while the
    // constructor runs.
    field->becomeOwnDelegate();
    return field;
}

void QVSimpleTextField::becomeOwnDelegate()
{
    setDelegate(std::dynamic_pointer_cast<ui::TextFieldDelegate>(shared_from_this()));
    setFocusRingType(ui::FocusRingType::None);
}

void QVSimpleTextField::resetCursorRects() { addCursorRect(bounds(), ui::Cursor::IBeam()); }

bool QVSimpleTextField::controlTextViewDoCommandBySelector(ui::Control&, ui::TextView&, const std::string& selector)
{
    // Other selectors leave the last recorded value as it was.
    if (selector == "insertNewline:")
        m_specialCharacter = 1;
    else if (selector == "cancelOperation:")
        m_specialCharacter = 2;
    // The field still performs the command.
    return false;
}
