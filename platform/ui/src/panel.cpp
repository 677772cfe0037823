/*
 * Creates a panel ready for use, registered with the shared application and given a content view
 * that starts at the origin and fills the content size.
 */
#include <platform/ui/application.h>
#include <platform/ui/panel.h>
#include <platform/ui/view.h>

namespace platform::ui {

Panel::Panel(Rect contentRect, unsigned styleMask) : Window(contentRect, styleMask) {}

std::shared_ptr<Panel> Panel::create(Rect contentRect, unsigned styleMask)
{
    auto panel = std::make_shared<Panel>(contentRect, styleMask);
    Application::shared()->addWindow(panel);
    panel->setContentView(View::create({ {}, contentRect.size }));
    return panel;
}

} // namespace platform::ui
