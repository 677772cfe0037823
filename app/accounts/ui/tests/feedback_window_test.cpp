#include <testing/foundation/service_fixture.h>
#include <testing/foundation/test_login_manager.h>

#include <app/accounts/ui/feedback_window_controller.h>

#include <app/foundation/environment/system_info.h>

#include <platform/ui/testing.h>
#include <platform/ui/window.h>

namespace ui = platform::ui;
using testing::service::CannedAnswer;

namespace {

constexpr const char* kFeedbackPath = "/support/api/desktop-feedback";

class FeedbackWindowTest : public ServiceStackTest {
protected:
    void SetUp() override
    {
        ui::testing::resetUI();
        desk = std::make_shared<testing::service::FeedbackDesk>();
        startService({ testing::service::feedbackRoutes(desk) });
        auto systemInfo = std::make_shared<QVOSXSystemInfo>(
            platform::foundation::PropertyDictionary { { "ProductVersion", std::string("12.4") } }, platform::foundation::PropertyDictionary {}, nullptr);
        feedback = QVFeedbackService::create(systemInfo, std::make_shared<TestLoginManager>(), session, *host);
        parent = ui::Window::create({ 0, 0, 800, 600 });
        parent->makeKeyAndOrderFront();
        controller = QVFeedbackWindowController::create(feedback);
        parent->beginSheet(controller->window(), [this](long code) {
            returnCodes.push_back(code);
            controller->window()->close();
        });
        advance(0);
    }
    void TearDown() override
    {
        testing::support::runMainUntil([&] { return httpManager->tasks().empty(); });
        controller.reset();
        parent.reset();
        ui::testing::resetUI();
        ServiceStackTest::TearDown();
    }
    std::vector<std::string> sentBodies() const
    {
        std::vector<std::string> bodies;
        for (const auto& request : service->requests())
            if (request.path == kFeedbackPath)
                bodies.push_back(request.body);
        return bodies;
    }
    void type(const std::string& text) { controller->outlets().contentTextView->insertText(text); }

    std::shared_ptr<testing::service::FeedbackDesk> desk;
    std::shared_ptr<QVFeedbackService> feedback;
    std::shared_ptr<ui::Window> parent;
    std::shared_ptr<QVFeedbackWindowController> controller;
    std::vector<long> returnCodes;
};

TEST_F(FeedbackWindowTest, BlankTextCannotBeSent)
{
    auto& o = controller->outlets();
    EXPECT_FALSE(o.sendButton->isEnabled());
    type("  \n\t \n");
    advance(0);
    EXPECT_FALSE(o.sendButton->isEnabled());
    type("x");
    advance(0);
    EXPECT_TRUE(o.sendButton->isEnabled());
    EXPECT_EQ(o.contentTextView->textContainerInset(), (ui::Size { 20, 20 }));
}

// The sheet shows with the keyboard in its text box: what is typed at once, without a click,
// is the message, and Send becomes possible.
TEST_F(FeedbackWindowTest, TypingAtOnceGoesIntoTheTextBox)
{
    auto& o = controller->outlets();
    EXPECT_EQ(controller->window()->firstResponder(), std::static_pointer_cast<ui::Responder>(o.contentTextView));
    ui::testing::typeText("Typed at once");
    advance(0);
    EXPECT_EQ(o.contentTextView->string(), "Typed at once");
    EXPECT_TRUE(o.sendButton->isEnabled());
}

TEST_F(FeedbackWindowTest, SendsTheTextAsWrittenThenCloses)
{
    auto& o = controller->outlets();
    type("  The zoom is lovely.\n");
    advance(0);
    ui::testing::click(*o.sendButton);
    EXPECT_FALSE(o.contentTextView->isEditable()) << "nothing is editable while sending";
    EXPECT_FALSE(o.sendButton->isEnabled());
    EXPECT_TRUE(ui::testing::findByIdentifier(controller->window(), "progressPie"));
    ASSERT_TRUE(testing::support::runMainUntil([&] { return !returnCodes.empty(); }));
    EXPECT_EQ(returnCodes, std::vector<long> { 1 });
    auto bodies = sentBodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_NE(bodies[0].find("%0A%0A%20%20The%20zoom%20is%20lovely.%0A&"), std::string::npos) << bodies[0];
}

// A message has lines: Return makes a new one in the text box and sends nothing; Ctrl+Return,
// like a click on Send, sends the message.
TEST_F(FeedbackWindowTest, ReturnMakesANewLineAndCtrlReturnSends)
{
    auto& o = controller->outlets();
    ui::testing::typeText("First line");
    ui::testing::pressKeyCode(ui::KeyCode::Return);
    ui::testing::typeText("second line");
    advance(0);
    EXPECT_EQ(o.contentTextView->string(), "First line\nsecond line");
    EXPECT_TRUE(returnCodes.empty()) << "Return closed the sheet";
    EXPECT_TRUE(o.contentTextView->isEditable()) << "Return started sending";
    EXPECT_TRUE(sentBodies().empty());
    ui::testing::pressKeyCode(ui::KeyCode::Return, ui::ModifierFlags::Control);
    ASSERT_TRUE(testing::support::runMainUntil([&] { return !returnCodes.empty(); }));
    auto bodies = sentBodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_NE(bodies[0].find("First%20line%0Asecond%20line"), std::string::npos) << bodies[0];
}

TEST_F(FeedbackWindowTest, EscapeClosesWithoutSending)
{
    type("Never mind");
    advance(0);
    ui::testing::pressKey("\033");
    advance(0);
    EXPECT_EQ(returnCodes, std::vector<long> { 1 });
    EXPECT_TRUE(sentBodies().empty());
}

TEST_F(FeedbackWindowTest, AFailedSendKeepsTheSheetAndTheText)
{
    desk->setAnswer(CannedAnswer { 500, R"({"status":"ERROR"})" });
    auto& o = controller->outlets();
    type("Please keep this");
    advance(0);
    ui::testing::click(*o.sendButton);
    ASSERT_TRUE(testing::support::runMainUntil([&] { return !o.failureLabel->isHidden(); }));
    EXPECT_TRUE(returnCodes.empty()) << "the sheet stays open";
    EXPECT_EQ(o.contentTextView->string(), "Please keep this");
    EXPECT_TRUE(o.contentTextView->isEditable());
    EXPECT_FALSE(ui::testing::findByIdentifier(controller->window(), "progressPie"));
    EXPECT_TRUE(o.sendButton->isEnabled()) << "and may be sent again";
    EXPECT_FALSE(o.failureLabel->stringValue().empty());
}

} // namespace
