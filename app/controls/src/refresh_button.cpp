/*
 * Shows sync state as an icon button with a text label beside it, driven by three observed values:
 * a status, a count of unsynced items and reachability. Status values pass through a filter that
 * holds back idle, so short pauses between syncs do not stop the spinner; what passes sets the
 * text and starts or stops the spin. The count feeds the idle text and the offline label, while
 * reachability swaps the icon and slides the online and offline labels past each other. A
 * repeating main-queue timer renews the relative time. Building has to finish before binding,
 * because the subscribers write to the labels and layers.
 */
#include <app/controls/refresh_button.h>

#include <app/foundation/environment/localizer.h>
#include <app/foundation/ui/fonts.h>
#include <app/foundation/ui/palette.h>

#include <platform/base/assert.h>
#include <platform/dispatch/queue.h>
#include <platform/foundation/bundle.h>
#include <platform/reactive/reactive.h>
#include <platform/ui/animation.h>
#include <platform/ui/image.h>
#include <platform/ui/window.h>

#include <cmath>
#include <numbers>

namespace ui = platform::ui;
namespace rx = platform::reactive;
namespace dispatch = platform::dispatch;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2 * std::numbers::pi;

std::string localized(const std::string& key) { return qv_localizedStringForKey(*platform::foundation::Bundle::main(), key, ""); }

std::shared_ptr<ui::SpringAnimation> spring(const std::string& keyPath, const ui::AnimationValue& to)
{
    auto animation = ui::SpringAnimation::withKeyPath(keyPath);
    animation->setDynamicsFriction(50);
    animation->setToValue(to);
    return animation;
}

} // namespace

// --- the status filter

QVRefreshStatusFilter::QVRefreshStatusFilter(std::function<void(std::uint64_t)> passed) : m_passed(std::move(passed)) {}

// Passes a busy status at once but idle, 0, only if nothing newer arrives within the hold time.
// For 1, 0, 1 in quick succession the generations are 1, 2, 3: when the delayed check for
// generation 2 runs it finds 3 and drops the idle, and pass ignores the second 1 as a repeat. The
// spinner turns on throughout.
void QVRefreshStatusFilter::receive(std::uint64_t status)
{
    // Counted up for busy values too, since that is what cancels a waiting idle.
    const auto generation = ++*m_generation;
    if (status != 0) {
        pass(status);
        return;
    }
    std::weak_ptr<std::uint64_t> weakGeneration = m_generation;
    dispatch::mainQueue()->after(dispatch::seconds(kIdleHold), [this, weakGeneration, generation] {
        // The filter lives as long as its generation counter; a newer value moved it on.
        auto current = weakGeneration.lock();
        if (current && *current == generation)
            pass(0);
    });
}

void QVRefreshStatusFilter::pass(std::uint64_t status)
{
    if (m_lastPassed == status)
        return;
    // Recorded before the callback, so that code reached from it already reads the new status from
    // lastPassed().
    m_lastPassed = status;
    if (m_passed)
        m_passed(status);
}

// --- the stop of a spin

QVSpinStop QVSpinStop::forAngle(float angle)
{
    QVSpinStop stop;
    double from = angle;
    // A negative angle is moved up by one turn, so that the rest angle chosen below lies ahead of
    // it: -pi/2 becomes 3pi/2.
    if (from < 0)
        from += kTwoPi;
    stop.fromAngle = from;
    // Stops at the next half or full turn. 3pi/2 goes on to 2pi, and 1.0 goes on to pi. Just past
    // pi, within 0.1, it turns back slightly instead of making almost another half turn: 3.2 rests
    // at pi.
    stop.restAngle = (from > kPi && std::abs(from - kPi) > 0.1) ? kTwoPi : kPi;
    // One second per half turn, half the average speed of the running spin. From 3pi/2 to 2pi
    // takes 0.5 seconds.
    stop.duration = std::abs(stop.restAngle - from) / kPi;
    return stop;
}

// --- the control

