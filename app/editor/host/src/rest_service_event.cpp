/*
 * Builds events whose arguments are a map from string keys to type-erased values. Each concrete
 * constructor wraps its parameters and hands them to its base together with its event name; the
 * common constructor drops what is absent. A reader has to cast an argument back to the exact type
 * stored here.
 */
#include <app/editor/host/rest_service_event.h>

#include <vector>

namespace {

std::optional<std::any> handlerArgument(const QVRESTServiceEvent::CompletionHandler& handler)
{
    // An empty handler becomes nullopt, so its key is missing from the event instead of holding
    // something that cannot be called.
    if (!handler)
        return std::nullopt;
    return std::any(handler);
}

} // namespace

QVRESTServiceEvent::QVRESTServiceEvent(std::string categoryName, std::string eventName,
    const std::map<std::string, std::optional<std::any>>& arguments)
    : m_categoryName(std::move(categoryName))
    , m_eventName(std::move(eventName))
{
    for (const auto& [key, value] : arguments)
        if (value && value->has_value())
            m_eventArguments.emplace(key, *value);
}

QVRESTDialogEventShowDialog::QVRESTDialogEventShowDialog(std::shared_ptr<platform::ui::Window> window, CompletionHandler completionHandler)
    : QVRESTDialogEvent(kEventName, { { "window", std::any(std::move(window)) }, { "completionHandler", handlerArgument(completionHandler) } })
{
}

QVRESTDialogEventShowAlert::QVRESTDialogEventShowAlert(std::shared_ptr<platform::ui::Alert> alert, CompletionHandler completionHandler)
    : QVRESTDialogEvent(kEventName, { { "alert", std::any(std::move(alert)) }, { "completionHandler", handlerArgument(completionHandler) } })
{
}

QVRESTDialogEventShowFilePanel::QVRESTDialogEventShowFilePanel(std::shared_ptr<platform::ui::SavePanel> panel,
    CompletionHandler completionHandler)
    : QVRESTDialogEvent(kEventName, { { "panel", std::any(std::move(panel)) }, { "completionHandler", handlerArgument(completionHandler) } })
{
}

QVRESTInteropServiceEventSetIsDocumentDirty::QVRESTInteropServiceEventSetIsDocumentDirty(bool isDirty)
    : QVRESTInteropServiceEvent(kEventName, { { "isDirty", std::any(isDirty) } })
{
}

QVRESTInteropServiceEventHandleJSEvent::QVRESTInteropServiceEventHandleJSEvent(platform::foundation::PropertyDictionary jsEvent)
    : QVRESTInteropServiceEvent(kEventName, { { "jsEvent", std::any(std::move(jsEvent)) } })
{
}

QVRESTStorageServiceEventUpdateMediaEntity::QVRESTStorageServiceEventUpdateMediaEntity(QVKevraDOMMediaEntity oldEntity,
    QVKevraDOMMediaEntity newEntity)
    : QVRESTStorageServiceEvent(kEventName, { { "oldEntity", std::any(std::move(oldEntity)) }, { "newEntity", std::any(std::move(newEntity)) } })
{
}

// Pairs each category name with an event name, expanded from the one macro list. The vector is
// built on the first call and shared afterwards, so the reference stays valid.
const std::vector<std::pair<std::string, std::string>>& qv_restServiceEventNames()
{
#define QV_REST_EVENT_PAIR(Category, Class, Name) { Category::kCategoryName, Name },
    static const std::vector<std::pair<std::string, std::string>> names { QV_REST_SERVICE_EVENTS(QV_REST_EVENT_PAIR) };
#undef QV_REST_EVENT_PAIR
    return names;
}
