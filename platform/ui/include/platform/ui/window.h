#pragma once

#include <platform/dispatch/clock.h>
#include <platform/ui/color.h>
#include <platform/ui/dragging.h>
#include <platform/ui/event.h>
#include <platform/ui/geometry.h>
#include <platform/ui/responder.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;

namespace platform::dispatch {
class Timer;
}

namespace platform::ui {

struct DisplayPass;
class Image;
class Menu;
class MenuBarView;
class Screen;
class Toolbar;
class View;
class Window;
class WindowController;
class TextView;

namespace WindowStyleMask {
inline constexpr unsigned Borderless = 0, Titled = 1 << 0, Closable = 1 << 1, Miniaturizable = 1 << 2, Resizable = 1 << 3,
                          UtilityWindow = 1 << 4, DocModalWindow = 1 << 6, NonactivatingPanel = 1 << 7,
                          UnifiedTitleAndToolbar = 1 << 12, HUDWindow = 1 << 13, FullScreen = 1 << 14, FullSizeContentView = 1 << 15;
}

namespace WindowCollectionBehavior {
inline constexpr unsigned Default = 0, CanJoinAllSpaces = 1 << 0, MoveToActiveSpace = 1 << 1, Managed = 1 << 2, Transient = 1 << 3,
                          Stationary = 1 << 4, ParticipatesInCycle = 1 << 5, IgnoresCycle = 1 << 6, FullScreenPrimary = 1 << 7,
                          FullScreenAuxiliary = 1 << 8, FullScreenNone = 1 << 9, FullScreenAllowsTiling = 1 << 11,
                          FullScreenDisallowsTiling = 1 << 12;
}

enum class WindowTitleVisibility { Visible = 0, Hidden = 1 };

// Modal responses and the alert's button codes.
namespace ModalResponse {
inline constexpr long Cancel = 0, OK = 1, Stop = -1000, Abort = -1001, Continue = -1002;
inline constexpr long AlertFirstButton = 1000, AlertSecondButton = 1001, AlertThirdButton = 1002;
} // namespace ModalResponse

// Where windows keep their autosaved frames: user defaults in the application, memory in tests.
class WindowFrameStore {
public:
    virtual ~WindowFrameStore() = default;
    virtual std::optional<std::string> frameString(const std::string& key) = 0;
    virtual void setFrameString(const std::string& key, const std::string& value) = 0;
    // Keeps for good what was set since the last call (a file written once a frame rests).
    virtual void flush() {}
};

class WindowDelegate {
public:
    virtual ~WindowDelegate() = default;
    virtual bool windowShouldClose(Window& window);
    virtual void windowWillClose(Window& window);
    virtual Size windowWillResizeToSize(Window& window, Size size);
    virtual void windowDidResize(Window& window);
    virtual void windowDidMove(Window& window);
    virtual void windowDidBecomeKey(Window& window);
    virtual void windowDidResignKey(Window& window);
    virtual void windowDidBecomeMain(Window& window);
    virtual void windowDidResignMain(Window& window);
    virtual void windowWillEnterFullScreen(Window& window);
    virtual void windowDidEnterFullScreen(Window& window);
    virtual void windowWillExitFullScreen(Window& window);
    virtual void windowDidExitFullScreen(Window& window);
    virtual void windowDidEndSheet(Window& window);
    // A field editor for a control, or null for the window's shared one.
    virtual std::shared_ptr<TextView> windowWillReturnFieldEditor(Window& window, const std::shared_ptr<Object>& client);
};

// The backend's side of one window.
class WindowPeer {
public:
    virtual ~WindowPeer() = default;
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    virtual void setFrame(const Rect& contentRectInScreen) = 0;
    virtual void setTitle(const std::string& title) = 0;
    virtual void setStyleMask(unsigned styleMask) = 0;
    virtual void setFullScreen(bool fullScreen) = 0;
    virtual void makeKey() = 0;
    // Shows the window's image where it changed: `pixelRects` are whole-pixel rectangles of the
    // image (y down) that do not overlap; the rest of what is shown is as last presented.
    virtual void present(const Image& image, const std::vector<Rect>& pixelRects) = 0;
    // Readies what a first present of an image this size needs, where that is costly (a
    // texture, and the shaders a driver builds on first use). True when it did anything: the
    // window then presents in a later pass. The next present shows the whole image.
    virtual bool prepareToPresent(int pixelWidth, int pixelHeight) { (void)pixelWidth, (void)pixelHeight; return false; }
    virtual double backingScaleFactor() const = 0;
    // The least content size the window manager lets the user resize the window to.
    virtual void setMinimumContentSize(Size size) { (void)size; }
};

// A top-level window. Its frame is in screen coordinates (y up) and includes the title bar of
// a titled window; its content view fills the content rectangle. Events arrive through
// `sendEvent` (from the application); drawing happens when the backend asks for a display or
// `renderToImage` is called.
//
// Observable keys: "frame", "title", "keyWindow", "mainWindow", "visible", "attachedSheet".
class Window : public Responder {
public:
    static constexpr double TitleBarHeight = 22.0;

