#pragma once

#include <app/foundation/services/authorizer.h>
#include <app/foundation/environment/login_manager_protocol.h>

#include <platform/reactive/property.h>
#include <platform/reactive/scheduler.h>

#include <memory>
#include <vector>

// Reduces the login manager's state to the authorised account (the account while the user
// is authenticated, none otherwise) and tells its subscribers of every change, one after the
// other on its scheduler ("authorizer.scheduler" unless given). Subscribers stay until they
// are removed; each event works on a snapshot of them, so a subscriber added or removed from
// inside a call counts from the next event on.
class QVAuthorizer final : public QVAuthorizerProtocol, public std::enable_shared_from_this<QVAuthorizer> {
public:
    static std::shared_ptr<QVAuthorizer> create(std::shared_ptr<QVLoginManagerProtocol> loginManager,
        std::shared_ptr<platform::reactive::Scheduler> scheduler = nullptr);
    ~QVAuthorizer() override;

    void addSubscriber(std::shared_ptr<QVAuthorizable> subscriber) override;
    void removeSubscriber(const std::shared_ptr<QVAuthorizable>& subscriber) override;
    const platform::reactive::Property<std::optional<QVUserAccount>>& authorizedUserAccount() const override { return m_authorizedUserAccount; }

    const std::shared_ptr<platform::reactive::Scheduler>& scheduler() const { return m_scheduler; }

private:
    QVAuthorizer(std::shared_ptr<QVLoginManagerProtocol> loginManager, std::shared_ptr<platform::reactive::Scheduler> scheduler);
    void setUpBindings();
    // On the scheduler.
    void storeAuthorizedUserAccount(const std::optional<QVUserAccount>& account);
    static void tell(QVAuthorizable& subscriber, const std::optional<QVUserAccount>& account);

    std::shared_ptr<QVLoginManagerProtocol> m_loginManager;
    std::shared_ptr<platform::reactive::Scheduler> m_scheduler;
    platform::reactive::Property<std::optional<QVUserAccount>> m_authorizedUserAccount;
    std::vector<std::shared_ptr<QVAuthorizable>> m_subscribers; // only on the scheduler
    platform::reactive::Disposable m_binding;
};
