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
// they want to hear. Observers are called in registration order; released ones are skipped
// and their entries dropped. Main thread only.
template <typename T>
class ObservableImplementor {
public:
    virtual ~ObservableImplementor() = default;

    [[nodiscard]] std::any observe(std::function<void(T&)> block)
    {
        auto observer = std::make_shared<Observer<T>>(std::move(block));
        if (m_notifying == 0)
            pruneReleased();
        m_observers.push_back(WeakRef<Observer<T>> { observer });
        return observer;
    }

    void notifyObservers()
    {
        // By index, and pruned only once no notification runs: an observer may register
        // another, or notify again, while being told.
        ++m_notifying;
        for (std::size_t i = 0; i < m_observers.size(); ++i) {
            if (auto observer = m_observers[i].ref.lock())
                (*observer)(static_cast<T&>(*this));
        }
        if (--m_notifying == 0)
            pruneReleased();
    }

    std::size_t observerEntryCount() const { return m_observers.size(); }

private:
    void pruneReleased()
    {
        std::erase_if(m_observers, [](const WeakRef<Observer<T>>& entry) { return entry.ref.expired(); });
    }

    std::vector<WeakRef<Observer<T>>> m_observers;
    unsigned m_notifying = 0;
};
