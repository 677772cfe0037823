/*
 * Builds the notice band for a lost connection and decides when it should be up. The view model
 * turns the connection manager's reachability into a visibility flag on the main thread, and the
 * view controller copies that flag into m_shouldShowRibbon. Neither of them moves the view: after
 * loading it hidden, the controller leaves that to whoever watches m_shouldShowRibbon. Both must
 * be owned by a shared_ptr, because their subscriptions reach them through weak pointers.
 */
#include <app/dashboard/shell/offline_ribbon_view_model.h>

#include <app/foundation/environment/localizer.h>

#include <platform/base/assert.h>
#include <platform/foundation/bundle.h>
#include <platform/ui/image.h>
#include <platform/ui/interface_builder.h>

#include <mutex>

namespace ui = platform::ui;

namespace {

constexpr double kImageAlpha = 0.6;

ui::BuildResult buildOfflineRibbon(QVOfflineRibbonViewController& owner)
{
    auto band = ui::View::create({ { 0, 0 }, { 600, 30 } });
    auto image = ui::ImageView::create({ { 10, 8 }, { 14, 14 } });
    image->setImage(ui::Image::named("offline"));
    auto label = ui::TextField::labelWithString("");
    // The list's sync status shares the band's row at its right end: the notice ends before
    // it, and a notice too long for what is left ends in an ellipsis.
    label->setFrame({ { 30, 7 }, { 600 - 30 - QVOfflineRibbonViewController::kStatusColumnWidth, 16 } });
    // The width follows the band while the gap on the right stays fixed, so the status column
    // keeps its room when the band is wider than the 600 points used here.
    label->setAutoresizingMask(ui::AutoresizingMask::WidthSizable);
    label->setLineBreakMode(ui::LineBreakMode::TruncatingTail);
    band->addSubview(image);
    band->addSubview(label);
    owner.m_offlineImageView = image;
    owner.m_offlineLabel = label;
    return { band, nullptr, {} };
}

} // namespace

void QVRegisterOfflineRibbonInterface()
{
    // Each create() comes through here, and the flag lets the builder be added a single time.
    static std::once_flag once;
    std::call_once(once, [] {
        ui::InterfaceBuilders::shared().addFor<QVOfflineRibbonViewController>(QVOfflineRibbonViewController::kInterfaceName, buildOfflineRibbon);
    });
}

std::shared_ptr<QVOfflineRibbonViewController> QVOfflineRibbonViewController::create(std::shared_ptr<QVOfflineRibbonViewModel> viewModel)
{
    KEVRA_ASSERT(viewModel, "viewModel");
    QVRegisterOfflineRibbonInterface();
    return std::make_shared<QVOfflineRibbonViewController>(std::move(viewModel));
}

QVOfflineRibbonViewController::QVOfflineRibbonViewController(std::shared_ptr<QVOfflineRibbonViewModel> viewModel)
    : ui::ViewController(kInterfaceName)
    , m_viewModel(std::move(viewModel))
{
}

QVOfflineRibbonViewController::~QVOfflineRibbonViewController()
{
    m_binding.dispose();
}

void QVOfflineRibbonViewController::awakeFromBuild()
{
    if (auto label = offlineLabel())
        label->setStringValue(qv_localizedStringForKey(*platform::foundation::Bundle::main(), "listView.offlineView.offlineLabel.text", ""));
    if (auto image = offlineImageView())
        image->setAlphaValue(kImageAlpha);
}

void QVOfflineRibbonViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    // The band's animator shows it.
    view()->setHidden(true);
    std::weak_ptr<QVOfflineRibbonViewController> weak = std::static_pointer_cast<QVOfflineRibbonViewController>(shared_from_this());
    // m_binding belongs to this controller, so a strong capture would let the controller keep
    // itself alive through its own subscription.
    m_binding = m_viewModel->ribbonIsVisible().signal().subscribe([weak](const bool& visible) {
        if (auto self = weak.lock())
            self->m_shouldShowRibbon.setValue(visible);
    });
}

std::shared_ptr<QVOfflineRibbonViewModel> QVOfflineRibbonViewModel::create(std::shared_ptr<QVConnectionManagerProtocol> connectionManager)
{
    KEVRA_ASSERT(connectionManager, "connectionManager");
    std::shared_ptr<QVOfflineRibbonViewModel> viewModel(new QVOfflineRibbonViewModel(std::move(connectionManager)));
    std::weak_ptr<QVOfflineRibbonViewModel> weak = viewModel;
    // Reachable true becomes visible false. Repeats are dropped before the hop to the main thread,
    // so true, true, false arrives as false, true. The subscription is made here and not in the
    // constructor because the weak pointer needs the finished shared_ptr.
    viewModel->m_binding = viewModel->m_connectionManager->isReachableSignal()
                               .distinctUntilChanged()
                               .map([](const bool& reachable) { return !reachable; })
                               .deliverOnMainThread()
                               .subscribe([weak](const bool& visible) {
                                   if (auto self = weak.lock())
                                       self->m_ribbonIsVisible.setValue(visible);
                               });
    return viewModel;
}

QVOfflineRibbonViewModel::QVOfflineRibbonViewModel(std::shared_ptr<QVConnectionManagerProtocol> connectionManager)
    : m_connectionManager(std::move(connectionManager))
{
}

QVOfflineRibbonViewModel::~QVOfflineRibbonViewModel()
{
    m_binding.dispose();
}
