/*
 * Draws the rows of the sharing list and of the contact suggestions, and turns what the user does
 * in the sharing list into calls on a list delegate. A table delegate takes a reused or new cell,
 * gives it its person and asks for the picture, which arrives later. The cell works out from the
 * signed-in user's permission which roles its pop-up offers. A choice travels from the menu item
 * to `selectedValue`, and the cell's subscription passes it on as a role change or, for 0, a
 * removal. Menus are built from the render flags, so the flags must be set before `update()`.
 */
#include <app/sharing/ui/collaborator_rows.h>

#include <app/sharing/collaborator_permission.h>
#include <app/foundation/environment/localizer.h>
#include <app/foundation/ui/palette.h>
#include <app/foundation/values/text_helpers.h>
#include <app/controls/text_field_trait.h>

#include <platform/base/assert.h>
#include <platform/foundation/bundle.h>
#include <platform/ui/bezier_path.h>
#include <platform/ui/image.h>

#include <algorithm>
#include <cctype>

namespace ui = platform::ui;

namespace {

std::string localized(const std::string& key)
{
    return qv_localizedStringForKey(*platform::foundation::Bundle::main(), key, "");
}

ui::TextAttributes nameAttributes()
{
    ui::TextAttributes attributes;
    attributes.font = ui::Font::systemFont(13);
    attributes.foregroundColor = ui::Color::black();
    return attributes;
}

std::shared_ptr<ui::TextField> makeLabel(ui::Rect frame)
{
    auto field = std::make_shared<ui::TextField>(frame);
    field->setBezeled(false);
    field->setBordered(false);
    field->setDrawsBackground(false);
    field->setEditable(false);
    field->setSelectable(false);
    return field;
}

// Gives null both for missing data and for data that does not decode, so the picture callbacks can
// hand the result straight to `setImage`.
std::shared_ptr<ui::Image> imageFromData(const QVCacheObject& data)
{
    if (!data)
        return nullptr;
    auto image = ui::Image::fromData(*data);
    return image ? *image : nullptr;
}

// The cast matches the exact type: a role stored as `int` would read as -1, like a value that is
// no number. Options must keep passing their role as `long`, as the table below does.
long roleOfValue(const std::any& value)
{
    if (auto number = std::any_cast<long>(&value))
        return *number;
    return -1;
}

} // namespace

// MARK: role pop-up

QVCollaboratorRolePopUp::QVCollaboratorRolePopUp(ui::Rect frame, bool pullsDown)
    : ui::PopUpButton(frame, pullsDown)
{
}

std::shared_ptr<QVCollaboratorRolePopUp> QVCollaboratorRolePopUp::create(ui::Rect frame, bool pullsDown)
{
    return std::make_shared<QVCollaboratorRolePopUp>(frame, pullsDown);
}

// The table is built once, on first use, and shared by the pop-ups, so its titles stay in the
// language of that moment. An option's key is its localized title, and menu items are found again
// by that title: two roles must not share one. The map's order is not the menu's; `visibleOptions`
// decides that.
const std::map<std::string, std::shared_ptr<QVMenuItem>>& QVCollaboratorRolePopUp::options()
{
    static const auto table = [] {
        std::map<std::string, std::shared_ptr<QVMenuItem>> made;
        auto option = [&](long role, const char* key, const char* image, bool transient) {
            made[std::to_string(role)] = QVMenuOption::optionWithKeyValueImageWithNameTransient(localized(key), role, std::string(image), transient);
        };
        option(1, "listView.shareMenu.collaborators.item[owner].title", "brio_owner_padded", false);
        option(2, "listView.shareMenu.collaborators.item[editor].title", "brio_editor_padded", false);
        option(3, "listView.shareMenu.collaborators.item[commenter].title", "brio_commenter_padded", false);
        option(4, "listView.shareMenu.collaborators.item[viewer].title", "brio_presenter_padded", false);
        // Stored under a name that is no number, so no role passed to `optionForRole` can reach
        // it.
        made["menuSeparatorKey"] = std::make_shared<QVMenuSeparator>("menuSeparatorKey", std::string("menuSeparatorKey"), true);
        // 0 is not a role but the choice to remove. The row's subscription tests for it before it
        // treats a value as a role change.
        option(0, "listView.shareMenu.collaborators.item[remove].title", "", true);
        return made;
    }();
    return table;
}

