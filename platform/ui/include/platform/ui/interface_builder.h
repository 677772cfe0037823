#pragma once

#include <platform/ui/observation.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

class View;
class Window;

// What a builder made: a root view, or a window, plus further top-level objects.
struct BuildResult {
    std::shared_ptr<View> view;
    std::shared_ptr<Window> window;
    std::vector<std::shared_ptr<Object>> topLevelObjects;
};

// The interface files of the application, as code: each name ("QVLoginView") is a function
// that makes the same hierarchy and sets the same outlets on its owner. After a build every
// view made receives awakeFromBuild (parents first). Loading a name nobody registered is fatal:
// "Unable to load " + name.
class InterfaceBuilders final {
public:
    using Builder = std::function<BuildResult(const std::shared_ptr<Object>& owner)>;

    static InterfaceBuilders& shared();

    void add(const std::string& name, Builder builder);
    // A builder for owners of one class; another owner is a broken precondition.
    template <typename Owner>
    void addFor(const std::string& name, std::function<BuildResult(Owner& owner)> builder)
    {
        add(name, [name, builder = std::move(builder)](const std::shared_ptr<Object>& owner) {
            auto typed = std::dynamic_pointer_cast<Owner>(owner);
            checkOwner(typed != nullptr, name);
            return builder(*typed);
        });
    }
    bool contains(const std::string& name) const;
    std::vector<std::string> names() const;
    BuildResult build(const std::string& name, const std::shared_ptr<Object>& owner = nullptr);
    void remove(const std::string& name);

    InterfaceBuilders();
    ~InterfaceBuilders();

private:
    static void checkOwner(bool ok, const std::string& name);
    struct State;
    std::unique_ptr<State> m_state;
};

// Registers a builder when a library is loaded: for libraries that tools/ui-shot links whole.
struct BuilderRegistration {
    BuilderRegistration(const std::string& name, InterfaceBuilders::Builder builder);
};

} // namespace platform::ui
