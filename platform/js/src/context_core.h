#pragma once

#include "js_text.h"

#include <platform/foundation/property_value.h>

#include <JavaScriptCore/JavaScript.h>

namespace platform::js::detail {

// The context itself; values hold it so it outlives every handle into it.
struct ContextCore final {
    ContextCore() : context(JSGlobalContextCreate(nullptr)) {}
    ~ContextCore()
    {
        if (exception)
            JSValueUnprotect(context, exception);
        JSGlobalContextRelease(context);
    }
    ContextCore(const ContextCore&) = delete;
    ContextCore& operator=(const ContextCore&) = delete;

    // Keeps a thrown value as the pending exception; none thrown leaves the old one.
    void keepException(JSValueRef thrown)
    {
        if (!thrown)
            return;
        JSValueProtect(context, thrown);
        if (exception)
            JSValueUnprotect(context, exception);
        exception = thrown;
    }

    JSGlobalContextRef context;
    JSValueRef exception = nullptr;
};

// A thrown value as a native one; an object also gets its error fields by name.
foundation::PropertyValue exceptionAsPropertyValue(JSContextRef context, JSValueRef exception);

} // namespace platform::js::detail
