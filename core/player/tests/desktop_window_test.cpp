/*
 * Checks how TranslateInputEvent turns the window layer's input events into the engine's
 * NativeEvent, without opening a window. Each test builds an InputEvent, translates it and
 * compares the fields. The x and y passed along are the last pointer position, which the
 * translation reads and updates, so the order of calls matters where movement is measured. An
 * event the engine has no use for gives an empty result.
 */
#include <kevra/engine/event.h>
#include <kevra/player/desktop_window.h>

#include <gtest/gtest.h>

using kevra::platform::NativeEvent;
using ::platform::window::InputEvent;

namespace {

InputEvent Input(InputEvent::Type type)
{
    InputEvent input;
    input.type = type;
    return input;
}

// The key code passes through unchanged in value, while the modifiers stay in the layer's bits
// until ConvertKeyModifiers folds them into the engine's flags; here 0x0081 has to come out as
// shift and control.
TEST(DesktopEvents, KeysKeepTheWindowLayersCodesAndModifiers)
{
    int x = 0, y = 0;
    InputEvent key = Input(InputEvent::Type::KeyDown);
    key.keycode = 0x40000052; // up arrow
    key.keyModifiers = 0x0081;
    key.repeat = true;
    auto event = kevra::TranslateInputEvent(key, x, y);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, NativeEvent::Kind::KeyDown);
    EXPECT_EQ(event->key, kevra::platform::kKeyArrowUp);
    EXPECT_EQ(kevra::platform::ConvertKeyModifiers(event->modifiers), kevra::platform::kModShift | kevra::platform::kModControl);
    EXPECT_TRUE(event->repeat);
    key.type = InputEvent::Type::KeyUp;
    key.keycode = 27;
    EXPECT_EQ(kevra::TranslateInputEvent(key, x, y)->kind, NativeEvent::Kind::KeyUp);
    EXPECT_EQ(kevra::TranslateInputEvent(key, x, y)->key, kevra::platform::kKeyEscape);
}

// The two sides number the second and third buttons the other way round: layer button 3 is 2 here,
// and layer button 2 is 3.
TEST(DesktopEvents, ButtonsAreRenumberedAndMotionCarriesItsMovement)
{
    struct Case {
        int layer;
        uint8_t ours;
    };
    int x = 0, y = 0;
    for (Case c : { Case { 1, 1 }, Case { 3, 2 }, Case { 2, 3 } }) {
        InputEvent press = Input(InputEvent::Type::MouseDown);
        press.button = c.layer;
        press.clicks = 2;
        // Fractions are cut, not rounded: 10.7 becomes 10. The press also stores (10, 20) in x and
        // y, which the motion below is measured from.
        press.x = 10.7;
        press.y = 20.2;
        auto event = kevra::TranslateInputEvent(press, x, y);
        ASSERT_TRUE(event);
        EXPECT_EQ(event->button, c.ours) << c.layer;
        EXPECT_EQ(event->clicks, 2);
        EXPECT_EQ(event->x, 10);
        EXPECT_EQ(event->y, 20);
    }
    // From the presses' (10, 20) to (14, 17) the movement is 4 and -3, and the new place is stored
    // for the next motion.
    InputEvent motion = Input(InputEvent::Type::MouseMotion);
    motion.x = 14;
    motion.y = 17;
    auto moved = kevra::TranslateInputEvent(motion, x, y);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->xrel, 4);
    EXPECT_EQ(moved->yrel, -3);
    EXPECT_EQ(x, 14);
    EXPECT_EQ(y, 17);
}

TEST(DesktopEvents, WindowEventsAndTheRest)
{
    int x = 0, y = 0;
    // A close request for the window and a quit of the whole program both arrive as Close, so the
    // engine's side has one case to handle.
    EXPECT_EQ(kevra::TranslateInputEvent(Input(InputEvent::Type::WindowCloseRequested), x, y)->kind, NativeEvent::Kind::Close);
    EXPECT_EQ(kevra::TranslateInputEvent(Input(InputEvent::Type::Quit), x, y)->kind, NativeEvent::Kind::Close);
    InputEvent resized = Input(InputEvent::Type::WindowResized);
    // A resize carries its new width and height in the x and y fields.
    resized.x = 640;
    resized.y = 480;
    auto event = kevra::TranslateInputEvent(resized, x, y);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, NativeEvent::Kind::Resized);
    EXPECT_EQ(event->width, 640);
    EXPECT_EQ(event->height, 480);
    EXPECT_EQ(kevra::TranslateInputEvent(Input(InputEvent::Type::WindowFocusGained), x, y)->kind, NativeEvent::Kind::FocusGained);
    InputEvent wheel = Input(InputEvent::Type::MouseWheel);
    wheel.wheelY = -2.0;
    EXPECT_EQ(kevra::TranslateInputEvent(wheel, x, y)->wheel_y, -2);
    // These types have no counterpart in the engine, so the result must be empty rather than an
    // event of some default kind.
    for (auto type : { InputEvent::Type::TextInput, InputEvent::Type::WindowMoved, InputEvent::Type::DropFile, InputEvent::Type::None })
        EXPECT_FALSE(kevra::TranslateInputEvent(Input(type), x, y));
}

TEST(DesktopEvents, TouchesAndGesturesKeepTheirPlaceScaleAndTurn)
{
    struct Case {
        InputEvent::Type layer;
        NativeEvent::Kind ours;
    } cases[] = {
        { InputEvent::Type::TouchDown, NativeEvent::Kind::TouchBegin },
        { InputEvent::Type::TouchUp, NativeEvent::Kind::TouchEnd },
        { InputEvent::Type::TouchMotion, NativeEvent::Kind::TouchMove },
        { InputEvent::Type::GestureBegin, NativeEvent::Kind::GestureBegin },
        { InputEvent::Type::GestureChange, NativeEvent::Kind::GestureChange },
        { InputEvent::Type::GestureEnd, NativeEvent::Kind::GestureEnd },
    };
    int x = 0, y = 0;
    for (const Case& c : cases) {
        InputEvent input = Input(c.layer);
        // These fractions are exact in binary, so the conversion from double to float loses
        // nothing and the values can be compared for equality. The whole-number x is still cut,
        // from 12.5 to 12.
        input.x = 12.5;
        input.y = 30.25;
        input.scale = 1.5;
        input.rotation = -0.25;
        auto event = kevra::TranslateInputEvent(input, x, y);
        ASSERT_TRUE(event);
        EXPECT_EQ(event->kind, c.ours);
        EXPECT_EQ(event->gesture_x, 12.5f);
        EXPECT_EQ(event->gesture_y, 30.25f);
        EXPECT_EQ(event->x, 12);
        EXPECT_EQ(event->scale, 1.5f);
        EXPECT_EQ(event->rotation, -0.25f);
    }
}

} // namespace
