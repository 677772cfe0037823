#pragma once

#include <platform/ui/window.h>

namespace platform::ui {

// An auxiliary window: becomes key only when it needs to (a floating tool window) and never main.
class Panel : public Window {
public:
    static std::shared_ptr<Panel> create(Rect contentRect, unsigned styleMask = WindowStyleMask::Titled);
    Panel(Rect contentRect, unsigned styleMask);

    bool canBecomeMainWindow() const override { return false; }
    bool isFloatingPanel() const { return m_floating; }
    void setFloatingPanel(bool floating) { m_floating = floating; }
    bool becomesKeyOnlyIfNeeded() const { return m_keyOnlyIfNeeded; }
    void setBecomesKeyOnlyIfNeeded(bool value) { m_keyOnlyIfNeeded = value; }
    bool worksWhenModal() const { return m_worksWhenModal; }
    void setWorksWhenModal(bool value) { m_worksWhenModal = value; }

private:
    bool m_floating = false;
    bool m_keyOnlyIfNeeded = false;
    bool m_worksWhenModal = false;
};

} // namespace platform::ui
