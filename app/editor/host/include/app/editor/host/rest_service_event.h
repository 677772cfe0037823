/*
 * Carries a service's request to its window as a value: two names to route by and a map of
 * type-erased arguments. A service builds one of the concrete events and passes it to its context
 * delegate's handleServiceEvent, which runs the matching handler on the main queue. The handler
 * reads the arguments back through typed accessors, which look them up in the base class's map by
 * key and exact type. Category classes sit between the base and the concrete events and fix the
 * category name. Macro tables list the same names for code that must go through all of them.
 */
#pragma once

#include <app/library/kevra_dom_media_entity.h>

#include <platform/foundation/property_value.h>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace platform::ui {
// Forward declarations are enough because the events hold these types only through shared_ptr;
// code that calls into a window, alert or panel includes its own header.
class Alert;
class SavePanel;
class Window;
} // namespace platform::ui

// What a service needs of its window, routed by category and event name; immutable.
class QVRESTServiceEvent {
public:
    using Arguments = std::map<std::string, std::any>;
    // A sheet's completion: its modal response.
    using CompletionHandler = std::function<void(long returnCode)>;

    // Arguments without a value are left out.
    QVRESTServiceEvent(std::string categoryName, std::string eventName, const std::map<std::string, std::optional<std::any>>& arguments = {});
    // Events travel as shared_ptr to the const base, so the base is polymorphic and a handler can
    // downcast to the concrete class to reach its accessors.
    virtual ~QVRESTServiceEvent() = default;

    const std::string& categoryName() const { return m_categoryName; }
    const std::string& eventName() const { return m_eventName; }
    const Arguments& eventArguments() const { return m_eventArguments; }

protected:
    // Typed read of one argument, returned as a copy. T must be exactly the type that was stored,
    // since std::any converts neither to a base class nor between number types: a value stored as
    // bool under "isDirty" is found by argument<bool> but gives nullopt for argument<int>.
    template <typename T>
    std::optional<T> argument(const std::string& key) const
    {
        auto found = m_eventArguments.find(key);
        if (found == m_eventArguments.end())
            return std::nullopt;
        // The pointer form of any_cast yields null on a type mismatch where the reference form
        // would throw, so a wrong type and an absent key look alike to the caller.
        if (const auto* value = std::any_cast<T>(&found->second))
            return *value;
        return std::nullopt;
    }

private:
    std::string m_categoryName;
    std::string m_eventName;
    // Shared pointers stored here keep their window, alert or panel alive for as long as the event
    // itself lives.
    Arguments m_eventArguments;
};

// The three categories and their names, and the eleven events with theirs: one table.
#define QV_REST_SERVICE_EVENT_CATEGORIES(X)                 \
    X(QVRESTDialogEvent, "RESTDialogEvent")                 \
    X(QVRESTInteropServiceEvent, "RESTInteropServiceEvent") \
    X(QVRESTStorageServiceEvent, "RESTStorageServiceEvent")

// Each row gives category class, event class and event name. The name is spelled again in the
// class's own declaration below, so a renamed or added event has to be changed in both places to
// keep routing and the table in step.
#define QV_REST_SERVICE_EVENTS(X)                                                                              \
    X(QVRESTDialogEvent, QVRESTDialogEventShowDialog, "showDialog")                                            \
    X(QVRESTDialogEvent, QVRESTDialogEventShowAlert, "showAlert")                                              \
    X(QVRESTDialogEvent, QVRESTDialogEventShowFilePanel, "showFilePanel")                                      \
    X(QVRESTInteropServiceEvent, QVRESTInteropServiceEventSetIsDocumentDirty, "setIsDocumentDirty")            \
    X(QVRESTInteropServiceEvent, QVRESTInteropServiceEventResolveConflictBySavingACopy, "resolveConflictBySavingACopy") \
    X(QVRESTInteropServiceEvent, QVRESTInteropServiceEventResolveConflictByDiscardingChanges,                 \
        "resolveConflictByDiscardingChanges")                                                                  \
    X(QVRESTInteropServiceEvent, QVRESTInteropServiceEventResolveConflictByKeepingLocalVersion,               \
        "resolveConflictByKeepingLocalVersion")                                                                \
    X(QVRESTInteropServiceEvent, QVRESTInteropServiceEventShowPresentLinkDialog, "showPresentLinkDialog")      \
    X(QVRESTInteropServiceEvent, QVRESTInteropServiceEventShowShareDialog, "showShareDialog")                  \
    X(QVRESTInteropServiceEvent, QVRESTInteropServiceEventHandleJSEvent, "handleJSEvent")                      \
    X(QVRESTStorageServiceEvent, QVRESTStorageServiceEventUpdateMediaEntity, "updateMediaEntity")