// Looks the role up by its decimal text: 3 finds the entry "3". A number outside 0 to 4 has no
// entry and gives null, which callers passing a collaborator's own role have to check.
std::shared_ptr<QVMenuItem> QVCollaboratorRolePopUp::optionForRole(long role)
{
    auto found = options().find(std::to_string(role));
    return found == options().end() ? nullptr : found->second;
}

// The one place that fixes the order of the menu. `update` builds the items from this list and
// `updateMenuItem` maps an item's index back through it, so both rely on the same flags giving the
// same order.
std::vector<std::shared_ptr<QVMenuItem>> QVCollaboratorRolePopUp::visibleOptions() const
{
    std::vector<std::shared_ptr<QVMenuItem>> visible;
    const std::pair<bool, long> roles[] = { { renderOwner, 1 }, { renderEditor, 2 }, { renderCommenter, 3 }, { renderViewer, 4 } };
    for (auto [shown, role] : roles)
        if (shown)
            visible.push_back(optionForRole(role));
    if (renderRemove) {
        // The line separates the removal from the roles above it. With editor and remove on, the
        // list is editor, separator, remove; with remove alone it is a single entry and no
        // separator.
        if (!visible.empty())
            visible.push_back(options().at("menuSeparatorKey"));
        visible.push_back(optionForRole(0));
    }
    return visible;
}

// Has to run again after a render flag changes. Otherwise the old menu stays, while
// `updateMenuItem` reads its indexes against the new list of options. The pop-up must already be
// owned by a shared pointer, so this can't be called from the constructor.
void QVCollaboratorRolePopUp::update()
{
    auto menu = ui::Menu::create();
    // The pop-up holds the menu, the menu its items and the items these actions. A strong pointer
    // here would close that circle and keep the pop-up alive.
    std::weak_ptr<QVCollaboratorRolePopUp> weak = std::static_pointer_cast<QVCollaboratorRolePopUp>(shared_from_this());
    for (auto& option : visibleOptions()) {
        auto item = qv_menuItemForRecord(*option, isImagesEnabled);
        if (!item->isSeparatorItem())
            item->setOnAction([weak](const std::shared_ptr<ui::MenuItem>& chosen) {
                if (auto popUp = weak.lock())
                    popUp->menuItemPressed(chosen);
            });
        menu->addItem(item);
    }
    setMenu(menu);
}

void QVCollaboratorRolePopUp::menuItemPressed(const std::shared_ptr<ui::MenuItem>& item)
{
    // An item from a menu that `update` has since replaced is not found in the current one, and
    // its press is dropped.
    if (menu()->indexOfItem(item) < 0)
        return;
    // The value is set before the action goes out, so whoever handles the action already reads the
    // new role from `selectedValue`.
    selectItem(item);
    updateMenuItem(item);
    sendAction();
}

void QVCollaboratorRolePopUp::updateMenuItem(const std::shared_ptr<ui::MenuItem>& item)
{
    // The index in the menu is the index in `visibleOptions`. With editor, viewer and remove
    // shown, the menu is editor 0, viewer 1, separator 2, remove 3: index 1 sets `selectedValue`
    // to 4, and index 3 sets it to 0.
    long index = menu()->indexOfItem(item);
    auto visible = visibleOptions();
    if (index < 0 || index >= static_cast<long>(visible.size()))
        return;
    long role = roleOfValue(visible[static_cast<std::size_t>(index)]->value());
    // 0 has to pass, since it carries the removal; the -1 of an entry without a role does not.
    if (role >= 0)
        selectedValue.setValue(role);
}

// Turns a flag on and leaves the others as they are. Whoever reuses a pop-up for another person
// must first assign the flags afresh, as the row's `updatePopUp` does, or the earlier person's
// role stays on offer.
void QVCollaboratorRolePopUp::updateRenderCollaboratorRole(long role)
{
    switch (role) {
    case 1: renderOwner = true; break;
    case 2: renderEditor = true; break;
    case 3: renderCommenter = true; break;
    case 4: renderViewer = true; break;
    default: break;
    }
}

