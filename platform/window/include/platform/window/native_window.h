#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::window {

// What a window is to the window manager (EWMH's _NET_WM_WINDOW_TYPE).
enum class WindowKind { Normal, Dialog, PopUpMenu, DropDownMenu, Tooltip };

// One top-level SDL window. It shows either pixels handed to `present` (the view layer draws
// with Cairo and hands over the image) or an OpenGL context of its own (the viewer core's
// engine view). Main thread only, like SDL's video functions.
class NativeWindow final {
public:
    struct Options {
        std::string title;
        int x = -1, y = -1;      // -1: centred
        int width = 640, height = 480;
        bool resizable = true;
        bool hidden = true;
        bool borderless = false;
        bool highDPI = true;
        bool openGL = false;
        // OpenGL windows: samples per pixel to ask the pixel format for; 0 or less for none.
        int multisamples = 0;
        // Touchpad pinches from the X server (XInput 2.4) as gesture events too; SDL's own
        // gestures come from touch screens only.
        bool touchpadGestures = false;
    };

    // Null when no display is available or SDL refuses the window. An OpenGL window whose
    // samples the driver cannot give is made without them; its context tells what it has.
    static std::unique_ptr<NativeWindow> create(const Options& options);
    // Answers the window manager's pings (_NET_WM_PING) that have come to the windows, as SDL
    // answers them as it reads, and leaves every other event where it is for the main loop, in
    // order. For the main thread while it works outside the main loop with a window shown: a
    // window whose pings go unanswered is taken for hung. Does nothing without a display.
    static void answerWindowManagerPings();
    ~NativeWindow();
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    std::uint32_t id() const;
    // Whether the server sends this window's touchpad pinches (asked for and available).
    bool receivesTouchpadGestures() const;
    void setTitle(const std::string& title);
    void setSize(int width, int height);
    void setPosition(int x, int y);
    void setMinimumSize(int width, int height);
    void setResizable(bool resizable);
    void setFullscreen(bool fullscreen);
    void show();
    void hide();
    // Raises the window, and on a bare X server its shown transient windows above it.
    void raise();
    bool isShown() const;
    // Whether the window has the keyboard (X's input focus).
    bool hasInputFocus() const;
    // Asks the window manager to activate the window (_NET_ACTIVE_WINDOW), and raises it and
    // gives it the keyboard where no window manager answers.
    void activate();
    // Gives the window the keyboard (X's input focus) without raising it or asking the window
    // manager: for handing the focus back from a window that takes none.
    void takeFocus();
    void setBordered(bool bordered);

    // Window-manager hints, read by the window manager when the window is mapped: set them
    // while the window is hidden. Off X they do nothing.
    // A dialog is offered moving and closing (_MOTIF_WM_HINTS functions), resizing only while
    // it is resizable, and no maximising; other kinds are offered everything. A pop-up or
    // drop-down menu or a tooltip takes no keyboard: the window manager is told it takes no
    // input, and on a bare X server, where SDL gives every window it maps the keyboard, its
    // show hands the keyboard back to the window that had it.
    void setKind(WindowKind kind);
    // WM_TRANSIENT_FOR; null for none. On a bare X server, where no window manager keeps a
    // transient window above the window it belongs to, the window's raises do so.
    void setTransientFor(const NativeWindow* parent);
    // _NET_WM_STATE_MODAL.
    void setModal(bool modal);
    // WM_CLASS, with _NET_WM_PID and WM_CLIENT_MACHINE.
    void setIdentity(const std::string& instanceName, const std::string& className);
    // The window's icon (_NET_WM_ICON): non-premultiplied 32-bit ARGB pixels, row after row.
    void setIcon(const std::vector<std::uint32_t>& argb, int width, int height);
    // The X window, or 0 off X.
    unsigned long x11Window() const;
    void size(int& width, int& height) const;
    void position(int& x, int& y) const;
    // Where the pointer stands against the window's content, as the window system says now
    // (one round trip): a window moved under a resting pointer is told of no motion.
    void pointerPosition(int& x, int& y) const;
    // Pixels of the drawable area; larger than size() on HiDPI displays.
    void drawableSize(int& width, int& height) const;
    double scale() const;

    // A rectangle of pixels, y down.
    struct PixelRect {
        int x = 0, y = 0, width = 0, height = 0;
    };
    // Copies premultiplied 32-bit ARGB pixels (Cairo's native layout) to the window and shows
    // them: all of them, or only the rectangles given, the rest staying as last presented.
    // They go through SDL's renderer as a texture that keeps the last pixels outside them.
    void present(const std::uint8_t* pixels, int width, int height, int stride);
    void present(const std::uint8_t* pixels, int width, int height, int stride, const std::vector<PixelRect>& rects);
    // Makes the texture of this size before the first present, and draws it once where nothing
    // is shown, so that the driver builds the shaders of the present's draw now (tens of
    // milliseconds with a software rasteriser). True when there was a texture to make; the next
    // present then shows every pixel, whatever rectangles it is given.
    bool preparePresent(int width, int height);

    // OpenGL windows only: makes the window's context current on this thread.
    bool makeContextCurrent();
    void swapBuffers();

private:
    NativeWindow();
    // The renderer, and a texture of this size; false when either cannot be made.
    bool ensureTexture(int width, int height);
    // Without a window manager: raises the shown windows transient for this one above it,
    // and theirs above them.
    void raiseTransientsOnABareServer(int depth = 0);
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace platform::window
