/*
 * Holds the content, flags and style of what a control shows, and tells the view when they change.
 * Setters of drawn settings go through `changeShown`, which compares, stores and then calls
 * `controlViewNeedsDisplay`; plain setters such as `setTag` or `setObjectValue` only store, so
 * their callers get no redraw from them. The string and attributed values are other routes to the
 * title methods, so a subclass that overrides those changes both. The view is held weakly and has
 * to be set through `setControlView` before a change can reach it.
 */
#pragma once

#include <platform/ui/attributed_string.h>
#include <platform/ui/font.h>
#include <platform/ui/geometry.h>
#include <platform/ui/observation.h>

#include <any>
#include <memory>
#include <optional>
#include <string>

namespace platform::ui {

// Forward declarations are enough because this header only names these types in pointers and
// references; code that calls their members needs their own headers.
class Image;
class View;

// The platform's values.
namespace CellState {
// Mixed is negative, so `state > 0` picks out On alone, while a plain non-zero test takes Mixed as
// well.
inline constexpr long Off = 0, On = 1, Mixed = -1;
}
enum class CellImagePosition { NoImage = 0, ImageOnly = 1, ImageLeft = 2, ImageRight = 3, ImageBelow = 4, ImageAbove = 5, ImageOverlaps = 6,
    ImageLeading = 7, ImageTrailing = 8 };
enum class ImageScaling { ProportionallyDown = 0, AxesIndependently = 1, None = 2, ProportionallyUpOrDown = 3 };
// The values have gaps (2 is followed by 5), so a number cast to this type is not sure to name a
// style, and counting through the range does not work.
enum class BezelStyle { Rounded = 1, RegularSquare = 2, Disclosure = 5, ShadowlessSquare = 6, Circular = 7, TexturedSquare = 8,
    HelpButton = 9, SmallSquare = 10, TexturedRounded = 11, RoundRect = 12, Recessed = 13, RoundedDisclosure = 14, Inline = 15 };
namespace CellStyleMask {
// Bits to be combined: `PushIn | ChangeBackground` is 5. NoCell is 0, so test for it with `==`;
// masking with it always gives 0.
inline constexpr unsigned NoCell = 0, PushIn = 1, ChangeGray = 2, ChangeBackground = 4, Contents = 8;
}
enum class ControlSize { Regular = 0, Small = 1, Mini = 2, Large = 3 };
enum class FocusRingType { Default = 0, None = 1, Exterior = 2 };

// The drawing and geometry of a control's content. Application cells override the hooks:
// the rectangles (`titleRectForBounds`, `imageRectForBounds`, `drawingRectForBounds`) and the
// drawing steps (`drawWithFrame` → `drawInteriorWithFrame`, `highlight`). Drawing goes to the
// current graphics context, which the control view sets up.
class Cell : public Object {
public:
    Cell();
    explicit Cell(std::string title);
    ~Cell() override;

    // Copies the settings every cell has (state, enabled, font, alignment, title, image,
    // image position and scaling, bezel style) from another cell.
    virtual void copySettingsFrom(const Cell& other);

