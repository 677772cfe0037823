#pragma once

#include <app/foundation/environment/login_manager_protocol.h>

#include <optional>

// Stands in for the accounts layer's login manager: its published state, set by the test on
// the test's own thread.
class TestLoginManager final : public QVLoginManagerProtocol {
public:
    const platform::reactive::Property<std::optional<QVUserAccount>>& userAccount() const override { return account; }
    const platform::reactive::Property<unsigned>& loginMethod() const override { return method; }
    const platform::reactive::Property<bool>& hasValidKevraAuth() const override { return kevraAuth; }
    const platform::reactive::Property<bool>& hasValidReauthSession() const override { return reauthSession; }
    const platform::reactive::Property<bool>& isAuthenticated() const override { return authenticated; }

    // Signs the account in (both session cookies count) or, with none, out.
    void publish(const std::optional<QVUserAccount>& value)
    {
        account.setValue(value);
        kevraAuth.setValue(value.has_value());
        reauthSession.setValue(value.has_value());
        authenticated.setValue(value.has_value());
    }

    platform::reactive::Property<std::optional<QVUserAccount>> account;
    platform::reactive::Property<unsigned> method { 0 };
    platform::reactive::Property<bool> kevraAuth { false };
    platform::reactive::Property<bool> reauthSession { false };
    platform::reactive::Property<bool> authenticated { false };
};
