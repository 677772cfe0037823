/*
 * Draws the sidebar's parts: an outline view that turns menu choices on its rows into signals, a
 * folder cell and a header cell. A menu event stores the clicked row, and performAction later
 * sends that stored row out, so menuForEvent has to run before a rename or delete. The folder cell
 * is laid out and styled in awake, which create calls; after that the badge text decides how much
 * width the name gets. The cell takes clicks on behalf of its subviews until hit forwarding is
 * switched on.
 */
#include <app/dashboard/shell/sidebar_views.h>

#include <app/foundation/ui/fonts.h>
#include <app/foundation/ui/palette.h>

#include <platform/foundation/bundle.h>
#include <platform/foundation/text.h>
#include <platform/ui/event.h>

#include <algorithm>

namespace ui = platform::ui;

namespace {

constexpr const char* kRenameAction = "renameMenuItem:";
constexpr const char* kDeleteAction = "deleteMenuItem:";
constexpr unsigned kBrioKind = 2;
constexpr double kSidebarFontSize = 13;

} // namespace

QVOutlineView::QVOutlineView(ui::Rect frame)
    : ui::OutlineView(frame)
{
}

std::shared_ptr<ui::Menu> QVOutlineView::menuForEvent(const ui::Event& event)
{
    // The event gives window coordinates, and the null source view makes the conversion start from
    // them. A point on no row gives a negative number, which is stored as it stands and leaves the
    // menu null.
    long row = rowAtPoint(convertPointFromView(event.locationInWindow(), nullptr));
    m_selectedRowIndex.setValue(row);
    auto node = row < 0 ? nullptr : std::dynamic_pointer_cast<QVSidebarOutlineItem>(itemAtRow(row));
    m_contextMenu = node && node->item() ? node->item()->menu() : nullptr;
    // The row and m_contextMenu are already updated here, so both follow the latest click even
    // when the menu is withheld.
    if (!m_shouldShowMenu)
        return nullptr;
    // The table's own handling marks the clicked row; its menu is not ours to offer.
    ui::OutlineView::menuForEvent(event);
    return m_contextMenu;
}

void QVOutlineView::keyDown(const ui::Event& event)
{
    // The outline view handles the key first, so subscribers to m_keys hear of it after any change
    // the key made here.
    ui::OutlineView::keyDown(event);
    m_keys->sendNext(event);
}

bool QVOutlineView::respondsToAction(const std::string& action) const
{
    // These two names must match the ones performAction handles; any other action is left to the
    // base class to accept or refuse.
    return action == kRenameAction || action == kDeleteAction || ui::OutlineView::respondsToAction(action);
}

void QVOutlineView::performAction(const std::string& action, const std::shared_ptr<ui::Object>& sender)
{
    // The click's row, not the selection: the menu may belong to an unselected row.
    if (action == kRenameAction)
        m_rename->sendNext(m_selectedRowIndex.value());
    else if (action == kDeleteAction)
        m_delete->sendNext(m_selectedRowIndex.value());
    else
        ui::OutlineView::performAction(action, sender);
}

// The button's width comes from the frame passed in: at 240 wide it spans 30 to 230. The subviews
// are attached later, in awake.
QVFolderTableCellView::QVFolderTableCellView(unsigned kind, ui::Rect frame)
    : ui::View(frame)
    , m_textField(ui::TextField::labelWithString(""))
    , m_imageView(ui::ImageView::create({ { 8, 7 }, { 16, 16 } }))
    , m_badgeField(ui::TextField::labelWithString(""))
    , m_addButton(QVButton::create({ { 30, 5 }, { frame.size.width - 40, 20 } }))
    , m_kind(kind)
{
}

