/*
 * Fills a toolbar with items, shows them as views in a strip and places them from left to right.
 * Setting a delegate empties the toolbar and inserts the delegate's default identifiers one after
 * another; an insertion makes the item, ties it to the toolbar and puts its display view into the
 * strip. Insertions, removals and changes of visibility are reported to the window, if there is
 * one. Placing the views is a separate step, layoutItems, which needs the width to fill. A click
 * on an image item ends in ToolbarItem::perform.
 */
#include <platform/ui/toolbar.h>

#include <platform/ui/application.h>
#include <platform/ui/graphics_context.h>
#include <platform/ui/image.h>
#include <platform/ui/view.h>
#include <platform/ui/window.h>

#include <platform/base/assert.h>

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {

// An image item in the strip: the image fitted into the item's box; a click that ends inside
// performs the item, as a momentary button would.
class ToolbarImageItemView final : public View {
public:
    ToolbarImageItemView(Rect frame, const std::shared_ptr<ToolbarItem>& item) : View(frame), m_item(item) {}

    void drawRect(GraphicsContext& context, const Rect&) override
    {
        auto item = m_item.lock();
        auto image = item ? item->image() : nullptr;
        if (!image)
            return;
        Size size = image->size();
        // The smallest factor keeps the proportions and never enlarges: a 64 by 32 image in a 32
        // by 32 box gets min(1, 0.5, 1) = 0.5 and shows at 32 by 16. The 1e-9 floor avoids a
        // division by zero for an empty image.
        double scale = std::min({ 1.0, bounds().width() / std::max(size.width, 1e-9), bounds().height() / std::max(size.height, 1e-9) });
        Size shown { size.width * scale, size.height * scale };
        Rect place { bounds().midX() - shown.width / 2, bounds().midY() - shown.height / 2, shown.width, shown.height };
        image->draw(context, place, {}, CompositingOperation::SourceOver, item->isEnabled() ? 1.0 : 0.5);
    }
    // Takes the press without acting on it, where View::mouseDown would hand it to Responder; the
    // item waits for the release.
    void mouseDown(const Event&) override {}
    void mouseUp(const Event& event) override
    {
        auto item = m_item.lock();
        // A null view means window coordinates, so the point ends up in this view's own bounds
        // space.
        Point p = convertPointFromView(event.locationInWindow(), nullptr);
        if (item && bounds().contains(p))
            item->perform();
    }

private:
    // Weak because the item owns this view through m_imageView; a strong reference back would keep
    // both alive for good.
    std::weak_ptr<ToolbarItem> m_item;
};

// The strip under the title bar; draws the baseline separator below the items when asked.
class ToolbarStripView final : public View {
public:
    ToolbarStripView(Rect frame, const Toolbar& toolbar) : View(frame), m_toolbar(&toolbar) {}

    void drawRect(GraphicsContext& context, const Rect&) override
    {
        if (!m_toolbar->showsBaselineSeparator())
            return;
        context.setFillColor(Color::separatorColor());
        context.fillRect({ 0, 0, bounds().width(), 1 });
    }

private:
    const Toolbar* m_toolbar; // the strip lives inside its toolbar
};

} // namespace

std::vector<std::string> ToolbarDelegate::toolbarAllowedItemIdentifiers(Toolbar& toolbar) { return toolbarDefaultItemIdentifiers(toolbar); }
std::vector<std::string> ToolbarDelegate::toolbarSelectableItemIdentifiers(Toolbar&) { return {}; }
void ToolbarDelegate::toolbarWillAddItem(Toolbar&, ToolbarItem&) {}
void ToolbarDelegate::toolbarDidRemoveItem(Toolbar&, ToolbarItem&) {}

// The first rule that applies wins: a set size, the custom view's current frame, then a default by
// kind. The frame is read on each call, so resizing the view changes the answer.
Size ToolbarItem::minSize() const
{
    if (m_minSize)
        return *m_minSize;
    if (m_view)
        return m_view->frame().size;
    if (isFlexibleSpace())
        return { 0, 0 };
    if (m_identifier == ToolbarItemIdentifier::Space)
        return { 8, 32 };
    return { 32, 32 };
}

Size ToolbarItem::maxSize() const
{
    if (m_maxSize)
        return *m_maxSize;
    if (isFlexibleSpace())
        return { 1e6, 32 };
    return minSize();
}

// A callback takes precedence over the named action. The result is false for a disabled item or
// one with neither, and otherwise true after a callback or whatever sendAction reports.
bool ToolbarItem::perform()
{
    if (!m_enabled)
        return false;
    if (m_callback) {
        // The copy keeps the callable alive while it runs, even if the call replaces the item's
        // callback.
        auto callback = m_callback;
        callback(*this);
        return true;
    }
    if (m_action.empty())
        return false;
    return Application::shared()->sendAction(m_action, target(), shared_from_this());
}

