#pragma once

#include <platform/ui/toolbar.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {
class Image;
class View;
} // namespace platform::ui

inline constexpr const char* kQVToolbarProfileMenuID = "kQVToolbarProfileMenuID";
inline constexpr const char* kQVToolbarSearchFieldID = "kQVToolbarSearchFieldID";
inline constexpr const char* kQVToolbarCreateKevraButtonID = "kQVToolbarCreateKevraButtonID";
inline constexpr const char* kQVToolbarUpgradeNoticeID = "kQVToolbarUpgradeNoticeID";

// The home screen toolbar's delegate: names the items, fixes their order and makes each item
// around a view the toolbar's interface file provides. Titles, images and visibility belong
// to the toolbar's view controller.
class QVToolbarManager final : public platform::ui::ToolbarDelegate {
public:
    // Account menu at the leading edge, create button in the middle, search field trailing;
    // the upgrade notice has content but is never listed, so it never shows.
    static const std::vector<std::string>& itemIdentifiers();

    std::shared_ptr<platform::ui::View> profileMenu() const { return m_profileMenu.lock(); }
    void setProfileMenu(const std::shared_ptr<platform::ui::View>& view) { m_profileMenu = view; }
    std::shared_ptr<platform::ui::View> searchField() const { return m_searchField.lock(); }
    void setSearchField(const std::shared_ptr<platform::ui::View>& view) { m_searchField = view; }
    std::shared_ptr<platform::ui::View> createKevraButton() const { return m_createKevraButton.lock(); }
    void setCreateKevraButton(const std::shared_ptr<platform::ui::View>& view) { m_createKevraButton = view; }
    std::shared_ptr<platform::ui::View> upgradeNotice() const { return m_upgradeNotice.lock(); }
    void setUpgradeNotice(const std::shared_ptr<platform::ui::View>& view) { m_upgradeNotice = view; }

    // The four contents by identifier, made at the first item request (all four outlets must be
    // connected then) and never again, so later outlet changes are not seen.
    const std::map<std::string, std::shared_ptr<platform::ui::View>>& itemDic();

    std::vector<std::string> toolbarDefaultItemIdentifiers(platform::ui::Toolbar& toolbar) override;
    std::vector<std::string> toolbarAllowedItemIdentifiers(platform::ui::Toolbar& toolbar) override;
    // A new item for every request, around the same view; an identifier outside the four has
    // no content and is a broken precondition.
    std::shared_ptr<platform::ui::ToolbarItem> toolbarItemForItemIdentifierWillBeInsertedIntoToolbar(
        platform::ui::Toolbar& toolbar, const std::string& identifier, bool willBeInserted) override;
    bool validateToolbarItem(const platform::ui::ToolbarItem& item) const;

    // An item with no label, tool tip or explicit size: it takes its view's size, so an item
    // made after the view was resized has the new size.
    static std::shared_ptr<platform::ui::ToolbarItem> toolbarItemWithIdentifier(const std::string& identifier,
        const std::shared_ptr<platform::ui::View>& view);
    static std::shared_ptr<platform::ui::ToolbarItem> toolbarItemWithIdentifier(const std::string& identifier,
        const std::shared_ptr<platform::ui::Image>& image);

private:
    std::weak_ptr<platform::ui::View> m_profileMenu;
    std::weak_ptr<platform::ui::View> m_searchField;
    std::weak_ptr<platform::ui::View> m_createKevraButton;
    std::weak_ptr<platform::ui::View> m_upgradeNotice;
    std::optional<std::map<std::string, std::shared_ptr<platform::ui::View>>> m_itemDic;
};
