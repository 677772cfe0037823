/*
 * Checks the table rows, role pop-up, lists and count label that present collaborators, invited
 * addresses and contact suggestions. The fixture puts a table into a window and feeds it through a
 * delegate, with doubles that record picture requests, name the signed-in user and record the
 * changes a row reports. The tests build their models from JSON, lay out or click the views, and
 * compare what is shown with what the doubles recorded. The fixture resets the user interface
 * around each of its tests; the plain TEST cases run without it.
 */
#include <app/sharing/ui/collaborator_rows.h>

#include <platform/ui/image.h>
#include <platform/ui/scroll_view.h>
#include <platform/ui/testing.h>
#include <platform/ui/window.h>

#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>
#include <json/json.h>

namespace ui = platform::ui;
namespace uit = platform::ui::testing;

namespace {

// Builds a collaborator from JSON, with the role given as flags: 1 sets is_owner, 2 is_editor and
// 4 is_viewer, while any other number leaves all three false. A null name or avatar leaves its key
// out, which is not the same as a blank name. The values have to be ones the model accepts, as the
// result is used without a check.
QVQDCollaborator person(long role, const std::string& email, std::optional<std::string> name = std::string("Ann Lee"),
    std::optional<std::string> avatar = std::nullopt, int userID = 0)
{
    Json::Value json;
    json["email"] = email;
    json["is_owner"] = role == 1;
    json["is_editor"] = role == 2;
    json["is_viewer"] = role == 4;
    json["id"] = userID;
    if (name)
        json["name"] = *name;
    if (avatar)
        json["avatar"] = *avatar;
    return *QVQDCollaborator::modelFromJSONDictionary(json);
}

// Records each picture asked for and never answers: the rows only have to ask the right way.
class Thumbnails final : public QVThumbnailManagerProtocol {
public:
    struct Request {
        std::string url, key;
        bool forced;
    };
    platform::reactive::Signal<QVCacheObject> thumbnailWithURLForKeyForceUpdate(const URL& url, const std::string& key, bool force) override
    {
        requests.push_back({ url.absoluteString(), key, force });
        return platform::reactive::Signal<QVCacheObject>::never();
    }
    // Goes through the recording method, so a plain request is recorded too, with forced set to
    // false.
    platform::reactive::Signal<QVCacheObject> thumbnailWithURLForKey(const URL& url, const std::string& key) override
    {
        return thumbnailWithURLForKeyForceUpdate(url, key, false);
    }
    void removeThumbnailForKey(const std::string&) override {}
    std::vector<Request> requests;
};

// Names the user the rows measure their rights against. Nobody is signed in while me is empty.
class SignedIn final : public QVCollaboratorsViewModelProtocol {
public:
    std::optional<QVQDCollaborator> me;
    std::optional<QVQDCollaborator> loggedInCollaborator() const override { return me; }
};

class Section final : public QVCollaboratorListProtocol {
public:
    void didChangeRoleOfCollaboratorTo(const QVQDCollaborator& collaborator, long role) override
    {
        calls.push_back(*collaborator.email() + " -> " + std::to_string(role));
    }
    void removeCollaborator(const QVQDCollaborator& collaborator) override { calls.push_back(*collaborator.email() + " removed"); }
    std::vector<std::string> calls;
};

// The expected titles come from the options themselves, so the tests hold no wording of their own.
// The role must be one that has an option.
std::string title(long role) { return QVCollaboratorRolePopUp::optionForRole(role)->key(); }

// The menu as option titles, "-" for a separator.
std::vector<std::string> menuOf(const ui::PopUpButton& popUp)
{
    std::vector<std::string> shown;
    for (auto& item : popUp.menu()->items())
        shown.push_back(item->isSeparatorItem() ? "-" : item->title());
    return shown;
}

// Each test gets a new fixture object from the test framework, and with it new doubles with empty
// records.
class CollaboratorRowsTest : public ::testing::support::VirtualClockTest {
protected:
    void SetUp() override
    {
        // The clock is set up first and taken down last, so the window and both resets live inside
        // its lifetime.
        VirtualClockTest::SetUp();
        uit::resetUI();
        window = ui::Window::create({ 0, 0, 600, 400 });
        window->makeKeyAndOrderFront(nullptr);
    }
    void TearDown() override
    {
        // Lets go of the window before the reset, which would otherwise run while the fixture
        // still holds it.
        window.reset();
        uit::resetUI();
        VirtualClockTest::TearDown();
    }
    // A list in the window over the items, as the section shows it.
    std::shared_ptr<QVCollaboratorsTableView> list(const std::shared_ptr<ui::TableViewDelegate>& delegate, long rows)
    {
        auto table = QVCollaboratorsTableView::create(qv_collaboratorsTableColumn("collabColumn", 560));
        table->setFrame({ 0, 0, 560, 300 });
        // The fixture keeps the data source, so it lives as long as the test whatever the table
        // does with its pointer.
        data = std::make_shared<Rows>(rows);
        table->setDataSource(data);
        table->setDelegate(delegate);
        window->contentView()->addSubview(table);
        table->reloadData();
        return table;
    }
    // Gives the table a row count that is independent of the delegate's items, so a test can ask
    // for a row that has no item.
    struct Rows final : ui::TableViewDataSource {
        explicit Rows(long n) : count(n) {}
        long numberOfRowsInTableView(ui::TableView&) override { return count; }
        long count;
    };

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<Rows> data;
    std::shared_ptr<Thumbnails> thumbnails = std::make_shared<Thumbnails>();
    std::shared_ptr<SignedIn> signedIn = std::make_shared<SignedIn>();
    std::shared_ptr<Section> section = std::make_shared<Section>();
};

// The separator needs an item on both sides. Owner, editor, viewer and remove give 1, 2, 4, "-",
// 0, while remove alone gives a menu of one item and a menu without remove has no separator.
TEST_F(CollaboratorRowsTest, ThePopUpOffersTheRenderedOptionsInOrderWithTheSeparatorOnlyBeforeRemove)
{
    struct Case {
        bool owner, editor, commenter, viewer, remove;
        std::vector<std::string> menu;
    } cases[] = {
        { true, false, false, false, true, { title(1), "-", title(0) } },
        { false, false, false, false, true, { title(0) } },
        { false, true, true, true, false, { title(2), title(3), title(4) } },
        { true, true, false, true, true, { title(1), title(2), title(4), "-", title(0) } },
        { false, false, false, false, false, {} },
    };
    for (const auto& c : cases) {
        auto popUp = QVCollaboratorRolePopUp::create();
        popUp->renderOwner = c.owner;
        popUp->renderEditor = c.editor;
        popUp->renderCommenter = c.commenter;
        popUp->renderViewer = c.viewer;
        popUp->renderRemove = c.remove;
        // The flags are set first, as the menu is read right after this call.
        popUp->update();
        EXPECT_EQ(menuOf(*popUp), c.menu);
    }
    EXPECT_EQ(QVCollaboratorRolePopUp::optionForRole(4)->key(), title(4));
    // The cast throws unless the option holds exactly a long, so a value stored as an int would
    // fail here even if it were 0.
    EXPECT_EQ(std::any_cast<long>(QVCollaboratorRolePopUp::optionForRole(0)->value()), 0);
    EXPECT_TRUE(QVCollaboratorRolePopUp::optionForRole(0)->transient());
    EXPECT_FALSE(QVCollaboratorRolePopUp::optionForRole(2)->transient());
}

// Role 1 is looked up as the editor's 2. With only the viewer offered, the first call reports no
// value; once the editor is offered too, the same call reports 2, and role 4 then reports 4.
TEST_F(CollaboratorRowsTest, SelectingForARoleSetsTheValueOnlyWhenItsOptionIsOffered)
{
    auto popUp = QVCollaboratorRolePopUp::create();
    popUp->renderViewer = true;
    popUp->update();
    std::vector<std::optional<long>> values;
    auto watching = popUp->selectedValue.changes().subscribe([&](const std::optional<long>& v) { values.push_back(v); });
    popUp->selectItemForRole(1);
    EXPECT_TRUE(values.empty()) << "the owner reads as editor, which is not offered";
    popUp->renderEditor = true;
    popUp->update();
    popUp->selectItemForRole(1);
    popUp->selectItemForRole(4);
    EXPECT_EQ(values, (std::vector<std::optional<long>> { 2, 4 }));
    // The value is 4 by now while the visible item is still the editor's, so the title shown can't
    // stand in for selectedValue.
    EXPECT_EQ(popUp->titleOfSelectedItem(), title(2)) << "the item shown stays";
    // The handler writes into a local vector, so the subscription ends while that vector still
    // exists.
    watching.dispose();
}

// The menu depends on the signed-in user and the row together. An editor may switch a viewer
// between roles 2 and 4 or remove him. On the own row an editor keeps only the current role and
// the removal, and on the owner's row just the owner's title is left, disabled. A viewer gets the
// row's role in a disabled pop-up.
TEST_F(CollaboratorRowsTest, TheRowOffersWhatTheSignedInUserMayDo)
{
    // Each person has an id and an address of his own, so a row is the user's own only in the
    // cases that name the same person twice.
    auto owner = person(1, "own@x.com", "Olga", std::nullopt, 1);
    auto editor = person(2, "ed@x.com", "Ed", std::nullopt, 2);
    auto viewer = person(4, "vi@x.com", "Vi", std::nullopt, 3);
    struct Case {
        const char* what;
        QVQDCollaborator me, row;
        std::vector<std::string> menu;
        bool enabled;
        bool removable;
    } cases[] = {
        { "an editor over a viewer", editor, viewer, { title(2), title(4), "-", title(0) }, true, true },
        { "a viewer over another viewer", person(4, "v2@x.com", "V2", std::nullopt, 9), viewer, { title(4) }, false, false },
        { "the owner over the own row", owner, owner, { title(1) }, false, false },
        { "an editor over the own row", editor, editor, { title(2), "-", title(0) }, true, true },
        { "an editor over the owner", editor, owner, { title(1) }, false, false },
    };
    for (const auto& c : cases) {
        auto cell = QVCollaboratorsTableCellView::create();
        cell->setCollaborator(c.row);
        cell->setLoggedInCollaborator(c.me);
        EXPECT_EQ(menuOf(*cell->collaboratorPopUp()), c.menu) << c.what;
        EXPECT_EQ(cell->collaboratorPopUp()->isEnabled(), c.enabled) << c.what;
        EXPECT_EQ(cell->collaboratorPopUp()->arrowPosition(), c.enabled ? ui::PopUpArrowPosition::Center : ui::PopUpArrowPosition::None)
            << c.what;
        // The title has to be the row's role and not the signed-in user's, whichever menu was
        // built.
        EXPECT_EQ(cell->collaboratorPopUp()->titleOfSelectedItem(), title(c.row.role())) << c.what;
        // The remove button offers no more than the pop-up's remove option.
        EXPECT_EQ(!cell->removeButton()->isHidden(), c.removable) << c.what;
    }
}

// The section double records the choices and changes nothing, so the collaborator stays a viewer
// throughout. The pop-up therefore has to go back to the viewer's title after each choice, as the
// new role is not confirmed.
TEST_F(CollaboratorRowsTest, EveryChoiceIsReportedAndThePopUpKeepsShowingTheConfirmedRole)
{
    auto me = person(1, "own@x.com", "Olga", std::nullopt, 1);
    auto viewer = person(4, "vi@x.com", "Vi", std::nullopt, 3);
    signedIn->me = me;
    auto delegate = std::make_shared<QVCollaboratorsTableViewDelegate>(std::vector<QVCollaboratorsItem> { viewer }, thumbnails, signedIn, section);
    auto table = list(delegate, 1);
    auto cell = std::dynamic_pointer_cast<QVCollaboratorsTableCellView>(table->viewAtColumnRow(0, 0, true));
    ASSERT_TRUE(cell);
    auto popUp = cell->collaboratorPopUp();
    for (long role : { 2L, 4L, 0L }) {
        // Sets the answer for the menu that the following click opens, so it has to come first.
        uit::chooseNextMenuItem(title(role));
        uit::click(*popUp);
        EXPECT_EQ(popUp->titleOfSelectedItem(), title(4)) << "the collaborator is still a viewer after choosing " << role;
    }
    uit::click(*cell->removeButton());
    // Choosing the role already held is reported as well; the row does not filter it. The removal
    // stands twice, once from the menu's option 0 and once from the remove button, as both end in
    // the same call.
    EXPECT_EQ(section->calls, (std::vector<std::string> { "vi@x.com -> 2", "vi@x.com -> 4", "vi@x.com removed", "vi@x.com removed" }));
    // In a row 44 high, a button 24 high at 10 leaves 10 on the other side, so it sits in the
    // middle.
    EXPECT_EQ(cell->removeButton()->frame(), (ui::Rect { 520, 10, 24, 24 }));
}

TEST_F(CollaboratorRowsTest, PendingAddressesAndCollaboratorsShowInTheGivenOrder)
{
    auto placeholder = ui::Image::create({ 35, 35 });
    // Registered before the cells are made, as the row without an avatar gets its picture by this
    // name.
    ui::Image::registerNamed("avatar", placeholder);
    auto pictured = person(2, "pic@x.com", "Pia", std::string("https://img.example.com/pia.png"), 5);
    auto blank = person(4, "anna@best.com", std::string("  "), std::nullopt, 6);
    // An item is either a plain string, for an address that is only invited, or a collaborator.
    // Its type decides the class of the cell, which the casts below check.
    auto delegate = std::make_shared<QVCollaboratorsTableViewDelegate>(
        std::vector<QVCollaboratorsItem> { std::string("new@x.com"), pictured, blank }, thumbnails, signedIn, section);
    auto table = list(delegate, 3);
    auto pending = std::dynamic_pointer_cast<QVPendingCollaboratorTableCellView>(table->viewAtColumnRow(0, 0, true));
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->emailField()->stringValue(), "new@x.com");
    // The column comes first and the row second, so this is row 1.
    auto withAvatar = std::dynamic_pointer_cast<QVCollaboratorsTableCellView>(table->viewAtColumnRow(0, 1, true));
    auto withoutName = std::dynamic_pointer_cast<QVCollaboratorsTableCellView>(table->viewAtColumnRow(0, 2, true));
    ASSERT_TRUE(withAvatar && withoutName);
    EXPECT_EQ(withAvatar->nameField()->stringValue(), "Pia");
    EXPECT_EQ(withoutName->nameField()->stringValue(), "a***@****.***");
    EXPECT_EQ(withAvatar->image(), nullptr) << "no picture until the thumbnail arrives";
    EXPECT_EQ(withoutName->image(), placeholder);
    // Three rows make one request, as only Pia has an avatar. The picture's address is also its
    // key.
    ASSERT_EQ(thumbnails->requests.size(), 1u);
    EXPECT_EQ(thumbnails->requests[0].key, "https://img.example.com/pia.png");
    EXPECT_FALSE(thumbnails->requests[0].forced) << "a collaborator's cached picture is kept";
    // The rows follow one another without a gap: row 1 starts at 44 and row 2 at 88. The expected
    // width is read from the table itself, so this checks only position and height.
    for (long row = 0; row < 3; ++row)
        EXPECT_EQ(table->rectOfRow(row), (ui::Rect { 0, 44.0 * row, table->rectOfRow(row).width(), 44 }));
}

