#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::base {

using HookArguments = std::vector<std::any>;
using HookListener = std::function<void(const HookArguments&)>;
using HookToken = std::uint64_t;

// Named points at which a class lets others observe its methods: the owner fires
// "before" and "after" around the body with the call's arguments; listeners run in the
// order they were added. Listeners may add or remove listeners while being called.
class HookRegistry final {
public:
    HookRegistry();
    ~HookRegistry();

    HookToken before(const std::string& point, HookListener listener);
    HookToken after(const std::string& point, HookListener listener);
    void remove(HookToken token);
    void removeAll();

    void fireBefore(const std::string& point, const HookArguments& arguments = {});
    void fireAfter(const std::string& point, const HookArguments& arguments = {});
    bool hasListeners(const std::string& point) const;

private:
    enum class Phase { Before, After };
    HookToken add(Phase phase, const std::string& point, HookListener listener);
    void fire(Phase phase, const std::string& point, const HookArguments& arguments);
    struct State;
    std::unique_ptr<State> m_state;
};

HookRegistry& hooks();

// Fires `before` now and `after` when the scope ends (also when the body returns early).
class HookScope final {
public:
    HookScope(std::string point, HookArguments arguments = {});
    ~HookScope();
    HookScope(const HookScope&) = delete;
    HookScope& operator=(const HookScope&) = delete;

private:
    std::string m_point;
    HookArguments m_arguments;
};

} // namespace platform::base