// The flag comes first, then the rebuild, then the selection: without the flag the new menu might
// lack the role, and the search by title would find nothing. The item is selected without going
// through `updateMenuItem`, so showing a role is not written to `selectedValue` as a choice.
void QVCollaboratorRolePopUp::updateMenuForCollaboratorRole(long role)
{
    updateRenderCollaboratorRole(role);
    update();
    if (auto option = optionForRole(role))
        if (auto item = itemWithTitle(option->key()))
            selectItem(item);
}

void QVCollaboratorRolePopUp::selectItemForRole(long role)
{
    // An owner can't hand out ownership from here, so 1 becomes 2 and the owner starts with
    // editor. Other roles are taken as they are.
    auto option = optionForRole(role == 1 ? 2 : role);
    if (!option)
        return;
    // Options come from one shared table, so comparing pointers is enough. A role that is not on
    // offer leaves `selectedValue` as it was.
    auto visible = visibleOptions();
    if (std::find(visible.begin(), visible.end(), option) == visible.end())
        return;
    for (auto& item : menu()->items())
        if (!item->isSeparatorItem() && item->title() == option->key())
            updateMenuItem(item);
}

void QVCollaboratorRolePopUp::setShowsArrows(bool shows)
{
    setArrowPosition(shows ? ui::PopUpArrowPosition::Center : ui::PopUpArrowPosition::None);
}

// MARK: collaborator row

QVCollaboratorsTableCellView::QVCollaboratorsTableCellView()
    : ui::View({ 0, 0, 560, kQVSuggestionTableViewRowHeight })
{
    // The parts sit side by side in a row 560 wide: the picture ends at 42, the name runs from 52
    // to 352, the pop-up from 360 to 510 and the remove button from 520 to 544. Widening one means
    // moving those to its right.
    setIdentifier(kQVCollaboratorsTableCellViewID);
    m_profileView = std::make_shared<ui::ImageView>(ui::Rect { 7, 4, 35, 35 });
    m_profileView->setImageFrameStyle(ui::ImageFrameStyle::None);
    m_profileView->setImageScaling(ui::ImageScaling::ProportionallyUpOrDown);
    m_nameField = makeLabel({ 52, 13, 300, 18 });
    m_popUp = QVCollaboratorRolePopUp::create({ 360, 11, 150, 22 });
    m_removeButton = std::make_shared<ui::Button>(ui::Rect { 520, 10, 24, 24 });
    m_removeButton->setBordered(false);
    m_removeButton->setImage(ui::Image::named("remove"));
    m_removeButton->setTitle("");
}

// The subviews are attached here and not in the constructor, where the cell has no shared owner
// yet.
ui::BuildResult qv_buildCollaboratorsTableCellView()
{
    auto cell = std::make_shared<QVCollaboratorsTableCellView>();
    cell->addSubview(cell->m_profileView);
    cell->addSubview(cell->m_nameField);
    cell->addSubview(cell->m_popUp);
    cell->addSubview(cell->m_removeButton);
    return { cell, nullptr, {} };
}

namespace {
// `create` finds the row through this entry, so the identifier here and the one it asks for must
// stay the same.
const ui::BuilderRegistration collaboratorRowBuilder(kQVCollaboratorsTableCellViewID,
    [](const std::shared_ptr<ui::Object>&) { return qv_buildCollaboratorsTableCellView(); });
} // namespace

std::shared_ptr<QVCollaboratorsTableCellView> QVCollaboratorsTableCellView::create()
{
    auto built = ui::InterfaceBuilders::shared().build(kQVCollaboratorsTableCellViewID);
    auto cell = std::dynamic_pointer_cast<QVCollaboratorsTableCellView>(built.view);
    KEVRA_ASSERT(cell != nullptr, "cell != nullptr");
    return cell;
}

