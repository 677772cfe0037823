#pragma once

#include <app/foundation/values/user_account.h>

#include <platform/reactive/property.h>

#include <optional>

// The login manager's published state, as the services that follow the signed-in user read
// it. Observers are told on the manager's own queue and move elsewhere themselves.
class QVLoginManagerProtocol {
public:
    virtual ~QVLoginManagerProtocol() = default;
    // The signed-in account; none after a sign-out.
    virtual const platform::reactive::Property<std::optional<QVUserAccount>>& userAccount() const = 0;
    // How the user signed in (QVLoginMethod: 0 none, 1 e-mail and password, 2 Facebook, 3 auth cookie).
    virtual const platform::reactive::Property<unsigned>& loginMethod() const = 0;
    // The jar holds the service's auth cookie and it has not expired.
    virtual const platform::reactive::Property<bool>& hasValidKevraAuth() const = 0;
    // The jar held an unexpired renewal cookie when it last changed.
    virtual const platform::reactive::Property<bool>& hasValidReauthSession() const = 0;
    // An account is present and one of the two cookies counts.
    virtual const platform::reactive::Property<bool>& isAuthenticated() const = 0;
};
