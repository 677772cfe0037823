#include <platform/ui/layer.h>

#include <platform/ui/animation.h>
#include <platform/ui/graphics_context.h>
#include <platform/ui/image.h>
#include <platform/ui/view.h>

#include <platform/dispatch/clock.h>
#include <platform/dispatch/queue.h>

#include <cairo.h>

#include <algorithm>
#include <map>
#include <cmath>

namespace platform::ui {

AffineTransform LayerTransform::affine() const
{
    return AffineTransform::scaling(scaleX, scaleY).then(AffineTransform::rotation(rotation)).then(AffineTransform::translation(translationX, translationY));
}

void LayerDelegate::drawLayer(Layer&, GraphicsContext&) {}

AnimationValue AnimationValue::interpolate(const AnimationValue& from, const AnimationValue& to, double t)
{
    auto mix = [t](double a, double b) { return a + (b - a) * t; };
    if (from.kind != to.kind)
        return t < 1 ? from : to;
    switch (from.kind) {
    case Kind::None: return to;
    case Kind::Number: return mix(from.number, to.number);
    case Kind::Point: return Point { mix(from.point.x, to.point.x), mix(from.point.y, to.point.y) };
    case Kind::Size: return Size { mix(from.size.width, to.size.width), mix(from.size.height, to.size.height) };
    case Kind::Rect:
        return Rect { mix(from.rect.minX(), to.rect.minX()), mix(from.rect.minY(), to.rect.minY()), mix(from.rect.width(), to.rect.width()),
            mix(from.rect.height(), to.rect.height()) };
    case Kind::Color:
        return Color::sRGB(mix(from.color.red(), to.color.red()), mix(from.color.green(), to.color.green()), mix(from.color.blue(), to.color.blue()),
            mix(from.color.alpha(), to.color.alpha()));
    case Kind::Transform:
        return LayerTransform { mix(from.transform.rotation, to.transform.rotation), mix(from.transform.scaleX, to.transform.scaleX),
            mix(from.transform.scaleY, to.transform.scaleY), mix(from.transform.translationX, to.transform.translationX),
            mix(from.transform.translationY, to.transform.translationY) };
    }
    return to;
}

Layer::Layer() = default;

Layer::~Layer()
{
    for (auto& [key, animation] : m_animations)
        animation->finish(false);
}

// --- properties

void Layer::propertyChanged(const std::string& key)
{
    didChangeValueForKey(key);
    hostNeedsDisplay();
}

void Layer::hostNeedsDisplay()
{
    for (const Layer* l = this; l; l = l->m_superlayer.lock().get())
        if (auto view = l->m_view.lock()) {
            view->setNeedsDisplay(true);
            break;
        }
}

void Layer::implicitlyAnimate(const std::string& key, const AnimationValue& from, const AnimationValue& to)
{
    // Only standalone layers in a tree animate their changes, as the platform's layers do.
    if (!m_view.expired() || m_superlayer.expired() || Transaction::disableActions() || from == to)
        return;
    auto animation = BasicAnimation::withKeyPath(key);
    animation->setFromValue(from);
    animation->setToValue(to);
    animation->setDuration(Transaction::animationDuration());
    addAnimation(animation, key);
}

void Layer::setBounds(const Rect& bounds)
{
    if (m_bounds == bounds)
        return;
    willChangeValueForKey("bounds");
    auto old = m_bounds;
    m_bounds = bounds;
    implicitlyAnimate("bounds", old, bounds);
    if (m_needsDisplayOnBoundsChange && old.size != bounds.size)
        setNeedsDisplay();
    propertyChanged("bounds");
}

void Layer::setPosition(Point position)
{
    if (m_position == position)
        return;
    willChangeValueForKey("position");
    auto old = m_position;
    m_position = position;
    implicitlyAnimate("position", old, position);
    propertyChanged("position");
}

void Layer::setAnchorPoint(Point anchor)
{
    if (m_anchor == anchor)
        return;
    willChangeValueForKey("anchorPoint");
    m_anchor = anchor;
    propertyChanged("anchorPoint");
}

Rect Layer::frame() const
{
    Rect f { m_position.x - m_anchor.x * m_bounds.width(), m_position.y - m_anchor.y * m_bounds.height(), m_bounds.width(), m_bounds.height() };
    if (m_transform == LayerTransform::identity())
        return f;
    Point p = m_position;
    auto t = AffineTransform::translation(-p.x, -p.y).then(m_transform.affine()).then(AffineTransform::translation(p.x, p.y));
    return t.applyToRect(f);
}

void Layer::setFrame(const Rect& frame)
{
    setBounds({ m_bounds.origin, frame.size });
    setPosition({ frame.minX() + m_anchor.x * frame.width(), frame.minY() + m_anchor.y * frame.height() });
}

void Layer::setBackgroundColor(const std::optional<Color>& color)
{
    if (m_backgroundColor == color)
        return;
    willChangeValueForKey("backgroundColor");
    auto old = m_backgroundColor;
    m_backgroundColor = color;
    implicitlyAnimate("backgroundColor", old.value_or(Color::clear()), color.value_or(Color::clear()));
    propertyChanged("backgroundColor");
}

void Layer::setCornerRadius(double radius)
{
    if (m_cornerRadius == radius)
        return;
    willChangeValueForKey("cornerRadius");
    auto old = m_cornerRadius;
    m_cornerRadius = radius;
    implicitlyAnimate("cornerRadius", old, radius);
    propertyChanged("cornerRadius");
}

void Layer::setBorderWidth(double width)
{
    if (m_borderWidth == width)
        return;
    willChangeValueForKey("borderWidth");
    auto old = m_borderWidth;
    m_borderWidth = width;
    implicitlyAnimate("borderWidth", old, width);
    propertyChanged("borderWidth");
}

void Layer::setBorderColor(const std::optional<Color>& color)
{
    if (m_borderColor == color)
        return;
    willChangeValueForKey("borderColor");
    m_borderColor = color;
    propertyChanged("borderColor");
}

void Layer::setShadowColor(const std::optional<Color>& color)
{
    if (m_shadowColor == color)
        return;
    willChangeValueForKey("shadowColor");
    m_shadowColor = color;
    propertyChanged("shadowColor");
}

void Layer::setShadowOpacity(double opacity)
{
    if (m_shadowOpacity == opacity)
        return;
    willChangeValueForKey("shadowOpacity");
    auto old = m_shadowOpacity;
    m_shadowOpacity = opacity;
    implicitlyAnimate("shadowOpacity", old, opacity);
    propertyChanged("shadowOpacity");
}

void Layer::setShadowOffset(Size offset)
{
    if (m_shadowOffset == offset)
        return;
    willChangeValueForKey("shadowOffset");
    m_shadowOffset = offset;
    propertyChanged("shadowOffset");
}

void Layer::setShadowRadius(double radius)
{
    if (m_shadowRadius == radius)
        return;
    willChangeValueForKey("shadowRadius");
    m_shadowRadius = radius;
    propertyChanged("shadowRadius");
}

void Layer::setOpacity(double opacity)
{
    if (m_opacity == opacity)
        return;
    willChangeValueForKey("opacity");
    auto old = m_opacity;
    m_opacity = opacity;
    implicitlyAnimate("opacity", old, opacity);
    propertyChanged("opacity");
}

void Layer::setHidden(bool hidden)
{
    if (m_hidden == hidden)
        return;
    willChangeValueForKey("hidden");
    m_hidden = hidden;
    propertyChanged("hidden");
}

void Layer::setMasksToBounds(bool masks)
{
    if (m_masksToBounds == masks)
        return;
    willChangeValueForKey("masksToBounds");
    m_masksToBounds = masks;
    propertyChanged("masksToBounds");
}

void Layer::setMask(const std::shared_ptr<Layer>& mask)
{
    if (m_mask == mask)
        return;
    willChangeValueForKey("mask");
    m_mask = mask;
    propertyChanged("mask");
}

void Layer::setContents(const std::shared_ptr<Image>& image)
{
    if (m_contents == image)
        return;
    willChangeValueForKey("contents");
    m_contents = image;
    propertyChanged("contents");
}

void Layer::setContentsScale(double scale)
{
    if (m_contentsScale == scale)
        return;
    willChangeValueForKey("contentsScale");
    m_contentsScale = scale;
    propertyChanged("contentsScale");
}

void Layer::setTransform(const LayerTransform& transform)
{
    if (m_transform == transform)
        return;
    willChangeValueForKey("transform");
    auto old = m_transform;
    m_transform = transform;
    implicitlyAnimate("transform", old, transform);
    propertyChanged("transform");
}

// --- tree

void Layer::addSublayer(const std::shared_ptr<Layer>& layer)
{
    insertSublayer(layer, m_sublayers.size());
}

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index)
{
    if (!layer || layer.get() == this)
        return;
    layer->removeFromSuperlayer();
    index = std::min(index, m_sublayers.size());
    m_sublayers.insert(m_sublayers.begin() + static_cast<long>(index), layer);
    layer->m_superlayer = std::static_pointer_cast<Layer>(shared_from_this());
    propertyChanged("sublayers");
}

