/*
 * Implements push buttons, check boxes and radio buttons as a cell that measures and draws plus a
 * view that handles keys, focus and clicks. The button type chosen on the cell steers both halves:
 * it sets how highlight and state are shown, and whether a click changes the state. Clicks made by
 * performClick(), including those from the keyboard, run through trackedClick(), which updates the
 * state and then sends the action. Drawing goes from frame to bezel to interior, with image and
 * title placed by the two rect methods, which have to agree on gaps and padding.
 */
#include <platform/ui/button.h>

#include <platform/ui/application.h>
#include <platform/ui/bezier_path.h>
#include <platform/ui/window.h>
#include <platform/ui/image.h>

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {
constexpr double CheckBoxSize = 14;
// Space kept free at the left and right of a push button's title.
constexpr double TitlePadding = 8;
const Color kDefaultButtonFill = Color::alternateSelectedControlColor();
} // namespace

ButtonCell::ButtonCell()
{
    setBordered(true);
    setBezelStyle(BezelStyle::Rounded);
    setAlignment(TextAlignment::Center);
    setImagePosition(CellImagePosition::NoImage);
}

// Delegates first, so the default bezel, alignment and image position are in place before the
// title is set.
ButtonCell::ButtonCell(std::string title) : ButtonCell() { setTitle(title); }

void ButtonCell::copySettingsFrom(const Cell& other)
{
    Cell::copySettingsFrom(other);
    // The source may be a plain Cell, as when buttonCell() replaces one; the button's own fields
    // then keep their present values.
    if (auto* b = dynamic_cast<const ButtonCell*>(&other)) {
        m_buttonType = b->m_buttonType;
        m_backgroundColor = b->m_backgroundColor;
    }
}

// Sets the masks that drawing consults later. Only Switch and Radio touch border, alignment and
// image position, so changing to another type afterwards leaves those three as they were.
void ButtonCell::setButtonType(ButtonType type)
{
    m_buttonType = type;
    switch (type) {
    case ButtonType::Switch:
    case ButtonType::Radio:
        setBordered(false);
        setAlignment(TextAlignment::Left);
        setImagePosition(CellImagePosition::ImageLeft);
        setHighlightsBy(CellStyleMask::Contents);
        setShowsStateBy(CellStyleMask::Contents);
        break;
    case ButtonType::MomentaryChange:
        setHighlightsBy(CellStyleMask::Contents);
        setShowsStateBy(CellStyleMask::NoCell);
        break;
    case ButtonType::PushOnPushOff:
    case ButtonType::OnOff:
    case ButtonType::Toggle:
        setHighlightsBy(CellStyleMask::PushIn | CellStyleMask::ChangeGray);
        // drawBezelWithFrame() tests this flag to keep the button dark while it is on. The
        // momentary types use NoCell instead and darken only while highlighted.
        setShowsStateBy(CellStyleMask::ChangeBackground);
        break;
    default:
        setHighlightsBy(CellStyleMask::PushIn | CellStyleMask::ChangeGray);
        setShowsStateBy(CellStyleMask::NoCell);
        break;
    }
}

// A button becomes the default one by having Return as its key equivalent, with no separate flag.
// A custom background colour, a missing border or a type that keeps its state rules it out, which
// keeps the accent look to ordinary push buttons.
bool ButtonCell::isDefaultButton() const
{
    return m_keyEquivalent == KeyCharacters::Return && isBordered() && !m_backgroundColor && !m_transparent
        && (m_buttonType == ButtonType::MomentaryPushIn || m_buttonType == ButtonType::MomentaryLight);
}

// White is needed on the accent fill of a default button; its lower alpha when disabled goes with
// the paler fill in drawBezelWithFrame().
Color ButtonCell::titleColor() const
{
    if (isDefaultButton())
        return isEnabled() ? Color::white() : Color::white(1, 0.6);
    return isEnabled() ? Color::controlTextColor() : Color::disabledControlTextColor();
}

