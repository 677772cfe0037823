#pragma once

#include <app/sharing/share_view_model.h>
#include <app/sharing/ui/present_link_window.h>
#include <app/sharing/ui/share_section.h>

#include <platform/reactive/disposable.h>
#include <platform/ui/button.h>
#include <platform/ui/text_field.h>

#include <memory>

class QVCopyLinkViewController;

// Told when a remote presentation was started from the copy-link section.
class QVCopyLinkViewEventHandler {
public:
    virtual ~QVCopyLinkViewEventHandler() = default;
    virtual void copyLinkViewDidStartPresentingKevra(QVCopyLinkViewController& section, const std::shared_ptr<const QVKevra>& kevra) = 0;
};

// The share dialog's section with the kevra's share link and a copy button (a notice instead
// while only collaborators may see the kevra), and the start of a remote presentation, which
// closes the share dialog and opens the present-remotely sheet on the same window.
class QVCopyLinkViewController final : public QVShareSectionProtocol, public QVPresentLinkWindowEventHandler {
public:
    static constexpr const char* kInterfaceName = "QVCopyLinkView";

    struct Outlets {
        std::shared_ptr<platform::ui::TextField> titleLabel, subtitleLabel, linkTextField, presentRemotelyLabel;
        std::shared_ptr<platform::ui::Button> linkButton, infoLabel, startButton;
        std::shared_ptr<platform::ui::View> presentRemotelySectionView;
    };

    // Kevra and view model are required. Without a factory the sheet's view model comes from
    // the one the service container holds.
    static std::shared_ptr<QVCopyLinkViewController> create(std::shared_ptr<const QVKevra> kevra, std::shared_ptr<QVShareViewModel> viewModel,
        bool presentRemotelyEnabled, std::shared_ptr<QVPresentLinkViewModelFactory> presentLinkViewModels = nullptr);
    QVCopyLinkViewController(std::shared_ptr<const QVKevra> kevra, std::shared_ptr<QVShareViewModel> viewModel, bool presentRemotelyEnabled,
        std::shared_ptr<QVPresentLinkViewModelFactory> presentLinkViewModels);

    const std::shared_ptr<const QVKevra>& kevra() const { return m_kevra; }
    const std::shared_ptr<QVShareViewModel>& viewModel() const { return m_viewModel; }
    bool presentRemotelyEnabled() const { return m_presentRemotelyEnabled; }
    std::weak_ptr<QVCopyLinkViewEventHandler> eventHandler;
    // The present-remotely sheet while it is up.
    const std::shared_ptr<QVPresentLinkWindowController>& presentLinkWindowController() const { return m_presentLinkWindowController; }
    Outlets& outlets() { return m_outlets; }

    void startButtonDidPress();
    void presentLinkWindowDidStartPresentingKevra(platform::ui::WindowController& controller, const std::shared_ptr<const QVKevra>& kevra) override;
    void viewDidLoad() override;

private:
    void layOutLinkControls();

    std::shared_ptr<const QVKevra> m_kevra;
    std::shared_ptr<QVShareViewModel> m_viewModel;
    bool m_presentRemotelyEnabled;
    std::shared_ptr<QVPresentLinkViewModelFactory> m_presentLinkViewModels;
    std::shared_ptr<QVPresentLinkWindowController> m_presentLinkWindowController;
    Outlets m_outlets;
    platform::reactive::CompositeDisposable m_bindings;
};

// Registers the section's builder; done by the controller itself.
void QVRegisterCopyLinkSectionInterface();
