/*
 * Types texts into the dialog for joining a presentation and checks when Join becomes available
 * and what reaches the event handler. dialogWithTyped() gives each dialog the fixture's one
 * handler, shows the window and types through the focused field, so the text takes the path of
 * real key presses. The handler's records add up over the dialogs of a test unless the test clears
 * them.
 */
#include <app/sharing/ui/open_present_link_window.h>

#include <platform/ui/testing.h>
#include <platform/ui/window.h>
#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ui = platform::ui;
namespace uit = platform::ui::testing;

namespace {

struct Join {
    std::string text, oid, authKey;
};

// Keeps the arguments of a join in the order they are passed, so a swapped oid and key would show.
class RecordingHandler final : public OpenPresentLinkWindowEventHandler {
public:
    void openPresentLinkWindowDidCancel(OpenPresentLinkWindowController&) override { ++cancels; }
    void openPresentLinkWindowWillJoinPresentationWith(OpenPresentLinkWindowController&, const std::string& text, const std::string& oid,
        const std::string& authKey) override
    {
        joins.push_back({ text, oid, authKey });
    }
    int cancels = 0;
    std::vector<Join> joins;
};

class OpenPresentLinkWindowTest : public ::testing::Test {
protected:
    void SetUp() override { uit::resetUI(); }
    void TearDown() override { uit::resetUI(); }

    // A shown dialog of the web host "kevra.example" with `text` typed into its link field.
    std::shared_ptr<OpenPresentLinkWindowController> dialogWithTyped(const std::string& text)
    {
        auto dialog = std::make_shared<OpenPresentLinkWindowController>("kevra.example");
        dialog->eventHandler = handler;
        auto window = dialog->window();
        window->makeKeyAndOrderFront();
        // Typed keys go to the first responder, so the link field must have the focus before
        // typeText().
        window->makeFirstResponder(dialog->outlets().openLinkTextField);
        uit::typeText(text);
        return dialog;
    }

    std::shared_ptr<RecordingHandler> handler = std::make_shared<RecordingHandler>();
};

TEST_F(OpenPresentLinkWindowTest, JoinFollowsTheLinkInTheFieldAndHandsOverTheKevraAndKey)
{
    struct Case {
        const char* text;
        const char* oid; // none: Join stays disabled
        const char* authKey;
    };
    const Case cases[] = {
        { "https://kevra.example/abc/present?auth_key=K", "abc", "K" },
        { "https://kevra.example/abc/present/?auth_key=K", "abc", "K" },
        { "https://kevra.example/abc/presentx/more?auth_key=K", "abc", "K" },
        { "https://kevra.example/abc/present?auth_key=K&lang=en", "abc", "K" },
        { "See https://kevra.example/a-1/present?auth_key=k_2 soon", "a-1", "k_2" },
        { "https://kevra.example/abc/view?auth_key=K", nullptr, nullptr },
        { "https://kevra.example/abc/present?auth_key=", nullptr, nullptr },
        { "https://KEVRA.EXAMPLE/abc/present?auth_key=K", nullptr, nullptr },
        { "http://kevra.example/abc/present?auth_key=K", nullptr, nullptr },
        { "https://other.example/abc/present?auth_key=K", nullptr, nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The handler is shared by all rounds, so the joins of the round before must go for the
        // size check to hold.
        handler->joins.clear();
        auto dialog = dialogWithTyped(c.text);
        auto& o = dialog->outlets();
        EXPECT_EQ(o.openLinkTextField->stringValue(), c.text);
        EXPECT_EQ(o.joinButton->isEnabled(), c.oid != nullptr);
        // Joining a text without the link form does nothing, even when asked directly.
        dialog->joinButtonClicked();
        if (!c.oid) {
            EXPECT_TRUE(handler->joins.empty());
            continue;
        }
        ASSERT_EQ(handler->joins.size(), 1u);
        EXPECT_EQ(handler->joins[0].text, c.text);
        EXPECT_EQ(handler->joins[0].oid, c.oid);
        EXPECT_EQ(handler->joins[0].authKey, c.authKey);
        // The count is not cleared between rounds, so from the second round on this also shows
        // that close() on an earlier dialog was not reported as a cancel.
        EXPECT_EQ(handler->cancels, 0);
        dialog->window()->close();
    }
}

// The key in the typed link is the single letter K, so deleting from the end soon breaks the link
// form and Join must follow. A second dialog, with nothing typed, shows the state before any edit.
TEST_F(OpenPresentLinkWindowTest, TheDialogStartsWithItsTextsAndJoinDisabledAndEditingBackToNoLinkDisablesJoinAgain)
{
    auto dialog = dialogWithTyped("https://kevra.example/abc/present?auth_key=K");
    auto& o = dialog->outlets();
    EXPECT_EQ(dialog->window()->title(), "Join a presentation");
    EXPECT_EQ(o.titleTextField->stringValue(), "Join a presentation");
    EXPECT_FALSE(o.descriptionTextField->stringValue().empty());
    EXPECT_EQ(o.joinButton->title(), "Join");
    EXPECT_EQ(o.cancelButton->title(), "Cancel");
    EXPECT_TRUE(o.joinButton->isEnabled());
    for (int i = 0; i < 3; ++i)
        uit::pressKey("\b"); // back to "auth_key="
    EXPECT_FALSE(o.joinButton->isEnabled());

    auto fresh = std::make_shared<OpenPresentLinkWindowController>("kevra.example");
    fresh->window();
    EXPECT_FALSE(fresh->outlets().joinButton->isEnabled());
    EXPECT_TRUE(fresh->outlets().openLinkTextField->stringValue().empty());
}

TEST_F(OpenPresentLinkWindowTest, CancelAndTheCloseButtonBothTellTheHandlerOnce)
{
    auto dialog = dialogWithTyped("https://kevra.example/abc/present?auth_key=K");
    uit::click(*dialog->outlets().cancelButton);
    // Exactly 1 here means that the click was not reported a second time by the window going away.
    EXPECT_EQ(handler->cancels, 1);

    // This dialog reports to the same handler, so its one cancel brings the count to 2.
    auto closed = dialogWithTyped("");
    closed->window()->performClose();
    EXPECT_EQ(handler->cancels, 2);
    EXPECT_TRUE(handler->joins.empty());
}

} // namespace