void QVCollaboratorsTableCellView::awakeFromBuild()
{
    ui::View::awakeFromBuild();
    // Set up once per row: a reused row keeps its observation and reads its current collaborator.
    if (m_awoken)
        return;
    m_awoken = true;
    // The button and the subscription both belong to the cell, so they refer back to it weakly; a
    // strong pointer would keep a discarded row alive.
    std::weak_ptr<QVCollaboratorsTableCellView> weak = std::static_pointer_cast<QVCollaboratorsTableCellView>(shared_from_this());
    m_removeButton->setOnAction([weak](const std::shared_ptr<ui::Control>&) {
        if (auto cell = weak.lock())
            cell->removeClicked();
    });
    // Every choice is told, the role the collaborator already has too: the section filters.
    m_selection = m_popUp->selectedValue.changes().subscribe([weak](const std::optional<long>& value) {
        auto cell = weak.lock();
        if (!cell || !value)
            return;
        KEVRA_ASSERT(cell->m_collaborator.has_value(), "cell->m_collaborator.has_value()");
        auto delegate = cell->collaboratorListDelegate.lock();
        if (!delegate)
            return;
        // A copy, because the delegate may reload the list and give this cell to somebody else
        // during the call. The comparison afterwards then tells whether the row still shows the
        // same person.
        auto collaborator = *cell->m_collaborator;
        if (*value != 0)
            delegate->didChangeRoleOfCollaboratorTo(collaborator, *value);
        else
            delegate->removeCollaborator(collaborator);
        // The row shows the confirmed role: a change that is refused, or still running, leaves
        // the collaborator as it was, and a good one reloads the list with the new role.
        if (cell->m_collaborator == collaborator)
            cell->showRoleOfCollaborator();
    });
}

void QVCollaboratorsTableCellView::setImage(const std::shared_ptr<ui::Image>& image)
{
    m_image = image;
    m_profileView->setImage(image);
}

// The pop-up depends on two values, this collaborator and the signed-in one, so both setters work
// it out again. They may be called in either order; the state after the second is the one that
// counts.
void QVCollaboratorsTableCellView::setCollaborator(const std::optional<QVQDCollaborator>& collaborator)
{
    m_collaborator = collaborator;
    updateNameField();
    updatePopUp();
}

void QVCollaboratorsTableCellView::setLoggedInCollaborator(const std::optional<QVQDCollaborator>& collaborator)
{
    m_loggedIn = collaborator;
    updatePopUp();
}

void QVCollaboratorsTableCellView::updateNameField()
{
    std::string text;
    if (m_collaborator) {
        auto name = m_collaborator->name().value_or("");
        // A name of blanks counts as none: "  " trims to nothing and the row shows the masked
        // address instead. The name itself is shown untrimmed.
        text = !qv_trim(name).empty() ? name : qv_stringByMaskingEmail(m_collaborator->email().value_or(""));
    }
    m_nameField->setAttributedStringValue(ui::AttributedString(text, nameAttributes()));
}

void QVCollaboratorsTableCellView::updatePopUp()
{
    if (!m_collaborator)
        return;
    // Without a signed-in entry this keeps its default values, and the flags below are taken from
    // those.
    QVQDCollaboratorPermission permission;
    // The signed-in entry is a copy of one of the list's: an equal entry is the user's own row.
    if (m_loggedIn)
        permission = QVQDCollaboratorPermission::permissionOfCollaborator(*m_loggedIn,
            *m_loggedIn == *m_collaborator ? *m_loggedIn : *m_collaborator);
    long role = m_collaborator->role();
    // The flags are assigned, not just switched on, which wipes what the reused row offered for
    // its previous person. This has to come before `updateMenuForCollaboratorRole`, which adds the
    // row's own role on top.
    m_popUp->renderOwner = role == 1;
    m_popUp->renderRemove = permission.canRemove;
    m_popUp->renderEditor = permission.canAddEditor;
    m_popUp->renderCommenter = permission.canAddCommenter;
    m_popUp->renderViewer = permission.canAddViewer;
    // The row's own role is always offered and shown, granted or not.
    m_popUp->updateMenuForCollaboratorRole(role);
    // Worked out from the permission and not from the render flags, because the row's own role is
    // switched on in any case. A viewer's row that may not be changed still has one item in its
    // menu, yet is disabled and drawn without arrows.
    bool canAct = permission.canRemove || permission.canAddEditor || permission.canAddCommenter || permission.canAddViewer;
    m_popUp->setEnabled(canAct);
    m_popUp->setShowsArrows(canAct);
    // Removing someone the user may not remove (the owner, or anybody as a viewer) is not offered.
    m_removeButton->setHidden(!permission.canRemove);
}

