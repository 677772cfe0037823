/*
 * Routes events to handlers registered under the pair of event class and event ID, and turns URLs
 * among the launch arguments into such events. The handler table and the launch flag share one
 * mutex, which is let go before a handler runs. Handlers must be registered before the launch URLs
 * are delivered, since an event without a handler is dropped.
 */
#include <platform/system/apple_events.h>

#include <cctype>

namespace platform::system {

AppleEventManager& AppleEventManager::shared()
{
    static AppleEventManager manager;
    return manager;
}

void AppleEventManager::setEventHandler(const std::string& eventClass, const std::string& eventID, AppleEventHandler handler)
{
    std::lock_guard guard(m_mutex);
    m_handlers[{ eventClass, eventID }] = std::move(handler);
}

void AppleEventManager::removeEventHandler(const std::string& eventClass, const std::string& eventID)
{
    std::lock_guard guard(m_mutex);
    m_handlers.erase({ eventClass, eventID });
}

bool AppleEventManager::hasEventHandler(const std::string& eventClass, const std::string& eventID) const
{
    std::lock_guard guard(m_mutex);
    return m_handlers.count({ eventClass, eventID }) != 0;
}

// True means a handler ran, not that it succeeded; the reply it fills in is discarded.
bool AppleEventManager::dispatch(const AppleEventDescriptor& event)
{
    AppleEventHandler handler;
    {
        std::lock_guard guard(m_mutex);
        auto found = m_handlers.find({ event.eventClass, event.eventID });
        if (found == m_handlers.end() || !found->second)
            return false;
        handler = found->second;
    }
    // Outside the lock: a handler may register or remove handlers.
    AppleEventDescriptor reply { event.eventClass, event.eventID, std::nullopt };
    handler(event, reply);
    return true;
}

bool AppleEventManager::beginsWithURLScheme(const std::string& text)
{
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0])))
        return false;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == ':')
            return true;
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return false;
}

void AppleEventManager::deliverLaunchURLs(const std::vector<std::string>& arguments)
{
    {
        std::lock_guard guard(m_mutex);
        if (m_deliveredLaunchURLs)
            return;
        // Set before dispatching, so a second call delivers nothing, even with other arguments.
        m_deliveredLaunchURLs = true;
    }
    // Starts at 1 because the first argument is the executable's path.
    for (std::size_t i = 1; i < arguments.size(); ++i)
        if (beginsWithURLScheme(arguments[i]))
            dispatch({ kInternetEventClass, kAEGetURL, arguments[i] });
}

} // namespace platform::system
