/*
 * Drives the collaborators section of the share dialog from its controls down to the requests it
 * sends. The fixture puts a section over a view model into the window, the desk plays the sharing
 * service, and the tests type and click, then read back the rows, the model or the number of
 * requests. Time is moved by hand for the pause in typing, while commands are awaited until they
 * are idle. The tests that type into the search field open the section first.
 */
#include <app/sharing/ui/collaborators_section.h>

#include "share_dialog_fixture.h"

namespace ui = platform::ui;
namespace uit = platform::ui::testing;
using testing::service::CannedAnswer;
using testing::service::SharingDesk;

namespace {

// The path by which requests are counted. Canned answers go by the short name "setpermission"
// instead.
constexpr const char* kSetPermission = "/api/presentations/setpermission/";

class CollaboratorsSectionTest : public ShareDialogTest {
protected:
    // Replaces the fixture's model and section. The window keeps the earlier view, so a test that
    // calls this in a loop has to take that view out itself.
    std::shared_ptr<QVCollaboratorsViewController> show(const std::shared_ptr<QVShareViewModel>& of, bool brio = false)
    {
        model = of;
        section = QVCollaboratorsViewController::create(std::make_shared<NoThumbnails>(), model, brio);
        window->contentView()->addSubview(section->view());
        return section;
    }
    // What the rows show: an invited address as "+address", a collaborator as his address.
    std::vector<std::string> rows()
    {
        std::vector<std::string> shown;
        auto& table = *section->outlets().collaboratorsTableView;
        for (long row = 0; row < table.numberOfRows(); ++row) {
            // A view of neither kind adds nothing, so a wrong cell class shows up as a shorter
            // list.
            auto view = table.viewAtColumnRow(0, row, true);
            if (auto pending = std::dynamic_pointer_cast<QVPendingCollaboratorTableCellView>(view))
                shown.push_back("+" + pending->email());
            else if (auto cell = std::dynamic_pointer_cast<QVCollaboratorsTableCellView>(view))
                shown.push_back(cell->collaborator()->email().value_or("?"));
        }
        return shown;
    }
    void typeIntoSearchField(const std::string& text)
    {
        auto& field = section->outlets().collabSearchTextField;
        // Text typed in two goes has to add up, so a field already being edited keeps its focus
        // and its caret.
        if (!field->isBeingEdited())
            window->makeFirstResponder(field);
        uit::typeText(text);
    }
    std::shared_ptr<QVShareViewModel> model;
    std::shared_ptr<QVCollaboratorsViewController> section;
};

TEST_F(CollaboratorsSectionTest, BeforeTheSharingInformationArrivesOnlyTheHeaderIsSetUp)
{
    // The answer is held back before the model is made, so the section is set up with nothing
    // loaded.
    desk->holdSharingInformation();
    show(makeModel());
    section->opened.setValue(true);
    auto& o = section->outlets();
    EXPECT_EQ(o.numberOfCollaboratorsTextField->stringValue(), "0");
    EXPECT_FALSE(o.noOtherCollaboratorsLabel->isHidden());
    EXPECT_EQ(o.collaboratorsTableView->numberOfRows(), 0);
    EXPECT_EQ(section->customView(), o.numberOfCollaboratorsTextField);
    typeIntoSearchField("ann");
    // A whole second is well past the pause after which a term is passed on, so an empty term here
    // does not just mean that the section is still waiting.
    advance(1);
    EXPECT_FALSE(model->searchTerm().value()) << "the search field is not connected yet";

    desk->releaseSharingInformation();
    ASSERT_TRUE(testing::support::runMainUntil([&] { return model->didFinishLoading().value(); }));
    // Lets the work queued by the finished load run before the views are read.
    testing::support::drainMain();
    // The count takes in the user's own row.
    EXPECT_EQ(o.numberOfCollaboratorsTextField->stringValue(), "3");
    EXPECT_TRUE(o.noOtherCollaboratorsLabel->isHidden());
    EXPECT_EQ(rows(), (std::vector<std::string> { "me@example.com", "ed@example.com", "vi@example.com" }));
}

TEST_F(CollaboratorsSectionTest, TheSearchTermIsTrimmedAndPassedOnOnlyAfterAPauseInTyping)
{
    show(loadedModel());
    section->opened.setValue(true);
    typeIntoSearchField("  an");
    advance(0.2);
    typeIntoSearchField("n ");
    advance(0.2);
    EXPECT_FALSE(model->searchTerm().value()) << "still typing";
    advance(0.1);
    EXPECT_EQ(model->searchTerm().value(), std::optional<std::string>("ann"));
}

TEST_F(CollaboratorsSectionTest, AnInvitedAddressIsListedFirstAndAGoodAddClearsTheField)
{
    show(loadedModel());
    section->opened.setValue(true);
    auto& o = section->outlets();
    typeIntoSearchField("new@example.com");
    // Waits out the pause in typing, so the address has reached the model before the button is
    // checked.
    advance(0.3);
    ASSERT_TRUE(o.addButton->isEnabled());
    uit::click(*o.addButton);
    ASSERT_TRUE(awaitIdle(model->addSelectedContactAsCollaboratorCommand()));
    EXPECT_EQ(o.collabSearchTextField->stringValue(), "");
    EXPECT_EQ(rows(), (std::vector<std::string> { "+new@example.com", "me@example.com", "ed@example.com", "vi@example.com" }));
    EXPECT_EQ(o.numberOfCollaboratorsTextField->stringValue(), "3") << "an invitation is no collaborator yet";
    // The emptied field has nothing to add: no second invitation of the same address.
    EXPECT_FALSE(o.addButton->isEnabled());
    // The button is disabled and clicked all the same, as the rows must not change even then.
    uit::click(*o.addButton);
    EXPECT_TRUE(awaitIdle(model->addSelectedContactAsCollaboratorCommand()));
    EXPECT_EQ(rows(), (std::vector<std::string> { "+new@example.com", "me@example.com", "ed@example.com", "vi@example.com" }));
}

// The "sent" notice of an invited address goes when its collaborator is removed, and comes
// back when the address is invited again.
TEST_F(CollaboratorsSectionTest, AnInvitationsNoticeGoesWithItsRemovedCollaborator)
{
    // The desk keeps the changes made here, so an invited address also comes back as a
    // collaborator. It is then listed twice, once as the notice and once among the editors.
    desk->keepChanges();
    show(loadedModel());
    section->opened.setValue(true);
    auto& o = section->outlets();
    // A failed assertion in here leaves only the lambda, so the checks after the call still run.
    auto invite = [&] {
        typeIntoSearchField("new@example.com");
        advance(0.3);
        ASSERT_TRUE(o.addButton->isEnabled());
        uit::click(*o.addButton);
        ASSERT_TRUE(awaitIdle(model->addSelectedContactAsCollaboratorCommand()));
        // Three collaborators, the notice and the new collaborator make five rows.
        ASSERT_TRUE(testing::support::runMainUntil([&] { return rows().size() == 5; }));
    };
    invite();
    EXPECT_EQ(rows(), (std::vector<std::string> { "+new@example.com", "me@example.com", "ed@example.com", "new@example.com", "vi@example.com" }));

    auto& table = *o.collaboratorsTableView;
    // Row 3 is the new collaborator's own; the notice for the same address is row 0.
    auto cell = std::dynamic_pointer_cast<QVCollaboratorsTableCellView>(table.viewAtColumnRow(0, 3, true));
    ASSERT_TRUE(cell && cell->collaborator() && cell->collaborator()->email() == std::optional<std::string>("new@example.com"));
    ASSERT_TRUE(cell && !cell->removeButton()->isHidden());
    uit::click(*cell->removeButton());
    ASSERT_TRUE(awaitIdle(model->removeCollaboratorCommand()));
    // One removal takes two rows away, the collaborator and his notice, which brings five down to
    // three.
    ASSERT_TRUE(testing::support::runMainUntil([&] { return rows().size() == 3; }));
    EXPECT_EQ(rows(), (std::vector<std::string> { "me@example.com", "ed@example.com", "vi@example.com" }));

    invite();
    EXPECT_EQ(rows().front(), "+new@example.com") << "invited again";
}

// Add, clicked or pressed the moment an address is typed, invites that address.
TEST_F(CollaboratorsSectionTest, AddRightAfterTypingInvitesTheTypedAddress)
{
    for (bool byReturn : { false, true }) {
        SCOPED_TRACE(byReturn ? "Return" : "a click");
        show(loadedModel());
        section->opened.setValue(true);
        auto& o = section->outlets();
        // Each round has an address of its own, so the second can't pass on what the first one
        // left.
        const std::string address = byReturn ? "quick@example.com" : "fast@example.com";
        typeIntoSearchField(address);
        // The clock is not moved, so the pause in typing has not run out and Add has to work from
        // the text in the field.
        testing::support::drainMain();
        if (byReturn)
            uit::pressKey(ui::KeyCharacters::Return);
        else
            uit::click(*o.addButton);
        ASSERT_TRUE(awaitIdle(model->addSelectedContactAsCollaboratorCommand()));
        ASSERT_TRUE(testing::support::runMainUntil([&] { return !rows().empty() && rows().front() == "+" + address; }))
            << (rows().empty() ? std::string("no rows") : rows().front());
        // The window is shared by both rounds, so this section goes before the next one is shown.
        section->view()->removeFromSuperview();
        section.reset();
    }
}

TEST_F(CollaboratorsSectionTest, ARefusedAddKeepsTheAddressSelected)
{
    show(loadedModel());
    section->opened.setValue(true);
    auto& field = *section->outlets().collabSearchTextField;
    // An invitation goes out as a setpermission request, so a failure there refuses the add.
    desk->setAnswer("setpermission", CannedAnswer { 500, "{}" });
    typeIntoSearchField("late@example.com");
    advance(0.3);
    uit::click(*section->outlets().addButton);
    ASSERT_TRUE(awaitIdle(model->addSelectedContactAsCollaboratorCommand()));
    EXPECT_EQ(field.stringValue(), "late@example.com");
    ASSERT_TRUE(field.currentEditor());
    // The selection runs from 0 over the full length, so the next key typed replaces the refused
    // address.
    EXPECT_EQ(field.currentEditor()->selectedRange(), (ui::Range { 0, field.stringValue().size() }));
}

// A row reports each choice, even the role already held, so the section has to drop the unchanged
// one. For a viewer, choosing viewer sends nothing and choosing editor sends one request.
TEST_F(CollaboratorsSectionTest, RoleChoicesInARowReachTheServiceOnlyWhenTheRoleChanges)
{
    show(loadedModel());
    section->opened.setValue(true);
    auto viewer = *section->collaborators().rbegin();
    ASSERT_EQ(viewer.email(), std::optional<std::string>("vi@example.com"));
    section->didChangeRoleOfCollaboratorTo(viewer, QVCollaboratorRoleViewer);
    testing::support::drainMain();
    EXPECT_EQ(requestsTo(kSetPermission), 0u) << "the role he already has";

    desk->setAnswer("setpermission", CannedAnswer { 500, "{}" });
    // Compared by identity below: a different delegate shows that the list was rebuilt, which puts
    // the row's pop-up back to the viewer's title after the refusal.
    auto before = section->collaboratorsTableViewDelegate();
    section->didChangeRoleOfCollaboratorTo(viewer, QVCollaboratorRoleEditor);
    ASSERT_TRUE(awaitIdle(model->setCollaboratorRoleCommand()));
    EXPECT_EQ(requestsTo(kSetPermission), 1u);
    EXPECT_NE(section->collaboratorsTableViewDelegate(), before) << "a refused change rebuilds the list too";
    auto row = std::dynamic_pointer_cast<QVCollaboratorsTableCellView>(section->outlets().collaboratorsTableView->viewAtColumnRow(0, 2, true));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->collaboratorPopUp()->titleOfSelectedItem(), QVCollaboratorRolePopUp::optionForRole(QVCollaboratorRoleViewer)->key());
}

