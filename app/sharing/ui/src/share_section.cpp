#include <app/sharing/ui/share_section.h>

#include "interface_helpers.h"

#include <app/controls/command_binding.h>

#include <platform/base/assert.h>
#include <platform/dispatch/queue.h>
#include <platform/ui/animation.h>
#include <platform/ui/layer.h>

#include <cmath>
#include <numbers>

namespace ui = platform::ui;
using platform::reactive::Signal;
using platform::reactive::Unit;

namespace {

constexpr double kClosedHeightExtra = 16.2;
// The middle of the status label's line (the label lies at 22 and is 16 high).
constexpr double kStatusLineMiddle = 22 + 16 / 2;
constexpr double kBounciness = 5;

long wholeDegrees(double radians) { return std::lround(radians * 180 / std::numbers::pi); }

void animate(ui::View& view, const std::string& keyPath, const ui::AnimationValue& to, const std::string& key,
    std::function<void(bool)> completion = nullptr)
{
    qv_sharing_ui::springAnimate(view, keyPath, to, key, kBounciness, std::move(completion));
}

// The section's view keeps the open height whatever the section shows; closed, it only owns its
// header, and the views below it (the next section, the dialog's Close) take their own clicks.
class SectionView final : public QVFlippedView {
public:
    SectionView(ui::Rect frame, std::function<double()> visibleHeight)
        : QVFlippedView(frame)
        , m_visibleHeight(std::move(visibleHeight))
    {
    }
    std::shared_ptr<ui::View> hitTest(ui::Point point) override
    {
        ui::Point local = transformToSuperview().inverted().apply(point);
        if (local.y - bounds().origin.y >= m_visibleHeight())
            return nullptr;
        return QVFlippedView::hitTest(point);
    }

private:
    std::function<double()> m_visibleHeight;
};

// When the status line's fade first leaves less than a fiftieth of it.
double statusLineGoneAfter()
{
    auto spring = ui::SpringAnimation::withKeyPath("opacity");
    spring->setSpringBounciness(kBounciness);
    const double step = 1.0 / 240;
    double t = 0;
    while (t < 5 && std::fabs(spring->displacementAt(t)) > 0.02)
        t += step;
    return t;
}

} // namespace

double qv_dropUpButtonTargetRadians(bool closed) { return closed ? -2 * std::numbers::pi : std::numbers::pi; }

bool qv_dropUpButtonNeedsTurn(double currentRadians, bool closed)
{
    long target = std::labs(wholeDegrees(qv_dropUpButtonTargetRadians(closed))) % 360;
    long current = std::labs(wholeDegrees(currentRadians)) % 360;
    return std::labs(target - current) >= 2;
}

QVShareSectionViewController::QVShareSectionViewController(std::shared_ptr<QVShareSectionProtocol> contentController)
    : m_content(std::move(contentController))
{
    KEVRA_ASSERT(m_content != nullptr, "aContentController");
    m_openedHeight = m_content->view()->frame().height();
}

std::shared_ptr<QVShareSectionViewController> QVShareSectionViewController::create(ui::Point position, double width, bool opened,
    std::shared_ptr<QVShareSectionProtocol> contentController)
{
    auto section = std::make_shared<QVShareSectionViewController>(std::move(contentController));
    section->build(position, width, opened);
    return section;
}

double QVShareSectionViewController::closedHeight() const { return m_dropUp->frame().height() + kClosedHeightExtra; }

Signal<bool> QVShareSectionViewController::toggleSignal() const
{
    return m_toggle->executing().filter([](bool running) { return running; });
}

