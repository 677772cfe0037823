/*
 * Runs the collaborators part of the sharing dialog: it builds the view, ties its controls to the
 * view model and keeps the list up to date. The static parts are set when the view loads; search
 * field, role pop-up and table wait for the sharing information. Typed text flows to the model as
 * the search term, and matching contacts flow back as suggestions. The rows report role changes
 * and removals to the controller, which runs the model's commands and rebuilds the table from
 * pending invitations and collaborators. Callbacks from the model hold the controller weakly, as
 * it owns the subscriptions.
 */
#include <app/sharing/ui/collaborators_section.h>

#include "interface_helpers.h"

#include <app/controls/command_binding.h>
#include <app/controls/plain_views.h>
#include <app/foundation/environment/localizer.h>
#include <app/foundation/ui/fonts.h>
#include <app/foundation/ui/palette.h>
#include <app/foundation/values/text_helpers.h>
#include <app/foundation/values/validator.h>

#include <platform/base/assert.h>
#include <platform/dispatch/queue.h>
#include <platform/reactive/scheduler.h>
#include <platform/ui/image.h>
#include <platform/ui/interface_builder.h>
#include <platform/ui/window.h>

#include <algorithm>
#include <any>
#include <cctype>
#include <mutex>
#include <set>

namespace ui = platform::ui;
using platform::reactive::Unit;
using qv_sharing_ui::label;
using qv_sharing_ui::localized;

