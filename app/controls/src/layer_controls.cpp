/*
 * Two buttons drawn with layers alone, so their drawRect methods are empty. CustomButton holds an
 * icon and a title layer in a container; its mouse handlers set the pressed and hovered flags, and
 * the update methods then pick text colour, background and image for that state. Changes to the
 * content's size end in positionTitleAndImage, which also resizes the button itself. Switch has a
 * track and a knob, and refresh derives the look of both from the on, enabled and changing flags.
 * Both classes are made through create, as their constructors build no layers.
 */
#include <app/controls/layer_controls.h>

#include <app/foundation/ui/palette.h>

#include <platform/ui/animation.h>
#include <platform/ui/attributed_string.h>
#include <platform/ui/event.h>
#include <platform/ui/window.h>

#include <cmath>

namespace ui = platform::ui;

// --- custom button

CustomButton::CustomButton(ui::Rect frame) : ui::Button(frame) {}

std::shared_ptr<CustomButton> CustomButton::create(ui::Rect frame)
{
    auto button = std::make_shared<CustomButton>(frame);
    button->setUp();
    return button;
}

ui::Font CustomButton::titleFont() const { return font(); }

void CustomButton::setUp()
{
    // Layer changes animate by default; within this scope they take effect at once.
    ui::TransactionScope still;
    // Has to come before layer() is used below, which needs a layer to exist.
    setWantsLayer(true);
    m_iconLayer = ui::ShapeLayer::create();
    m_iconLayer->setMasksToBounds(true);
    m_titleLayer = ui::TextLayer::create();
    m_containerLayer = ui::Layer::create();
    m_containerLayer->setMasksToBounds(false);
    m_containerLayer->setFrame(bounds());
    m_containerLayer->addSublayer(m_iconLayer);
    m_containerLayer->addSublayer(m_titleLayer);
    layer()->addSublayer(m_containerLayer);
    const auto font = titleFont();
    m_titleLayer->setFont(font);
    // A font without a positive point size falls back to the system size.
    m_titleLayer->setFontSize(font.pointSize() > 0 ? font.pointSize() : ui::Font::systemFontSize());
    m_titleLayer->setForegroundColor(ui::Color::controlTextColor());
    updateTitleColor();
    updateIcon();
    updateBackground();
    // updateIcon returns early if there is no image, so the first layout has to be asked for here.
    positionTitleAndImage();
}

void CustomButton::drawRect(ui::GraphicsContext&, const ui::Rect&) {}

void CustomButton::viewDidChangeBackingProperties()
{
    ui::Button::viewDidChangeBackingProperties();
    if (auto shownIn = window()) {
        // The title is drawn as pixels by its layer, so it has to follow the window's scale to
        // stay sharp.
        if (m_titleLayer)
            m_titleLayer->setContentsScale(shownIn->backingScaleFactor());
        if (layer())
            layer()->setContentsScale(shownIn->backingScaleFactor());
    }
}

void CustomButton::setImage(const std::shared_ptr<ui::Image>& image)
{
    ui::Button::setImage(image);
    // Before setUp there is no icon layer; the base class keeps the image, and setUp shows it
    // through updateIcon.
    if (m_iconLayer) {
        updateIcon();
        positionTitleAndImage();
    }
}

void CustomButton::setHoveredImage(const std::shared_ptr<ui::Image>& image)
{
    m_hoveredImage = image;
    updateIcon();
    positionTitleAndImage();
}

void CustomButton::setHighlightedImage(const std::shared_ptr<ui::Image>& image)
{
    m_highlightedImage = image;
    updateIcon();
    positionTitleAndImage();
}

void CustomButton::setBackgroundColor(const std::optional<ui::Color>& color)
{
    m_backgroundColor = color;
    // Each colour setter redraws straight away, so a change made while the button is hovered or
    // pressed shows at once.
    updateBackground();
}

