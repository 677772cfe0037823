#pragma once

#include <optional>
#include <sys/types.h>

namespace platform::browser {

inline constexpr const char* kBrowserErrorDomain = "CefBrowserErrorDomain";

enum BrowserErrorCode : long {
    // The browser process is not running, or the browser has closed.
    BrowserUnavailable = -1,
    // The browser did not answer in time.
    BrowserTimedOut = -2,
    // The page's script threw.
    BrowserScriptException = -3,
    // The browser refused a command.
    BrowserProtocolError = -4,
    // The browser process could not be started.
    BrowserLaunchFailed = -5,
};

// The running browser process, for diagnostics and for tests that end it.
std::optional<pid_t> browserProcessId();

} // namespace platform::browser
