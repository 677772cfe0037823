/*
 * Drives the login screen in a real window with typed keys and clicks, then checks what shows on
 * it. The fixture supplies the view model, service and clock; present() puts a controller, a
 * router and a recording delegate around them, and a test then acts and polls. Two clocks run side
 * by side: the service answers in real time, while fades and window growth move only with
 * advance(). A test that waits on just one of them can stall or read a half-finished animation,
 * which is why settle() drives both.
 */
#include "login_fixture.h"

#include <app/accounts/ui/login_router.h>
#include <app/accounts/ui/login_view_controller.h>

#include <app/foundation/ui/window_geometry.h>

#include <platform/reactive/notification_center.h>
#include <platform/ui/image.h>
#include <platform/ui/layer.h>
#include <platform/ui/notification_center.h>
#include <platform/ui/testing.h>
#include <platform/ui/window.h>

#include <filesystem>

namespace ui = platform::ui;

namespace {

constexpr const char* kLoginPath = "/api/v2/auth/login/";

class RecordingRouterDelegate final : public QVQDLoginRouterDelegate {
public:
    void loginRouterDidLogIn(QVQDLoginRouterProtocol&) override
    {
        ++signIns;
        ++*heard;
    }
    int signIns = 0;
    // Outlives the delegate, so a test can tell that a gone delegate heard nothing.
    std::shared_ptr<int> heard = std::make_shared<int>(0);
};

// The Brio edition offers no Facebook sign-in.
class BrioLoginViewController final : public QVLoginViewController {
public:
    using QVLoginViewController::QVLoginViewController;
    // Gets into a test through present<BrioLoginViewController>(); nothing else about the
    // controller differs.
    bool isAlternateLoginEnabled() const override { return false; }
};

class LoginScreenTest : public LoginViewModelFixture {
protected:
    void SetUp() override
    {
        ui::testing::resetUI();
        LoginViewModelFixture::SetUp();
        // Starts resizable and at 700 by 500, so the fixed 330 by 468 that the tests expect can
        // only come from presenting the login screen.
        window = ui::Window::create({ 100, 100, 700, 500 }, ui::WindowStyleMask::Titled | ui::WindowStyleMask::Resizable);
        window->makeKeyAndOrderFront();
    }
    void TearDown() override
    {
        // The router, controller and window go before the base tear-down, so the screen no longer
        // refers to the view model when the fixture takes its own parts down.
        router.reset();
        controller.reset();
        window.reset();
        ui::testing::resetUI();
        LoginViewModelFixture::TearDown();
    }
    // The window has to be set before presentLoginScreen(), which does nothing without one. The
    // second of virtual time and the layout pass bring the screen to rest, so a test starts from
    // settled positions.
    template <typename Controller = QVLoginViewController>
    void present()
    {
        controller = std::make_shared<Controller>(viewModel, std::make_shared<QVOSXPreferencesController>(panes));
        router = QDLoginRouter::create(controller);
        router->setWindow(window);
        router->setDelegate(delegate);
        router->presentLoginScreen();
        advance(1);
        window->layoutIfNeeded();
    }
    // The service answers in real time, the animations run on the virtual clock.
    bool settle(const std::function<bool()>& until)
    {
        // Each round waits up to 20 ms of real time and adds 0.1 s of virtual time, so 200 rounds
        // allow about 4 real seconds and 20 virtual ones. A condition that needs both an answer
        // and a finished fade can thus come true.
        for (int i = 0; i < 200; ++i) {
            if (until())
                return true;
            testing::support::runMainUntil(until, std::chrono::milliseconds(20));
            advance(0.1);
        }
        // One more look, because the last round's advance may have met the condition after the
        // loop's final check.
        return until();
    }
    int signInRequests() const
    {
        int count = 0;
        for (const auto& request : service->requests())
            count += request.path == kLoginPath;
        return count;
    }
    // Dereferences the controller, so it may be called only after a test has presented one.
    QVLoginViewController::Outlets& o() { return controller->outlets(); }

