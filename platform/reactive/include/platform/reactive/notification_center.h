#pragma once

#include <platform/dispatch/queue.h>
#include <platform/reactive/signal.h>

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <type_traits>

namespace platform::reactive {

using NotificationUserInfo = std::map<std::string, std::any>;

// A posted notification: its name, the object posted with it (held as the poster gave it, usually a
// shared_ptr) and that object's identity, by which observers restrict themselves to one sender.
class Notification final {
public:
    Notification(std::string name, std::any object, const void* sender, NotificationUserInfo userInfo)
        : m_name(std::move(name))
        , m_object(std::move(object))
        , m_sender(sender)
        , m_userInfo(std::move(userInfo))
    {
    }

    const std::string& name() const { return m_name; }
    const std::any& object() const { return m_object; }
    // The object when it was posted as a std::shared_ptr<T>; null otherwise.
    template <typename T>
    std::shared_ptr<T> objectAs() const
    {
        if (auto p = std::any_cast<std::shared_ptr<T>>(&m_object))
            return *p;
        return nullptr;
    }
    const void* sender() const { return m_sender; }
    const NotificationUserInfo& userInfo() const { return m_userInfo; }

private:
    std::string m_name;
    std::any m_object;
    const void* m_sender;
    NotificationUserInfo m_userInfo;
};

// The identity an object is known by: the address of the whole object, whichever base it is seen through.
template <typename T>
const void* notificationIdentity(const std::shared_ptr<T>& object)
{
    if constexpr (std::is_polymorphic_v<T>)
        return object ? dynamic_cast<const void*>(object.get()) : nullptr;
    else
        return static_cast<const void*>(object.get());
}

// Delivers notifications by name to the blocks registered for them, in the order they were
// registered: on the posting thread, before `post` returns, or on the queue an observer asked
// for. A removed observer is not called again, even by a post already under way.
class NotificationCenter final {
public:
    using Token = std::uint64_t;
    using Handler = std::function<void(const Notification&)>;

    static std::shared_ptr<NotificationCenter> defaultCenter();
    static std::shared_ptr<NotificationCenter> create();
    ~NotificationCenter();

    // An empty name observes every notification; a null sender, notifications from any object.
    Token addObserver(std::string name, const void* sender, Handler handler, std::shared_ptr<platform::dispatch::Queue> queue = nullptr);
    template <typename T>
    Token addObserver(std::string name, const std::shared_ptr<T>& sender, Handler handler,
        std::shared_ptr<platform::dispatch::Queue> queue = nullptr)
    {
        return addObserver(std::move(name), notificationIdentity(sender), std::move(handler), std::move(queue));
    }
    void removeObserver(Token token);

    void post(const Notification& notification);
    void post(std::string name, NotificationUserInfo userInfo = {});
    template <typename T>
    void post(std::string name, const std::shared_ptr<T>& object, NotificationUserInfo userInfo = {})
    {
        post(Notification(std::move(name), std::any(object), notificationIdentity(object), std::move(userInfo)));
    }

    // The observation as a signal of the notifications posted while subscribed; disposing removes it.
    Signal<Notification> notifications(std::string name, const void* sender = nullptr);

private:
    NotificationCenter();
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace platform::reactive
