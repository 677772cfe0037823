#pragma once

#include <platform/ui/event.h>
#include <platform/ui/observation.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace platform::ui {

class Menu;
class MenuItem;

// A link of the responder chain. Events a responder does not handle go to its next
// responder; actions, named by the platform's selector strings ("copy:", "renameMenuItem:"),
// go to the first responder along the chain that answers them. A view's next responder is its
// view controller, if any, then its superview; the content view's is its window, then the
// window's delegate, then the application and its delegate.
class Responder : public Object {
public:
    using ActionHandler = std::function<void(const std::shared_ptr<Object>& sender)>;

    Responder();
    ~Responder() override;

    virtual std::shared_ptr<Responder> nextResponder() const;
    void setNextResponder(const std::shared_ptr<Responder>& next);

    virtual bool acceptsFirstResponder() const { return false; }
    virtual bool becomeFirstResponder() { return true; }
    virtual bool resignFirstResponder() { return true; }

    virtual void mouseDown(const Event& event);
    virtual void mouseUp(const Event& event);
    virtual void mouseDragged(const Event& event);
    virtual void mouseMoved(const Event& event);
    virtual void mouseEntered(const Event& event);
    virtual void mouseExited(const Event& event);
    virtual void rightMouseDown(const Event& event);
    virtual void rightMouseUp(const Event& event);
    virtual void rightMouseDragged(const Event& event);
    virtual void otherMouseDown(const Event& event);
    virtual void otherMouseUp(const Event& event);
    virtual void otherMouseDragged(const Event& event);
    virtual void scrollWheel(const Event& event);
    virtual void keyDown(const Event& event);
    virtual void keyUp(const Event& event);
    virtual void flagsChanged(const Event& event);
    virtual void cursorUpdate(const Event& event);
    virtual bool performKeyEquivalent(const Event& event);

    // Actions. Subclasses answer either by registering a handler or by overriding the two
    // virtual functions.
    void setActionHandler(const std::string& action, ActionHandler handler);
    virtual bool respondsToAction(const std::string& action) const;
    virtual void performAction(const std::string& action, const std::shared_ptr<Object>& sender);
    // Performs the action here or on the first responder after this one that answers it.
    bool tryToPerform(const std::string& action, const std::shared_ptr<Object>& sender);
    // Text commands of key bindings ("insertNewline:", "cancelOperation:", "moveLeft:"):
    // performed here when answered, else passed along the chain.
    virtual void doCommandBySelector(const std::string& selector);
    // Whether a menu item of this action should be enabled; the default answers true.
    virtual bool validateMenuItem(const MenuItem& item);

    // Dispatches a mouse or key event to the matching handler above.
    void dispatchEvent(const Event& event);

private:
    std::weak_ptr<Responder> m_next;
    bool m_hasExplicitNext = false;
    std::map<std::string, ActionHandler> m_actions;
};

} // namespace platform::ui
