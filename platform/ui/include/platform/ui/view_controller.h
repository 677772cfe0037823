#pragma once

#include <platform/ui/geometry.h>
#include <platform/ui/responder.h>

#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

class View;

// Owns one view, made on first request: from the interface builder of `builderName` (with the
// controller as owner) or by an override of `loadView`. Appearance hooks run when the view
// enters or leaves a visible window. The controller sits in the responder chain after its view.
class ViewController : public Responder {
public:
    ViewController();
    explicit ViewController(std::string builderName);
    ~ViewController() override;

    std::shared_ptr<View> view();
    void setView(const std::shared_ptr<View>& view);
    bool isViewLoaded() const { return m_view != nullptr; }
    void loadViewIfNeeded() { view(); }
    const std::string& builderName() const { return m_builderName; }
    const std::string& title() const { return m_title; }
    void setTitle(std::string title) { m_title = std::move(title); }

    virtual void loadView();
    virtual void viewDidLoad();
    virtual void viewWillAppear();
    virtual void viewDidAppear();
    virtual void viewWillDisappear();
    virtual void viewDidDisappear();
    virtual void viewWillLayout();
    virtual void viewDidLayout();
    virtual void awakeFromBuild();

    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return m_children; }
    void addChildViewController(const std::shared_ptr<ViewController>& child);
    void insertChildViewController(const std::shared_ptr<ViewController>& child, std::size_t index);
    void removeChildViewControllerAtIndex(std::size_t index);
    void removeFromParentViewController();
    std::shared_ptr<ViewController> parentViewController() const { return m_parent.lock(); }

    std::shared_ptr<Responder> nextResponder() const override;

    // Internal: the view reports its window changes.
    void viewWillMoveToWindow(bool visible);
    void viewDidMoveToWindow(bool visible);
    void windowVisibilityChanged(bool visible, bool did);

private:
    std::string m_builderName;
    std::string m_title;
    std::shared_ptr<View> m_view;
    bool m_loading = false;
    bool m_appeared = false;
    std::vector<std::shared_ptr<ViewController>> m_children;
    std::weak_ptr<ViewController> m_parent;
};

} // namespace platform::ui
