/*
 * Holds what a card in the list is made of: its thumbnail outline, the cell that follows one list
 * item, the overlay with the round buttons, a circular image view and the animations played on a
 * card's layer. The cell's setModel() moves its subscriptions from one item to the next, tells
 * both items about it and refreshes the accessibility identifier. The overlay and the image view
 * are made through create(), which constructs the view and then sets up its layers. The animator
 * functions work on the layer they are given and return at once on null.
 */
#include <app/dashboard/list/ui/list_item_cell.h>

#include "interface_helpers.h"

#include <app/foundation/environment/localizer.h>
#include <app/foundation/ui/fonts.h>
#include <app/foundation/ui/palette.h>
#include <app/foundation/ui/view_geometry.h>
#include <app/shell/kind.h>

#include <platform/foundation/bundle.h>
#include <platform/ui/animation.h>
#include <platform/ui/graphics_context.h>

#include <utility>

namespace ui = platform::ui;

// ---- card geometry ----

const ui::BezierPath& QVKevraCardRenderer::thumbnailPath()
{
    // Built on first use and shared from then on, so the thumbnail's rectangle is read only once.
    static const ui::BezierPath path = [] {
        ui::Rect r = thumbnailRect();
        const double radius = 6;
        // The top is the smaller y, so the outline is meant for coordinates whose y grows
        // downwards. Only the two top corners are rounded.
        double minX = r.minX(), maxX = r.maxX(), top = r.minY(), bottom = r.maxY();
        ui::BezierPath p;
        p.moveTo({ minX, bottom });
        p.lineTo({ maxX, bottom });
        p.lineTo({ maxX, top + radius });
        // The end point comes first, then the two control points. Both controls lie on the corner
        // itself: with maxX 200 and top 0 the curve runs from (200, 6) to (194, 0), both pulled
        // towards (200, 0), which hugs the corner more closely than a circular arc would.
        p.curveTo({ maxX - radius, top }, { maxX, top }, { maxX, top });
        p.lineTo({ minX + radius, top });
        p.curveTo({ minX, top + radius }, { minX, top }, { minX, top });
        p.lineTo({ minX, bottom });
        return p;
    }();
    return path;
}

ui::Rect QVKevraCardRenderer::iconFrameForIcon(const std::shared_ptr<ui::Image>& icon)
{
    // A missing icon gives an empty frame at the card's centre line. Otherwise the icon is centred
    // across the card, so an icon 40 wide on a card 200 wide starts at x 80, while y stays 110
    // whatever its height.
    ui::Size size = icon ? icon->size() : ui::Size {};
    return { (kQVKevraCardWidth - size.width) / 2, 110, size.width, size.height };
}

// ---- cell ----

QVListItemCell::QVListItemCell(ui::Rect frame) : QVGridViewItemBase(frame) {}

QVListItemCell::~QVListItemCell()
{
    // The bindings go first, because their callbacks hold a raw pointer to this cell. The item
    // then hears that its card is gone, which matches the cardDidShow() it got in setModel().
    m_modelBindings.dispose();
    if (m_model)
        m_model->cardDidLeave();
}

// Setting the same model again renews the bindings but sends no show or leave call. A null model
// leaves the cell without bindings and tells the former item that its card is gone.
void QVListItemCell::setModel(const std::shared_ptr<QVListItem>& model)
{
    m_modelBindings.dispose();
    m_modelBindings = {};
    auto previous = std::exchange(m_model, model);
    if (model && model != previous)
        model->cardDidShow();
    if (model) {
        // The kevra is a snapshot replaced whole, so its item's two values are all to follow;
        // the cell's own lifetime ends the bindings.
        QVListItemCell* self = this;
        m_modelBindings.add(model->kevra().changes().subscribe([self](const auto&) { self->refreshAccessibilityIdentifier(); }));
        m_modelBindings.add(model->canBeSynced().changes().subscribe([self](const auto&) { self->refreshAccessibilityIdentifier(); }));
    }
    // Also needed for a null model: the identifier becomes empty instead of staying that of the
    // item before.
    refreshAccessibilityIdentifier();
    // Last, so that the item this card leaves is plain values again only once the card no
    // longer follows it.
    if (previous && previous != model)
        previous->cardDidLeave();
}

