#pragma once

#include <kevra/engine/non_copyable.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace kevra {

class ServicesImpl;

namespace detail {

// The common base of every registered service; always held through shared ownership.
class Service : public NonCopyable {
public:
    virtual ~Service() = default;
};

// Factories by service type number.
class ServiceFactory final {
public:
    using Function = std::function<std::shared_ptr<Service>()>;

    // A new instance from the factory stored under `id`; empty when none is stored.
    template <typename T>
    std::shared_ptr<T> Create(int32_t id) const
    {
        auto it = m_factories.find(id);
        if (it == m_factories.end() || !it->second)
            return nullptr;
        return std::static_pointer_cast<T>(it->second());
    }

    void Store(int32_t id, Function factory) { m_factories[id] = std::move(factory); }
    int32_t Count() const { return static_cast<int32_t>(m_factories.size()); }

private:
    std::map<int32_t, Function> m_factories;
};

} // namespace detail

// Gives T one process-wide type number, -1 until the registry numbers it.
template <typename T, typename Base, typename Registry>
class StaticObjectId : public Base {
public:
    static int32_t GetTypeId() { return TypeId(); }

private:
    friend Registry;
    static int32_t& TypeId()
    {
        static int32_t id = -1;
        return id;
    }
};

// The base of a service type T; with AutoRegister the registry makes a default factory
// (a new T) on first use, otherwise somebody must register one.
template <typename T, bool AutoRegister>
class Service : public StaticObjectId<T, detail::Service, ServicesImpl> {
public:
    static constexpr bool kAutoRegister = AutoRegister;
};

// Instances by type number, shared for as long as somebody holds them: the cache points
// at them weakly and asks the factory again once the last holder let go.
template <typename Base, typename Factory>
class RefCountedCache {
public:
    template <typename T>
    std::shared_ptr<T> Get(int32_t id)
    {
        std::weak_ptr<Base>& entry = m_instances[id];
        if (auto live = entry.lock())
            return std::static_pointer_cast<T>(live);
        std::shared_ptr<T> made = m_factory.template Create<T>(id);
        entry = made;
        return made;
    }

protected:
    Factory m_factory;
    std::map<int32_t, std::weak_ptr<Base>> m_instances;
};

// The process-wide service registry. Used on the frame thread only; it takes no lock.
class ServicesImpl final : public RefCountedCache<detail::Service, detail::ServiceFactory> {
public:
    using ServiceFactory = detail::ServiceFactory;

    // Numbers T on its first registration; a later one replaces the factory, not the number.
    template <typename T>
    void Register(std::function<std::shared_ptr<T>()> factory)
    {
        int32_t& id = T::TypeId();
        if (id == -1)
            id = m_factory.Count();
        m_factory.Store(id, [factory = std::move(factory)]() -> std::shared_ptr<detail::Service> {
            return factory ? factory() : nullptr;
        });
    }

    template <typename T>
    void AutoRegister()
    {
        static_assert(T::kAutoRegister, "only self-registering services have a default factory");
        Register<T>([] { return std::make_shared<T>(); });
    }

    // The instance of T, registering its default factory first where T allows it.
    template <typename T>
    std::shared_ptr<T> Get()
    {
        if constexpr (T::kAutoRegister) {
            if (T::GetTypeId() == -1)
                AutoRegister<T>();
        }
        return RefCountedCache::Get<T>(T::GetTypeId());
    }

    using RefCountedCache::Get;
};

ServicesImpl& Services();

} // namespace kevra
