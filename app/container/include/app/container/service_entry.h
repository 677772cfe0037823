#pragma once

#include <app/container/resolver.h>

#include <functional>
#include <memory>

namespace di {

// container: the first resolution makes the instance and every later one returns it.
// graph: the factory runs anew for each resolution; the objects made within one resolution
// (its factories and completion steps) share one instance, which is what lets a cycle close.
enum class ObjectScope { graph, container };

namespace detail {
struct EntryCore;
struct ContainerCore;
using ErasedCompletion = std::function<void(Resolver&, const std::shared_ptr<void>&)>;
} // namespace detail

class ServiceEntryBase {
public:
    ObjectScope objectScope() const;

protected:
    ServiceEntryBase(std::shared_ptr<detail::ContainerCore> container, std::shared_ptr<detail::EntryCore> entry);
    void setObjectScope(ObjectScope scope);
    void setCompletion(detail::ErasedCompletion completion);

private:
    std::shared_ptr<detail::ContainerCore> m_container;
    std::shared_ptr<detail::EntryCore> m_entry;
};

// The container's entry for one registration: its lifetime and its completion step, which
// runs on each new instance after the instance is kept (so resolving the same registration
// inside the step yields it) and before it is handed out.
template <typename T>
class ServiceEntry final : public ServiceEntryBase {
public:
    ServiceEntry(std::shared_ptr<detail::ContainerCore> container, std::shared_ptr<detail::EntryCore> entry)
        : ServiceEntryBase(std::move(container), std::move(entry))
    {
    }

    ServiceEntry& inObjectScope(ObjectScope scope)
    {
        setObjectScope(scope);
        return *this;
    }

    ServiceEntry& initCompleted(std::function<void(Resolver&, const std::shared_ptr<T>&)> step)
    {
        setCompletion([step = std::move(step)](Resolver& resolver, const std::shared_ptr<void>& instance) {
            step(resolver, std::static_pointer_cast<T>(instance));
        });
        return *this;
    }
};

} // namespace di
