#pragma once

#include <atomic>
#include <functional>
#include <memory>

namespace platform::reactive {

// The handle of a subscription or of scheduled work: disposing it stops the work and runs its
// clean-up once, on the disposing thread. Copies share one state; disposing is thread-safe and
// idempotent. Dropping the last copy does not dispose: work runs until it ends or is disposed.
// Disposing does not wait for a delivery already under way on another thread, so a callback
// that may outlive what it touches holds that weakly.
class Disposable {
public:
    // Nothing to clean up; it still reports whether it was disposed.
    Disposable();
    static Disposable create(std::function<void()> action);

    void dispose() const;
    // Asked on every value a signal delivers, so it reads the flag in place.
    bool isDisposed() const { return m_disposed->load(std::memory_order_acquire); }

    bool operator==(const Disposable& other) const { return m_state == other.m_state; }

    struct State;

protected:
    explicit Disposable(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
    // The shared state's flag; copies point at the same one.
    const std::atomic<bool>* m_disposed;
    friend class CompositeDisposable;
    friend class SerialDisposable;
};

// Disposes everything added to it at once. Adding to a disposed composite disposes the
// addition immediately, so clean-up registered late is never lost.
class CompositeDisposable final : public Disposable {
public:
    CompositeDisposable();

    void add(const Disposable& disposable) const;
    // Forgets `disposable` without disposing it (its work ended by itself).
    void remove(const Disposable& disposable) const;
    std::size_t count() const;

private:
    struct CompositeState;
    CompositeState& state() const;
};

// Holds one disposable at a time: setting a new one disposes the previous. Once the serial
// disposable is disposed, whatever is set afterwards is disposed at once.
class SerialDisposable final : public Disposable {
public:
    SerialDisposable();

    void set(Disposable disposable) const;
    Disposable get() const;

private:
    struct SerialState;
    SerialState& state() const;
};

// Disposes its disposable when it goes out of scope; for owners whose subscriptions end with them.
class ScopedDisposable final {
public:
    ScopedDisposable() = default;
    ScopedDisposable(Disposable disposable) : m_disposable(std::move(disposable)), m_owns(true) {}
    ~ScopedDisposable() { reset(); }
    ScopedDisposable(ScopedDisposable&& other) noexcept;
    ScopedDisposable& operator=(ScopedDisposable&& other) noexcept;
    ScopedDisposable(const ScopedDisposable&) = delete;
    ScopedDisposable& operator=(const ScopedDisposable&) = delete;

    void reset();
    const Disposable& get() const { return m_disposable; }

private:
    Disposable m_disposable;
    bool m_owns = false;
};

} // namespace platform::reactive
