#pragma once

#include <app/dashboard/list/list_command_factory.h>

#include <app/foundation/async/hookable.h>
#include <app/foundation/environment/localizer.h>
#include <app/library/remote_kevra.h>
#include <app/shell/url_opener.h>

#include <platform/reactive/reactive.h>
#include <platform/ui/button.h>
#include <platform/ui/text_field.h>
#include <platform/ui/window_controller.h>

#include <memory>
#include <optional>

// The resolve-conflict sheet: which version of a conflicted kevra to keep. It ends with the
// strategy of the ticked boxes (0 both, 1 online, 2 desktop) or -1 for cancel, and works on
// copies taken when it was made. Main thread only.
class QVConflictWindowController final : public platform::ui::WindowController {
public:
    static constexpr const char* kInterfaceName = "QVConflictWindow";
    using KevraPtr = std::shared_ptr<const QVKevra>;

    // All three are required.
    QVConflictWindowController(const KevraPtr& kevra, const std::optional<QVRemoteKevraMeta>& remoteKevraMeta,
        std::shared_ptr<QVRelativeTimeFormatter> timeFormatter);

    const KevraPtr& kevra() const { return m_kevra; }
    const QVRemoteKevraMeta& remoteKevraMeta() const { return *m_remoteKevraMeta; }
    unsigned conflictResolutionStrategy() const { return m_strategy; }
    // The strategy a pair of ticks stands for.
    static unsigned strategyFor(bool keepDesktop, bool keepOnline);

    struct Outlets {
        std::weak_ptr<platform::ui::TextField> titleLabel;
        std::weak_ptr<platform::ui::TextField> infoLabel;
        std::weak_ptr<platform::ui::Button> keepDesktopCheckBox;
        std::weak_ptr<platform::ui::TextField> modifedDesktopLabel;
        std::weak_ptr<platform::ui::Button> latestVersionDesktopButton;
        std::weak_ptr<platform::ui::Button> keepOnlineCheckBox;
        std::weak_ptr<platform::ui::TextField> modifiedOnlineLabel;
        std::weak_ptr<platform::ui::Button> latestVersionOnlineButton;
        std::weak_ptr<platform::ui::Button> cancelButton;
        std::weak_ptr<platform::ui::Button> keepButton;
    };
    Outlets& outlets() { return m_outlets; }

    void closeSheetWithReturnCode(long returnCode);
    std::string modifiedLabelTextWithKevra(const QVKevra& kevra) const;
    void windowDidLoad() override;

private:
    void fitInfoLabel(platform::ui::TextField& info);
    void updateFromBoxes();
    KevraPtr m_kevra;
    std::optional<QVRemoteKevraMeta> m_remoteKevraMeta;
    std::shared_ptr<QVRelativeTimeFormatter> m_timeFormatter;
    unsigned m_strategy = 1;
    Outlets m_outlets;
    std::shared_ptr<platform::reactive::BehaviorSubject<bool>> m_anyTicked = platform::reactive::BehaviorSubject<bool>::create(false);
    std::shared_ptr<platform::reactive::Command<platform::reactive::Unit, platform::reactive::Unit>> m_cancelCommand, m_keepCommand;
    std::vector<platform::ui::ObservationToken> m_observations;
    platform::reactive::CompositeDisposable m_bindings;
};

// Shows the list's resolve-conflict sheet and resolves the kevra with the chosen strategy.
class QVListAlertController final : public QVHookable {
public:
    using KevraPtr = std::shared_ptr<const QVKevra>;
    using RemoveCommand = QVListCommandFactoryProtocol::RemoveCommand;
    using ResolveConflictCommand = QVListCommandFactoryProtocol::ResolveConflictCommand;

    // Every argument is required, checked in this order.
    QVListAlertController(const std::shared_ptr<platform::ui::View>& view, std::shared_ptr<RemoveCommand> removeKevraCommand,
        std::shared_ptr<ResolveConflictCommand> resolveConflictCommand, std::shared_ptr<QVRelativeTimeFormatter> timeFormatter,
        std::shared_ptr<QVURLOpenerProtocol> urlOpener);
    ~QVListAlertController() override;
    QVListAlertController(const QVListAlertController&) = delete;
    QVListAlertController& operator=(const QVListAlertController&) = delete;

    std::shared_ptr<platform::ui::View> view() const { return m_view.lock(); }
    std::shared_ptr<platform::ui::Window> window() const;
    const std::shared_ptr<RemoveCommand>& removeKevraCommand() const { return m_removeKevraCommand; }
    const std::shared_ptr<ResolveConflictCommand>& resolveConflictCommand() const { return m_resolveConflictCommand; }
    const std::shared_ptr<QVRelativeTimeFormatter>& timeFormatter() const { return m_timeFormatter; }
    const std::shared_ptr<QVURLOpenerProtocol>& urlOpener() const { return m_urlOpener; }

    // The sheet showing now, kept alive while it is on screen.
    static std::shared_ptr<QVConflictWindowController> conflictWindowController();

    void showResolveConflictDialogForKevraAndRemoteKevraMeta(const KevraPtr& kevra, const std::optional<QVRemoteKevraMeta>& meta);

    // Hook methods the analytics descriptors watch.
    void willShowConflictResolutionDialogForKevra(const KevraPtr& kevra);
    void didCancelConflictResolutionForKevra(const KevraPtr& kevra);
    void didInvokeConflictResolutionForKevraWithStrategy(const KevraPtr& kevra, long strategy);

private:
    std::weak_ptr<platform::ui::View> m_view;
    std::shared_ptr<RemoveCommand> m_removeKevraCommand;
    std::shared_ptr<ResolveConflictCommand> m_resolveConflictCommand;
    std::shared_ptr<QVRelativeTimeFormatter> m_timeFormatter;
    std::shared_ptr<QVURLOpenerProtocol> m_urlOpener;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    platform::reactive::Disposable m_resolveErrors;
    platform::reactive::Disposable m_removeErrors;

    // A resolution that ended with an error tells the user so, on the list's window.
    void showResolveConflictError(const platform::base::Error& error);
    // So does a remove whose files could not be taken off this computer.
    void showFailedLocalDeleteOfKevraTitled(const std::string& title);
};
