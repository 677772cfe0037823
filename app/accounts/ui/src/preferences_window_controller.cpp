#include <app/accounts/ui/preferences_window_controller.h>

#include <platform/base/assert.h>
#include <platform/ui/interface_builder.h>

#include <algorithm>
#include <limits>
#include <mutex>

namespace ui = platform::ui;

namespace {

ui::BuildResult buildPreferencesWindow(QVPreferencesWindowController& owner)
{
    auto window = ui::Window::create({ 0, 0, 500, 300 }, ui::WindowStyleMask::Titled | ui::WindowStyleMask::Closable);
    auto toolbar = ui::Toolbar::create("QVPreferencesToolbar");
    window->setToolbar(toolbar);
    owner.setToolbar(toolbar);
    return { nullptr, window, {} };
}

} // namespace

void QVRegisterPreferencesInterfaces()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ui::InterfaceBuilders::shared().addFor<QVPreferencesWindowController>(QVPreferencesWindowController::kInterfaceName, buildPreferencesWindow);
    });
}

std::shared_ptr<QVPreferencesWindowController> QVPreferencesWindowController::create(std::shared_ptr<platform::foundation::UserDefaults> userDefaults)
{
    return std::make_shared<QVPreferencesWindowController>(std::move(userDefaults));
}

QVPreferencesWindowController::QVPreferencesWindowController(std::shared_ptr<platform::foundation::UserDefaults> userDefaults)
    : ui::WindowController(kInterfaceName)
    , m_userDefaults(userDefaults ? std::move(userDefaults) : platform::foundation::UserDefaults::standard())
{
    QVRegisterPreferencesInterfaces();
}

void QVPreferencesWindowController::setViewControllers(std::vector<Pane> viewControllers)
{
    m_viewControllers = std::move(viewControllers);
    m_toolbarItemIdentifiers.clear();
    for (const auto& pane : m_viewControllers)
        m_toolbarItemIdentifiers.push_back(pane->identifier());
}

QVPreferencesWindowController::Pane QVPreferencesWindowController::viewControllerForIdentifier(const std::string& identifier) const
{
    for (const auto& pane : m_viewControllers)
        if (pane->identifier() == identifier)
            return pane;
    return nullptr;
}

void QVPreferencesWindowController::windowDidLoad()
{
    ui::WindowController::windowDidLoad();
    KEVRA_ASSERT(!m_viewControllers.empty(), "self.viewControllers.count > 0");
    window()->setDelegate(std::dynamic_pointer_cast<ui::WindowDelegate>(shared_from_this()));
    if (m_toolbar)
        m_toolbar->setDelegate(std::dynamic_pointer_cast<ui::ToolbarDelegate>(shared_from_this()));
    Pane pane;
    if (auto stored = m_userDefaults->stringForKey(kSelectedViewKey))
        pane = viewControllerForIdentifier(*stored);
    setSelectedViewController(pane ? pane : m_viewControllers.front());
    if (m_toolbar)
        m_toolbar->setVisible(false);
    // The window is made at the screen's corner; it first shows where a desktop puts a new window.
    window()->center();
    // Escape closes the window as its close button does; showing it again opens it again.
    std::weak_ptr<ui::Window> weakWindow = window();
    setActionHandler("cancelOperation:", [weakWindow](const std::shared_ptr<ui::Object>& sender) {
        if (auto shown = weakWindow.lock())
            shown->performClose(sender);
    });
}

void QVPreferencesWindowController::setSelectedViewController(const Pane& controller)
{
    KEVRA_ASSERT(controller, "aController");
    if (controller == m_selectedViewController)
        return;
    auto window = this->window();
    if (m_selectedViewController) {
        window->setContentView(std::make_shared<ui::View>(ui::Rect { { 0, 0 }, window->frame().size }));
        m_selectedViewController.reset();
    }
    window->setTitle(controller->toolbarItemLabel());
    if (m_toolbar)
        m_toolbar->setSelectedItemIdentifier(controller->identifier());
    m_userDefaults->setObjectForKey(controller->identifier(), kSelectedViewKey);
    (void)m_userDefaults->synchronize();

    auto view = controller->paneView();
    auto bounds = view->bounds();
    // Keeps the window's left and top edges: it grows or shrinks downwards and to the right.
    auto current = window->frame();
    auto frame = window->frameRectForContentRect(bounds);
    frame.origin.x = current.origin.x + frame.origin.x;
    frame.origin.y = current.origin.y + current.size.height - frame.size.height;
    unsigned mask = view->autoresizingMask();
    bool flexibleWidth = (mask & ui::AutoresizingMask::WidthSizable) != 0;
    bool flexibleHeight = (mask & ui::AutoresizingMask::HeightSizable) != 0;
    constexpr double unlimited = std::numeric_limits<double>::max();
    window->setContentMinSize(bounds.size);
    window->setContentMaxSize({ flexibleWidth ? unlimited : bounds.size.width, flexibleHeight ? unlimited : bounds.size.height });
    m_showsResizeIndicator = flexibleWidth || flexibleHeight;
    window->setFrame(frame, true, window->isVisible());

    m_selectedViewController = controller;
    window->setContentView(view);
    window->recalculateKeyViewLoop();
    if (window->firstResponder() == window)
        window->makeFirstResponder(controller->initialKeyView());
}

void QVPreferencesWindowController::toolbarItemDidClick(ui::ToolbarItem& item)
{
    if (auto pane = viewControllerForIdentifier(item.itemIdentifier()))
        setSelectedViewController(pane);
}

const std::vector<std::string>& QVPreferencesWindowController::checkedIdentifiers() const
{
    KEVRA_ASSERT(!m_toolbarItemIdentifiers.empty(), "self.toolbarItemIdentifiers.count > 0");
    return m_toolbarItemIdentifiers;
}

std::vector<std::string> QVPreferencesWindowController::toolbarAllowedItemIdentifiers(ui::Toolbar&)
{
    return checkedIdentifiers();
}

std::vector<std::string> QVPreferencesWindowController::toolbarDefaultItemIdentifiers(ui::Toolbar&)
{
    return checkedIdentifiers();
}

std::vector<std::string> QVPreferencesWindowController::toolbarSelectableItemIdentifiers(ui::Toolbar&)
{
    return checkedIdentifiers();
}

std::shared_ptr<ui::ToolbarItem> QVPreferencesWindowController::toolbarItemForItemIdentifierWillBeInsertedIntoToolbar(ui::Toolbar&,
    const std::string& identifier, bool)
{
    const auto& identifiers = checkedIdentifiers();
    auto found = std::find(identifiers.begin(), identifiers.end(), identifier);
    KEVRA_ASSERT(found != identifiers.end(), "controllerIndex != NSNotFound");
    const auto& pane = m_viewControllers[static_cast<std::size_t>(found - identifiers.begin())];
    auto item = ui::ToolbarItem::create(identifier);
    item->setImage(pane->toolbarItemImage());
    item->setLabel(pane->toolbarItemLabel());
    std::weak_ptr<QVPreferencesWindowController> weak = weakAs<QVPreferencesWindowController>();
    item->setOnAction([weak](ui::ToolbarItem& clicked) {
        if (auto self = weak.lock())
            self->toolbarItemDidClick(clicked);
    });
    return item;
}
