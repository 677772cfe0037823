#pragma once

#include <platform/ui/bezier_path.h>
#include <platform/ui/color.h>
#include <platform/ui/geometry.h>
#include <platform/ui/interface_builder.h>
#include <platform/ui/layer.h>
#include <platform/ui/shape_layers.h>
#include <platform/ui/view.h>

#include <platform/base/assert.h>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>

// Frame values one at a time, layer colours, emptying, pinning and masks for views and layers.
// Main thread only, like the views themselves.

// Each setter replaces one value of the frame and sets the whole frame back.
double qv_x(const platform::ui::View& view);
double qv_y(const platform::ui::View& view);
double qv_width(const platform::ui::View& view);
double qv_height(const platform::ui::View& view);
double qv_centerX(const platform::ui::View& view);
double qv_centerY(const platform::ui::View& view);
void setQv_x(platform::ui::View& view, double x);
void setQv_y(platform::ui::View& view, double y);
void setQv_width(platform::ui::View& view, double width);
void setQv_height(platform::ui::View& view, double height);
void setQv_centerX(platform::ui::View& view, double centerX);
void setQv_centerY(platform::ui::View& view, double centerY);

// The layer's background, or clear when the layer has none; setting makes the view layer-backed.
platform::ui::Color qv_backgroundColor(const platform::ui::View& view);
void setQv_backgroundColor(platform::ui::View& view, const platform::ui::Color& color);

// Removes every subview (sublayer), in list order.
void qv_clear(platform::ui::View& view);
void qv_clear(platform::ui::Layer& layer);

// How a subview is pinned to its superview; every margin is 0.
enum class SubviewConstraint { dockOnTop = 0, dockOnLeft = 1, dockOnBottom = 2, dockOnRight = 3, fillBounds = 4 };
// The horizontal and vertical visual formats of a case, the subview named "subview".
std::pair<std::string, std::string> visualFormatsForSubviewConstraint(SubviewConstraint constraint);
void addSubviewWithConstraints(platform::ui::View& superview, const std::shared_ptr<platform::ui::View>& subview,
    SubviewConstraint constraint = SubviewConstraint::fillBounds);

// Clips the view to the ellipse inscribed in its bounds through a shape-layer mask; refits it
// after the bounds changed.
void addCircleMask(platform::ui::View& view);
void adjustCircleMask(platform::ui::View& view);

// A new layer of the class with that frame.
template <typename LayerType = platform::ui::Layer>
std::shared_ptr<LayerType> qv_layerWithFrame(const platform::ui::Rect& frame)
{
    auto layer = std::make_shared<LayerType>();
    if (layer)
        layer->setFrame(frame);
    return layer;
}

// The same path element by element, without the stroke settings a drawing path carries.
platform::ui::BezierPath cgPath(const platform::ui::BezierPath& path);

// The second rectangle's size centred in the container; its own origin is not used.
platform::ui::Rect QVCGRectCenterInRect(const platform::ui::Rect& container, const platform::ui::Rect& rect);

// An instance of the view class from the interface of the same name (the class name without
// namespace); the program stops with "Unable to load <name>" when there is none.
template <typename ViewType>
std::shared_ptr<ViewType> loadFromNib(const std::string& className, const std::shared_ptr<platform::ui::Object>& owner = nullptr)
{
    auto& builders = platform::ui::InterfaceBuilders::shared();
    KEVRA_ASSERT(builders.contains(className), "Unable to load " + className);
    auto built = builders.build(className, owner);
    if (auto view = std::dynamic_pointer_cast<ViewType>(built.view))
        return view;
    for (auto& object : built.topLevelObjects)
        if (auto view = std::dynamic_pointer_cast<ViewType>(object))
            return view;
    KEVRA_ASSERT(false, "Unable to load " + className);
    return nullptr;
}

// The class's name as the type system prints it, without its namespaces.
template <typename Type>
std::string qv_className()
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(Type).name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : typeid(Type).name();
    std::free(demangled);
    auto separator = name.rfind("::");
    return separator == std::string::npos ? name : name.substr(separator + 2);
}

template <typename ViewType>
std::shared_ptr<ViewType> loadFromNib()
{
    return loadFromNib<ViewType>(qv_className<ViewType>());
}
