#pragma once

#include <app/container/container.h>
#include <app/container/service_key.h>
#include <app/container/service_object.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>

// The one object through which the assemblies register the application's services. Each
// registration goes to the container and, beside it, into string-keyed tables of stored
// factories (by registration name, and by the type's printed name) for code that knows a
// service only by a string. Registering is possible only while the assembly base has bound
// the registrar to the container, that is while one assembly runs; anything else is fatal.
class Registrar final {
public:
    // Resolves its registration through the container it was made with; never absent.
    using StoredFactory = std::function<ServiceObject()>;
    using FactoryTable = std::unordered_map<std::string, StoredFactory>;

    static std::shared_ptr<Registrar> create();

    // `factory` takes a di::Resolver& (always the bound container, whatever the container
    // hands over) or nothing, and returns the instance (a list type may return the list).
    // The name is optional; the empty string is a name. The typed table's entry of T is
    // always its last registration, named or not.
    template <typename T, typename F>
    di::ServiceEntry<T> registerService(std::optional<std::string> name, F&& factory);
    template <typename T, typename F>
    di::ServiceEntry<T> registerService(F&& factory)
    {
        return registerService<T>(std::nullopt, std::forward<F>(factory));
    }

    const FactoryTable& namedFactories() const { return m_namedFactories; }
    const FactoryTable& typedFactories() const { return m_typedFactories; }
    // The container while an assembly runs; null at all other times.
    const std::shared_ptr<di::Container>& container() const { return m_container; }

private:
    friend class AssemblyBase;
    Registrar() = default;
    void setContainer(std::shared_ptr<di::Container> container) { m_container = std::move(container); }
    std::shared_ptr<di::Container> boundContainer(const std::string& typeKey, const std::optional<std::string>& name) const;
    void store(const std::string& typeKey, const std::optional<std::string>& name, StoredFactory factory);

    template <typename T, typename F>
    static std::function<std::shared_ptr<T>(di::Resolver&)> resolverForm(F&& factory);

    FactoryTable m_namedFactories;
    FactoryTable m_typedFactories;
    std::shared_ptr<di::Container> m_container;
};

template <typename T, typename F>
std::function<std::shared_ptr<T>(di::Resolver&)> Registrar::resolverForm(F&& factory)
{
    auto toInstance = [](auto&& made) -> std::shared_ptr<T> {
        using Made = std::decay_t<decltype(made)>;
        if constexpr (std::is_convertible_v<Made, std::shared_ptr<T>>)
            return std::shared_ptr<T>(std::forward<decltype(made)>(made));
        else {
            static_assert(std::is_constructible_v<T, Made>, "a factory returns a shared_ptr to the registered type");
            return std::make_shared<T>(std::forward<decltype(made)>(made));
        }
    };
    if constexpr (std::is_invocable_v<std::decay_t<F>&, di::Resolver&>) {
        return [factory = std::forward<F>(factory), toInstance](di::Resolver& resolver) mutable {
            return toInstance(factory(resolver));
        };
    } else {
        static_assert(std::is_invocable_v<std::decay_t<F>&>, "a factory takes a di::Resolver& or nothing");
        return [factory = std::forward<F>(factory), toInstance](di::Resolver&) mutable { return toInstance(factory()); };
    }
}

template <typename T, typename F>
di::ServiceEntry<T> Registrar::registerService(std::optional<std::string> name, F&& factory)
{
    const std::string& typeKey = serviceKey<T>();
    auto container = boundContainer(typeKey, name);
    auto made = resolverForm<T>(std::forward<F>(factory));

    // The container calls this, so it is alive; holding it weakly keeps the container from
    // owning itself through its own entries.
    std::weak_ptr<di::Container> weakContainer = container;
    auto containerSide = [weakContainer, made = std::move(made)](di::Resolver&) {
        auto bound = weakContainer.lock();
        return made(*bound);
    };

    store(typeKey, name, [container, name] {
        return ServiceObject::fromResolved<T>(name ? container->template resolve<T>(*name) : container->template resolve<T>());
    });
    return container->template registerService<T>(std::move(name), std::move(containerSide));
}
