#pragma once

#include <app/foundation/values/user_account.h>

#include <platform/reactive/property.h>

#include <memory>
#include <optional>

// A subscriber of the authorizer: told the authorised account whenever it changes, and told
// when there is none. Both are optional; the defaults do nothing.
class QVAuthorizable {
public:
    virtual ~QVAuthorizable() = default;
    virtual void authorizeWithUserAccount(const QVUserAccount&) {}
    virtual void deauthorize() {}
};

// Publishes the authorised account to its subscribers. `addSubscriber` keeps the subscriber
// until `removeSubscriber` and tells it the current state at once (the account, or
// `deauthorize`), then again after every change of the account.
class QVAuthorizerProtocol {
public:
    virtual ~QVAuthorizerProtocol() = default;
    virtual void addSubscriber(std::shared_ptr<QVAuthorizable> subscriber) = 0;
    // Nothing is called on the subscriber.
    virtual void removeSubscriber(const std::shared_ptr<QVAuthorizable>& subscriber) = 0;
    // The signed-in account while the user is authenticated, none otherwise.
    virtual const platform::reactive::Property<std::optional<QVUserAccount>>& authorizedUserAccount() const = 0;
};