namespace {

// Used to compare mail addresses regardless of case, both when one is stored in a set and when it
// is looked up. The `unsigned char` is needed, since `std::tolower` is undefined for negative
// values.
std::string lowercased(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The signed-in user's own entry, as the rows ask for it.
class SignedInCollaborator final : public QVCollaboratorsViewModelProtocol {
public:
    explicit SignedInCollaborator(std::shared_ptr<QVShareViewModel> model) : m_model(std::move(model)) {}
    // Read from the model at the moment a row asks, so rows filled after a change of the entry see
    // the new one. It holds the model and not the controller, which owns this object.
    std::optional<QVQDCollaborator> loggedInCollaborator() const override { return m_model->loggedInCollaborator().value(); }

private:
    std::shared_ptr<QVShareViewModel> m_model;
};

// Fills the controller's outlets, which `viewDidLoad` then relies on. The root is flipped, so y
// grows downwards: titles first, the input line at 84, the notice at 114 and the list from 136 to
// 312 in a view 322 high.
ui::BuildResult buildCollaboratorsView(QVCollaboratorsViewController& owner)
{
    auto& o = owner.outlets();
    auto root = std::make_shared<QVFlippedView>(ui::Rect { 0, 0, 540, 322 });
    // On the header's line, beside its chevron, once the section is open.
    o.titleLabel = label(root, { 34, 22, 500, 16 }, 11, true);
    o.addCollaboratorsTitleLabel = label(root, { 20, 62, 500, 16 }, 12);
    o.collabSearchTextField = QVSuggestionTextField::create({ 20, 84, 300, 26 }, owner.thumbnailManager());
    root->addSubview(o.collabSearchTextField);
    o.collaboratorRolePopUp = QVCollaboratorRolePopUp::create({ 328, 84, 110, 26 });
    root->addSubview(o.collaboratorRolePopUp);
    o.addButton = qv_sharing_ui::pushButton(root, { 446, 82, 74, 30 });
    o.addCollaboratorFailedNoticeLabel = label(root, { 20, 114, 500, 16 }, 12);
    o.addCollaboratorFailedNoticeLabel->setTextColor(qv_statusMessageRedTextColor());
    // Starts inactive, so the label keeps its own height until the notice's visibility is known.
    // `setUpSearchField` switches it on to give a hidden notice the height 0.
    o.addCollaboratorErrorLabelHeightConstraint = ui::LayoutConstraint::create(o.addCollaboratorFailedNoticeLabel,
        ui::LayoutConstraint::Attribute::Height, 0, false);
    o.collaboratorsTableView = QVSuggestionTableView::create(qv_collaboratorsTableColumn("collaboratorsColumn", 540));
    o.collaboratorsScrollView = ui::ScrollView::create({ 0, 136, 540, 176 });
    o.collaboratorsScrollView->setDrawsBackground(false);
    o.collaboratorsScrollView->setHasVerticalScroller(true);
    o.collaboratorsScrollView->setDocumentView(o.collaboratorsTableView);
    o.collaboratorsTableView->setFrameSize({ 540, o.collaboratorsTableView->frame().height() });
    root->addSubview(o.collaboratorsScrollView);
    // Lies within the list's area and is added after the scroll view, so it appears on top of the
    // list.
    o.noOtherCollaboratorsLabel = label(root, { 20, 210, 500, 22 }, 16);
    o.noOtherCollaboratorsLabel->setAlignment(ui::TextAlignment::Center);
    // The header's accessory; the section frame places it.
    o.numberOfCollaboratorsTextField = std::make_shared<QVNumberOfCollabsLabel>(ui::Rect { 0, 0, 30, 22 });
    o.numberOfCollaboratorsTextField->setAlignment(ui::TextAlignment::Center);
    return { root, nullptr, { o.numberOfCollaboratorsTextField } };
}

} // namespace

// The flag lets each controller's constructor call this while the builders are entered just once.
// Both editions share one builder; what differs between them is decided later, by `m_brio`.
void QVRegisterCollaboratorsSectionInterfaces()
{
    static std::once_flag once;
    std::call_once(once, [] {
        auto& builders = ui::InterfaceBuilders::shared();
        builders.addFor<QVCollaboratorsViewController>(QVCollaboratorsViewController::kInterfaceName, buildCollaboratorsView);
        builders.addFor<QVCollaboratorsViewController>(QVCollaboratorsViewController::kBrioInterfaceName, buildCollaboratorsView);
    });
}

std::shared_ptr<QVCollaboratorsViewController> QVCollaboratorsViewController::create(std::shared_ptr<QVThumbnailManagerProtocol> thumbnailManager,
    std::shared_ptr<QVShareViewModel> viewModel, bool brioEdition)
{
    return std::make_shared<QVCollaboratorsViewController>(std::move(thumbnailManager), std::move(viewModel), brioEdition);
}

QVCollaboratorsViewController::QVCollaboratorsViewController(std::shared_ptr<QVThumbnailManagerProtocol> thumbnailManager,
    std::shared_ptr<QVShareViewModel> viewModel, bool brioEdition)
    : QVShareSectionProtocol(brioEdition ? kBrioInterfaceName : kInterfaceName)
    , m_thumbnails(std::move(thumbnailManager))
    , m_viewModel(std::move(viewModel))
    , m_brio(brioEdition)
{
    KEVRA_ASSERT(m_thumbnails != nullptr, "aThumbnailManager");
    KEVRA_ASSERT(m_viewModel != nullptr, "aViewModel");
    m_signedIn = std::make_shared<SignedInCollaborator>(m_viewModel);
    // The interface names have to be registered before the view is built from one of them.
    QVRegisterCollaboratorsSectionInterfaces();
}

void QVCollaboratorsViewController::viewDidLoad()
{
    QVShareSectionProtocol::viewDidLoad();
    auto& o = m_outlets;
    statusDescription.setValue(localized("listView.shareDialog[collaborators].status"));
    o.collabSearchTextField->setPlaceholderString(localized("listView.shareDialog[collaborators].searchField.placeholder"));
    o.titleLabel->setStringValue(qv_sharing_ui::localizedUpper("listView.shareDialog[collaborators].title"));
    o.addButton->setTitle(localized("listView.shareDialog[collaborators].addButton.title"));
    o.addCollaboratorsTitleLabel->setStringValue(localized("listView.shareDialog[collaborators].addCollaborators.title"));
    o.noOtherCollaboratorsLabel->setStringValue(localized("listView.shareDialog[collaborators].noCollaborators.title"));
    o.addButton->setKeyEquivalent("\r");
    // Comes after the title is set, since the width follows from it. The right edge stays in line
    // with the list's, and a longer translation grows to the left.
    qv_sharing_ui::sizeToFitKeepingRightEdge(*o.addButton);

    std::weak_ptr<QVCollaboratorsViewController> weak = std::static_pointer_cast<QVCollaboratorsViewController>(shared_from_this());
    m_bindings.add(m_collaborators.signal().subscribe([weak](const std::vector<QVQDCollaborator>& collaborators) {
        if (auto self = weak.lock())
            self->m_outlets.numberOfCollaboratorsTextField->setStringValue(std::to_string(collaborators.size()));
    }));
    statusIcon.setValue(ui::Image::named("collabs"));

    setUpAddButton();

    o.noOtherCollaboratorsLabel->setTextColor(qv_collaboratorsListLabelTextColor());
    o.noOtherCollaboratorsLabel->setFont(qv_uiFontOfSize(16));
    m_bindings.add(m_collaborators.signal().subscribe([weak](const std::vector<QVQDCollaborator>& collaborators) {
        // The list contains the user's own entry, so one collaborator still means nobody else and
        // the label shows; from two on it is hidden.
        if (auto self = weak.lock())
            self->m_outlets.noOtherCollaboratorsLabel->setHidden(collaborators.size() > 1);
    }));

    // The rest needs the sharing information: connected once, at its first arrival.
    m_bindings.add(m_viewModel->sharingInfoAvailable().signal().filter([](bool available) { return available; }).take(1).subscribe([weak](bool) {
        if (auto self = weak.lock())
            self->completeSetUp();
    }));
}

// Runs before the sharing information is there, so it must not depend on what `completeSetUp`
// prepares.
void QVCollaboratorsViewController::setUpAddButton()
{
    auto& o = m_outlets;
    std::weak_ptr<QVCollaboratorsViewController> weak = std::static_pointer_cast<QVCollaboratorsViewController>(shared_from_this());
    m_bindings.add(m_viewModel->selectedContact().bind(o.collabSearchTextField->selectedContact.signal()));
    const auto& add = m_viewModel->addSelectedContactAsCollaboratorCommand();
    m_bindings.add(qv_bindCommand(*o.addButton, add));
    // The click runs the command itself, so that success and failure can be told apart: a good
    // addition clears the field (unless the notice explains something), a refused address stays,
    // selected, so the user can correct it.
    std::weak_ptr<QVShareViewModel> weakModel = m_viewModel;
    // Set after the command is bound to the button, so that this action is the one that stays.
    o.addButton->setOnAction([weak, weakModel](const std::shared_ptr<ui::Control>&) {
        auto model = weakModel.lock();
        if (!model)
            return;
        // Inviting somebody again ends an earlier withdrawal, so the notice for that address may
        // show again. It is done before the command runs, because a refresh of the table reads
        // this set. The address is trimmed and lowercased to match the form in which
        // `removeCollaborator` stores it.
        if (auto self = weak.lock())
            self->m_withdrawnInvitations.erase(lowercased(qv_trim(self->m_outlets.collabSearchTextField->stringValue())));
        model->addSelectedContactAsCollaboratorCommand()->execute(Unit {}).deliverOnMainThread().subscribe(nullptr,
            [weak](const Error& error) {
                auto self = weak.lock();
                // A command that was not enabled has tried nothing, so the focus and the text stay
                // as they are.
                if (!self || error.matches(platform::reactive::kCommandErrorDomain, platform::reactive::kCommandErrorNotEnabled))
                    return;
                auto& field = *self->m_outlets.collabSearchTextField;
                // The field takes the focus first and its text is selected after that, so the user
                // can type over the refused address at once.
                if (auto window = field.window())
                    window->makeFirstResponder(std::static_pointer_cast<ui::Responder>(field.shared_from_this()));
                field.selectText();
            },
            [weak] {
                auto self = weak.lock();
                // With a notice showing, the field keeps its text even though the addition
                // succeeded.
                if (!self || self->m_viewModel->addCollaboratorNoticeVisible().value())
                    return;
                // The emptied field holds no address: the added one must not stay behind as the
                // term (or contact) that a second Add would invite again.
                auto& field = *self->m_outlets.collabSearchTextField;
                // Text set from code is not announced by `editedText`, so emptying the field alone
                // would leave the model's term in place. Contact and term are cleared separately
                // for that reason.
                field.setStringValue("");
                field.selectedContact.setValue(std::nullopt);
                self->m_viewModel->searchTerm().setValue(std::nullopt);
            });
    });
    // Rebuilt after a refused change too, so no row is left showing a role nobody confirmed.
    m_bindings.add(m_viewModel->setCollaboratorRoleCommand()->executionSignals().subscribe([weak](const platform::reactive::Signal<Unit>& execution) {
        auto refresh = [weak] {
            if (auto self = weak.lock())
                self->refreshCollaboratorTable();
        };
        // The value of an execution is ignored; its end is what counts. Failure and completion
        // both lead to the same refresh, on the main thread because it touches the table.
        execution.deliverOnMainThread().subscribe([](const Unit&) {}, [refresh](const Error&) { refresh(); }, refresh);
    }));
}

// The order matters. The table subscribes to `m_collaborators` before the model's list is
// connected to it, so the first list already reaches the table. The flag keeps a second call from
// adding the bindings twice.
void QVCollaboratorsViewController::completeSetUp()
{
    if (m_setUp)
        return;
    m_setUp = true;
    setUpSearchField();
    setUpRolePopUp();
    setUpTable();
    std::weak_ptr<QVCollaboratorsViewController> weak = std::static_pointer_cast<QVCollaboratorsViewController>(shared_from_this());
    m_bindings.add(m_viewModel->collaborators().signal().subscribe([weak](const std::vector<QVQDCollaborator>& collaborators) {
        if (auto self = weak.lock())
            self->m_collaborators.setValue(collaborators);
    }));
    // Removed last, when the set-up above has finished with these controls. The outlets still hold
    // them, so bindings that touch them later keep working on views that are no longer shown.
    if (!m_viewModel->canChangeCollaborators()) {
        m_outlets.addButton->removeFromSuperview();
        m_outlets.collabSearchTextField->removeFromSuperview();
        m_outlets.collaboratorRolePopUp->removeFromSuperview();
    }
}

void QVCollaboratorsViewController::setUpSearchField()
{
    auto& field = m_outlets.collabSearchTextField;
    field->canInviteForEdit = m_viewModel->canInviteForEdit().value();
    std::weak_ptr<QVCollaboratorsViewController> weak = std::static_pointer_cast<QVCollaboratorsViewController>(shared_from_this());
    // In this edition the field follows the section. Closing it makes the field read-only, takes
    // down the suggestions, which hang in a popover of their own, and gives up the keyboard if the
    // field had it.
    if (!m_brio) {
        m_bindings.add(opened.signal().subscribe([weak](bool open) {
            auto self = weak.lock();
            if (!self)
                return;
            auto& search = *self->m_outlets.collabSearchTextField;
            search.setEditable(open);
            if (open) {
                self->m_outlets.collaboratorsScrollView->flashScrollers();
                return;
            }
            search.hidePopover();
            if (auto window = search.window(); window && search.isBeingEdited())
                window->makeFirstResponder(nullptr);
        }));
    }
    // Trimmed, so blanks typed around a name do not change the search. The throttle keeps a fast
    // typist from starting a search with each letter; a complete address takes the direct way
    // below.
    auto terms = field->editedText.changes()
                     .throttle(platform::dispatch::seconds(kSearchThrottleSeconds), platform::reactive::Scheduler::mainThread())
                     .map([](const std::string& text) { return std::optional<std::string>(qv_trim(text)); });
    m_bindings.add(m_viewModel->searchTerm().bind(terms));
    // A whole address is the term at once: Add, clicked or pressed right after typing it,
    // invites what the field shows, not what it showed a moment before.
    std::weak_ptr<QVShareViewModel> weakModel = m_viewModel;
    m_bindings.add(field->editedText.changes().subscribe([weakModel](const std::string& text) {
        auto model = weakModel.lock();
        const auto term = qv_trim(text);
        // The comparison avoids setting a term the model already has, as when blanks are added
        // after a complete address. A partial address fails the validation and waits for the
        // throttle.
        if (model && QVValidator::validateEmail(std::string_view(term)) && model->searchTerm().value() != std::optional<std::string>(term))
            model->searchTerm().setValue(term);
    }));
    m_bindings.add(field->suggestions.bind(m_viewModel->matchingContacts().signal().deliverOnMainThread()));
    m_bindings.add(m_viewModel->addCollaboratorNoticeVisible().signal().deliverOnMainThread().subscribe([weak](bool visible) {
        auto self = weak.lock();
        if (!self)
            return;
        self->m_outlets.addCollaboratorFailedNoticeLabel->setHidden(!visible);
        // Hiding the label doesn't take away its space; the constraint does, and so it is active
        // exactly when the notice is not visible.
        self->m_outlets.addCollaboratorErrorLabelHeightConstraint->setActive(!visible);
    }));
    // Reason and address are separate properties and may change one after the other. Both lead to
    // `updateNotice`, which reads the two current values, so after the second change the text fits
    // both.
    m_bindings.add(m_viewModel->addCollaboratorFailedReason().signal().deliverOnMainThread().subscribe([weak](unsigned long) {
        if (auto self = weak.lock())
            self->updateNotice();
    }));
    m_bindings.add(m_viewModel->failedEmail().signal().deliverOnMainThread().subscribe([weak](const std::optional<std::string>&) {
        if (auto self = weak.lock())
            self->updateNotice();
    }));
}

// Chooses a text by the reason's number and puts the failed address into it. Reason 2 takes the
// alreadyAdded text; a number without a case, such as 1, gives the warning sign and the address
// alone.
void QVCollaboratorsViewController::updateNotice()
{
    const std::string prefix = "listView.shareDialog[collaborators].addCollaboratorFailedNoticeLabel";
    std::string key;
    switch (m_viewModel->addCollaboratorFailedReason().value()) {
    case 0:
        key = prefix + "[userNotFound].text(EMAIL:@)";
        break;
    case 2:
        key = prefix + "[alreadyAdded].text(EMAIL:@)";
        break;
    case 3:
        key = prefix + "[roleNotSupported].text(EMAIL:@)";
        break;
    default:
        // No text of its own: the address alone still says which one failed.
        key = "%@";
        break;
    }
    // "%@" is itself the format and not a key, so it is not looked up among the translations.
    auto format = key == "%@" ? key : localized(key);
    auto text = qv_formatString(format, m_viewModel->failedEmail().value().value_or(""));
    m_outlets.addCollaboratorFailedNoticeLabel->setStringValue("\u26A0\uFE0F " + text);
}

void QVCollaboratorsViewController::setUpRolePopUp()
{
    auto& popUp = *m_outlets.collaboratorRolePopUp;
    // The pop-up may have no value yet, while the model's role is a plain number. Empty values are
    // filtered out first, which is what makes the dereference in the mapping valid.
    m_bindings.add(m_viewModel->selectedRole().bind(
        popUp.selectedValue.signal().filter([](const std::optional<long>& v) { return v.has_value(); }).map([](const std::optional<long>& v) {
            return *v;
        })));
    // The flags go before `update`, which builds the menu from them, and the starting role after
    // it, since `selectItemForRole` searches that menu. A signed-in owner, role 1, starts with
    // editor if inviting editors is allowed; a role not on offer leaves the value unset by this
    // call.
    popUp.renderEditor = m_viewModel->canInviteForEdit().value();
    popUp.renderViewer = m_viewModel->canInviteForView().value();
    popUp.renderCommenter = m_viewModel->canInviteForCommenting();
    popUp.update();
    if (auto me = m_viewModel->loggedInCollaborator().value())
        popUp.selectItemForRole(me->role());
}

void QVCollaboratorsViewController::setUpTable()
{
    std::weak_ptr<QVCollaboratorsViewController> weak = std::static_pointer_cast<QVCollaboratorsViewController>(shared_from_this());
    m_bindings.add(m_collaborators.changes().subscribe([weak](const std::vector<QVQDCollaborator>& collaborators) {
        auto self = weak.lock();
        if (!self)
            return;
        self->refreshCollaboratorTable();
        self->m_outlets.collaboratorsScrollView->setHidden(collaborators.empty());
    }));
    // The subscription deals with later lists; this covers the state before the first one, so an
    // empty list isn't shown meanwhile.
    m_outlets.collaboratorsScrollView->setHidden(m_collaborators.value().empty());
}

// Builds the whole list anew, invitations first and collaborators after them. It is called when
// the collaborators change, when a role change ends well or badly, and after a removal.
void QVCollaboratorsViewController::refreshCollaboratorTable()
{
    std::vector<QVCollaboratorsItem> items;
    std::vector<std::any> rows;
    // One notice an address, however often it was invited.
    std::set<std::string> noticed;
    for (const auto& email : m_viewModel->invitedContactEmails().value()) {
        // Both tests ignore case: the same address invited once in capitals and once in small
        // letters gives one row, spelled as it came first. A withdrawn address is skipped even if
        // the model still lists it as invited.
        if (m_withdrawnInvitations.contains(lowercased(email)) || !noticed.insert(lowercased(email)).second)
            continue;
        // `items` and `rows` must grow together. The table counts its rows by the data source and
        // takes their content from the delegate, which asserts that the row exists in `items`.
        items.emplace_back(email);
        rows.emplace_back(email);
    }
    for (const auto& collaborator : m_collaborators.value()) {
        items.emplace_back(collaborator);
        rows.emplace_back(collaborator);
    }
    m_dataSource->setItems(std::move(rows));
    // The controller owns the table delegate, so the delegate gets a weak pointer back.
    std::weak_ptr<QVCollaboratorListProtocol> list = std::static_pointer_cast<QVCollaboratorsViewController>(shared_from_this());
    // The items are handed over at construction, so new content means a new delegate. The member
    // keeps it alive beyond this call, and it must be in place before `reloadData`.
    m_tableDelegate = std::make_shared<QVCollaboratorsTableViewDelegate>(std::move(items), m_thumbnails, m_signedIn, list);
    auto& table = *m_outlets.collaboratorsTableView;
    table.setDelegate(m_tableDelegate);
    table.setDataSource(m_dataSource);
    table.setSelectionHighlightStyle(ui::TableViewSelectionHighlightStyle::None);
    table.reloadData();
    auto self = std::static_pointer_cast<QVCollaboratorsViewController>(shared_from_this());
    // Put off to a later turn of the main queue, after the reload. The block holds the controller
    // strongly, so it exists until the block has run.
    platform::dispatch::mainQueue()->async([self] { self->m_outlets.collaboratorsScrollView->flashScrollers(); });
}

void QVCollaboratorsViewController::didChangeRoleOfCollaboratorTo(const QVQDCollaborator& collaborator, long role)
{
    // The row reports a choice of the role the person already has too, so it is dropped here:
    // choosing editor for somebody with role 2 sends nothing.
    if (collaborator.role() == role)
        return;
    // The outcome is not handled here. The subscription to the command's executions in
    // `setUpAddButton` refreshes the table when this one ends.
    m_viewModel->setCollaboratorRoleCommand()->execute({ collaborator, role });
}

void QVCollaboratorsViewController::removeCollaborator(const QVQDCollaborator& collaborator)
{
    std::weak_ptr<QVCollaboratorsViewController> weak = std::static_pointer_cast<QVCollaboratorsViewController>(shared_from_this());
    // Taken before the command starts and captured by value, since the reference need not outlive
    // this call. Lowercased, as the lookup in `refreshCollaboratorTable` expects.
    const std::string email = lowercased(collaborator.email().value_or(""));
    // Just the completion is handled, so a failed removal withdraws nothing and the invitation
    // notice stays.
    m_viewModel->removeCollaboratorCommand()->execute(collaborator).deliverOnMainThread().subscribe(nullptr, nullptr, [weak, email] {
        auto self = weak.lock();
        if (!self || email.empty())
            return;
        // The address is remembered before the refresh, which then leaves out its notice. Clicking
        // Add with the same address takes it out of the set again.
        self->m_withdrawnInvitations.insert(email);
        self->refreshCollaboratorTable();
    });
}