    std::shared_ptr<ui::Window> window;
    // Shared with the preferences controller made in present(), so a test can read which panes the
    // screen asked for.
    std::shared_ptr<platform::system::RecordingSettingsPaneOpener> panes = std::make_shared<platform::system::RecordingSettingsPaneOpener>();
    std::shared_ptr<RecordingRouterDelegate> delegate = std::make_shared<RecordingRouterDelegate>();
    std::shared_ptr<QVLoginViewController> controller;
    std::shared_ptr<QDLoginRouter> router;
};

TEST_F(LoginScreenTest, ReturnSignsInThenTheWindowGrowsToTheDashboard)
{
    present();
    EXPECT_EQ(window->contentSize(), (ui::Size { 330, 468 }));
    EXPECT_FALSE(window->isResizable());
    // Keyboard focus sits in the field's editor, not in the field itself. With the focus already
    // there, the typing below needs no click first.
    EXPECT_EQ(window->firstResponder(), o().usernameField->currentEditor());
    ui::testing::typeText("ada@example.com");
    ui::testing::pressKey("\t");
    ui::testing::typeText("s3cret");
    EXPECT_EQ(viewModel->password().value(), "s3cret");
    ui::testing::pressKey("\r");
    // Checked with no waiting after Return, so the spinner must appear while the key press is
    // being handled.
    EXPECT_FALSE(o().progressIndicator->isHidden());
    ASSERT_TRUE(settle([&] { return delegate->signIns > 0; }));
    EXPECT_EQ(delegate->signIns, 1);
    EXPECT_EQ(signInRequests(), 1);
    EXPECT_FALSE(viewModel->password().value()) << "the password goes once signed in";
    EXPECT_TRUE(window->isResizable());
    // The window grows by animation, so its size is read only after more virtual time.
    advance(2);
    EXPECT_EQ(window->contentSize(), qv_minimumDashboardSize());
    EXPECT_EQ(qv_minimumDashboardSize().width, 1100);
}

TEST_F(LoginScreenTest, ReturnWithoutAPasswordDoesNothingButMarkTheField)
{
    present();
    ui::testing::typeText("ada@example.com");
    ui::testing::pressKey("\t");
    // Tab has only just moved into the password field. An empty field gets its mark once it has
    // been left, and here the Return below does that.
    EXPECT_TRUE(o().passwordInvalidIcon->isHidden());
    ui::testing::pressKey("\r");
    advance(1);
    EXPECT_EQ(signInRequests(), 0);
    EXPECT_FALSE(o().passwordInvalidIcon->isHidden()) << "the field was left once";
    EXPECT_TRUE(o().usernameInvalidIcon->isHidden());
    // With no valid password the form offers Facebook instead of the password sign-in, so exactly
    // one of the two buttons is enabled.
    EXPECT_TRUE(o().facebookLogInButton->isEnabled());
    EXPECT_FALSE(o().logInButton->isEnabled());
}

TEST_F(LoginScreenTest, AFailureShowsItsTextAndTheFormComesBack)
{
    present();
    ui::testing::typeText("ada@example.com");
    ui::testing::pressKey("\t");
    ui::testing::typeText("wrong");
    ui::testing::pressKey("\r");
    // The text and the end of the attempt reach the screen from the sign-in's own thread.
    ASSERT_TRUE(settle([&] { return !o().failureLabel->stringValue().empty() && o().progressIndicator->isHidden(); }));
    EXPECT_EQ(o().failureLabel->stringValue(), failureText("invalidCredentials"));
    // presentationOpacity() is the value on screen in mid-fade, so the fade-in gets a second to
    // reach 1.0.
    advance(1);
    EXPECT_DOUBLE_EQ(o().formContainerView->layer()->presentationOpacity(), 1.0);
    EXPECT_TRUE(o().usernameField->isEnabled());
    EXPECT_EQ(delegate->signIns, 0);
}

// Escape ends a sign-in the service does not answer: the spinner goes, the form comes back
// with the keyboard in it, and nothing is shown or reported. Without one under way it does nothing.
class UnansweredLoginScreenTest : public LoginScreenTest {
protected:
    void SetUp() override
    {
        // Made before the base SetUp so that it is in place while the fixture sets itself up.
        loginGate = std::make_shared<testing::service::RouteGate>();
        LoginScreenTest::SetUp();
    }
};

TEST_F(UnansweredLoginScreenTest, EscapeEndsTheWait)
{
    present();
    ui::testing::pressKey(ui::KeyCharacters::Escape);
    advance(1);
    EXPECT_TRUE(o().progressIndicator->isHidden());
    EXPECT_EQ(window->firstResponder(), o().usernameField->currentEditor()) << "Escape with nothing under way changes nothing";

    // The gate holds only requests for the login path. Waiting for isHolding() below makes Escape
    // arrive while the service has the request, not before it was sent.
    loginGate->arm(testing::service::RouteGate::Hold::beforeActing, [](const httplib::Request& request) { return request.path == kLoginPath; });
    ui::testing::typeText("ada@example.com");
    ui::testing::pressKey("\t");
    ui::testing::typeText("s3cret");
    ui::testing::pressKey("\r");
    ASSERT_TRUE(settle([&] { return loginGate->isHolding(); }));
    EXPECT_FALSE(o().progressIndicator->isHidden());
    EXPECT_FALSE(o().usernameField->isEnabled());

    ui::testing::pressKey(ui::KeyCharacters::Escape);
    ASSERT_TRUE(settle([&] { return o().progressIndicator->isHidden() && o().usernameField->isEnabled(); }));
    // The form coming back does not prove that the request ended; an empty task list does.
    EXPECT_TRUE(testing::support::runMainUntil([&] { return httpManager->tasks().empty(); })) << "the request is cancelled";
    advance(1);
    EXPECT_DOUBLE_EQ(o().formContainerView->layer()->presentationOpacity(), 1.0);
    EXPECT_TRUE(o().passwordField->isEnabled());
    EXPECT_EQ(o().failureLabel->stringValue(), "");
    EXPECT_EQ(window->firstResponder(), o().usernameField->currentEditor());
    EXPECT_EQ(delegate->signIns, 0);

    // Nothing is typed again: the fields kept their text through the cancel, so Return alone is
    // enough to sign in.
    loginGate->release();
    ui::testing::pressKey("\r");
    ASSERT_TRUE(settle([&] { return delegate->signIns > 0; })) << "the form signs in again";
}

TEST_F(LoginScreenTest, FacebookFailureOpensTheSettingsPaneItNames)
{
    // With access refused, the failure names "com.apple.preference.security#0", which reaches the
    // opener split into the pane and the number 0.
    accountStore->setAccess({ false, std::nullopt });
    present();
    ui::testing::click(*o().facebookLogInButton);
    ASSERT_TRUE(settle([&] { return !panes->requests().empty(); }));
    EXPECT_EQ(panes->requests(), (std::vector<platform::system::RecordingSettingsPaneOpener::Request> { { "com.apple.preference.security", 0 } }));
    EXPECT_TRUE(o().progressIndicator->isHidden()) << "the Facebook sign-in does not fade the form";
}

TEST_F(LoginScreenTest, PaneReferencesSplitAtTheHash)
{
    // The text before the hash is the pane and the number after it the second value: "#12" gives
    // 12, and a reference without a hash gives -1.
    QVOSXPreferencesController preferences(panes);
    preferences.openPreferencePaneReference("com.apple.preferences.internetaccounts");
    preferences.openPreferencePaneReference("com.apple.preference.security#0");
    preferences.openPreferencePaneReference("com.apple.preference.security#12");
    EXPECT_EQ(panes->requests(), (std::vector<platform::system::RecordingSettingsPaneOpener::Request> {
                                     { "com.apple.preferences.internetaccounts", -1 },
                                     { "com.apple.preference.security", 0 },
                                     { "com.apple.preference.security", 12 } }));
}

TEST_F(LoginScreenTest, LeavesFullScreenBeforeTakingTheLoginSizeAndOnlyOnce)
{
    window->toggleFullScreen();
    advance(0);
    ASSERT_TRUE(window->isFullScreen());
    // Stays empty unless the exit notification arrives during present(), so a value shows that
    // presenting made the window leave full screen.
    std::optional<ui::Size> sizeWhenLeft;
    auto watching = platform::reactive::NotificationCenter::defaultCenter()
                        ->notifications(ui::notifications::WindowDidExitFullScreen)
                        .subscribe([&](const platform::reactive::Notification&) { sizeWhenLeft = window->contentSize(); });
    present();
    watching.dispose();
    EXPECT_FALSE(window->isFullScreen());
    ASSERT_TRUE(sizeWhenLeft);
    EXPECT_EQ(window->contentSize(), (ui::Size { 330, 468 }));

    // 500 by 500 is not the login size, so an exit handler still listening from present() would
    // show itself by shrinking the window to 330 by 468.
    window->setContentSize({ 500, 500 });
    window->toggleFullScreen();
    advance(0);
    window->toggleFullScreen();
    advance(0);
    EXPECT_EQ(window->contentSize(), (ui::Size { 500, 500 })) << "a later exit does not resize";
}

TEST_F(LoginScreenTest, TheBrioEditionHidesTheFacebookSignIn)
{
    present<BrioLoginViewController>();
    EXPECT_TRUE(o().facebookLogInButton->isHidden());
    EXPECT_TRUE(o().alternativeLoginsLabel->isHidden());
    EXPECT_TRUE(o().loginSeparatorLine->isHidden());
    EXPECT_FALSE(o().bottomSeparatorLine->isHidden());
}

TEST_F(LoginScreenTest, TwoQuickFadesEndAtTheLastTarget)
{
    present();
    advance(1);
    auto& animator = *controller->loginAnimator();
    animator.animateFadeOut();
    advance(0.1);
    // A tenth of a second in, the fade must be under way but unfinished. The fade-in is then
    // compared with this value before any time passes, so a jump to 0 or 1 would show.
    double halfway = o().logo->layer()->presentationOpacity();
    EXPECT_GT(halfway, 0.0);
    EXPECT_LT(halfway, 1.0);
    animator.animateFadeIn();
    EXPECT_NEAR(o().logo->layer()->presentationOpacity(), halfway, 1e-9) << "the second fade starts where the first stood";
    advance(1);
    EXPECT_DOUBLE_EQ(o().logo->layer()->presentationOpacity(), 1.0);
    EXPECT_DOUBLE_EQ(o().formContainerView->layer()->presentationOpacity(), 1.0);
    EXPECT_FALSE(o().logo->layer()->animationForKey(QVLoginAnimator::kFadeAnimationKey));
}

TEST_F(LoginScreenTest, PresentingTwiceLeavesOneLoginView)
{
    present();
    router->presentLoginScreen();
    advance(0);
    // Counts how often the controller's view is among the subviews; a second presenting that added
    // it again would give 2.
    int loginViews = 0;
    for (const auto& subview : window->contentView()->subviews())
        loginViews += subview == controller->view();
    EXPECT_EQ(loginViews, 1);
    router->dismissLoginScreen();
    advance(0);
    EXPECT_FALSE(controller->view()->window());
    router->dismissLoginScreen();
    advance(0);
    EXPECT_FALSE(controller->view()->superview()) << "dismissing a view in no window does nothing";
}

TEST_F(LoginScreenTest, PresentingWithoutAWindowDoesNothing)
{
    // Wired by hand because present() would set the window. The view must stay unloaded as well,
    // so presenting has to give up before it touches the view.
    controller = QVLoginViewController::create(viewModel, std::make_shared<QVOSXPreferencesController>(panes));
    router = QDLoginRouter::create(controller);
    auto frame = window->frame();
    router->presentLoginScreen();
    advance(0);
    EXPECT_EQ(window->frame(), frame);
    EXPECT_FALSE(controller->isViewLoaded());
}

TEST_F(LoginScreenTest, ASignInReportedAfterTheDelegateWentIsDropped)
{
    present();
    // Calls the controller's delegate directly, the way a finished sign-in is passed on, so no
    // service is involved.
    controller->delegate()->loginViewControllerDidLogIn(*controller);
    advance(1);
    // This copy keeps the counter alive once the delegate that owns the other reference is gone.
    auto heard = delegate->heard;
    ASSERT_EQ(*heard, 1) << "a delegate that is there hears the sign-in";
    std::weak_ptr<RecordingRouterDelegate> gone = delegate;
    delegate.reset();
    ASSERT_TRUE(gone.expired()) << "the router must not keep its delegate";
    controller->delegate()->loginViewControllerDidLogIn(*controller);
    advance(1);
    EXPECT_EQ(*heard, 1);
}

TEST_F(LoginScreenTest, LooksAsDrawnBefore)
{
    present();
    advance(1);
    auto image = window->renderToImage();
    ASSERT_TRUE(image);
    auto reference = std::filesystem::path(KEVRA_TEST_DATA_DIR) / "login_view.png";
    // With the variable set, the picture is written first and then read back, so that run compares
    // the image with itself. Other runs compare with the stored file and allow under one percent
    // of difference.
    if (std::getenv("KEVRA_UPDATE_REFERENCE_IMAGES")) {
        ASSERT_TRUE(image->writePNG(reference));
    }
    auto expected = ui::Image::fromFile(reference);
    ASSERT_TRUE(expected) << "no reference picture; run once with KEVRA_UPDATE_REFERENCE_IMAGES=1";
    auto difference = ui::testing::compareImages(*image, **expected);
    EXPECT_TRUE(difference.sizesMatch);
    EXPECT_LT(difference.differingFraction, 0.01);
}

} // namespace
