/*
 * Builds one reusable card of the dashboard list and keeps it in step with the list item it
 * currently shows. A factory call creates the layers, overlay, info strip and presenter bar once;
 * after that setModel swaps the item and its subscriptions. Item changes and hover changes are
 * brought to the main thread, where small update methods read the current state afresh rather than
 * carrying it along. The card picture itself is drawn elsewhere: redraw requests are merged, sent
 * to a service, and the result comes back through didRenderCardImage. Button clicks pass to a
 * weakly held delegate.
 */
#include <app/dashboard/list/ui/kevra_card_cell.h>

#include "interface_helpers.h"

#include <app/controls/command_binding.h>
#include <app/foundation/environment/localizer.h>
#include <app/foundation/ui/fonts.h>
#include <app/foundation/ui/palette.h>

#include <platform/base/assert.h>
#include <platform/dispatch/queue.h>
#include <platform/ui/animation.h>
#include <platform/ui/event.h>
#include <platform/ui/menu.h>

namespace ui = platform::ui;
using platform::reactive::Signal;
using platform::reactive::Unit;

namespace {

// Runs on the main thread: at once when called there, else posted.
void onMain(std::function<void()> block)
{
    // On the main thread the block has already run when this returns, so a caller must have its
    // state in order before the call.
    if (platform::dispatch::isMainThread())
        block();
    else
        platform::dispatch::mainQueue()->async(std::move(block));
}

// Puts the name where the localized text has its "%@": with "%@ is presenting" and "Ana" the
// result is "Ana is presenting". A text without the placeholder is returned unchanged, and a
// missing text leaves just the name.
std::string presenterLabelText(const std::string& name)
{
    std::string format = qv_listLocalized("listView.listItem.presenterOverlay.presenterLabel.text(PRESENTER_NAME:@)");
    if (format.empty())
        return name;
    auto at = format.find("%@");
    return at == std::string::npos ? format : format.replace(at, 2, name);
}

} // namespace

// ---- presenter overlay ----

QVQDPresenterView::QVQDPresenterView(ui::Rect frame) : ui::View(frame) {}

// Lays the bar out from both ends: avatar at the left, button at the right, and the label in what
// remains. The button must be sized before the label, whose width depends on where the button
// starts.
std::shared_ptr<QVQDPresenterView> QVQDPresenterView::create(ui::Rect frame)
{
    auto view = std::make_shared<QVQDPresenterView>(frame);
    view->setWantsLayer(true);
    const double w = frame.size.width, h = frame.size.height;
    view->m_avatarView = QVCircularImageView::create({ 15, (h - 30) / 2, 30, 30 });
    view->addSubview(view->m_avatarView);

    view->m_joinButton = QVCardButton::create();
    view->m_joinButton->setTitle(qv_listLocalized("listView.listItem.presenterOverlay.joinButton.title"));
    view->m_joinButton->sizeToFit();
    ui::Size button = view->m_joinButton->frame().size;
    // The title's language decides the button's width, so it is placed from the right edge: in a
    // bar 300 wide, a button 60 wide starts at 300 - 69 = 231.
    view->m_joinButton->setFrame({ w - (button.width + 9), (h - button.height) / 2, button.width, button.height });
    view->addSubview(view->m_joinButton);

    view->m_textLabel = qv_listLabel({});
    view->m_textLabel->setTextColor(ui::Color::white(1, 1));
    view->m_textLabel->setFont(qv_uiFontOfSize(14));
    view->m_textLabel->sizeToFit();
    // Left inset, avatar width and gap add up to 60. With the button starting at 231, the label is
    // 231 - 15 - 60 = 156 wide.
    const double labelX = 15 + 30 + 15;
    const double labelHeight = view->m_textLabel->frame().size.height;
    view->m_textLabel->setFrame({ labelX, (h - labelHeight) / 2, view->m_joinButton->frame().origin.x - 15 - labelX, labelHeight });
    view->addSubview(view->m_textLabel);
    return view;
}

// The background is set on each layer update rather than once in create, so it takes the palette's
// colour as it is at that moment.
void QVQDPresenterView::updateLayer()
{
    if (auto layer = this->layer())
        layer->setBackgroundColor(qv_noticeBackgroundColor());
}

