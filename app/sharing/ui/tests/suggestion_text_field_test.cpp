#include <app/sharing/ui/suggestion_text_field.h>

#include "no_thumbnails.h"

#include <platform/ui/testing.h>
#include <platform/ui/window.h>

#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>
#include <json/json.h>

namespace ui = platform::ui;
namespace uit = platform::ui::testing;

namespace {

QVContact contact(int n)
{
    Json::Value json;
    json["name"] = "Anna " + std::to_string(n);
    json["email"] = "anna" + std::to_string(n) + "@x.com";
    json["id"] = n;
    return *QVContact::modelFromJSONDictionary(json);
}

// A count of 0 gives a list that is present but empty, which is not the same as the std::nullopt a
// test also sets.
std::vector<QVContact> contacts(int count)
{
    std::vector<QVContact> made;
    for (int n = 1; n <= count; ++n)
        made.push_back(contact(n));
    return made;
}

constexpr int Return = 36, Tab = 48, Down = 125, Up = 126;

class SuggestionTextFieldTest : public ::testing::support::VirtualClockTest {
protected:
    void SetUp() override
    {
        VirtualClockTest::SetUp();
        uit::resetUI();
        window = ui::Window::create({ 100, 100, 500, 400 });
        field = QVSuggestionTextField::create({ 50, 300, 300, 22 }, std::make_shared<NoThumbnails>());
        window->contentView()->addSubview(field);
        // A cancel that the field does not use travels up the responder chain and is counted here.
        window->contentView()->setActionHandler("cancelOperation:", [this](const std::shared_ptr<ui::Object>&) { ++cancelsBelow; });
        window->makeKeyAndOrderFront();
        window->makeFirstResponder(field);
    }
    void TearDown() override
    {
        field.reset();
        window.reset();
        uit::resetUI();
        VirtualClockTest::TearDown();
    }
    // Types the text and offers the matches, as the collaborators section does.
    void typeAndOffer(const std::string& text, int matches)
    {
        uit::typeText(text);
        // Set directly, so the list is there without a delay or a request to wait for.
        field->suggestions.setValue(contacts(matches));
    }
    long selectedRow() const { return field->autocompleteTableView()->selectedRow(); }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<QVSuggestionTextField> field;
    int cancelsBelow = 0;
};

TEST_F(SuggestionTextFieldTest, ThePopoverShowsAtMostFourRowsAndHidesWithoutMatches)
{
    // The heights come to 44 a row plus 5 above and 5 below: 1 × 44 + 10 = 54 and 4 × 44 + 10 =
    // 186. Seven matches stop at four rows and so give 186 too.
    struct Case {
        int matches;
        bool shown;
        double height;
    } cases[] = { { 7, true, 186 }, { 1, true, 54 }, { 4, true, 186 }, { 0, false, 0 } };
    // One field goes through all the cases, so an open list also has to shrink from seven to one,
    // grow to four and then hide.
    for (const auto& c : cases) {
        field->suggestions.setValue(contacts(c.matches));
        EXPECT_EQ(field->autocompletePopover()->isShown(), c.shown) << c.matches;
        if (!c.shown)
            continue;
        EXPECT_EQ(field->autocompletePopover()->contentSize(), (ui::Size { 306, c.height })) << c.matches;
        EXPECT_EQ(field->scrollView()->frame(), (ui::Rect { 5, 5, 296, c.height - 10 })) << c.matches;
        EXPECT_EQ(field->autocompleteTableView()->numberOfRows(), c.matches) << "more than four scroll";
        // Screen coordinates grow upwards, so the list's top edge is its maxY and meets the
        // field's lower edge, its minY.
        EXPECT_EQ(field->autocompletePopover()->window()->frame().maxY(), window->convertRectToScreen(field->frame()).minY())
            << "the list hangs under the field";
    }
    field->suggestions.setValue(std::nullopt);
    EXPECT_FALSE(field->autocompletePopover()->isShown()) << "none changes nothing";
    EXPECT_TRUE(window->isKeyWindow());
}

TEST_F(SuggestionTextFieldTest, TheArrowsMoveTheSelectionAndStayOnTheList)
{
    typeAndOffer("an", 3);
    // The rows are 0 to 2. Up takes 2, Down stays at 2, and three times Up goes to 1, to 0 and
    // stays at 0.
    uit::pressKeyCode(Up);
    EXPECT_EQ(selectedRow(), 2) << "up with nothing selected takes the last row";
    uit::pressKeyCode(Down);
    EXPECT_EQ(selectedRow(), 2) << "down on the last row stays there";
    uit::pressKeyCode(Up);
    uit::pressKeyCode(Up);
    uit::pressKeyCode(Up);
    EXPECT_EQ(selectedRow(), 0) << "up on the first row stays there";
    field->autocompleteTableView()->deselectAll();
    uit::pressKeyCode(Down);
    EXPECT_EQ(selectedRow(), 0) << "down with nothing selected takes the first row";
}

TEST_F(SuggestionTextFieldTest, ReturnAndTabTakeTheSelectedContactAndTypingDropsIt)
{
    for (int key : { Return, Tab }) {
        // The Tab pass follows the Return pass, so the address picked there is cleared and the
        // field given the keyboard again.
        field->setStringValue("");
        window->makeFirstResponder(field);
        typeAndOffer("an", 3);
        uit::pressKeyCode(key);
        EXPECT_FALSE(field->autocompletePopover()->isShown()) << "nothing selected: the list only closes";
        EXPECT_EQ(field->stringValue(), "an");
        EXPECT_FALSE(field->selectedContact.value());

        // The key has just closed the list, so it is offered anew. Down twice then goes to row 0
        // and row 1, the second contact.
        field->suggestions.setValue(contacts(3));
        uit::pressKeyCode(Down);
        uit::pressKeyCode(Down);
        uit::pressKeyCode(key);
        EXPECT_FALSE(field->autocompletePopover()->isShown());
        EXPECT_EQ(field->stringValue(), "anna2@x.com") << key;
        ASSERT_TRUE(field->selectedContact.value()) << key;
        EXPECT_EQ(field->selectedContact.value()->email(), "anna2@x.com");
    }
    window->makeFirstResponder(field);
    uit::pressKeyCode(51); // Delete
    EXPECT_FALSE(field->selectedContact.value()) << "an edit away from the address drops the pick";
    uit::typeText("m");
    EXPECT_FALSE(field->selectedContact.value()) << "typing the address back does not pick again";
}

TEST_F(SuggestionTextFieldTest, AClickOnARowPicksIt)
{
    typeAndOffer("an", 2);
    auto table = field->autocompleteTableView();
    // The popover has a window of its own, so the click goes to that window, at a point converted
    // to its coordinates.
    uit::clickAtWindowPoint(field->autocompletePopover()->window(),
        table->convertPointToView({ 20, table->rectOfRow(1).midY() }, nullptr));
    ASSERT_TRUE(field->selectedContact.value());
    EXPECT_EQ(field->selectedContact.value()->email(), "anna2@x.com");
    EXPECT_FALSE(field->autocompletePopover()->isShown());
}

TEST_F(SuggestionTextFieldTest, EscapeClosesTheListFirstAndThenReachesTheNextResponder)
{
    typeAndOffer("an", 2);
    // The list uses up the first Escape, so the count stays at 0. With the list closed, the second
    // one passes through the field.
    uit::pressKey("\033");
    EXPECT_FALSE(field->autocompletePopover()->isShown());
    EXPECT_EQ(cancelsBelow, 0);
    uit::pressKey("\033");
    EXPECT_EQ(cancelsBelow, 1);
}

} // namespace
