#pragma once

#include <app/accounts/ui/general_preferences_view_model.h>
#include <app/accounts/ui/preferences_window_controller.h>

#include <app/foundation/environment/localizer.h>

#include <platform/reactive/command.h>
#include <platform/reactive/disposable.h>
#include <platform/ui/button.h>
#include <platform/ui/pop_up_button.h>
#include <platform/ui/text_field.h>
#include <platform/ui/view_controller.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QVGeneralPreferencesViewController;

class QVGeneralPreferencesViewControllerEventDelegate {
public:
    virtual ~QVGeneralPreferencesViewControllerEventDelegate() = default;
    virtual void preferencesViewDidSelectLanguageCodeIsSystemDefault(QVGeneralPreferencesViewController& pane,
        const std::string& languageCode, bool isSystemDefault) = 0;
    virtual void preferencesViewWillRelaunchApplication(QVGeneralPreferencesViewController& pane) = 0;
};

// A priority that decides between two layouts of a view, standing for the pair of layout
// constraints with which the account area either takes its natural height or collapses.
class QVLayoutPriority final {
public:
    static constexpr double kRequired = 999;
    static constexpr double kLow = 250;

    double priority() const { return m_priority; }
    void setPriority(double priority);
    void setOnChange(std::function<void()> onChange) { m_onChange = std::move(onChange); }

private:
    double m_priority = kLow;
    std::function<void()> m_onChange;
};

// The general preferences pane: the interface language (applied at the next start, with a
// restart button), the signed-in account's e-mail address, and two links to the web site.
// Its view comes from "QVGeneralPreferencesView". Main thread only.
class QVGeneralPreferencesViewController final : public platform::ui::ViewController, public QVPreferencesViewControllerProtocol {
public:
    static constexpr const char* kInterfaceName = "QVGeneralPreferencesView";
    static constexpr const char* kIdentifier = "GeneralPreferences";
    // The account area's natural height.
    static constexpr double kUserDetailsHeight = 44;

    struct Outlets {
        std::shared_ptr<platform::ui::PopUpButton> languagePopupButton;
        std::shared_ptr<platform::ui::TextField> languageLabel;
        std::shared_ptr<platform::ui::TextField> needToRestartLabel;
        std::shared_ptr<platform::ui::Button> restartNowButton;
        std::shared_ptr<platform::ui::TextField> settingsLabel;
        std::shared_ptr<platform::ui::TextField> manageSettingsLabel;
        std::shared_ptr<platform::ui::TextField> viewSyncedKevrasLabel;
        std::shared_ptr<platform::ui::TextField> emailItemLabel;
        std::shared_ptr<platform::ui::TextField> emailLabel;
        std::shared_ptr<platform::ui::TextField> usageStatisticsLabel;
        std::shared_ptr<platform::ui::TextField> checkBoxLabel;
        std::shared_ptr<platform::ui::View> userDetailsView;
        std::shared_ptr<QVLayoutPriority> emailItemLabelAlternativeTopConstraint;
        std::shared_ptr<QVLayoutPriority> userDetailsViewHeight;
    };

    // The localizer is required ("aLocalizer").
    static std::shared_ptr<QVGeneralPreferencesViewController> create(std::shared_ptr<QVLocalizer> localizer,
        std::shared_ptr<QVGeneralPreferencesViewModel> viewModel);
    QVGeneralPreferencesViewController(std::shared_ptr<QVLocalizer> localizer, std::shared_ptr<QVGeneralPreferencesViewModel> viewModel);
    ~QVGeneralPreferencesViewController() override;

    const std::shared_ptr<QVLocalizer>& localizer() const { return m_localizer; }
    const std::shared_ptr<QVGeneralPreferencesViewModel>& viewModel() const { return m_viewModel; }
    std::shared_ptr<QVGeneralPreferencesViewControllerEventDelegate> eventDelegate() const { return m_eventDelegate.lock(); }
    void setEventDelegate(const std::shared_ptr<QVGeneralPreferencesViewControllerEventDelegate>& delegate) { m_eventDelegate = delegate; }
    // Relaunches the application; the shell's relaunch unless replaced.
    void setRelaunchHandler(std::function<void()> relaunch) { m_relaunch = std::move(relaunch); }
    const std::vector<std::string>& languageCodes() const { return m_languageCodes; }
    std::int64_t originalIndex() const { return m_originalIndex; }
    Outlets& outlets() { return m_outlets; }
    const std::shared_ptr<platform::reactive::Command<platform::reactive::Unit, platform::reactive::Unit>>& restartCommand() const
    {
        return m_restartCommand;
    }

    // "<name in the language> - <name in the current locale>", both capitalised.
    std::string languageTitleForLanguageCode(const std::string& languageCode) const;
    // The popup's action.
    void update(const std::shared_ptr<platform::ui::Object>& sender = nullptr);

    std::shared_ptr<platform::ui::View> initialKeyView() override;
    std::string identifier() const override { return kIdentifier; }
    std::shared_ptr<platform::ui::Image> toolbarItemImage() const override;
    std::string toolbarItemLabel() const override;
    std::shared_ptr<platform::ui::View> paneView() override { return view(); }

    void viewDidLoad() override;

private:
    void showAccount(bool hasUserAccount);
    void layOutAccountArea();

    std::shared_ptr<QVLocalizer> m_localizer;
    std::shared_ptr<QVGeneralPreferencesViewModel> m_viewModel;
    std::weak_ptr<QVGeneralPreferencesViewControllerEventDelegate> m_eventDelegate;
    std::function<void()> m_relaunch;
    std::vector<std::string> m_languageCodes;
    std::int64_t m_originalIndex = 0;
    Outlets m_outlets;
    std::shared_ptr<platform::reactive::Command<platform::reactive::Unit, platform::reactive::Unit>> m_restartCommand;
    platform::reactive::CompositeDisposable m_bindings;
};

// The account pane the application builds but does not install.
class QVAccountPreferencesViewController final : public platform::ui::ViewController, public QVPreferencesViewControllerProtocol {
public:
    static constexpr const char* kInterfaceName = "QVAccountPreferencesView";
    static constexpr const char* kIdentifier = "AccountPreferences";

    struct Outlets {
        std::shared_ptr<platform::ui::TextField> textField;
        std::shared_ptr<platform::ui::View> tableView;
    };

    QVAccountPreferencesViewController();
    Outlets& outlets() { return m_outlets; }

    // The table when the application delegate's focused advanced control index is not 0.
    std::shared_ptr<platform::ui::View> initialKeyView() override;
    std::string identifier() const override { return kIdentifier; }
    std::shared_ptr<platform::ui::Image> toolbarItemImage() const override;
    std::string toolbarItemLabel() const override;
    std::shared_ptr<platform::ui::View> paneView() override { return view(); }

private:
    Outlets m_outlets;
};

void QVRegisterPreferencePaneInterfaces();
