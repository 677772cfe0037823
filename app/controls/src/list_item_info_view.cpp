/*
 * Shows a strip on a list item that tells its sync state and offers download, retry or resolve
 * buttons. The controller combines seven signals into one set of states, forStates turns that into
 * a plan of element kinds and text keys, contentForPlan makes real items of it, and the view lays
 * them out from both edges. An empty plan hides the view and leaves the old items in it. Hiding
 * the view or giving it new content resets the buttons and stops the spinner; showing it starts
 * the spinner again. Buttons and spinner are made once and reused.
 */
#include <app/controls/list_item_info_view.h>

#include <app/foundation/environment/localizer.h>
#include <app/foundation/ui/fonts.h>
#include <app/foundation/ui/image_effects.h>
#include <app/foundation/ui/palette.h>

#include <platform/base/assert.h>
#include <platform/foundation/bundle.h>
#include <platform/reactive/reactive.h>
#include <platform/ui/animation.h>
#include <platform/ui/attributed_string.h>
#include <platform/ui/bezier_path.h>
#include <platform/ui/text_field.h>

#include <cmath>
#include <numbers>

namespace ui = platform::ui;
namespace rx = platform::reactive;

namespace {

std::string localized(const std::string& key) { return qv_localizedStringForKey(*platform::foundation::Bundle::main(), key, ""); }

constexpr double kTwoPi = 2 * std::numbers::pi;

} // namespace

// --- the spinner

QVSyncSpinner::QVSyncSpinner()
{
    setFrame({ 0, 0, 16, 16 });
    if (auto icon = ui::Image::named("sync_icon"))
        setContents(qv_imageTintedWithColor(*icon, ui::Color::white()));
    m_rotationAnimation = ui::BasicAnimation::withKeyPath("transform.rotation.z");
    m_rotationAnimation->setTimingFunction(ui::TimingFunction::named(ui::TimingFunction::Name::Linear));
    m_rotationAnimation->setFromValue(0.0);
    // A full turn ends where it began, so at linear speed the repeats join without a jerk.
    m_rotationAnimation->setToValue(kTwoPi);
    m_rotationAnimation->setDuration(1.0);
    m_rotationAnimation->setRepeatCount(ui::HugeRepeatCount);
    m_rotationAnimation->setRemovedOnCompletion(true);
}

void QVSyncSpinner::startAnimation()
{
    // Starting twice would throw the angle back to 0, so a running animation is left alone. The
    // layer gets a copy, and the member stays as the template for the next start.
    if (!animationForKey("rotation"))
        addAnimation(m_rotationAnimation->copy(), "rotation");
}

void QVSyncSpinner::stopAnimation()
{
    removeAllAnimations();
    ui::TransactionScope still; // upright at once, not turned back over a quarter second
    setTransform(ui::LayerTransform::identity());
}

// --- the decision table

