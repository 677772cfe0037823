#pragma once

#include <app/controls/button.h>
#include <app/dashboard/shell/sidebar_item.h>

#include <platform/reactive/property.h>
#include <platform/reactive/subject.h>
#include <platform/ui/image.h>
#include <platform/ui/image_view.h>
#include <platform/ui/menu.h>
#include <platform/ui/outline_view.h>
#include <platform/ui/text_field.h>

#include <memory>
#include <optional>
#include <string>

// A sidebar row as the outline view holds it: the outline's items are platform objects.
class QVSidebarOutlineItem final : public platform::ui::Object {
public:
    explicit QVSidebarOutlineItem(QVSidebarItem::Ptr item) : m_item(std::move(item)) {}
    static std::shared_ptr<QVSidebarOutlineItem> create(QVSidebarItem::Ptr item)
    {
        return std::make_shared<QVSidebarOutlineItem>(std::move(item));
    }
    const QVSidebarItem::Ptr& item() const { return m_item; }

private:
    QVSidebarItem::Ptr m_item;
};

// The sidebar's outline: offers the context menu of the row under the pointer and turns the
// menu's rename and delete choices into the row of that click. Main thread only.
class QVOutlineView final : public platform::ui::OutlineView {
public:
    explicit QVOutlineView(platform::ui::Rect frame = {});
    static std::shared_ptr<QVOutlineView> create(platform::ui::Rect frame = {}) { return std::make_shared<QVOutlineView>(frame); }

    bool shouldShowMenu() const { return m_shouldShowMenu; }
    void setShouldShowMenu(bool show) { m_shouldShowMenu = show; }
    // The row of the last context click each time its rename or delete entry is chosen.
    platform::reactive::Signal<long> renameItemSignal() const { return m_rename->signal(); }
    platform::reactive::Signal<long> deleteItemSignal() const { return m_delete->signal(); }
    // The row under the last context click, −1 when it hit no row.
    const platform::reactive::Property<long>& selectedRowIndex() const { return m_selectedRowIndex; }
    const std::shared_ptr<platform::ui::Menu>& contextMenu() const { return m_contextMenu; }
    // Each key press, after the outline has moved its selection for it.
    platform::reactive::Signal<platform::ui::Event> keyDownSignal() const { return m_keys->signal(); }

    std::shared_ptr<platform::ui::Menu> menuForEvent(const platform::ui::Event& event) override;
    void keyDown(const platform::ui::Event& event) override;
    bool respondsToAction(const std::string& action) const override;
    void performAction(const std::string& action, const std::shared_ptr<platform::ui::Object>& sender) override;

private:
    bool m_shouldShowMenu = false;
    std::shared_ptr<platform::reactive::Subject<long>> m_rename = platform::reactive::Subject<long>::create();
    std::shared_ptr<platform::reactive::Subject<long>> m_delete = platform::reactive::Subject<long>::create();
    std::shared_ptr<platform::reactive::Subject<platform::ui::Event>> m_keys = platform::reactive::Subject<platform::ui::Event>::create();
    platform::reactive::Property<long> m_selectedRowIndex { -1 };
    std::shared_ptr<platform::ui::Menu> m_contextMenu;
};

// The cell of every sidebar row but the headers: icon, title, count badge and, on the
// new-folder row, its button. Unless told to forward them, clicks stop at the cell so they
// select the row and never start editing the title.
class QVFolderTableCellView final : public platform::ui::View {
public:
    // The edition decides the fonts and colours (2 the Brio edition). Make it with `create`.
    explicit QVFolderTableCellView(unsigned kind, platform::ui::Rect frame = { { 0, 0 }, { 200, 30 } });
    static std::shared_ptr<QVFolderTableCellView> create(unsigned kind);

    const std::shared_ptr<platform::ui::TextField>& textField() const { return m_textField; }
    const std::shared_ptr<platform::ui::ImageView>& imageView() const { return m_imageView; }
    const std::shared_ptr<platform::ui::TextField>& numberOfFoldersTextField() const { return m_badgeField; }
    const std::shared_ptr<QVButton>& addNewFolderButton() const { return m_addButton; }
    const std::shared_ptr<platform::ui::Image>& image() const { return m_image; }
    void setImage(const std::shared_ptr<platform::ui::Image>& image);
    // Shows the badge's text, widening the badge leftwards (and narrowing the title) when the
    // number does not fit its usual width: a library of 10,000 lost its first digit.
    void setBadgeString(const std::string& text);

    bool shouldForwardHitTest() const { return m_shouldForward; }
    // Also makes the title editable or read-only.
    void setShouldForwardHitTest(bool forward);
    bool alwaysForwardHitTest() const { return m_alwaysForward; }
    void setAlwaysForwardHitTest(bool forward) { m_alwaysForward = forward; }

    std::shared_ptr<platform::ui::View> hitTest(platform::ui::Point point) override;
    bool isFlipped() const override { return true; }

private:
    // Places the controls and styles them for the edition; the title starts read-only.
    void awake();

    std::shared_ptr<platform::ui::TextField> m_textField;
    std::shared_ptr<platform::ui::ImageView> m_imageView;
    std::shared_ptr<platform::ui::TextField> m_badgeField;
    std::shared_ptr<QVButton> m_addButton;
    std::shared_ptr<platform::ui::Image> m_image;
    unsigned m_kind;
    bool m_shouldForward = false;
    bool m_alwaysForward = false;
};

// The cell of a section header: its title in capitals.
class QVHeaderTableCellView final : public platform::ui::View {
public:
    static constexpr const char* kQVHeaderTableCellIdentifier = "HeaderTableCell";

    explicit QVHeaderTableCellView(platform::ui::Rect frame = { { 0, 0 }, { 200, 38 } });
    // Builds the title field, in its colour and font.
    static std::shared_ptr<QVHeaderTableCellView> create();

    const std::shared_ptr<platform::ui::TextField>& textField() const { return m_textField; }
    const std::optional<std::string>& title() const { return m_title; }
    // None keeps what the field shows.
    void setTitle(const std::optional<std::string>& title);
    bool isFlipped() const override { return true; }

private:
    std::shared_ptr<platform::ui::TextField> m_textField;
    std::optional<std::string> m_title;
};
