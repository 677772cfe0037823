#include "login_fixture.h"

#include <app/accounts/facebook_service.h>
#include <app/accounts/login_service.h>
#include <app/foundation/net/service_error_code_mapper.h>
#include <app/shell/kind.h>

#include <platform/base/hooks.h>
#include <platform/net/url_error.h>

using platform::reactive::Unit;
using LoginRoute = testing::service::LoginDesk::Route;

namespace {

// One row of the form table. An empty optional means the field has no value, which is a different
// input from an empty string. The name becomes part of the test's name, so it must be unique and
// use only letters, digits and underscores.
struct FormCase {
    const char* name;
    std::optional<std::string> username;
    std::optional<std::string> password;
    bool usernameValid;
    bool passwordValid;
    bool loginEnabled;
    bool facebookEnabled;
};

class LoginFormTest : public LoginViewModelFixture, public ::testing::WithParamInterface<FormCase> {};

TEST_P(LoginFormTest, EnablesExactlyOneWayOfSigningIn)
{
    const auto& c = GetParam();
    viewModel->setUsername(c.username);
    viewModel->setPassword(c.password);
    EXPECT_EQ(viewModel->isUsernameValid().value(), c.usernameValid);
    EXPECT_EQ(viewModel->isPasswordValid().value(), c.passwordValid);
    // In each row the two sign-in commands are opposites: valid fields enable the password sign-in
    // and turn Facebook off, and anything less does the reverse. Sign-up stays enabled throughout.
    EXPECT_EQ(viewModel->loginCommand()->isEnabled(), c.loginEnabled);
    EXPECT_EQ(viewModel->facebookLoginCommand()->isEnabled(), c.facebookEnabled);
    EXPECT_TRUE(viewModel->signUpCommand()->isEnabled());
}

// Blanks are judged differently in the two fields: " \t\n " is no user name, while three spaces
// are a valid password, since a password may contain them.
INSTANTIATE_TEST_SUITE_P(LoginViewModel, LoginFormTest,
    ::testing::Values(FormCase { "both_filled", "ada@example.com", "s3cret", true, true, true, false },
        FormCase { "nothing", std::nullopt, std::nullopt, false, false, false, true },
        FormCase { "empty_password", "ada@example.com", "", true, false, false, true },
        FormCase { "spaces_for_a_name", " \t\n ", "s3cret", false, true, false, true },
        FormCase { "spaces_for_a_password", "ada@example.com", "   ", true, true, true, false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoginViewModelFixture, AlertsShowOnlyForAFieldLeftOnce)
{
    viewModel->setUsername("");
    viewModel->setPassword("");
    EXPECT_FALSE(viewModel->showsAlertForUsername().value());
    EXPECT_FALSE(viewModel->showsAlertForPassword().value());
    // An alert needs both an invalid value and a field marked as left. Marking the empty user name
    // raises its alert, and setting "ada" clears it although the mark stays; reset() then removes
    // the mark too.
    viewModel->setIsUsernameFieldDirty(true);
    EXPECT_TRUE(viewModel->showsAlertForUsername().value());
    EXPECT_FALSE(viewModel->showsAlertForPassword().value());
    viewModel->setUsername("ada");
    EXPECT_FALSE(viewModel->showsAlertForUsername().value());
    viewModel->reset();
    EXPECT_FALSE(viewModel->isUsernameFieldDirty().value());
    EXPECT_FALSE(viewModel->showsAlertForUsername().value());
    EXPECT_TRUE(viewModel->active().value());
}

// One error and the name of the text expected for it. The name is looked up with failureText(), so
// the rows hold no wording.
struct MappedCase {
    const char* name;
    const char* domain;
    long code;
    const char* error;
};

class FailureTextTest : public LoginViewModelFixture, public ::testing::WithParamInterface<MappedCase> {};

TEST_P(FailureTextTest, EachErrorHasItsText)
{
    const auto& c = GetParam();
    EXPECT_EQ(QVServiceErrorCodeMapper::messageForErrorCodeInDomain(c.code, c.domain), failureText(c.error));
}

// The code alone does not choose the text: -1 means invalid credentials in the login domain but
// gives the unknown error in a domain that is not listed.
INSTANTIATE_TEST_SUITE_P(LoginViewModel, FailureTextTest,
    ::testing::Values(MappedCase { "invalid_credentials", QVLoginServiceErrorDomain, -1, "invalidCredentials" },
        MappedCase { "bad_response", "NSURLErrorDomain", -1016, "badResponse" },
        MappedCase { "not_connected", "QVServiceErrorDomain", -2, "notConnected" },
        MappedCase { "no_facebook_account", QVFacebookServiceErrorDomain, -5, "noFacebookAccount" },
        MappedCase { "permission_denied", QVFacebookServiceErrorDomain, -7, "permissionDenied" },
        MappedCase { "unlisted_domain", "SomeOtherDomain", -1, "unknownError" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoginViewModelFixture, FailureTextWaitsForTheAttemptToEndAndGoesWithReset)
{
    viewModel->setUsername("ada@example.com");
    viewModel->setPassword("wrong");
    auto first = viewModel->loginCommand()->execute();
    // Read before waiting, so the form must be disabled as soon as the command is executed, and no
    // text may show yet.
    EXPECT_FALSE(viewModel->isFormEnabled().value());
    EXPECT_FALSE(viewModel->failureMessage().value());
    ASSERT_TRUE(waitFor(first).error);
    EXPECT_TRUE(viewModel->isFormEnabled().value());
    EXPECT_EQ(viewModel->failureMessage().value(), failureText("invalidCredentials"));
    EXPECT_EQ(viewModel->loginAttemptCount().value(), 1u);
    EXPECT_EQ(viewModel->username().value(), "ada@example.com") << "a failed attempt keeps the user name";

    // Status 200 with JSON that breaks off. The queued answer is used for the next login, so the
    // text becomes the bad response one although the password is still "wrong".
    desk->enqueue(LoginRoute::login, { 200, "{\"status\":", "application/json" });
    auto second = viewModel->loginCommand()->execute();
    EXPECT_FALSE(viewModel->failureMessage().value()) << "cleared while the next attempt runs";
    ASSERT_TRUE(waitFor(second).error);
    EXPECT_EQ(viewModel->failureMessage().value(), failureText("badResponse"));
    EXPECT_EQ(viewModel->loginAttemptCount().value(), 2u);
    EXPECT_FALSE(viewModel->preferencePaneID().value()) << "password failures name no settings pane";

    viewModel->reset();
    EXPECT_FALSE(viewModel->failureMessage().value());
}

// An answer that is no JSON at all (a proxy's page) reads as a bad response too.
TEST_F(LoginViewModelFixture, ANonJSONAnswerGivesTheBadResponseText)
{
    viewModel->setUsername("ada@example.com");
    viewModel->setPassword("s3cret");
    desk->enqueue(LoginRoute::login, { 200, "<html>Sign in to the network</html>", "text/html" });
    auto outcome = waitFor(viewModel->loginCommand()->execute());
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(viewModel->failureMessage().value(), failureText("badResponse"));
}

// The two flags decide how far a Facebook sign-in gets: access refused, access without an account,
// or an account whose token the service is asked to accept. An empty pane means that no settings
// pane can help.
struct PaneCase {
    const char* name;
    bool granted;
    bool hasAccount;
    std::optional<std::string> pane;
};

class FacebookFailureTest : public LoginViewModelFixture, public ::testing::WithParamInterface<PaneCase> {};

TEST_P(FacebookFailureTest, NamesTheSettingsPaneForTheCode)
{
    const auto& c = GetParam();
    accountStore->setAccess({ c.granted, std::nullopt });
    if (c.hasAccount)
        giveFacebookAccount("unknown-token");
    auto outcome = waitFor(viewModel->facebookLoginCommand()->execute());
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(viewModel->preferencePaneID().value(), c.pane);
    // The expected text is derived from the error that came back, so this one check serves all
    // rows, whichever domain the failure has.
    EXPECT_EQ(viewModel->failureMessage().value(),
        QVServiceErrorCodeMapper::messageForErrorCodeInDomain(outcome.error->code(), outcome.error->domain()));
    EXPECT_EQ(migration->runs.load(), 0);
}

// Only failures on this computer name a pane. In the last row access and account are both there
// and the service refuses the token, which no setting would change.
INSTANTIATE_TEST_SUITE_P(LoginViewModel, FacebookFailureTest,
    ::testing::Values(PaneCase { "access_not_granted", false, false, "com.apple.preference.security#0" },
        PaneCase { "no_account", true, false, "com.apple.preferences.internetaccounts" },
        PaneCase { "refused_by_the_service", true, true, std::nullopt }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoginViewModelFixture, PaneTableLooksAtTheCodeAlone)
{
    // In the login domain -1 means invalid credentials, yet this table gives a pane for it. It
    // therefore must be asked only about Facebook failures; a password failure is expected to
    // leave the pane empty.
    EXPECT_EQ(QVLoginViewModel::preferencePaneForErrorCode(-1), "com.apple.preference.security#0");
    EXPECT_EQ(QVLoginViewModel::preferencePaneForErrorCode(-5), "com.apple.preferences.internetaccounts");
    EXPECT_EQ(QVLoginViewModel::preferencePaneForErrorCode(-6), "com.apple.preferences.internetaccounts");
    EXPECT_FALSE(QVLoginViewModel::preferencePaneForErrorCode(-2));
}

// Logs which of the four sign-in outcomes were reported, in order, so a test can check both that
// the right one came and that no other did.
class SignInReports : public LoginViewModelFixture {
protected:
    void SetUp() override
    {
        LoginViewModelFixture::SetUp();
        // The handlers run after each hook point and capture this fixture, so their tokens are
        // kept and removed in TearDown. A handler left behind would write into a destroyed object.
        // The lock is there because a report can come from another thread than the test's.
        for (const char* point : { QVLoginViewModel::kDidLogInSuccessfulyHook, QVLoginViewModel::kDidFailToLogInWithErrorHook,
                 QVLoginViewModel::kDidLogInWithFacebookSuccessfulyHook, QVLoginViewModel::kDidFailToLogInWithFacebookWithErrorHook })
            tokens.push_back(platform::base::hooks().after(point, [this, point](const platform::base::HookArguments&) {
                std::lock_guard guard(lock);
                reports.push_back(point);
            }));
    }
    void TearDown() override
    {
        for (auto token : tokens)
            platform::base::hooks().remove(token);
        LoginViewModelFixture::TearDown();
    }
    // Returns a copy made under the lock, so a test compares a fixed list even if another report
    // comes in.
    std::vector<std::string> reported()
    {
        std::lock_guard guard(lock);
        return reports;
    }

    std::mutex lock;
    std::vector<std::string> reports;
    std::vector<platform::base::HookToken> tokens;
};

TEST_F(SignInReports, APasswordSignInRunsTheMigrationThenReportsOnce)
{
    migration->needed = true;
    std::vector<bool> inProgress;
    std::mutex seenLock;
    // Subscribes to changes, not to the current value, so the list holds just the rise and the
    // fall, { true, false }, with no leading false.
    auto watching = viewModel->migrationInProgress().changes().subscribe([&](const bool& value) {
        std::lock_guard guard(seenLock);
        inProgress.push_back(value);
    });
    viewModel->setUsername("ada@example.com");
    viewModel->setPassword("s3cret");
    auto outcome = waitFor(viewModel->loginCommand()->execute());
    // Disposed before the list is compared, because that comparison reads it without taking
    // seenLock.
    watching.dispose();
    ASSERT_FALSE(outcome.error) << outcome.error->description();
    EXPECT_EQ(outcome.values, std::vector<bool> { true });
    EXPECT_EQ(migration->runs.load(), 1);
    // The needed flag stays up after the migration has run; only the in-progress flag falls back.
    EXPECT_TRUE(viewModel->isMigrationNeeded().value());
    EXPECT_FALSE(viewModel->migrationInProgress().value());
    EXPECT_EQ(inProgress, (std::vector<bool> { true, false }));
    EXPECT_FLOAT_EQ(viewModel->migrationProgress().value(), 1.0f);
    EXPECT_EQ(reported(), std::vector<std::string> { QVLoginViewModel::kDidLogInSuccessfulyHook });
    // The style refresh never ends, and the sign-in did not wait for it.
    EXPECT_EQ(styles->updates.load(), qv_isClassic() ? 1 : 0);
    ASSERT_TRUE(viewModel->userAccount());
    EXPECT_EQ(viewModel->userAccount()->email(), "ada@example.com");
}

TEST_F(SignInReports, NothingToMigrateLeavesTheFlagsDown)
{
    viewModel->setUsername("ada@example.com");
    viewModel->setPassword("s3cret");
    auto outcome = waitFor(viewModel->loginCommand()->execute());
    EXPECT_EQ(outcome.values, std::vector<bool> { true });
    EXPECT_TRUE(outcome.completed);
    // With nothing to migrate the sign-in must still give its value, complete and report success,
    // so it may not wait for a migration flag to change.
    EXPECT_FALSE(viewModel->isMigrationNeeded().value());
    EXPECT_FALSE(viewModel->migrationInProgress().value());
    EXPECT_EQ(reported(), std::vector<std::string> { QVLoginViewModel::kDidLogInSuccessfulyHook });
}

TEST_F(SignInReports, AFacebookSignInMigratesWithoutTheFlags)
{
    migration->needed = true;
    giveFacebookAccount("good-token");
    auto outcome = waitFor(viewModel->facebookLoginCommand()->execute());
    ASSERT_FALSE(outcome.error) << outcome.error->description();
    EXPECT_EQ(outcome.values, std::vector<bool> { true });
    EXPECT_EQ(migration->runs.load(), 1);
    // The migration is needed and does run, yet neither flag moves: only the password sign-in
    // shows its progress. The style refresh is not started here either.
    EXPECT_FALSE(viewModel->isMigrationNeeded().value());
    EXPECT_FALSE(viewModel->migrationInProgress().value());
    EXPECT_EQ(styles->updates.load(), 0);
    EXPECT_EQ(reported(), std::vector<std::string> { QVLoginViewModel::kDidLogInWithFacebookSuccessfulyHook });
}

TEST_F(SignInReports, AFailedSignInReportsTheError)
{
    viewModel->setUsername("ada@example.com");
    viewModel->setPassword("wrong");
    EXPECT_TRUE(waitFor(viewModel->loginCommand()->execute()).error);
    EXPECT_EQ(reported(), std::vector<std::string> { QVLoginViewModel::kDidFailToLogInWithErrorHook });
    // The migration comes after a successful sign-in, so wrong credentials must not start it.
    EXPECT_EQ(migration->runs.load(), 0);
}

TEST_F(LoginViewModelFixture, PageCommandsOpenTheirPages)
{
    // Each command is waited for before the next one starts, which makes the order of the recorded
    // pages certain.
    waitFor(viewModel->signUpCommand()->execute());
    waitFor(viewModel->forgotPasswordCommand()->execute());
    waitFor(viewModel->privacyCommand()->execute());
    EXPECT_EQ(opener->pages, (std::vector<std::string> { "/pricing/", "/profile/reset/", "/privacy-policy/" }));
}

TEST_F(LoginViewModelFixture, EachCommandFiresItsPointAsItsExecutionStarts)
{
    std::mutex lock;
    std::vector<std::string> fired;
    std::vector<platform::base::HookToken> tokens;
    // The Facebook point is watched although its command is not executed below, so firing it by
    // mistake would add an entry. The forgotten-password command has no point in this list and
    // leaves a trace only in the page count.
    for (const char* point : { QVLoginViewModel::kLoginCommandHook, QVLoginViewModel::kFacebookLoginCommandHook,
             QVLoginViewModel::kSignUpCommandHook, QVLoginViewModel::kPrivacyCommandHook }) {
        tokens.push_back(platform::base::hooks().before(point, [&, point](const platform::base::HookArguments&) {
            std::lock_guard guard(lock);
            // Before the command's work: the page is not open yet.
            fired.push_back(std::string(point) + " after " + std::to_string(opener->pages.size()) + " pages");
        }));
    }
    viewModel->setUsername("ada@example.com");
    viewModel->setPassword("wrong");
    waitFor(viewModel->loginCommand()->execute());
    waitFor(viewModel->signUpCommand()->execute());
    waitFor(viewModel->forgotPasswordCommand()->execute());
    waitFor(viewModel->privacyCommand()->execute());
    // The handlers refer to this function's local variables, so they have to be removed before it
    // returns. An ASSERT added above this loop could return early and leave them registered.
    for (auto token : tokens)
        platform::base::hooks().remove(token);
    // Sign-up is recorded after 0 pages because its own page is not open yet. Its page and the
    // password reset page then make two, so privacy reads "after 2 pages".
    EXPECT_EQ(fired, (std::vector<std::string> { std::string(QVLoginViewModel::kLoginCommandHook) + " after 0 pages",
                         std::string(QVLoginViewModel::kSignUpCommandHook) + " after 0 pages",
                         std::string(QVLoginViewModel::kPrivacyCommandHook) + " after 2 pages" }));
}

} // namespace

namespace {

class LateRenewalAfterLogOut : public LoginViewModelFixture {
protected:
    void SetUp() override
    {
        // Has to exist before the base SetUp, like the other holding parts.
        heldRenewal = std::make_shared<HeldRenewal>();
        LoginViewModelFixture::SetUp();
    }
};

// The view model's log-out fences the renewal under way as the dashboard's does.
TEST_F(LateRenewalAfterLogOut, TheRenewalsAnswerSignsNobodyBackIn)
{
    viewModel->setUsername("ada@example.com");
    viewModel->setPassword("s3cret");
    ASSERT_EQ(waitFor(viewModel->loginCommand()->execute()).values, std::vector<bool> { true });
    // Lets whatever the sign-in started finish first, so the cookies copied next are those of the
    // complete session.
    EXPECT_TRUE(testing::support::runMainUntil([&] { return httpManager->tasks().empty(); }));
    advance(0);
    // The held answer will carry the cookies of the live session. If it were accepted after the
    // log-out, the jar would fill again and the checks at the end would fail.
    heldRenewal->setCookies(setCookieHeadersOfJar());

    // Moves the virtual clock 45 minutes, far enough for the renewal to go out, then waits until
    // its request is held. The log-out below therefore overlaps with it.
    advance(2700);
    ASSERT_TRUE(testing::support::runMainUntil([&] { return heldRenewal->arrived(); }));
    viewModel->logOut();
    // Waits for the account and the cookies to be gone before the answer is released. Anything
    // found afterwards can then only have come from the late renewal.
    EXPECT_TRUE(testing::support::runMainUntil([&] { return !loginManager->userAccount().value() && jar->cookies().empty(); }));
    heldRenewal->release();
    // An empty task list means the late answer has been dealt with, so the checks below do not run
    // too early.
    EXPECT_TRUE(testing::support::runMainUntil([&] { return httpManager->tasks().empty(); }));
    advance(0);

    EXPECT_TRUE(jar->cookies().empty());
    EXPECT_FALSE(loginManager->userAccount().value());
    EXPECT_FALSE(loginManager->isAuthenticated().value());
}

} // namespace

namespace {

constexpr const char* kSignInPath = "/api/v2/auth/login/";

// The sign-in's request goes to a service that takes it and never answers.
class UnansweredSignIn : public SignInReports {
protected:
    void SetUp() override
    {
        loginGate = std::make_shared<testing::service::RouteGate>();
        // Long enough for a TLS handshake, short beside the ten seconds the gate holds.
        requestTimeout = 1;
        // The view model exists only once the base SetUp has run, so the fields are filled after
        // it. Tests here start with a form that is ready to sign in.
        SignInReports::SetUp();
        viewModel->setUsername("ada@example.com");
        viewModel->setPassword("s3cret");
    }
    // Not part of SetUp, because some tests need a sign-in that goes through, or one that fails
    // normally, before or instead of a held one.
    void holdSignIn()
    {
        loginGate->arm(testing::service::RouteGate::Hold::beforeActing,
            [](const httplib::Request& request) { return request.path == kSignInPath; });
    }
    // True once the HTTP manager has no request left, which shows that the request itself ended
    // and not just the command waiting for it.
    bool cancelled() { return testing::support::runMainUntil([&] { return httpManager->tasks().empty(); }); }
};

// The wait ends at the request time-out every request has, with the text the failure table
// gives an error it does not list.
TEST_F(UnansweredSignIn, EndsAtTheRequestTimeOut)
{
    holdSignIn();
    auto outcome = waitFor(viewModel->loginCommand()->execute());
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain(), kQVServiceErrorDomain);
    // The time-out keeps its URL error code but arrives in the service error domain. The failure
    // table has no entry for that pair, hence the unknown error text below.
    EXPECT_EQ(outcome.error->code(), platform::net::URLErrorTimedOut);
    EXPECT_TRUE(loginGate->isHolding()) << "the service had the request and never answered";
    EXPECT_TRUE(viewModel->isFormEnabled().value());
    EXPECT_EQ(viewModel->failureMessage().value(), failureText("unknownError"));
    EXPECT_EQ(reported(), std::vector<std::string> { QVLoginViewModel::kDidFailToLogInWithErrorHook });
}

// Cancelled, the attempt ends with the form back and no text, also none of an earlier failure.
TEST_F(UnansweredSignIn, CancelEndsTheWaitAndItsRequest)
{
    // A normal failure first, so that there is a text to clear. The gate must be armed only
    // afterwards: armed earlier, it would hold this attempt too, which would end in a time-out
    // instead.
    viewModel->setPassword("wrong");
    ASSERT_TRUE(waitFor(viewModel->loginCommand()->execute()).error);
    ASSERT_EQ(viewModel->failureMessage().value(), failureText("invalidCredentials"));
    viewModel->setPassword("s3cret");
    holdSignIn();
    auto attempt = viewModel->loginCommand()->execute();
    ASSERT_TRUE(testing::support::runMainUntil([&] { return loginGate->isHolding(); }));
    EXPECT_FALSE(viewModel->isFormEnabled().value());

    viewModel->cancelLogIn();
    auto outcome = waitFor(attempt);
    // A cancelled attempt completes without a value. That sets it apart from a success, which
    // gives true, and from a failure, which gives an error and a report.
    EXPECT_TRUE(outcome.completed);
    EXPECT_TRUE(outcome.values.empty());
    EXPECT_TRUE(cancelled()) << "the request is no longer under way";
    EXPECT_TRUE(viewModel->isFormEnabled().value());
    EXPECT_FALSE(viewModel->loginCommand()->isExecuting());
    EXPECT_FALSE(viewModel->failureMessage().value());
    EXPECT_FALSE(viewModel->userAccount());
    EXPECT_EQ(reported(), std::vector<std::string> { QVLoginViewModel::kDidFailToLogInWithErrorHook }) << "only the first attempt failed";

    // The next attempt runs as usual.
    loginGate->release();
    EXPECT_EQ(waitFor(viewModel->loginCommand()->execute()).values, std::vector<bool> { true });
}

// Once the account is in, the sign-in is made: a cancel then changes nothing.
TEST_F(UnansweredSignIn, ACancelAfterTheAccountCameLetsTheSignInEnd)
{
    // Keeps the migration open until the test ends it. One run on the counter shows that the
    // sign-in has got past the account, which is the moment the cancel is tried.
    migration->held = platform::reactive::ReplaySubject<bool>::create();
    auto attempt = viewModel->loginCommand()->execute();
    ASSERT_TRUE(testing::support::runMainUntil([&] { return migration->runs.load() == 1; }));
    viewModel->cancelLogIn();
    EXPECT_TRUE(viewModel->loginCommand()->isExecuting());
    // Only now can the attempt finish. The replaying subject keeps what is sent, so a listener
    // that subscribes late still gets the value and the end.
    migration->held->sendNext(true);
    migration->held->sendCompleted();
    auto outcome = waitFor(attempt);
    EXPECT_EQ(outcome.values, std::vector<bool> { true });
    EXPECT_EQ(reported(), std::vector<std::string> { QVLoginViewModel::kDidLogInSuccessfulyHook });
}

TEST_F(UnansweredSignIn, ACancelWithNothingUnderWayDoesNothing)
{
    // The idle cancel must not be remembered, or it would end the attempt that follows.
    viewModel->cancelLogIn();
    EXPECT_EQ(waitFor(viewModel->loginCommand()->execute()).values, std::vector<bool> { true });
}

} // namespace