TEST_F(CollaboratorRowsTest, TheListsKeepTheirPaddingAndNeverTakeTheFocus)
{
    auto column = qv_collaboratorsTableColumn("collabColumn", 300);
    // The column is made 10 narrower than the width asked for, so 300 gives 290.
    EXPECT_EQ(column->width(), 290);
    auto table = QVSuggestionTableView::create(column);
    // The text field keeps the keyboard while its suggestions show, so the list must not take the
    // focus from it.
    EXPECT_FALSE(table->acceptsFirstResponder());
    EXPECT_EQ(table->rowHeight(), 44);
    EXPECT_EQ(table->intercellSpacing(), (ui::Size { 0, 0 }));
    EXPECT_EQ(table->tableColumns().size(), 1u);
}

// The range counts in the name as it is written, and case is ignored: "ann" is found in "Bob Anna"
// at 4, behind "Bob ". Blanks in the typed text count, so "b " passes over the B at 0, which is
// followed by an o, and matches at 2. Text that is longer than the name, empty or null gives
// NotFound with length 0.
TEST(SuggestionHighlightTest, TheFirstOccurrenceIgnoringCaseAtTheNamesOwnLetters)
{
    struct Case {
        const char* name;
        std::optional<std::string> typed;
        std::size_t location, length;
    } cases[] = {
        { "Anna Bann", std::string("ANN"), 0, 3 },
        { "Bob Anna", std::string("ann"), 4, 3 },
        { "Bob ", std::string("b "), 2, 2 },
        { "Bob", std::string("bobby"), ui::NotFound, 0 },
        { "Bob", std::string("x"), ui::NotFound, 0 },
        { "Bob", std::string(""), ui::NotFound, 0 },
        { "Bob", std::nullopt, ui::NotFound, 0 },
    };
    for (const auto& c : cases) {
        auto range = qv_highlightRangeInName(c.name, c.typed);
        EXPECT_EQ(range.location, c.location) << c.name;
        EXPECT_EQ(range.length, c.length) << c.name;
    }
}

