/*
 * Tests the platform layer through its free functions and the LinuxGLImpl singleton: event queue,
 * window delegates, GL status, platform names, and the key, modifier and mouse state. The queue,
 * the GL object and the mouse state outlive a single test. For that reason the queue tests drain
 * it first, the GL tests end with Shutdown, and the mouse test puts its state back to zero. A
 * counting delegate and a window with mostly empty handlers let the delegate rules be tested
 * without a real window.
 */
#include "log_capture.h"

#include <kevra/engine/event.h>
#include <kevra/engine/gl_impl.h>
#include <kevra/engine/render_window.h>

#include <gtest/gtest.h>

#include <sstream>

namespace platform = kevra::platform;

namespace {

// Polls until the queue reports empty, so that events left by an earlier test are not taken for
// those of the next. Both queue tests start with it because they check exact contents.
void DrainQueue()
{
    platform::Event ignored;
    while (platform::PollEvent(ignored)) {
    }
}

platform::Event OfType(int64_t type, int key = 0)
{
    platform::Event event;
    event.type = type;
    event.key = key;
    return event;
}

TEST(EventQueue, PollsInPushOrderAndLeavesTheArgumentAloneWhenEmpty)
{
    DrainQueue();
    // The odd type and the non-zero key make a stray write visible: polling an empty queue must
    // return false and leave both values as they were.
    platform::Event out = OfType(0x1234, 9);
    EXPECT_FALSE(platform::PollEvent(out));
    EXPECT_EQ(out.type, 0x1234);
    EXPECT_EQ(out.key, 9);

    for (int i = 1; i <= 3; ++i)
        platform::PushEvent(OfType(platform::kKeyDown, i));
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(platform::PollEvent(out));
        EXPECT_EQ(out.key, i);
    }
    EXPECT_FALSE(platform::PollEvent(out));
}

// Counts creation calls to show which delegate a window reports to. If the count stays at 1 after
// a second OnCreate, that call went to another delegate.
struct CountingDelegate final : platform::RenderWindowDelegate {
    void OnWindowCreated(platform::RenderWindow*) override { ++created; }
    void OnWindowDestroyed(platform::RenderWindow*) override {}
    void OnWindowResized(platform::RenderWindow*, int, int) override {}
    void Draw(platform::RenderWindow*) override {}
    int created = 0;
};

struct BareWindow final : platform::RenderWindow {
    // Uses the delegate without a null check, so it relies on GetDelegate returning an object even
    // after SetDelegate(nullptr).
    void OnCreate() override { GetDelegate()->OnWindowCreated(this); }
    void OnDestroy() override {}
    void OnResize(int, int) override {}
    float GetPointFactor() const override { return 1; }
    platform::Size GetPointSize() const override { return {}; }
    platform::Size GetPixelSize() const override { return {}; }
    void Draw() override {}
};

TEST(EventQueue, EventsOfAWindowGoingAwayAreTakenBack)
{
    DrainQueue();
    BareWindow gone, kept;
    platform::Event created = OfType(platform::kWindowCreated);
    created.window = &gone;
    platform::PushEvent(created);
    platform::PushEvent(OfType(platform::kQuit));
    created.window = &kept;
    platform::PushEvent(created);
    // The queue now holds created(gone), quit, created(kept). Removal has to take out the first
    // and leave the other two in their order.
    platform::RemoveEventsForWindow(&gone);
    // Null must not act as a wildcard: the quit event, for which no window was set, still has to
    // be polled below.
    platform::RemoveEventsForWindow(nullptr);
    platform::Event out;
    ASSERT_TRUE(platform::PollEvent(out));
    EXPECT_EQ(out.type, platform::kQuit);
    ASSERT_TRUE(platform::PollEvent(out));
    EXPECT_EQ(out.window, &kept);
    EXPECT_FALSE(platform::PollEvent(out));
}

TEST(RenderWindow, ANullDelegateRestoresTheDoNothingOne)
{
    BareWindow window;
    CountingDelegate delegate;
    window.SetDelegate(&delegate);
    window.OnCreate();
    EXPECT_EQ(delegate.created, 1);
    // Also detaches the local delegate, which is declared after the window and so is destroyed
    // before it.
    window.SetDelegate(nullptr);
    ASSERT_NE(window.GetDelegate(), nullptr);
    window.OnCreate();
    EXPECT_EQ(delegate.created, 1);
    EXPECT_EQ(window.GetCursorType(), platform::kCursorArrow);
    window.SetCursorType(platform::kCursorPointingHand);
    EXPECT_EQ(window.GetCursorType(), platform::kCursorPointingHand);
}

TEST(GLStatus, PrintsItsNameAndNothingForOtherValues)
{
    struct Case {
        int value;
        const char* text;
    };
    // 7 and -1 match no named status and must print an empty string, not a number.
    for (Case c : { Case { 0, "kUninitialized" }, Case { 1, "kInitialized" }, Case { 2, "kInvalid" }, Case { 3, "kReady" },
             Case { 4, "kContextLost" }, Case { 7, "" }, Case { -1, "" } }) {
        std::ostringstream out;
        out << static_cast<platform::GLImpl::Status>(c.value);
        EXPECT_EQ(out.str(), c.text) << c.value;
    }
}