void Layer::insertSublayerBelow(const std::shared_ptr<Layer>& layer, const std::shared_ptr<Layer>& sibling)
{
    auto it = std::find(m_sublayers.begin(), m_sublayers.end(), sibling);
    insertSublayer(layer, it == m_sublayers.end() ? 0 : static_cast<std::size_t>(it - m_sublayers.begin()));
}

void Layer::insertSublayerAbove(const std::shared_ptr<Layer>& layer, const std::shared_ptr<Layer>& sibling)
{
    auto it = std::find(m_sublayers.begin(), m_sublayers.end(), sibling);
    insertSublayer(layer, it == m_sublayers.end() ? m_sublayers.size() : static_cast<std::size_t>(it - m_sublayers.begin()) + 1);
}

void Layer::removeFromSuperlayer()
{
    auto parent = m_superlayer.lock();
    if (!parent)
        return;
    auto self = std::static_pointer_cast<Layer>(shared_from_this());
    auto& list = parent->m_sublayers;
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
    m_superlayer.reset();
    parent->propertyChanged("sublayers");
}

// --- content

void Layer::setNeedsDisplay()
{
    m_needsDisplay = true;
    propertyChanged("contents");
}

void Layer::displayIfNeeded()
{
    if (!m_needsDisplay)
        return;
    m_needsDisplay = false;
}

