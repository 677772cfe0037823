#include <platform/ui/interface_builder.h>

#include <platform/ui/view.h>
#include <platform/ui/view_controller.h>
#include <platform/ui/window.h>
#include <platform/ui/window_controller.h>

#include <platform/base/assert.h>

#include <map>

namespace platform::ui {

struct InterfaceBuilders::State {
    std::map<std::string, Builder> builders;
};

InterfaceBuilders::InterfaceBuilders() : m_state(std::make_unique<State>()) {}
InterfaceBuilders::~InterfaceBuilders() = default;

InterfaceBuilders& InterfaceBuilders::shared()
{
    static InterfaceBuilders builders;
    return builders;
}

void InterfaceBuilders::add(const std::string& name, Builder builder) { m_state->builders[name] = std::move(builder); }
bool InterfaceBuilders::contains(const std::string& name) const { return m_state->builders.count(name) != 0; }
void InterfaceBuilders::remove(const std::string& name) { m_state->builders.erase(name); }

std::vector<std::string> InterfaceBuilders::names() const
{
    std::vector<std::string> result;
    for (auto& [name, builder] : m_state->builders)
        result.push_back(name);
    return result;
}

void InterfaceBuilders::checkOwner(bool ok, const std::string& name)
{
    KEVRA_ASSERT(ok, "the interface " + name + " was loaded with an owner of another class");
}

BuildResult InterfaceBuilders::build(const std::string& name, const std::shared_ptr<Object>& owner)
{
    auto it = m_state->builders.find(name);
    KEVRA_ASSERT(it != m_state->builders.end(), "Unable to load " + name);
    auto builder = it->second;
    BuildResult result = builder(owner);
    // Every outlet is connected before anything awakes; parents first.
    std::vector<std::shared_ptr<View>> roots;
    if (result.view)
        roots.push_back(result.view);
    if (result.window && result.window->contentView())
        roots.push_back(result.window->contentView());
    for (auto& object : result.topLevelObjects)
        if (auto view = std::dynamic_pointer_cast<View>(object))
            roots.push_back(view);
    for (auto& root : roots)
        forEachView(root, [](const std::shared_ptr<View>& v) { v->awakeFromBuild(); });
    for (auto& object : result.topLevelObjects)
        if (auto controller = std::dynamic_pointer_cast<ViewController>(object))
            controller->awakeFromBuild();
    if (auto controller = std::dynamic_pointer_cast<ViewController>(owner))
        controller->awakeFromBuild();
    if (auto controller = std::dynamic_pointer_cast<WindowController>(owner))
        controller->awakeFromBuild();
    return result;
}

BuilderRegistration::BuilderRegistration(const std::string& name, InterfaceBuilders::Builder builder)
{
    InterfaceBuilders::shared().add(name, std::move(builder));
}

} // namespace platform::ui
