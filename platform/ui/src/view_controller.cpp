/*
 * Makes a controller's view on first use, keeps the parent and child links between controllers,
 * and turns window changes into appearance callbacks. view() runs loadView, which has the
 * interface builder make the view and hands it to setView, and then calls viewDidLoad. The
 * m_appeared flag is shared by the path for a view changing windows and the path for a window
 * shown or hidden, so the did-callbacks alternate whichever path runs first. Parents hold children
 * strongly, while children point back weakly.
 */
#include <platform/ui/view_controller.h>

#include <platform/ui/interface_builder.h>
#include <platform/ui/view.h>
#include <platform/ui/window.h>

#include <platform/base/assert.h>

#include <algorithm>

namespace platform::ui {

ViewController::ViewController() = default;
ViewController::ViewController(std::string builderName) : m_builderName(std::move(builderName)) {}
ViewController::~ViewController() = default;

std::shared_ptr<View> ViewController::view()
{
    // While m_loading is set, a loadView that itself calls view() gets null back instead of
    // starting a second load.
    if (!m_view && !m_loading) {
        m_loading = true;
        loadView();
        m_loading = false;
        KEVRA_ASSERT(m_view != nullptr, "loadView made no view");
        viewDidLoad();
    }
    return m_view;
}

void ViewController::setView(const std::shared_ptr<View>& view)
{
    if (m_view)
        m_view->setViewControllerInternal(nullptr);
    m_view = view;
    if (m_view)
        m_view->setViewControllerInternal(std::static_pointer_cast<ViewController>(shared_from_this()));
}

void ViewController::loadView()
{
    KEVRA_ASSERT(!m_builderName.empty(), "a view controller without an interface name must make its view in loadView");
    auto result = InterfaceBuilders::shared().build(m_builderName, shared_from_this());
    // A view already set while the build ran is kept in place of the one in the result.
    if (!m_view)
        setView(result.view);
}

void ViewController::viewDidLoad() {}
void ViewController::viewWillAppear() {}
void ViewController::viewDidAppear() {}
void ViewController::viewWillDisappear() {}
void ViewController::viewDidDisappear() {}
void ViewController::viewWillLayout() {}
void ViewController::viewDidLayout() {}
void ViewController::awakeFromBuild() {}

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child)
{
    insertChildViewController(child, m_children.size());
}

void ViewController::insertChildViewController(const std::shared_ptr<ViewController>& child, std::size_t index)
{
    if (!child || child.get() == this)
        return;
    // Leaving the old parent comes before the clamp, because a move within one parent shortens the
    // list. With children A, B, C, moving A to index 3 leaves two entries, so the index becomes 2
    // and A lands last.
    child->removeFromParentViewController();
    index = std::min(index, m_children.size());
    m_children.insert(m_children.begin() + static_cast<long>(index), child);
    child->m_parent = std::static_pointer_cast<ViewController>(shared_from_this());
}

void ViewController::removeChildViewControllerAtIndex(std::size_t index)
{
    if (index >= m_children.size())
        return;
    m_children[index]->m_parent.reset();
    m_children.erase(m_children.begin() + static_cast<long>(index));
}

void ViewController::removeFromParentViewController()
{
    auto parent = m_parent.lock();
    if (!parent)
        return;
    auto& list = parent->m_children;
    auto it = std::find_if(list.begin(), list.end(), [this](auto& c) { return c.get() == this; });
    if (it != list.end())
        parent->removeChildViewControllerAtIndex(static_cast<std::size_t>(it - list.begin()));
}

std::shared_ptr<Responder> ViewController::nextResponder() const
{
    if (auto explicitNext = Responder::nextResponder())
        return explicitNext;
    if (!m_view)
        return nullptr;
    if (auto parent = m_view->superview())
        return parent;
    if (auto window = m_view->window(); window && window->contentView() == m_view)
        return window;
    return nullptr;
}

void ViewController::viewWillMoveToWindow(bool visible)
{
    if (m_appeared) {
        viewWillDisappear();
    } else if (visible) {
        viewWillAppear();
    }
}

void ViewController::viewDidMoveToWindow(bool visible)
{
    // The window's real state decides here, not the argument, so a repeated call sends no second
    // callback.
    bool inVisibleWindow = m_view && m_view->window() && m_view->window()->isVisible();
    (void)visible;
    if (m_appeared && !inVisibleWindow) {
        m_appeared = false;
        viewDidDisappear();
    } else if (!m_appeared && inVisibleWindow) {
        m_appeared = true;
        viewDidAppear();
    }
}

void ViewController::windowVisibilityChanged(bool visible, bool did)
{
    // The first phase leaves m_appeared alone. The second phase changes it before the callback
    // runs.
    if (!did) {
        if (visible && !m_appeared)
            viewWillAppear();
        else if (!visible && m_appeared)
            viewWillDisappear();
        return;
    }
    if (visible && !m_appeared) {
        m_appeared = true;
        viewDidAppear();
    } else if (!visible && m_appeared) {
        m_appeared = false;
        viewDidDisappear();
    }
}

} // namespace platform::ui
