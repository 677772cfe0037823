#pragma once

#include "javascriptcore.h"
#include "js_text.h"

#include <platform/foundation/property_value.h>

namespace platform::js::detail {

// The context itself; values hold it so it outlives every handle into it. When JavaScriptCore
// could not be loaded there is no context: every call fails as a throwing one would, with the
// load failure as its exception, and values made here are undefined.
struct ContextCore final {
    ContextCore()
        : context(loadJavaScriptCore() ? jsc().JSGlobalContextCreate(nullptr) : nullptr)
    {
    }
    ~ContextCore()
    {
        if (!context)
            return;
        if (exception)
            jsc().JSValueUnprotect(context, exception);
        jsc().JSGlobalContextRelease(context);
    }
    ContextCore(const ContextCore&) = delete;
    ContextCore& operator=(const ContextCore&) = delete;

    bool loaded() const { return context != nullptr; }

    void protect(JSValueRef value) const
    {
        if (context && value)
            jsc().JSValueProtect(context, value);
    }
    void unprotect(JSValueRef value) const
    {
        if (context && value)
            jsc().JSValueUnprotect(context, value);
    }

    // Keeps a thrown value as the pending exception; none thrown leaves the old one.
    void keepException(JSValueRef thrown)
    {
        if (!thrown)
            return;
        protect(thrown);
        unprotect(exception);
        exception = thrown;
    }

    JSGlobalContextRef context;
    JSValueRef exception = nullptr;
    // Without a context: whether a call failed since the last clearException.
    bool loadFailurePending = false;
};

// A thrown value as a native one; an object also gets its error fields by name.
foundation::PropertyValue exceptionAsPropertyValue(JSContextRef context, JSValueRef exception);

} // namespace platform::js::detail
