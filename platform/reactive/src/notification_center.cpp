/*
 * Delivers posted notifications to the observers whose name and sender filters match. Posting
 * gathers the matching registrations under the lock and then calls the handlers without it, on the
 * posting thread or through the observer's queue. Removal takes a registration off the list and
 * then sets its flag, which stops deliveries that were gathered or queued but have not begun. The
 * signal form makes such a registration for each subscription and removes it on disposal.
 */
#include <platform/reactive/notification_center.h>

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

namespace platform::reactive {

namespace {

struct Registration {
    NotificationCenter::Token token;
    std::string name;
    const void* sender;
    NotificationCenter::Handler handler;
    // When null, the handler runs on the posting thread before post() returns.
    std::shared_ptr<platform::dispatch::Queue> queue;
    std::atomic<bool> removed { false };

    // An empty name or a null sender in the registration is a wildcard; with both, every
    // notification matches. The sender is compared by address and never dereferenced.
    bool matches(const Notification& n) const
    {
        return (name.empty() || name == n.name()) && (!sender || sender == n.sender());
    }
};

} // namespace

struct NotificationCenter::State {
    std::mutex lock;
    std::vector<std::shared_ptr<Registration>> registrations;
    Token nextToken = 1;

    void remove(Token token)
    {
        // Declared outside the guarded block so that, if this is the last reference, the handler
        // and its captures are destroyed after unlocking. A captured object whose destructor calls
        // back into the center would otherwise lock the same mutex again.
        std::shared_ptr<Registration> removed;
        {
            std::lock_guard guard(lock);
            for (auto it = registrations.begin(); it != registrations.end(); ++it) {
                if ((*it)->token == token) {
                    removed = *it;
                    registrations.erase(it);
                    break;
                }
            }
        }
        if (removed)
            removed->removed = true;
    }
};

std::shared_ptr<NotificationCenter> NotificationCenter::defaultCenter()
{
    static std::shared_ptr<NotificationCenter> center = create();
    return center;
}

std::shared_ptr<NotificationCenter> NotificationCenter::create()
{
    return std::shared_ptr<NotificationCenter>(new NotificationCenter());
}

NotificationCenter::NotificationCenter() : m_state(std::make_shared<State>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter::Token NotificationCenter::addObserver(std::string name, const void* sender, Handler handler,
    std::shared_ptr<platform::dispatch::Queue> queue)
{
    auto registration = std::make_shared<Registration>();
    registration->name = std::move(name);
    registration->sender = sender;
    registration->handler = std::move(handler);
    registration->queue = std::move(queue);
    std::lock_guard guard(m_state->lock);
    // Numbering and appending share one lock, so tokens are unique and the list stays in
    // registration order.
    registration->token = m_state->nextToken++;
    m_state->registrations.push_back(registration);
    return registration->token;
}

void NotificationCenter::removeObserver(Token token)
{
    m_state->remove(token);
}

void NotificationCenter::post(const Notification& notification)
{
    // Most posts reach one or two observers: those are gathered without a heap block (a
    // scrolling view posts on every step).
    constexpr std::size_t kInline = 4;
    std::array<std::shared_ptr<Registration>, kInline> first;
    std::size_t count = 0;
    std::vector<std::shared_ptr<Registration>> rest;
    {
        std::lock_guard guard(m_state->lock);
        for (const auto& registration : m_state->registrations) {
            if (!registration->matches(notification))
                continue;
            // With six matches, four go into the array and two into the vector; delivering the
            // array first keeps the registration order.
            if (count < kInline)
                first[count++] = registration;
            else
                rest.push_back(registration);
        }
    }
    // Handlers run outside the lock: they may post, observe or remove observers themselves.
    auto deliver = [&notification](const std::shared_ptr<Registration>& registration) {
        // An earlier handler of this same post may have removed this observer.
        if (registration->removed)
            return;
        if (!registration->queue) {
            registration->handler(notification);
            return;
        }
        // The notification is captured by copy because the caller's may be gone when the queue
        // gets here. The flag is read again since a removal can come between queueing and running.
        registration->queue->async([registration, notification] {
            if (!registration->removed)
                registration->handler(notification);
        });
    };
    for (std::size_t i = 0; i < count; ++i)
        deliver(first[i]);
    for (const auto& registration : rest)
        deliver(registration);
}

void NotificationCenter::post(std::string name, NotificationUserInfo userInfo)
{
    post(Notification(std::move(name), std::any(), nullptr, std::move(userInfo)));
}

Signal<Notification> NotificationCenter::notifications(std::string name, const void* sender)
{
    // Weak, so that neither the signal nor a subscription keeps the center's state alive.
    // Subscribing after the state is gone completes at once.
    std::weak_ptr<State> weak = m_state;
    return Signal<Notification>::create([weak, name, sender](SubscriberPtr<Notification> subscriber) -> Disposable {
        auto state = weak.lock();
        if (!state) {
            subscriber->sendCompleted();
            return Disposable();
        }
        auto registration = std::make_shared<Registration>();
        registration->name = name;
        registration->sender = sender;
        // No queue is set on this registration, so the subscriber receives values on the posting
        // thread.
        registration->handler = [subscriber](const Notification& n) { subscriber->sendNext(n); };
        {
            std::lock_guard guard(state->lock);
            registration->token = state->nextToken++;
            state->registrations.push_back(registration);
        }
        return Disposable::create([weak, token = registration->token] {
            if (auto s = weak.lock())
                s->remove(token);
        });
    });
}

} // namespace platform::reactive