void Layer::drawInContext(GraphicsContext& context)
{
    if (auto delegate = m_delegate.lock())
        delegate->drawLayer(*this, context);
}

// --- key paths

namespace {
bool starts(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }
} // namespace

AnimationValue Layer::valueForKeyPath(const std::string& k) const
{
    if (k == "opacity")
        return m_opacity;
    if (k == "position")
        return m_position;
    if (k == "position.x")
        return m_position.x;
    if (k == "position.y")
        return m_position.y;
    if (k == "bounds")
        return m_bounds;
    if (k == "bounds.size")
        return m_bounds.size;
    if (k == "bounds.size.width")
        return m_bounds.width();
    if (k == "bounds.size.height")
        return m_bounds.height();
    if (k == "bounds.origin")
        return m_bounds.origin;
    if (k == "cornerRadius")
        return m_cornerRadius;
    if (k == "borderWidth")
        return m_borderWidth;
    if (k == "shadowOpacity")
        return m_shadowOpacity;
    if (k == "backgroundColor")
        return m_backgroundColor.value_or(Color::clear());
    if (k == "transform")
        return m_transform;
    if (k == "transform.rotation.z" || k == "transform.rotation")
        return m_transform.rotation;
    if (k == "transform.scale")
        return (m_transform.scaleX + m_transform.scaleY) / 2;
    if (k == "transform.scale.x")
        return m_transform.scaleX;
    if (k == "transform.scale.y")
        return m_transform.scaleY;
    if (k == "transform.scale.xy")
        return Size { m_transform.scaleX, m_transform.scaleY };
    if (k == "transform.translation.x")
        return m_transform.translationX;
    if (k == "transform.translation.y")
        return m_transform.translationY;
    return {};
}