QVListItemInfoPlan QVListItemInfoPlan::forStates(const QVListItemSyncStates& s)
{
    using E = Element;
    const auto text = [](const char* key) { return Entry { E::Text, key }; };
    const auto item = [](E element) { return Entry { element, {} }; };
    // Each failure has one shape: the warning image and a text on the left, and a single button on
    // the right.
    const auto failed = [&](const char* key, E button) {
        return QVListItemInfoPlan { std::vector<Entry> { item(E::FailedImage), text(key) }, std::vector<Entry> { item(button) } };
    };
    // The tests run from top to bottom and the first match decides, so their order is part of the
    // table. The cases here show nothing, whatever the other states say.
    if (s.isEmptyModel || !s.canBeSynced || (s.syncState == 2 && s.localState == 0))
        return {};
    // Stands before the failure tests, so a scheduled item shows that and not its last failure.
    if (s.syncState == 1)
        return { std::vector<Entry> { text("listView.listItem.syncStateLabel.text[scheduled]") }, std::nullopt };
    // Only the right side is filled. Right items are placed from the edge inwards, so the spinner,
    // listed first, stands to the right of its text.
    if (s.syncState == 2 && s.localState == 1)
        return { std::nullopt, std::vector<Entry> { item(E::Spinner), text("listView.listItem.syncStateLabel.text[syncing]") } };
    // With lastSyncResult 2 and onlineState 4, for instance, the conflict text and the resolve
    // button appear. An onlineState outside 0 to 4 matches nothing here and falls through to the
    // tests below.
    if (s.lastSyncResult == 2) {
        // localState only chooses the button, retry or download; the text is the same for both.
        if (s.onlineState == 2 || s.onlineState == 3)
            return failed("listView.listItem.syncStateLabel.text[downloadFailed]", s.localState != 0 ? E::TryAgainButton : E::DownloadButton);
        if (s.onlineState == 0 || s.onlineState == 1)
            return failed("listView.listItem.syncStateLabel.text[uploadFailed]", E::TryAgainButton);
        if (s.onlineState == 4)
            return failed("listView.listItem.syncStateLabel.text[conflict]", E::ResolveButton);
    }
    // These results end the search, so the download notice below does not appear even if
    // isNotYetDownloaded is set.
    if (s.lastSyncResult == 1 || s.lastSyncResult == 3)
        return {};
    if (s.isNotYetDownloaded)
        return { std::vector<Entry> { text("listView.listItem.unavailableNoticeLabel[notYetDownloaded].text") },
            std::vector<Entry> { item(E::DownloadButton) } };
    return {};
}

// --- the view

QVListItemInfoView::QVListItemInfoView(ui::Rect frame) : ui::View(frame) {}

// Gives the view a layer that it draws itself through drawLayer. This is done after construction
// because the delegate is passed as a shared pointer to the view.
std::shared_ptr<QVListItemInfoView> QVListItemInfoView::create(ui::Rect frame)
{
    auto view = std::make_shared<QVListItemInfoView>(frame);
    auto layer = ui::Layer::create();
    view->setLayer(layer);
    view->setWantsLayer(true);
    // The shape depends on the size, so stretching the old picture would distort the corners.
    layer->setNeedsDisplayOnBoundsChange(true);
    layer->setDelegate(view);
    layer->setNeedsDisplay();
    return view;
}

void QVListItemInfoView::drawLayer(ui::Layer& layer, ui::GraphicsContext& context)
{
    const auto bounds = layer.bounds();
    auto path = ui::BezierPath::roundedRect(bounds, 3, 3);
    // A band along the top edge, towards the thumbnail, keeps the two corners there square; the
    // foot's corners stay round like the card's. The top is the greatest y in y-up drawing.
    const double band = std::min(3.0, bounds.height());
    // At a height of 30 the band covers y from 27 to 30, or from 0 to 3 in a flipped context.
    const double top = context.isFlipped() ? bounds.minY() : bounds.maxY() - band;
    path.appendRect({ bounds.minX(), top, bounds.width(), band });
    // The band overlaps the rounded shape; an even-odd rule would leave a hole there.
    path.setWindingRule(ui::WindingRule::NonZero);
    context.setFillColor(qv_noticeBackgroundColor());
    path.fill(context);
}

// Replaces everything in the strip. Right items go first, from the right edge inwards, and r then
// bounds the width left for the left items. If the inset were 10 and the gap 8, a strip of 300
// with one right item of 100 would put that item's right edge at 290, move r to 182 and then to
// 174, and start the left items at 10 with at most 174 for their text.
void QVListItemInfoView::updateLeftAlignedItems(const std::optional<QVListItemInfoItems>& left, const std::optional<QVListItemInfoItems>& right)
{
    if (auto own = layer()) {
        // Images and the spinner are layers, while labels and buttons are subviews, so both lists
        // have to be emptied. The list is copied first, because each removal changes the layer's
        // own.
        auto sublayers = own->sublayers();
        for (const auto& sublayer : sublayers)
            sublayer->removeFromSuperlayer();
    }
    auto subviews = this->subviews();
    for (const auto& subview : subviews)
        subview->removeFromSuperview();

    double r = bounds().width() - kEdgeInset;
    if (right) {
        for (const auto& item : *right) {
            const double w = renderOneItem(item, r, true, r);
            r -= w + kItemGap;
        }
    }
    if (left && !left->empty()) {
        // One more gap keeps the two groups apart.
        r -= kItemGap;
        double x = kEdgeInset;
        for (const auto& item : *left) {
            const double w = renderOneItem(item, x, false, r);
            x += w + kItemGap;
            r -= w + kItemGap;
        }
    }
}

