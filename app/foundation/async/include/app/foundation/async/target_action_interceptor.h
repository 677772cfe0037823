#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

// Stands between a control and the target it had: when the control fires, `onAction` runs and
// the action goes on to `originalTarget`, or nowhere once that target is gone.
class TargetActionInterceptor final {
public:
    std::weak_ptr<void> originalTarget;
    std::function<void()> onAction;

    // Where an action sent to the interceptor is delivered, after the closure has run.
    std::shared_ptr<void> forwardingTarget() const
    {
        if (onAction)
            onAction();
        return originalTarget.lock();
    }
};

// A control or action cell whose action can be intercepted. The control keeps its interceptors
// alive (a target is not owned) and, when it fires, delivers its action to the target that
// `deliveryTarget` answers. Main thread only.
class TargetActionCallable {
public:
    virtual ~TargetActionCallable() = default;

    // The closure runs each time the control fires, before the action reaches the target the
    // control has now. A second interception runs before the first.
    void interceptAction(std::function<void()> onAction)
    {
        auto interceptor = std::make_shared<TargetActionInterceptor>();
        interceptor->originalTarget = actionTarget();
        interceptor->onAction = std::move(onAction);
        m_interceptors.push_back(interceptor);
        setActionTarget(interceptor);
    }

protected:
    virtual std::shared_ptr<void> actionTarget() const = 0;
    virtual void setActionTarget(std::shared_ptr<void> target) = 0;

    // The target the action reaches, through every interceptor in the way; none when the
    // target the control had is gone.
    std::shared_ptr<void> deliveryTarget() const
    {
        auto target = actionTarget();
        for (;;) {
            auto interceptor = std::find_if(m_interceptors.begin(), m_interceptors.end(),
                [&](const std::shared_ptr<TargetActionInterceptor>& one) { return one == target; });
            if (interceptor == m_interceptors.end())
                return target;
            target = (*interceptor)->forwardingTarget();
        }
    }

private:
    std::vector<std::shared_ptr<TargetActionInterceptor>> m_interceptors;
};