TEST(GLStatus, MovesFromInitialisedToReadyOnAFormatWithColour)
{
    platform::LinuxGLImpl& gl = platform::LinuxGLImpl::Get();
    gl.Init(4);
    EXPECT_EQ(gl.GetStatus(), platform::GLImpl::kInitialized);
    EXPECT_EQ(gl.GetRequestedMultisamples(), 4);
    // An empty format is refused without spoiling the status, so a second attempt with a usable
    // format can still reach kReady.
    EXPECT_FALSE(gl.ChoosePixelFormat({}));
    EXPECT_EQ(gl.GetStatus(), platform::GLImpl::kInitialized);
    EXPECT_TRUE(gl.ChoosePixelFormat({ 32, 24, 8, 0 }));
    EXPECT_EQ(gl.GetStatus(), platform::GLImpl::kReady);
    EXPECT_EQ(gl.GetPixelFormat().depth_bits, 24);
    gl.Shutdown();
    EXPECT_EQ(gl.GetStatus(), platform::GLImpl::kUninitialized);
    EXPECT_EQ(platform::GetGLImpl(), &gl);
}

TEST(Platform, AContextWithoutTheAskedSamplesIsReportedAsItIs)
{
    platform::LinuxGLImpl& gl = platform::LinuxGLImpl::Get();
    for (int asked : { 0, 1, 4 }) {
        gl.Init(asked);
        // Created after Init and anew in each pass, so it sees what ChoosePixelFormat logs for
        // this one request.
        LogCapture log;
        EXPECT_TRUE(gl.ChoosePixelFormat({ 32, 24, 8, 0 }));
        EXPECT_EQ(gl.GetPixelFormat().samples, 0);
        // Requests for 0 or 1 sample also get a context with 0, but that is no shortfall worth a
        // message. Only the request for 4 is reported, and it still succeeds.
        EXPECT_EQ(log.Contains("LinuxGLImpl: 4 samples per pixel are not available; the context has 0"), asked == 4);
        gl.Shutdown();
    }
}

TEST(Platform, NamesAndMobility)
{
    EXPECT_STREQ(platform::GetPlatformName(), "Linux");
    struct Case {
        const char* name;
        bool mobile;
    };
    // The comparison is case-sensitive, and an empty or null name counts as not mobile.
    for (Case c : { Case { "iOS", true }, Case { "Android", true }, Case { "ios", false }, Case { "android", false },
             Case { "Linux", false }, Case { "OSX", false }, Case { "", false }, Case { nullptr, false } })
        EXPECT_EQ(platform::IsPlatformMobile(c.name), c.mobile) << (c.name ? c.name : "null");
    EXPECT_EQ(platform::GetKeyState(27), 0);
    EXPECT_EQ(platform::GetModifierState(), 0);
}

// The window layer speaks SDL 2 numbers; key codes pass as they are.
TEST(KeyMapping, KeyCodesAreTheWindowLayersOwn)
{
    struct Case {
        int64_t sdl, ours;
    };
    // SDL marks keys without a character by adding 0x40000000 to the scancode: page up is
    // 0x40000000 + 0x4B. Our constants have to keep these values for codes to pass unchanged.
    for (Case c : { Case { 8, platform::kKeyBackspace }, Case { 27, platform::kKeyEscape }, Case { 'a', 'a' },
             Case { 0x4000004B, platform::kKeyPageUp }, Case { 0x4000004E, platform::kKeyPageDown },
             Case { 0x4000004F, platform::kKeyArrowRight }, Case { 0x40000050, platform::kKeyArrowLeft },
             Case { 0x40000051, platform::kKeyArrowDown }, Case { 0x40000052, platform::kKeyArrowUp }, Case { 0, 0 } })
        EXPECT_EQ(platform::ConvertKeyCode(c.sdl), c.ours) << std::hex << c.sdl;
}

TEST(KeyMapping, EitherSideOfAModifierSetsBothBits)
{
    struct Case {
        uint32_t sdl;
        int64_t ours;
    };
    // Left and right share a pair of bits, so 0x0001 and 0x0002 both give 0x0003. Pairs combine:
    // 0x0041 gives 0x0003 | 0x00C0 = 0x00C3. 0x1000 and 0x2000 stay single bits, while 0x4000 and
    // 0x8000 are dropped.
    for (Case c : { Case { 0x0001, 0x0003 }, Case { 0x0002, 0x0003 }, Case { 0x0040, 0x00C0 }, Case { 0x0080, 0x00C0 },
             Case { 0x0100, 0x0300 }, Case { 0x0200, 0x0300 }, Case { 0x0400, 0x0C00 }, Case { 0x0800, 0x0C00 },
             Case { 0x1000, 0x1000 }, Case { 0x2000, 0x2000 }, Case { 0x0041, 0x00C3 }, Case { 0x4000, 0 }, Case { 0x8000, 0 },
             Case { 0, 0 } })
        EXPECT_EQ(platform::ConvertKeyModifiers(c.sdl), c.ours) << std::hex << c.sdl;
}

TEST(MouseState, KeepsTheLastPositionAndButtons)
{
    platform::SetMouseState(10, 20, platform::kMouseButtonSecondary);
    // Starts from values that were not set above, so the checks prove that GetMouseState writes
    // both references.
    int x = -1, y = -1;
    EXPECT_EQ(platform::GetMouseState(x, y), 2);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    platform::SetMouseState(0, 0, 0);
}

} // namespace