// Repeated calls have to give the same view, since removeItemAtIndex compares the results by
// pointer; the image view is therefore made once and kept.
std::shared_ptr<View> ToolbarItem::displayView()
{
    if (m_view)
        return m_view;
    if (!m_image)
        return nullptr;
    if (!m_imageView)
        m_imageView = std::make_shared<ToolbarImageItemView>(Rect { {}, minSize() },
            std::static_pointer_cast<ToolbarItem>(shared_from_this()));
    return m_imageView;
}

Toolbar::Toolbar(std::string identifier) : m_identifier(std::move(identifier)) {}

// The three spacing identifiers are made here and never reach the delegate. Without a delegate,
// other identifiers give null.
std::shared_ptr<ToolbarItem> Toolbar::makeItem(const std::string& identifier)
{
    if (identifier == ToolbarItemIdentifier::FlexibleSpace || identifier == ToolbarItemIdentifier::Space
        || identifier == ToolbarItemIdentifier::Separator)
        return ToolbarItem::create(identifier);
    auto d = delegate();
    return d ? d->toolbarItemForItemIdentifierWillBeInsertedIntoToolbar(*this, identifier, true) : nullptr;
}

void Toolbar::setDelegate(const std::shared_ptr<ToolbarDelegate>& delegate)
{
    // Emptied before m_delegate changes, so that the outgoing delegate hears of the removals.
    while (!m_items.empty())
        removeItemAtIndex(static_cast<long>(m_items.size()) - 1);
    m_delegate = delegate;
    if (!delegate)
        return;
    auto identifiers = delegate->toolbarDefaultItemIdentifiers(*this);
    // The index may run ahead of the list after a gap: if B of A, B, C has no item, C comes with
    // index 2 and is clamped to 1.
    for (std::size_t i = 0; i < identifiers.size(); ++i)
        insertItemWithItemIdentifier(identifiers[i], static_cast<long>(i));
}

std::vector<std::shared_ptr<ToolbarItem>> Toolbar::visibleItems() const { return m_visible ? m_items : std::vector<std::shared_ptr<ToolbarItem>> {}; }

void Toolbar::insertItemWithItemIdentifier(const std::string& identifier, long index)
{
    auto item = makeItem(identifier);
    // A delegate that has no item for an identifier it named leaves a gap, not a crash.
    if (!item)
        return;
    index = std::clamp(index, 0L, static_cast<long>(m_items.size()));
    if (auto d = delegate())
        d->toolbarWillAddItem(*this, *item);
    item->setToolbarInternal(std::static_pointer_cast<Toolbar>(shared_from_this()));
    m_items.insert(m_items.begin() + index, item);
    if (auto view = item->displayView())
        stripView()->addSubview(view);
    changed();
}

void Toolbar::removeItemAtIndex(long index)
{
    if (index < 0 || index >= static_cast<long>(m_items.size()))
        return;
    // Keeps the item alive after the erase, because its view and the delegate still need it.
    auto item = m_items[index];
    m_items.erase(m_items.begin() + index);
    // The view stays in the strip when another item still shows it.
    if (auto view = item->displayView()) {
        // The item has already left m_items, so it cannot match itself here.
        bool shared = std::any_of(m_items.begin(), m_items.end(), [&](const auto& other) { return other->displayView() == view; });
        if (!shared && view->superview() == m_strip)
            view->removeFromSuperview();
    }
    item->setToolbarInternal(nullptr);
    if (auto d = delegate())
        d->toolbarDidRemoveItem(*this, *item);
    changed();
}

void Toolbar::setVisible(bool visible)
{
    if (visible == m_visible)
        return;
    willChangeValueForKey("visible");
    m_visible = visible;
    // Going through stripView creates the strip if need be, so a toolbar hidden early still gets a
    // hidden strip.
    stripView()->setHidden(!visible);
    didChangeValueForKey("visible");
    changed();
}

std::shared_ptr<View> Toolbar::stripView() const
{
    if (!m_strip)
        m_strip = std::make_shared<ToolbarStripView>(Rect { 0, 0, 0, Height }, *this);
    return m_strip;
}

void Toolbar::layoutItems(double width)
{
    auto strip = stripView();
    strip->setFrameSize({ width, Height });
    const double gap = 8;
    double fixed = gap;
    int flexible = 0;
    for (auto& item : m_items) {
        if (item->isFlexibleSpace())
            ++flexible;
        else
            fixed += item->minSize().width + gap;
    }
    // With width 300 and items 32, flexible, 32, fixed is 8 + 40 + 40 = 88 and the share 212. The
    // second item then starts at 8 + 40 + 212 = 260 and ends at 292, one gap before the edge. When
    // the width is too small the share is 0.
    double share = flexible ? std::max(0.0, width - fixed) / flexible : 0;
    double x = gap;
    for (auto& item : m_items) {
        if (item->isFlexibleSpace()) {
            x += share;
            continue;
        }
        Size size = item->minSize();
        // An item without a view, such as a plain space, still moves x on.
        if (auto view = item->displayView())
            view->setFrameOrigin({ x, std::round((Height - size.height) / 2) });
        x += size.width + gap;
    }
}

void Toolbar::changed()
{
    if (auto window = m_window.lock())
        window->toolbarDidChange();
}

} // namespace platform::ui