QVRefreshButton::QVRefreshButton(ui::Rect frame) : ui::View(frame) {}

std::shared_ptr<QVRefreshButton> QVRefreshButton::create(ui::Rect frame)
{
    auto button = std::make_shared<QVRefreshButton>(frame);
    // Has to follow make_shared: bind() asks for a shared reference to the button, which does not
    // exist yet inside the constructor.
    button->awakeFromBuild();
    return button;
}

QVRefreshButton::~QVRefreshButton()
{
    // The callbacks hold the button weakly, so they cannot keep it alive, but the subscriptions
    // and the repeating timer are ended here explicitly.
    for (auto& binding : m_bindings)
        binding.dispose();
    m_commandBinding.dispose();
    if (m_syncedTextTimer)
        m_syncedTextTimer->invalidate();
}

void QVRefreshButton::awakeFromBuild()
{
    ui::View::awakeFromBuild();
    // A second call would add another set of subviews and subscribe a second time.
    if (m_built)
        return;
    m_built = true;
    setWantsLayer(true);
    const double w = bounds().width(), h = bounds().height();

    // The button is a square of the control's height at the right end. For 150 by 28 it starts at
    // x 122, the 16-wide sync icon sits at (6, 6) inside it and the 14-wide offline icon at (10,
    // 10).
    m_backgroundLayer = backgroundLayerForFrame({ w - h, 0, h, h });
    layer()->addSublayer(m_backgroundLayer);

    m_button = QVButton::create({ w - h, 0, h, h });
    // Needed before the icons are added, because they become sublayers of the button's own layer
    // and use its coordinates.
    m_button->setWantsLayer(true);
    m_button->setAccessibilityIdentifier("refreshButton");
    m_button->setBordered(false);
    m_button->setTransparent(true);
    addSubview(m_button);
    m_spinnerLayer = syncIconForFrame({ (h - 16) / 2, (h - 16) / 2, 16, 16 });
    m_button->layer()->addSublayer(m_spinnerLayer);
    m_offlineLayer = offlineIconForFrame({ h - 18, h - 18, 14, 14 });
    m_button->layer()->addSublayer(m_offlineLayer);

    // Leaves a gap of 6 between the text and the button: 150 - 28 - 6 gives labels 116 wide.
    const double labelWidth = w - h - 6;
    // Each label is the control's height and draws its line in its middle: the status on the
    // control's middle, the offline notice and the count as two lines just above and below
    // it, so that each line's full height, descenders too, lies within the control.
    const double offset = std::ceil(qv_uiFontOfSize(13).lineHeight()) / 2;
    m_statusLabel = labelWithFontColorAndFrame({ 0, 0, labelWidth, h });
    // A line height of 15.2 is rounded up to 16, so the notice is shifted by 8 one way and the
    // count by 8 the other.
    m_offlineLabel = labelWithFontColorAndFrame({ 0, offset, labelWidth, h });
    m_offlineLabel->setStringValue(localized("refreshButton.title[offline]"));
    m_unsyncedLabel = labelWithFontColorAndFrame({ 0, -offset, labelWidth, h });
    for (const auto& label : { m_statusLabel, m_offlineLabel, m_unsyncedLabel }) {
        addSubview(label);
        label->setWantsLayer(true);
        // The labels start transparent; animateReachable later fades in those that fit the
        // connection state.
        label->layer()->setOpacity(0);
    }
    m_lastSynced = platform::foundation::Date::now();
    m_offlineLayer->setOpacity(0);
    m_backgroundLayer->setOpacity(0);
    // Comes last because the count is subscribed without skipping its first value, and showCount
    // writes to the labels as soon as a value arrives.
    bind();
}

