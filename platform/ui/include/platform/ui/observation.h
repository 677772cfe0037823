#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::ui {

// Removes the registration it stands for when it goes away (or on `reset`), so an observer
// lives exactly as long as its owner keeps the token.
class ObservationToken final {
public:
    ObservationToken() = default;
    explicit ObservationToken(std::function<void()> remove) : m_remove(std::move(remove)) {}
    ObservationToken(ObservationToken&& other) noexcept : m_remove(std::move(other.m_remove)) { other.m_remove = nullptr; }
    ObservationToken& operator=(ObservationToken&& other) noexcept;
    ObservationToken(const ObservationToken&) = delete;
    ObservationToken& operator=(const ObservationToken&) = delete;
    ~ObservationToken() { reset(); }

    void reset();
    bool isActive() const { return static_cast<bool>(m_remove); }

private:
    std::function<void()> m_remove;
};

// The root of the layer's reference objects: shared ownership, and observation of named
// properties. A class announces a change with willChangeValueForKey / didChangeValueForKey
// around it; the setters of this layer do so for the keys their headers name. Main thread only.
class Object : public std::enable_shared_from_this<Object> {
public:
    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // `prior` observers run on will-change, the others on did-change.
    ObservationToken observe(const std::string& key, std::function<void(const std::string& key)> callback, bool prior = false);
    void willChangeValueForKey(const std::string& key);
    void didChangeValueForKey(const std::string& key);

    template <typename T>
    std::shared_ptr<T> sharedAs() { return std::dynamic_pointer_cast<T>(shared_from_this()); }
    template <typename T>
    std::weak_ptr<T> weakAs() { return sharedAs<T>(); }

private:
    struct Observers;
    std::shared_ptr<Observers> m_observers;
};

} // namespace platform::ui
