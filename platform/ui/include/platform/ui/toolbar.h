#pragma once

#include <platform/ui/geometry.h>
#include <platform/ui/observation.h>

#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

class Image;
class Responder;
class Toolbar;
class View;
class Window;

// The platform's identifiers of the standard items.
namespace ToolbarItemIdentifier {
inline constexpr const char* FlexibleSpace = "NSToolbarFlexibleSpaceItem";
inline constexpr const char* Space = "NSToolbarSpaceItem";
inline constexpr const char* Separator = "NSToolbarSeparatorItem";
} // namespace ToolbarItemIdentifier

// One entry of a toolbar: a view, or an image with an action.
class ToolbarItem final : public Object {
public:
    explicit ToolbarItem(std::string identifier) : m_identifier(std::move(identifier)) {}
    static std::shared_ptr<ToolbarItem> create(std::string identifier) { return std::make_shared<ToolbarItem>(std::move(identifier)); }

    const std::string& itemIdentifier() const { return m_identifier; }
    const std::string& label() const { return m_label; }
    void setLabel(std::string label) { m_label = std::move(label); }
    const std::string& paletteLabel() const { return m_paletteLabel; }
    void setPaletteLabel(std::string label) { m_paletteLabel = std::move(label); }
    const std::string& toolTip() const { return m_toolTip; }
    void setToolTip(std::string toolTip) { m_toolTip = std::move(toolTip); }
    std::shared_ptr<View> view() const { return m_view; }
    void setView(const std::shared_ptr<View>& view) { m_view = view; }
    std::shared_ptr<Image> image() const { return m_image; }
    void setImage(const std::shared_ptr<Image>& image) { m_image = image; }
    const std::string& action() const { return m_action; }
    void setAction(std::string action) { m_action = std::move(action); }
    std::shared_ptr<Responder> target() const { return m_target.lock(); }
    void setTarget(const std::shared_ptr<Responder>& target) { m_target = target; }
    void setOnAction(std::function<void(ToolbarItem&)> callback) { m_callback = std::move(callback); }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    long tag() const { return m_tag; }
    void setTag(long tag) { m_tag = tag; }
    // The size the item takes: its view's frame size when it has one.
    Size minSize() const;
    void setMinSize(Size size) { m_minSize = size; }
    Size maxSize() const;
    void setMaxSize(Size size) { m_maxSize = size; }
    bool isFlexibleSpace() const { return m_identifier == ToolbarItemIdentifier::FlexibleSpace; }
    std::shared_ptr<Toolbar> toolbar() const { return m_toolbar.lock(); }
    void setToolbarInternal(const std::shared_ptr<Toolbar>& toolbar) { m_toolbar = toolbar; }
    // Sends the action (image items; view items act through their view).
    bool perform();
    // What the strip shows for the item: its own view, or for an image item a view that draws
    // the image and performs the item when clicked; none for spaces and separators.
    std::shared_ptr<View> displayView();

private:
    std::string m_identifier;
    std::string m_label;
    std::string m_paletteLabel;
    std::string m_toolTip;
    std::shared_ptr<View> m_view;
    std::shared_ptr<Image> m_image;
    std::string m_action;
    std::weak_ptr<Responder> m_target;
    std::function<void(ToolbarItem&)> m_callback;
    bool m_enabled = true;
    long m_tag = 0;
    std::optional<Size> m_minSize;
    std::optional<Size> m_maxSize;
    std::weak_ptr<Toolbar> m_toolbar;
    std::shared_ptr<View> m_imageView;
};

class ToolbarDelegate {
public:
    virtual ~ToolbarDelegate() = default;
    virtual std::vector<std::string> toolbarDefaultItemIdentifiers(Toolbar& toolbar) = 0;
    virtual std::vector<std::string> toolbarAllowedItemIdentifiers(Toolbar& toolbar);
    virtual std::vector<std::string> toolbarSelectableItemIdentifiers(Toolbar& toolbar);
    virtual std::shared_ptr<ToolbarItem> toolbarItemForItemIdentifierWillBeInsertedIntoToolbar(Toolbar& toolbar,
        const std::string& identifier, bool willBeInserted) = 0;
    virtual void toolbarWillAddItem(Toolbar& toolbar, ToolbarItem& item);
    virtual void toolbarDidRemoveItem(Toolbar& toolbar, ToolbarItem& item);
};

enum class ToolbarDisplayMode { Default = 0, IconAndLabel = 1, IconOnly = 2, LabelOnly = 3 };
enum class ToolbarSizeMode { Default = 0, Regular = 1, Small = 2 };

// A window's row of items, asked of the delegate by identifier (the standard identifiers make
// their own items). The toolbar lays its item views out in a strip the window puts above the
// content: fixed items keep their size, flexible spaces share what is left.
class Toolbar final : public Object {
public:
    static constexpr double Height = 38.0;

    explicit Toolbar(std::string identifier);
    static std::shared_ptr<Toolbar> create(std::string identifier) { return std::make_shared<Toolbar>(std::move(identifier)); }

    const std::string& identifier() const { return m_identifier; }
    std::shared_ptr<ToolbarDelegate> delegate() const { return m_delegate.lock(); }
    // Setting the delegate fills the toolbar with its default items.
    void setDelegate(const std::shared_ptr<ToolbarDelegate>& delegate);
    const std::vector<std::shared_ptr<ToolbarItem>>& items() const { return m_items; }
    std::vector<std::shared_ptr<ToolbarItem>> visibleItems() const;
    void insertItemWithItemIdentifier(const std::string& identifier, long index);
    void removeItemAtIndex(long index);
    bool isVisible() const { return m_visible; }
    void setVisible(bool visible);
    ToolbarDisplayMode displayMode() const { return m_displayMode; }
    void setDisplayMode(ToolbarDisplayMode mode) { m_displayMode = mode; }
    ToolbarSizeMode sizeMode() const { return m_sizeMode; }
    void setSizeMode(ToolbarSizeMode mode) { m_sizeMode = mode; }
    bool allowsUserCustomization() const { return m_customizable; }
    void setAllowsUserCustomization(bool allows) { m_customizable = allows; }
    bool showsBaselineSeparator() const { return m_separator; }
    void setShowsBaselineSeparator(bool shows) { m_separator = shows; }
    const std::string& selectedItemIdentifier() const { return m_selected; }
    void setSelectedItemIdentifier(std::string identifier) { m_selected = std::move(identifier); }

    // The view that holds the item views; the window shows it while attached and visible.
    std::shared_ptr<View> stripView() const;
    // Places the item views in a strip of this width.
    void layoutItems(double width);
    std::shared_ptr<Window> window() const { return m_window.lock(); }
    void setWindowInternal(const std::shared_ptr<Window>& window) { m_window = window; }

private:
    std::shared_ptr<ToolbarItem> makeItem(const std::string& identifier);
    void changed();

    std::string m_identifier;
    std::weak_ptr<ToolbarDelegate> m_delegate;
    std::vector<std::shared_ptr<ToolbarItem>> m_items;
    bool m_visible = true;
    ToolbarDisplayMode m_displayMode = ToolbarDisplayMode::Default;
    ToolbarSizeMode m_sizeMode = ToolbarSizeMode::Default;
    bool m_customizable = false;
    bool m_separator = true;
    std::string m_selected;
    mutable std::shared_ptr<View> m_strip;
    std::weak_ptr<Window> m_window;
};

} // namespace platform::ui