AttributedString ButtonCell::attributedTitle() const
{
    // The alternate title replaces the normal one only for MomentaryChange, while pressed or on.
    // An explicitly set attributed title takes precedence. The style is rebuilt here because the
    // alternate title is a plain string.
    if (m_buttonType == ButtonType::MomentaryChange && (isHighlighted() || state() == CellState::On) && !m_alternateTitle.empty()
        && !hasAttributedTitle()) {
        ParagraphStyle paragraph;
        paragraph.alignment = alignment();
        paragraph.lineBreakMode = LineBreakMode::TruncatingTail;
        TextAttributes a;
        a.font = font();
        a.foregroundColor = titleColor();
        a.paragraphStyle = paragraph;
        return AttributedString(m_alternateTitle, a);
    }
    return Cell::attributedTitle();
}

// A press shows the alternate image for every type, but the On state doesn't for MomentaryPushIn.
// Without an alternate image the normal one is used, which may be null.
std::shared_ptr<Image> ButtonCell::imageForState() const
{
    if (m_alternateImage && (isHighlighted() || (state() == CellState::On && m_buttonType != ButtonType::MomentaryPushIn)))
        return m_alternateImage;
    return image();
}

// An empty rect means there is no image to place. Check boxes and radio buttons return early with
// a fixed square, so their mark ignores any image and its position.
Rect ButtonCell::imageRectForBounds(const Rect& bounds) const
{
    if (isCheckOrRadio())
        return { bounds.minX() + 2, bounds.midY() - CheckBoxSize / 2, CheckBoxSize, CheckBoxSize };
    auto img = imageForState();
    if (!img || imagePosition() == CellImagePosition::NoImage)
        return {};
    Size s = img->size();
    // Images are only ever scaled down, and in proportion. A 40 by 20 image in bounds of 100 by 10
    // has factors 2.5 and 0.5; the smaller wins and gives 20 by 10.
    if (imageScaling() != ImageScaling::None && (s.height > bounds.height() || s.width > bounds.width())) {
        double k = std::min(bounds.width() / s.width, bounds.height() / s.height);
        s = { s.width * k, s.height * k };
    }
    double y = bounds.midY() - s.height / 2;
    Size titleSize = title().empty() ? Size {} : attributedTitle().size();
    double gap = titleSize.width > 0 ? 4 : 0;
    switch (imagePosition()) {
    case CellImagePosition::ImageLeft:
    case CellImagePosition::ImageLeading: {
        // Image, gap and title are centred as one block. With an image 20 wide, a gap of 4 and a
        // title of 30 in bounds 100 wide, the total is 54 and the image starts at 23. Left
        // alignment starts at the padding instead.
        double total = s.width + gap + titleSize.width;
        double x = alignment() == TextAlignment::Left ? bounds.minX() + TitlePadding : bounds.midX() - total / 2;
        return { x, y, s.width, s.height };
    }
    case CellImagePosition::ImageRight:
    case CellImagePosition::ImageTrailing: {
        double total = s.width + gap + titleSize.width;
        return { bounds.midX() + total / 2 - s.width, y, s.width, s.height };
    }
    case CellImagePosition::ImageAbove: return { bounds.midX() - s.width / 2, bounds.minY() + 2, s.width, s.height };
    case CellImagePosition::ImageBelow: return { bounds.midX() - s.width / 2, bounds.maxY() - 2 - s.height, s.width, s.height };
    default: return { bounds.midX() - s.width / 2, y, s.width, s.height };
    }
}

// Must mirror imageRectForBounds(): the 4 used beside the image is the same gap that the image's
// position was computed with. Widths are held at 0 or more for bounds too narrow to fit a title.
Rect ButtonCell::titleRectForBounds(const Rect& bounds) const
{
    if (isCheckOrRadio()) {
        Rect r = standardTitleRect(bounds, 0);
        // The square begins 2 from the edge and is followed by a gap of 4, so the title starts 20
        // from the left.
        double x = bounds.minX() + 2 + CheckBoxSize + 4;
        return { x, r.minY(), std::max(0.0, bounds.maxX() - x), r.height() };
    }
    Rect r = standardTitleRect(bounds, TitlePadding);
    auto img = imageForState();
    if (img && imagePosition() != CellImagePosition::NoImage && imagePosition() != CellImagePosition::ImageOnly
        && imagePosition() != CellImagePosition::ImageOverlaps) {
        Rect ir = imageRectForBounds(bounds);
        if (imagePosition() == CellImagePosition::ImageLeft || imagePosition() == CellImagePosition::ImageLeading) {
            double x = ir.maxX() + 4;
            return { x, r.minY(), std::max(0.0, bounds.maxX() - TitlePadding - x), r.height() };
        }
        if (imagePosition() == CellImagePosition::ImageRight || imagePosition() == CellImagePosition::ImageTrailing)
            return { r.minX(), r.minY(), std::max(0.0, ir.minX() - 4 - r.minX()), r.height() };
    }
    return r;
}

