#pragma once

#include <platform/ui/bezier_path.h>
#include <platform/ui/color.h>
#include <platform/ui/geometry.h>
#include <platform/ui/observation.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

class Animation;
class GraphicsContext;
class Image;
class Layer;
class View;

// The components of a layer's transform; "transform.rotation.z" and friends address them.
struct LayerTransform {
    double rotation = 0; // radians about z
    double scaleX = 1;
    double scaleY = 1;
    double translationX = 0;
    double translationY = 0;
    static LayerTransform identity() { return {}; }
    static LayerTransform rotationZ(double radians) { return { radians, 1, 1, 0, 0 }; }
    AffineTransform affine() const;
    bool operator==(const LayerTransform&) const = default;
};

class LayerDelegate {
public:
    virtual ~LayerDelegate() = default;
    // Draws the layer's content; the context's user space is the layer's bounds.
    virtual void drawLayer(Layer& layer, GraphicsContext& context);
};

// A value an animation can carry: a number, point, size, rectangle, colour or transform.
struct AnimationValue {
    enum class Kind { None, Number, Point, Size, Rect, Color, Transform };
    Kind kind = Kind::None;
    double number = 0;
    Point point;
    Size size;
    Rect rect;
    Color color;
    LayerTransform transform;

    AnimationValue() = default;
    AnimationValue(double n) : kind(Kind::Number), number(n) {}
    AnimationValue(Point p) : kind(Kind::Point), point(p) {}
    AnimationValue(Size s) : kind(Kind::Size), size(s) {}
    AnimationValue(const Rect& r) : kind(Kind::Rect), rect(r) {}
    AnimationValue(const Color& c) : kind(Kind::Color), color(c) {}
    AnimationValue(const LayerTransform& t) : kind(Kind::Transform), transform(t) {}
    bool isNone() const { return kind == Kind::None; }
    static AnimationValue interpolate(const AnimationValue& from, const AnimationValue& to, double t);
    bool operator==(const AnimationValue&) const = default;
};

// A rectangle of content in a tree of layers: geometry (bounds, position, anchor point),
// look (background, corners, border, shadow, opacity, contents image, mask) and a transform.
// A view that wants a layer draws through it. Property values are model values; animations
// added under keys change the presentation values that drawing uses, on the dispatch clock.
// Setting a property to the value it has does nothing: a view that sets its layer up on each
// pass would otherwise ask for the next pass for ever.
//
// Observable keys: each property's name ("opacity", "masksToBounds", "position", …).
class Layer : public Object {
public:
    static std::shared_ptr<Layer> create() { return std::make_shared<Layer>(); }
    Layer();
    ~Layer() override;

    // Geometry. The frame is derived from bounds, position and anchor point.
    Rect bounds() const { return m_bounds; }
    void setBounds(const Rect& bounds);
    Point position() const { return m_position; }
    void setPosition(Point position);
    Point anchorPoint() const { return m_anchor; }
    void setAnchorPoint(Point anchor);
    Rect frame() const;
    void setFrame(const Rect& frame);
    double zPosition() const { return m_zPosition; }
    void setZPosition(double z)
    {
        if (m_zPosition == z)
            return;
        m_zPosition = z;
        hostNeedsDisplay();
    }
    bool isGeometryFlipped() const { return m_geometryFlipped; }
    void setGeometryFlipped(bool flipped)
    {
        if (m_geometryFlipped == flipped)
            return;
        m_geometryFlipped = flipped;
        hostNeedsDisplay();
    }