    static std::shared_ptr<Window> create(Rect contentRect, unsigned styleMask = WindowStyleMask::Titled);
    Window(Rect contentRect, unsigned styleMask);
    ~Window() override;

    static Rect frameRectForContentRect(const Rect& contentRect, unsigned styleMask);
    static Rect contentRectForFrameRect(const Rect& frameRect, unsigned styleMask);
    Rect frameRectForContentRect(const Rect& contentRect) const { return frameRectForContentRect(contentRect, m_styleMask); }
    Rect contentRectForFrameRect(const Rect& frameRect) const { return contentRectForFrameRect(frameRect, m_styleMask); }

    // Frame.
    Rect frame() const { return m_frame; }
    void setFrame(const Rect& frame, bool display, bool animate = false);
    void setFrameOrigin(Point origin);
    void setFrameTopLeftPoint(Point point);
    void setContentSize(Size size);
    Size contentSize() const;
    Rect contentLayoutRect() const;
    // Horizontally centred on its screen, a little above the middle.
    void center();
    // The least frame size; the window system is told it, so the user cannot resize the
    // window below it.
    Size minSize() const { return m_minSize; }
    void setMinSize(Size size);
    Size maxSize() const { return m_maxSize; }
    void setMaxSize(Size size) { m_maxSize = size; }
    Size contentMinSize() const;
    void setContentMinSize(Size size);
    // What the window system is told: the least content size, or the content's own size
    // where the program set a smaller frame.
    Size nativeMinimumSize() const;
    Size contentMaxSize() const;
    void setContentMaxSize(Size size);
    double animationResizeTime(const Rect& newFrame) const;
    // Whether the user is dragging the window's size; the window backend reports it.
    bool inLiveResize() const { return m_inLiveResize; }
    void setInLiveResize(bool inLiveResize) { m_inLiveResize = inLiveResize; }

    // Content and look.
    std::shared_ptr<View> contentView() const { return m_contentView; }
    void setContentView(const std::shared_ptr<View>& view);
    const std::string& title() const { return m_title; }
    void setTitle(std::string title);
    WindowTitleVisibility titleVisibility() const { return m_titleVisibility; }
    void setTitleVisibility(WindowTitleVisibility visibility) { m_titleVisibility = visibility; }
    bool titlebarAppearsTransparent() const { return m_titlebarTransparent; }
    void setTitlebarAppearsTransparent(bool transparent) { m_titlebarTransparent = transparent; }
    unsigned styleMask() const { return m_styleMask; }
    void setStyleMask(unsigned styleMask);
    bool isResizable() const { return (m_styleMask & WindowStyleMask::Resizable) != 0; }
    unsigned collectionBehavior() const { return m_collectionBehavior; }
    void setCollectionBehavior(unsigned behavior) { m_collectionBehavior = behavior; }
    Color backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const Color& color);
    bool isOpaque() const { return m_opaque; }
    void setOpaque(bool opaque) { m_opaque = opaque; }
    bool hasShadow() const { return m_hasShadow; }
    void setHasShadow(bool shadow) { m_hasShadow = shadow; }
    bool isMovableByWindowBackground() const { return m_movableByBackground; }
    void setMovableByWindowBackground(bool movable) { m_movableByBackground = movable; }
    const std::string& identifier() const { return m_identifier; }
    void setIdentifier(std::string identifier) { m_identifier = std::move(identifier); }
    long windowNumber() const { return m_number; }