// Places one item with its left edge at x, or its right edge if fromRight is set, and returns the
// width it takes. A null item, or an image or spinner without a layer to go on, takes 0.
double QVListItemInfoView::renderOneItem(const QVListItemInfoItem& item, double x, bool fromRight, double maxWidth)
{
    if (const auto* text = std::get_if<std::string>(&item))
        return renderString(*text, *this, x, fromRight, maxWidth);
    if (const auto* image = std::get_if<std::shared_ptr<ui::Image>>(&item))
        return *image && layer() ? renderImage(*image, *layer(), x, fromRight, maxWidth) : 0;
    if (const auto* button = std::get_if<std::shared_ptr<ui::Button>>(&item))
        return *button ? renderButton(*button, *this, x, fromRight, maxWidth) : 0;
    if (const auto* spinner = std::get_if<std::shared_ptr<QVSyncSpinner>>(&item))
        return *spinner && layer() ? renderLayer(*spinner, *layer(), x, fromRight, maxWidth) : 0;
    return 0;
}

// Measures the text within maxWidth and the strip's height, then makes a label for it. Texts are
// the only items that heed maxWidth; the others keep their own size.
double QVListItemInfoView::renderString(const std::string& text, ui::View& view, double x, bool fromRight, double maxWidth)
{
    const auto font = qv_uiFontOfSize(13);
    ui::ParagraphStyle paragraph;
    paragraph.lineBreakMode = ui::LineBreakMode::WordWrapping;
    paragraph.alignment = ui::TextAlignment::Left;
    const ui::AttributedString measured(text, ui::TextAttributes { .font = font, .paragraphStyle = paragraph });
    const double stripHeight = view.bounds().height();
    const auto size = measured.boundingRect({ maxWidth, stripHeight },
        ui::StringDrawingOptions::UsesLineFragmentOrigin | ui::StringDrawingOptions::UsesFontLeading).size;
    double y = (stripHeight - size.height) / 2;
    // Text taller than half the strip is shifted by 3. In a strip of 30, a text 17 high goes from
    // 6.5 to 9.5; in a strip of 40 it stays at 11.5.
    if (size.height > stripHeight / 2)
        y += 3;
    // The label is 5 wider than the text on each side, to leave room for the field's own padding.
    // A text 60 wide at x = 100 gets a label from 95 to 165.
    const double labelX = (fromRight ? x - size.width : x) - 5;
    auto label = ui::TextField::create({ labelX, y, size.width + 10, size.height });
    label->setFont(font);
    label->setStringValue(text);
    label->setTextColor(ui::Color::white());
    label->setEditable(false);
    label->setAlignment(ui::TextAlignment::Left);
    label->setBezeled(false);
    label->setDrawsBackground(false);
    view.addSubview(label);
    // Returns the text's width and not the label's, so the gaps are counted from the text.
    return size.width;
}

double QVListItemInfoView::renderImage(const std::shared_ptr<ui::Image>& image, ui::Layer& layer, double x, bool fromRight, double)
{
    KEVRA_ASSERT(image, "aImage");
    const auto size = image->size();
    auto imageLayer = ui::Layer::create();
    // Centred in the height at the image's own size, even if that is more than the room left.
    imageLayer->setFrame({ fromRight ? x - size.width : x, (layer.bounds().height() - size.height) / 2, size.width, size.height });
    imageLayer->setContents(image);
    layer.addSublayer(imageLayer);
    return size.width;
}