std::string QVListItemCell::accessibilityLabel() const
{
    // A gap anywhere on the way, be it no model, no kevra, no descriptor or no title, ends in an
    // empty string.
    auto kevra = m_model ? m_model->kevra().value() : nullptr;
    auto descriptor = kevra ? kevra->descriptor() : std::nullopt;
    return descriptor && descriptor->title() ? *descriptor->title() : std::string();
}

std::string QVListItemCell::accessibilityValue() const
{
    auto kevra = m_model ? m_model->kevra().value() : nullptr;
    auto descriptor = kevra ? kevra->descriptor() : std::nullopt;
    return descriptor && descriptor->oid() ? *descriptor->oid() : std::string();
}

std::string QVListItemCell::computedAccessibilityIdentifier() const
{
    auto kevra = m_model ? m_model->kevra().value() : nullptr;
    // The sync state is reported only for an item that can be synced and has a state other than 0.
    // State 1 gives "sync scheduled", 2 gives "syncing" and 3 gives "idle"; with state 0 the
    // storage ID is used, or an empty string if there is none.
    if (kevra && m_model->canBeSynced().value() && kevra->syncState() != 0) {
        switch (kevra->syncState()) {
        case 1:
            return "sync scheduled";
        case 2:
            return "syncing";
        default:
            return "idle";
        }
    }
    auto descriptor = kevra ? kevra->descriptor() : std::nullopt;
    return descriptor && descriptor->storageID() ? *descriptor->storageID() : std::string();
}

void QVListItemCell::refreshAccessibilityIdentifier() { setAccessibilityIdentifier(computedAccessibilityIdentifier()); }

// ---- overlay ----

QVThumbnailOverlay::QVThumbnailOverlay(ui::Rect frame) : View(frame) {}

// Use this rather than the constructor alone: setMode() works on the buttons, which exist only
// after build().
std::shared_ptr<QVThumbnailOverlay> QVThumbnailOverlay::create(ui::Rect frame)
{
    auto overlay = std::make_shared<QVThumbnailOverlay>(frame);
    overlay->build();
    return overlay;
}

void QVThumbnailOverlay::build()
{
    setWantsLayer(true);
    m_maskLayer = ui::ShapeLayer::create();
    m_maskLayer->setBackgroundColor(ui::Color::clear());
    m_maskLayer->setFillColor(qv_thumbOverlayColor());
    m_maskLayer->setMasksToBounds(true);
    if (auto path = createCardThumbnailPath())
        m_maskLayer->setPath(*path);
    m_maskLayer->setFrame(layer()->bounds());
    layer()->setBackgroundColor(ui::Color::clear());
    layer()->addSublayer(m_maskLayer);
    // The overlay starts fully transparent; its opacity has to be raised, as fadeLayer() can do,
    // before the buttons can be seen.
    layer()->setOpacity(0);

    struct Spec {
        ui::Rect frame;
        const char* image;
        ui::Color background, hover;
        std::optional<ui::Color> border;
        const char* identifier;
        bool hidden;
    };
    // The order matters: the tests on i in the loop and the four assignments after it rely on 0 to
    // 3 being present, edit, comment and more. Edit and comment share one frame and start hidden,
    // and setMode() decides which of them shows.
    const Spec specs[] = {
        { presentButtonFrame(), "presentIcon", qv_kevraCardPresentButtonBackgroundColor(), qv_kevraCardPresentButtonHoverBackgroundColor(),
            std::nullopt, "presentButton", false },
        { editButtonFrame(), "edit", qv_kevraCardMiscButtonBackgroundColor(), qv_kevraCardMiscButtonHoverBackgroundColor(),
            qv_kevraCardButtonBorderColor(), "editButton", true },
        { editButtonFrame(), "comment", qv_kevraCardMiscButtonBackgroundColor(), qv_kevraCardMiscButtonHoverBackgroundColor(),
            qv_kevraCardButtonBorderColor(), "commentButton", true },
        { moreButtonFrame(), qv_isClassic() ? "menu-dashboard" : "more", qv_kevraCardMiscButtonBackgroundColor(),
            qv_kevraCardMiscButtonHoverBackgroundColor(), qv_kevraCardButtonBorderColor(), "moreButton", false },
    };
    std::shared_ptr<QVCircularImageButton> buttons[4];
    for (int i = 0; i < 4; ++i) {
        const Spec& spec = specs[i];
        auto button = QVCircularImageButton::create(spec.frame, ui::Image::named(spec.image), spec.background, spec.hover, spec.border);
        button->setAccessibilityIdentifier(spec.identifier);
        if (i == 3)
            button->setAccessibilityLabel(spec.identifier);
        button->setHidden(spec.hidden);
        if (i > 0)
            button->setImagePosition(ui::CellImagePosition::ImageOnly);
        addSubview(button);
        buttons[i] = button;
    }
    m_presentButton = buttons[0];
    m_editButton = buttons[1];
    m_commentButton = buttons[2];
    m_moreButton = buttons[3];
}