    long state() const { return m_state; }
    virtual void setState(long state);
    bool allowsMixedState() const { return m_allowsMixed; }
    // Only the flag changes: a cell already in the Mixed state keeps it when mixed states are
    // disallowed.
    void setAllowsMixedState(bool allows) { m_allowsMixed = allows; }
    long nextState() const;
    bool isEnabled() const { return m_enabled; }
    virtual void setEnabled(bool enabled) { changeShown(m_enabled, enabled); }
    bool isHighlighted() const { return m_highlighted; }
    // Setting the value it already has asks for no redraw, so repeated calls while the pointer
    // moves cost only a comparison.
    virtual void setHighlighted(bool highlighted) { changeShown(m_highlighted, highlighted); }
    // A border is plain or bezeled, never both: setting either one, to any value, takes the
    // other away, so a field told it has no border draws none at all.
    bool isBordered() const { return m_bordered; }
    // The bezel is cleared before the border is set, so both flags are never true together, even
    // during the first redraw request. A bezeled cell given `setBordered(true)` changes two fields
    // and so makes two requests.
    virtual void setBordered(bool bordered) { changeShown(m_bezeled, false); changeShown(m_bordered, bordered); }
    bool isBezeled() const { return m_bezeled; }
    virtual void setBezeled(bool bezeled) { changeShown(m_bordered, false); changeShown(m_bezeled, bezeled); }
    bool isEditable() const { return m_editable; }
    // Keeps the rule that editable text is also selectable. Turning editing off leaves selection
    // on: after `setEditable(true)` and then `setEditable(false)` the text can still be selected.
    void setEditable(bool editable) { m_editable = editable; if (editable) m_selectable = true; }
    bool isSelectable() const { return m_selectable; }
    // The other half of the rule: text that cannot be selected cannot be edited. Turning selection
    // back on does not bring editing back.
    void setSelectable(bool selectable) { m_selectable = selectable; if (!selectable) m_editable = false; }
    bool isScrollable() const { return m_scrollable; }
    void setScrollable(bool scrollable) { m_scrollable = scrollable; }
    bool wraps() const { return m_wraps; }
    void setWraps(bool wraps) { changeShown(m_wraps, wraps); }
    bool usesSingleLineMode() const { return m_singleLine; }
    // Independent of `wraps`: neither setter clears the other flag, so both can be true.
    void setUsesSingleLineMode(bool singleLine) { changeShown(m_singleLine, singleLine); }
    bool truncatesLastVisibleLine() const { return m_truncatesLastLine; }
    void setTruncatesLastVisibleLine(bool truncates) { changeShown(m_truncatesLastLine, truncates); }

    // Content.
    virtual std::string title() const { return m_title; }
    virtual void setTitle(const std::string& title);
    // The explicit attributed title, or one made from the title, font, alignment and colour.
    virtual AttributedString attributedTitle() const;
    virtual void setAttributedTitle(const AttributedString& title);
    bool hasAttributedTitle() const { return m_attributedTitle.has_value(); }
    // Goes through the virtual `title()`, not the field, so a subclass that computes its title is
    // read correctly here.
    std::string stringValue() const { return title(); }
    void setStringValue(const std::string& value) { setTitle(value); }
    virtual AttributedString attributedStringValue() const { return attributedTitle(); }
    virtual void setAttributedStringValue(const AttributedString& value) { setAttributedTitle(value); }
    double doubleValue() const;
    long integerValue() const;
    const std::any& objectValue() const { return m_objectValue; }
    // A `std::any` has no `==`, so this cannot use `changeShown`; it neither asks for a redraw nor
    // touches the title.
    void setObjectValue(std::any value) { m_objectValue = std::move(value); }
    const std::any& representedObject() const { return m_representedObject; }
    void setRepresentedObject(std::any object) { m_representedObject = std::move(object); }
    long tag() const { return m_tag; }
    void setTag(long tag) { m_tag = tag; }

    Font font() const { return m_font; }
    virtual void setFont(const Font& font) { changeShown(m_font, font); }
    TextAlignment alignment() const { return m_alignment; }
    virtual void setAlignment(TextAlignment alignment) { changeShown(m_alignment, alignment); }
    LineBreakMode lineBreakMode() const { return m_lineBreakMode; }
    void setLineBreakMode(LineBreakMode mode) { changeShown(m_lineBreakMode, mode); }
    std::shared_ptr<Image> image() const { return m_image; }
    // Compares pointers, not pixels: setting the same image object again after altering it in
    // place asks for no redraw. Null removes the image.
    virtual void setImage(const std::shared_ptr<Image>& image) { changeShown(m_image, image); }
    CellImagePosition imagePosition() const { return m_imagePosition; }
    void setImagePosition(CellImagePosition position) { changeShown(m_imagePosition, position); }
    ImageScaling imageScaling() const { return m_imageScaling; }
    void setImageScaling(ImageScaling scaling) { changeShown(m_imageScaling, scaling); }
    BezelStyle bezelStyle() const { return m_bezelStyle; }
    void setBezelStyle(BezelStyle style) { changeShown(m_bezelStyle, style); }
    unsigned highlightsBy() const { return m_highlightsBy; }
    // Stores without a redraw, unlike `setShowsStateBy`; a change made while the cell is
    // highlighted shows at the next drawing.
    void setHighlightsBy(unsigned mask) { m_highlightsBy = mask; }
    unsigned showsStateBy() const { return m_showsStateBy; }
    void setShowsStateBy(unsigned mask) { changeShown(m_showsStateBy, mask); }
    ControlSize controlSize() const { return m_controlSize; }
    void setControlSize(ControlSize size) { changeShown(m_controlSize, size); }
    FocusRingType focusRingType() const { return m_focusRingType; }
    void setFocusRingType(FocusRingType type) { m_focusRingType = type; }
    const std::string& accessibilityIdentifier() const { return m_accessibilityIdentifier; }
    void setAccessibilityIdentifier(std::string identifier) { m_accessibilityIdentifier = std::move(identifier); }

