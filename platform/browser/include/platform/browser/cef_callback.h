#pragma once

#include <platform/browser/cef_base.h>

namespace platform::browser {

// Resumes or abandons a request a resource handler took. Callable on any thread; only the
// first call counts.
class CefCallback : public virtual CefBaseRefCounted {
public:
    virtual void Continue() = 0;
    virtual void Cancel() = 0;
};

} // namespace platform::browser

using platform::browser::CefCallback;
