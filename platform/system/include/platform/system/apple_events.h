#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::system {

// The event class and id of the event that hands the application a URL to open.
inline constexpr const char* kInternetEventClass = "GURL";
inline constexpr const char* kAEGetURL = "GURL";

// One event sent to the application, or the reply it may fill in.
struct AppleEventDescriptor {
    std::string eventClass;
    std::string eventID;
    // The direct-object parameter; none when the event has none or it is not text.
    std::optional<std::string> directObject;
};

using AppleEventHandler = std::function<void(const AppleEventDescriptor& event, AppleEventDescriptor& reply)>;

// Routes the events the system sends the application to the handler registered for their
// class and id. Here the only source is the process's arguments: a URL given on the
// command line (as a desktop entry's scheme handler passes it) arrives as a get-URL event.
// Handlers run on the thread that dispatches, the main thread in the application.
class AppleEventManager final {
public:
    static AppleEventManager& shared();

    // A later registration for the same class and id replaces the earlier one.
    void setEventHandler(const std::string& eventClass, const std::string& eventID, AppleEventHandler handler);
    void removeEventHandler(const std::string& eventClass, const std::string& eventID);
    bool hasEventHandler(const std::string& eventClass, const std::string& eventID) const;

    // Calls the handler of the event's class and id with the event and a fresh reply; false
    // when none is registered, and the event is dropped.
    bool dispatch(const AppleEventDescriptor& event);

    // Each argument after the program's path that begins with a URL scheme and ":" is sent
    // as a get-URL event, in order. Only the first call sends anything: a URL given at
    // launch is delivered once.
    void deliverLaunchURLs(const std::vector<std::string>& arguments);

    // Texts that begin with "scheme:" (a letter, then letters, digits, "+", "-" or ".").
    static bool beginsWithURLScheme(const std::string& text);

private:
    AppleEventManager() = default;

    mutable std::mutex m_mutex;
    std::map<std::pair<std::string, std::string>, AppleEventHandler> m_handlers;
    bool m_deliveredLaunchURLs = false;
};

} // namespace platform::system
