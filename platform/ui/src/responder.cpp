/*
 * Passes input events and named actions along a chain of responders, each holding a weak link to
 * the next. dispatchEvent picks the handler for an event's type, and the handlers here just hand
 * the event on, so it travels until an override keeps it or the chain ends. Actions are looked up
 * by name in a responder's own m_actions, then in those further along.
 */
#include <platform/ui/responder.h>

namespace platform::ui {

Responder::Responder() = default;
Responder::~Responder() = default;

std::shared_ptr<Responder> Responder::nextResponder() const
{
    // Null when none was set or the next responder is gone; callers take either as the end of the
    // chain.
    return m_next.lock();
}

void Responder::setNextResponder(const std::shared_ptr<Responder>& next)
{
    m_next = next;
    // Records what was set, not what is alive: the flag stays true if the next responder is
    // destroyed later.
    m_hasExplicitNext = next != nullptr;
}

// Each generated handler holds the next responder in a shared_ptr for the length of the call, so
// it can't be destroyed midway.
#define FORWARD(method)                              \
    void Responder::method(const Event& event)      \
    {                                                \
        if (auto next = nextResponder())             \
            next->method(event);                     \
    }
FORWARD(mouseDown)
FORWARD(mouseUp)
FORWARD(mouseDragged)
FORWARD(mouseMoved)
FORWARD(mouseEntered)
FORWARD(mouseExited)
FORWARD(rightMouseDown)
FORWARD(rightMouseUp)
FORWARD(rightMouseDragged)
FORWARD(otherMouseDown)
FORWARD(otherMouseUp)
FORWARD(otherMouseDragged)
FORWARD(scrollWheel)
FORWARD(keyDown)
FORWARD(keyUp)
FORWARD(flagsChanged)
FORWARD(cursorUpdate)
#undef FORWARD

bool Responder::performKeyEquivalent(const Event&)
{
    return false;
}

void Responder::setActionHandler(const std::string& action, ActionHandler handler)
{
    // An empty handler removes the entry, since respondsToAction goes by the key alone.
    if (handler)
        m_actions[action] = std::move(handler);
    else
        m_actions.erase(action);
}

bool Responder::respondsToAction(const std::string& action) const
{
    return m_actions.count(action) != 0;
}

void Responder::performAction(const std::string& action, const std::shared_ptr<Object>& sender)
{
    auto it = m_actions.find(action);
    if (it != m_actions.end()) {
        auto handler = it->second; // the handler may replace itself
        handler(sender);
    }
}

bool Responder::tryToPerform(const std::string& action, const std::shared_ptr<Object>& sender)
{
    // shared_from_this needs a shared_ptr owner, so this can't be called from a constructor.
    auto self = std::static_pointer_cast<Responder>(shared_from_this());
    for (auto responder = self; responder; responder = responder->nextResponder()) {
        if (responder->respondsToAction(action)) {
            responder->performAction(action, sender);
            return true;
        }
    }
    return false;
}

void Responder::doCommandBySelector(const std::string& selector)
{
    if (respondsToAction(selector)) {
        // The sender is the responder that handles the command, not the one first asked, because
        // each step along the chain calls this method anew.
        performAction(selector, shared_from_this());
        return;
    }
    if (auto next = nextResponder())
        next->doCommandBySelector(selector);
}

bool Responder::validateMenuItem(const MenuItem&)
{
    return true;
}

void Responder::dispatchEvent(const Event& event)
{
    switch (event.type()) {
    case EventType::LeftMouseDown: mouseDown(event); break;
    case EventType::LeftMouseUp: mouseUp(event); break;
    case EventType::LeftMouseDragged: mouseDragged(event); break;
    case EventType::RightMouseDown: rightMouseDown(event); break;
    case EventType::RightMouseUp: rightMouseUp(event); break;
    case EventType::RightMouseDragged: rightMouseDragged(event); break;
    case EventType::OtherMouseDown: otherMouseDown(event); break;
    case EventType::OtherMouseUp: otherMouseUp(event); break;
    case EventType::OtherMouseDragged: otherMouseDragged(event); break;
    case EventType::MouseMoved: mouseMoved(event); break;
    case EventType::MouseEntered: mouseEntered(event); break;
    case EventType::MouseExited: mouseExited(event); break;
    case EventType::ScrollWheel: scrollWheel(event); break;
    case EventType::KeyDown: keyDown(event); break;
    case EventType::KeyUp: keyUp(event); break;
    case EventType::FlagsChanged: flagsChanged(event); break;
    case EventType::CursorUpdate: cursorUpdate(event); break;
    default: break;
    }
}

} // namespace platform::ui