void Layer::setValueForKeyPath(const std::string& k, const AnimationValue& v)
{
    TransactionScope noActions(true);
    if (k == "opacity")
        setOpacity(v.number);
    else if (k == "position")
        setPosition(v.point);
    else if (k == "position.x")
        setPosition({ v.number, m_position.y });
    else if (k == "position.y")
        setPosition({ m_position.x, v.number });
    else if (k == "bounds")
        setBounds(v.rect);
    else if (k == "bounds.size")
        setBounds({ m_bounds.origin, v.size });
    else if (k == "bounds.size.width")
        setBounds({ m_bounds.origin, { v.number, m_bounds.height() } });
    else if (k == "bounds.size.height")
        setBounds({ m_bounds.origin, { m_bounds.width(), v.number } });
    else if (k == "bounds.origin")
        setBounds({ v.point, m_bounds.size });
    else if (k == "cornerRadius")
        setCornerRadius(v.number);
    else if (k == "borderWidth")
        setBorderWidth(v.number);
    else if (k == "shadowOpacity")
        setShadowOpacity(v.number);
    else if (k == "backgroundColor")
        setBackgroundColor(v.color);
    else if (k == "transform")
        setTransform(v.transform);
    else if (starts(k, "transform.")) {
        LayerTransform t = m_transform;
        if (k == "transform.rotation.z" || k == "transform.rotation")
            t.rotation = v.number;
        else if (k == "transform.scale")
            t.scaleX = t.scaleY = v.number;
        else if (k == "transform.scale.x")
            t.scaleX = v.number;
        else if (k == "transform.scale.y")
            t.scaleY = v.number;
        else if (k == "transform.scale.xy") {
            t.scaleX = v.size.width;
            t.scaleY = v.size.height;
        } else if (k == "transform.translation.x")
            t.translationX = v.number;
        else if (k == "transform.translation.y")
            t.translationY = v.number;
        setTransform(t);
    }
}

AnimationValue Layer::presentationValueForKeyPath(const std::string& keyPath) const
{
    if (m_animations.empty())
        return valueForKeyPath(keyPath);
    // Evaluate on a scratch copy of the animated properties: each animation sees the value
    // beneath it and writes its own on top.
    struct Scratch {
        double opacity;
        Point position;
        Rect bounds;
        double cornerRadius, borderWidth, shadowOpacity;
        Color background;
        LayerTransform transform;
    } s { m_opacity, m_position, m_bounds, m_cornerRadius, m_borderWidth, m_shadowOpacity, m_backgroundColor.value_or(Color::clear()), m_transform };
    std::map<std::string, AnimationValue> others;
    auto get = [&](const std::string& k) -> AnimationValue {
        if (k == "opacity") return s.opacity;
        if (k == "position") return s.position;
        if (k == "position.x") return s.position.x;
        if (k == "position.y") return s.position.y;
        if (k == "bounds") return s.bounds;
        if (k == "bounds.size") return s.bounds.size;
        if (k == "bounds.size.width") return s.bounds.width();
        if (k == "bounds.size.height") return s.bounds.height();
        if (k == "bounds.origin") return s.bounds.origin;
        if (k == "cornerRadius") return s.cornerRadius;
        if (k == "borderWidth") return s.borderWidth;
        if (k == "shadowOpacity") return s.shadowOpacity;
        if (k == "backgroundColor") return s.background;
        if (k == "transform") return s.transform;
        if (k == "transform.rotation.z" || k == "transform.rotation") return s.transform.rotation;
        if (k == "transform.scale") return (s.transform.scaleX + s.transform.scaleY) / 2;
        if (k == "transform.scale.x") return s.transform.scaleX;
        if (k == "transform.scale.y") return s.transform.scaleY;
        if (k == "transform.scale.xy") return Size { s.transform.scaleX, s.transform.scaleY };
        if (k == "transform.translation.x") return s.transform.translationX;
        if (k == "transform.translation.y") return s.transform.translationY;
        // Properties of subclasses (a shape's stroke end, a gradient's points).
        if (auto it = others.find(k); it != others.end()) return it->second;
        return valueForKeyPath(k);
    };
    auto set = [&](const std::string& k, const AnimationValue& v) {
        if (k == "opacity") s.opacity = v.number;
        else if (k == "position") s.position = v.point;
        else if (k == "position.x") s.position.x = v.number;
        else if (k == "position.y") s.position.y = v.number;
        else if (k == "bounds") s.bounds = v.rect;
        else if (k == "bounds.size") s.bounds.size = v.size;
        else if (k == "bounds.size.width") s.bounds.size.width = v.number;
        else if (k == "bounds.size.height") s.bounds.size.height = v.number;
        else if (k == "bounds.origin") s.bounds.origin = v.point;
        else if (k == "cornerRadius") s.cornerRadius = v.number;
        else if (k == "borderWidth") s.borderWidth = v.number;
        else if (k == "shadowOpacity") s.shadowOpacity = v.number;
        else if (k == "backgroundColor") s.background = v.color;
        else if (k == "transform") s.transform = v.transform;
        else if (k == "transform.rotation.z" || k == "transform.rotation") s.transform.rotation = v.number;
        else if (k == "transform.scale") s.transform.scaleX = s.transform.scaleY = v.number;
        else if (k == "transform.scale.x") s.transform.scaleX = v.number;
        else if (k == "transform.scale.y") s.transform.scaleY = v.number;
        else if (k == "transform.scale.xy") { s.transform.scaleX = v.size.width; s.transform.scaleY = v.size.height; }
        else if (k == "transform.translation.x") s.transform.translationX = v.number;
        else if (k == "transform.translation.y") s.transform.translationY = v.number;
        else others[k] = v;
    };
    double now = currentMediaTime();
    for (auto& [key, animation] : m_animations) {
        if (!animation->hasStarted())
            continue;
        auto value = animation->valueAt(now, get(animation->keyPath()));
        if (value)
            set(animation->keyPath(), *value);
    }
    return get(keyPath);
}

