/*
 * Lets the dashboard ask for a kevra's details through an abstract router, so callers need not
 * know that the one implemented here only remembers its delegate and shows nothing.
 */
#pragma once

#include <app/container/service_key.h>

#include <platform/ui/view_controller.h>

#include <memory>
#include <string>

// A forward declaration is enough while kevras only pass through as shared pointers; code that
// reads one needs its full definition.
class QVKevra;

class DetailRouterDelegate {
public:
    virtual ~DetailRouterDelegate() = default;
};

class DetailRouterProtocol {
public:
    virtual ~DetailRouterProtocol() = default;
    virtual std::shared_ptr<DetailRouterDelegate> delegate() const = 0;
    virtual void setDelegate(const std::shared_ptr<DetailRouterDelegate>& delegate) = 0;
    virtual void presentKevra(const std::shared_ptr<const QVKevra>& kevra, const std::string& backButtonTitle) = 0;
    virtual void removeViewIfNeeded() = 0;
};

// This system shows no kevra details: the router ignores what it is asked.
class QD6DetailRouter final : public DetailRouterProtocol {
public:
    // Null when no delegate was set or it has since been destroyed.
    std::shared_ptr<DetailRouterDelegate> delegate() const override { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<DetailRouterDelegate>& delegate) override { m_delegate = delegate; }
    void presentKevra(const std::shared_ptr<const QVKevra>&, const std::string&) override {}
    void removeViewIfNeeded() override {}

private:
    // Weak because the dashboard router owns its detail router and is also its delegate; a shared
    // pointer would form a cycle that keeps both alive.
    std::weak_ptr<DetailRouterDelegate> m_delegate;
};

// The detail view: an empty view.
class DetailViewController final : public platform::ui::ViewController {
public:
    void loadView() override { setView(platform::ui::View::create()); }
};

KEVRA_SERVICE_KEY(DetailRouterProtocol, "DetailRouterProtocol");
KEVRA_SERVICE_KEY(QD6DetailRouter, "QD6DetailRouter");
KEVRA_SERVICE_KEY(DetailViewController, "DetailViewController");