void QVRefreshButton::bind()
{
    std::weak_ptr<QVRefreshButton> weak = sharedAs<QVRefreshButton>();
    // Created before the subscriptions, since the status subscriber uses the filter without a
    // check. The button owns the filter, so a strong reference in this callback would form a cycle
    // and neither would be freed.
    m_statusFilter = std::make_unique<QVRefreshStatusFilter>([weak](std::uint64_t status) {
        if (auto self = weak.lock())
            self->showStatus(status);
    });
    m_bindings.push_back(m_numberOfUnsyncedKevras->signal().subscribe([weak](const std::uint64_t& count) {
        if (auto self = weak.lock())
            self->showCount(count);
    }));
    m_bindings.push_back(m_buttonStatus->signal().skip(1).subscribe([weak](const std::uint64_t& status) {
        if (auto self = weak.lock())
            self->m_statusFilter->receive(status);
    }));
    // The first value is skipped, and after that a repeated value does not run the slide again.
    m_bindings.push_back(m_isReachable->signal().skip(1).distinctUntilChanged().subscribe([weak](const bool& reachable) {
        if (auto self = weak.lock())
            self->showReachable(reachable);
    }));
    // Relative times ("2 minutes ago") go stale while nothing changes: while idle in a visible
    // window the synced text is written anew every few seconds.
    m_syncedTextTimer = dispatch::Timer::scheduled(dispatch::mainQueue(), dispatch::seconds(kSyncedTextRefreshInterval), true, [weak] {
        if (auto self = weak.lock())
            self->refreshSyncedText();
    });
}

void QVRefreshButton::viewDidMoveToWindow() { ui::View::viewDidMoveToWindow(); }

void QVRefreshButton::refreshSyncedText()
{
    auto shownIn = window();
    // The time is renewed only while the last status passed is 0, otherwise it would overwrite the
    // text of a running sync.
    if (!shownIn || !shownIn->isVisible() || !m_statusFilter || m_statusFilter->lastPassed() != 0u)
        return;
    showIdleStatus();
}

std::string QVRefreshButton::countText(std::uint64_t count)
{
    auto delegate = this->delegate();
    auto localizer = delegate ? delegate->localizerForRefreshButton(*this) : nullptr;
    // The localizer's plural rule picks the form, not a comparison with 1, because languages
    // differ in which counts take the singular. Without a delegate or localizer the plural text is
    // used for every count.
    const bool singular = localizer && localizer->pluralRuleForCardinal(static_cast<std::int64_t>(count)) == QVPluralRule::One;
    const auto format = localized(singular ? "refreshButton.unsyncedKevras(COUNT:d)#singular" : "refreshButton.unsyncedKevras(COUNT:d)#plural");
    return qv_formatString(format, static_cast<std::int64_t>(count));
}

void QVRefreshButton::showIdleStatus()
{
    // Nothing runs, but something may still wait to be sent (a change saved after the last
    // sync, an upload that failed): then the status says how much, never that all is synced.
    std::string text;
    if (m_shownCount > 0) {
        text = countText(m_shownCount);
    } else {
        auto delegate = this->delegate();
        auto formatter = delegate ? delegate->timeFormatterForRefreshButton(*this) : nullptr;
        // Without a formatter no time can be written, and the label keeps its present text.
        if (!formatter)
            return;
        text = syncLabelValueWithDate(m_lastSynced, formatter);
    }
    // Only a text that moved on ("3 minutes ago" after "2 minutes ago") is written: the same
    // text again would crossfade and redraw the window for nothing, every few seconds.
    if (text != m_statusLabel->stringValue())
        m_statusLabel->setStringValue(text);
}

void QVRefreshButton::showCount(std::uint64_t count)
{
    // Stored first because showIdleStatus reads it. When the count falls from 3 to 0 while idle,
    // the status label thereby changes from the count to the time of the last sync.
    m_shownCount = count;
    m_unsyncedLabel->setStringValue(countText(count));
    if (m_statusFilter && m_statusFilter->lastPassed() == 0u)
        showIdleStatus();
}