// Makes one category class. Name feeds both kCategoryName and the base constructor, so the static
// name and an instance's categoryName() cannot differ. The protected constructor leaves creation
// to the concrete events.
#define QV_DECLARE_REST_EVENT_CATEGORY(Class, Name)                                                   \
    class Class : public QVRESTServiceEvent {                                                         \
    public:                                                                                           \
        static constexpr const char* kCategoryName = Name;                                            \
                                                                                                      \
    protected:                                                                                        \
        Class(std::string eventName, const std::map<std::string, std::optional<std::any>>& arguments) \
            : QVRESTServiceEvent(Name, std::move(eventName), arguments)                               \
        {                                                                                             \
        }                                                                                             \
    };
QV_REST_SERVICE_EVENT_CATEGORIES(QV_DECLARE_REST_EVENT_CATEGORY)
#undef QV_DECLARE_REST_EVENT_CATEGORY

// The class-level names, which the window routes by, beside each instance's categoryName()
// and eventName().
#define QV_REST_EVENT_NAME(Category, Class, Name) static constexpr const char* kEventName = Name;

class QVRESTDialogEventShowDialog final : public QVRESTDialogEvent {
public:
    // Only the last macro argument is used; it becomes kEventName. The string the constructor
    // hands to the base has to equal it, or an instance would carry a name other than the one its
    // class is routed by.
    QV_REST_EVENT_NAME(QVRESTDialogEvent, QVRESTDialogEventShowDialog, "showDialog")
    QVRESTDialogEventShowDialog(std::shared_ptr<platform::ui::Window> window, CompletionHandler completionHandler = nullptr);
    // Dereferences without a check, so it relies on the constructor having stored a
    // shared_ptr<Window> under "window". The same holds for the other accessors here that begin
    // with a star.
    std::shared_ptr<platform::ui::Window> window() const { return *argument<std::shared_ptr<platform::ui::Window>>("window"); }
    // Empty when no handler was stored. The stored value must be a CompletionHandler: a bare
    // lambda put into the map would keep its own type and read as absent.
    std::optional<CompletionHandler> completionHandler() const { return argument<CompletionHandler>("completionHandler"); }
};

// Differs from the dialog event in what is presented; its handler likewise receives the modal
// response as a long.
class QVRESTDialogEventShowAlert final : public QVRESTDialogEvent {
public:
    QV_REST_EVENT_NAME(QVRESTDialogEvent, QVRESTDialogEventShowAlert, "showAlert")
    QVRESTDialogEventShowAlert(std::shared_ptr<platform::ui::Alert> alert, CompletionHandler completionHandler = nullptr);
    std::shared_ptr<platform::ui::Alert> alert() const { return *argument<std::shared_ptr<platform::ui::Alert>>("alert"); }
    std::optional<CompletionHandler> completionHandler() const { return argument<CompletionHandler>("completionHandler"); }
};

class QVRESTDialogEventShowFilePanel final : public QVRESTDialogEvent {
public:
    QV_REST_EVENT_NAME(QVRESTDialogEvent, QVRESTDialogEventShowFilePanel, "showFilePanel")
    QVRESTDialogEventShowFilePanel(std::shared_ptr<platform::ui::SavePanel> panel, CompletionHandler completionHandler = nullptr);
    // A more derived panel has to be stored as shared_ptr<SavePanel>, because the lookup does not
    // convert a pointer to a derived class.
    std::shared_ptr<platform::ui::SavePanel> panel() const { return *argument<std::shared_ptr<platform::ui::SavePanel>>("panel"); }
    std::optional<CompletionHandler> completionHandler() const { return argument<CompletionHandler>("completionHandler"); }
};

