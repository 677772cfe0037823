/*
 * Runs a cleanup at most once, however many handles share it and whichever thread gets there
 * first. Handles hold a common State through a shared_ptr; dispose() flips its atomic flag, and
 * the winner calls the virtual disposeContents, which runs an action, empties a composite or lets
 * go of a serial's current member. The composite and serial states check that flag under their own
 * lock when something is put in. They dispose members only after unlocking, because a member's
 * action may call back into the same container.
 */
#include <platform/reactive/disposable.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace platform::reactive {

struct Disposable::State {
    explicit State(std::function<void()> a = nullptr) : action(std::move(a)) {}
    virtual ~State() = default;

    void dispose()
    {
        // exchange returns the old value: of two racing callers one reads false and goes on, the
        // other reads true and returns, possibly before the cleanup has finished.
        if (disposed.exchange(true, std::memory_order_acq_rel))
            return;
        disposeContents();
    }
    virtual void disposeContents()
    {
        // Released after running, so whatever the action captured goes with it.
        auto run = std::move(action);
        action = nullptr;
        if (run)
            run();
    }

    std::atomic<bool> disposed { false };
    std::function<void()> action;
};

Disposable::Disposable() : Disposable(std::make_shared<State>()) {}

// m_disposed points into the shared State, so it is valid only while m_state holds that State. Its
// initialiser reads m_state, which therefore has to be declared first.
Disposable::Disposable(std::shared_ptr<State> state) : m_state(std::move(state)), m_disposed(&m_state->disposed) {}

Disposable Disposable::create(std::function<void()> action)
{
    return Disposable(std::make_shared<State>(std::move(action)));
}

void Disposable::dispose() const
{
    m_state->dispose();
}


// --- composite

struct CompositeDisposable::CompositeState final : Disposable::State {
    void disposeContents() override
    {
        std::vector<std::shared_ptr<Disposable::State>> taken;
        {
            std::lock_guard guard(lock);
            taken.swap(members);
        }
        for (auto& member : taken)
            member->dispose();
    }

    mutable std::mutex lock;
    std::vector<std::shared_ptr<Disposable::State>> members;
};

CompositeDisposable::CompositeDisposable() : Disposable(std::make_shared<CompositeState>()) {}

CompositeDisposable::CompositeState& CompositeDisposable::state() const
{
    return static_cast<CompositeState&>(*m_state);
}

void CompositeDisposable::add(const Disposable& disposable) const
{
    // A composite that is its own member would own its State through a shared_ptr cycle.
    if (disposable.m_state == m_state)
        return;
    auto& s = state();
    {
        std::lock_guard guard(s.lock);
        // Checked under the lock: a concurrent dispose either sees this member or we see it disposed.
        if (!s.disposed.load(std::memory_order_acquire)) {
            s.members.push_back(disposable.m_state);
            return;
        }
    }
    // Reached only when the composite is already disposed: the late member is disposed at once,
    // after the lock is released.
    disposable.dispose();
}

// Takes out the first entry with the same State without disposing it; a disposable that was added
// twice is still in once.
void CompositeDisposable::remove(const Disposable& disposable) const
{
    auto& s = state();
    std::lock_guard guard(s.lock);
    auto it = std::find(s.members.begin(), s.members.end(), disposable.m_state);
    if (it != s.members.end())
        s.members.erase(it);
}

std::size_t CompositeDisposable::count() const
{
    auto& s = state();
    std::lock_guard guard(s.lock);
    return s.members.size();
}

// --- serial

struct SerialDisposable::SerialState final : Disposable::State {
    void disposeContents() override
    {
        std::shared_ptr<Disposable::State> taken;
        {
            std::lock_guard guard(lock);
            taken = std::move(current);
        }
        if (taken)
            taken->dispose();
    }

    mutable std::mutex lock;
    std::shared_ptr<Disposable::State> current;
};

SerialDisposable::SerialDisposable() : Disposable(std::make_shared<SerialState>()) {}

SerialDisposable::SerialState& SerialDisposable::state() const
{
    return static_cast<SerialState&>(*m_state);
}

void SerialDisposable::set(Disposable disposable) const
{
    auto& s = state();
    std::shared_ptr<Disposable::State> previous;
    {
        std::lock_guard guard(s.lock);
        if (!s.disposed.load(std::memory_order_acquire)) {
            // Clearing disposable.m_state marks the argument as taken. On a disposed serial this
            // branch is skipped, so the argument keeps its state and is disposed at the end
            // instead.
            previous = std::exchange(s.current, disposable.m_state);
            disposable.m_state = nullptr;
        }
    }
    if (previous)
        previous->dispose();
    if (disposable.m_state)
        disposable.dispose();
}

Disposable SerialDisposable::get() const
{
    auto& s = state();
    std::lock_guard guard(s.lock);
    if (s.current)
        return Disposable(s.current);
    // Nothing is held, as is also the case after disposal: the caller gets a fresh handle without
    // an action.
    return Disposable();
}

// --- scoped

ScopedDisposable::ScopedDisposable(ScopedDisposable&& other) noexcept
    : m_disposable(std::move(other.m_disposable))
    , m_owns(std::exchange(other.m_owns, false))
{
}

ScopedDisposable& ScopedDisposable::operator=(ScopedDisposable&& other) noexcept
{
    if (this != &other) {
        reset();
        m_disposable = std::move(other.m_disposable);
        m_owns = std::exchange(other.m_owns, false);
    }
    return *this;
}

void ScopedDisposable::reset()
{
    // A moved-from object has m_owns false, so neither its reset nor a second reset here touches
    // m_disposable.
    if (m_owns)
        m_disposable.dispose();
    m_owns = false;
}

} // namespace platform::reactive