double Layer::presentationOpacity() const { return presentationValueForKeyPath("opacity").number; }
Point Layer::presentationPosition() const { return presentationValueForKeyPath("position").point; }
Rect Layer::presentationBounds() const { return presentationValueForKeyPath("bounds").rect; }
LayerTransform Layer::presentationTransform() const { return presentationValueForKeyPath("transform").transform; }

// --- animations

namespace {
std::vector<std::weak_ptr<Layer>>& animatingLayers()
{
    static std::vector<std::weak_ptr<Layer>> layers;
    return layers;
}
} // namespace

void Layer::forEachAnimating(const std::function<void(Layer&)>& visit)
{
    std::vector<std::shared_ptr<Layer>> running;
    auto& listed = animatingLayers();
    std::erase_if(listed, [&](const std::weak_ptr<Layer>& weak) {
        auto layer = weak.lock();
        if (layer && layer->hasAnimations()) {
            running.push_back(std::move(layer));
            return false;
        }
        if (layer)
            layer->m_listedAsAnimating = false;
        return true;
    });
    for (auto& layer : running)
        visit(*layer);
}

void Layer::addAnimation(const std::shared_ptr<Animation>& animation, const std::string& key)
{
    if (!animation)
        return;
    auto running = animation;
    if (animation->hasStarted())
        running = animation->copy(); // the same object may be added to several layers
    std::string k = key.empty() ? "animation-" + std::to_string(reinterpret_cast<std::uintptr_t>(running.get())) : key;
    auto it = std::find_if(m_animations.begin(), m_animations.end(), [&](auto& p) { return p.first == k; });
    std::shared_ptr<Animation> replaced;
    if (it != m_animations.end()) {
        replaced = it->second;
        m_animations.erase(it);
    }
    m_animations.push_back({ k, running });
    if (!m_listedAsAnimating) {
        m_listedAsAnimating = true;
        animatingLayers().push_back(std::static_pointer_cast<Layer>(shared_from_this()));
    }
    running->start(*this, currentMediaTime());
    if (replaced)
        replaced->finish(false);
    double end = running->endTime();
    if (std::isfinite(end)) {
        std::weak_ptr<Layer> weak = std::static_pointer_cast<Layer>(shared_from_this());
        std::weak_ptr<Animation> weakAnimation = running;
        auto clock = platform::dispatch::Clock::current();
        auto deadline = platform::dispatch::TimePoint(platform::dispatch::seconds(end));
        clock->scheduleAt(deadline, [weak, weakAnimation, k] {
            platform::dispatch::mainQueue()->async([weak, weakAnimation, k] {
                auto layer = weak.lock();
                auto animation = weakAnimation.lock();
                if (layer && animation)
                    layer->animationFinished(k, animation, true);
            });
        });
    }
    propertyChanged(running->keyPath());
}

void Layer::animationFinished(const std::string& key, const std::shared_ptr<Animation>& animation, bool finished)
{
    auto it = std::find_if(m_animations.begin(), m_animations.end(), [&](auto& p) { return p.first == key && p.second == animation; });
    if (it == m_animations.end())
        return;
    if (animation->isRemovedOnCompletion())
        m_animations.erase(it);
    animation->finish(finished);
    propertyChanged(animation->keyPath());
}

std::shared_ptr<Animation> Layer::animationForKey(const std::string& key) const
{
    for (auto& [k, a] : m_animations)
        if (k == key)
            return a;
    return nullptr;
}