void QVFolderTableCellView::awake()
{
    const ui::Rect frame = this->frame();
    const unsigned kind = m_kind;
    m_textField->setFrame({ { 30, 7 }, { frame.size.width - 80, 16 } });
    m_badgeField->setFrame({ { frame.size.width - 44, 7 }, { 36, 16 } });
    m_badgeField->setAlignment(ui::TextAlignment::Right);
    addSubview(m_imageView);
    addSubview(m_textField);
    addSubview(m_badgeField);
    addSubview(m_addButton);

    m_addButton->setTitle(platform::foundation::Bundle::main()->localizedString("sidebar.newFolder.title", ""));
    m_addButton->setBordered(false);
    m_addButton->setTextColor(qv_darkTextColor());
    m_addButton->setDisabledTextColor(ui::Color::systemGray());
    m_addButton->setAlignment(ui::TextAlignment::Left);
    m_addButton->setBackgroundColor(ui::Color::clear());
    // This kind replaces the text colours set just above and gets its own fonts; other kinds keep
    // the fonts the controls came with.
    if (kind == kBrioKind) {
        m_addButton->setFont(qv_sidebarHeaderFontOfSize(kSidebarFontSize));
        m_addButton->setTextColor(qv_sidebarLightTextColor());
        m_addButton->setDisabledTextColor(qv_defaultButtonDisabledBackgroundColor());
        m_textField->setFont(qv_sidebarItemFontOfSize(kSidebarFontSize));
        m_textField->setTextColor(qv_sidebarLightTextColor());
        m_badgeField->setTextColor(qv_sidebarLightTextColor());
        m_badgeField->setFont(qv_sidebarItemFontOfSize(kSidebarFontSize));
    }
    // The cell starts with its name locked and with clicks going to the cell itself.
    setShouldForwardHitTest(false);
}

std::shared_ptr<QVFolderTableCellView> QVFolderTableCellView::create(unsigned kind)
{
    auto cell = std::make_shared<QVFolderTableCellView>(kind);
    cell->awake();
    return cell;
}

void QVFolderTableCellView::setImage(const std::shared_ptr<ui::Image>& image)
{
    m_image = image;
    m_imageView->setImage(image);
}

void QVFolderTableCellView::setBadgeString(const std::string& text)
{
    m_badgeField->setStringValue(text);
    // The badge keeps its right edge; the title keeps its width where the badge leaves room.
    const double right = m_badgeField->frame().maxX();
    // Measured after the new text is set, as the width depends on it. In a cell 240 wide the right
    // edge is 232: a badge 50 wide starts at 182 and cuts the title to 148, while a short one is
    // held at 36, starts at 196 and leaves the title its full 160.
    const double width = std::max(36.0, m_badgeField->cell()->cellSize().width);
    const double x = right - width;
    m_badgeField->setFrame({ { x, 7 }, { width, 16 } });
    m_textField->setFrame({ { 30, 7 }, { std::max(0.0, std::min(right + 8 - 80, x - 4 - 30)), 16 } });
}

void QVFolderTableCellView::setShouldForwardHitTest(bool forward)
{
    m_shouldForward = forward;
    m_textField->setEditable(forward);
    // Editing left the name selectable: a label again, it is no Tab stop that takes no typing.
    if (!forward)
        m_textField->setSelectable(false);
}

// Either flag lets the subview under the point answer for itself. Otherwise a hit on the label,
// badge or button is reported as the cell, and a miss stays null.
std::shared_ptr<ui::View> QVFolderTableCellView::hitTest(ui::Point point)
{
    auto hit = ui::View::hitTest(point);
    if (m_shouldForward || m_alwaysForward || !hit)
        return hit;
    return std::static_pointer_cast<ui::View>(shared_from_this());
}

QVHeaderTableCellView::QVHeaderTableCellView(ui::Rect frame)
    : ui::View(frame)
    , m_textField(ui::TextField::labelWithString(""))
{
    setIdentifier(kQVHeaderTableCellIdentifier);
}

std::shared_ptr<QVHeaderTableCellView> QVHeaderTableCellView::create()
{
    auto cell = std::make_shared<QVHeaderTableCellView>();
    const auto& field = cell->m_textField;
    field->setFrame({ { 8, 14 }, { cell->frame().size.width - 16, 16 } });
    field->setTextColor(qv_sidebarHeaderTextColor());
    field->setFont(qv_sidebarHeaderFontOfSize(kSidebarFontSize));
    cell->addSubview(field);
    return cell;
}

// m_title keeps the text as given, and just the label is uppercased. Without a title the label
// keeps the text it had.
void QVHeaderTableCellView::setTitle(const std::optional<std::string>& title)
{
    m_title = title;
    if (title && m_textField)
        m_textField->setStringValue(platform::foundation::uppercased(*title));
}
