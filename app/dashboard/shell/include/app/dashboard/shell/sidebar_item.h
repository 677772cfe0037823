#pragma once

#include <app/dashboard/list/list_item.h>
#include <app/library/folder.h>

#include <platform/reactive/property.h>
#include <platform/ui/image.h>
#include <platform/ui/menu.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

enum QVSidebarItemKind : unsigned {
    kQVSidebarItemKindList = 0,
    kQVSidebarItemKindFolder = 1,
    kQVSidebarItemKindFolderPlaceholder = 2,
    kQVSidebarItemKindNewFolder = 3,
    kQVSidebarItemKindSeparator = 4,
    kQVSidebarItemKindHeader = 5,
};

// Also tells list rows apart: synced (1), local (2), an ownership filter (5 or 6).
enum QVSidebarIconID : unsigned {
    kQVSidebarIconNone = 0,
    kQVSidebarIconSyncedKevras = 1,
    kQVSidebarIconLocalKevras = 2,
    kQVSidebarIconStandardFolder = 3,
    kQVSidebarIconSharedFolder = 4,
    kQVSidebarIconOwnKevras = 5,
    kQVSidebarIconSharedKevras = 6,
    kQVSidebarIconCreateFolder = 7,
};

enum QVSidebarItemState : unsigned {
    kQVSidebarItemStateNormal = 0,
    // A folder command runs on the row: drawn disabled, neither selectable nor editable.
    kQVSidebarItemStateBusy = 1,
};

// List rows, folder rows and the placeholder of a folder being created.
bool QVSidebarItemKindIsSelectable(unsigned kind);

// One row of the sidebar. A node compared by identity: tree lookups find only the very
// object, never an equal one. Used on the main thread.
class QVSidebarItem final {
public:
    using Ptr = std::shared_ptr<QVSidebarItem>;
    // A filter for list rows, the folder for folder rows, nothing otherwise.
    using Model = std::variant<std::monostate, std::shared_ptr<QVKevraFilter>, QVFolder>;

    static Ptr create() { return std::make_shared<QVSidebarItem>(); }

    unsigned kind() const { return m_kind; }
    void setKind(unsigned kind) { m_kind = kind; }
    const std::string& title() const { return m_title; }
    void setTitle(std::string title) { m_title = std::move(title); }
    unsigned iconID() const { return m_iconID; }
    void setIconID(unsigned iconID) { m_iconID = iconID; }
    // Observable: list rows follow a count signal.
    const platform::reactive::Property<std::optional<long>>& badgeNumber() const { return m_badgeNumber; }
    void setBadgeNumber(std::optional<long> badge) { m_badgeNumber.setValue(badge); }
    const Model& model() const { return m_model; }
    void setModel(Model model) { m_model = std::move(model); }
    std::shared_ptr<QVKevraFilter> filter() const;
    std::optional<QVFolder> folder() const;
    unsigned state() const { return m_state; }
    void setState(unsigned state) { m_state = state; }
    const std::vector<Ptr>& children() const { return m_children; }
    void setChildren(std::vector<Ptr> children) { m_children = std::move(children); }
    const std::shared_ptr<platform::ui::Menu>& menu() const { return m_menu; }
    void setMenu(std::shared_ptr<platform::ui::Menu> menu) { m_menu = std::move(menu); }

    // "<QVSidebarItem:0x…> title (badge:…, kind:…, icon:…, state:…)"
    std::string description() const;

private:
    unsigned m_kind = kQVSidebarItemKindList;
    std::string m_title;
    unsigned m_iconID = kQVSidebarIconNone;
    platform::reactive::Property<std::optional<long>> m_badgeNumber { std::nullopt };
    Model m_model;
    unsigned m_state = kQVSidebarItemStateNormal;
    std::vector<Ptr> m_children;
    std::shared_ptr<platform::ui::Menu> m_menu;
};

// The sidebar's images of the running edition (2 the Brio edition), looked up by name on
// every call; none where the edition has no such row.
class QVIconLoader final {
public:
    static std::shared_ptr<platform::ui::Image> syncedKevrasIcon(unsigned kind);
    static std::shared_ptr<platform::ui::Image> ownKevrasIcon(unsigned kind);
    static std::shared_ptr<platform::ui::Image> sharedKevrasIcon(unsigned kind);
    static std::shared_ptr<platform::ui::Image> localKevrasIcon(unsigned kind);
    static std::shared_ptr<platform::ui::Image> sharedFolderIcon(unsigned kind);
    static std::shared_ptr<platform::ui::Image> standardFolderIcon(unsigned kind);
    static std::shared_ptr<platform::ui::Image> createFolderIcon(unsigned kind);
    // The image of one icon identifier; none for kQVSidebarIconNone.
    static std::shared_ptr<platform::ui::Image> iconForID(unsigned iconID, unsigned kind);
    // The image names, "" where the edition has none.
    static std::string imageNameForID(unsigned iconID, unsigned kind);
};
