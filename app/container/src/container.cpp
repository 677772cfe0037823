#include <app/container/container.h>

#include <platform/base/assert.h>
#include <platform/dispatch/lock.h>

#include <map>
#include <mutex>
#include <utility>

namespace di {

namespace {
// Deeper than any real graph: a factory that resolves itself through its own factory
// would otherwise end in a stack overflow with no word on which service it was.
constexpr int kMaxResolutionDepth = 200;
} // namespace

namespace detail {

struct EntryCore {
    std::type_index type;
    std::optional<std::string> name;
    ObjectScope scope;
    Container::ErasedFactory factory;
    ErasedCompletion completion;
    std::shared_ptr<void> instance; // container scope, once made
};

struct ContainerCore {
    // Recursive: factories and completion steps resolve again on the same thread.
    platform::dispatch::RecursiveLock lock;
    ObjectScope defaultScope = ObjectScope::graph;
    std::map<std::pair<std::type_index, std::optional<std::string>>, std::shared_ptr<EntryCore>> entries;
    // The graph being resolved: depth of nested resolutions and its graph-scoped instances.
    int depth = 0;
    std::map<std::shared_ptr<EntryCore>, std::shared_ptr<void>> graphInstances;
};

} // namespace detail

ServiceEntryBase::ServiceEntryBase(std::shared_ptr<detail::ContainerCore> container, std::shared_ptr<detail::EntryCore> entry)
    : m_container(std::move(container))
    , m_entry(std::move(entry))
{
}

ObjectScope ServiceEntryBase::objectScope() const
{
    std::lock_guard guard(m_container->lock);
    return m_entry->scope;
}

void ServiceEntryBase::setObjectScope(ObjectScope scope)
{
    std::lock_guard guard(m_container->lock);
    m_entry->scope = scope;
}

void ServiceEntryBase::setCompletion(detail::ErasedCompletion completion)
{
    std::lock_guard guard(m_container->lock);
    m_entry->completion = std::move(completion);
}

std::shared_ptr<Container> Container::create(ObjectScope defaultScope)
{
    return std::shared_ptr<Container>(new Container(defaultScope));
}

Container::Container(ObjectScope defaultScope)
    : m_core(std::make_shared<detail::ContainerCore>())
{
    m_core->defaultScope = defaultScope;
}

Container::~Container() = default;

ObjectScope Container::defaultScope() const
{
    return m_core->defaultScope;
}

std::vector<Container::Registration> Container::registrations() const
{
    std::lock_guard guard(m_core->lock);
    std::vector<Registration> rows;
    for (const auto& [key, entry] : m_core->entries)
        rows.push_back({ entry->type, entry->name, entry->scope });
    return rows;
}

std::shared_ptr<detail::EntryCore> Container::registerErased(std::type_index type, std::optional<std::string> name,
    ErasedFactory factory)
{
    std::lock_guard guard(m_core->lock);
    auto entry = std::make_shared<detail::EntryCore>(
        detail::EntryCore { type, name, m_core->defaultScope, std::move(factory), nullptr, nullptr });
    m_core->entries[{ type, std::move(name) }] = entry;
    return entry;
}

std::shared_ptr<void> Container::resolveErased(std::type_index type, const std::optional<std::string>& name)
{
    auto& core = *m_core;
    std::lock_guard guard(core.lock);
    auto found = core.entries.find({ type, name });
    if (found == core.entries.end())
        return nullptr;
    // Held for the whole resolution, in case a step registers the same pair again.
    std::shared_ptr<detail::EntryCore> entry = found->second;

    // The outermost resolution owns the graph; its end forgets the graph's instances,
    // also when a factory or completion step fails.
    struct Depth {
        detail::ContainerCore& core;
        explicit Depth(detail::ContainerCore& c) : core(c) { ++core.depth; }
        ~Depth()
        {
            if (--core.depth == 0)
                core.graphInstances.clear();
        }
    } depth(core);
    KEVRA_ASSERT(core.depth <= kMaxResolutionDepth,
        "Resolution nested too deep: a factory resolves its own registration (" + std::string(type.name())
            + (name ? " named \"" + *name + "\"" : std::string()) + ")");

    auto kept = [&]() -> std::shared_ptr<void> {
        if (entry->scope == ObjectScope::container)
            return entry->instance;
        auto it = core.graphInstances.find(entry);
        return it == core.graphInstances.end() ? nullptr : it->second;
    };

    if (auto instance = kept())
        return instance;
    auto instance = entry->factory(*this);
    // A completion step reached from inside the factory may have made and kept an instance of
    // this same registration already (a cycle); that one wins, so the graph holds one.
    if (auto earlier = kept())
        return earlier;
    if (!instance)
        return nullptr;
    if (entry->scope == ObjectScope::container)
        entry->instance = instance;
    else
        core.graphInstances[entry] = instance;
    if (entry->completion)
        entry->completion(*this, instance);
    return instance;
}

} // namespace di