void CustomButton::setHoveredBackgroundColor(const std::optional<ui::Color>& color)
{
    m_hoveredBackgroundColor = color;
    updateBackground();
}

void CustomButton::setHighlightedBackgroundColor(const std::optional<ui::Color>& color)
{
    m_highlightedBackgroundColor = color;
    updateBackground();
}

void CustomButton::setTextColor(const std::optional<ui::Color>& color)
{
    m_textColor = color;
    updateTitleColor();
}

void CustomButton::setHoveredTextColor(const std::optional<ui::Color>& color)
{
    m_hoveredTextColor = color;
    updateTitleColor();
}

void CustomButton::setHighlightedTextColor(const std::optional<ui::Color>& color)
{
    m_highlightedTextColor = color;
    updateTitleColor();
}

void CustomButton::setLeftPadding(double value)
{
    m_leftPadding = value;
    positionTitleAndImage();
}

void CustomButton::setRightPadding(double value)
{
    m_rightPadding = value;
    positionTitleAndImage();
}

void CustomButton::setSpacing(double value)
{
    m_spacing = value;
    positionTitleAndImage();
}

void CustomButton::setTitle(const std::string& title)
{
    ui::Button::setTitle(title);
    if (m_titleLayer) {
        m_titleLayer->setString(title);
        positionTitleAndImage();
    }
}

void CustomButton::setFont(const ui::Font& font)
{
    ui::Button::setFont(font);
    if (m_titleLayer) {
        m_titleLayer->setFont(font);
        m_titleLayer->setFontSize(font.pointSize() > 0 ? font.pointSize() : ui::Font::systemFontSize());
        positionTitleAndImage();
    }
}

// Lays out padding, icon, spacing, title and padding from left to right, and makes the button
// exactly that wide at its present height. With paddings of 8, an icon of 16, spacing of 4 and a
// title of 40, the width is 76 and the title starts at 28. Without an icon the spacing goes too:
// the width is 56 and the title starts at 8.
void CustomButton::positionTitleAndImage()
{
    if (!m_titleLayer || !m_iconLayer)
        return;
    ui::TransactionScope still;
    const auto titleSize = ui::AttributedString(title(), ui::TextAttributes { .font = titleFont() }).size();
    const auto iconSize = m_iconLayer->bounds().size;
    const double gap = iconSize.width != 0 ? m_spacing : 0;
    const double w = m_leftPadding + iconSize.width + gap + titleSize.width + m_rightPadding;
    const double h = bounds().height();
    m_contentSize = { w, h };
    // The button's frame goes first, because the container takes its size from the new bounds.
    setFrame({ frame().origin, { w, h } });
    m_containerLayer->setFrame(bounds());
    // Rounding keeps the title on whole points: a height of 30 and a title of 17 give 6.5, and so
    // 7.
    m_titleLayer->setFrame({ m_leftPadding + iconSize.width + gap, std::round((h - titleSize.height) / 2), titleSize.width, titleSize.height });
    m_iconLayer->setFrame({ m_leftPadding, std::round((h - iconSize.height) / 2), iconSize.width, iconSize.height });
    invalidateIntrinsicContentSize();
}

void CustomButton::updateTitleColor()
{
    if (!m_titleLayer)
        return;
    const auto base = m_textColor.value_or(ui::Color::controlTextColor());
    auto colour = base;
    // Pressed wins over hovered. A state without a colour of its own falls back to the base
    // colour, so a pressed button does not borrow the hovered one.
    if (m_isDown)
        colour = m_highlightedTextColor.value_or(base);
    else if (m_isHovered)
        colour = m_hoveredTextColor.value_or(base);
    m_titleLayer->setForegroundColor(colour);
}