// Puts the confirmed role back on display after a choice. It selects the item directly and leaves
// `selectedValue` alone, so the subscription that calls it is not set off again.
void QVCollaboratorsTableCellView::showRoleOfCollaborator()
{
    if (!m_collaborator)
        return;
    if (auto option = QVCollaboratorRolePopUp::optionForRole(m_collaborator->role()))
        if (auto item = m_popUp->itemWithTitle(option->key()))
            m_popUp->selectItem(item);
}

// Ends in the same delegate call as choosing 0 in the pop-up, but without passing through
// `selectedValue`.
void QVCollaboratorsTableCellView::removeClicked()
{
    if (!m_collaborator)
        return;
    if (auto delegate = collaboratorListDelegate.lock())
        delegate->removeCollaborator(*m_collaborator);
}

// MARK: pending invitation row

QVPendingCollaboratorTableCellView::QVPendingCollaboratorTableCellView()
    : ui::View({ 0, 0, 480, kQVSuggestionTableViewRowHeight })
{
    setIdentifier(kQVPendingCollaboratorTableCellViewID);
    m_infoField = makeLabel({ 0, 5, 480, 18 });
    m_infoField->setFont(ui::Font::systemFont(13));
    m_infoField->setTextColor(ui::Color::black());
    m_infoField->setStringValue(platform::foundation::Bundle::main()->localizedString("shareDialog.collaboratorList[emailSent].title"));
    m_emailField = makeLabel({ 0, 22, 480, 15 });
    m_emailField->setFont(ui::Font::systemFont(11));
    m_emailField->setTextColor(qv_textFieldPlaceholderTextColor());
}

std::shared_ptr<QVPendingCollaboratorTableCellView> QVPendingCollaboratorTableCellView::create()
{
    auto cell = std::make_shared<QVPendingCollaboratorTableCellView>();
    cell->addSubview(cell->m_infoField);
    cell->addSubview(cell->m_emailField);
    return cell;
}

// The full address is shown here, unlike in the collaborator and suggestion rows, which mask it
// when there is no name.
void QVPendingCollaboratorTableCellView::setEmail(const std::string& email)
{
    m_email = email;
    m_emailField->setStringValue(email);
}

// MARK: tables

QVCollaboratorsTableView::QVCollaboratorsTableView(const std::shared_ptr<ui::TableColumn>& column)
{
    KEVRA_ASSERT(column != nullptr, "aColumn");
    setSelectionHighlightStyle(ui::TableViewSelectionHighlightStyle::Regular);
    setBackgroundColor(ui::Color::clear());
    setIntercellSpacing({ kQVSuggestionInterCellXSpace, kQVSuggestionInterCellYSpace });
    setRowHeight(kQVSuggestionTableViewRowHeight);
}

std::shared_ptr<QVCollaboratorsTableView> QVCollaboratorsTableView::create(const std::shared_ptr<ui::TableColumn>& column)
{
    auto table = std::make_shared<QVCollaboratorsTableView>(column);
    // Laying out the column needs the table owned already.
    table->addTableColumn(column);
    return table;
}

void QVCollaboratorsTableView::mouseDown(const ui::Event& event)
{
    // The table handles the click first, and `clickAction` runs after it.
    ui::TableView::mouseDown(event);
    if (clickAction)
        clickAction();
}

// The padding is taken off on both sides, so a width of 540 gives a column of 540 less twice the
// padding.
std::shared_ptr<ui::TableColumn> qv_collaboratorsTableColumn(const std::string& identifier, double width)
{
    return ui::TableColumn::create(identifier, width - 2 * kQVSuggestionTextFieldPopoverPadding);
}