TEST_F(CollaboratorRowsTest, SuggestionsSetTheTypedTextInBoldAndAskForFreshPictures)
{
    auto contact = [](const char* name, const char* email, std::optional<std::string> avatar) {
        Json::Value json;
        json["name"] = name;
        json["email"] = email;
        json["id"] = 1;
        if (avatar)
            json["avatar"] = *avatar;
        return *QVContact::modelFromJSONDictionary(json);
    };
    auto delegate = std::make_shared<QVSuggestionTableViewDelegate>(
        std::vector<QVContact> { contact("Bob Anna", "bob@x.com", std::string("https://img.example.com/b.png")), contact(" ", "anna@best.com", std::nullopt) },
        thumbnails, std::string("ANN"));
    // Three rows over two contacts put row 2 beyond the delegate's items.
    auto table = list(delegate, 3);
    auto named = std::dynamic_pointer_cast<QVSuggestionTableCellView>(table->viewAtColumnRow(0, 0, true));
    auto blank = std::dynamic_pointer_cast<QVSuggestionTableCellView>(table->viewAtColumnRow(0, 1, true));
    auto beyond = std::dynamic_pointer_cast<QVSuggestionTableCellView>(table->viewAtColumnRow(0, 2, true));
    ASSERT_TRUE(named && blank && beyond);
    auto text = named->nameField()->attributedStringValue();
    EXPECT_EQ(text.string(), "Bob Anna");
    // "ANN" matches "Bob Anna" from 4 on, so the letter at 4 is bold and the blank at 3 is not.
    EXPECT_EQ(text.attributesAt(4).font, ui::Font::boldSystemFont(13));
    EXPECT_EQ(text.attributesAt(3).font, ui::Font::systemFont(13));
    auto masked = blank->nameField()->attributedStringValue();
    EXPECT_EQ(masked.string(), "a***@****.***");
    for (const auto& run : masked.runs())
        EXPECT_EQ(run.attributes.font, ui::Font::systemFont(13)) << "a masked address is never bold";
    EXPECT_EQ(beyond->name(), "") << "a row beyond the items stays empty";
    // How many requests there are is left open; only the first one is checked.
    ASSERT_FALSE(thumbnails->requests.empty());
    EXPECT_EQ(thumbnails->requests[0].url, "https://img.example.com/b.png");
    // Suggestions ask for a forced refresh, where the collaborator rows accept a picture already
    // cached.
    EXPECT_TRUE(thumbnails->requests[0].forced);
    EXPECT_TRUE(std::dynamic_pointer_cast<QVSuggestionTableRowView>(table->rowViewAtRow(0, true)));
}

} // namespace