class QVRESTInteropServiceEventSetIsDocumentDirty final : public QVRESTInteropServiceEvent {
public:
    QV_REST_EVENT_NAME(QVRESTInteropServiceEvent, QVRESTInteropServiceEventSetIsDocumentDirty, "setIsDocumentDirty")
    explicit QVRESTInteropServiceEventSetIsDocumentDirty(bool isDirty);
    // The star unwraps the optional, so false here means a stored false and not a missing
    // argument.
    bool isDirty() const { return *argument<bool>("isDirty"); }
};

// The five events without arguments.
#define QV_DECLARE_PLAIN_REST_EVENT(Category, Class, Name)    \
    class Class final : public Category {                     \
    public:                                                   \
        QV_REST_EVENT_NAME(Category, Class, Name)             \
        Class() : Category(Name, {}) { }                      \
    };
// These pass an empty argument map, so the event name alone tells the handler what to do. One Name
// supplies both kEventName and the instance's name, which therefore agree.
QV_DECLARE_PLAIN_REST_EVENT(QVRESTInteropServiceEvent, QVRESTInteropServiceEventResolveConflictBySavingACopy, "resolveConflictBySavingACopy")
QV_DECLARE_PLAIN_REST_EVENT(QVRESTInteropServiceEvent, QVRESTInteropServiceEventResolveConflictByDiscardingChanges,
    "resolveConflictByDiscardingChanges")
QV_DECLARE_PLAIN_REST_EVENT(QVRESTInteropServiceEvent, QVRESTInteropServiceEventResolveConflictByKeepingLocalVersion,
    "resolveConflictByKeepingLocalVersion")
QV_DECLARE_PLAIN_REST_EVENT(QVRESTInteropServiceEvent, QVRESTInteropServiceEventShowPresentLinkDialog, "showPresentLinkDialog")
QV_DECLARE_PLAIN_REST_EVENT(QVRESTInteropServiceEvent, QVRESTInteropServiceEventShowShareDialog, "showShareDialog")
#undef QV_DECLARE_PLAIN_REST_EVENT

class QVRESTInteropServiceEventHandleJSEvent final : public QVRESTInteropServiceEvent {
public:
    QV_REST_EVENT_NAME(QVRESTInteropServiceEvent, QVRESTInteropServiceEventHandleJSEvent, "handleJSEvent")
    // The editor's event: its name under "eventName", its arguments under "extra".
    explicit QVRESTInteropServiceEventHandleJSEvent(platform::foundation::PropertyDictionary jsEvent);
    // Returns a copy of the dictionary, so a handler may change its result without affecting the
    // event.
    platform::foundation::PropertyDictionary jsEvent() const { return *argument<platform::foundation::PropertyDictionary>("jsEvent"); }
};

// Carries the entity before and after the change together, so a handler can compare them without
// looking up earlier state.
class QVRESTStorageServiceEventUpdateMediaEntity final : public QVRESTStorageServiceEvent {
public:
    QV_REST_EVENT_NAME(QVRESTStorageServiceEvent, QVRESTStorageServiceEventUpdateMediaEntity, "updateMediaEntity")
    QVRESTStorageServiceEventUpdateMediaEntity(QVKevraDOMMediaEntity oldEntity, QVKevraDOMMediaEntity newEntity);
    // Both entities have the same type, so only the keys tell them apart; storing them under
    // swapped keys would pass the type check unnoticed.
    QVKevraDOMMediaEntity oldEntity() const { return *argument<QVKevraDOMMediaEntity>("oldEntity"); }
    QVKevraDOMMediaEntity newEntity() const { return *argument<QVKevraDOMMediaEntity>("newEntity"); }
};

#undef QV_REST_EVENT_NAME

// Every (category, event) name pair of the table, in its order.
const std::vector<std::pair<std::string, std::string>>& qv_restServiceEventNames();
