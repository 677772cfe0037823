/*
 * Shows an image on a coloured disc, where the disc is the layer's background and the image is the
 * layer's contents. create() builds the button and then sets up its layer; createForInterface()
 * leaves that setup out, and such a button draws through its base class. Hover and mouse events
 * switch the disc between two colours, and disabling fades the whole layer.
 */
#include <app/controls/circular_image_button.h>

namespace ui = platform::ui;

QVCircularImageButton::QVCircularImageButton(ui::Rect frame, std::optional<ui::Color> backgroundColor,
    std::optional<ui::Color> hoveredBackgroundColor, std::optional<ui::Color> borderColor)
    : QVHoverableButton(frame)
    , m_backgroundColor(std::move(backgroundColor))
    , m_hoveredBackgroundColor(std::move(hoveredBackgroundColor))
    , m_borderColor(std::move(borderColor))
{
}

std::shared_ptr<QVCircularImageButton> QVCircularImageButton::create(ui::Rect frame, const std::shared_ptr<ui::Image>& image,
    std::optional<ui::Color> backgroundColor, std::optional<ui::Color> hoveredBackgroundColor, std::optional<ui::Color> borderColor)
{
    auto button = std::make_shared<QVCircularImageButton>(frame, std::move(backgroundColor), std::move(hoveredBackgroundColor),
        std::move(borderColor));
    // Cannot move into the constructor: shared_from_this() works only once a shared pointer owns
    // the button.
    button->setupLayerWithImage(image);
    return button;
}

std::shared_ptr<QVCircularImageButton> QVCircularImageButton::createForInterface(ui::Rect frame)
{
    return std::make_shared<QVCircularImageButton>(frame, std::nullopt, std::nullopt, std::nullopt);
}

// The corner radius is half the width, so the frame should be square and have its final size by
// now: 40 by 40 gives a radius of 20 and a full circle.
void QVCircularImageButton::setupLayerWithImage(const std::shared_ptr<ui::Image>& image)
{
    setWantsLayer(true);
    m_hasOwnLayer = true;
    auto layer = std::make_shared<ui::Layer>();
    setLayer(layer);
    // The layer's contents are the button's image.
    layer->setDelegate(std::dynamic_pointer_cast<ui::LayerDelegate>(shared_from_this()));
    layer->setFrame(bounds());
    // Set once: the disc does not follow later size changes.
    layer->setCornerRadius(bounds().width() / 2);
    layer->setMasksToBounds(false);
    layer->setBackgroundColor(m_backgroundColor);
    if (m_borderColor) {
        layer->setBorderColor(m_borderColor);
        layer->setBorderWidth(1.5);
    }
    setBezelStyle(ui::BezelStyle::TexturedRounded);
    setImagePosition(ui::CellImagePosition::ImageOnly);
    setImage(image);
    // The same image serves both states, so the picture does not change when the alternate one is
    // shown.
    setAlternateImage(image);
    buttonCell()->setHighlightsBy(ui::CellStyleMask::PushIn);
}

void QVCircularImageButton::setBackgroundColor(const std::optional<ui::Color>& color)
{
    // Kept as the resting colour that the hover and press code returns to, and applied at once if
    // there is a layer.
    m_backgroundColor = color;
    if (auto layer = this->layer())
        layer->setBackgroundColor(color);
}

void QVCircularImageButton::setEnabled(bool enabled)
{
    QVHoverableButton::setEnabled(enabled);
    if (auto layer = this->layer())
        layer->setOpacity(enabled ? 1.0 : 0.5);
}

void QVCircularImageButton::setIsHovered(bool hovered)
{
    // The base class is told even when the button is disabled, so its hover state stays current
    // while the disc keeps its colour.
    QVHoverableButton::setIsHovered(hovered);
    if (!isEnabled())
        return;
    if (auto layer = this->layer())
        layer->setBackgroundColor(hovered ? m_hoveredBackgroundColor : m_backgroundColor);
}

void QVCircularImageButton::mouseDown(const ui::Event& event)
{
    if (!isEnabled())
        return;
    // Going back to the resting colour marks the press, since the pointer is normally over the
    // button and the disc has its hover colour. mouseUp() restores that one.
    if (auto layer = this->layer())
        layer->setBackgroundColor(m_backgroundColor);
    QVHoverableButton::mouseDown(event);
}

void QVCircularImageButton::mouseUp(const ui::Event& event)
{
    if (!isEnabled())
        return;
    // The pointer is still inside.
    if (auto layer = this->layer())
        layer->setBackgroundColor(m_hoveredBackgroundColor);
    QVHoverableButton::mouseUp(event);
}

// Called with the button as the layer's delegate; it hands over the image instead of drawing into
// the context.
void QVCircularImageButton::drawLayer(ui::Layer& layer, ui::GraphicsContext&) { layer.setContents(image()); }

void QVCircularImageButton::drawRect(ui::GraphicsContext& context, const ui::Rect& dirtyRect)
{
    // With its own layer the image is already in the layer's contents, so drawing here would paint
    // the button a second time.
    if (!m_hasOwnLayer)
        QVHoverableButton::drawRect(context, dirtyRect);
}
