#include <app/shell/key_value_accessors.h>

#include <platform/ui/control.h>
#include <platform/ui/progress_indicator.h>
#include <platform/ui/view.h>

#include <functional>
#include <vector>

namespace ui = platform::ui;

namespace {

struct Accessor {
    std::string key;
    std::function<std::optional<bool>(ui::Object&)> get;
    std::function<bool(ui::Object&, bool)> set;
};

template <typename T>
std::function<std::optional<bool>(ui::Object&)> reading(bool (*read)(T&))
{
    return [read](ui::Object& object) -> std::optional<bool> {
        auto* typed = dynamic_cast<T*>(&object);
        if (!typed)
            return std::nullopt;
        return read(*typed);
    };
}

template <typename T>
std::function<bool(ui::Object&, bool)> writing(void (*write)(T&, bool))
{
    return [write](ui::Object& object, bool value) {
        auto* typed = dynamic_cast<T*>(&object);
        if (!typed)
            return false;
        write(*typed, value);
        return true;
    };
}

const std::vector<Accessor>& accessors()
{
    static const std::vector<Accessor> table {
        { "hidden", reading<ui::View>([](ui::View& v) { return v.isHidden(); }), nullptr },
        { "isHidden", nullptr, writing<ui::View>([](ui::View& v, bool b) { v.setHidden(b); }) },
        { "enabled", reading<ui::Control>([](ui::Control& c) { return c.isEnabled(); }), nullptr },
        { "isEnabled", nullptr, writing<ui::Control>([](ui::Control& c, bool b) { c.setEnabled(b); }) },
        { "animating", reading<ui::ProgressIndicator>([](ui::ProgressIndicator&) { return false; }),
            writing<ui::ProgressIndicator>([](ui::ProgressIndicator& p, bool b) {
                if (b)
                    p.startAnimation();
                else
                    p.stopAnimation();
            }) },
        { "indeterminate", reading<ui::ProgressIndicator>([](ui::ProgressIndicator& p) { return p.isIndeterminate(); }), nullptr },
    };
    return table;
}

} // namespace

std::optional<bool> qv_valueForKey(ui::Object& object, const std::string& key)
{
    for (const auto& accessor : accessors())
        if (accessor.key == key && accessor.get)
            return accessor.get(object);
    return std::nullopt;
}

bool qv_setValueForKey(ui::Object& object, const std::string& key, bool value)
{
    for (const auto& accessor : accessors())
        if (accessor.key == key && accessor.set)
            return accessor.set(object, value);
    return false;
}
