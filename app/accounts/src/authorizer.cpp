#include <app/accounts/authorizer.h>

#include <platform/base/assert.h>
#include <platform/reactive/reactive.h>

#include <algorithm>

using platform::reactive::Scheduler;

std::shared_ptr<QVAuthorizer> QVAuthorizer::create(std::shared_ptr<QVLoginManagerProtocol> loginManager, std::shared_ptr<Scheduler> scheduler)
{
    KEVRA_ASSERT(loginManager, "aLoginManager");
    if (!scheduler)
        scheduler = Scheduler::serial("authorizer.scheduler");
    std::shared_ptr<QVAuthorizer> authorizer(new QVAuthorizer(std::move(loginManager), std::move(scheduler)));
    authorizer->setUpBindings();
    return authorizer;
}

QVAuthorizer::QVAuthorizer(std::shared_ptr<QVLoginManagerProtocol> loginManager, std::shared_ptr<Scheduler> scheduler)
    : m_loginManager(std::move(loginManager))
    , m_scheduler(std::move(scheduler))
{
}

QVAuthorizer::~QVAuthorizer()
{
    m_binding.dispose();
}

void QVAuthorizer::setUpBindings()
{
    std::weak_ptr<QVAuthorizer> weak = weak_from_this();
    m_binding = platform::reactive::combineLatest(m_loginManager->userAccount().signal(), m_loginManager->isAuthenticated().signal())
                    .map([](const std::tuple<std::optional<QVUserAccount>, bool>& state) {
                        return std::get<1>(state) ? std::get<0>(state) : std::nullopt;
                    })
                    .distinctUntilChanged()
                    .deliverOn(m_scheduler)
                    .subscribe([weak](const std::optional<QVUserAccount>& account) {
                        if (auto self = weak.lock())
                            self->storeAuthorizedUserAccount(account);
                    });
}

void QVAuthorizer::tell(QVAuthorizable& subscriber, const std::optional<QVUserAccount>& account)
{
    if (account)
        subscriber.authorizeWithUserAccount(*account);
    else
        subscriber.deauthorize();
}

void QVAuthorizer::storeAuthorizedUserAccount(const std::optional<QVUserAccount>& account)
{
    m_authorizedUserAccount.setValue(account);
    auto snapshot = m_subscribers;
    for (const auto& subscriber : snapshot)
        tell(*subscriber, account);
}

void QVAuthorizer::addSubscriber(std::shared_ptr<QVAuthorizable> subscriber)
{
    KEVRA_ASSERT(subscriber, "subscriber");
    std::weak_ptr<QVAuthorizer> weak = weak_from_this();
    m_scheduler->perform([weak, subscriber = std::move(subscriber)] {
        auto self = weak.lock();
        if (!self || std::find(self->m_subscribers.begin(), self->m_subscribers.end(), subscriber) != self->m_subscribers.end())
            return;
        self->m_subscribers.push_back(subscriber);
        tell(*subscriber, self->m_authorizedUserAccount.value());
    });
}

void QVAuthorizer::removeSubscriber(const std::shared_ptr<QVAuthorizable>& subscriber)
{
    std::weak_ptr<QVAuthorizer> weak = weak_from_this();
    m_scheduler->perform([weak, subscriber] {
        if (auto self = weak.lock())
            std::erase(self->m_subscribers, subscriber);
    });
}