// ---- card cell ----

namespace {
// Atomic so that the count may be raised and read from different threads. It goes up with each
// init and never down, so it tells how many cells were made, not how many are alive.
std::atomic<std::uint64_t> cardsMade { 0 };
}

std::uint64_t QVQDListItemCell::madeCount() { return cardsMade.load(); }

// Construction has two steps because build calls shared_from_this, which works only once a
// shared_ptr owns the cell; from the constructor it would throw. prepareForReuse comes last, as it
// works on the parts build has made, and gives a new cell the same starting state as a reused one.
std::shared_ptr<QVQDListItemCell> QVQDListItemCell::init()
{
    ++cardsMade;
    auto cell = std::make_shared<QVQDListItemCell>(Tag {});
    cell->build();
    cell->prepareForReuse();
    return cell;
}

// Cells come from init alone, since their size is fixed by QVListItemCellGetSize and not by a
// caller's frame. Where the assertion does not stop the program, the caller gets null.
std::shared_ptr<QVQDListItemCell> QVQDListItemCell::initWithFrame(ui::Rect)
{
    KEVRA_ASSERT(false, "use -init");
    return nullptr;
}

QVQDListItemCell::QVQDListItemCell(Tag) : QVListItemCell({ {}, QVListItemCellGetSize() }) {}

QVQDListItemCell::~QVQDListItemCell()
{
    m_itemBindings.dispose();
    m_buttonBindings.dispose();
}

// Runs once per cell. The parts made here stay for the cell's whole life, and setModel changes
// only what they show.
void QVQDListItemCell::build()
{
    setWantsLayer(true);
    auto cardLayer = ui::Layer::create();
    cardLayer->setFrame({ kQVKevraCardMargin, kQVKevraCardMargin, kQVKevraCardWidth, kQVKevraCardHeight });
    cardLayer->setCornerRadius(kQVDefaultRoundedRectRadius);
    // The shadow falls outside the layer's bounds, so masking to them would cut it off.
    cardLayer->setMasksToBounds(false);
    cardLayer->setShadowColor(qv_cardShadowColor());
    cardLayer->setShadowRadius(3);
    cardLayer->setShadowOpacity(1.0);
    cardLayer->setShadowOffset({ 0, 1 });
    layer()->addSublayer(cardLayer);
    m_cardLayer = cardLayer;

    ui::Rect overlayFrame = QVKevraCardRenderer::thumbnailRect();
    // The thumbnail rectangle supplies the size only; the origin is the card's margin, which puts
    // the overlay's corner on that of the card layer.
    overlayFrame.origin = { kQVKevraCardMargin, kQVKevraCardMargin };
    auto overlay = QVThumbnailOverlay::create(overlayFrame);
    overlay->setHidden(true);
    addSubview(overlay);
    m_overlay = overlay;

    buildInfoStrip();

    m_presenterView = QVQDPresenterView::create(QVKevraCardRenderer::presenterViewFrame());
    m_presenterView->setHidden(true);
    addSubview(m_presenterView);

    std::weak_ptr<QVQDListItemCell> weak = std::static_pointer_cast<QVQDListItemCell>(shared_from_this());
    // Wraps an action as a button command. The cell keeps the command in m_commands while the
    // command holds the cell weakly, so the two do not keep each other alive, and a click arriving
    // after the cell is gone does nothing.
    auto command = [this, weak](std::function<void(QVQDListItemCell&)> action) {
        auto made = QVControlCommand::create([weak, action](const Unit&) {
            if (auto self = weak.lock())
                action(*self);
            return Signal<Unit>::empty();
        });
        m_commands.push_back(made);
        return made;
    };
    m_buttonBindings.add(qv_bindCommand(*overlay->editButton(),
        command([](QVQDListItemCell& self) { self.tellDelegate([&](auto& d) { d.listItemCellDidClickEditButton(self); }); })));
    m_buttonBindings.add(qv_bindCommand(*overlay->presentButton(),
        command([](QVQDListItemCell& self) { self.tellDelegate([&](auto& d) { d.listItemCellDidClickPresentButton(self); }); })));
    m_buttonBindings.add(qv_bindCommand(*overlay->moreButton(), command([](QVQDListItemCell& self) {
        if (auto menu = self.cardMenu())
            menu->popUpMenuPositioningItem(nullptr, ui::Event::mouseLocation(), nullptr);
    })));
    m_buttonBindings.add(qv_bindCommand(*m_presenterView->joinButton(),
        command([](QVQDListItemCell& self) { self.tellDelegate([&](auto& d) { d.listItemCellDidClickJoinButton(self); }); })));
}

