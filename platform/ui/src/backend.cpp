/*
 * Keeps the one process-wide UI backend and supplies a headless implementation that shows nothing
 * but records what was presented. The first call to backend() picks an implementation from the
 * environment, and the two use functions replace it explicitly. All of them work on the same slot.
 */
#include <platform/ui/backend.h>

#include "backends.h"

#include <platform/ui/image.h>
#include <platform/ui/on_screen_menu_presenter.h>
#include <platform/ui/testing.h>
#include <platform/ui/window.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform::ui {

namespace {

class HeadlessPeer final : public WindowPeer {
public:
    explicit HeadlessPeer(double scale) : m_scale(scale) {}
    void orderFront() override {}
    void orderOut() override {}
    void setFrame(const Rect&) override {}
    void setTitle(const std::string&) override {}
    void setStyleMask(unsigned) override {}
    void setFullScreen(bool) override {}
    void makeKey() override {}
    // Nothing is shown; what would have been is kept for tests.
    void present(const Image& image, const std::vector<Rect>& pixelRects) override
    {
        // The count grows with each call, while the rects and image describe the latest one.
        ++m_presented.count;
        m_presented.lastRects = pixelRects;
        // Shares the image instead of copying pixels, so later drawing into it shows up in the
        // record. The image must already be owned by a shared_ptr.
        m_presented.image = image.shared_from_this();
    }
    double backingScaleFactor() const override { return m_scale; }
    const testing::Presented& presented() const { return m_presented; }

private:
    double m_scale;
    testing::Presented m_presented;
};

class HeadlessBackend final : public Backend {
public:
    // Also changes the global default image scale, so installing a headless backend affects images
    // beyond its own windows.
    explicit HeadlessBackend(ScreenInfo screen) : m_screen(screen) { Image::setDefaultScale(screen.scale); }
    std::string name() const override { return "headless"; }
    std::vector<ScreenInfo> screens() const override { return { m_screen }; }
    std::unique_ptr<WindowPeer> createPeer(Window&) override { return std::make_unique<HeadlessPeer>(m_screen.scale); }
    void setCursor(Cursor::Kind kind) override { m_cursor = kind; }
    std::optional<std::string> clipboardText() const override { return std::nullopt; }
    bool setClipboardText(const std::string&) override { return false; }
    bool hasSystemClipboard() const override { return false; }
    Point mouseLocation() const override { return m_mouse; }
    void setMouseLocation(Point location) override { m_mouse = location; }
    std::uint64_t modifierFlags() const override { return m_modifiers; }
    void setModifierFlags(std::uint64_t flags) override { m_modifiers = flags; }
    void scheduleDisplay() override {}
    void beep() override {}

private:
    ScreenInfo m_screen;
    Cursor::Kind m_cursor = Cursor::Kind::Arrow;
    Point m_mouse;
    std::uint64_t m_modifiers = 0;
};

} // namespace

namespace testing {
// The cast gives null for a window without a peer or with another backend's peer, and the result
// is then an empty record.
Presented presented(const Window& window)
{
    if (auto* peer = dynamic_cast<const HeadlessPeer*>(window.peer()))
        return peer->presented();
    return {};
}
} // namespace testing

namespace {

// A function-local static is built on first use, so the slot is ready even when called during
// static initialisation.
std::unique_ptr<Backend>& backendSlot()
{
    static std::unique_ptr<Backend> slot;
    return slot;
}

// A forced "headless" wins over everything. SDL is tried when forced or when a display variable is
// set and not empty; if it cannot be created, even a forced "sdl" ends up headless. Other values
// of the variable count as unset.
std::unique_ptr<Backend> chooseBackend()
{
    const char* forced = std::getenv("KEVRA_UI_BACKEND");
    if (forced && std::strcmp(forced, "headless") == 0)
        return std::make_unique<HeadlessBackend>(ScreenInfo { { 0, 0, 1440, 900 }, { 0, 0, 1440, 875 }, 2.0 });
    bool wantSDL = (forced && std::strcmp(forced, "sdl") == 0) || (std::getenv("DISPLAY") && *std::getenv("DISPLAY"))
        || (std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY"));
    if (wantSDL)
        if (auto sdl = createSDLBackend()) {
            // Menus open on the screen wherever windows do.
            MenuPresenter::setCurrent(std::make_shared<OnScreenMenuPresenter>());
            return sdl;
        }
    return std::make_unique<HeadlessBackend>(ScreenInfo { { 0, 0, 1440, 900 }, { 0, 0, 1440, 875 }, 2.0 });
}

} // namespace

// The reference is valid until one of the use functions replaces the backend, so fetch it anew
// instead of storing it.
Backend& backend()
{
    auto& slot = backendSlot();
    if (!slot)
        slot = chooseBackend();
    return *slot;
}

// Destroys the previous backend and leaves the current menu presenter in place.
void useHeadlessBackend(ScreenInfo screen)
{
    backendSlot() = std::make_unique<HeadlessBackend>(screen);
}

bool useSDLBackend()
{
    auto sdl = createSDLBackend();
    // Checked before the slot is touched, so a failure leaves the current backend and presenter as
    // they were.
    if (!sdl)
        return false;
    backendSlot() = std::move(sdl);
    MenuPresenter::setCurrent(std::make_shared<OnScreenMenuPresenter>());
    return true;
}

// Goes through backend(), so asking this first also triggers the choice.
bool isHeadless()
{
    return backend().name() == "headless";
}

} // namespace platform::ui
