#pragma once

#include <platform/dispatch/queue.h>
#include <platform/ui/image.h>
#include <platform/ui/view.h>

#include <atomic>
#include <memory>

// A view whose picture a subclass renders off the main thread: `update` renders an image for
// the bounds on the view's own serial queue, and drawing shows the latest image.
class QVAsyncView : public platform::ui::View {
public:
    explicit QVAsyncView(platform::ui::Rect frame = {});

    // Asks for a new image; dropped while a render runs.
    void update();
    // The image for `rect` (the bounds). Subclasses override it; it runs on the drawing queue.
    virtual std::shared_ptr<platform::ui::Image> imageForRect(const platform::ui::Rect& rect);
    // The queued work of `update`.
    void render(const platform::ui::Rect& bounds);

    std::shared_ptr<platform::ui::Image> getImage() const;
    void setImage(const std::shared_ptr<platform::ui::Image>& image);
    bool isBusy() const { return m_isBusy.load(); }

    void drawRect(platform::ui::GraphicsContext& context, const platform::ui::Rect& dirtyRect) override;

private:
    std::shared_ptr<platform::dispatch::SerialQueue> m_imageQueue;
    std::shared_ptr<platform::dispatch::SerialQueue> m_drawQueue;
    std::shared_ptr<platform::ui::Image> m_image; // on the image queue only
    std::atomic<bool> m_isBusy { false };
};