// Turns a value of the item into a signal that outlives the item: switchToLatest drops the old
// item's signal when m_currentModel changes. With no item the inner signal never emits, so
// listeners keep the last value they received. Equal values in a row are passed on once, even
// across a change of item.
template <typename T, typename F>
Signal<T> QVQDListItemCell::followModel(F valueSignal) const
{
    return m_currentModel.signal()
        .map([valueSignal](const std::shared_ptr<QVListItem>& item) { return item ? valueSignal(*item) : Signal<T>::never(); })
        .switchToLatest()
        .distinctUntilChanged();
}

void QVQDListItemCell::buildInfoStrip()
{
    using Number = std::uint64_t;
    using KevraPtr = QVListItem::KevraPtr;
    // Values are skipped while the item has no kevra, so the strip keeps the previous number; the
    // missing kevra is reported separately through emptyModel.
    auto kevraNumber = [this](unsigned (QVKevra::*state)() const) {
        return followModel<Number>([state](const QVListItem& item) {
            return item.kevra().signal().filter([](const KevraPtr& kevra) { return bool(kevra); }).map([state](const KevraPtr& kevra) {
                return Number(((*kevra).*state)());
            });
        });
    };
    // Not yet downloaded: no interaction (no local copy, or exporting) while no export runs.
    auto notYetDownloaded = followModel<bool>([](const QVListItem& item) {
        return item.kevra().signal().map([](const KevraPtr& kevra) {
            // A missing kevra counts as export state 0 and as not interactive, which gives true. A
            // stored kevra gives false in state 0 because it is interactive, and a kevra in state
            // 2 gives false because an export state is set.
            const unsigned exportState = kevra ? kevra->exportState() : 0;
            const bool interaction = kevra && kevra->localState() == QVKevraLocalStateStored && (exportState == 0 || exportState == 1);
            return !interaction && exportState == 0;
        });
    });
    auto emptyModel = followModel<bool>([](const QVListItem& item) {
        return item.kevra().signal().map([](const KevraPtr& kevra) { return !kevra; });
    });
    auto canBeSynced = followModel<bool>([](const QVListItem& item) { return item.canBeSynced().signal(); });

    std::weak_ptr<QVQDListItemCell> weak = std::static_pointer_cast<QVQDListItemCell>(shared_from_this());
    // Takes the delegate method as a pointer, so the download and resolve buttons share one path.
    // The cell is held weakly here too, because the cell owns the controller that receives these
    // commands.
    auto delegateCommand = [weak](void (QVQDListItemCellDelegate::*method)(QVQDListItemCell&)) {
        return QVControlCommand::create([weak, method](const Unit&) {
            if (auto self = weak.lock())
                self->tellDelegate([&](QVQDListItemCellDelegate& d) { (d.*method)(*self); });
            return Signal<Unit>::empty();
        });
    };
    auto strip = QVListItemInfoView::create(QVKevraCardRenderer::infoViewFrame());
    addSubview(strip);
    m_infoViewController = QVListItemInfoViewController::create(strip, kevraNumber(&QVKevra::syncState),
        kevraNumber(&QVKevra::lastSyncResult), notYetDownloaded, canBeSynced, kevraNumber(&QVKevra::localState),
        kevraNumber(&QVKevra::onlineState), emptyModel, delegateCommand(&QVQDListItemCellDelegate::listItemCellDidClickDownloadButton),
        delegateCommand(&QVQDListItemCellDelegate::listItemCellDidClickResolveButton));
}

// Locks the delegate for the length of the call, so it cannot vanish halfway through. When the
// delegate is already gone, the call is silently dropped.
template <typename F>
void QVQDListItemCell::tellDelegate(F f)
{
    if (auto delegate = m_delegate.lock())
        f(*delegate);
}

