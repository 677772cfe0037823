#pragma once

#include <any>
#include <functional>
#include <memory>
#include <vector>

// A closure that receives the observed object; alive as long as its token is held.
template <typename T>
class Observer final {
public:
    explicit Observer(std::function<void(T&)> block) : m_block(std::move(block)) {}
    void operator()(T& object) const
    {
        if (m_block)
            m_block(object);
    }

private:
    std::function<void(T&)> m_block;
};

template <typename T>
struct WeakRef {
    std::weak_ptr<T> ref;
};

// Observation of plain objects: a type derives from ObservableImplementor<Itself>, calls
// `notifyObservers()` after a change, and observers hold the returned token for as long as
// they want to hear. Observers are called in registration order; released ones are skipped.
// Main thread only.
template <typename T>
class ObservableImplementor {
public:
    virtual ~ObservableImplementor() = default;

    [[nodiscard]] std::any observe(std::function<void(T&)> block)
    {
        auto observer = std::make_shared<Observer<T>>(std::move(block));
        m_observers.push_back(WeakRef<Observer<T>> { observer });
        return observer;
    }

    void notifyObservers()
    {
        // By index: an observer may register another while being told.
        for (std::size_t i = 0; i < m_observers.size(); ++i) {
            if (auto observer = m_observers[i].ref.lock())
                (*observer)(static_cast<T&>(*this));
        }
    }

    std::size_t observerEntryCount() const { return m_observers.size(); }

private:
    std::vector<WeakRef<Observer<T>>> m_observers;
};
