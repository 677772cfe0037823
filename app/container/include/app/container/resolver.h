#pragma once

#include <memory>
#include <optional>
#include <string>
#include <typeindex>

namespace di {

// What a factory resolves its collaborators through: by type, or by type and registration
// name. Yields null when nothing is registered for the pair or its factory made nothing.
class Resolver {
public:
    virtual ~Resolver() = default;

    template <typename T>
    std::shared_ptr<T> resolve()
    {
        return std::static_pointer_cast<T>(resolveErased(typeid(T), std::nullopt));
    }

    template <typename T>
    std::shared_ptr<T> resolve(const std::string& name)
    {
        return std::static_pointer_cast<T>(resolveErased(typeid(T), name));
    }

protected:
    virtual std::shared_ptr<void> resolveErased(std::type_index type, const std::optional<std::string>& name) = 0;
};

} // namespace di