// MARK: collaborator list delegate

QVCollaboratorsTableViewDelegate::QVCollaboratorsTableViewDelegate(std::vector<QVCollaboratorsItem> items,
    std::shared_ptr<QVThumbnailManagerProtocol> thumbnailManager, std::shared_ptr<QVCollaboratorsViewModelProtocol> viewModel,
    std::weak_ptr<QVCollaboratorListProtocol> collaboratorListDelegate)
    : m_items(std::move(items))
    , m_thumbnailManager(std::move(thumbnailManager))
    , m_viewModel(std::move(viewModel))
    , m_listDelegate(std::move(collaboratorListDelegate))
{
    KEVRA_ASSERT(m_thumbnailManager != nullptr, "m_thumbnailManager != nullptr");
    KEVRA_ASSERT(m_viewModel != nullptr, "m_viewModel != nullptr");
}

std::shared_ptr<ui::View> QVCollaboratorsTableViewDelegate::tableViewViewForTableColumnRow(ui::TableView& tableView, ui::TableColumn*, long row)
{
    // The data source tells the table how many rows there are, while the content comes from
    // `m_items`. The two must be filled with the same number of entries in the same order.
    KEVRA_ASSERT(row >= 0 && row < static_cast<long>(m_items.size()), "row >= 0 && row < static_cast<long>(m_items.size())");
    const auto& item = m_items[static_cast<std::size_t>(row)];
    if (auto collaborator = std::get_if<QVQDCollaborator>(&item)) {
        auto cell = std::dynamic_pointer_cast<QVCollaboratorsTableCellView>(tableView.makeViewWithIdentifier(kQVCollaboratorsTableCellViewID));
        if (!cell)
            cell = QVCollaboratorsTableCellView::create();
        cell->collaboratorListDelegate = m_listDelegate;
        cell->setCollaborator(*collaborator);
        setupCellWithCollaborator(*cell, *collaborator);
        return cell;
    }
    // What is not a collaborator is an invited address. `std::get` below throws for another type,
    // so a new kind of item needs its own branch before this point.
    auto cell = std::dynamic_pointer_cast<QVPendingCollaboratorTableCellView>(tableView.makeViewWithIdentifier(kQVPendingCollaboratorTableCellViewID));
    if (!cell)
        cell = QVPendingCollaboratorTableCellView::create();
    cell->setEmail(std::get<std::string>(item));
    return cell;
}

void QVCollaboratorsTableViewDelegate::setupCellWithCollaborator(QVCollaboratorsTableCellView& cell, const QVQDCollaborator& collaborator)
{
    cell.setCollaborator(collaborator);
    cell.setLoggedInCollaborator(m_viewModel->loggedInCollaborator());
    // Clears the previous person's picture before the new one is asked for, so a reused row
    // doesn't show a stranger's face while it waits.
    cell.setImage(nullptr);
    const auto& url = collaborator.avatar();
    if (!url) {
        cell.setImage(ui::Image::named("avatar"));
        return;
    }
    std::weak_ptr<QVCollaboratorsTableCellView> weak = std::static_pointer_cast<QVCollaboratorsTableCellView>(cell.shared_from_this());
    // A reused row may have moved on to somebody else by the time the picture arrives.
    auto key = url->absoluteString();
    m_thumbnailManager->thumbnailWithURLForKeyForceUpdate(*url, key, false).deliverOnMainThread().subscribe([weak, key](const QVCacheObject& data) {
        auto target = weak.lock();
        // Compares addresses of pictures, not people: if the row has moved on to somebody with the
        // same picture address, the picture fits all the same. Data that doesn't decode leaves the
        // row without a picture.
        if (target && target->collaborator() && target->collaborator()->avatarURL() == key)
            target->setImage(imageFromData(data));
    });
}

// MARK: suggestions

QVSuggestionTableCellView::QVSuggestionTableCellView()
    : ui::View({ 0, 0, 320, kQVSuggestionTableViewRowHeight })
{
    setIdentifier(kQVSuggestionCellIdentifier);
    m_nameField = makeLabel({ 52, 11, 260, 18 });
    m_profileView = std::make_shared<ui::ImageView>(ui::Rect { 7, 4, 35, 35 });
    m_profileView->setImageFrameStyle(ui::ImageFrameStyle::None);
    m_profileView->setImageScaling(ui::ImageScaling::ProportionallyUpOrDown);
}

