#include "application_fixture.h"

#include <app/application/open_present_link_controller.h>
#include <app/application/service_keys.h>
#include <app/library/kevra.h>

#include <platform/dispatch/queue.h>
#include <platform/ui/application.h>
#include <platform/ui/testing.h>

#include <testing/foundation/log_capture.h>

#include <gtest/gtest.h>

namespace ui = platform::ui;
namespace uit = platform::ui::testing;

namespace {

constexpr const char* kKey = "s3cr3t-Key";

class RecordingDelegate final : public OpenPresentLinkDelegate {
public:
    void openPresentLinkDidCancel(OpenPresentLinkController&) override { ++cancels; }
    void openPresentLinkDidStartJoiningPresentationFor(OpenPresentLinkController& controller, const std::shared_ptr<const QVKevra>& kevra) override
    {
        joined.push_back(kevra);
        wasActive = controller.isActive();
    }
    int cancels = 0;
    std::vector<std::shared_ptr<const QVKevra>> joined;
    bool wasActive = true;
};

// The join flow as the application graph makes it, with the web host "127.0.0.1": guest
// downloads are started for real and fail.
class OpenPresentLinkControllerTest : public application_test::UnreachableGraphTest {
protected:
    void SetUp() override
    {
        UnreachableGraphTest::SetUp();
        downloader = DIContainer::resolveObjectForType<QVGuestKevraDownloader>().as<QVGuestKevraDownloader>();
        flow = DIContainer::resolveObjectForType<OpenPresentLinkController>().as<OpenPresentLinkController>();
        flow->setDelegate(delegate);
        observer = ui::Application::shared()->addModalObserver([this](const std::shared_ptr<ui::Window>& window) {
            shown.push_back(window);
            // Once the session runs: the user's part.
            if (userActs)
                platform::dispatch::mainQueue()->async([this, act = std::exchange(userActs, nullptr)] { act(); });
        });
    }
    void TearDown() override
    {
        ui::Application::shared()->removeModalObserver(observer);
        testing::support::drainMain();
        flow.reset();
        UnreachableGraphTest::TearDown();
    }
    void type(const std::string& text)
    {
        auto& o = flow->dialogController()->outlets();
        flow->dialogController()->window()->makeFirstResponder(o.openLinkTextField);
        uit::typeText(text);
    }

    std::shared_ptr<QVGuestKevraDownloader> downloader;
    std::shared_ptr<OpenPresentLinkController> flow;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<ui::Object> observer;
    std::vector<std::shared_ptr<ui::Window>> shown;
    std::function<void()> userActs;
};

TEST_F(OpenPresentLinkControllerTest, JoiningEndsTheDialogAndHandsTheDelegateTheGuestKevraWhoseKeyNeverReachesALogLine)
{
    LeveledLogCapture leveled;
    DiagnosticLogRecorder::shared().start();
    userActs = [this] {
        type(std::string("https://127.0.0.1/abc/present?auth_key=") + kKey + "&lang=en");
        EXPECT_TRUE(flow->isActive());
        uit::click(*flow->dialogController()->outlets().joinButton);
    };
    flow->start();

    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], flow->dialogController()->window());
    EXPECT_FALSE(flow->isActive());
    EXPECT_FALSE(ui::Application::shared()->modalWindow());
    EXPECT_FALSE(shown[0]->isVisible());
    EXPECT_EQ(delegate->cancels, 0);
    ASSERT_EQ(delegate->joined.size(), 1u);
    EXPECT_FALSE(delegate->wasActive) << "the dialog ends before the delegate hears of the join";
    auto kevra = delegate->joined[0];
    ASSERT_TRUE(kevra && kevra->descriptor());
    EXPECT_EQ(kevra->descriptor()->oid(), std::optional<std::string>("abc"));
    auto localID = *kevra->descriptor()->localID();
    EXPECT_EQ(downloader->authKeyForLocalID(localID), std::optional<std::string>(kKey));

    // The download runs against a host that does not answer, and gives up.
    // A loaded machine can take seconds over the refused connections and the stage retries.
    ASSERT_TRUE(testing::support::runMainUntil([&] {
        auto now = downloader->kevraForLocalID(localID);
        return now && now->syncState() == QVKevraSyncStateIdle;
    }, platform::dispatch::seconds(30))) << "sync state " << (downloader->kevraForLocalID(localID) ? static_cast<int>(downloader->kevraForLocalID(localID)->syncState()) : -1);
    testing::support::drainMain();
    auto records = DiagnosticLogRecorder::shared().stop();
    auto lines = leveled.lines();
    EXPECT_FALSE(records.empty() && lines.empty()) << "the failed download was logged";
    for (const auto& record : records)
        EXPECT_EQ(record.text.find(kKey), std::string::npos) << record.text;
    for (const auto& line : lines)
        EXPECT_EQ(line.text.find(kKey), std::string::npos) << line.text;
}

TEST_F(OpenPresentLinkControllerTest, CancelAndTheCloseButtonEndTheDialogAndTellTheDelegate)
{
    struct Case {
        const char* name;
        std::function<void(OpenPresentLinkController&)> leave;
    };
    const Case cases[] = {
        { "cancel button", [](OpenPresentLinkController& f) { uit::click(*f.dialogController()->outlets().cancelButton); } },
        { "close button", [](OpenPresentLinkController& f) { f.dialogController()->window()->performClose(); } },
    };
    int expected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        userActs = [this, &c] {
            type("https://127.0.0.1/abc/present?auth_key=K");
            c.leave(*flow);
        };
        flow->start();
        EXPECT_EQ(delegate->cancels, ++expected);
        EXPECT_TRUE(delegate->joined.empty());
        EXPECT_FALSE(flow->isActive());
        EXPECT_FALSE(ui::Application::shared()->modalWindow());
    }
    EXPECT_EQ(shown.size(), 2u);
}

TEST_F(OpenPresentLinkControllerTest, ASecondStartWhileTheDialogIsUpBringsItForward)
{
    userActs = [this] {
        auto other = ui::Window::create({ 0, 0, 100, 100 });
        other->makeKeyAndOrderFront();
        flow->start();
        EXPECT_EQ(ui::Application::shared()->keyWindow(), flow->dialogController()->window());
        EXPECT_TRUE(flow->isActive());
        uit::click(*flow->dialogController()->outlets().cancelButton);
    };
    flow->start();
    EXPECT_EQ(shown.size(), 1u) << "one modal session";
    EXPECT_EQ(delegate->cancels, 1);
}

TEST_F(OpenPresentLinkControllerTest, EachResolutionIsANewFlowWithAFreshDialog)
{
    auto other = DIContainer::resolveObjectForType<OpenPresentLinkController>().as<OpenPresentLinkController>();
    EXPECT_NE(other, flow);
    EXPECT_NE(other->dialogController(), flow->dialogController());
    EXPECT_FALSE(other->isActive());
    EXPECT_FALSE(other->delegate());
}

} // namespace