    // Ordering, key and main.
    void makeKeyAndOrderFront(const std::shared_ptr<Object>& sender = nullptr);
    void orderFront(const std::shared_ptr<Object>& sender = nullptr);
    void orderOut(const std::shared_ptr<Object>& sender = nullptr);
    void makeKeyWindow();
    void makeMainWindow();
    bool isVisible() const { return m_visible; }
    bool isKeyWindow() const;
    bool isMainWindow() const;
    virtual bool canBecomeKeyWindow() const;
    virtual bool canBecomeMainWindow() const;
    virtual void becomeKeyWindow();
    virtual void resignKeyWindow();
    virtual void becomeMainWindow();
    virtual void resignMainWindow();
    // Asks the delegate, then, for the last window of a document, the document's close test
    // (which may answer later); closes on consent, the document with its last window.
    void performClose(const std::shared_ptr<Object>& sender = nullptr);
    // Orders the window out for good unless it is ordered front again, which reopens it.
    void close();
    bool isClosed() const { return m_closed; }

    // Full screen: the frame becomes the screen's, the style mask gains FullScreen. The
    // will-notification is posted at once, the did-notification on the next turn of the main queue.
    void toggleFullScreen(const std::shared_ptr<Object>& sender = nullptr);
    bool isFullScreen() const { return (m_styleMask & WindowStyleMask::FullScreen) != 0; }

    std::shared_ptr<Screen> screen() const;
    double backingScaleFactor() const;

    // Autosave: the frame is kept under "NSWindow Frame <name>" in the frame store. While the
    // frame changes (an animation, a drag) the store holds it in memory; it is flushed once the
    // frame has rested for `FrameRestSeconds`, when the window closes and when the application
    // will terminate. A frame equal to the stored one is not set again.
    static constexpr double FrameRestSeconds = 0.5;
    bool setFrameAutosaveName(const std::string& name);
    const std::string& frameAutosaveName() const { return m_autosaveName; }
    // True when the store's value changed.
    bool saveFrameUsingName(const std::string& name) const;
    bool setFrameUsingName(const std::string& name);
    // "x y w h sx sy sw sh": the frame, then its screen's visible frame.
    std::string stringWithSavedFrame() const;
    void setFrameFromString(const std::string& text);
    static void setFrameStore(std::shared_ptr<WindowFrameStore> store);
    static std::shared_ptr<WindowFrameStore> frameStore();

    // Toolbar: its strip lies above the content view, which shrinks by the strip's height
    // while the toolbar is visible; a full-size content view stays under the strip.
    std::shared_ptr<Toolbar> toolbar() const { return m_toolbar; }
    void setToolbar(const std::shared_ptr<Toolbar>& toolbar);
    void toggleToolbarShown(const std::shared_ptr<Object>& sender = nullptr);
    // Internal: the toolbar's items or visibility changed.
    void toolbarDidChange();

    // Menu bar: a strip across the top of a titled window that shows the menu's items as
    // titles; the toolbar's strip and the content view lie below it. It is not shown in full
    // screen or while the window has no title bar. Null removes it.
    void setMenuBar(const std::shared_ptr<Menu>& menu);
    std::shared_ptr<MenuBarView> menuBar() const { return m_menuBar; }
    bool isMenuBarShown() const;
    // Views drawn above everything else, framed to the whole content area: open menus draw
    // there. They take no events of their own; whoever adds one tracks the pointer itself.
    void addOverlayView(const std::shared_ptr<View>& view);
    void removeOverlayView(const std::shared_ptr<View>& view);

