/*
 * Renders a view's picture off the main thread and shows the finished image later. update() queues
 * render() on a serial drawing queue, render() stores what imageForRect() returns, and a redisplay
 * on the main queue lets drawRect() paint it. A second serial queue guards the stored image, so
 * drawing waits for a pointer copy, not for a render.
 */
#include <app/controls/async_view.h>

#include <platform/base/assert.h>
#include <platform/ui/graphics_context.h>

namespace ui = platform::ui;
namespace dispatch = platform::dispatch;

QVAsyncView::QVAsyncView(ui::Rect frame)
    : ui::View(frame)
    , m_imageQueue(dispatch::SerialQueue::create("image.view.dispatchqueue"))
    , m_drawQueue(dispatch::SerialQueue::create("draw.view.dispatchqueue"))
{
}

void QVAsyncView::update()
{
    // A request that arrives while a render is running is dropped, not queued.
    if (m_isBusy.load())
        return;
    // The bounds are taken here, on the caller's thread, never read on the drawing queue.
    const auto rect = bounds();
    // Weak, so that a waiting render does not keep a discarded view alive.
    std::weak_ptr<QVAsyncView> weak = sharedAs<QVAsyncView>();
    m_drawQueue->async([weak, rect] {
        auto self = weak.lock();
        if (!self)
            return;
        self->m_isBusy.store(true);
        self->render(rect);
        // This may be the last reference: let it go on the main thread, with the other views.
        dispatch::mainQueue()->async([self = std::move(self)] {});
    });
}

void QVAsyncView::render(const ui::Rect& rect)
{
    // An empty view keeps its last image and asks for no redisplay.
    if (rect.size.width <= 0 || rect.size.height <= 0) {
        m_isBusy.store(false);
        return;
    }
    setImage(imageForRect(rect));
    m_isBusy.store(false);
    std::weak_ptr<QVAsyncView> weak = sharedAs<QVAsyncView>();
    dispatch::mainQueue()->async([weak] {
        if (auto self = weak.lock())
            self->setNeedsDisplay(true);
    });
}

std::shared_ptr<ui::Image> QVAsyncView::imageForRect(const ui::Rect&)
{
    KEVRA_ASSERT(false, "override in subclass");
    return nullptr;
}

std::shared_ptr<ui::Image> QVAsyncView::getImage() const
{
    std::shared_ptr<ui::Image> image;
    // Must not run on the image queue itself: sync onto the current serial queue deadlocks.
    m_imageQueue->sync([&] { image = m_image; });
    return image;
}

void QVAsyncView::setImage(const std::shared_ptr<ui::Image>& image)
{
    m_imageQueue->sync([&] { m_image = image; });
}

void QVAsyncView::drawRect(ui::GraphicsContext& context, const ui::Rect&)
{
    if (auto image = getImage())
        image->draw(context, bounds(), {}, ui::CompositingOperation::SourceOver, 1.0, true);
}
