/*
 * Keeps listeners in one list, in the order added, and calls those that match a phase and point. A
 * mutex guards the list but is released while a listener runs. HookScope ties a before/after pair
 * to a block through the process-wide registry that hooks() returns.
 */
#include <platform/base/hooks.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace platform::base {

struct HookRegistry::State {
    struct Entry {
        HookToken token;
        Phase phase;
        std::string point;
        // Shared so that a listener removed during its own call stays alive until it returns.
        std::shared_ptr<HookListener> listener;
    };
    mutable std::mutex lock;
    std::vector<Entry> entries;
    // Tokens start at 1, so 0 can serve callers as "no token".
    HookToken next = 1;
};

HookRegistry::HookRegistry() : m_state(std::make_unique<State>()) {}
HookRegistry::~HookRegistry() = default;

HookToken HookRegistry::add(Phase phase, const std::string& point, HookListener listener)
{
    std::lock_guard guard(m_state->lock);
    auto token = m_state->next++;
    m_state->entries.push_back({ token, phase, point, std::make_shared<HookListener>(std::move(listener)) });
    return token;
}

HookToken HookRegistry::before(const std::string& point, HookListener listener)
{
    return add(Phase::Before, point, std::move(listener));
}

HookToken HookRegistry::after(const std::string& point, HookListener listener)
{
    return add(Phase::After, point, std::move(listener));
}

void HookRegistry::remove(HookToken token)
{
    std::lock_guard guard(m_state->lock);
    std::erase_if(m_state->entries, [token](auto& e) { return e.token == token; });
}

void HookRegistry::removeAll()
{
    std::lock_guard guard(m_state->lock);
    m_state->entries.clear();
}

bool HookRegistry::hasListeners(const std::string& point) const
{
    std::lock_guard guard(m_state->lock);
    // Matches either phase: a point with just an "after" listener counts.
    return std::any_of(m_state->entries.begin(), m_state->entries.end(), [&](auto& e) { return e.point == point; });
}

void HookRegistry::fire(Phase phase, const std::string& point, const HookArguments& arguments)
{
    // Copied out so listeners can add or remove listeners without deadlocking.
    std::vector<std::pair<HookToken, std::shared_ptr<HookListener>>> listeners;
    {
        std::lock_guard guard(m_state->lock);
        for (auto& e : m_state->entries)
            if (e.phase == phase && e.point == point)
                listeners.emplace_back(e.token, e.listener);
    }
    for (auto& [token, listener] : listeners) {
        bool stillThere;
        {
            std::lock_guard guard(m_state->lock);
            // Checked again before each call: if listener 1 removes listener 2, 2 is skipped. One
            // added meanwhile is not in the copy and waits for the next fire. remove() does not
            // wait for a call already under way on another thread.
            stillThere = std::any_of(m_state->entries.begin(), m_state->entries.end(), [t = token](auto& e) { return e.token == t; });
        }
        if (stillThere)
            (*listener)(arguments);
    }
}

void HookRegistry::fireBefore(const std::string& point, const HookArguments& arguments)
{
    fire(Phase::Before, point, arguments);
}

void HookRegistry::fireAfter(const std::string& point, const HookArguments& arguments)
{
    fire(Phase::After, point, arguments);
}

HookRegistry& hooks()
{
    // Never destroyed: work still running on other threads while the process exits fires hooks.
    static auto* registry = new HookRegistry;
    return *registry;
}

HookScope::HookScope(std::string point, HookArguments arguments)
    : m_point(std::move(point))
    , m_arguments(std::move(arguments))
{
    // If a "before" listener throws here, the scope was never constructed and "after" does not
    // fire.
    hooks().fireBefore(m_point, m_arguments);
}

HookScope::~HookScope()
{
    // Destructors are noexcept by default, so an exception from an "after" listener ends the
    // program.
    hooks().fireAfter(m_point, m_arguments);
}

} // namespace platform::base