void CustomButton::updateBackground()
{
    auto own = layer();
    if (!own)
        return;
    auto colour = m_backgroundColor;
    // Same order as for the title, but the base may be empty too, which leaves the layer without a
    // background.
    if (m_isDown)
        colour = m_highlightedBackgroundColor ? m_highlightedBackgroundColor : m_backgroundColor;
    else if (m_isHovered)
        colour = m_hoveredBackgroundColor ? m_hoveredBackgroundColor : m_backgroundColor;
    own->setBackgroundColor(colour);
}

void CustomButton::updateIcon()
{
    if (!m_iconLayer)
        return;
    std::shared_ptr<ui::Image> wanted;
    // A pressed button without a highlighted image shows the plain one, even while hovered.
    if (m_isDown)
        wanted = m_highlightedImage;
    else if (m_isHovered)
        wanted = m_hoveredImage;
    if (!wanted)
        wanted = image();
    // Compares the image objects, so moving over a button with a single image causes no new
    // layout.
    if (wanted == m_activeImage)
        return;
    m_activeImage = wanted;
    ui::TransactionScope still;
    if (wanted) {
        // positionTitleAndImage reads the icon's size from these bounds, so they are set before it
        // runs.
        m_iconLayer->setBounds({ {}, wanted->size() });
        m_iconLayer->setContents(wanted);
    } else {
        m_iconLayer->setContents(nullptr);
        // Empty bounds give a width of 0, which also drops the spacing before the title.
        m_iconLayer->setBounds({});
    }
    positionTitleAndImage();
}

void CustomButton::updateTrackingAreas()
{
    if (m_trackingArea)
        removeTrackingArea(m_trackingArea);
    // Buttons in windows that are not key do not react to the pointer passing over them.
    m_trackingArea = ui::TrackingArea::create(bounds(), ui::TrackingAreaOptions::MouseEnteredAndExited | ui::TrackingAreaOptions::ActiveInKeyWindow,
        sharedAs<ui::Responder>());
    addTrackingArea(m_trackingArea);
}

void CustomButton::mouseEntered(const ui::Event&)
{
    m_isHovered = true;
    updateBackground();
    updateTitleColor();
    updateIcon();
}

void CustomButton::mouseExited(const ui::Event&)
{
    // The pressed flag stays, so a press dragged off the button keeps its pressed look until the
    // release.
    m_isHovered = false;
    updateBackground();
    updateTitleColor();
    updateIcon();
}

void CustomButton::mouseDown(const ui::Event&)
{
    // No tracking of the platform's own: the release comes here.
    m_isDown = true;
    updateBackground();
    updateTitleColor();
    updateIcon();
}

void CustomButton::mouseUp(const ui::Event& event)
{
    m_isDown = false;
    updateBackground();
    updateTitleColor();
    updateIcon();
    // The action is sent only if the release is inside the button, so dragging off before letting
    // go cancels the click. By now the pressed look is already gone.
    if (bounds().contains(convertPointFromView(event.locationInWindow(), nullptr)))
        sendAction();
    else
        ui::Button::mouseUp(event);
}

// --- switch

ui::Color Switch::Colors::lighterBlue()
{
    static const auto colour = colorWithHexRGBString("6AB3FF");
    return colour;
}

ui::Color Switch::Colors::darkerBlue()
{
    static const auto colour = colorWithHexRGBString("087fff");
    return colour;
}

ui::Color Switch::Colors::gray()
{
    static const auto colour = colorWithHexRGBString("727272");
    return colour;
}

Switch::Switch(ui::Rect frame) : ui::Button(frame) {}

std::shared_ptr<Switch> Switch::create(ui::Rect frame)
{
    auto toggle = std::make_shared<Switch>(frame);
    toggle->setUpLayers();
    return toggle;
}

void Switch::drawRect(ui::GraphicsContext&, const ui::Rect&) {}

// Keeps the knob one point from the track's edges. On a 40 by 20 track the knob is 18 wide, so its
// x is 40 - 1 - 18 = 21 when on and 1 when off.
ui::Point Switch::knobPosition() const
{
    if (m_isOn)
        return { m_backgroundLayer->bounds().width() - 1 - m_knobLayer->bounds().width(), 1 };
    return { 1, 1 };
}

