#pragma once

#include <app/dashboard/list/list_item.h>
#include <app/dashboard/list/ui/card_geometry.h>

#include <platform/dispatch/operation.h>
#include <platform/ui/image.h>

#include <memory>
#include <string>

// Told of each card image on the main thread, with the local id of the kevra it shows.
class QVQDKevraCardRendererDelegate {
public:
    virtual ~QVQDKevraCardRendererDelegate() = default;
    virtual void didRenderCardImage(const std::shared_ptr<platform::ui::Image>& image, const std::string& localID) = 0;
};

// One card drawing off the main thread, from a copy of the item taken when it is made, so
// later changes of the item leave it alone. A cancelled operation delivers nothing.
class QVQDKevraCardRendererOperation final : public platform::dispatch::Operation {
public:
    static std::shared_ptr<QVQDKevraCardRendererOperation> operationWithListItem(const std::shared_ptr<QVListItem>& listItem,
        const std::weak_ptr<QVQDKevraCardRendererDelegate>& delegate, double scale = 0);
    QVQDKevraCardRendererOperation(const std::shared_ptr<QVListItem>& listItem, const std::weak_ptr<QVQDKevraCardRendererDelegate>& delegate,
        double scale);

    const std::shared_ptr<const QVListItem>& listItem() const { return m_listItem; }
    const std::string& localID() const { return m_localID; }

protected:
    void main() override;

private:
    std::shared_ptr<const QVListItem> m_listItem;
    std::string m_localID;
    std::weak_ptr<QVQDKevraCardRendererDelegate> m_delegate;
    double m_scale;
};

// Renders card images on a queue of its own; only the newest request per kevra survives.
// Requests come from the main thread.
class QVQDKevraCardRendererService final {
public:
    QVQDKevraCardRendererService();
    ~QVQDKevraCardRendererService();
    QVQDKevraCardRendererService(const QVQDKevraCardRendererService&) = delete;
    QVQDKevraCardRendererService& operator=(const QVQDKevraCardRendererService&) = delete;

    void renderCardWithListItem(const std::shared_ptr<QVListItem>& listItem, const std::weak_ptr<QVQDKevraCardRendererDelegate>& delegate);
    const std::shared_ptr<platform::dispatch::OperationQueue>& queue() const { return m_queue; }

private:
    std::shared_ptr<platform::dispatch::OperationQueue> m_queue;
};
