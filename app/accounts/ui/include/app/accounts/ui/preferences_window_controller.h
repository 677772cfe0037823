#pragma once

#include <platform/foundation/user_defaults.h>
#include <platform/ui/image.h>
#include <platform/ui/toolbar.h>
#include <platform/ui/view.h>
#include <platform/ui/view_controller.h>
#include <platform/ui/window.h>
#include <platform/ui/window_controller.h>

#include <memory>
#include <string>
#include <vector>

// What a view controller offers the preferences window as one of its panes.
class QVPreferencesViewControllerProtocol {
public:
    virtual ~QVPreferencesViewControllerProtocol() = default;
    // Focused when the pane is shown and nothing else has the focus.
    virtual std::shared_ptr<platform::ui::View> initialKeyView() = 0;
    // Unique among the panes; also the pane's toolbar item identifier.
    virtual std::string identifier() const = 0;
    virtual std::shared_ptr<platform::ui::Image> toolbarItemImage() const = 0;
    // The item's label and the window title while the pane is shown.
    virtual std::string toolbarItemLabel() const = 0;
    virtual std::shared_ptr<platform::ui::View> paneView() = 0;
};

// The preferences window: one pane at a time, chosen from a toolbar that stays hidden with a
// single pane; remembers the last pane across launches and fits itself to each pane's view.
// Main thread only.
class QVPreferencesWindowController final : public platform::ui::WindowController,
                                            public platform::ui::ToolbarDelegate,
                                            public platform::ui::WindowDelegate {
public:
    static constexpr const char* kInterfaceName = "QVPreferencesWindow";
    static constexpr const char* kSelectedViewKey = "QVPreferencesSelectedViewKey";

    using Pane = std::shared_ptr<QVPreferencesViewControllerProtocol>;

    // The standard user defaults unless given.
    static std::shared_ptr<QVPreferencesWindowController> create(std::shared_ptr<platform::foundation::UserDefaults> userDefaults = nullptr);
    explicit QVPreferencesWindowController(std::shared_ptr<platform::foundation::UserDefaults> userDefaults);

    const std::vector<Pane>& viewControllers() const { return m_viewControllers; }
    // Before the window is first shown.
    void setViewControllers(std::vector<Pane> viewControllers);
    const std::vector<std::string>& toolbarItemIdentifiers() const { return m_toolbarItemIdentifiers; }
    Pane selectedViewController() const { return m_selectedViewController; }
    Pane viewControllerForIdentifier(const std::string& identifier) const;
    void setSelectedViewController(const Pane& controller);
    void toolbarItemDidClick(platform::ui::ToolbarItem& item);
    std::shared_ptr<platform::ui::Toolbar> toolbar() const { return m_toolbar; }
    void setToolbar(const std::shared_ptr<platform::ui::Toolbar>& toolbar) { m_toolbar = toolbar; }
    const std::shared_ptr<platform::foundation::UserDefaults>& userDefaults() const { return m_userDefaults; }
    // The window has no resize indicator of its own to show; kept here for whoever draws one.
    bool showsResizeIndicator() const { return m_showsResizeIndicator; }

    void windowDidLoad() override;

    std::vector<std::string> toolbarAllowedItemIdentifiers(platform::ui::Toolbar& toolbar) override;
    std::vector<std::string> toolbarDefaultItemIdentifiers(platform::ui::Toolbar& toolbar) override;
    std::vector<std::string> toolbarSelectableItemIdentifiers(platform::ui::Toolbar& toolbar) override;
    std::shared_ptr<platform::ui::ToolbarItem> toolbarItemForItemIdentifierWillBeInsertedIntoToolbar(platform::ui::Toolbar& toolbar,
        const std::string& identifier, bool willBeInserted) override;

private:
    const std::vector<std::string>& checkedIdentifiers() const;

    std::shared_ptr<platform::foundation::UserDefaults> m_userDefaults;
    std::vector<Pane> m_viewControllers;
    std::vector<std::string> m_toolbarItemIdentifiers;
    Pane m_selectedViewController;
    std::shared_ptr<platform::ui::Toolbar> m_toolbar;
    bool m_showsResizeIndicator = false;
};

void QVRegisterPreferencesInterfaces();