void Switch::setUpLayers()
{
    ui::TransactionScope still;
    m_rootLayer = ui::Layer::create();
    // Set before layer backing is asked for, so the view uses this layer as its root.
    setLayer(m_rootLayer);
    setWantsLayer(true);
    m_backgroundLayer = ui::GradientLayer::create();
    // With the anchor in the corner, a layer's position is its corner, which is what knobPosition
    // returns.
    m_backgroundLayer->setAnchorPoint({ 0, 0 });
    m_backgroundLayer->setBounds({ {}, bounds().size });
    m_backgroundLayer->setPosition({ 0, 0 });
    m_backgroundLayer->setBorderWidth(1);
    m_rootLayer->addSublayer(m_backgroundLayer);
    const double h = m_backgroundLayer->bounds().height();
    m_knobLayer = ui::Layer::create();
    m_knobLayer->setBounds({ 0, 0, h - 2, h - 2 });
    m_knobLayer->setAnchorPoint({ 0, 0 });
    // knobPosition reads the knob's width, so the bounds have to be set first.
    m_knobLayer->setPosition(knobPosition());
    m_knobLayer->setBackgroundColor(m_knobColor);
    m_rootLayer->addSublayer(m_knobLayer);
    refreshSize();
    refresh();
}

void Switch::refreshSize()
{
    ui::TransactionScope still;
    const double h = m_backgroundLayer->bounds().height();
    // This frame also moves the knob back to the origin, so a refresh has to follow to put it in
    // its place.
    m_knobLayer->setFrame({ 0, 0, h - 2, h - 2 });
    m_backgroundLayer->setCornerRadius(h / 2);
    m_knobLayer->setCornerRadius(m_knobLayer->bounds().height() / 2);
}

void Switch::refresh()
{
    // setEnabled can get here before the layers are made.
    if (!m_backgroundLayer)
        return;
    ui::TransactionScope still;
    if (isEnabled() && m_isOn) {
        m_backgroundLayer->setBorderColor(m_onBorderColor);
        // A gradient needs two colours, so a single one is given twice to make a flat fill.
        if (m_onBackgroundColors.size() == 1)
            m_backgroundLayer->setColors({ m_onBackgroundColors[0], m_onBackgroundColors[0] });
        else
            m_backgroundLayer->setColors(m_onBackgroundColors);
        m_backgroundLayer->setOpacity(1);
    } else if (isEnabled()) {
        m_backgroundLayer->setBorderColor(m_offBorderColor);
        m_backgroundLayer->setColors({ m_offBackgroundColor, m_offBackgroundColor });
        m_backgroundLayer->setOpacity(1);
    } else {
        // The disabled track looks the same for on and off; only the knob's place tells them
        // apart.
        m_backgroundLayer->setBorderColor(m_disabledBorderColor);
        m_backgroundLayer->setColors({ m_disabledBackgroundColor, m_disabledBackgroundColor });
        m_backgroundLayer->setOpacity(0.5);
    }
    // The knob is half transparent while the switch is disabled or held down.
    m_knobLayer->setOpacity(isEnabled() && !m_isChanging ? 1 : 0.5);
    m_knobLayer->setPosition(knobPosition());
}

void Switch::setEnabled(bool enabled)
{
    ui::Button::setEnabled(enabled);
    refresh();
}

void Switch::mouseDown(const ui::Event&)
{
    if (!isEnabled())
        return;
    m_isChanging = true;
    refresh();
}

void Switch::mouseUp(const ui::Event&)
{
    if (!isEnabled())
        return;
    m_isChanging = false;
    // Flipped and redrawn before the action is sent, so a handler sees the new state. The place of
    // the release plays no part.
    m_isOn = !m_isOn;
    refresh();
    sendAction();
}
