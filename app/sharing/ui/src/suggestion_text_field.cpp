/*
 * Shows contact suggestions in a popover list under a text field. A new value of the suggestions
 * property fills the table's data source and delegate, then shows or hides the popover. Picking a
 * row by click, Return or Tab writes the contact's address into the field and publishes the
 * contact in selectedContact, while typing publishes editedText. The table, the popover and the
 * subscription are set up by awake(), which needs the shared pointer that create() makes first.
 */
#include <app/sharing/ui/suggestion_text_field.h>

#include <platform/base/assert.h>
#include <platform/ui/application.h>
#include <platform/ui/event.h>
#include <platform/ui/view_controller.h>

#include <algorithm>

namespace ui = platform::ui;

QVSuggestionTextField::QVSuggestionTextField(ui::Rect frame, std::shared_ptr<QVThumbnailManagerProtocol> thumbnailManager)
    : ui::TextField(frame)
    , m_thumbnails(std::move(thumbnailManager))
    , m_dataSource(std::make_shared<QVTableViewDataSource>())
{
    // The check reads the member, as the parameter has already been moved from.
    KEVRA_ASSERT(m_thumbnails != nullptr, "aThumbnailManager");
    m_delegate = std::make_shared<QVSuggestionTableViewDelegate>(m_thumbnails);
}

QVSuggestionTextField::~QVSuggestionTextField()
{
    // The monitor is registered with the application, so a field that goes while its list is
    // showing has to take it back.
    if (m_returnMonitor)
        ui::Application::shared()->removeMonitor(m_returnMonitor);
}

std::shared_ptr<QVSuggestionTextField> QVSuggestionTextField::create(ui::Rect frame, std::shared_ptr<QVThumbnailManagerProtocol> thumbnailManager)
{
    auto field = std::make_shared<QVSuggestionTextField>(frame, std::move(thumbnailManager));
    field->awake();
    return field;
}

void QVSuggestionTextField::awake()
{
    m_table = QVSuggestionTableView::create(qv_collaboratorsTableColumn(kQVSuggestionColumnIdentifier, frame().width()));
    m_table->setDataSource(m_dataSource);
    m_table->setDelegate(m_delegate);
    // The field owns the table and the subscription that hold these handlers, so a strong pointer
    // in them would keep the field alive for good.
    std::weak_ptr<QVSuggestionTextField> weak = std::static_pointer_cast<QVSuggestionTextField>(shared_from_this());
    m_table->clickAction = [weak] {
        if (auto field = weak.lock())
            field->insert();
    };
    m_scrollView = ui::ScrollView::create();
    m_scrollView->setDrawsBackground(false);
    m_scrollView->setHasVerticalScroller(true);
    m_scrollView->setDocumentView(m_table);
    auto holder = std::make_shared<ui::View>();
    holder->addSubview(m_scrollView);
    auto controller = std::make_shared<ui::ViewController>();
    controller->setView(holder);
    m_popover = ui::Popover::create();
    m_popover->setContentViewController(controller);
    m_popover->setAnimates(false);
    m_popover->setBehavior(ui::PopoverBehavior::Transient);

    // A null value leaves the list as it is; it takes an empty vector to close it.
    m_observation = suggestions.changes().subscribe([weak](const std::optional<std::vector<QVContact>>& contacts) {
        if (auto field = weak.lock(); field && contacts)
            field->setSuggestions(*contacts);
    });
}

void QVSuggestionTextField::setSuggestions(const std::vector<QVContact>& contacts)
{
    // Data source and delegate get the same contacts in the same order, because insert() uses the
    // table's row number as an index into the delegate's items.
    m_dataSource->setItems(std::vector<std::any>(contacts.begin(), contacts.end()));
    m_delegate->items = contacts;
    m_delegate->stringToHighlight = stringValue();
    // A row number of the last list would name somebody else in this one.
    m_table->deselectAll();
    if (contacts.empty())
        hidePopover();
    else
        showPopover();
}

