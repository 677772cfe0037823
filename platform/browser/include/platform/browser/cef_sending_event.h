#pragma once

namespace platform::browser {

// What the browser asks of the application object: whether it is inside event dispatch.
class CrAppProtocol {
public:
    virtual bool isHandlingSendEvent() const = 0;

protected:
    ~CrAppProtocol() = default;
};

// The application object's side: event dispatch marks itself through this.
class CrAppControlProtocol : public CrAppProtocol {
public:
    virtual void setHandlingSendEvent(bool handlingSendEvent) = 0;

protected:
    ~CrAppControlProtocol() = default;
};

// Marks one event dispatch: remembers whether a dispatch was already under way, marks it,
// and puts the remembered value back at the end, so a nested dispatch leaves the mark to
// the outermost one.
class CefScopedSendingEvent final {
public:
    explicit CefScopedSendingEvent(CrAppControlProtocol& application)
        : m_application(application)
        , m_handling(application.isHandlingSendEvent())
    {
        m_application.setHandlingSendEvent(true);
    }
    ~CefScopedSendingEvent() { m_application.setHandlingSendEvent(m_handling); }
    CefScopedSendingEvent(const CefScopedSendingEvent&) = delete;
    CefScopedSendingEvent& operator=(const CefScopedSendingEvent&) = delete;

private:
    CrAppControlProtocol& m_application;
    bool m_handling;
};

} // namespace platform::browser

using platform::browser::CefScopedSendingEvent;
using platform::browser::CrAppControlProtocol;
using platform::browser::CrAppProtocol;