// Order matters here: old subscriptions end first, then hover moves between the items, then the
// base class and m_currentModel take the new item, and only then do new subscriptions start.
// Callbacks that run at once during subscribing therefore already find the new item in model().
void QVQDListItemCell::setModel(const std::shared_ptr<QVListItem>& model)
{
    // Without this, changes of the previous item would go on refreshing a card that now shows
    // another one.
    m_itemBindings.dispose();
    m_itemBindings = {};
    // An item shows the hover of the card that shows it, and of no other: the one it leaves
    // stops showing this card's, the one it takes shows it (or loses one an earlier card left).
    if (auto previous = QVListItemCell::model(); previous && previous != model && isHovered())
        previous->setIsHovered(false);
    QVListItemCell::setModel(model);
    if (model)
        model->setIsHovered(isHovered());
    // Drives the info strip, whose signals all start from this value through followModel.
    m_currentModel.setValue(model);
    // Forgets the previous item's state, so that a completed download of the new item counts as a
    // rise in firstDownloadChanged.
    m_lastFirstDownload = false;
    if (model) {
        std::weak_ptr<QVQDListItemCell> weak = std::static_pointer_cast<QVQDListItemCell>(shared_from_this());
        // Ignores the emitted value and runs the action on the main thread. The actions read the
        // item's current values instead, so one that runs late still shows the present state.
        auto onMainSelf = [weak](std::function<void(QVQDListItemCell&)> action) {
            return [weak, action](const auto&) {
                onMain([weak, action] {
                    if (auto self = weak.lock())
                        action(*self);
                });
            };
        };
        auto overlayInputs = onMainSelf([](QVQDListItemCell& self) { self.updateOverlay(); });
        // The overlay and the presenter bar are not refreshed directly in this branch; they rely
        // on signal() handing over the current value at once. Where changes() is used below, the
        // calls at the end of setModel do the first refresh.
        m_itemBindings.add(model->isInteractionEnabled().signal().distinctUntilChanged().subscribe(overlayInputs));
        m_itemBindings.add(model->isInEditing().signal().distinctUntilChanged().subscribe(overlayInputs));
        m_itemBindings.add(model->hasEditRights().signal().distinctUntilChanged().subscribe(overlayInputs));
        m_itemBindings.add(model->firstDownloadCompleted().signal().distinctUntilChanged().subscribe([weak](bool completed) {
            onMain([weak, completed] {
                if (auto self = weak.lock())
                    self->firstDownloadChanged(completed);
            });
        }));
        // A card hovered while its kevra was still on its way (the pointer rests where the
        // first card appears after signing in) gets its rename field once renaming is offered,
        // as the new card image then leaves the title to the field.
        auto renameOffer = onMainSelf([](QVQDListItemCell& self) {
            self.updateTitleField();
            self.setNeedsCardImage();
        });
        m_itemBindings.add(model->hasRenameRights().changes().distinctUntilChanged().subscribe(renameOffer));
        m_itemBindings.add(model->isRenameEnabled().changes().distinctUntilChanged().subscribe(renameOffer));
        // The title shown in the field follows the kevra's: on the first hover after signing
        // in the field may be given the card before its title has arrived.
        m_itemBindings.add(model->title().changes().subscribe(onMainSelf([](QVQDListItemCell& self) { self.updateTitleField(); })));
        // Whatever the card image depicts asks for a new one.
        auto redraw = onMainSelf([](QVQDListItemCell& self) { self.setNeedsCardImage(); });
        m_itemBindings.add(model->kevra().changes().subscribe(redraw));
        m_itemBindings.add(model->image().changes().subscribe(redraw));
        // "Modified … ago" moves on with the clock.
        m_itemBindings.add(model->subtitle().changes().distinctUntilChanged().subscribe(redraw));
        m_itemBindings.add(model->canBeSynced().changes().distinctUntilChanged().subscribe(redraw));
        m_itemBindings.add(model->progress().changes().distinctUntilChanged().subscribe(redraw));
        auto presenter = onMainSelf([](QVQDListItemCell& self) { self.updatePresenter(); });
        m_itemBindings.add(model->participants().signal().subscribe(presenter));
        m_itemBindings.add(model->presenterAvatar().changes().subscribe(presenter));
    } else {
        // Without an item there are no subscriptions to trigger these, so they are called here to
        // hide what the last item left showing.
        updateOverlay();
        updatePresenter();
    }
    updateTitleField();
    setNeedsCardImage();
}

