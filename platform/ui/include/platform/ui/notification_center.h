#pragma once

#include <platform/reactive/notification_center.h>
#include <platform/ui/observation.h>

#include <any>
#include <map>
#include <memory>
#include <string>

namespace platform::ui {

using UserInfo = std::map<std::string, std::any>;

struct Notification {
    std::string name;
    std::shared_ptr<Object> object;
    UserInfo userInfo;

    // The integer under `key`, whatever integral type it was stored as; `fallback` otherwise.
    long integerValue(const std::string& key, long fallback = 0) const;
};

// Names posted by this layer, as the application code knows them.
namespace notifications {
inline constexpr const char* WindowDidBecomeKey = "NSWindowDidBecomeKeyNotification";
inline constexpr const char* WindowDidResignKey = "NSWindowDidResignKeyNotification";
inline constexpr const char* WindowDidBecomeMain = "NSWindowDidBecomeMainNotification";
inline constexpr const char* WindowDidResignMain = "NSWindowDidResignMainNotification";
inline constexpr const char* WindowDidResize = "NSWindowDidResizeNotification";
inline constexpr const char* WindowDidMove = "NSWindowDidMoveNotification";
inline constexpr const char* WindowWillClose = "NSWindowWillCloseNotification";
inline constexpr const char* WindowWillEnterFullScreen = "NSWindowWillEnterFullScreenNotification";
inline constexpr const char* WindowDidEnterFullScreen = "NSWindowDidEnterFullScreenNotification";
inline constexpr const char* WindowWillExitFullScreen = "NSWindowWillExitFullScreenNotification";
inline constexpr const char* WindowDidExitFullScreen = "NSWindowDidExitFullScreenNotification";
inline constexpr const char* WindowDidChangeBackingProperties = "NSWindowDidChangeBackingPropertiesNotification";
// Posted by the parent window as a sheet begins (a queued sheet when its turn comes) and ends.
inline constexpr const char* WindowWillBeginSheet = "NSWindowWillBeginSheetNotification";
inline constexpr const char* WindowDidEndSheet = "NSWindowDidEndSheetNotification";
// Posted by a document once it has closed and left its controller; the object is the document.
inline constexpr const char* DocumentDidClose = "DocumentDidCloseNotification";
inline constexpr const char* ApplicationWillFinishLaunching = "NSApplicationWillFinishLaunchingNotification";
inline constexpr const char* ApplicationDidFinishLaunching = "NSApplicationDidFinishLaunchingNotification";
inline constexpr const char* ApplicationDidBecomeActive = "NSApplicationDidBecomeActiveNotification";
inline constexpr const char* ApplicationDidResignActive = "NSApplicationDidResignActiveNotification";
inline constexpr const char* ApplicationWillTerminate = "NSApplicationWillTerminateNotification";
inline constexpr const char* ViewFrameDidChange = "NSViewFrameDidChangeNotification";
inline constexpr const char* ViewBoundsDidChange = "NSViewBoundsDidChangeNotification";
inline constexpr const char* ControlTextDidBeginEditing = "NSControlTextDidBeginEditingNotification";
inline constexpr const char* ControlTextDidChange = "NSControlTextDidChangeNotification";
inline constexpr const char* ControlTextDidEndEditing = "NSControlTextDidEndEditingNotification";
inline constexpr const char* TextDidBeginEditing = "NSTextDidBeginEditingNotification";
inline constexpr const char* TextDidChange = "NSTextDidChangeNotification";
inline constexpr const char* TextDidEndEditing = "NSTextDidEndEditingNotification";
inline constexpr const char* MenuDidBeginTracking = "NSMenuDidBeginTrackingNotification";
inline constexpr const char* MenuDidEndTracking = "NSMenuDidEndTrackingNotification";
inline constexpr const char* ScrollViewWillStartLiveScroll = "NSScrollViewWillStartLiveScrollNotification";
inline constexpr const char* ScrollViewDidLiveScroll = "NSScrollViewDidLiveScrollNotification";
inline constexpr const char* ScrollViewDidEndLiveScroll = "NSScrollViewDidEndLiveScrollNotification";
inline constexpr const char* OutlineViewItemDidExpand = "NSOutlineViewItemDidExpandNotification";
inline constexpr const char* OutlineViewItemDidCollapse = "NSOutlineViewItemDidCollapseNotification";
inline constexpr const char* TableViewSelectionDidChange = "NSTableViewSelectionDidChangeNotification";
inline constexpr const char* OutlineViewSelectionDidChange = "NSOutlineViewSelectionDidChangeNotification";
inline constexpr const char* SplitViewDidResizeSubviews = "NSSplitViewDidResizeSubviewsNotification";
} // namespace notifications

// User-info keys.
inline constexpr const char* TextMovementKey = "NSTextMovement";
inline constexpr const char* FieldEditorKey = "NSFieldEditor";

// The platform's text movement codes carried under "NSTextMovement".
namespace TextMovement {
inline constexpr long Other = 0, Return = 16, Tab = 17, Backtab = 18, Left = 19, Right = 20, Up = 21, Down = 22, Cancel = 23;
}

// This layer's notifications go through the process's one centre, platform/reactive's
// `NotificationCenter::defaultCenter()`: delivered there on the posting thread (the main
// thread in this layer), with the object held as a std::shared_ptr<Object> and known by
// its identity, so observers can restrict themselves to one window, view or control.
void postNotification(const Notification& notification);
void postNotification(const std::string& name, const std::shared_ptr<Object>& object, UserInfo userInfo = {});

// The centre's notification as this layer's value; the object is null when it was not
// posted by this layer.
Notification notificationFromCentre(const platform::reactive::Notification& notification);

} // namespace platform::ui