void QVSuggestionTextField::showPopover()
{
    // A field outside a window has nothing to anchor the popover to. The new items are already
    // stored, but the table is not reloaded.
    if (!window())
        return;
    m_table->reloadData();
    m_scrollView->flashScrollers();
    double rows = std::min(static_cast<double>(m_table->numberOfRows()), kQVSuggestionTextFieldMaxResults);
    double listHeight = rows * (kQVSuggestionTableViewRowHeight + kQVSuggestionInterCellYSpace);
    const double p = kQVSuggestionTextFieldPopoverPadding;
    // The padding is added here and taken off again by the inset, so the scroll view ends up 4
    // narrower than the field whatever the padding is. A field 200 wide with a padding of 5 gives
    // a content width of 206 and a scroll view of 196.
    ui::Rect content { 0, 0, frame().width() + 2 * p - 4, listHeight + 2 * p };
    m_scrollView->setFrame(content.insetBy(p, p));
    // The table takes only its width from the scroll view. It keeps its own height, so rows beyond
    // the maximum can be scrolled to.
    m_table->setFrameSize({ m_scrollView->frame().width(), m_table->frame().height() });
    m_popover->setContentSize(content.size);
    // The list goes under the field, whichever way the field's coordinates run.
    m_popover->showRelativeToRect(bounds(), std::static_pointer_cast<ui::View>(shared_from_this()),
        isFlipped() ? ui::RectEdge::MaxY : ui::RectEdge::MinY);
    // While the list shows, Return is the list's (it takes the selected contact) before it is
    // the window's default button, as the list has the keyboard.
    if (!m_returnMonitor) {
        std::weak_ptr<QVSuggestionTextField> weak = std::static_pointer_cast<QVSuggestionTextField>(shared_from_this());
        m_returnMonitor = ui::Application::shared()->addLocalMonitorForEvents(ui::EventMask::KeyDown, [weak](const ui::Event& event) -> std::optional<ui::Event> {
            auto self = weak.lock();
            const auto& typed = event.charactersIgnoringModifiers();
            // A modifier outside these three, such as Shift, does not stop the key from counting
            // as a plain Return.
            const bool plainReturn = (typed == ui::KeyCharacters::Return || typed == "\n" || typed == "\x03")
                && !(event.modifierFlags() & (ui::ModifierFlags::Command | ui::ModifierFlags::Control | ui::ModifierFlags::Option));
            // The monitor stays registered until hidePopover() runs and sees key presses meant for
            // other views, so it checks the list, the editing state and the key window on each
            // press.
            if (!self || !plainReturn || !self->m_popover->isShown() || !self->isBeingEdited())
                return event;
            auto window = self->window();
            if (!window || ui::Application::shared()->keyWindow() != window)
                return event;
            self->insert();
            // Returning no event uses up the key press. That holds with no row selected too:
            // insert() then just closes the list.
            return std::nullopt;
        });
    }
    if (auto w = window()) {
        if (!isBeingEdited())
            w->makeFirstResponder(std::static_pointer_cast<ui::Responder>(shared_from_this()));
        // Puts the caret behind the last character with nothing selected, so the next key adds to
        // the text instead of replacing it.
        if (auto editor = currentEditor())
            editor->setSelectedRange({ editor->string().size(), 0 });
    }
}

void QVSuggestionTextField::hidePopover()
{
    m_popover->close();
    // The member is cleared along with the removal, so a second call finds nothing to remove and
    // the next showPopover() registers a new monitor.
    if (auto monitor = std::exchange(m_returnMonitor, nullptr))
        ui::Application::shared()->removeMonitor(monitor);
}

// Takes the selected contact and closes the list. The row is negative when nothing is selected;
// the text and the earlier pick then stay as they are.
void QVSuggestionTextField::insert()
{
    long row = m_table->selectedRow();
    if (row >= 0 && row < static_cast<long>(m_delegate->items.size())) {
        const auto& contact = m_delegate->items[static_cast<std::size_t>(row)];
        // Set from code, so not an edit: the pick stays.
        if (auto editor = currentEditor())
            editor->setString(contact.email());
        setStringValue(contact.email());
        selectedContact.setValue(contact);
    }
    hidePopover();
}

void QVSuggestionTextField::textDidChange(const ui::Notification& notification)
{
    ui::TextField::textDidChange(notification);
    editedText.setValue(stringValue());
    auto picked = selectedContact.value();
    if (picked && stringValue() != picked->email())
        selectedContact.setValue(std::nullopt);
}

void QVSuggestionTextField::moveSelection(int step)
{
    long count = m_table->numberOfRows();
    if (count == 0)
        return;
    long row = m_table->selectedRow();
    // With nothing selected, a step down starts at the first row and a step up at the last, so in
    // a list of 5 that is row 0 or row 4.
    long next = row < 0 ? (step > 0 ? 0 : count - 1) : row + step;
    // The selection stays on the list at either end.
    next = std::clamp(next, 0L, count - 1);
    m_table->selectRowIndexes({ next }, false);
    m_table->scrollRowToVisible(next);
}

// While the list shows, the commands handled here return true, so the text view does not carry
// them out as well: Tab picks a contact instead of leaving the field. Other commands, and all of
// them once the list is closed, go to the base class.
bool QVSuggestionTextField::textViewDoCommandBySelector(ui::TextView& textView, const std::string& selector)
{
    if (m_popover->isShown()) {
        if (selector == "insertNewline:" || selector == "insertTab:") {
            insert();
            return true;
        }
        if (selector == "moveDown:" || selector == "moveUp:") {
            moveSelection(selector == "moveDown:" ? 1 : -1);
            return true;
        }
        if (selector == "cancelOperation:") {
            hidePopover();
            return true;
        }
    }
    return ui::TextField::textViewDoCommandBySelector(textView, selector);
}
