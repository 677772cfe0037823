#pragma once

#include <platform/ui/event.h>
#include <platform/ui/geometry.h>
#include <platform/ui/progress_indicator.h>
#include <platform/ui/screen.h>
#include <platform/ui/view.h>
#include <platform/ui/window.h>

#include <memory>
#include <set>
#include <string>

// The window a browser lives in, with a borderless presenting mode of its own (the page's
// full screen) beside the platform's native full screen. Main thread only.
class QVCEFWindow : public platform::ui::Window {
public:
    // Application presentation options: hide the dock 2, hide the menu bar 8.
    static constexpr unsigned kPresentationOptions = 10;
    static constexpr int kSmartMagnifyEventType = 32;

    QVCEFWindow(platform::ui::Rect contentRect, unsigned styleMask);

    void sendEvent(const platform::ui::Event& event) override;
    void becomeKeyWindow() override;

    bool isPresentingMode() const { return m_isPresentingMode; }
    platform::ui::Rect originalFrame() const { return m_originalFrame; }
    unsigned originalStyleMask() const { return m_originalStyleMask; }
    const std::string& originalTitle() const { return m_originalTitle; }
    bool isNativeFullScreen() const { return (styleMask() & platform::ui::WindowStyleMask::FullScreen) != 0; }
    bool isWebFullScreen() const { return styleMask() == 0; }
    // Titled, closable, miniaturizable, resizable, textured background.
    static constexpr unsigned defaultStyleMask() { return 271; }

    // The page's full screen; the platform's own toggleFullScreen stays the native one.
    void toggleWebFullScreen();
    void enterFullScreen();
    void enterFullScreenWithFrame(const platform::ui::Rect& frame);
    void enterFullScreenWithFramePresentationOptions(const platform::ui::Rect& frame, unsigned options);
    void exitFullScreen();
    void exitFullScreenWithFrame(const platform::ui::Rect& frame);
    void exitFullScreenWithFramePresentationOptions(const platform::ui::Rect& frame, unsigned options);
    void setFrameWithStyleMaskPresentationOptions(const platform::ui::Rect& frame, unsigned styleMask, unsigned options);

    // Exchanges the two windows' top-left corners.
    void swapScreensWithWindow(QVCEFWindow& other);
    void moveToScreen(const platform::ui::Screen& screen);

private:
    bool m_isPresentingMode = false;
    platform::ui::Rect m_originalFrame;
    unsigned m_originalStyleMask = 0;
    std::string m_originalTitle;
};

// The editor window: fixed style and minimum size, a loading view with the logo and a
// progress bar, a present mode, and the command keys that go to the page.
class QVZUIKevraWindow : public QVCEFWindow {
public:
    static constexpr unsigned kStyleMask = 4111;
    static constexpr double kMinimumWidth = 1024;
    static constexpr double kMinimumHeight = 768;

    explicit QVZUIKevraWindow(platform::ui::Rect contentRect);
    static std::shared_ptr<QVZUIKevraWindow> initWithContentRect(platform::ui::Rect contentRect);

    std::shared_ptr<platform::ui::View> loadingView();
    void showLoadingView();
    void hideLoadingView();
    bool isWaiting() const { return m_waiting; }
    void setWaiting(bool waiting);
    double progress() const { return m_progress; }
    // The progress only grows; a value that is not a number changes nothing.
    void setProgress(double progress);
    std::shared_ptr<platform::ui::ProgressIndicator> progressIndicator() const { return m_progressIndicator.lock(); }

    bool isInPresentMode() const { return m_inPresentMode; }
    void togglePresentMode();
    void enterFullscreen();
    void enterFullscreenToFrame(const platform::ui::Rect& frame);
    void exitFullscreen();
    void exitFullscreenToFrame(const platform::ui::Rect& frame);

    bool canBecomeKeyWindow() const override { return true; }
    bool performKeyEquivalent(const platform::ui::Event& event) override;

    // The key codes that go to the page with the command key.
    static const std::set<int>& shortcutsWithCommandKey();
    static bool isCommandKeyDownEvent(const platform::ui::Event& event);

private:
    platform::ui::Rect m_savedFrame;
    unsigned m_savedStyleMask = 0;
    std::string m_savedTitle;
    bool m_inPresentMode = false;
    bool m_waiting = false;
    double m_progress = 0;
    std::weak_ptr<platform::ui::ProgressIndicator> m_progressIndicator;
    std::shared_ptr<platform::ui::View> m_loadingView;
};