// Merges requests: the first one posts a block to the main queue and later ones only set the flag.
// A new item that changes hover, title and image in one turn thus leads to a single rendering.
void QVQDListItemCell::setNeedsCardImage()
{
    m_needsCardImage = true;
    if (m_cardImageRequestPosted)
        return;
    m_cardImageRequestPosted = true;
    std::weak_ptr<QVQDListItemCell> weak = std::static_pointer_cast<QVQDListItemCell>(shared_from_this());
    platform::dispatch::mainQueue()->async([weak] {
        if (auto self = weak.lock()) {
            // Cleared before the request, so that a change arriving during it can post a new
            // block.
            self->m_cardImageRequestPosted = false;
            self->requestCardImage();
        }
    });
}

void QVQDListItemCell::requestCardImage()
{
    // A card off screen (retired into the grid's reuse queue) asks once it is shown again.
    if (!m_needsCardImage || !m_service || !window())
        return;
    // Cleared only once the conditions above hold. A card without a window keeps the flag, and
    // viewDidMoveToWindow picks it up later.
    m_needsCardImage = false;
    if (const auto& item = model())
        m_service->renderCardWithListItem(item, std::static_pointer_cast<QVQDListItemCell>(shared_from_this()));
}

void QVQDListItemCell::viewDidMoveToWindow()
{
    QVListItemCell::viewDidMoveToWindow();
    // A card taken out of the window (the grid dropping it on a reload) is under no pointer.
    if (!window())
        setIsHovered(false);
    if (m_needsCardImage && window())
        setNeedsCardImage();
}

// Keeps two states apart: fading follows interaction and hover, while hiding also takes editing
// into account. On a hovered, interactive card whose title is being edited the overlay is faded in
// but hidden, so it reappears without a second fade when editing ends.
void QVQDListItemCell::updateOverlay()
{
    auto overlay = thumbnailOverlay();
    if (!overlay)
        return;
    const auto& item = model();
    const bool interactive = item && item->isInteractionEnabled().value();
    // The overlay fades in on an interactive card under the pointer: one that becomes
    // interactive while hovered (its download ended under the resting pointer) fades in then,
    // and one that stops being so fades out, so the card never shows half its hover.
    if (const bool fadedIn = interactive && isHovered(); fadedIn != m_overlayFadedIn) {
        m_overlayFadedIn = fadedIn;
        if (auto overlayLayer = overlay->layer())
            QVListItemAnimator::fadeLayer(overlayLayer, fadedIn);
    }
    const bool shown = interactive && isHovered() && !item->isInEditing().value();
    overlay->setHidden(!shown);
    // Any edit right other than available selects mode 2. Without an item the mode stays as it
    // was, as the overlay is hidden then.
    if (item)
        overlay->setMode(item->hasEditRights().value() != FeatureStatus::available ? 2 : 0);
}

void QVQDListItemCell::setIsHovered(bool hovered)
{
    if (hovered == isHovered())
        return;
    // Stored before the follow-up work, since the update methods ask isHovered() and would
    // otherwise act on the old state.
    QVListItemCell::setIsHovered(hovered);
    std::weak_ptr<QVQDListItemCell> weak = std::static_pointer_cast<QVQDListItemCell>(shared_from_this());
    onMain([weak, hovered] {
        if (auto self = weak.lock())
            self->hoverChanged(hovered);
    });
}

void QVQDListItemCell::hoverChanged(bool hovered)
{
    const auto& item = model();
    if (item)
        item->setIsHovered(hovered);
    updateTitleField();
    updateOverlay();
    setNeedsCardImage();
}

