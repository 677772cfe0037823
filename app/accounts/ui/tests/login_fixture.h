#pragma once

#include "../../tests/accounts_fixture.h"
#include "login_fakes.h"

#include <app/accounts/ui/login_view_model.h>

#include <platform/foundation/bundle.h>
#include <platform/keychain/keychain.h>
#include <platform/system/fake_account_store.h>

#include <app/foundation/environment/localizer.h>

// The view model over the real login manager and request stack against the service double,
// with a recorded migration, style manager and page opener.
class LoginViewModelFixture : public LoginStackTest {
protected:
    void SetUp() override
    {
        startLoginService();
        desk->addFacebookToken("good-token", "ada@example.com");
        accountStore = std::make_shared<platform::system::FakeAccountStore>();
        auto keychain = QVKeychainManager::create(platform::keychain::fileKeychain(temp / "keychain.json"));
        auto loginService = QVLoginService::create(session, *host, *host);
        auto facebook = QVFacebookService::create(session, accountStore, *host, { "app", *URL::parse(service->baseURL()) });
        loginManager = QVLoginManager::create(keychain, loginService, jar, facebook, std::make_shared<SilentConnectionManager>(), csrf,
            2700.0, *host, platform::dispatch::mainQueue());
        viewModel = QVLoginViewModel::create(loginManager, migration, opener, styles);
    }
    void TearDown() override
    {
        viewModel.reset();
        loginManager.reset();
        LoginStackTest::TearDown();
    }
    void giveFacebookAccount(const std::string& token)
    {
        accountStore->setAccounts({ std::make_shared<platform::system::SystemAccount>("account-0", platform::system::kAccountTypeFacebook,
            platform::system::AccountCredential { token }) });
    }
    static std::string text(const std::string& key) { return qv_localizedStringForKey(*platform::foundation::Bundle::main(), key, ""); }
    static std::string failureText(const std::string& error) { return text("loginView.failureLabel.text[error=" + error + "]"); }

    std::shared_ptr<platform::system::FakeAccountStore> accountStore;
    std::shared_ptr<QVLoginManager> loginManager;
    std::shared_ptr<FakeMigrationManager> migration = std::make_shared<FakeMigrationManager>();
    std::shared_ptr<FakeStyleManager> styles = std::make_shared<FakeStyleManager>();
    std::shared_ptr<RecordingURLOpener> opener = std::make_shared<RecordingURLOpener>();
    std::shared_ptr<QVLoginViewModel> viewModel;
};