double QVListItemInfoView::renderButton(const std::shared_ptr<ui::Button>& button, ui::View& view, double x, bool fromRight, double)
{
    KEVRA_ASSERT(button, "aButton");
    const auto frame = button->frame();
    const double y = (view.bounds().height() - frame.height()) / 2;
    // Only the origin changes. The controller hands in the same button again and again, and it
    // keeps its size.
    button->setFrameOrigin({ fromRight ? x - frame.width() : x, y });
    view.addSubview(button);
    return frame.width();
}

double QVListItemInfoView::renderLayer(const std::shared_ptr<QVSyncSpinner>& item, ui::Layer& layer, double x, bool fromRight, double)
{
    KEVRA_ASSERT(item, "aItem");
    const auto frame = item->frame();
    item->setFrame({ fromRight ? x - frame.width() : x, (layer.bounds().height() - frame.height()) / 2, frame.width(), frame.height() });
    layer.addSublayer(item);
    // The controller stops the spinner before it passes new content, so it has to be started again
    // here.
    item->startAnimation();
    return frame.width();
}

// --- the controller

QVListItemInfoViewController::QVListItemInfoViewController(std::shared_ptr<QVControlCommand> downloadCommand,
    std::shared_ptr<QVControlCommand> resolveCommand)
    : m_downloadCommand(std::move(downloadCommand))
    , m_resolveCommand(std::move(resolveCommand))
{
}

QVListItemInfoViewController::~QVListItemInfoViewController()
{
    // The signals may outlive the controller, so its subscriptions are ended here.
    for (auto& binding : m_bindings)
        binding.dispose();
}

std::shared_ptr<QVListItemInfoViewController> QVListItemInfoViewController::create(const std::shared_ptr<QVListItemInfoView>& infoView,
    std::optional<NumberSignal> syncStateSignal, std::optional<NumberSignal> lastSyncResultSignal,
    std::optional<FlagSignal> isNotYetDownloadedSignal, std::optional<FlagSignal> canBeSyncedSignal,
    std::optional<NumberSignal> localStateSignal, std::optional<NumberSignal> onlineStateSignal, std::optional<FlagSignal> emptyModelSignal,
    std::shared_ptr<QVControlCommand> downloadCommand, std::shared_ptr<QVControlCommand> resolveCommand)
{
    // The optional signals are dereferenced below, so each has to be present.
    KEVRA_ASSERT(infoView, "aInfoView");
    KEVRA_ASSERT(syncStateSignal, "aSyncStateSignal");
    KEVRA_ASSERT(lastSyncResultSignal, "aLastSyncResultSignal");
    KEVRA_ASSERT(isNotYetDownloadedSignal, "aIsNotYetDownloadedSignal");
    KEVRA_ASSERT(canBeSyncedSignal, "aCanBeSyncedSignal");
    KEVRA_ASSERT(localStateSignal, "aLocalStateSignal");
    KEVRA_ASSERT(onlineStateSignal, "aOnlineStateSignal");
    KEVRA_ASSERT(emptyModelSignal, "aEmptyModelSignal");
    KEVRA_ASSERT(downloadCommand, "aDownloadCommand");
    KEVRA_ASSERT(resolveCommand, "aResolveCommand");
    auto controller = std::make_shared<QVListItemInfoViewController>(std::move(downloadCommand), std::move(resolveCommand));
    controller->m_infoView = infoView;
    // bind needs weak_from_this, which works only once a shared pointer owns the controller, so
    // the constructor cannot call it.
    controller->bind(*syncStateSignal, *lastSyncResultSignal, *isNotYetDownloadedSignal, *canBeSyncedSignal, *localStateSignal,
        *onlineStateSignal, *emptyModelSignal);
    return controller;
}

