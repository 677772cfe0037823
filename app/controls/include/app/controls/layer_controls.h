/*
 * Draws two push buttons from layers they hold themselves instead of from a button cell: one with
 * an icon and title, and an on/off toggle. Both must be made through their factory functions,
 * because the plain constructors leave the layer pointers null. State lives in ordinary fields,
 * and the layers are a picture of it that has to be brought up to date after a change. The icon
 * button reports a stored content size to layout, while the toggle's inline setters store values
 * that appear at its next refresh. The two classes share no state.
 */
#pragma once

#include <platform/ui/button.h>
#include <platform/ui/color.h>
#include <platform/ui/font.h>
#include <platform/ui/image.h>
#include <platform/ui/layer.h>
#include <platform/ui/shape_layers.h>
#include <platform/ui/tracking_area.h>

#include <memory>
#include <optional>
#include <vector>

// A button drawn wholly with layers: an optional icon at the left and a title, colours and
// images per state (normal, hovered, pressed), and a width that follows its content. Known to
// interfaces as "QVCustomButton". Main thread only.
class CustomButton : public platform::ui::Button {
public:
    // Interfaces refer to the class by this string, which differs from the C++ name, so renaming
    // the class must leave it unchanged.
    static constexpr const char* kInterfaceClassName = "QVCustomButton";

    explicit CustomButton(platform::ui::Rect frame = {});
    // Use `create`: the layers are set up there.
    static std::shared_ptr<CustomButton> create(platform::ui::Rect frame = {});

    // The normal image has no field in this class, unlike the hovered and highlighted ones.
    // Overriding the setter lets a change made through a base button pointer reach the icon layer
    // as well.
    void setImage(const std::shared_ptr<platform::ui::Image>& image) override;
    std::shared_ptr<platform::ui::Image> hoveredImage() const { return m_hoveredImage; }
    void setHoveredImage(const std::shared_ptr<platform::ui::Image>& image);
    std::shared_ptr<platform::ui::Image> highlightedImage() const { return m_highlightedImage; }
    void setHighlightedImage(const std::shared_ptr<platform::ui::Image>& image);
    std::optional<platform::ui::Color> backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const std::optional<platform::ui::Color>& color);
    std::optional<platform::ui::Color> hoveredBackgroundColor() const { return m_hoveredBackgroundColor; }
    void setHoveredBackgroundColor(const std::optional<platform::ui::Color>& color);
    std::optional<platform::ui::Color> highlightedBackgroundColor() const { return m_highlightedBackgroundColor; }
    void setHighlightedBackgroundColor(const std::optional<platform::ui::Color>& color);
    std::optional<platform::ui::Color> textColor() const { return m_textColor; }
    void setTextColor(const std::optional<platform::ui::Color>& color);
    std::optional<platform::ui::Color> hoveredTextColor() const { return m_hoveredTextColor; }
    void setHoveredTextColor(const std::optional<platform::ui::Color>& color);
    std::optional<platform::ui::Color> highlightedTextColor() const { return m_highlightedTextColor; }
    void setHighlightedTextColor(const std::optional<platform::ui::Color>& color);
    double leftPadding() const { return m_leftPadding; }
    void setLeftPadding(double value);
    double rightPadding() const { return m_rightPadding; }
    void setRightPadding(double value);
    double spacing() const { return m_spacing; }
    void setSpacing(double value);
    // The visible text belongs to a separate title layer, so a title or font set only on the base
    // button would not show. The override catches calls made through a base pointer too.
    void setTitle(const std::string& title) override;
    void setFont(const platform::ui::Font& font) override;
    // Returns the stored size and measures nothing. Anything that alters the title, font, images,
    // padding or spacing must bring that size up to date first, or layout keeps using the old
    // width.
    platform::ui::Size intrinsicContentSize() const override { return m_contentSize; }

    bool isHovered() const { return m_isHovered; }
    bool isDown() const { return m_isDown; }
    std::shared_ptr<platform::ui::Layer> containerLayer() const { return m_containerLayer; }
    std::shared_ptr<platform::ui::ShapeLayer> iconLayer() const { return m_iconLayer; }
    std::shared_ptr<platform::ui::TextLayer> titleLayer() const { return m_titleLayer; }
    std::shared_ptr<platform::ui::TrackingArea> trackingArea() const { return m_trackingArea; }

    // The layers show everything; no bezel, no cell title.
    void drawRect(platform::ui::GraphicsContext& context, const platform::ui::Rect& dirtyRect) override;
    // The platform calls this when the backing scale changes, for example when the window moves
    // from a 1x to a 2x screen. Layers carry their own scale, and text rendered at the old one
    // looks blurred.
    void viewDidChangeBackingProperties() override;
    void updateTrackingAreas() override;
    void mouseEntered(const platform::ui::Event& event) override;
    void mouseExited(const platform::ui::Event& event) override;
    void mouseDown(const platform::ui::Event& event) override;
    void mouseUp(const platform::ui::Event& event) override;

    void positionTitleAndImage();

