#pragma once

#include <platform/base/assert.h>
#include <platform/reactive/property.h>

#include <any>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>

namespace platform::reactive {

class ObservableObject;

// One value seen along a key path; `object` is set when the value is an observable object the
// path can continue through.
struct KeyPathValue {
    std::any value;
    std::shared_ptr<ObservableObject> object;
};

// A reference object whose properties can be observed by name and through chains of objects:
// observing "model.kevra.localState" follows "model", then that model's "kevra", then its
// "localState", and starts over from the link that changed when an object along the way is
// replaced. Subclasses expose their properties under their names, usually in the constructor.
class ObservableObject {
public:
    virtual ~ObservableObject();
    ObservableObject(const ObservableObject&) = delete;
    ObservableObject& operator=(const ObservableObject&) = delete;

    // The path's value at once, then every change of any link. A missing object along the way
    // reads as T's default value. An unknown key or a value of another type is a broken precondition.
    template <typename T>
    Signal<T> observe(const std::string& keyPath) const;
    Signal<KeyPathValue> observeValue(const std::string& keyPath) const;
    // Each change of the path's value after subscribing; what derived properties are triggered by.
    Signal<Unit> changesOf(const std::string& keyPath) const;
    bool isObservable(const std::string& key) const;

protected:
    ObservableObject();
    // Exposes the properties at the first lookup of any key rather than in the constructor, for
    // a class with many objects few of which are ever observed (once; the default exposes none).
    virtual void exposeProperties() {}

    template <typename T>
    void exposeProperty(const std::string& key, const Property<T>& property)
    {
        expose(key, property.signal().map(&ObservableObject::keyPathValue<T>));
    }
    template <typename T>
    void exposeProperty(const std::string& key, const DerivedProperty<T>& property)
    {
        expose(key, property.signal().map(&ObservableObject::keyPathValue<T>));
    }

    template <typename T>
    void exposeProperty(const std::string& key, const LazyProperty<T>& property)
    {
        expose(key, property.signal().map(&ObservableObject::keyPathValue<T>));
    }
    // A key whose values the subclass makes from its own, e.g. a property held in another form
    // than the one its observers read.
    template <typename T>
    void exposeSignal(const std::string& key, const Signal<T>& signal)
    {
        expose(key, signal.map(&ObservableObject::keyPathValue<T>));
    }

private:
    template <typename T>
    static KeyPathValue keyPathValue(const T& value)
    {
        KeyPathValue result { value, nullptr };
        if constexpr (IsObjectPointer<T>::value)
            result.object = value;
        return result;
    }
    template <typename T>
    struct IsObjectPointer : std::false_type {};
    template <typename U>
    struct IsObjectPointer<std::shared_ptr<U>> : std::is_base_of<ObservableObject, U> {};

    void expose(const std::string& key, Signal<KeyPathValue> signal);
    Signal<KeyPathValue> signalForKey(const std::string& key) const;

    void exposeOnce() const;

    struct Registry {
        std::once_flag exposed;
        mutable std::mutex lock;
        std::map<std::string, Signal<KeyPathValue>> keys;
    };
    // Made at the first exposure or lookup: an object nobody observes (most of a library's
    // kevras) holds no block for it.
    Registry& registry() const;
    mutable std::once_flag m_registryMade;
    mutable std::shared_ptr<Registry> m_registry;
};

template <typename T>
Signal<T> ObservableObject::observe(const std::string& keyPath) const
{
    return observeValue(keyPath).map([keyPath](const KeyPathValue& value) -> T {
        if (!value.value.has_value())
            return T();
        const T* typed = std::any_cast<T>(&value.value);
        KEVRA_ASSERT(typed, "the value at \"" + keyPath + "\" is of another type");
        return *typed;
    });
}

// The same starting from a shared object.
template <typename T>
Signal<T> observeKeyPath(const std::shared_ptr<ObservableObject>& object, const std::string& keyPath)
{
    KEVRA_ASSERT(object, "an object to observe");
    return object->observe<T>(keyPath);
}

} // namespace platform::reactive
