#pragma once

#include <app/controls/hoverable_button.h>

#include <platform/ui/color.h>
#include <platform/ui/image.h>
#include <platform/ui/layer.h>

#include <memory>
#include <optional>

// An image-only push button drawn as a filled disc on a layer of its own, optionally ringed,
// whose fill follows the pointer and which shows at half opacity when disabled. A disabled
// one ignores clicks and hover altogether.
class QVCircularImageButton : public QVHoverableButton, public platform::ui::LayerDelegate {
public:
    // Use `create`; the colours and the layer are set up there.
    QVCircularImageButton(platform::ui::Rect frame, std::optional<platform::ui::Color> backgroundColor,
        std::optional<platform::ui::Color> hoveredBackgroundColor, std::optional<platform::ui::Color> borderColor);
    static std::shared_ptr<QVCircularImageButton> create(platform::ui::Rect frame, const std::shared_ptr<platform::ui::Image>& image,
        std::optional<platform::ui::Color> backgroundColor, std::optional<platform::ui::Color> hoveredBackgroundColor,
        std::optional<platform::ui::Color> borderColor);
    // As an interface builder makes it: no colours and no layer of its own.
    static std::shared_ptr<QVCircularImageButton> createForInterface(platform::ui::Rect frame);

    std::optional<platform::ui::Color> backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const std::optional<platform::ui::Color>& color);
    std::optional<platform::ui::Color> hoveredBackgroundColor() const { return m_hoveredBackgroundColor; }
    void setHoveredBackgroundColor(const std::optional<platform::ui::Color>& color) { m_hoveredBackgroundColor = color; }
    std::optional<platform::ui::Color> borderColor() const { return m_borderColor; }
    void setBorderColor(const std::optional<platform::ui::Color>& color) { m_borderColor = color; }

    void setEnabled(bool enabled) override;
    void setIsHovered(bool hovered) override;
    void mouseDown(const platform::ui::Event& event) override;
    void mouseUp(const platform::ui::Event& event) override;
    void drawLayer(platform::ui::Layer& layer, platform::ui::GraphicsContext& context) override;
    // With its own layer the button is the disc and the layer's contents; no cell bezel.
    void drawRect(platform::ui::GraphicsContext& context, const platform::ui::Rect& dirtyRect) override;

private:
    void setupLayerWithImage(const std::shared_ptr<platform::ui::Image>& image);
    std::optional<platform::ui::Color> m_backgroundColor;
    std::optional<platform::ui::Color> m_hoveredBackgroundColor;
    std::optional<platform::ui::Color> m_borderColor;
    bool m_hasOwnLayer = false;
};
