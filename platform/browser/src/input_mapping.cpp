#include "input_mapping.h"

namespace platform::browser {

namespace {
struct NamedKey {
    int code;
    const char* key;
    const char* domCode;
    const char* text;
};

// Keys that are not characters, by Windows virtual-key code.
constexpr NamedKey kNamedKeys[] = {
    { 8, "Backspace", "Backspace", nullptr },
    { 9, "Tab", "Tab", nullptr },
    { 13, "Enter", "Enter", "\r" },
    { 16, "Shift", "ShiftLeft", nullptr },
    { 17, "Control", "ControlLeft", nullptr },
    { 18, "Alt", "AltLeft", nullptr },
    { 27, "Escape", "Escape", nullptr },
    { 32, " ", "Space", " " },
    { 33, "PageUp", "PageUp", nullptr },
    { 34, "PageDown", "PageDown", nullptr },
    { 35, "End", "End", nullptr },
    { 36, "Home", "Home", nullptr },
    { 37, "ArrowLeft", "ArrowLeft", nullptr },
    { 38, "ArrowUp", "ArrowUp", nullptr },
    { 39, "ArrowRight", "ArrowRight", nullptr },
    { 40, "ArrowDown", "ArrowDown", nullptr },
    { 45, "Insert", "Insert", nullptr },
    { 46, "Delete", "Delete", nullptr },
    { 91, "Meta", "MetaLeft", nullptr },
};

const NamedKey* namedKey(int code)
{
    for (auto& key : kNamedKeys)
        if (key.code == code)
            return &key;
    return nullptr;
}

std::string utf8(char16_t c)
{
    std::string out;
    auto v = static_cast<std::uint32_t>(c);
    if (v >= 0xD800 && v <= 0xDFFF)
        return out;
    if (v < 0x80) {
        out += static_cast<char>(v);
    } else if (v < 0x800) {
        out += static_cast<char>(0xC0 | (v >> 6));
        out += static_cast<char>(0x80 | (v & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (v >> 12));
        out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (v & 0x3F));
    }
    return out;
}

int virtualKeyFor(char16_t c)
{
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 'A';
    if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
        return c;
    if (c == u' ')
        return 32;
    if (c == u'\r' || c == u'\n')
        return 13;
    if (c == u'\t')
        return 9;
    if (c == 8)
        return 8;
    if (c == 27)
        return 27;
    return 0;
}

const char* editingCommand(int code, bool shift)
{
    switch (code) {
    case 'A':
        return "selectAll";
    case 'C':
        return "copy";
    case 'V':
        return "paste";
    case 'X':
        return "cut";
    case 'Z':
        return shift ? "redo" : "undo";
    case 'Y':
        return "redo";
    default:
        return nullptr;
    }
}
} // namespace

int modifiersFor(std::uint32_t flags)
{
    int modifiers = 0;
    if (flags & EVENTFLAG_ALT_DOWN)
        modifiers |= 1;
    if (flags & EVENTFLAG_CONTROL_DOWN)
        modifiers |= 2;
    if (flags & EVENTFLAG_COMMAND_DOWN)
        modifiers |= 4;
    if (flags & EVENTFLAG_SHIFT_DOWN)
        modifiers |= 8;
    return modifiers;
}

KeyInput keyInputFor(const CefKeyEvent& event)
{
    KeyInput input;
    input.modifiers = modifiersFor(event.modifiers);
    input.nativeVirtualKeyCode = event.native_key_code;
    input.isSystemKey = event.is_system_key != 0;
    input.isKeypad = (event.modifiers & EVENTFLAG_IS_KEY_PAD) != 0;
    char16_t unmodified = event.unmodified_character ? event.unmodified_character : event.character;
    int code = event.windows_key_code ? event.windows_key_code : virtualKeyFor(unmodified);
    input.windowsVirtualKeyCode = code;

    bool shortcut = (event.modifiers & (EVENTFLAG_CONTROL_DOWN | EVENTFLAG_COMMAND_DOWN)) != 0;
    if (auto named = namedKey(code)) {
        input.key = named->key;
        input.code = named->domCode;
        if (named->text && !shortcut) {
            input.text = named->text;
            input.unmodifiedText = named->text;
        }
    } else {
        char16_t shown = event.character ? event.character : unmodified;
        // A character typed with Ctrl or the command key carries the key itself, as the
        // page expects for shortcuts (Ctrl+C reports "c").
        input.key = utf8(shortcut && unmodified ? unmodified : shown);
        if (code >= 'A' && code <= 'Z')
            input.code = std::string("Key") + static_cast<char>(code);
        else if (code >= '0' && code <= '9')
            input.code = std::string("Digit") + static_cast<char>(code);
        if (!shortcut && shown >= 0x20) {
            input.text = utf8(shown);
            input.unmodifiedText = utf8(unmodified >= 0x20 ? unmodified : shown);
        }
    }

    switch (event.type) {
    case KEYEVENT_RAWKEYDOWN:
    case KEYEVENT_KEYDOWN:
        input.type = input.text.empty() ? "rawKeyDown" : "keyDown";
        if (shortcut)
            if (auto command = editingCommand(code, (event.modifiers & EVENTFLAG_SHIFT_DOWN) != 0))
                input.commands.emplace_back(command);
        break;
    case KEYEVENT_KEYUP:
        input.type = "keyUp";
        input.text.clear();
        input.unmodifiedText.clear();
        break;
    case KEYEVENT_CHAR:
        input.type = "char";
        if (input.text.empty() && event.character >= 0x20)
            input.text = utf8(event.character);
        break;
    }
    return input;
}

namespace {
const char* buttonName(cef_mouse_button_type_t button)
{
    switch (button) {
    case MBT_LEFT:
        return "left";
    case MBT_MIDDLE:
        return "middle";
    case MBT_RIGHT:
        return "right";
    }
    return "none";
}

int buttonsHeld(std::uint32_t flags)
{
    int buttons = 0;
    if (flags & EVENTFLAG_LEFT_MOUSE_BUTTON)
        buttons |= 1;
    if (flags & EVENTFLAG_RIGHT_MOUSE_BUTTON)
        buttons |= 2;
    if (flags & EVENTFLAG_MIDDLE_MOUSE_BUTTON)
        buttons |= 4;
    return buttons;
}
} // namespace

MouseInput mouseClickFor(const CefMouseEvent& event, cef_mouse_button_type_t button, bool mouseUp, int clickCount)
{
    MouseInput input;
    input.type = mouseUp ? "mouseReleased" : "mousePressed";
    input.x = event.x;
    input.y = event.y;
    input.modifiers = modifiersFor(event.modifiers);
    input.button = buttonName(button);
    // The page sees the button held while pressed and released after.
    int bit = button == MBT_LEFT ? 1 : button == MBT_RIGHT ? 2 : 4;
    input.buttons = mouseUp ? buttonsHeld(event.modifiers) & ~bit : buttonsHeld(event.modifiers) | bit;
    input.clickCount = clickCount < 1 ? 1 : clickCount;
    return input;
}

MouseInput mouseMoveFor(const CefMouseEvent& event, bool mouseLeave)
{
    MouseInput input;
    input.type = "mouseMoved";
    // Leaving moves the pointer off the page, so its elements see the pointer go.
    input.x = mouseLeave ? -1 : event.x;
    input.y = mouseLeave ? -1 : event.y;
    input.modifiers = modifiersFor(event.modifiers);
    input.buttons = buttonsHeld(event.modifiers);
    if (input.buttons & 1)
        input.button = "left";
    else if (input.buttons & 2)
        input.button = "right";
    else if (input.buttons & 4)
        input.button = "middle";
    return input;
}

MouseInput mouseWheelFor(const CefMouseEvent& event, int deltaX, int deltaY)
{
    MouseInput input;
    input.type = "mouseWheel";
    input.x = event.x;
    input.y = event.y;
    input.modifiers = modifiersFor(event.modifiers);
    // The page's wheel deltas grow downwards and rightwards.
    input.deltaX = -deltaX;
    input.deltaY = -deltaY;
    return input;
}

} // namespace platform::browser
