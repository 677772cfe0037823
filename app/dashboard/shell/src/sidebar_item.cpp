/*
 * Holds the small lookups behind a sidebar row: whether its kind can be selected, which model it
 * carries, how it prints and which icon it shows. An item's m_model is a variant, so filter() and
 * folder() each answer for one alternative and come back empty otherwise. QVIconLoader goes from
 * icon ID and kind to an image name, and from there to the image.
 */
#include <app/dashboard/shell/sidebar_item.h>

#include <cstdio>

namespace {

constexpr unsigned kBrio = 2;

} // namespace

bool QVSidebarItemKindIsSelectable(unsigned kind)
{
    // This rests on the numbering of the kind constants: a kind at or above
    // kQVSidebarItemKindNewFolder can't be selected, so a new constant has to be placed on the
    // right side of it.
    return kind < kQVSidebarItemKindNewFolder;
}

std::shared_ptr<QVKevraFilter> QVSidebarItem::filter() const
{
    if (auto filter = std::get_if<std::shared_ptr<QVKevraFilter>>(&m_model))
        return *filter;
    return nullptr;
}

std::optional<QVFolder> QVSidebarItem::folder() const
{
    if (auto folder = std::get_if<QVFolder>(&m_model))
        return *folder;
    return std::nullopt;
}

std::string QVSidebarItem::description() const
{
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    auto badge = m_badgeNumber.value();
    // A badge of 3 prints as badge:3 and a missing one as badge:(null), which keeps a badge of 0
    // distinct from none.
    return "<QVSidebarItem:" + std::string(address) + "> " + m_title + " (badge:" + (badge ? std::to_string(*badge) : "(null)")
        + ", kind:" + std::to_string(m_kind) + ", icon:" + std::to_string(m_iconID) + ", state:" + std::to_string(m_state) + ")";
}

std::string QVIconLoader::imageNameForID(unsigned iconID, unsigned kind)
{
    // There are two icon sets and neither covers all IDs: local kevras have no name in the brio
    // set, own and shared kevras have none in the other.
    const bool brio = kind == kBrio;
    switch (iconID) {
    case kQVSidebarIconSyncedKevras:
        return brio ? "all_kevras" : "icon-syncedkevras";
    case kQVSidebarIconLocalKevras:
        return brio ? "" : "icon-localkevras";
    case kQVSidebarIconStandardFolder:
        return brio ? "standard_folder" : "icon-folder-simple";
    case kQVSidebarIconSharedFolder:
        return brio ? "shared_folder" : "icon-folder-shared";
    case kQVSidebarIconOwnKevras:
        return brio ? "created_by_me" : "";
    case kQVSidebarIconSharedKevras:
        return brio ? "shared_with_me" : "";
    case kQVSidebarIconCreateFolder:
        return brio ? "create_folder" : "icon-newfolder";
    default:
        return "";
    }
}

std::shared_ptr<platform::ui::Image> QVIconLoader::iconForID(unsigned iconID, unsigned kind)
{
    auto name = imageNameForID(iconID, kind);
    // An ID without a name gives null, so callers have to cope with a missing image.
    return name.empty() ? nullptr : platform::ui::Image::named(name);
}

std::shared_ptr<platform::ui::Image> QVIconLoader::syncedKevrasIcon(unsigned kind)
{
    return iconForID(kQVSidebarIconSyncedKevras, kind);
}

std::shared_ptr<platform::ui::Image> QVIconLoader::ownKevrasIcon(unsigned kind)
{
    return iconForID(kQVSidebarIconOwnKevras, kind);
}

std::shared_ptr<platform::ui::Image> QVIconLoader::sharedKevrasIcon(unsigned kind)
{
    return iconForID(kQVSidebarIconSharedKevras, kind);
}

std::shared_ptr<platform::ui::Image> QVIconLoader::localKevrasIcon(unsigned kind)
{
    return iconForID(kQVSidebarIconLocalKevras, kind);
}

std::shared_ptr<platform::ui::Image> QVIconLoader::sharedFolderIcon(unsigned kind)
{
    return iconForID(kQVSidebarIconSharedFolder, kind);
}

std::shared_ptr<platform::ui::Image> QVIconLoader::standardFolderIcon(unsigned kind)
{
    return iconForID(kQVSidebarIconStandardFolder, kind);
}

std::shared_ptr<platform::ui::Image> QVIconLoader::createFolderIcon(unsigned kind)
{
    return iconForID(kQVSidebarIconCreateFolder, kind);
}