// Mode 0 shows the edit button enabled, 1 shows the comment button in its place, and 2 shows the
// edit button disabled. A larger value is stored but leaves the buttons as they are.
void QVThumbnailOverlay::setMode(std::uint64_t mode)
{
    m_mode = mode;
    if (mode > 2)
        return;
    auto edit = editButton(), comment = commentButton();
    edit->setHidden(mode == 1);
    edit->setEnabled(mode == 0);
    comment->setHidden(mode != 1);
    presentButton()->setFrame(presentButtonFrame());
}

// Copies the outline element by element into a path that is sure to be closed. An empty outline
// gives no value, and build() then sets no path on the mask layer.
std::optional<ui::BezierPath> QVThumbnailOverlay::createCardThumbnailPath() const
{
    const ui::BezierPath& outline = thumbnailOutline();
    if (outline.elements().empty())
        return std::nullopt;
    ui::BezierPath path;
    for (const auto& element : outline.elements()) {
        switch (element.type) {
        case ui::BezierPath::ElementType::MoveTo:
            path.moveTo(element.points[0]);
            break;
        case ui::BezierPath::ElementType::LineTo:
            path.lineTo(element.points[0]);
            break;
        case ui::BezierPath::ElementType::CurveTo:
            // An element keeps its two control points first and its end point last, while
            // curveTo() takes the end point first.
            path.curveTo(element.points[2], element.points[0], element.points[1]);
            break;
        case ui::BezierPath::ElementType::ClosePath:
            path.closePath();
            break;
        }
    }
    // thumbnailPath(), for one, ends with a line back to its start and not with a close element,
    // so such an outline is closed here; one that already ends closed is not closed twice.
    if (outline.elements().back().type != ui::BezierPath::ElementType::ClosePath)
        path.closePath();
    return path;
}

// ---- circular image ----

QVCircularImageView::QVCircularImageView(ui::Rect frame) : View(frame) {}

std::shared_ptr<QVCircularImageView> QVCircularImageView::create(ui::Rect frame)
{
    auto view = std::make_shared<QVCircularImageView>(frame);
    view->setUp();
    return view;
}

void QVCircularImageView::setUp()
{
    setLayer(ui::Layer::create());
    setWantsLayer(true);
    m_maskLayer = ui::Layer::create();
    m_maskLayer->setBackgroundColor(ui::Color::white());
    m_maskLayer->setMasksToBounds(true);
    // Half the width makes a circle of a square frame: 40 by 40 gets a radius of 20.
    m_maskLayer->setCornerRadius(frame().size.width / 2);
    m_maskLayer->setFrame(layer()->bounds());
    layer()->setMask(m_maskLayer);
}

void QVCircularImageView::setFrame(const ui::Rect& frame)
{
    View::setFrame(frame);
    // The mask has to follow the view, or it would go on clipping the image to the old bounds.
    // Before setUp() there is no mask to move.
    if (m_maskLayer && layer())
        m_maskLayer->setFrame(layer()->bounds());
}

void QVCircularImageView::setImage(const std::shared_ptr<ui::Image>& image)
{
    // Compares the pointers, so another image object with the same content is still set.
    if (image == m_image)
        return;
    m_image = image;
    if (layer())
        layer()->setContents(image);
}

// ---- animations ----

void QVListItemAnimator::reset(const std::shared_ptr<ui::Layer>& cardLayer)
{
    if (!cardLayer)
        return;
    ui::TransactionScope scope(true);
    // The loop runs over a copy of the list. Ending an animation may run its completion, and the
    // one set in downloadCompleteAnimation() takes layers off this card whether or not the
    // animation finished.
    auto sublayers = cardLayer->sublayers();
    for (auto& sublayer : sublayers)
        sublayer->removeAllAnimations();
    cardLayer->removeAllAnimations();
    cardLayer->setContents(QVKevraCardRenderer::defaultCardImage());
    cardLayer->setTransform(ui::LayerTransform::identity());
}