    // Responders and keys.
    std::shared_ptr<Responder> firstResponder() const;
    bool makeFirstResponder(const std::shared_ptr<Responder>& responder);
    std::shared_ptr<View> initialFirstResponder() const { return m_initialFirstResponder.lock(); }
    void setInitialFirstResponder(const std::shared_ptr<View>& view) { m_initialFirstResponder = view; }
    void selectNextKeyView(const std::shared_ptr<Object>& sender = nullptr);
    void selectPreviousKeyView(const std::shared_ptr<Object>& sender = nullptr);
    void selectKeyViewFollowingView(const std::shared_ptr<View>& view);
    void selectKeyViewPrecedingView(const std::shared_ptr<View>& view);
    void recalculateKeyViewLoop();
    bool autorecalculatesKeyViewLoop() const { return m_autorecalculatesKeyViewLoop; }
    void setAutorecalculatesKeyViewLoop(bool value) { m_autorecalculatesKeyViewLoop = value; }
    // The shared text view that edits text fields, made on first request when `create`.
    std::shared_ptr<TextView> fieldEditor(bool create, const std::shared_ptr<Object>& client);
    // Makes the window first responder, ending any edit; false when the field refused.
    bool makeFirstResponderEndingEditing();
    // Ends editing of `object`'s field (any field when null) without asking its delegate.
    void endEditingFor(const std::shared_ptr<Object>& object);
    std::shared_ptr<Responder> nextResponder() const override;

    // Events.
    virtual void sendEvent(const Event& event);
    // The buttons' key equivalents, and Escape and Return for a sheet's or alert's answers; in
    // a text of many lines being edited Return is the text's, and Ctrl+Return is Return here.
    bool performKeyEquivalent(const Event& event) override;
    void keyDown(const Event& event) override;
    bool acceptsMouseMovedEvents() const { return m_acceptsMouseMoved; }
    void setAcceptsMouseMovedEvents(bool accepts) { m_acceptsMouseMoved = accepts; }
    bool ignoresMouseEvents() const { return m_ignoresMouse; }
    void setIgnoresMouseEvents(bool ignores) { m_ignoresMouse = ignores; }
    // The pointer in base coordinates, as last seen by this window.
    Point mouseLocationOutsideOfEventStream() const;
    Point convertPointToScreen(Point point) const;
    Point convertPointFromScreen(Point point) const;
    Rect convertRectToScreen(const Rect& rect) const;
    Rect convertRectFromScreen(const Rect& rect) const;
    // Delivers a drop of files at a point of the window: the view under it that registered a
    // matching type is asked through the drag steps. True when a view performed it.
    bool dropFiles(const std::vector<std::string>& paths, Point locationInWindow, unsigned sourceOperationMask = DragOperation::Every);
    void invalidateCursorRectsForView(const View& view);
    void resetCursorRects();
    void invalidateShadow() {}

    // Sheets.
    void beginSheet(const std::shared_ptr<Window>& sheet, std::function<void(long returnCode)> completion = nullptr);
    void endSheet(const std::shared_ptr<Window>& sheet, long returnCode = ModalResponse::Stop);
    std::shared_ptr<Window> attachedSheet() const;
    const std::vector<std::shared_ptr<Window>>& sheets() const { return m_sheets; }
    std::shared_ptr<Window> sheetParent() const { return m_sheetParent.lock(); }
    bool isSheet() const { return !m_sheetParent.expired(); }

    // Display. The window keeps one image of what it shows; a display pass lays out, then draws
    // into it and presents only its invalid region (what views asked for, see View). Asking
    // the window itself (true) makes all of it invalid: a change no view can place.
    void setViewsNeedDisplay(bool needs);
    bool viewsNeedDisplay() const { return m_viewsNeedDisplay; }
    void displayIfNeeded();
    void display();
    void layoutIfNeeded();
    // Draws the whole content tree at the window's backing scale into a new image, leaving what
    // the window keeps as it is. With sheets, attached sheets are composited at their places
    // over the content.
    std::shared_ptr<Image> renderToImage(bool includeSheets = false);
    void updateTrackingAreasIfNeeded();