void QVListItemInfoViewController::bind(const NumberSignal& syncState, const NumberSignal& lastSyncResult,
    const FlagSignal& isNotYetDownloaded, const FlagSignal& canBeSynced, const NumberSignal& localState, const NumberSignal& onlineState,
    const FlagSignal& emptyModel)
{
    // The controller owns the subscriptions, so a strong pointer in their closures would keep it
    // alive for good.
    std::weak_ptr<QVListItemInfoViewController> weak = weak_from_this();
    // Nothing comes through until each of the seven signals has given a value; after that, any
    // change gives a new plan. Plans reach the views on the main thread.
    auto plans = rx::combineLatest(syncState, lastSyncResult, isNotYetDownloaded, canBeSynced, localState, onlineState, emptyModel)
                     .map([](const auto& values) {
                         QVListItemSyncStates states;
                         states.syncState = std::get<0>(values);
                         states.lastSyncResult = std::get<1>(values);
                         states.isNotYetDownloaded = std::get<2>(values);
                         states.canBeSynced = std::get<3>(values);
                         states.localState = std::get<4>(values);
                         states.onlineState = std::get<5>(values);
                         states.isEmptyModel = std::get<6>(values);
                         return QVListItemInfoPlan::forStates(states);
                     })
                     .deliverOnMainThread();

    // Throttled, so that states which change in quick succession do not make the strip flicker.
    // The content below is not throttled.
    m_bindings.push_back(plans.map([](const QVListItemInfoPlan& plan) { return plan.isEmpty(); })
                             .throttle(platform::dispatch::seconds(0.1), rx::Scheduler::mainThread())
                             .subscribe([weak](const bool& hidden) {
                                 if (auto self = weak.lock())
                                     if (auto view = self->infoView())
                                         view->setHidden(hidden);
                             }));

    if (auto view = infoView()) {
        std::weak_ptr<QVListItemInfoView> weakView = view;
        // Watching the property also catches changes made elsewhere, such as by hide().
        m_hiddenObservation = view->observe("hidden", [weak, weakView](const std::string&) {
            auto self = weak.lock();
            auto strongView = weakView.lock();
            if (self && strongView)
                self->applyHidden(strongView->isHidden());
        });
        // The state at the start is taken over by hand; applyHidden drops it if it is reported
        // again.
        applyHidden(view->isHidden());
    }

    // Empty plans are left out here, so the strip keeps its last items until it is hidden and does
    // not go blank first.
    m_bindings.push_back(plans.filter([](const QVListItemInfoPlan& plan) { return !plan.isEmpty(); }).subscribe([weak](const QVListItemInfoPlan& plan) {
        if (auto self = weak.lock())
            self->applyContent(self->contentForPlan(plan));
    }));
}

void QVListItemInfoViewController::applyHidden(bool hidden)
{
    // The property may be set again to the value it has, and a repeat must not reset the buttons
    // under the pointer.
    if (m_lastHidden == hidden)
        return;
    m_lastHidden = hidden;
    // A button hidden under the pointer may get no exit event, so its hovered and pressed looks
    // are cleared here; the spinner need not turn unseen.
    if (hidden)
        resetButtons();
    else
        start();
}

void QVListItemInfoViewController::applyContent(const QVListItemInfoContent& content)
{
    // Equal content is not laid out again. This relies on the button and spinner getters returning
    // the same objects each time.
    if (m_lastContent == content)
        return;
    m_lastContent = content;
    // Has to come before the layout, which starts the spinner; the other way round it would be
    // stopped at once.
    resetButtons();
    if (auto view = infoView())
        view->updateLeftAlignedItems(content.left, content.right);
}