void Layer::removeAnimationForKey(const std::string& key)
{
    auto it = std::find_if(m_animations.begin(), m_animations.end(), [&](auto& p) { return p.first == key; });
    if (it == m_animations.end())
        return;
    auto animation = it->second;
    m_animations.erase(it);
    animation->finish(false);
    propertyChanged(animation->keyPath());
}

void Layer::removeAllAnimations()
{
    auto all = std::move(m_animations);
    m_animations.clear();
    for (auto& [key, animation] : all)
        animation->finish(false);
    propertyChanged("animations");
}

std::vector<std::string> Layer::animationKeys() const
{
    std::vector<std::string> keys;
    for (auto& [k, a] : m_animations)
        keys.push_back(k);
    return keys;
}

// --- rendering

AffineTransform Layer::transformToSuperlayer(bool presentation) const
{
    return transformToSuperlayer(presentation, false);
}

AffineTransform Layer::transformToSuperlayer(bool presentation, bool flippedHost) const
{
    Rect b = presentation ? presentationBounds() : m_bounds;
    Point p = presentation ? presentationPosition() : m_position;
    LayerTransform t = presentation ? presentationTransform() : m_transform;
    // Positive angles turn counter-clockwise on screen, whichever way the host's y grows.
    if (flippedHost)
        t.rotation = -t.rotation;
    // bounds space → (translate so the anchor sits at the position) → transform about the position
    AffineTransform toAnchor = AffineTransform::translation(-b.minX() - m_anchor.x * b.width(), -b.minY() - m_anchor.y * b.height());
    return toAnchor.then(t.affine()).then(AffineTransform::translation(p.x, p.y));
}

double Layer::shadowReach() const { return m_shadowRadius > 0 ? std::ceil(3 * m_shadowRadius) : 0; }

// The background's shape blurred by the shadow radius (a Gaussian of that deviation): bands one
// point wide around the shape's edge, each in the share of the colour the blur leaves at its
// middle, so the shadow shows on every side and fades out within three deviations.
void Layer::renderShadow(GraphicsContext& context, const Rect& bounds, double cornerRadius, const Color& color)
{
    auto shape = [&](double grownBy) {
        Rect r = bounds.insetBy(-grownBy, -grownBy);
        double corner = std::clamp(cornerRadius + grownBy, 0.0, std::min(r.width(), r.height()) / 2);
        return corner > 0 ? BezierPath::roundedRect(r, corner, corner) : BezierPath::rect(r);
    };
    const double reach = shadowReach();
    if (reach <= 0) {
        context.setFillColor(color);
        shape(0).fill(context);
        return;
    }
    const double deviation = m_shadowRadius;
    auto share = [deviation](double distance) { return 0.5 * std::erfc(distance / (deviation * std::sqrt(2.0))); };
    const double innermost = -std::floor(std::min(reach, (std::min(bounds.width(), bounds.height()) - 1) / 2));
    for (double outer = reach; outer > innermost; outer -= 1) {
        auto band = shape(outer);
        band.append(shape(outer - 1));
        band.setWindingRule(WindingRule::EvenOdd);
        context.setFillColor(color.withAlpha(color.alpha() * share(outer - 0.5)));
        band.fill(context);
    }
    context.setFillColor(color.withAlpha(color.alpha() * share(innermost - 0.5)));
    shape(innermost).fill(context);
}

void Layer::renderBackground(GraphicsContext& context, const Rect& bounds)
{
    auto background = presentationValueForKeyPath("backgroundColor").color;
    double radius = presentationValueForKeyPath("cornerRadius").number;
    double shadowOpacity = presentationValueForKeyPath("shadowOpacity").number;
    auto path = radius > 0 ? BezierPath::roundedRect(bounds, radius, radius) : BezierPath::rect(bounds);
    if (shadowOpacity > 0 && m_shadowColor && background.alpha() > 0) {
        context.saveGraphicsState();
        double dy = context.isFlipped() ? -m_shadowOffset.height : m_shadowOffset.height;
        context.translate(m_shadowOffset.width, dy);
        renderShadow(context, bounds, radius, m_shadowColor->withAlpha(m_shadowColor->alpha() * shadowOpacity));
        context.restoreGraphicsState();
    }
    if (background.alpha() > 0) {
        context.setFillColor(background);
        path.fill(context);
    }
}