// Takes the title field in or gives it back, depending on hover and rename rights. The superview
// tells whether this card has the field at present.
void QVQDListItemCell::updateTitleField()
{
    const auto& item = model();
    const bool renameOffered = isHovered() && item && item->hasRenameRights().value() == FeatureStatus::available
        && item->isRenameEnabled().value();
    auto field = titleField();
    if (!field)
        return;
    const bool ours = field->superview().get() == this;
    // Adding the field as a subview also takes it from whichever card held it before. A field
    // being edited is not overwritten by the next branch, so the user's typing survives a title
    // change.
    if (renameOffered && !ours) {
        addSubview(field);
        field->setStringValue(item->title().value());
    } else if (renameOffered && !field->isEditing() && field->stringValue() != item->title().value()) {
        // Shown already, with a title that has changed since (or had not arrived).
        field->setStringValue(item->title().value());
    } else if (!renameOffered && ours) {
        // Only our own: the pointer may already have moved the field to the next card.
        field->removeFromSuperview();
    }
}

// Plays the animation when completed goes from false to true, and once per item: the consumed mark
// sits on the item, not the cell. If the item later moves to another cell, that cell sees a rise
// as well but stops at the mark.
void QVQDListItemCell::firstDownloadChanged(bool completed)
{
    const bool rose = completed && !m_lastFirstDownload;
    m_lastFirstDownload = completed;
    const auto& item = model();
    if (!rose || !item || item->firstDownloadConsumed().value())
        return;
    item->setFirstDownloadConsumed(true);
    if (auto layer = cardLayer())
        QVListItemAnimator::downloadCompleteAnimation(layer);
}

// The bar shows only while the participants include a presenter. The avatar is set even when it is
// hidden, falling back to the default image so that no earlier presenter's face remains.
void QVQDListItemCell::updatePresenter()
{
    const auto& item = model();
    std::optional<QVParticipant> presenter;
    if (item && item->participants().value())
        presenter = item->participants().value()->presenter();
    m_presenterView->setHidden(!presenter);
    auto avatar = item ? item->presenterAvatar().value() : nullptr;
    m_presenterView->avatarView()->setImage(avatar ? avatar : ui::Image::named("default_avatar"));
    if (presenter)
        m_presenterView->textLabel()->setStringValue(presenterLabelText(presenter->name().value_or("")));
}

void QVQDListItemCell::prepareForReuse()
{
    QVListItemCell::prepareForReuse();
    if (auto layer = cardLayer())
        QVListItemAnimator::reset(layer);
    // The reset showed the default card: even a cell reused for the same item draws again.
    setNeedsCardImage();
    // The strip stays hidden until its controller shows it again, so states of the last item do
    // not appear on the next one.
    if (m_infoViewController)
        m_infoViewController->hide();
}

bool QVQDListItemCell::allowsCursorChangeOnHover() const
{
    return model() && model()->isInteractionEnabled().value();
}

// The rendering service must be set before the cell first updates its layer; without it
// requestCardImage asks for nothing and the card has no picture.
void QVQDListItemCell::updateLayer() { KEVRA_ASSERT(m_service, "self.kevraCardRendererService"); }

// Receives the picture requested in requestCardImage. The cell may have changed items in the
// meantime, so the ID that comes with the picture decides whether it is used.
void QVQDListItemCell::didRenderCardImage(const std::shared_ptr<ui::Image>& image, const std::string& localID)
{
    const auto& item = model();
    // A late image for the kevra this cell showed before reuse.
    if (!item || item->localID().value_or("") != localID)
        return;
    if (auto layer = cardLayer()) {
        // Replacing a layer's contents can start an implicit cross-fade; the scope turns that off
        // for this one change.
        ui::TransactionScope noAnimation(true);
        layer->setContents(image);
    }
}

// Shared by the context click and the more button. The delegate is told first, which gives it the
// chance to set or update the menu before menu() is read; the result may be null, which the more
// button checks for.
std::shared_ptr<ui::Menu> QVQDListItemCell::cardMenu()
{
    tellDelegate([this](auto& d) { d.listItemCellDidInvokeContextMenu(*this); });
    return menu();
}

std::shared_ptr<ui::Menu> QVQDListItemCell::menuForEvent(const ui::Event&) { return cardMenu(); }