// For a text of 50 by 15, a check box needs 72 by 18. A bordered push button without an image
// needs 50 + 16 + 8 = 74 by 22, where 22 is the minimum height with a border.
Size ButtonCell::cellSize() const
{
    Size text = title().empty() ? Size {} : attributedTitle().size();
    double w = std::ceil(text.width), h = std::ceil(text.height);
    if (isCheckOrRadio())
        return { w + CheckBoxSize + 8, std::max(h, CheckBoxSize + 4) };
    // Takes image() and not imageForState(), so the measured size doesn't change when a press
    // brings up the alternate image.
    if (auto img = image(); img && imagePosition() != CellImagePosition::NoImage) {
        w += img->size().width + (text.width > 0 ? 4 : 0);
        h = std::max(h, img->size().height);
    }
    return { w + 2 * TitlePadding + (isBordered() ? 8 : 0), std::max(h + 6, isBordered() ? 22.0 : h) };
}

// Transparency stops the drawing only; performClick() doesn't look at it. A background colour gets
// a bezel even without a border.
void ButtonCell::drawWithFrame(const Rect& frame, View& controlView)
{
    if (m_transparent)
        return;
    if (isBordered() || m_backgroundColor)
        drawBezelWithFrame(frame, controlView);
    drawInteriorWithFrame(frame, controlView);
}

void ButtonCell::drawBezelWithFrame(const Rect& frame, View&)
{
    // The flat look of this layer: a rounded rectangle, darker while pressed or on; the
    // default button's is the accent colour, paler while it cannot be pressed.
    const bool isDefault = isDefaultButton();
    Color fill = isDefault ? (isEnabled() ? kDefaultButtonFill : kDefaultButtonFill.withAlpha(0.5)) : m_backgroundColor.value_or(Color::white());
    // Applied after the base colour is chosen, so default, custom and white buttons all darken by
    // the same share.
    if (isHighlighted() || (state() == CellState::On && (showsStateBy() & CellStyleMask::ChangeBackground)))
        fill = fill.blended(0.2, Color::black());
    auto path = BezierPath::roundedRect(frame.insetBy(0.5, 0.5), 4, 4);
    fill.setFill();
    path.fill();
    // Default buttons have no outline, since their fill already sets them apart.
    if (isBordered() && !isDefault) {
        Color::sRGB(0, 0, 0, 0.2).setStroke();
        path.stroke();
    }
}

void ButtonCell::drawImage(const Image& image, const Rect& frame, View&)
{
    bool dim = !isEnabled() && m_imageDims;
    image.drawInRect(frame, {}, CompositingOperation::SourceOver, dim ? 0.5 : 1.0, true);
}

Rect ButtonCell::drawTitle(const AttributedString& title, const Rect& frame, View&)
{
    Rect r = frame;
    // Measures the height the text needs at this width; the lower limit of 1 keeps the layout
    // width positive. A text 14 high in a frame of 22 is moved by 4 to centre it, while a taller
    // one keeps the whole frame.
    double h = title.boundingRect({ std::max(1.0, frame.width()), 1e6 }).height();
    if (h < frame.height())
        r = { frame.minX(), frame.minY() + (frame.height() - h) / 2, frame.width(), h };
    auto* context = GraphicsContext::current();
    if (context) {
        // One line, truncated, as button titles are.
        AttributedString line = title;
        TextAttributes a = line.attributesAt(0);
        ParagraphStyle p = a.paragraphStyle.value_or(ParagraphStyle {});
        // Wrapping modes would break the title into several lines, so they become tail truncation;
        // other modes are kept. The paragraph style of the first character is then applied to the
        // entire title.
        if (p.lineBreakMode == LineBreakMode::WordWrapping || p.lineBreakMode == LineBreakMode::CharWrapping)
            p.lineBreakMode = LineBreakMode::TruncatingTail;
        TextAttributes change;
        change.paragraphStyle = p;
        line.addAttributes(change, { 0, line.length() });
        line.drawInRect(*context, r);
    }
    return r;
}

