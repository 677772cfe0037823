#include "input_mapping.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::browser;

CefKeyEvent key(cef_key_event_type_t type, char16_t character, std::uint32_t modifiers = 0, int code = 0)
{
    CefKeyEvent event;
    event.type = type;
    event.character = character;
    event.unmodified_character = character;
    event.modifiers = modifiers;
    event.windows_key_code = code;
    return event;
}

struct KeyCase {
    const char* name;
    CefKeyEvent event;
    KeyInput expected;
};

class KeyMappingTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyMappingTest, GivesThePageTheKeyItExpects)
{
    EXPECT_EQ(keyInputFor(GetParam().event), GetParam().expected);
}

KeyInput input(std::string type, std::string key, std::string code, std::string text, int vk, int modifiers = 0,
    std::vector<std::string> commands = {})
{
    KeyInput result;
    result.type = std::move(type);
    result.key = std::move(key);
    result.code = std::move(code);
    result.text = text;
    result.unmodifiedText = text;
    result.windowsVirtualKeyCode = vk;
    result.modifiers = modifiers;
    result.commands = std::move(commands);
    return result;
}

KeyCase shiftedA()
{
    auto event = key(KEYEVENT_KEYDOWN, u'A', EVENTFLAG_SHIFT_DOWN);
    event.unmodified_character = u'a';
    auto expected = input("keyDown", "A", "KeyA", "A", 'A', 8);
    expected.unmodifiedText = "a";
    return { "shifted_letter", event, expected };
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyMappingTest,
    ::testing::Values(KeyCase { "letter_down", key(KEYEVENT_KEYDOWN, u'a'), input("keyDown", "a", "KeyA", "a", 'A') },
        shiftedA(),
        KeyCase { "letter_up", key(KEYEVENT_KEYUP, u'a'), input("keyUp", "a", "KeyA", "", 'A') },
        KeyCase { "digit", key(KEYEVENT_KEYDOWN, u'7'), input("keyDown", "7", "Digit7", "7", '7') },
        KeyCase { "non_ascii", key(KEYEVENT_KEYDOWN, u'é'), input("keyDown", "é", "", "é", 0) },
        KeyCase { "command_v_pastes", key(KEYEVENT_KEYDOWN, u'V', EVENTFLAG_COMMAND_DOWN, 0),
            input("rawKeyDown", "V", "KeyV", "", 'V', 4, { "paste" }) },
        KeyCase { "control_a_selects_all", key(KEYEVENT_KEYDOWN, u'a', EVENTFLAG_CONTROL_DOWN),
            input("rawKeyDown", "a", "KeyA", "", 'A', 2, { "selectAll" }) },
        KeyCase { "command_shift_z_redoes", key(KEYEVENT_RAWKEYDOWN, u'z', EVENTFLAG_COMMAND_DOWN | EVENTFLAG_SHIFT_DOWN),
            input("rawKeyDown", "z", "KeyZ", "", 'Z', 12, { "redo" }) },
        KeyCase { "command_s_is_left_to_the_page", key(KEYEVENT_KEYDOWN, u's', EVENTFLAG_COMMAND_DOWN),
            input("rawKeyDown", "s", "KeyS", "", 'S', 4) },
        KeyCase { "return", key(KEYEVENT_RAWKEYDOWN, u'\r', 0, 13), input("keyDown", "Enter", "Enter", "\r", 13) },
        KeyCase { "arrow", key(KEYEVENT_RAWKEYDOWN, 0, EVENTFLAG_ALT_DOWN, 37), input("rawKeyDown", "ArrowLeft", "ArrowLeft", "", 37, 1) },
        KeyCase { "char", key(KEYEVENT_CHAR, u'x'), input("char", "x", "KeyX", "x", 'X') }),
    [](auto& info) { return std::string(info.param.name); });

TEST(MouseMapping, ClicksNameTheirButtonAndWheelDeltasTurnAround)
{
    CefMouseEvent event { 10, 20, EVENTFLAG_RIGHT_MOUSE_BUTTON | EVENTFLAG_SHIFT_DOWN };
    auto click = mouseClickFor(event, MBT_RIGHT, true, 0);
    EXPECT_EQ(click.type, "mouseReleased");
    EXPECT_EQ(click.button, "right");
    EXPECT_EQ(click.buttons, 0) << "a released button is no longer held";
    EXPECT_EQ(mouseClickFor(CefMouseEvent { 10, 20, 0 }, MBT_LEFT, false, 1).buttons, 1);
    EXPECT_EQ(click.clickCount, 1);
    EXPECT_EQ(click.modifiers, 8);
    auto wheel = mouseWheelFor(event, 0, 120);
    EXPECT_EQ(wheel.type, "mouseWheel");
    EXPECT_EQ(wheel.deltaY, -120) << "a positive delta scrolls the content up";
    auto leave = mouseMoveFor(event, true);
    EXPECT_EQ(leave.x, -1);
    EXPECT_EQ(leave.button, "right");
}

} // namespace