std::shared_ptr<QVSuggestionTableCellView> QVSuggestionTableCellView::create()
{
    auto cell = std::make_shared<QVSuggestionTableCellView>();
    cell->addSubview(cell->m_nameField);
    cell->addSubview(cell->m_profileView);
    return cell;
}

void QVSuggestionTableCellView::setName(const std::string& name)
{
    m_name = name;
    rebuildText();
}

void QVSuggestionTableCellView::setEmail(const std::string& email)
{
    m_email = email;
    rebuildText();
}

// The range counts bytes of the name. Name, address and range may be set in any order, as each
// setter builds the text again.
void QVSuggestionTableCellView::setHighlightRange(ui::Range range)
{
    m_highlight = range;
    rebuildText();
}

void QVSuggestionTableCellView::setImage(const std::shared_ptr<ui::Image>& image)
{
    m_image = image;
    m_profileView->setImage(image);
}

// A blank name shows the masked address and returns before the highlight, which refers to the name
// and has no meaning in another text.
void QVSuggestionTableCellView::rebuildText()
{
    if (qv_trim(m_name).empty()) {
        m_nameField->setAttributedStringValue(ui::AttributedString(qv_stringByMaskingEmail(m_email), nameAttributes()));
        return;
    }
    ui::AttributedString text(m_name, nameAttributes());
    // A range left from an earlier name may not fit the new one while a reused cell is being
    // filled. With the range 5 to 7 and the name "Al", the end lies past the 2 bytes and nothing
    // is made bold.
    if (m_highlight.location != ui::NotFound && m_highlight.length > 0 && m_highlight.end() <= m_name.size()) {
        ui::TextAttributes bold;
        bold.font = ui::Font::boldSystemFont(13);
        text.addAttributes(bold, m_highlight);
    }
    m_nameField->setAttributedStringValue(text);
}

// Ignores the rectangle it is given and fills the whole row. Nothing is drawn if either the row or
// its table has highlighting switched off; a row outside a table goes by its own style alone.
void QVSuggestionTableRowView::drawSelectionInRect(const ui::Rect&)
{
    auto table = dynamic_cast<ui::TableView*>(superview().get());
    if (selectionHighlightStyle() == ui::TableViewSelectionHighlightStyle::None
        || (table && table->selectionHighlightStyle() == ui::TableViewSelectionHighlightStyle::None))
        return;
    auto colour = ui::Color::alternateSelectedControlColor();
    colour.setFill();
    colour.setStroke();
    // Half a unit in from each side, so that a stroke one unit wide stays within the row: in a
    // width of 320 it is centred on 0.5 and 319.5 and covers 0 to 1 and 319 to 320.
    auto path = ui::BezierPath::roundedRect(bounds().insetBy(0.5, 0.5), 0, 0);
    path.fill();
    path.stroke();
}

// Finds the first place where the typed text occurs in the name, ignoring case. "be" in "Anna
// Berg" gives location 5 and length 2. Without a needle, or with one longer than the name, the
// location is `NotFound`, which `rebuildText` takes as no highlight.
ui::Range qv_highlightRangeInName(const std::string& name, const std::optional<std::string>& needle)
{
    if (!needle || needle->empty() || needle->size() > name.size())
        return { ui::NotFound, 0 };
    // Compares byte by byte, which keeps the needle's length valid as the length of the match. The
    // cast matters: `std::tolower` is undefined for the negative values a plain `char` can hold.
    auto fold = [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); };
    auto found = std::search(name.begin(), name.end(), needle->begin(), needle->end(), fold);
    if (found == name.end())
        return { ui::NotFound, 0 };
    return { static_cast<std::size_t>(found - name.begin()), needle->size() };
}