void ButtonCell::drawInteriorWithFrame(const Rect& frame, View& controlView)
{
    auto* context = GraphicsContext::current();
    if (isCheckOrRadio() && context) {
        Rect box = imageRectForBounds(frame);
        // Mixed counts as on here and so gets the blue square as well; the mark drawn below tells
        // the two states apart.
        bool on = state() != CellState::Off;
        auto path = m_buttonType == ButtonType::Radio ? BezierPath::oval(box.insetBy(0.5, 0.5)) : BezierPath::roundedRect(box.insetBy(0.5, 0.5), 3, 3);
        (on ? Color::systemBlue() : Color::white()).setFill();
        path.fill();
        Color::sRGB(0, 0, 0, on ? 0.0 : 0.35).setStroke();
        path.stroke();
        Color::white().set();
        // Comes before the Mixed test, so a radio button shows its dot in both states and never a
        // dash.
        if (on && m_buttonType == ButtonType::Radio) {
            BezierPath::oval(box.insetBy(4.5, 4.5)).fill();
        } else if (state() == CellState::Mixed) {
            BezierPath mark;
            mark.moveTo({ box.minX() + 3.5, box.midY() });
            mark.lineTo({ box.maxX() - 3.5, box.midY() });
            mark.setLineWidth(2);
            mark.stroke();
        } else if (on) {
            bool flipped = context->isFlipped();
            // Measures from the visual top in either orientation, because a check mark would
            // otherwise stand on its head in an unflipped view. For the square of 14, a value of
            // 10.5 is 3.5 above its bottom edge.
            auto y = [&](double fromTop) { return flipped ? box.minY() + fromTop : box.maxY() - fromTop; };
            BezierPath mark;
            mark.moveTo({ box.minX() + 3, y(7.5) });
            mark.lineTo({ box.minX() + 6, y(10.5) });
            mark.lineTo({ box.maxX() - 3, y(3.5) });
            mark.setLineWidth(2);
            mark.setLineCapStyle(LineCapStyle::Round);
            mark.setLineJoinStyle(LineJoinStyle::Round);
            mark.stroke();
        }
        if (!title().empty())
            drawTitle(attributedTitle(), titleRectForBounds(frame), controlView);
        return;
    }
    if (auto img = imageForState(); img && imagePosition() != CellImagePosition::NoImage)
        drawImage(*img, imageRectForBounds(frame), controlView);
    if (!title().empty() && imagePosition() != CellImagePosition::ImageOnly)
        drawTitle(attributedTitle(), titleRectForBounds(frame), controlView);
}

// --- button

Button::Button(Rect frame) : Control(frame) {}

std::shared_ptr<Cell> Button::makeCell() const { return std::make_shared<ButtonCell>(); }

// Gives the cell as a ButtonCell and, despite being const, may install a new one. The settings are
// copied before the swap; a pointer to the former plain cell no longer refers to the button's cell
// afterwards. cell() must not be null here.
std::shared_ptr<ButtonCell> Button::buttonCell() const
{
    auto c = std::dynamic_pointer_cast<ButtonCell>(cell());
    if (!c) {
        // A plain cell was installed; buttons need their own.
        auto replacement = std::make_shared<ButtonCell>();
        replacement->copySettingsFrom(*cell());
        const_cast<Button*>(this)->setCell(replacement);
        return replacement;
    }
    return c;
}

// Sizing comes last, since it measures the title. Creating the button with make_shared matters
// too: performClick() is called with shared_from_this(), which needs an owner.
std::shared_ptr<Button> Button::withTitle(const std::string& title, ActionCallback action)
{
    auto button = std::make_shared<Button>();
    button->setTitle(title);
    button->setOnAction(std::move(action));
    button->sizeToFit();
    return button;
}

std::shared_ptr<Button> Button::checkbox(const std::string& title, ActionCallback action)
{
    auto button = std::make_shared<Button>();
    // The type must be set before sizeToFit(), as check boxes and push buttons are measured by
    // different formulas.
    button->setButtonType(ButtonType::Switch);
    button->setTitle(title);
    button->setOnAction(std::move(action));
    button->sizeToFit();
    return button;
}