    // Null when no view was set or the view is gone, so check the result before using it.
    std::shared_ptr<View> controlView() const { return m_controlView.lock(); }
    void setControlView(const std::shared_ptr<View>& view) { m_controlView = view; }
    // The control that draws this cell draws again: what the cell shows changed.
    void controlViewNeedsDisplay() const;
    // `V` is separate from `T` so that a value of another type can be passed, provided `T` can be
    // compared with it and assigned from it.
    template <typename T, typename V>
    void changeShown(T& field, const V& value)
    {
        // An equal value ends here, which also stops needless redraws when a setter is called from
        // drawing or layout code.
        if (field == value)
            return;
        // Stored before the request, so whatever the view reads in answer to it is already the new
        // value.
        field = value;
        controlViewNeedsDisplay();
    }

    // Geometry.
    virtual Rect titleRectForBounds(const Rect& bounds) const;
    virtual Rect imageRectForBounds(const Rect& bounds) const;
    virtual Rect drawingRectForBounds(const Rect& bounds) const;
    virtual Size cellSize() const;
    virtual Size cellSizeForBounds(const Rect& bounds) const;

    // Drawing.
    virtual void drawWithFrame(const Rect& frame, View& controlView);
    virtual void drawInteriorWithFrame(const Rect& frame, View& controlView);
    virtual void highlight(bool flag, const Rect& frame, View& controlView);
    virtual void drawFocusRingMaskWithFrame(const Rect& frame, View& controlView);

    // A cell that draws only its image (the platform's image cell).
    bool isImageCell() const { return m_imageCell; }
    // Does not ask for a redraw; set it before the cell is first shown or redraw the view
    // afterwards.
    void setImageCell(bool imageCell) { m_imageCell = imageCell; }

protected:
    // The text colour: enabled or not.
    virtual Color titleColor() const;
    // The platform title rectangle: the bounds' text line, vertically centred, with padding.
    Rect standardTitleRect(const Rect& bounds, double horizontalPadding) const;

private:
    long m_state = CellState::Off;
    bool m_allowsMixed = false;
    bool m_enabled = true;
    bool m_highlighted = false;
    bool m_bordered = false;
    bool m_bezeled = false;
    bool m_editable = false;
    bool m_selectable = false;
    bool m_scrollable = false;
    bool m_wraps = false;
    bool m_singleLine = false;
    bool m_truncatesLastLine = false;
    bool m_imageCell = false;
    std::string m_title;
    // Empty means no explicit attributed title; an attributed title with no text still counts as
    // set, which is what `hasAttributedTitle` reports.
    std::optional<AttributedString> m_attributedTitle;
    std::any m_objectValue;
    std::any m_representedObject;
    long m_tag = 0;
    Font m_font;
    TextAlignment m_alignment = TextAlignment::Natural;
    LineBreakMode m_lineBreakMode = LineBreakMode::Clipping;
    std::shared_ptr<Image> m_image;
    // `setImage` leaves this alone, so giving a cell an image does not by itself move it off its
    // current position.
    CellImagePosition m_imagePosition = CellImagePosition::NoImage;
    ImageScaling m_imageScaling = ImageScaling::ProportionallyDown;
    BezelStyle m_bezelStyle = BezelStyle::Rounded;
    unsigned m_highlightsBy = CellStyleMask::ChangeGray;
    unsigned m_showsStateBy = CellStyleMask::NoCell;
    ControlSize m_controlSize = ControlSize::Regular;
    FocusRingType m_focusRingType = FocusRingType::Default;
    std::string m_accessibilityIdentifier;
    // Weak because the control owns its cell through a shared pointer; a strong pointer back would
    // form a cycle and neither would be freed.
    std::weak_ptr<View> m_controlView;
};

} // namespace platform::ui