void QVShareSectionViewController::build(ui::Point position, double width, bool open)
{
    std::weak_ptr<QVShareSectionViewController> weak = std::static_pointer_cast<QVShareSectionViewController>(shared_from_this());
    auto root = std::make_shared<SectionView>(ui::Rect { position.x, position.y, width, m_openedHeight }, [weak] {
        auto self = weak.lock();
        return self ? self->currentHeight() : 0.0;
    });
    setView(root);
    // As tall as centres its chevron on the status line beside it (the label's middle, 30), so
    // it turns about that middle too.
    m_dropUp = std::make_shared<ui::Button>(ui::Rect { 8, 9, 20, 2 * (kStatusLineMiddle - 9) });
    m_dropUp->setBordered(false);
    m_dropUp->setTitle("");
    m_dropUp->setImage(ui::Image::named("dropup"));
    // Covers the drop-up button's height and the status line beside it.
    m_header = std::make_shared<ui::Button>(ui::Rect { 0, 9, width, m_dropUp->frame().height() });
    m_header->setBordered(false);
    m_header->setTitle("");
    // The section opens and closes with Tab and Space too; the drop-up button beside it does
    // the same and is no Tab stop of its own.
    m_header->setFocusRingType(ui::FocusRingType::Exterior);
    m_iconView = std::make_shared<ui::ImageView>(ui::Rect { 34, 18, 16, 16 });
    // As wide as the header leaves it: the longest status ("people with the link can see…") fits.
    m_statusLabel = std::make_shared<ui::TextField>(ui::Rect { 56, 22, width - 76, 16 });
    m_statusLabel->setBezeled(false);
    m_statusLabel->setDrawsBackground(false);
    m_statusLabel->setEditable(false);
    m_statusLabel->setSelectable(false);
    m_box = std::make_shared<QVBoxView>(ui::Rect { 0, 0, width, m_openedHeight });
    m_box->setBoxType(ui::BoxType::Custom);
    m_box->setBorderWidth(0);
    m_line = std::make_shared<ui::Box>(ui::Rect { 0, closedHeight(), width, 1 });
    m_line->setBoxType(ui::BoxType::Separator);
    // The header button lies over the status line, so a click on the section's title toggles it too.
    for (auto& v : std::initializer_list<std::shared_ptr<ui::View>> { m_box, m_iconView, m_statusLabel, m_header, m_dropUp, m_line })
        root->addSubview(v);
    m_box->setWantsLayer(true);
    m_box->layer()->setOpacity(0);

    m_toggle = platform::reactive::Command<Unit, Unit>::create(openEnabled.signal(), [weak](const Unit&) {
        if (auto self = weak.lock())
            self->opened.setValue(!self->opened.value());
        return Signal<Unit>::empty();
    });
    m_bindings.add(qv_bindCommand(*m_dropUp, m_toggle));
    m_bindings.add(qv_bindCommand(*m_header, m_toggle));

    m_content->view()->setFrameOrigin({ 0, 0 });
    m_box->addSubview(m_content->view());
    // The content shows only below the header and within the section's height: neither the
    // header's status line nor the section below ever has a fading content over or under it.
    m_content->view()->setWantsLayer(true);
    m_contentMask = ui::Layer::create();
    m_contentMask->setBackgroundColor(ui::Color::black());
    m_content->view()->layer()->setMask(m_contentMask);
    m_bindings.add(m_content->opened.bind(opened.signal()));
    opened.setValue(open);
    clipContent(currentHeight(), false);

    m_bindings.add(m_content->statusIcon.signal().subscribe([weak](const std::shared_ptr<ui::Image>& image) {
        if (auto self = weak.lock(); self && image)
            self->m_iconView->setImage(image);
    }));
    m_bindings.add(m_content->statusDescription.signal().subscribe([weak](const std::optional<std::string>& text) {
        auto self = weak.lock();
        if (!self || !text)
            return;
        std::string upper = *text;
        for (auto& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        self->m_statusLabel->setStringValue(upper);
        if (auto custom = self->m_content->customView()) {
            self->m_statusLabel->sizeToFit();
            custom->setFrameOrigin({ self->m_statusLabel->frame().maxX() + 14, custom->frame().origin.y });
        }
    }));
    if (auto custom = m_content->customView()) {
        m_statusLabel->sizeToFit();
        custom->setFrameOrigin({ m_statusLabel->frame().maxX() + 14, (closedHeight() - custom->frame().height()) * 0.5 });
        root->addSubview(custom);
    }
    m_bindings.add(m_content->belowOpened.signal().subscribe([weak](bool belowOpen) {
        if (auto self = weak.lock())
            animate(*self->m_line, "opacity", belowOpen ? 0.0 : 1.0, "fade");
    }));
}

void QVShareSectionViewController::viewDidAppear()
{
    if (m_appeared)
        return;
    m_appeared = true;
    m_dropUp->setFrameOrigin({ m_dropUp->frame().origin.x, 9 });
    view()->setWantsLayer(true);
    std::weak_ptr<QVShareSectionViewController> weak = std::static_pointer_cast<QVShareSectionViewController>(shared_from_this());
    m_bindings.add(opened.signal().distinctUntilChanged().subscribe([weak](bool open) {
        if (auto self = weak.lock()) {
            self->showBox(open);
            self->turnDropUpButton(!open);
        }
    }));
}

void QVShareSectionViewController::clipContent(double height, bool withHeaderLine)
{
    ui::TransactionScope still;
    const double top = withHeaderLine ? 0 : closedHeight();
    m_contentMask->setFrame({ 0, top, m_content->view()->frame().width(), std::max(0.0, height - top) });
    m_content->view()->setNeedsDisplay(true);
}

void QVShareSectionViewController::showBox(bool open)
{
    double height = open ? m_openedHeight : closedHeight();
    // Closing cuts the content at once, so it never fades over the sections that move up;
    // opening lets the growing box show it. The header's line is the status line's until its
    // fade has ended: only then does the content's title take its place.
    clipContent(height, false);
    double alpha = open ? 1 : 0;
    auto custom = m_content->customView();
    animate(*m_box, "bounds.size", ui::Size { m_box->frame().width(), height }, "resize");
    animate(*m_box, "opacity", alpha, "fade");
    animate(*m_line, "position.y", height - 2, "move");
    if (open) {
        m_content->view()->setHidden(false);
    } else {
        m_iconView->setHidden(false);
        m_statusLabel->setHidden(false);
        if (custom)
            custom->setHidden(false);
    }
    std::weak_ptr<QVShareSectionViewController> weak = std::static_pointer_cast<QVShareSectionViewController>(shared_from_this());
    auto finished = [weak, open](bool) {
        auto self = weak.lock();
        // A later toggle owns the views now.
        if (!self || self->opened.value() != open)
            return;
        if (open) {
            self->m_iconView->setHidden(true);
            self->m_statusLabel->setHidden(true);
        } else {
            self->m_content->view()->setHidden(true);
        }
    };
    const unsigned toggle = ++m_toggles;
    if (open) {
        // The content's title takes the header's line once the status line has faded from
        // sight, long before its spring has settled; a later toggle cancels it.
        platform::dispatch::mainQueue()->after(platform::dispatch::seconds(statusLineGoneAfter()), [weak, toggle] {
            auto self = weak.lock();
            if (self && self->m_toggles == toggle)
                self->clipContent(self->m_openedHeight, true);
        });
    }
    animate(*m_line, "opacity", 1 - alpha, "inverseFade");
    animate(*m_iconView, "opacity", 1 - alpha, "inverseFade");
    animate(*m_statusLabel, "opacity", 1 - alpha, "inverseFade", finished);
    if (custom)
        animate(*custom, "opacity", 1 - alpha, "inverseFade");
}

void QVShareSectionViewController::turnDropUpButton(bool closed)
{
    m_dropUp->setWantsLayer(true);
    auto layer = m_dropUp->layer();
    layer->setAnchorPoint({ 0.5, 0.5 });
    layer->setPosition({ m_dropUp->frame().midX(), m_dropUp->frame().midY() });
    double current = layer->valueForKeyPath("transform.rotation.z").number;
    if (qv_dropUpButtonNeedsTurn(current, closed))
        animate(*m_dropUp, "transform.rotation.z", qv_dropUpButtonTargetRadians(closed), "rotate");
}