std::shared_ptr<Button> Button::radio(const std::string& title, ActionCallback action)
{
    auto button = std::make_shared<Button>();
    button->setButtonType(ButtonType::Radio);
    button->setTitle(title);
    button->setOnAction(std::move(action));
    button->sizeToFit();
    return button;
}

void Button::setButtonType(ButtonType type)
{
    buttonCell()->setButtonType(type);
    setNeedsDisplay(true);
}

void Button::setTitle(const std::string& title)
{
    // The change notifications must enclose the update so that observers of "title" can see the
    // value before and after.
    willChangeValueForKey("title");
    cell()->setTitle(title);
    invalidateIntrinsicContentSize();
    setNeedsDisplay(true);
    didChangeValueForKey("title");
}

void Button::setAttributedTitle(const AttributedString& title)
{
    cell()->setAttributedTitle(title);
    invalidateIntrinsicContentSize();
    setNeedsDisplay(true);
}

void Button::setImage(const std::shared_ptr<Image>& image)
{
    cell()->setImage(image);
    // Without this step the image would stay invisible, because new cells start with NoImage. A
    // position chosen earlier is respected. The title is consulted now: with none, ImageOnly is
    // chosen and a title added later isn't drawn until the position changes.
    if (image && cell()->imagePosition() == CellImagePosition::NoImage)
        cell()->setImagePosition(title().empty() ? CellImagePosition::ImageOnly : CellImagePosition::ImageLeft);
    setNeedsDisplay(true);
}

void Button::setAlternateImage(const std::shared_ptr<Image>& image)
{
    buttonCell()->setAlternateImage(image);
    setNeedsDisplay(true);
}

void Button::setImagePosition(CellImagePosition position)
{
    cell()->setImagePosition(position);
    setNeedsDisplay(true);
}

void Button::setImageScaling(ImageScaling scaling)
{
    cell()->setImageScaling(scaling);
    setNeedsDisplay(true);
}

void Button::setBezelStyle(BezelStyle style)
{
    cell()->setBezelStyle(style);
    setNeedsDisplay(true);
}

void Button::setBordered(bool bordered)
{
    cell()->setBordered(bordered);
    setNeedsDisplay(true);
}

void Button::setTransparent(bool transparent)
{
    buttonCell()->setTransparent(transparent);
    setNeedsDisplay(true);
}

void Button::setState(long state)
{
    // An unchanged state sends no notification and causes no redraw, so the radio group loop in
    // trackedClick() can turn off siblings that are already off at no cost.
    if (state == cell()->state())
        return;
    willChangeValueForKey("state");
    cell()->setState(state);
    setNeedsDisplay(true);
    didChangeValueForKey("state");
}

// Returns true only when the key was used, after the click has been performed. Hidden and disabled
// buttons, and those with no key, let the event pass.
bool Button::performKeyEquivalent(const Event& event)
{
    auto& key = keyEquivalent();
    if (key.empty() || !isEnabled() || isHiddenOrHasHiddenAncestor())
        return false;
    // Both sides are reduced to the four modifiers that matter, so that other flags such as Caps
    // Lock can't spoil the comparison.
    std::uint64_t wanted = keyEquivalentModifierMask() & (ModifierFlags::Command | ModifierFlags::Option | ModifierFlags::Control | ModifierFlags::Shift);
    std::uint64_t held = event.modifierFlags() & (ModifierFlags::Command | ModifierFlags::Option | ModifierFlags::Control | ModifierFlags::Shift);
    // Return and Escape tolerate an extra Shift: with no modifier wanted, Shift+Return still
    // matches. Other keys need an exact match, so Command+S isn't triggered by Shift+Command+S.
    if (wanted != held && !(key == KeyCharacters::Return || key == KeyCharacters::Escape ? (held & ~ModifierFlags::Shift) == wanted : false))
        return false;
    std::string typed = event.charactersIgnoringModifiers();
    // These two characters count as Return too, so a button needs just one key equivalent for all
    // three.
    if (typed == "\n" || typed == "\x03")
        typed = KeyCharacters::Return;
    // Letter case is ignored because Shift has already been compared through the modifier mask.
    std::string lowerTyped = typed, lowerKey = key;
    std::transform(lowerTyped.begin(), lowerTyped.end(), lowerTyped.begin(), ::tolower);
    std::transform(lowerKey.begin(), lowerKey.end(), lowerKey.begin(), ::tolower);
    if (lowerTyped != lowerKey)
        return false;
    performClick(shared_from_this());
    return true;
}

