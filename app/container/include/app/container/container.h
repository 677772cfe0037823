#pragma once

#include <app/container/resolver.h>
#include <app/container/service_entry.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

namespace di {

// Keeps one factory per type and optional name (the empty name is a name; a later
// registration of the same pair replaces the earlier) and resolves object graphs from them.
// Registrations are made on one thread while the graph is built; resolution may come from
// any thread and runs the factories on the resolving thread, one resolution at a time.
class Container final : public Resolver, public std::enable_shared_from_this<Container> {
public:
    using ErasedFactory = std::function<std::shared_ptr<void>(Resolver&)>;

    static std::shared_ptr<Container> create(ObjectScope defaultScope = ObjectScope::graph);
    ~Container() override;

    template <typename T>
    ServiceEntry<T> registerService(std::optional<std::string> name, std::function<std::shared_ptr<T>(Resolver&)> factory)
    {
        auto entry = registerErased(typeid(T), std::move(name),
            [factory = std::move(factory)](Resolver& resolver) -> std::shared_ptr<void> { return factory(resolver); });
        return ServiceEntry<T>(m_core, std::move(entry));
    }

    template <typename T>
    ServiceEntry<T> registerService(std::function<std::shared_ptr<T>(Resolver&)> factory)
    {
        return registerService<T>(std::nullopt, std::move(factory));
    }

    ObjectScope defaultScope() const;

    // What is registered, for checking an area's registrations: one row per type and name.
    struct Registration {
        std::type_index type;
        std::optional<std::string> name;
        ObjectScope scope;
    };
    std::vector<Registration> registrations() const;

protected:
    std::shared_ptr<void> resolveErased(std::type_index type, const std::optional<std::string>& name) override;

private:
    explicit Container(ObjectScope defaultScope);
    std::shared_ptr<detail::EntryCore> registerErased(std::type_index type, std::optional<std::string> name, ErasedFactory factory);

    std::shared_ptr<detail::ContainerCore> m_core;
};

} // namespace di
