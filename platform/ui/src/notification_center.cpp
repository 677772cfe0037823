#include <platform/ui/notification_center.h>

#include <algorithm>
#include <vector>

namespace platform::ui {

long Notification::integerValue(const std::string& key, long fallback) const
{
    auto it = userInfo.find(key);
    if (it == userInfo.end())
        return fallback;
    const std::any& v = it->second;
    if (auto p = std::any_cast<long>(&v))
        return *p;
    if (auto p = std::any_cast<int>(&v))
        return *p;
    if (auto p = std::any_cast<long long>(&v))
        return static_cast<long>(*p);
    if (auto p = std::any_cast<unsigned>(&v))
        return static_cast<long>(*p);
    if (auto p = std::any_cast<unsigned long>(&v))
        return static_cast<long>(*p);
    if (auto p = std::any_cast<bool>(&v))
        return *p ? 1 : 0;
    return fallback;
}

struct NotificationCenter::State {
    struct Entry {
        std::uint64_t id;
        std::string name;
        std::weak_ptr<Object> object;
        bool anyObject;
        std::shared_ptr<std::function<void(const Notification&)>> callback;
    };
    std::vector<Entry> entries;
    std::uint64_t next = 1;
};

NotificationCenter::NotificationCenter() : m_state(std::make_shared<State>()) {}
NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

ObservationToken NotificationCenter::addObserver(const std::string& name, const std::shared_ptr<Object>& object,
    std::function<void(const Notification&)> callback)
{
    auto id = m_state->next++;
    m_state->entries.push_back({ id, name, object, object == nullptr, std::make_shared<std::function<void(const Notification&)>>(std::move(callback)) });
    std::weak_ptr<State> weak = m_state;
    return ObservationToken([weak, id] {
        if (auto state = weak.lock())
            state->entries.erase(std::remove_if(state->entries.begin(), state->entries.end(), [id](auto& e) { return e.id == id; }),
                state->entries.end());
    });
}

void NotificationCenter::post(const Notification& notification)
{
    std::vector<std::shared_ptr<std::function<void(const Notification&)>>> callbacks;
    for (auto& e : m_state->entries) {
        if (!e.name.empty() && e.name != notification.name)
            continue;
        if (!e.anyObject) {
            auto object = e.object.lock();
            if (!object || object != notification.object)
                continue;
        }
        callbacks.push_back(e.callback);
    }
    for (auto& callback : callbacks)
        (*callback)(notification);
}

void NotificationCenter::post(const std::string& name, const std::shared_ptr<Object>& object, UserInfo userInfo)
{
    post(Notification { name, object, std::move(userInfo) });
}

std::size_t NotificationCenter::observerCount() const
{
    return m_state->entries.size();
}

} // namespace platform::ui
