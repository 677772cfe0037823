/*
 * Splits the state of an image control in two: the image and its scaling are read from the cell,
 * while frame style, tint and the animation flag are kept in the view. The inline getters follow
 * cell() directly, so a cell must be in place before they are called. Setters for the image,
 * scaling, frame style and tint are defined out of line.
 */
#pragma once

#include <platform/ui/control.h>
#include <platform/ui/image.h>

namespace platform::ui {

enum class ImageFrameStyle { None = 0, Photo = 1, GrayBezel = 2, Groove = 3, Button = 4 };

// Shows an image, scaled and aligned by its cell's rules (`imageRectForBounds`).
class ImageView : public Control {
public:
    explicit ImageView(Rect frame = {});
    static std::shared_ptr<ImageView> create(Rect frame = {}) { return std::make_shared<ImageView>(frame); }
    static std::shared_ptr<ImageView> withImage(const std::shared_ptr<Image>& image);

    std::shared_ptr<Cell> makeCell() const override;
    std::shared_ptr<Image> image() const { return cell()->image(); }
    virtual void setImage(const std::shared_ptr<Image>& image);
    ImageScaling imageScaling() const { return cell()->imageScaling(); }
    void setImageScaling(ImageScaling scaling);
    ImageFrameStyle imageFrameStyle() const { return m_frameStyle; }
    void setImageFrameStyle(ImageFrameStyle style);
    std::optional<Color> contentTintColor() const { return m_tint; }
    void setContentTintColor(const std::optional<Color>& tint);
    bool isEditable() const { return false; }
    bool animates() const { return m_animates; }
    // Only stores the flag; no redraw is requested here.
    void setAnimates(bool animates) { m_animates = animates; }

    // Where the image is drawn in the bounds.
    Rect imageRect() const { return cell()->imageRectForBounds(bounds()); }
    Size intrinsicContentSize() const override;
    void drawRect(GraphicsContext& context, const Rect& dirtyRect) override;
    // The qualified call goes straight to View, bypassing whatever Control does with a press;
    // mouseUp matches it so both halves of a click take the same route.
    void mouseDown(const Event& event) override { View::mouseDown(event); }
    void mouseUp(const Event& event) override { View::mouseUp(event); }

private:
    ImageFrameStyle m_frameStyle = ImageFrameStyle::None;
    // Empty means no tint is set, which differs from holding a transparent colour.
    std::optional<Color> m_tint;
    bool m_animates = true;
};

} // namespace platform::ui
