#pragma once

#include <platform/browser/cef_base.h>

namespace platform::browser {

class CefWebPluginInfo : public virtual CefBaseRefCounted {
public:
    virtual CefString GetName() = 0;
    virtual CefString GetPath() = 0;
    virtual CefString GetVersion() = 0;
    virtual CefString GetDescription() = 0;
};

class CefWebPluginInfoVisitor : public virtual CefBaseRefCounted {
public:
    // `count` is the plug-in's index; false stops the visit.
    virtual bool Visit(CefRefPtr<CefWebPluginInfo> info, int count, int total) = 0;
};

// Visits, on the main queue, the plug-ins the browser was started with: the plug-in
// bundle named by the switch "--ppapi-flash-path" (its "Contents/Info.plist" gives the
// name and description), with the version of "--ppapi-flash-version" or else of its
// "CFBundleVersion". A missing or unreadable bundle makes no visit at all.
void CefVisitWebPluginInfo(CefRefPtr<CefWebPluginInfoVisitor> visitor);

} // namespace platform::browser

using platform::browser::CefVisitWebPluginInfo;
using platform::browser::CefWebPluginInfo;
using platform::browser::CefWebPluginInfoVisitor;
