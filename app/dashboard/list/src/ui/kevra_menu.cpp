/*
 * Builds a context menu from a fixed table of entries and keeps its items in step with one status
 * per governed option. create() makes the object, then build() adds the items and subscribes to
 * the statuses, and a status change runs configure(), which turns the statuses into enabled and
 * hidden flags. The item callbacks and subscriptions hold the menu object weakly, so a choice or a
 * change that comes after its end does nothing.
 */
#include <app/dashboard/list/ui/kevra_menu.h>

#include "../interface_helpers.h"

namespace ui = platform::ui;

QVKevraMenu::QVKevraMenu(std::string title) : m_menu(ui::Menu::create(std::move(title))) {}

namespace {

struct Entry {
    long tag;
    const char* key;
    // Index into the governed statuses; none for present.
    int governed;
};

// In the menu's order.
constexpr Entry kEntries[] = {
    { QVKevraMenuOptionPresent, "listView.listItem.rightClickMenu.item[present].title", -1 },
    { QVKevraMenuOptionRename, "listView.listItem.rightClickMenu.item[rename].title", QVQDKevraMenu::kRename },
    { QVKevraMenuOptionExport, "listView.listItem.rightClickMenu.item[export].title", QVQDKevraMenu::kExport },
    { QVKevraMenuOptionSaveToFile, "listView.listItem.rightClickMenu.item[saveToFile].title", QVQDKevraMenu::kSaveToFile },
    { QVKevraMenuOptionMakeACopy, "listView.listItem.rightClickMenu.item[makeACopy].title", QVQDKevraMenu::kMakeACopy },
    { QVKevraMenuOptionMoveToSynced, "listView.listItem.rightClickMenu.item[moveToSync].title", QVQDKevraMenu::kMoveToSynced },
    { QVKevraMenuOptionMoveToLocal, "listView.listItem.rightClickMenu.item[moveToLocal].title", QVQDKevraMenu::kMoveToLocal },
    { QVKevraMenuOptionAddToFolder, "listView.listItem.rightClickMenu.item[addToFolder].title", QVQDKevraMenu::kAddToFolder },
    { QVKevraMenuOptionShare, "listView.listItem.rightClickMenu.item[share].title", QVQDKevraMenu::kShare },
    { QVKevraMenuOptionDelete, "listView.listItem.rightClickMenu.item[delete].title", QVQDKevraMenu::kDelete },
};

} // namespace

QVQDKevraMenu::QVQDKevraMenu() : QVKevraMenu("context menu")
{
    // Until a caller sets another status, the governed options count as available.
    for (auto& status : m_statuses)
        status.setValue(FeatureStatus::available);
}

QVQDKevraMenu::~QVQDKevraMenu() { m_subscriptions.dispose(); }

std::shared_ptr<QVQDKevraMenu> QVQDKevraMenu::create()
{
    // Two steps, because build() calls shared_from_this(), which throws unless a shared_ptr
    // already owns the object; the constructor could not do this work.
    std::shared_ptr<QVQDKevraMenu> menu(new QVQDKevraMenu());
    menu->build();
    return menu;
}

void QVQDKevraMenu::build()
{
    std::weak_ptr<QVQDKevraMenu> weak = shared_from_this();
    for (const auto& entry : kEntries) {
        auto item = ui::MenuItem::withCallback(qv_listLocalized(entry.key), [weak](const std::shared_ptr<ui::MenuItem>& chosen) {
            if (auto self = weak.lock())
                self->itemSelectionHandler(*chosen);
        });
        item->setTag(entry.tag);
        item->setKeyEquivalent("");
        menu()->addItem(item);
        // The item is stored under the same index as its status, which is how configure() pairs
        // them. The present item has no status, so configure() leaves it alone.
        if (entry.governed < 0)
            m_present = item;
        else
            m_governed[static_cast<std::size_t>(entry.governed)] = item;
    }
    setSelectedOption(QVKevraMenuOptionNone);
    // configure() decides what is enabled, so the menu must not decide it too.
    menu()->setAutoenablesItems(false);
    for (auto& status : m_statuses) {
        m_subscriptions.add(status.signal().subscribe([weak](FeatureStatus) {
            if (auto self = weak.lock())
                self->configure();
        }));
    }
}

void QVQDKevraMenu::configure()
{
    for (unsigned which = 0; which < kGovernedCount; ++which) {
        if (!m_governed[which])
            continue;
        auto status = m_statuses[which].value();
        // Available means shown and enabled, hidden means neither, and any other status leaves the
        // item in view but disabled.
        m_governed[which]->setEnabled(status == FeatureStatus::available);
        m_governed[which]->setHidden(status == FeatureStatus::hidden);
    }
}