TEST_F(CollaboratorsSectionTest, TheInvitationRoleStartsAtTheUsersOwnAndFollowsThePopUp)
{
    show(loadedModel());
    auto& popUp = *section->outlets().collaboratorRolePopUp;
    // The owner's role is taken as editor here, just as the pop-up does when it selects for role
    // 1.
    EXPECT_EQ(model->selectedRole().value(), QVCollaboratorRoleEditor) << "an owner invites as editor";
    uit::chooseNextMenuItem(QVCollaboratorRolePopUp::optionForRole(QVCollaboratorRoleViewer)->key());
    uit::click(popUp);
    // The choice has to travel from the pop-up's own value to the model, so both ends are checked.
    EXPECT_EQ(popUp.selectedValue.value(), std::optional<long>(QVCollaboratorRoleViewer));
    EXPECT_EQ(model->selectedRole().value(), QVCollaboratorRoleViewer);
}

TEST_F(CollaboratorsSectionTest, ClosingTheSectionStopsTheSearchExceptInTheBrioEdition)
{
    for (bool brio : { false, true }) {
        show(loadedModel(), brio);
        auto& field = *section->outlets().collabSearchTextField;
        section->opened.setValue(true);
        EXPECT_TRUE(field.isEditable()) << brio;
        section->opened.setValue(false);
        // The flag is itself the expected value: closing makes the field read-only with brio false
        // and leaves it editable with brio true.
        EXPECT_EQ(field.isEditable(), brio) << brio;
        section->view()->removeFromSuperview();
    }
}

