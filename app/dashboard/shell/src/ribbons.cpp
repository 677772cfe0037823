/*
 * Stacks ribbon views in one band and slides each in or out when its flag changes.
 * QVRibbonViewController lays the views out in loadView and, on appearing, subscribes so that
 * changes of shouldShowRibbon reach QVRibbonAnimator. The animator starts a frame animation and
 * acts as its delegate: a view is unhidden as the slide in starts and hidden after the slide out
 * ends. The wish to hide travels inside the animation's description, so the animator needs no
 * record of its own for each ribbon.
 */
#include <app/dashboard/shell/ribbons.h>

#include <platform/base/assert.h>

namespace ui = platform::ui;

namespace {

// Empty means the key is absent or holds something other than a bool; the pointer form of any_cast
// gives null there instead of throwing.
std::optional<bool> hideWhenFinished(const ui::ViewAnimation::Description& description)
{
    auto entry = description.find(kQVHideWhenFinishedKey);
    if (entry == description.end())
        return std::nullopt;
    if (auto value = std::any_cast<bool>(&entry->second))
        return *value;
    return std::nullopt;
}

std::shared_ptr<ui::View> targetOf(const ui::ViewAnimation::Description& description)
{
    auto entry = description.find(ui::ViewAnimationKey::Target);
    if (entry == description.end())
        return nullptr;
    auto view = std::any_cast<std::shared_ptr<ui::View>>(&entry->second);
    return view ? *view : nullptr;
}

} // namespace

void QVRibbonAnimator::animateRibbonToVisible(const std::shared_ptr<ui::View>& view, bool visible)
{
    // Hidden but wanted visible, or shown but wanted hidden, goes on. In the other two cases the
    // view already is as asked.
    if (!view || view->isHidden() != visible)
        return;
    auto band = view->superview();
    if (!band)
        return;
    const double slide = visible ? kBandHeight : 0;
    auto start = view->frame();
    if (view->isHidden()) {
        start.origin.y = kBandHeight;
        view->setFrame(start);
    }
    auto end = start;
    // loadView fixes the band's height at kBandHeight, so a ribbon ends at y 0 when shown and at y
    // kBandHeight, just outside the band, when hidden.
    end.origin.y = band->frame().size.height - slide;
    auto animation = ui::ViewAnimation::create({ {
        { ui::ViewAnimationKey::Target, view },
        { ui::ViewAnimationKey::StartFrame, start },
        { ui::ViewAnimationKey::EndFrame, end },
        { kQVHideWhenFinishedKey, !visible },
    } });
    animation->setDelegate(shared_from_this());
    animation->setDuration(kDuration);
    animation->startAnimation();
}

bool QVRibbonAnimator::animationShouldStart(ui::ViewAnimation& animation)
{
    const auto& entries = animation.viewAnimations();
    // An empty optional equals neither false nor true, so an animation without the key is left
    // alone here and in animationDidEnd.
    if (!entries.empty() && hideWhenFinished(entries.front()) == false)
        if (auto view = targetOf(entries.front()))
            view->setHidden(false);
    return true;
}

void QVRibbonAnimator::animationDidEnd(ui::ViewAnimation& animation)
{
    const auto& entries = animation.viewAnimations();
    if (!entries.empty() && hideWhenFinished(entries.front()) == true)
        if (auto view = targetOf(entries.front()))
            view->setHidden(true);
}

std::shared_ptr<QVRibbonViewController> QVRibbonViewController::create(std::vector<std::shared_ptr<QVRibbonProtocol>> ribbons,
    std::shared_ptr<QVRibbonAnimator> animator)
{
    KEVRA_ASSERT(animator, "animator");
    return std::make_shared<QVRibbonViewController>(std::move(ribbons), std::move(animator));
}

QVRibbonViewController::QVRibbonViewController(std::vector<std::shared_ptr<QVRibbonProtocol>> ribbons, std::shared_ptr<QVRibbonAnimator> animator)
    : m_ribbons(std::move(ribbons))
    , m_animator(std::move(animator))
{
}

QVRibbonViewController::~QVRibbonViewController()
{
    m_watching.dispose();
}

namespace {

// The band lies over the top of the list, whose header holds controls (the sync button):
// where no ribbon is shown, clicks go through to what lies beneath.
class RibbonBandView final : public ui::View {
public:
    std::shared_ptr<ui::View> hitTest(ui::Point point) override
    {
        // Only a hit on the band itself is dropped; a hit on a ribbon or something inside it is
        // returned as usual.
        auto hit = ui::View::hitTest(point);
        return hit.get() == this ? nullptr : hit;
    }
};

} // namespace

void QVRibbonViewController::loadView()
{
    auto band = std::make_shared<RibbonBandView>();
    band->setTranslatesAutoresizingMaskIntoConstraints(false);
    band->addConstraint(ui::LayoutConstraint::create(band, ui::LayoutConstraint::Attribute::Height, QVRibbonAnimator::kBandHeight, false));
    setView(band);
    for (const auto& ribbon : m_ribbons) {
        auto view = ribbon->ribbonView();
        band->addSubview(view);
        // Only the left and right edges are pinned. The vertical position belongs to the animator,
        // which sets it through the frame.
        for (const auto& constraint : ui::LayoutConstraint::constraintsWithVisualFormat("H:|-0-[subview]-0-|", { { "subview", view } }))
            band->addConstraint(constraint);
    }
}

void QVRibbonViewController::viewDidAppear()
{
    ui::ViewController::viewDidAppear();
    std::weak_ptr<QVRibbonAnimator> animator = m_animator;
    for (const auto& ribbon : m_ribbons) {
        std::weak_ptr<QVRibbonProtocol> weakRibbon = ribbon;
        m_watching.add(ribbon->shouldShowRibbon().signal().distinctUntilChanged().subscribe([weakRibbon, animator](const bool& show) {
            auto shown = weakRibbon.lock();
            auto slides = animator.lock();
            if (shown && slides)
                slides->animateRibbonToVisible(shown->ribbonView(), show);
        }));
    }
}
