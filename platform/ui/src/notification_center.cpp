/*
 * Translates between the UI's notification struct and the one the reactive centre delivers.
 * Posting wraps the object in a std::any beside an identity taken from it, and hands both with the
 * name and user info to the default centre; the reverse conversion rebuilds the struct from a
 * delivered notification.
 */
#include <platform/ui/notification_center.h>


namespace platform::ui {

// std::any_cast matches the exact stored type and converts nothing, so each integer type is tried
// by itself. A stored int 5 gives 5 and true gives 1, while a missing key, a double or a string
// gives the fallback.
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

void postNotification(const Notification& notification)
{
    const void* identity = platform::reactive::notificationIdentity(notification.object);
    platform::reactive::NotificationCenter::defaultCenter()->post(
        platform::reactive::Notification(notification.name, std::any(notification.object), identity, notification.userInfo));
}

// Straight into the centre's notification: a view posts on every scroll step, and each copy of
// the name was a heap block.
void postNotification(const std::string& name, const std::shared_ptr<Object>& object, UserInfo userInfo)
{
    const void* identity = platform::reactive::notificationIdentity(object);
    platform::reactive::NotificationCenter::defaultCenter()->post(
        platform::reactive::Notification(name, std::any(object), identity, std::move(userInfo)));
}

Notification notificationFromCentre(const platform::reactive::Notification& notification)
{
    return Notification { notification.name(), notification.objectAs<Object>(), notification.userInfo() };
}

} // namespace platform::ui
