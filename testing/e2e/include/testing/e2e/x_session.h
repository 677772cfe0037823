#pragma once

#include <testing/e2e/picture.h>

#include <chrono>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace testing::e2e {

// A window the display server shows at the top level, as any other client can list it.
struct TopWindow {
    unsigned long id = 0;
    std::string title; // _NET_WM_NAME, else WM_NAME
    Rect frame;        // on the screen
    bool fullScreen = false; // _NET_WM_STATE holds _NET_WM_STATE_FULLSCREEN
    bool modal = false;      // _NET_WM_STATE holds _NET_WM_STATE_MODAL
    std::string type;        // _NET_WM_WINDOW_TYPE's first atom without its prefix ("NORMAL", "DIALOG"), or empty
    unsigned long transientFor = 0; // WM_TRANSIENT_FOR
};

// A client of the display that only looks and types, as a user at the screen would: it takes
// screenshots, lists the windows and their titles, and sends pointer and key input through XTest.
class XSession final {
public:
    explicit XSession(const std::string& display);
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    bool connected() const { return m_display != nullptr; }
    Rect screen() const;

    Picture shot() const;
    Picture shot(const Rect& region) const;
    // The mapped top-level windows, bottom to top: the programs' own windows, inside the
    // frames a window manager puts around them.
    std::vector<TopWindow> windows() const;
    // Whether a window manager that follows the freedesktop conventions runs on the display.
    bool windowManagerRuns() const;

    void moveTo(int x, int y);
    void click(int x, int y, int button = 1);
    void doubleClick(int x, int y);
    // `count` presses of the first button back to back, faster than any hand.
    void clicksAtOnce(int x, int y, int count);
    // The wheel turned at (x, y): negative clicks towards the top, positive towards the bottom,
    // `between` apart (a hand's pace by default; a wheel spun freely is far quicker).
    void wheel(int x, int y, int clicks, std::chrono::milliseconds between = std::chrono::milliseconds(40));
    // One key by its X key name ("Escape", "Return", "F10", "a"), with the modifiers held
    // around it ("ctrl", "shift", "alt").
    void press(const std::string& key, const std::vector<std::string>& modifiers = {});
    void press(const std::string& key, const std::vector<std::string>& modifiers, std::chrono::milliseconds hold, std::chrono::milliseconds after);
    // Printable ASCII text, a key each, with Shift where the keyboard needs it; at a hand's
    // pace, or one key every `perKey` (each held a third of it), as a quick typist types.
    void type(const std::string& text);
    void type(const std::string& text, std::chrono::milliseconds perKey);
    // Gives a window the keyboard, as a window manager does when it is clicked.
    void focus(unsigned long window);
    // Asks a window to close, as a window manager's close button does (WM_DELETE_WINDOW).
    void close(unsigned long window);

private:
    void button(int number, bool down);
    void key(unsigned keycode, bool down);
    void flush();
    std::string textProperty(unsigned long window, const char* name, const char* type) const;
    std::vector<unsigned long> longProperty(unsigned long window, const char* name) const;
    // The client window in a window manager's frame (the one with WM_STATE), else 0.
    unsigned long clientOf(unsigned long window) const;

    Display* m_display = nullptr;
};

// A tenth of a second, the polling step; and any other pause.
void pauseBriefly();
void pauseFor(std::chrono::milliseconds time);

// Polls `ready` every tenth of a second until it holds or `limit` has passed; whether it held.
template <class Ready>
bool waitFor(Ready ready, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (ready())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        pauseBriefly();
    }
}

} // namespace testing::e2e
