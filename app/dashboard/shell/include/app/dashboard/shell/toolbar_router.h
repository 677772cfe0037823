#pragma once

#include <app/analytics/dashboard_event_delegates.h>
#include <app/dashboard/list/list_command_factory.h>
#include <app/dashboard/shell/dashboard_context.h>
#include <app/dashboard/shell/system_upgrade_needed_dialog_controller.h>
#include <app/dashboard/shell/toolbar_manager.h>
#include <app/foundation/environment/login_manager_protocol.h>

#include <platform/reactive/notification_center.h>
#include <platform/ui/view_controller.h>

#include <any>
#include <memory>
#include <optional>
#include <string>

class QVButton;
class QVSearchField;

namespace platform::ui {
class Button;
class ImageView;
class MenuItem;
class PopUpButton;
class Window;
} // namespace platform::ui

// What the toolbar's views show.
struct ToolbarViewState {
    bool isToolbarVisible = false;
    // The local kevras location is active; picks the create button's title.
    bool isCreatingAsLocalOnly = false;
    // The signed-in user's e-mail address.
    std::string accountMenuButtonTitle;
    bool operator==(const ToolbarViewState&) const = default;
};

// What the user does in the toolbar.
class ToolbarEventHandler {
public:
    virtual ~ToolbarEventHandler() = default;
    virtual void didClickCreateKevra() = 0;
    virtual void didClickUpgradeNotice() = 0;
    virtual void didClickSignOut() = 0;
    virtual void didActivateSearchField() = 0;
    virtual void didChangeSearchTerm(const std::string& searchTerm) = 0;
    virtual void didClearSearchField() = 0;
};

class ToolbarInteractorDelegate {
public:
    virtual ~ToolbarInteractorDelegate() = default;
    virtual void didUpdateContext(ToolbarContextProtocol& context) = 0;
};

class ToolbarRouter;

class ToolbarRouterDelegate {
public:
    virtual ~ToolbarRouterDelegate() = default;
    virtual void toolbarDidClickCreateKevraButton(ToolbarRouter& router) = 0;
};

// The toolbar's work on its collaborators: the context's search values and the sign-out.
class ToolbarInteractor final : public std::enable_shared_from_this<ToolbarInteractor> {
public:
    // Observes the context, when there is one, for the interactor's life.
    static std::shared_ptr<ToolbarInteractor> create(std::shared_ptr<QVLoginManagerProtocol> loginManager,
        std::shared_ptr<QVListCommandFactoryProtocol> listCommandFactory, std::shared_ptr<ToolbarContextProtocol> context);

    const std::shared_ptr<ToolbarContextProtocol>& context() const { return m_context; }
    std::shared_ptr<ToolbarInteractorDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<ToolbarInteractorDelegate>& delegate) { m_delegate = delegate; }

    // The signed-in account's e-mail address; "" without one.
    std::string accountEmail() const;
    void setSearchActive();
    void setSearchTerm(const std::string& term);
    // Runs the list's sign-out, after asking over `window` when changes wait to be sent; its
    // outcome is not looked at.
    void signOut(const std::shared_ptr<platform::ui::Window>& window);

    ToolbarInteractor(std::shared_ptr<QVLoginManagerProtocol> loginManager, std::shared_ptr<QVListCommandFactoryProtocol> listCommandFactory,
        std::shared_ptr<ToolbarContextProtocol> context);

private:
    const std::shared_ptr<QVLoginManagerProtocol> m_loginManager;
    const std::shared_ptr<QVListCommandFactoryProtocol> m_listCommandFactory;
    const std::shared_ptr<ToolbarContextProtocol> m_context;
    std::any m_observer;
    std::weak_ptr<ToolbarInteractorDelegate> m_delegate;
};

// Owns the toolbar built by "ToolbarView" and draws a view state into it. Main thread only.
class ToolbarViewController final : public platform::ui::ViewController {
public:
    static constexpr const char* kInterfaceName = "ToolbarView";

    static std::shared_ptr<ToolbarViewController> create();
    ToolbarViewController();
    ~ToolbarViewController() override;

    const ToolbarViewState& state() const { return m_state; }
    // Redraws.
    void setState(const ToolbarViewState& state);
    std::shared_ptr<platform::ui::Window> window() const { return m_window.lock(); }
    // A window gets the toolbar; none takes it from the window set before.
    void setWindow(const std::shared_ptr<platform::ui::Window>& window);
    std::shared_ptr<ToolbarEventHandler> eventHandler() const { return m_eventHandler.lock(); }
    void setEventHandler(const std::shared_ptr<ToolbarEventHandler>& handler) { m_eventHandler = handler; }