// The answer depends on the event being handled, not just on the button: outside a key event it is
// false, even for an enabled, bordered button.
bool Button::acceptsFirstResponder() const
{
    auto cell = buttonCell();
    if (!isEnabled() || cell->isTransparent() || cell->focusRingType() == FocusRingType::None)
        return false;
    // A borderless button is a Tab stop only where it asks for its focus ring (a dialog's
    // clickable header or choice); the rest are pictures one clicks.
    if (!cell->isBordered() && !cell->isCheckOrRadio() && cell->focusRingType() != FocusRingType::Exterior)
        return false;
    // Keyboard navigation (Tab) moves the focus to buttons; a click on one does not take it
    // from the field being edited.
    const auto& event = Application::shared()->currentEvent();
    return event && event->isKey();
}

void Button::keyDown(const Event& event)
{
    // Space presses the focused button, with or without Shift. Combinations with Command, Control
    // or Option go on to the base class.
    if (event.charactersIgnoringModifiers() == " " && !(event.modifierFlags() & (ModifierFlags::Command | ModifierFlags::Control | ModifierFlags::Option))) {
        performClick(shared_from_this());
        return;
    }
    Control::keyDown(event);
}

bool Button::hasKeyboardFocus() const
{
    auto window = this->window();
    return window && window->isKeyWindow() && window->firstResponder().get() == this;
}

void Button::drawRect(GraphicsContext& context, const Rect& dirtyRect)
{
    // The cell is drawn first so that the ring ends up on top of it.
    Control::drawRect(context, dirtyRect);
    if (!hasKeyboardFocus())
        return;
    // The focus ring: inside the bounds, so no clip of a superview cuts it.
    auto ring = buttonCell()->isCheckOrRadio() ? buttonCell()->imageRectForBounds(bounds()).insetBy(-2, -2) : bounds().insetBy(1.5, 1.5);
    auto path = BezierPath::roundedRect(ring, 4, 4);
    // A stroke of 3 reaches 1.5 to either side, so with the inset of 1.5 a push button's ring ends
    // exactly at its bounds.
    path.setLineWidth(3);
    Color::keyboardFocusIndicatorColor().setStroke();
    path.stroke();
}

// Rounds up to whole units so the title isn't cut by a fraction.
void Button::sizeToFit()
{
    Size size = cell()->cellSize();
    setFrameSize({ std::ceil(size.width), std::ceil(std::max(size.height, frame().height() > 0 ? std::min(frame().height(), size.height) : size.height)) });
}

void Button::performClick(const std::shared_ptr<Object>&)
{
    if (!isEnabled())
        return;
    // trackedClick() ignores its event, so an empty one serves for clicks made by keyboard or
    // code.
    Event click;
    trackedClick(click);
}

// The state changes before the action is sent, so a handler reads the new value. Momentary types
// skip both branches and just send the action.
void Button::trackedClick(const Event&)
{
    auto type = buttonCell()->buttonType();
    if (type == ButtonType::Switch || type == ButtonType::PushOnPushOff || type == ButtonType::Toggle || type == ButtonType::OnOff)
        setState(cell()->nextState());
    if (type == ButtonType::Radio) {
        // Always On, never the next state: clicking a selected radio button again leaves it
        // selected, though the action is still sent.
        setState(CellState::On);
        // Radio buttons of one superview with the same action form a group.
        if (auto parent = superview()) {
            for (auto& sibling : parent->subviews()) {
                auto other = std::dynamic_pointer_cast<Button>(sibling);
                // Two groups can share a superview as long as their actions differ. Turning a
                // sibling off goes through setState() alone, so it notifies observers of "state"
                // but doesn't send the sibling's action.
                if (other && other.get() != this && other->buttonCell()->buttonType() == ButtonType::Radio && other->action() == action())
                    other->setState(CellState::Off);
            }
        }
    }
    sendAction();
}

// A label set explicitly wins; otherwise the visible title is read out.
std::string Button::accessibilityLabel() const
{
    auto label = View::accessibilityLabel();
    return label.empty() ? title() : label;
}

} // namespace platform::ui
