#pragma once

#include <app/container/service_key.h>
#include <app/dashboard/shell/ribbons.h>
#include <app/foundation/services/connection_manager.h>

#include <platform/reactive/disposable.h>
#include <platform/reactive/property.h>

#include <platform/ui/image_view.h>
#include <platform/ui/text_field.h>

#include <memory>

// Whether the offline ribbon shows: while the service is unreachable. Repeated reports are
// dropped; the flag changes on the main thread, wherever the probe reports.
class QVOfflineRibbonViewModel final : public std::enable_shared_from_this<QVOfflineRibbonViewModel> {
public:
    // The connection manager is required.
    static std::shared_ptr<QVOfflineRibbonViewModel> create(std::shared_ptr<QVConnectionManagerProtocol> connectionManager);
    ~QVOfflineRibbonViewModel();

    const std::shared_ptr<QVConnectionManagerProtocol>& connectionManager() const { return m_connectionManager; }
    const platform::reactive::Property<bool>& ribbonIsVisible() const { return m_ribbonIsVisible; }

private:
    explicit QVOfflineRibbonViewModel(std::shared_ptr<QVConnectionManagerProtocol> connectionManager);

    const std::shared_ptr<QVConnectionManagerProtocol> m_connectionManager;
    platform::reactive::Property<bool> m_ribbonIsVisible { false };
    platform::reactive::Disposable m_binding;
};

// The offline notice: an image and one line of text, built as "QVOfflineRibbon". Hidden until
// the band's animator shows it; its flag follows the view model once the view is loaded.
class QVOfflineRibbonViewController final : public platform::ui::ViewController, public QVRibbonProtocol {
public:
    // The right end of the band left to the list's sync status (its 220 points, the list's
    // 20-point margin and a gap).
    static constexpr double kStatusColumnWidth = 250;
    static constexpr const char* kInterfaceName = "QVOfflineRibbon";

    static std::shared_ptr<QVOfflineRibbonViewController> create(std::shared_ptr<QVOfflineRibbonViewModel> viewModel);
    ~QVOfflineRibbonViewController() override;

    const std::shared_ptr<QVOfflineRibbonViewModel>& viewModel() const { return m_viewModel; }
    std::shared_ptr<platform::ui::TextField> offlineLabel() const { return m_offlineLabel.lock(); }
    std::shared_ptr<platform::ui::ImageView> offlineImageView() const { return m_offlineImageView.lock(); }

    std::shared_ptr<platform::ui::View> ribbonView() override { return view(); }
    const platform::reactive::Property<bool>& shouldShowRibbon() const override { return m_shouldShowRibbon; }

    void awakeFromBuild() override;
    void viewDidLoad() override;

    explicit QVOfflineRibbonViewController(std::shared_ptr<QVOfflineRibbonViewModel> viewModel);
    // Outlets, set by the builder.
    std::weak_ptr<platform::ui::TextField> m_offlineLabel;
    std::weak_ptr<platform::ui::ImageView> m_offlineImageView;

private:
    const std::shared_ptr<QVOfflineRibbonViewModel> m_viewModel;
    platform::reactive::Property<bool> m_shouldShowRibbon { false };
    platform::reactive::Disposable m_binding;
};

// Registers "QVOfflineRibbon" once.
void QVRegisterOfflineRibbonInterface();

KEVRA_SERVICE_KEY(QVOfflineRibbonViewModel, "QVOfflineRibbonViewModel");
KEVRA_SERVICE_KEY(QVOfflineRibbonViewController, "QVOfflineRibbonViewController");
