#pragma once

#include <kevra/foundation/transform2d.h>
#include <kevra/viewer/scene/components.h>

#include <core/kdom/model.h>

#include <optional>

namespace kevra::viewer {

// Stands for the view of the whole document: its border, the smallest scale the overview
// shows and the smart structure the scene gives it.
class Overview final {
public:
    Overview(const tinykdom2::Overview& overview, const tinykdom2::CalculatedStyleBlock& style, const ZComponentFlags& flags);

    const HasBorderComponent& GetBorderComponent() const { return m_border; }
    const std::optional<Transform2D>& GetMinimumScale() const { return m_minimumScale; }
    const std::optional<SmartStructureComponent>& GetSmartStructureComponent() const { return m_smartStructure; }
    void SetSmartStructureComponent(const SmartStructureComponent& component) { m_smartStructure = component; }

private:
    HasBorderComponent m_border;
    std::optional<Transform2D> m_minimumScale;
    std::optional<SmartStructureComponent> m_smartStructure;
};

} // namespace kevra::viewer
