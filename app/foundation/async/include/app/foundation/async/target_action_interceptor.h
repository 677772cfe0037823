#pragma once

#include <functional>
#include <vector>

// What a control or action cell offers to code that wants to run before its action: the
// control keeps the listeners alive and runs them, in the order they were added, each time it
// fires, before the action reaches the target it already had. Main thread only.
class TargetActionCallable {
public:
    virtual ~TargetActionCallable() = default;

    void interceptAction(std::function<void()> onAction)
    {
        if (onAction)
            m_interceptors.push_back(std::move(onAction));
    }

protected:
    // Called by the control when it fires, just before it sends its action to its target.
    void runActionInterceptors() const
    {
        auto interceptors = m_interceptors;
        for (const auto& onAction : interceptors)
            onAction();
    }

private:
    std::vector<std::function<void()>> m_interceptors;
};