// Turns the plan's keys and kinds into strings, images, buttons and the spinner, in the same
// order. A side that is missing from the plan stays missing in the content.
QVListItemInfoContent QVListItemInfoViewController::contentForPlan(const QVListItemInfoPlan& plan)
{
    const auto items = [this](const std::optional<std::vector<QVListItemInfoPlan::Entry>>& entries) -> std::optional<QVListItemInfoItems> {
        if (!entries)
            return std::nullopt;
        QVListItemInfoItems result;
        for (const auto& entry : *entries) {
            using E = QVListItemInfoPlan::Element;
            switch (entry.element) {
            case E::Text: result.emplace_back(localized(entry.key)); break;
            case E::FailedImage: result.emplace_back(ui::Image::named("status_failed_to_sync")); break;
            case E::Spinner: result.emplace_back(syncSpinner()); break;
            // The view looks for a pointer to ui::Button among the item types, so the card button
            // is stored as one.
            case E::DownloadButton: result.emplace_back(std::static_pointer_cast<ui::Button>(downloadButton())); break;
            case E::TryAgainButton: result.emplace_back(std::static_pointer_cast<ui::Button>(syncButton())); break;
            case E::ResolveButton: result.emplace_back(std::static_pointer_cast<ui::Button>(resolveButton())); break;
            }
        }
        return result;
    };
    return { items(plan.left), items(plan.right) };
}

void QVListItemInfoViewController::start()
{
    // A spinner that does not exist yet, or is not in the strip, is left alone; the view starts it
    // when it is placed.
    if (m_syncSpinner && m_syncSpinner->superlayer())
        m_syncSpinner->startAnimation();
}

// Goes through the getters, so the first call makes all three buttons, their command bindings and
// the spinner, even if none has been shown yet.
void QVListItemInfoViewController::resetButtons()
{
    for (const auto& button : { downloadButton(), syncButton(), resolveButton() }) {
        button->setIsHovered(false);
        button->setIsDown(false);
    }
    syncSpinner()->stopAnimation();
}

// Sets only the view; the observer set up in bind then resets the buttons. A later plan with
// elements can show the strip again.
void QVListItemInfoViewController::hide()
{
    if (auto view = infoView())
        view->setHidden(true);
}

std::shared_ptr<QVCardButton> QVListItemInfoViewController::makeButton(const std::string& titleKey,
    const std::shared_ptr<ui::Image>& image, const std::shared_ptr<QVControlCommand>& command)
{
    auto button = QVCardButton::create({ 0, 0, 100, 30 });
    button->setTitle(localized(titleKey));
    if (image)
        button->setImage(image);
    // The binding lasts as long as the controller. The getters call this once for each button, so
    // the list does not grow with every plan.
    m_bindings.push_back(qv_bindCommand(*button, command));
    return button;
}

std::shared_ptr<QVCardButton> QVListItemInfoViewController::downloadButton()
{
    if (!m_downloadButton)
        m_downloadButton = makeButton("listView.listItem.downloadButton.title[download]", ui::Image::named("status_not_downloaded"), m_downloadCommand);
    return m_downloadButton;
}

// Retrying runs the same command as downloading; only the title and the icon differ.
std::shared_ptr<QVCardButton> QVListItemInfoViewController::syncButton()
{
    if (!m_syncButton) {
        auto icon = ui::Image::named("sync_icon");
        // If the icon cannot be found, the button is made with its title alone.
        m_syncButton = makeButton("listView.listItem.downloadButton.title[tryAgain]",
            icon ? qv_imageTintedWithColor(*icon, ui::Color::white()) : nullptr, m_downloadCommand);
    }
    return m_syncButton;
}

std::shared_ptr<QVCardButton> QVListItemInfoViewController::resolveButton()
{
    if (!m_resolveButton)
        m_resolveButton = makeButton("listView.listItem.downloadButton.title[resolve]", nullptr, m_resolveCommand);
    return m_resolveButton;
}

// One spinner is kept, so that start and resetButtons act on the same layer that the view shows.
std::shared_ptr<QVSyncSpinner> QVListItemInfoViewController::syncSpinner()
{
    if (!m_syncSpinner)
        m_syncSpinner = QVSyncSpinner::create();
    return m_syncSpinner;
}
