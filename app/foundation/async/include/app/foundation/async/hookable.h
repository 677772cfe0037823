#pragma once

#include <platform/base/hooks.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

// An object whose methods others may watch. Each hookable method fires the object's own
// named hook point around its body (`HookScope scope(hookPoint("method"), {arguments…})`),
// so a hook added to one object sees only that object's calls. Hooks stay for the object's
// lifetime and go with it.
class QVHookable {
public:
    virtual ~QVHookable();

    // Runs `block` with the call's arguments before every call of `selector` on this object.
    // An unknown method is a broken precondition; a missing block installs nothing.
    void qv_hookBeforeSelector(const std::string& selector, platform::base::HookListener block);
    // The same after each call.
    void qv_hookAfterSelector(const std::string& selector, platform::base::HookListener block);

    // "<Class>@<identity>.<selector>": the point this object fires around `selector`.
    std::string hookPoint(const std::string& selector) const;
    // Whether this object fires `selector`'s point: lets a caller refuse with its own words.
    bool firesSelector(const std::string& selector) const;
    const std::string& className() const { return m_className; }

protected:
    QVHookable(std::string className, std::vector<std::string> hookableSelectors);

private:
    void hook(bool before, const std::string& selector, platform::base::HookListener block);
    std::string m_className;
    std::vector<std::string> m_selectors;
    std::mutex m_lock;
    std::vector<platform::base::HookToken> m_tokens;
};