// Receives filtered values only, so 0 arrives here after the hold. Values other than 0, 1 and 2
// leave text and spinner as they are.
void QVRefreshButton::showStatus(std::uint64_t status)
{
    switch (status) {
    case 0:
        // Set before the text is built, which is measured from this time; it is the moment idle
        // was accepted, not the moment it was reported.
        m_lastSynced = platform::foundation::Date::now();
        showIdleStatus();
        animateSpinner(false);
        break;
    case 1:
        m_statusLabel->setStringValue(localized("refreshButton.title[syncing]"));
        animateSpinner(true);
        break;
    case 2:
        m_statusLabel->setStringValue(localized("refreshButton.title[templateUpdate]"));
        animateSpinner(true);
        break;
    default: break;
    }
}

void QVRefreshButton::showReachable(bool reachable)
{
    // The icon changes at once and the labels follow 0.3 seconds later. Each change schedules its
    // own animation with its own captured value, so a quick off and on plays both in order.
    setImageToLayer(reachable ? "sync_icon" : "sync_icon_disabled", *m_spinnerLayer);
    std::weak_ptr<QVRefreshButton> weak = sharedAs<QVRefreshButton>();
    dispatch::mainQueue()->after(dispatch::seconds(0.3), [weak, reachable] {
        if (auto self = weak.lock())
            self->animateReachable(reachable);
    });
}

// Exactly one side is shown. Offline, the status slides to 10 and fades out while the notice, the
// count and the small offline icon come in; online, the reverse happens and the status returns to
// 0.
void QVRefreshButton::animateReachable(bool reachable)
{
    startScaleAnimationOnLayer(*m_offlineLayer, !reachable);
    startSlideAnimationOnView(m_statusLabel, reachable, reachable ? 0 : 10);
    startSlideAnimationOnView(m_offlineLabel, !reachable, reachable ? 10 : 0);
    startSlideAnimationOnView(m_unsyncedLabel, !reachable, reachable ? 10 : 0);
}

void QVRefreshButton::setCommand(const std::shared_ptr<QVControlCommand>& command)
{
    m_command = command;
    // The old binding goes first, so that the button does not stay tied to two commands. Call this
    // after awakeFromBuild, which makes m_button; without it the command is stored but not bound.
    m_commandBinding.dispose();
    if (m_button)
        m_commandBinding = qv_bindCommand(*m_button, command);
}

void QVRefreshButton::setFont(const ui::Font& font)
{
    // Labels are null until the control is built, hence the check. The distance between the two
    // offline lines stays the one worked out from the 13 point font.
    for (const auto& label : { m_offlineLabel, m_statusLabel, m_unsyncedLabel })
        if (label)
            label->setFont(font);
}

void QVRefreshButton::animateSpinner(bool animate)
{
    if (animate)
        startSpinAnimationOnLayer(m_spinnerLayer);
    else
        stopSpinAnimationOnLayer(m_spinnerLayer);
}

std::string QVRefreshButton::syncLabelValueWithDate(const std::optional<platform::foundation::Date>& date,
    const std::shared_ptr<QVRelativeTimeFormatter>& timeFormatter)
{
    // Both arguments are required, which is why showIdleStatus returns early without a formatter.
    // A formatter that yields no string leaves the time blank in the text.
    KEVRA_ASSERT(timeFormatter, "aTimeFormatter");
    KEVRA_ASSERT(date, "aDate");
    return qv_formatString(localized("refreshButton.title[synced](WHEN:%@)"), timeFormatter->stringFromDate(*date).value_or(""));
}

std::shared_ptr<QVCrossfadeTextField> QVRefreshButton::labelWithFontColorAndFrame(const ui::Rect& frame)
{
    auto label = QVCrossfadeTextField::create(frame);
    label->setEditable(false);
    label->setBezeled(false);
    label->setDrawsBackground(false);
    label->setBackgroundColor(ui::Color::clear());
    label->setSelectable(false);
    label->setFont(qv_uiFontOfSize(13));
    // Right alignment keeps the text next to the button whatever its length.
    label->setAlignment(ui::TextAlignment::Right);
    label->setTextColor(qv_controlTextColor());
    return label;
}