namespace {

TEST(CollaboratorRowBuilderTest, TheRowIsBuiltUnderItsIdentifierWithItsOutletsInPlace)
{
    // Nothing in this test registers the builder, so it has to be in the shared registry already.
    ASSERT_TRUE(ui::InterfaceBuilders::shared().contains(kQVCollaboratorsTableCellViewID));
    auto built = ui::InterfaceBuilders::shared().build(kQVCollaboratorsTableCellViewID);
    auto cell = std::dynamic_pointer_cast<QVCollaboratorsTableCellView>(built.view);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->identifier(), kQVCollaboratorsTableCellViewID);
    // The outlets have to sit directly in the cell; one nested in another view would fail here.
    for (const auto& outlet : std::vector<std::shared_ptr<ui::View>> { cell->nameField(), cell->profileView(), cell->collaboratorPopUp(), cell->removeButton() })
        EXPECT_EQ(outlet->superview(), cell);
}

TEST(NumberOfCollabsLabelTest, ALabelLaidOutByABuilderWakesReadOnlyAndBorderless)
{
    ui::InterfaceBuilders::shared().add("CountLabelHost", [](const std::shared_ptr<ui::Object>&) {
        auto root = ui::View::create({ 0, 0, 100, 40 });
        // The label comes from its constructor and not from create(), so the settings checked
        // below have to be made in the course of the build.
        root->addSubview(std::make_shared<QVNumberOfCollabsLabel>(ui::Rect { 0, 0, 40, 30 }));
        return ui::BuildResult { root, nullptr, {} };
    });
    auto built = ui::InterfaceBuilders::shared().build("CountLabelHost");
    // The registry is shared between tests, so the entry goes before an assertion can end this
    // test early.
    ui::InterfaceBuilders::shared().remove("CountLabelHost");
    auto label = std::dynamic_pointer_cast<QVNumberOfCollabsLabel>(built.view->subviews().at(0));
    ASSERT_TRUE(label);
    EXPECT_FALSE(label->isEditable());
    EXPECT_FALSE(label->isBezeled());
    EXPECT_FALSE(label->drawsBackground());
    EXPECT_TRUE(std::dynamic_pointer_cast<QVNumberOfCollabsLabelCell>(label->cell()));
}

TEST(NumberOfCollabsLabelTest, DrawsItsNumberInsideAPlainBorderWithItsInsets)
{
    auto made = QVNumberOfCollabsLabel::create({ 0, 0, 40, 30 });
    auto& label = *made;
    auto cell = std::dynamic_pointer_cast<QVNumberOfCollabsLabelCell>(label.cell());
    ASSERT_TRUE(cell);
    ui::TextFieldCell plain;
    ui::Rect bounds { 0, 0, 40, 30 };
    // The insets are 3 on the left and right and 5 at the top and bottom, which turns 40 by 30
    // into 34 by 20 at (3, 5). The plain cell then adds its own insets to the expected value, so
    // the test does not depend on their size.
    EXPECT_EQ(cell->drawingRectForBounds(bounds), plain.drawingRectForBounds({ 3, 5, 34, 20 }));
    EXPECT_FALSE(label.isEditable());
    EXPECT_FALSE(label.isBezeled());
}

} // namespace