TEST_F(CollaboratorsSectionTest, AUserWhoMayNotChangeCollaboratorsOnlySeesThem)
{
    // Makes the signed-in user a mere viewer next to another editor, with both invitation rights
    // off. This has to reach the desk before loadedModel() reads it.
    auto json = SharingDesk::sharingInformation();
    json["is_owner"] = false;
    json["can_invite_for_edit"] = false;
    json["can_invite_for_view"] = false;
    json["editors"].append(SharingDesk::collaborator(8, "ed@example.com", 2));
    json["viewers"].append(SharingDesk::collaborator(kMe, "me@example.com", 4));
    desk->putSharingInformation("k1", json);
    show(loadedModel());
    ASSERT_FALSE(model->canChangeCollaborators());
    auto& o = section->outlets();
    // The controls are taken out of the view and not merely hidden, while the outlets still hold
    // them.
    for (const auto& control : std::vector<std::shared_ptr<ui::View>> { o.addButton, o.collabSearchTextField, o.collaboratorRolePopUp })
        EXPECT_EQ(control->superview(), nullptr);
    EXPECT_EQ(rows(), (std::vector<std::string> { "ed@example.com", "me@example.com" }));
    // One of the two rows belongs to somebody else, so the label stays hidden.
    EXPECT_TRUE(o.noOtherCollaboratorsLabel->isHidden());
}

} // namespace