    void updateView();

    // The actions the views are connected to.
    void createKevraButtonClicked();
    void upgradeNoticeButtonClicked();
    void signOutMenuItemClicked();
    void searchFieldDidStartSearching();

    void awakeFromBuild() override;
    void viewDidLoad() override;

    // Outlets, connected by the interface.
    struct Outlets {
        std::shared_ptr<platform::ui::Toolbar> toolbar;
        std::shared_ptr<QVToolbarManager> toolbarManager;
        std::weak_ptr<platform::ui::MenuItem> accountMenuSignOutItem;
        std::weak_ptr<platform::ui::ImageView> accountMenuIcon;
        std::weak_ptr<platform::ui::PopUpButton> accountMenuButton;
        std::weak_ptr<platform::ui::Button> upgradeNoticeButton;
        std::weak_ptr<QVButton> createKevraButton;
        std::weak_ptr<QVSearchField> searchField;
    };
    Outlets& outlets() { return m_outlets; }
    const std::shared_ptr<platform::ui::Toolbar>& toolbar() const { return m_outlets.toolbar; }
    std::shared_ptr<QVSearchField> searchField() const { return m_outlets.searchField.lock(); }
    std::shared_ptr<QVButton> createKevraButton() const { return m_outlets.createKevraButton.lock(); }
    std::shared_ptr<platform::ui::PopUpButton> accountMenuButton() const { return m_outlets.accountMenuButton.lock(); }

private:
    void setUpBindings();

    Outlets m_outlets;
    std::weak_ptr<platform::ui::Window> m_window;
    ToolbarViewState m_state;
    std::optional<platform::reactive::NotificationCenter::Token> m_searchTermObserver;
    // The field's text at the last change, to see a search begin.
    std::string m_lastSearchText;
    std::weak_ptr<ToolbarEventHandler> m_eventHandler;
};

// The home screen's toolbar: builds the view controller and interactor, turns every user
// event into calls on the event logger, the split router and the context. Main thread only.
class ToolbarRouter final : public ToolbarEventHandler,
                            public ToolbarInteractorDelegate,
                            public std::enable_shared_from_this<ToolbarRouter> {
public:
    struct Dependencies {
        std::shared_ptr<SystemUpgradeNeededDialogController> systemUpgradeNeededDialogController;
        std::shared_ptr<ToolbarEventDelegate> eventDelegate;
        std::shared_ptr<QVLoginManagerProtocol> loginManager;
        std::shared_ptr<QVListCommandFactoryProtocol> listCommandFactory;
    };
    static std::shared_ptr<ToolbarRouter> create(std::shared_ptr<ToolbarContextProtocol> context, Dependencies dependencies);

    // Shows the toolbar in the window with the current account and local-view values.
    void showToolbar(const std::shared_ptr<platform::ui::Window>& window);
    void hideToolbar();

    const std::shared_ptr<ToolbarViewController>& viewController() const { return m_viewController; }
    const std::shared_ptr<ToolbarInteractor>& interactor() const { return m_interactor; }
    const ToolbarViewState& viewState() const { return m_viewState; }
    std::shared_ptr<ToolbarRouterDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<ToolbarRouterDelegate>& delegate) { m_delegate = delegate; }
    // Where the upgrade notice shows its dialog; nothing sets it in the application.
    void setWindow(const std::shared_ptr<platform::ui::Window>& window) { m_window = window; }

    void didClickCreateKevra() override;
    void didClickUpgradeNotice() override;
    void didClickSignOut() override;
    void didActivateSearchField() override;
    void didChangeSearchTerm(const std::string& searchTerm) override;
    void didClearSearchField() override;
    void didUpdateContext(ToolbarContextProtocol& context) override;

    ToolbarRouter(std::shared_ptr<ToolbarContextProtocol> context, Dependencies dependencies);

private:
    const std::shared_ptr<SystemUpgradeNeededDialogController> m_systemUpgradeNeededDialogController;
    const std::shared_ptr<ToolbarViewController> m_viewController;
    const std::shared_ptr<ToolbarInteractor> m_interactor;
    const std::shared_ptr<ToolbarEventDelegate> m_eventDelegate;
    ToolbarViewState m_viewState;
    const std::shared_ptr<ToolbarContextProtocol> m_context;
    std::shared_ptr<platform::ui::Window> m_window;
    std::weak_ptr<ToolbarRouterDelegate> m_delegate;
};