    // Look.
    std::optional<Color> backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const std::optional<Color>& color);
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);
    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double width);
    std::optional<Color> borderColor() const { return m_borderColor; }
    void setBorderColor(const std::optional<Color>& color);
    std::optional<Color> shadowColor() const { return m_shadowColor; }
    void setShadowColor(const std::optional<Color>& color);
    double shadowOpacity() const { return m_shadowOpacity; }
    void setShadowOpacity(double opacity);
    Size shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(Size offset);
    double shadowRadius() const { return m_shadowRadius; }
    void setShadowRadius(double radius);
    double opacity() const { return m_opacity; }
    void setOpacity(double opacity);
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden);
    bool masksToBounds() const { return m_masksToBounds; }
    void setMasksToBounds(bool masks);
    std::shared_ptr<Layer> mask() const { return m_mask; }
    void setMask(const std::shared_ptr<Layer>& mask);
    std::shared_ptr<Image> contents() const { return m_contents; }
    void setContents(const std::shared_ptr<Image>& image);
    double contentsScale() const { return m_contentsScale; }
    void setContentsScale(double scale);
    // "resize" (fill the bounds, the default), "center", "resizeAspect", "resizeAspectFill".
    const std::string& contentsGravity() const { return m_contentsGravity; }
    void setContentsGravity(std::string gravity)
    {
        if (m_contentsGravity == gravity)
            return;
        m_contentsGravity = std::move(gravity);
        setNeedsDisplay();
    }
    LayerTransform transform() const { return m_transform; }
    void setTransform(const LayerTransform& transform);
    AffineTransform affineTransform() const { return m_transform.affine(); }
    const std::string& name() const { return m_name; }
    void setName(std::string name) { m_name = std::move(name); }

    // The tree.
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return m_sublayers; }
    void addSublayer(const std::shared_ptr<Layer>& layer);
    void insertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index);
    void insertSublayerBelow(const std::shared_ptr<Layer>& layer, const std::shared_ptr<Layer>& sibling);
    void insertSublayerAbove(const std::shared_ptr<Layer>& layer, const std::shared_ptr<Layer>& sibling);
    void removeFromSuperlayer();
    std::shared_ptr<Layer> superlayer() const { return m_superlayer.lock(); }
    // The view this layer backs, when it does.
    std::shared_ptr<View> owningView() const { return m_view.lock(); }
    void setOwningView(const std::shared_ptr<View>& view) { m_view = view; }

    // Content drawing.
    std::shared_ptr<LayerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<LayerDelegate>& delegate) { m_delegate = delegate; hostNeedsDisplay(); }
    bool needsDisplayOnBoundsChange() const { return m_needsDisplayOnBoundsChange; }
    void setNeedsDisplayOnBoundsChange(bool value) { m_needsDisplayOnBoundsChange = value; }
    void setNeedsDisplay();
    bool needsDisplay() const { return m_needsDisplay; }
    // Draws the delegate's (or drawInContext's) content into the layer's cached image.
    void displayIfNeeded();
    virtual void drawInContext(GraphicsContext& context);

    // Generic access to animatable properties by key path ("opacity", "position", "position.y",
    // "bounds.size", "transform.rotation.z", "transform.scale", …).
    virtual AnimationValue valueForKeyPath(const std::string& keyPath) const;
    virtual void setValueForKeyPath(const std::string& keyPath, const AnimationValue& value);
    // The value drawing uses now: the model value with running animations applied.
    AnimationValue presentationValueForKeyPath(const std::string& keyPath) const;
    double presentationOpacity() const;
    Point presentationPosition() const;
    Rect presentationBounds() const;
    LayerTransform presentationTransform() const;

    // Animations, keyed; adding under a key in use replaces the running one.
    void addAnimation(const std::shared_ptr<Animation>& animation, const std::string& key);
    std::shared_ptr<Animation> animationForKey(const std::string& key) const;
    void removeAnimationForKey(const std::string& key);
    void removeAllAnimations();
    std::vector<std::string> animationKeys() const;
    bool hasAnimations() const { return !m_animations.empty(); }
    // Every layer that has animations now (main thread): their views are drawn again on each
    // display pass, since what they show changes without a property being set.
    static void forEachAnimating(const std::function<void(Layer&)>& visit);

    // Renders the layer tree (presentation values) into a context whose user space is the
    // superlayer's. `drawOwnContent` draws what sits between background and sublayers.
    void render(GraphicsContext& context);
    void renderBackground(GraphicsContext& context, const Rect& bounds);
    // How far beyond the background's shape (and its offset) the blurred shadow reaches.
    double shadowReach() const;
    void renderBorder(GraphicsContext& context, const Rect& bounds);
    void renderSublayers(GraphicsContext& context);
    void renderContents(GraphicsContext& context, const Rect& bounds);
    void drawContentsImage(GraphicsContext& context, const Rect& bounds);
    // The transform from the layer's bounds space to its superlayer's space.
    AffineTransform transformToSuperlayer(bool presentation = true) const;
    AffineTransform transformToSuperlayer(bool presentation, bool flippedHost) const;

protected:
    // Notifies observers and the owning view that something visible changed.
    void propertyChanged(const std::string& key);
    // Asks the view this layer is drawn with to draw again.
    void hostNeedsDisplay();
    // Implicit animations of standalone layers.
    void implicitlyAnimate(const std::string& key, const AnimationValue& from, const AnimationValue& to);
    void renderWithOpacity(GraphicsContext& context, bool backing);
    void renderShadow(GraphicsContext& context, const Rect& bounds, double cornerRadius, const Color& color);

private:
    friend class Animation;
    void animationFinished(const std::string& key, const std::shared_ptr<Animation>& animation, bool finished);
    Rect m_bounds;
    Point m_position;
    Point m_anchor { 0.5, 0.5 };
    double m_zPosition = 0;
    bool m_geometryFlipped = false;
    std::optional<Color> m_backgroundColor;
    double m_cornerRadius = 0;
    double m_borderWidth = 0;
    std::optional<Color> m_borderColor = Color::black();
    std::optional<Color> m_shadowColor = Color::black();
    double m_shadowOpacity = 0;
    Size m_shadowOffset { 0, -3 };
    double m_shadowRadius = 3;
    double m_opacity = 1;
    bool m_hidden = false;
    bool m_masksToBounds = false;
    std::shared_ptr<Layer> m_mask;
    std::shared_ptr<Image> m_contents;
    double m_contentsScale = 1;
    std::string m_contentsGravity = "resize";
    LayerTransform m_transform;
    std::string m_name;
    std::vector<std::shared_ptr<Layer>> m_sublayers;
    std::weak_ptr<Layer> m_superlayer;
    std::weak_ptr<View> m_view;
    std::weak_ptr<LayerDelegate> m_delegate;
    bool m_needsDisplayOnBoundsChange = false;
    bool m_needsDisplay = false;
    bool m_hasDrawnContent = false;
    std::shared_ptr<Image> m_drawnContent;
    std::vector<std::pair<std::string, std::shared_ptr<Animation>>> m_animations;
    bool m_listedAsAnimating = false;
};

} // namespace platform::ui
