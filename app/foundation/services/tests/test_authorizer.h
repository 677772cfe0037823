/*
 * Holds one optional account and a list of subscribers, and calls them directly on the caller's
 * thread: with an account they are authorized, without one deauthorized.
 */
#pragma once

#include <app/foundation/services/authorizer.h>

#include <memory>
#include <optional>
#include <vector>

// Stands in for the accounts layer: tells each subscriber the present state at once, and
// every subscriber each change.
class TestAuthorizer final : public QVAuthorizerProtocol {
public:
    void addSubscriber(std::shared_ptr<QVAuthorizable> subscriber) override
    {
        // Held strongly, so a subscriber lives on until it is removed or this object goes.
        m_subscribers.push_back(subscriber);
        tell(*subscriber);
    }
    void removeSubscriber(const std::shared_ptr<QVAuthorizable>& subscriber) override { std::erase(m_subscribers, subscriber); }
    const platform::reactive::Property<std::optional<QVUserAccount>>& authorizedUserAccount() const override { return m_authorized; }
    void setAccount(std::optional<QVUserAccount> account)
    {
        // Both the account and the property are updated before anyone is told, so a subscriber
        // that reads the property during the call sees the new state.
        m_account = std::move(account);
        m_authorized.setValue(m_account);
        for (const auto& subscriber : m_subscribers)
            tell(*subscriber);
    }

private:
    void tell(QVAuthorizable& subscriber) const
    {
        if (m_account)
            subscriber.authorizeWithUserAccount(*m_account);
        else
            subscriber.deauthorize();
    }
    std::vector<std::shared_ptr<QVAuthorizable>> m_subscribers;
    std::optional<QVUserAccount> m_account;
    platform::reactive::Property<std::optional<QVUserAccount>> m_authorized;
};
