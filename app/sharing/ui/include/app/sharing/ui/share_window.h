#pragma once

#include <app/sharing/share_view_model.h>
#include <app/sharing/ui/collaborators_section.h>
#include <app/sharing/ui/copy_link_section.h>
#include <app/sharing/ui/privacy_section.h>
#include <app/sharing/ui/share_section.h>
#include <app/sharing/ui/sharing_dialog.h>

#include <app/controls/progress_views.h>
#include <app/foundation/services/thumbnail_manager.h>

#include <platform/reactive/disposable.h>
#include <platform/ui/button.h>
#include <platform/ui/text_field.h>
#include <platform/ui/window_controller.h>

#include <memory>
#include <vector>

class QVShareWindowController;

// Told when a remote presentation was started from the share dialog.
class QVShareWindowEventHandler {
public:
    virtual ~QVShareWindowEventHandler() = default;
    virtual void shareWindowDidStartPresentingKevra(QVShareWindowController& shareWindow, const std::shared_ptr<const QVKevra>& kevra) = 0;
};

// The share dialog of one kevra, run as a sheet: a progress pie while the sharing information
// loads (and an offer to retry when the first load fails), then the privacy section (owners
// only), the copy-link section and the collaborators section, stacked, one open at a time. It
// closes itself once the signed-in user is no longer among the collaborators.
class QVShareWindowController final : public platform::ui::WindowController, public QVCopyLinkViewEventHandler, public QVSharingDialogController {
public:
    static constexpr const char* kInterfaceName = "QVShareWindow";
    static constexpr double kSectionsDelaySeconds = 0.3;
    static constexpr double kSectionsTop = 148;
    static constexpr double kSectionsInset = 30;

    struct Outlets {
        std::shared_ptr<platform::ui::TextField> privacyAndShareLabel, kevraTitleLabel;
        std::shared_ptr<platform::ui::Button> closeButton;
    };

    // The view model and the thumbnail manager come from the service container.
    static std::shared_ptr<QVShareWindowController> create(std::shared_ptr<const QVKevra> kevra, bool presentRemotelyEnabled, bool isOpenedFromEditor);
    // The view model is required; without a present-link factory the copy-link section uses the
    // container's.
    static std::shared_ptr<QVShareWindowController> create(std::shared_ptr<QVShareViewModel> viewModel,
        std::shared_ptr<QVThumbnailManagerProtocol> thumbnailManager, bool presentRemotelyEnabled,
        std::shared_ptr<QVPresentLinkViewModelFactory> presentLinkViewModels = nullptr, bool brioEdition = false);
    QVShareWindowController(std::shared_ptr<QVShareViewModel> viewModel, std::shared_ptr<QVThumbnailManagerProtocol> thumbnailManager,
        bool presentRemotelyEnabled, std::shared_ptr<QVPresentLinkViewModelFactory> presentLinkViewModels, bool brioEdition);

    const std::shared_ptr<QVShareViewModel>& viewModel() const { return m_viewModel; }
    const std::shared_ptr<const QVKevra>& kevra() const { return m_viewModel->kevra(); }
    Kind dialogKind() const override { return Kind::share; }
    std::shared_ptr<const QVKevra> dialogKevra() const override { return kevra(); }
    std::shared_ptr<platform::ui::Window> dialogWindow() override { return window(); }
    bool presentRemotelyEnabled() const { return m_presentRemotelyEnabled; }
    std::weak_ptr<QVShareWindowEventHandler> eventHandler;
    // Top to bottom; empty until the sharing information first arrived.
    const std::vector<std::shared_ptr<QVShareSectionViewController>>& shareSections() const { return m_sections; }
    bool didSetUpViews() const { return m_didSetUpViews; }
    const std::shared_ptr<QVProgressPie>& progressPie() const { return m_progressPie; }
    Outlets& outlets() { return m_outlets; }

    void closeSheetWithReturnCode(long returnCode);
    void copyLinkViewDidStartPresentingKevra(QVCopyLinkViewController& section, const std::shared_ptr<const QVKevra>& kevra) override;
    void windowDidLoad() override;

private:
    void start();
    void loadingFinished();
    void showFailureAlert();
    void buildSections();
    void showContent(bool shown);
    void moveSections();

    std::shared_ptr<QVShareViewModel> m_viewModel;
    std::shared_ptr<QVThumbnailManagerProtocol> m_thumbnails;
    bool m_presentRemotelyEnabled;
    std::shared_ptr<QVPresentLinkViewModelFactory> m_presentLinkViewModels;
    bool m_brio;
    std::vector<std::shared_ptr<QVShareSectionViewController>> m_sections;
    bool m_didSetUpViews = false;
    std::shared_ptr<QVProgressPie> m_progressPie;
    Outlets m_outlets;
    platform::reactive::CompositeDisposable m_bindings;
};

// Registers the dialog's builder; done by the controller itself.
void QVRegisterShareWindowInterface();