    std::shared_ptr<WindowDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<WindowDelegate>& delegate) { m_delegate = delegate; }
    std::shared_ptr<WindowController> windowController() const { return m_windowController.lock(); }
    void setWindowController(const std::shared_ptr<WindowController>& controller) { m_windowController = controller; }
    bool isReleasedWhenClosed() const { return false; }

    // Internal.
    WindowPeer* peer() const { return m_peer.get(); }
    void backendDidResize(Size contentSize);
    void backendDidMove(Point contentTopLeftInScreen);
    void backendDidChangeScale();
    // The pointer left the window: the tracking areas it was in see it go, unless a local
    // monitor takes the leave (an open menu's, whose views the pointer stays with).
    void backendMouseDidLeave();
    // `arrived`: the pointer came to the place unseen (back from outside the window, or pressed
    // where no motion brought it); the areas it enters that follow motion hear of one there too.
    void updateTrackingAt(Point locationInWindow, const Event* cause, bool arrived = false);
    // What is under the pointer. The window alone keeps it, from the last place the window
    // system gave it; views ask it here, or are told through their tracking areas.
    bool isPointerInside() const { return !m_pointerOutside; }
    // What lies under a pointer at rest may have changed (a layout, a scroll, a view shown,
    // hidden or removed, a window gone from over this one): the window asks again once this
    // turn of the main queue is over, and the tracking areas hear of it as of a motion there.
    void setNeedsPointerUpdate();
    // Asks again now, when anything asked for it.
    void updatePointerIfNeeded();
    // The pointer is at this place of the window, though no event of the window's brought it
    // there (an open menu's loop tracked it meanwhile): the views hear of a motion there.
    void pointerIsAt(Point locationInWindow);
    // A view leaves the window: the areas of its tree that the pointer was in see it go, once
    // the removal is done (`collect`), so that no owner keeps a hover of what is not shown.
    void trackingAreasWillLeaveInternal(View& root, std::vector<std::pair<std::shared_ptr<Responder>, Event>>& exits);
    // Kept for the next display pass: a view to draw again where it showed and where it is
    // then, a rectangle of a view, pixels of the kept image; and a pass asked for with nothing
    // new to draw (a layout).
    // A hidden window queues nothing, since it is drawn whole when shown: false when the view
    // was not queued.
    bool viewNeedsDisplayInternal(std::weak_ptr<Object> view);
    void viewNeedsDisplayInRectInternal(std::weak_ptr<Object> view, const Rect& rect);
    void invalidatePixelsInternal(const Rect& pixels);
    void requestDisplayPassInternal();
    // How many views, view rectangles and pixel rectangles wait for the next display pass.
    std::size_t queuedForDisplayInternal() const { return m_dirtyViews.size() + m_dirtyViewRects.size() + m_invalidPixels.size(); }

