#pragma once

#include <app/foundation/values/user_account.h>

#include <memory>

// A subscriber of the authorizer: told the authorised account whenever it changes, and told
// when there is none. Both are optional; the defaults do nothing.
class QVAuthorizable {
public:
    virtual ~QVAuthorizable() = default;
    virtual void authorizeWithUserAccount(const QVUserAccount&) {}
    virtual void deauthorize() {}
};

// Publishes the authorised account to its subscribers. `addSubscriber` keeps the subscriber
// for the authorizer's lifetime and tells it the current state at once (the account, or
// `deauthorize`), then again after every change of the account.
class QVAuthorizerProtocol {
public:
    virtual ~QVAuthorizerProtocol() = default;
    virtual void addSubscriber(std::shared_ptr<QVAuthorizable> subscriber) = 0;
};