void Layer::renderContents(GraphicsContext& context, const Rect& bounds)
{
    drawContentsImage(context, bounds);
    auto shown = m_contents;
    context.saveGraphicsState();
    {
        CurrentContextScope current(context);
        drawInContext(context);
    }
    context.restoreGraphicsState();
    // A delegate that answers with new contents (rather than drawing) is shown in this pass.
    if (m_contents != shown)
        drawContentsImage(context, bounds);
}

void Layer::drawContentsImage(GraphicsContext& context, const Rect& bounds)
{
    if (m_contents) {
        Rect target = bounds;
        Size s = m_contents->size();
        if (m_contentsGravity == "center") {
            target = { bounds.midX() - s.width / 2, bounds.midY() - s.height / 2, s.width, s.height };
        } else if ((m_contentsGravity == "resizeAspect" || m_contentsGravity == "resizeAspectFill") && s.width > 0 && s.height > 0) {
            double k = m_contentsGravity == "resizeAspect" ? std::min(bounds.width() / s.width, bounds.height() / s.height)
                                                            : std::max(bounds.width() / s.width, bounds.height() / s.height);
            target = { bounds.midX() - s.width * k / 2, bounds.midY() - s.height * k / 2, s.width * k, s.height * k };
        }
        m_contents->draw(context, target, {}, CompositingOperation::SourceOver, 1.0, true);
    }
}

void Layer::renderBorder(GraphicsContext& context, const Rect& bounds)
{
    double width = presentationValueForKeyPath("borderWidth").number;
    if (width <= 0 || !m_borderColor)
        return;
    double radius = presentationValueForKeyPath("cornerRadius").number;
    Rect inner = bounds.insetBy(width / 2, width / 2);
    auto path = radius > 0 ? BezierPath::roundedRect(inner, std::max(0.0, radius - width / 2), std::max(0.0, radius - width / 2)) : BezierPath::rect(inner);
    path.setLineWidth(width);
    context.setStrokeColor(*m_borderColor);
    path.stroke(context);
}

void Layer::renderSublayers(GraphicsContext& context)
{
    auto sublayers = m_sublayers;
    std::stable_sort(sublayers.begin(), sublayers.end(), [](auto& a, auto& b) { return a->m_zPosition < b->m_zPosition; });
    for (auto& sub : sublayers)
        if (sub->m_view.expired())
            sub->render(context);
}

void Layer::render(GraphicsContext& context)
{
    if (m_hidden)
        return;
    double opacity = presentationOpacity();
    if (opacity <= 0)
        return;
    cairo_t* cr = context.cairo();
    context.saveGraphicsState();
    // The layer's own space keeps the host's orientation, so flipped views lay sublayers out
    // from the top as the platform's flipped layer geometry does.
    context.concat(transformToSuperlayer(true, context.isFlipped()));
    bool group = opacity < 1 || m_mask;
    if (group)
        cairo_push_group(cr);
    Rect b = presentationBounds();
    renderBackground(context, b);
    context.saveGraphicsState();
    if (m_masksToBounds) {
        double radius = presentationValueForKeyPath("cornerRadius").number;
        if (radius > 0)
            BezierPath::roundedRect(b, radius, radius).addClip(context);
        else
            context.clipToRect(b);
    }
    renderContents(context, b);
    renderSublayers(context);
    context.restoreGraphicsState();
    renderBorder(context, b);
    if (group) {
        cairo_pattern_t* content = cairo_pop_group(cr);
        if (m_mask) {
            cairo_push_group(cr);
            m_mask->render(context);
            cairo_pattern_t* mask = cairo_pop_group(cr);
            cairo_set_source(cr, content);
            cairo_push_group(cr);
            cairo_mask(cr, mask);
            cairo_pattern_t* masked = cairo_pop_group(cr);
            cairo_set_source(cr, masked);
            cairo_paint_with_alpha(cr, opacity);
            cairo_pattern_destroy(masked);
            cairo_pattern_destroy(mask);
        } else {
            cairo_set_source(cr, content);
            cairo_paint_with_alpha(cr, opacity);
        }
        cairo_pattern_destroy(content);
    }
    context.restoreGraphicsState();
}

void Layer::renderWithOpacity(GraphicsContext& context, bool) { render(context); }

} // namespace platform::ui
