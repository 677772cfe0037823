#include <platform/ui/image_view.h>

#include <platform/ui/bezier_path.h>
#include <platform/ui/graphics_context.h>

namespace platform::ui {

ImageView::ImageView(Rect frame) : Control(frame) {}

std::shared_ptr<ImageView> ImageView::withImage(const std::shared_ptr<Image>& image)
{
    auto view = std::make_shared<ImageView>(Rect { {}, image ? image->size() : Size {} });
    view->setImage(image);
    return view;
}

std::shared_ptr<Cell> ImageView::makeCell() const
{
    auto cell = std::make_shared<Cell>();
    cell->setImageCell(true);
    cell->setImagePosition(CellImagePosition::ImageOnly);
    return cell;
}

void ImageView::setImage(const std::shared_ptr<Image>& image)
{
    willChangeValueForKey("image");
    cell()->setImage(image);
    invalidateIntrinsicContentSize();
    setNeedsDisplay(true);
    didChangeValueForKey("image");
}

void ImageView::setImageScaling(ImageScaling scaling)
{
    cell()->setImageScaling(scaling);
    setNeedsDisplay(true);
}

void ImageView::setImageFrameStyle(ImageFrameStyle style)
{
    m_frameStyle = style;
    setNeedsDisplay(true);
}

void ImageView::setContentTintColor(const std::optional<Color>& tint)
{
    m_tint = tint;
    setNeedsDisplay(true);
}

Size ImageView::intrinsicContentSize() const
{
    if (auto image = this->image())
        return image->size();
    return { NoIntrinsicMetric, NoIntrinsicMetric };
}

void ImageView::drawRect(GraphicsContext& context, const Rect&)
{
    if (m_frameStyle != ImageFrameStyle::None) {
        context.setStrokeColor(Color::separatorColor());
        context.strokeRect(bounds().insetBy(0.5, 0.5));
    }
    auto image = this->image();
    if (!image)
        return;
    if (m_tint)
        image = image->tinted(*m_tint);
    image->drawInRect(imageRect(), {}, CompositingOperation::SourceOver, isEnabled() ? 1.0 : 0.5, true);
}

} // namespace platform::ui
