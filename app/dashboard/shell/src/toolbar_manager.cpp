/*
 * Supplies a toolbar with its items: which ones there are, in what order, and the view each one
 * shows. The toolbar asks for the identifiers and then for an item by identifier, which is looked
 * up in a map built on first use from the views the manager was given. Those views must therefore
 * exist before the first item is requested.
 */
#include <app/dashboard/shell/toolbar_manager.h>

#include <platform/base/assert.h>
#include <platform/ui/image.h>
#include <platform/ui/view.h>

namespace ui = platform::ui;

const std::vector<std::string>& QVToolbarManager::itemIdentifiers()
{
    // The order is the layout: the flexible spaces on both sides push the profile menu and the
    // search field to the ends, with the create button between them.
    static const std::vector<std::string> identifiers { kQVToolbarProfileMenuID, ui::ToolbarItemIdentifier::FlexibleSpace,
        kQVToolbarCreateKevraButtonID, ui::ToolbarItemIdentifier::FlexibleSpace, kQVToolbarSearchFieldID };
    return identifiers;
}

const std::map<std::string, std::shared_ptr<ui::View>>& QVToolbarManager::itemDic()
{
    // Built once and then kept. The manager's own references are weak, but the map holds strong
    // ones, so from here on the views live as long as it does, and a view replaced later is not
    // picked up.
    if (!m_itemDic) {
        auto profileMenu = m_profileMenu.lock();
        auto searchField = m_searchField.lock();
        auto createKevraButton = m_createKevraButton.lock();
        auto upgradeNotice = m_upgradeNotice.lock();
        KEVRA_ASSERT(profileMenu, "self.profileMenu");
        KEVRA_ASSERT(searchField, "self.searchField");
        KEVRA_ASSERT(createKevraButton, "self.createKevraButton");
        KEVRA_ASSERT(upgradeNotice, "self.upgradeNotice");
        m_itemDic = std::map<std::string, std::shared_ptr<ui::View>> {
            { kQVToolbarProfileMenuID, profileMenu },
            { kQVToolbarSearchFieldID, searchField },
            { kQVToolbarCreateKevraButtonID, createKevraButton },
            { kQVToolbarUpgradeNoticeID, upgradeNotice },
        };
    }
    return *m_itemDic;
}

std::vector<std::string> QVToolbarManager::toolbarDefaultItemIdentifiers(ui::Toolbar&)
{
    return itemIdentifiers();
}

std::vector<std::string> QVToolbarManager::toolbarAllowedItemIdentifiers(ui::Toolbar&)
{
    return itemIdentifiers();
}

std::shared_ptr<ui::ToolbarItem> QVToolbarManager::toolbarItemForItemIdentifierWillBeInsertedIntoToolbar(ui::Toolbar&,
    const std::string& identifier, bool)
{
    const auto& contents = itemDic();
    auto found = contents.find(identifier);
    // The conditional has the type of a view pointer, so this calls the view overload and not the
    // image one. An identifier the map lacks passes null, which newItem asserts against.
    return toolbarItemWithIdentifier(identifier, found == contents.end() ? nullptr : found->second);
}

bool QVToolbarManager::validateToolbarItem(const ui::ToolbarItem&) const
{
    // No item is ever disabled through validation.
    return true;
}

namespace {

// Takes a flag instead of the content itself, so that the view and image overloads share the same
// checks.
std::shared_ptr<ui::ToolbarItem> newItem(const std::string& identifier, bool hasContent)
{
    KEVRA_ASSERT(!identifier.empty(), "aIdentifier");
    KEVRA_ASSERT(hasContent, "aImageOrView");
    return ui::ToolbarItem::create(identifier);
}

} // namespace

std::shared_ptr<ui::ToolbarItem> QVToolbarManager::toolbarItemWithIdentifier(const std::string& identifier,
    const std::shared_ptr<ui::View>& view)
{
    auto item = newItem(identifier, view != nullptr);
    item->setView(view);
    return item;
}

std::shared_ptr<ui::ToolbarItem> QVToolbarManager::toolbarItemWithIdentifier(const std::string& identifier,
    const std::shared_ptr<ui::Image>& image)
{
    auto item = newItem(identifier, image != nullptr);
    item->setImage(image);
    return item;
}