std::shared_ptr<ui::Layer> QVRefreshButton::backgroundLayerForFrame(const ui::Rect& frame)
{
    auto layer = ui::Layer::create();
    layer->setFrame(frame);
    layer->setCornerRadius(3);
    layer->setBackgroundColor(qv_defaultButtonHoverBackgroundColor());
    layer->setOpacity(0);
    return layer;
}

std::shared_ptr<ui::Layer> QVRefreshButton::syncIconForFrame(const ui::Rect& frame)
{
    auto layer = ui::Layer::create();
    layer->setFrame(frame);
    return layer;
}

std::shared_ptr<ui::Layer> QVRefreshButton::offlineIconForFrame(const ui::Rect& frame)
{
    auto layer = ui::Layer::create();
    layer->setFrame(frame);
    setImageToLayer("offline", *layer);
    layer->setOpacity(0);
    return layer;
}

void QVRefreshButton::setImageToLayer(const std::string& imageName, ui::Layer& layer) { layer.setContents(ui::Image::named(imageName)); }

void QVRefreshButton::startSpinAnimationOnLayer(const std::shared_ptr<ui::Layer>& layer)
{
    KEVRA_ASSERT(layer, "aLayer");
    auto spin = ui::BasicAnimation::withKeyPath("transform.rotation.z");
    spin->setTimingFunction(ui::TimingFunction::named(ui::TimingFunction::Name::Linear));
    spin->setFromValue(0.0);
    // The same full turn per second is what stopSpinAnimationOnLayer later interrupts; it adds its
    // own animation under the same key.
    spin->setToValue(kTwoPi);
    spin->setDuration(1.0);
    spin->setRepeatCount(ui::HugeRepeatCount);
    layer->addAnimation(spin, "rotation");
}

void QVRefreshButton::stopSpinAnimationOnLayer(const std::shared_ptr<ui::Layer>& layer)
{
    KEVRA_ASSERT(layer, "aLayer");
    // The angle now on screen has to be read before the animations are removed, as afterwards the
    // running rotation is gone and the icon would jump before easing out.
    const auto stop = QVSpinStop::forAngle(static_cast<float>(layer->presentationTransform().rotation));
    layer->removeAllAnimations();
    auto ease = ui::BasicAnimation::withKeyPath("transform.rotation.z");
    ease->setTimingFunction(ui::TimingFunction::named(ui::TimingFunction::Name::EaseOut));
    ease->setFromValue(stop.fromAngle);
    ease->setToValue(stop.restAngle);
    ease->setDuration(stop.duration);
    ease->setRemovedOnCompletion(true);
    layer->addAnimation(ease, "rotation");
}

void QVRefreshButton::startScaleAnimationOnLayer(ui::Layer& layer, bool scaleIn)
{
    // Scaling stops at 0.1 instead of 0, and the opacity running alongside makes the layer vanish
    // completely.
    layer.addAnimation(spring("transform.scale", scaleIn ? 1.0 : 0.1), "scale");
    layer.addAnimation(spring("opacity", scaleIn ? 1.0 : 0.0), "alpha");
}

void QVRefreshButton::startSlideAnimationOnView(const std::shared_ptr<ui::View>& view, bool slideIn, double toValue)
{
    // Covers a label that has not been built yet and a view without a layer to animate.
    if (!view || !view->layer())
        return;
    // The view has to be visible before it fades in, whereas a view sliding out is hidden only
    // once its fade has ended, so that the fade can be seen.
    if (slideIn)
        view->setHidden(false);
    auto layer = view->layer();
    layer->addAnimation(spring("position.x", toValue), "slide");
    auto fade = spring("opacity", slideIn ? 1.0 : 0.0);
    if (!slideIn) {
        std::weak_ptr<ui::View> weakView = view;
        fade->setCompletion([weakView](bool finished) {
            // An interrupted fade must not hide the view: a slide-in under the same key may have
            // taken over, and the label would vanish just as it should appear.
            if (!finished)
                return;
            if (auto strong = weakView.lock())
                strong->setHidden(true);
        });
    }
    layer->addAnimation(fade, "alpha");
}
