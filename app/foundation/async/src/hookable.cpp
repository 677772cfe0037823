/*
 * Lets callers run blocks before or after named methods of one object, through
 * platform::base::hooks(). Each object has hook points of its own because its address is part of
 * their names, and the tokens are kept so that the destructor can take the hooks out again.
 */
#include <app/foundation/async/hookable.h>

#include <platform/base/assert.h>

#include <algorithm>
#include <cstdio>

QVHookable::QVHookable(std::string className, std::vector<std::string> hookableSelectors)
    : m_className(std::move(className))
    , m_selectors(std::move(hookableSelectors))
{
}

QVHookable::~QVHookable()
{
    // A later object of the same class may get this address and so the same hook point names; a
    // hook left behind would fire for it.
    for (auto token : m_tokens)
        platform::base::hooks().remove(token);
}

std::string QVHookable::hookPoint(const std::string& selector) const
{
    char identity[24];
    std::snprintf(identity, sizeof identity, "%p", static_cast<const void*>(this));
    // For class `Player` and selector `play` this is `Player@`, the address, then `.play`.
    return m_className + "@" + identity + "." + selector;
}

bool QVHookable::firesSelector(const std::string& selector) const
{
    return std::find(m_selectors.begin(), m_selectors.end(), selector) != m_selectors.end();
}

void QVHookable::qv_hookBeforeSelector(const std::string& selector, platform::base::HookListener block)
{
    hook(true, selector, std::move(block));
}

void QVHookable::qv_hookAfterSelector(const std::string& selector, platform::base::HookListener block)
{
    hook(false, selector, std::move(block));
}

void QVHookable::hook(bool before, const std::string& selector, platform::base::HookListener block)
{
    // An empty block is dropped before the selector is looked at, so it registers nothing.
    if (!block)
        return;
    bool known = firesSelector(selector);
    char identity[24];
    std::snprintf(identity, sizeof identity, "%p", static_cast<const void*>(this));
    KEVRA_ASSERT(known, std::string(before ? "Failed to hook before " : "Failed to hook after ") + "selector " + selector + " of <"
            + m_className + ": " + identity + ">: the object has no such hookable method");
    auto point = hookPoint(selector);
    auto token = before ? platform::base::hooks().before(point, std::move(block)) : platform::base::hooks().after(point, std::move(block));
    std::lock_guard guard(m_lock);
    m_tokens.push_back(token);
}