private:
    void setUp();
    // The three updaters take no arguments and work from the fields, so a setter or mouse handler
    // has to store its new value or flag before calling them.
    void updateTitleColor();
    void updateBackground();
    void updateIcon();
    platform::ui::Font titleFont() const;

    std::shared_ptr<platform::ui::Image> m_hoveredImage;
    std::shared_ptr<platform::ui::Image> m_highlightedImage;
    std::optional<platform::ui::Color> m_backgroundColor;
    std::optional<platform::ui::Color> m_hoveredBackgroundColor;
    std::optional<platform::ui::Color> m_highlightedBackgroundColor;
    // The only one of the six colours that starts with a value. A new button therefore has no fill
    // and no separate hover or pressed colours until they are set, and passing an empty optional
    // clears this one too.
    std::optional<platform::ui::Color> m_textColor = platform::ui::Color::controlTextColor();
    std::optional<platform::ui::Color> m_hoveredTextColor;
    std::optional<platform::ui::Color> m_highlightedTextColor;
    double m_leftPadding = 8;
    double m_rightPadding = 8;
    double m_spacing = 5;
    std::shared_ptr<platform::ui::Layer> m_containerLayer;
    std::shared_ptr<platform::ui::ShapeLayer> m_iconLayer;
    std::shared_ptr<platform::ui::TextLayer> m_titleLayer;
    std::shared_ptr<platform::ui::TrackingArea> m_trackingArea;
    // Independent of the pressed flag: during a press under the pointer both can be true, so code
    // choosing a colour or image needs an order of precedence between them.
    bool m_isHovered = false;
    bool m_isDown = false;
    platform::ui::Size m_contentSize;
    // Shares ownership, so the image stays alive here even after a setter has replaced it in its
    // state field.
    std::shared_ptr<platform::ui::Image> m_activeImage;
};

// An on/off toggle: a rounded track with a round knob at the left when off and at the right
// when on. A release anywhere after a press flips it. Main thread only.
class Switch : public platform::ui::Button {
public:
    struct Colors {
        static platform::ui::Color lighterBlue();
        static platform::ui::Color darkerBlue();
        static platform::ui::Color gray();
    };

    explicit Switch(platform::ui::Rect frame = {});
    // Use `create`: the layers are set up there.
    static std::shared_ptr<Switch> create(platform::ui::Rect frame = {});

    platform::ui::Color offBorderColor() const { return m_offBorderColor; }
    // Stores the colour without touching a layer, as do the other inline colour setters below.
    // Call refresh after a group of changes to make them visible together.
    void setOffBorderColor(const platform::ui::Color& color) { m_offBorderColor = color; }
    platform::ui::Color onBorderColor() const { return m_onBorderColor; }
    void setOnBorderColor(const platform::ui::Color& color) { m_onBorderColor = color; }
    platform::ui::Color disabledBorderColor() const { return m_disabledBorderColor; }
    void setDisabledBorderColor(const platform::ui::Color& color) { m_disabledBorderColor = color; }
    platform::ui::Color offBackgroundColor() const { return m_offBackgroundColor; }
    void setOffBackgroundColor(const platform::ui::Color& color) { m_offBackgroundColor = color; }
    // Refers to the switch's own vector: copy it if it must outlive the switch or the next call of
    // the setter.
    const std::vector<platform::ui::Color>& onBackgroundColors() const { return m_onBackgroundColors; }
    void setOnBackgroundColors(std::vector<platform::ui::Color> colors) { m_onBackgroundColors = std::move(colors); }
    platform::ui::Color disabledBackgroundColor() const { return m_disabledBackgroundColor; }
    void setDisabledBackgroundColor(const platform::ui::Color& color) { m_disabledBackgroundColor = color; }
    platform::ui::Color knobColor() const { return m_knobColor; }
    void setKnobColor(const platform::ui::Color& color) { m_knobColor = color; }
    bool isOn() const { return m_isOn; }
    // The stored value only; the look follows at the next refresh.
    void setIsOn(bool on) { m_isOn = on; }

    void setEnabled(bool enabled) override;
    void mouseDown(const platform::ui::Event& event) override;
    void mouseUp(const platform::ui::Event& event) override;
    void drawRect(platform::ui::GraphicsContext& context, const platform::ui::Rect& dirtyRect) override;

    std::shared_ptr<platform::ui::GradientLayer> backgroundLayer() const { return m_backgroundLayer; }
    std::shared_ptr<platform::ui::Layer> knobLayer() const { return m_knobLayer; }
    bool isChanging() const { return m_isChanging; }
    void refresh();

private:
    void setUpLayers();
    void refreshSize();
    // Only computes the position; being const, it leaves moving the knob layer to its caller.
    platform::ui::Point knobPosition() const;

    platform::ui::Color m_offBorderColor = Colors::gray();
    platform::ui::Color m_onBorderColor = Colors::darkerBlue();
    platform::ui::Color m_disabledBorderColor = Colors::gray();
    // The same gray as both disabled colours and the off border, so by default colour alone does
    // not tell a disabled switch from one that is off.
    platform::ui::Color m_offBackgroundColor = Colors::gray();
    std::vector<platform::ui::Color> m_onBackgroundColors { Colors::lighterBlue(), Colors::darkerBlue() };
    platform::ui::Color m_disabledBackgroundColor = Colors::gray();
    platform::ui::Color m_knobColor = platform::ui::Color::white();
    bool m_isOn = false;
    std::shared_ptr<platform::ui::Layer> m_rootLayer;
    std::shared_ptr<platform::ui::GradientLayer> m_backgroundLayer;
    std::shared_ptr<platform::ui::Layer> m_knobLayer;
    bool m_isChanging = false;
};
