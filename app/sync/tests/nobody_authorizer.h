#pragma once

#include <app/foundation/services/authorizer.h>

#include <memory>
#include <optional>

// No one signs in: token fetches go out without a user's cookies.
class NobodyAuthorizer final : public QVAuthorizerProtocol {
public:
    void addSubscriber(std::shared_ptr<QVAuthorizable> subscriber) override { subscriber->deauthorize(); }
    void removeSubscriber(const std::shared_ptr<QVAuthorizable>&) override {}
    const platform::reactive::Property<std::optional<QVUserAccount>>& authorizedUserAccount() const override { return m_account; }

private:
    platform::reactive::Property<std::optional<QVUserAccount>> m_account;
};