private:
    bool performButtonKeyEquivalent(const Event& event);
    bool m_inLiveResize = false;
    void ensurePeer();
    void applyFrame(const Rect& frame, bool animate);
    // Places the content view and the toolbar strip in the content rectangle.
    void layoutContentView();
    Rect contentViewFrame() const;
    // The toolbar's strip while it is shown.
    std::shared_ptr<View> shownToolbarStrip() const;
    double shownMenuBarHeight() const;
    // The trees events and drawing reach: the content view, then the shown strip.
    std::vector<std::shared_ptr<View>> rootViews() const;
    std::shared_ptr<View> hitTestRoots(Point locationInWindow) const;
    void dispatchMouse(const Event& event);
    void pointerDidLeave();
    void postNotification(const char* name);
    std::shared_ptr<View> keyViewCandidate(const std::shared_ptr<View>& from, bool forward);
    void presentNextSheet();

    Rect m_frame;
    unsigned m_styleMask;
    unsigned m_collectionBehavior = WindowCollectionBehavior::Default;
    std::shared_ptr<View> m_contentView;
    std::string m_title;
    WindowTitleVisibility m_titleVisibility = WindowTitleVisibility::Visible;
    bool m_titlebarTransparent = false;
    Color m_backgroundColor;
    bool m_opaque = true;
    bool m_hasShadow = true;
    bool m_movableByBackground = false;
    std::string m_identifier;
    long m_number;
    Size m_minSize;
    Size m_maxSize { 1e7, 1e7 };
    bool m_visible = false;
    bool m_closed = false;
    std::string m_autosaveName;
    std::shared_ptr<Toolbar> m_toolbar;
    std::shared_ptr<MenuBarView> m_menuBar;
    std::vector<std::shared_ptr<View>> m_overlays;
    std::weak_ptr<Responder> m_firstResponder;
    unsigned m_firstResponderGeneration = 0;
    bool m_firstResponderIsWindow = true;
    std::weak_ptr<View> m_initialFirstResponder;
    bool m_autorecalculatesKeyViewLoop = false;
    std::shared_ptr<TextView> m_fieldEditor;
    bool m_acceptsMouseMoved = false;
    bool m_ignoresMouse = false;
    Point m_lastMouse;
    // No motion has been seen in the window since the pointer was last outside it.
    bool m_pointerOutside = true;
    // An update of what is under the pointer is posted to the main queue.
    bool m_pointerUpdatePosted = false;
    bool m_pointerNeedsUpdate = false;
    void updatePointer();
    // The tracking areas the pointer was in at the last update, with their views.
    struct InsideArea {
        std::weak_ptr<View> view;
        std::weak_ptr<TrackingArea> area;
    };
    std::vector<InsideArea> m_insideAreas;
    std::weak_ptr<View> m_mouseDownView;
    std::weak_ptr<View> m_rightMouseDownView;
    double m_lastClickTime = -1e9;
    Point m_lastClickLocation;
    int m_clickCount = 0;
    bool m_cursorRectsValid = false;
    std::vector<std::shared_ptr<Window>> m_sheets;
    std::vector<std::pair<std::shared_ptr<Window>, std::function<void(long)>>> m_pendingSheets;
    std::function<void(long)> m_sheetCompletion;
    std::weak_ptr<Window> m_sheetParent;
    bool m_viewsNeedDisplay = true;
    // What the next display pass draws again.
    bool m_invalidAll = true;
    std::vector<std::weak_ptr<Object>> m_dirtyViews;
    std::vector<std::pair<std::weak_ptr<Object>, Rect>> m_dirtyViewRects;
    std::vector<Rect> m_invalidPixels;
    std::shared_ptr<Image> m_backing;
    // Where a view's tree is drawn in the kept image's pixels, if anywhere.
    std::optional<Rect> pixelExtentOf(const View& view, const std::optional<Rect>& part) const;
    // Paints the background and the trees into `cr`, whose user space is the image's pixels.
    void drawContent(cairo_t* cr, Size size, double scale, double pixelsWide, double pixelsHigh, DisplayPass* pass);
    std::weak_ptr<WindowDelegate> m_delegate;
    std::weak_ptr<WindowController> m_windowController;
    std::unique_ptr<WindowPeer> m_peer;
    std::optional<Rect> m_savedFrameBeforeFullScreen;
    unsigned m_frameAnimation = 0;
    // The running frame animation; stopped by the next one, at its end, and when the window
    // closes, so a clock that is never advanced does not keep it (and its clock) alive.
    std::shared_ptr<platform::dispatch::Timer> m_frameTimer;
    void stopFrameAnimation();
    void scheduleFrameStep(Rect from, Rect to, double duration, double start, platform::dispatch::TimePoint due, unsigned generation);
    // The autosaved frame set in the store but not yet flushed, and the wait for it to rest.
    bool m_frameFlushPending = false;
    // What the store held when last flushed or read: a frame moved and back is not written.
    std::optional<std::string> m_flushedFrameString;
    std::shared_ptr<platform::dispatch::Timer> m_frameRestTimer;
    std::optional<std::uint64_t> m_willTerminateObserver;
    void autosaveFrame();
    void armFrameRest();
    void flushAutosavedFrame();
};

} // namespace platform::ui