// Lays a dark backdrop, an icon and a text over the card, in that order so that the later ones lie
// on top, then fades them out and removes them. The card layer's own contents are not changed.
void QVListItemAnimator::downloadCompleteAnimation(const std::shared_ptr<ui::Layer>& cardLayer)
{
    if (!cardLayer)
        return;
    auto backdrop = ui::Layer::create();
    backdrop->setBackgroundColor(ui::Color::sRGB(0, 0, 0, 0.5));
    backdrop->setCornerRadius(kQVDefaultRoundedRectRadius);
    backdrop->setFrame(QVKevraCardRenderer::thumbnailRect());
    cardLayer->addSublayer(backdrop);

    auto iconImage = ui::Image::named("downloaded");
    auto icon = qv_layerWithFrame(QVKevraCardRenderer::iconFrameForIcon(iconImage));
    icon->setContents(iconImage);
    cardLayer->addSublayer(icon);

    auto text = qv_layerWithFrame<ui::TextLayer>(QVKevraCardRenderer::overlayRect());
    text->setFont(qv_uiFontOfSize(13));
    text->setFontSize(13);
    text->setString(qv_listLocalized("listView.listItem.overlay.downloadedAnimation.text"));
    text->setAlignmentMode("center");
    text->setForegroundColor(ui::Color::white());
    text->setContentsScale(2);
    cardLayer->addSublayer(text);

    // The layers stand still for one second. Then the icon grows to 20 times its size while the
    // three fade, and after 0.6 seconds more, 1.6 in total, they are gone.
    double start = ui::currentMediaTime() + 1.0;
    auto scale = ui::BasicAnimation::withKeyPath("transform.scale");
    scale->setToValue(20.0);
    scale->setBeginTime(start);
    scale->setDuration(0.6);
    scale->setTimingFunction(ui::TimingFunction::named(ui::TimingFunction::Name::EaseOut));
    icon->addAnimation(scale, "scaleIconAnim");

    auto fade = ui::BasicAnimation::withKeyPath("opacity");
    fade->setToValue(0.0);
    fade->setBeginTime(start);
    fade->setDuration(0.6);
    fade->setTimingFunction(ui::TimingFunction::named(ui::TimingFunction::Name::EaseOut));
    // Weak, because the completion is stored in an animation that the icon layer holds: strong
    // pointers would let the icon keep itself alive. A layer that is already gone is skipped.
    std::weak_ptr<ui::Layer> weakBackdrop = backdrop, weakIcon = icon, weakText = text;
    // Only this copy carries the completion, so the clean-up is tied to one fade. The other two
    // fades have the same start and length, so they are over when it runs.
    auto iconFade = std::static_pointer_cast<ui::BasicAnimation>(fade->copy());
    iconFade->setCompletion([weakBackdrop, weakIcon, weakText](bool) {
        for (auto& weak : { weakBackdrop, weakIcon, weakText })
            if (auto layer = weak.lock())
                layer->removeFromSuperlayer();
    });
    icon->addAnimation(iconFade, "fadeIconAnim");
    backdrop->addAnimation(fade->copy(), "fadeOverlayAnim");
    text->addAnimation(fade->copy(), "fadeOverlayAnim");
}

void QVListItemAnimator::fadeLayer(const std::shared_ptr<ui::Layer>& layer, bool fadeIn)
{
    if (!layer)
        return;
    // Like the animation library's, the fade leaves the layer at its target: it starts from
    // what shows now and the model value moves at once.
    double target = fadeIn ? 1.0 : 0.0;
    auto fade = ui::BasicAnimation::withKeyPath("opacity");
    // A layer caught at 0.3 on its way out and asked to fade in goes from 0.3 to 1 without a jump.
    fade->setFromValue(layer->presentationOpacity());
    fade->setToValue(target);
    fade->setDuration(0.25);
    fade->setTimingFunction(ui::TimingFunction::named(ui::TimingFunction::Name::EaseOut));
    {
        ui::TransactionScope scope(true);
        layer->setOpacity(target);
    }
    layer->addAnimation(fade, "fadeAnimation");
}
