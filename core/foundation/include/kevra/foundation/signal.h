#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kevra {

template <typename T>
class Observer {
public:
    virtual void OnChange(const T& value) = 0;
    virtual ~Observer() = default;
};

// Calls a function object set at construction; an empty one throws std::bad_function_call.
template <typename T>
class DynamicObserver final : public Observer<T> {
public:
    explicit DynamicObserver(std::function<void(const T&)> fn) : m_fn(std::move(fn)) {}
    void OnChange(const T& value) override { m_fn(value); }

private:
    std::function<void(const T&)> m_fn;
};

template <typename T, typename F>
class StaticObserver final : public Observer<T> {
public:
    explicit StaticObserver(F fn) : m_fn(std::move(fn)) {}
    void OnChange(const T& value) override { m_fn(value); }

private:
    F m_fn;
};

using ObserverHandle = int32_t;

namespace detail {
// 1, 2, 3, … across every signal of the process; belongs to the viewer's main thread.
ObserverHandle GetNextObserverHandle();
} // namespace detail

// An observable value. Observers are owned by the signal and notified, in the order they
// were added, whenever Set stores a different value.
template <typename T>
class Signal {
public:
    Signal() = default;
    explicit Signal(T value) : m_value(std::move(value)) {}
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;
    virtual ~Signal()
    {
        while (!m_observers.empty())
            m_observers.pop_back();
    }

    ObserverHandle AddObserver(std::unique_ptr<Observer<T>> observer, bool notifyNow = false)
    {
        ObserverHandle handle = detail::GetNextObserverHandle();
        Observer<T>* target = nullptr;
        for (auto& entry : m_observers) {
            if (entry.first == handle)
                target = entry.second.get();
        }
        if (!target) {
            target = observer.get();
            m_observers.emplace_back(handle, std::move(observer));
        }
        if (notifyNow && target)
            target->OnChange(m_value);
        return handle;
    }

    // Removal moves the last observer into the removed one's place in the notification order.
    void RemoveObserver(ObserverHandle handle)
    {
        for (std::size_t i = 0; i < m_observers.size(); ++i) {
            if (m_observers[i].first != handle)
                continue;
            std::swap(m_observers[i], m_observers.back());
            m_observers.pop_back();
            return;
        }
    }

    void Set(const T& value)
    {
        if (m_value == value)
            return;
        m_value = value;
        // Indexed, so an observer that adds or removes observers does not upset the walk.
        for (std::size_t i = 0; i < m_observers.size(); ++i)
            m_observers[i].second->OnChange(m_value);
    }

    const T& Get() const { return m_value; }
    std::size_t ObserverCount() const { return m_observers.size(); }

private:
    T m_value {};
    std::vector<std::pair<ObserverHandle, std::unique_ptr<Observer<T>>>> m_observers;
};

// A signal whose value is a mapping of a source signal's value; it follows the source
// until it is destroyed, which must happen before the source goes.
template <typename B, typename A>
class MappedSignal final : public Signal<B> {
public:
    template <typename Mapping>
    MappedSignal(Signal<A>& source, Mapping mapping)
        : Signal<B>(mapping(source.Get()))
        , m_source(&source)
        , m_mapping(std::move(mapping))
    {
        auto forward = [this](const A& value) { this->Set(m_mapping(value)); };
        m_handle = m_source->AddObserver(std::make_unique<StaticObserver<A, decltype(forward)>>(forward), false);
    }
    ~MappedSignal() override { m_source->RemoveObserver(m_handle); }

private:
    Signal<A>* m_source;
    std::function<B(const A&)> m_mapping;
    ObserverHandle m_handle = 0;
};

// Owns a signal: destroying the source destroys the signal with all its observers.
template <typename T>
class SignalSource final {
public:
    SignalSource() = default;
    explicit SignalSource(T value) : m_signal(std::move(value)) {}

    Signal<T>& GetSignal() { return m_signal; }
    const Signal<T>& GetSignal() const { return m_signal; }
    void Set(const T& value) { m_signal.Set(value); }
    const T& Get() const { return m_signal.Get(); }

private:
    Signal<T> m_signal;
};

} // namespace kevra