QVSuggestionTableViewDelegate::QVSuggestionTableViewDelegate(std::shared_ptr<QVThumbnailManagerProtocol> thumbnailManager)
    : m_thumbnailManager(std::move(thumbnailManager))
{
    KEVRA_ASSERT(m_thumbnailManager != nullptr, "m_thumbnailManager != nullptr");
}

QVSuggestionTableViewDelegate::QVSuggestionTableViewDelegate(std::vector<QVContact> items,
    std::shared_ptr<QVThumbnailManagerProtocol> thumbnailManager, std::optional<std::string> stringToHighlight)
    : QVSuggestionTableViewDelegate(std::move(thumbnailManager))
{
    // The parameters hide the fields of the same names, hence `this->`. The other constructor has
    // already run and checked the thumbnail manager.
    this->items = std::move(items);
    this->stringToHighlight = std::move(stringToHighlight);
}

std::shared_ptr<ui::View> QVSuggestionTableViewDelegate::tableViewViewForTableColumnRow(ui::TableView& tableView, ui::TableColumn*, long row)
{
    auto cell = std::dynamic_pointer_cast<QVSuggestionTableCellView>(tableView.makeViewWithIdentifier(kQVSuggestionCellIdentifier));
    if (!cell)
        cell = QVSuggestionTableCellView::create();
    if (row < 0 || row >= static_cast<long>(items.size()))
        return cell;
    const auto& contact = items[static_cast<std::size_t>(row)];
    auto name = contact.name().value_or("");
    cell->setName(name);
    cell->setEmail(contact.email());
    // The old picture and the address are replaced before the request goes out, because the
    // callback below compares the cell's address to decide whether the picture still belongs
    // there.
    cell->setImage(nullptr);
    cell->setHighlightRange(qv_highlightRangeInName(name, stringToHighlight));
    const auto& url = contact.avatarURL();
    auto key = url.absoluteString();
    std::weak_ptr<QVSuggestionTableCellView> weak = cell;
    std::string email = contact.email();
    // Contacts change their pictures; a suggestion asks again even when one is cached.
    m_thumbnailManager->thumbnailWithURLForKeyForceUpdate(url, key, true).deliverOnMainThread().subscribe([weak, email](const QVCacheObject& data) {
        auto target = weak.lock();
        if (target && target->email() == email)
            target->setImage(imageFromData(data));
    });
    return cell;
}

std::shared_ptr<ui::TableRowView> QVSuggestionTableViewDelegate::tableViewRowViewForRow(ui::TableView&, long)
{
    return std::make_shared<QVSuggestionTableRowView>();
}

// MARK: count label

ui::Rect QVNumberOfCollabsLabelCell::drawingRectForBounds(const ui::Rect& bounds) const
{
    return ui::TextFieldCell::drawingRectForBounds(QVTextFieldTrait::drawingRectForBoundsWithInset(bounds, { 3, 5 }));
}

void QVNumberOfCollabsLabelCell::drawWithFrame(const ui::Rect& frame, ui::View& controlView)
{
    // The trait draws the border and calls back for the text, which is drawn by the base class
    // within the same frame.
    QVTextFieldTrait::drawRoundedBorder(frame, 0, [&] { ui::TextFieldCell::drawWithFrame(frame, controlView); });
}

QVNumberOfCollabsLabel::QVNumberOfCollabsLabel(ui::Rect frame)
    : QVSimpleTextField(frame)
{
}

// Made directly and not by a builder, so the set-up that a builder would start is called by hand.
std::shared_ptr<QVNumberOfCollabsLabel> QVNumberOfCollabsLabel::create(ui::Rect frame)
{
    auto label = std::make_shared<QVNumberOfCollabsLabel>(frame);
    label->awakeFromBuild();
    return label;
}

void QVNumberOfCollabsLabel::awakeFromBuild()
{
    QVSimpleTextField::awakeFromBuild();
    setEditable(false);
    setBezeled(false);
    setDrawsBackground(false);
}

// Supplies the cell that draws the border and insets the text; with the base class's cell the
// label would lose both.
std::shared_ptr<ui::Cell> QVNumberOfCollabsLabel::makeCell() const { return std::make_shared<QVNumberOfCollabsLabelCell>(); }
