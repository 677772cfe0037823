/*
 * Ties a window to its controller and puts off building the window until it is asked for. A
 * controller made from a name runs windowWillLoad, the build and windowDidLoad inside the first
 * window() call, while one made from a window skips that path. showWindow and
 * setContentViewController go through window() and so can start the build; close and setDocument
 * look at m_window directly and do not.
 */
#include <platform/ui/window_controller.h>

#include <platform/ui/interface_builder.h>
#include <platform/ui/view.h>
#include <platform/ui/view_controller.h>
#include <platform/ui/window.h>

#include <platform/base/assert.h>

namespace platform::ui {

WindowController::WindowController(std::string builderName) : m_builderName(std::move(builderName)) {}
WindowController::WindowController(const std::shared_ptr<Window>& window) : m_window(window) {}
WindowController::~WindowController() = default;

std::shared_ptr<Window> WindowController::window()
{
    // m_loading stops recursion: a hook or builder that calls window() during the build gets the
    // current m_window, possibly still null, instead of starting a second build.
    if (!m_window && !m_loading) {
        m_loading = true;
        windowWillLoad();
        loadWindow();
        m_loading = false;
        KEVRA_ASSERT(m_window != nullptr, "the interface made no window");
        m_window->setWindowController(std::static_pointer_cast<WindowController>(shared_from_this()));
        windowDidLoad();
    }
    return m_window;
}

void WindowController::setWindow(const std::shared_ptr<Window>& window)
{
    m_window = window;
    if (m_window)
        m_window->setWindowController(std::static_pointer_cast<WindowController>(shared_from_this()));
}

void WindowController::loadWindow()
{
    auto result = InterfaceBuilders::shared().build(m_builderName, shared_from_this());
    // A window that the build already assigned through setWindow stays; the returned one only
    // fills a gap.
    if (!m_window)
        m_window = result.window;
}

void WindowController::windowWillLoad() {}
void WindowController::windowDidLoad() {}
void WindowController::awakeFromBuild() {}

void WindowController::showWindow(const std::shared_ptr<Object>& sender)
{
    if (auto w = window())
        w->makeKeyAndOrderFront(sender);
}

void WindowController::close()
{
    if (m_window)
        m_window->close();
}

void WindowController::setDocument(const std::shared_ptr<Document>& document)
{
    m_document = document;
    // A window given to the constructor learns its controller here, once the controller is shared.
    if (m_window && !m_window->windowController())
        m_window->setWindowController(std::static_pointer_cast<WindowController>(shared_from_this()));
}

void WindowController::setContentViewController(const std::shared_ptr<ViewController>& controller)
{
    m_contentViewController = controller;
    if (controller)
        window()->setContentView(controller->view());
}

} // namespace platform::ui
