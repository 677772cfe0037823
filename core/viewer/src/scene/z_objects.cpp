/*
 * Builds the concrete scene objects from their tinykdom2 counterparts: the constructors hand the
 * document object and its style to the components a class is made of and tag the object with its
 * ObjectType. A group has no size of its own, so its bounds are summed from its children and kept
 * until BoundsGeneration() returns another value. The bounds code relies on the tag when it casts
 * a child to ZGroup, so ObjectType::Group must not be given to an object of another class.
 */
#include <kevra/viewer/scene/z_objects.h>

#include <kevra/foundation/log.h>

namespace kevra::viewer {

namespace {

// Numbers the shapes for m_shapeType; a shape outside the listed ones becomes 0.
int ShapeKind(const tinykdom2::ShapeType& type)
{
    switch (type.GetValue()) {
    case tinykdom2::ShapeType::kOval:
        return 1;
    case tinykdom2::ShapeType::kRectangle:
        return 2;
    case tinykdom2::ShapeType::kTriangle:
        return 3;
    default:
        return 0;
    }
}

TopicType TopicTypeOf(const tinykdom2::ZTopicContainer& object)
{
    const tinykdom2::Topic* topic = object.GetTopic().get();
    if (topic) {
        switch (topic->GetConstructorType()) {
        case tinykdom2::Topic::ConstructorType::kStackChapter:
            return TOPIC_STACK_CHAPTER;
        case tinykdom2::Topic::ConstructorType::kPlanetChapter:
            return TOPIC_PLANET_CHAPTER;
        case tinykdom2::Topic::ConstructorType::kPage:
            return TOPIC_PAGE;
        default:
            break;
        }
    }
    // Reached without a topic as well as with a constructor type not listed above; both are logged
    // and then treated as a page.
    LogWarn("Invalid Topic tag in topic container: \"%s\"", object.GetId().str().c_str());
    return TOPIC_PAGE;
}

} // namespace

// The flags parameter stays unnamed in the classes whose components take no flags.
ZGroup::ZGroup(const tinykdom2::ZGroup& object, const KdomStyle& style, const ZComponentFlags&)
    : ZObject(object, style, ObjectType::Group)
{
}

// The sum is redone only when the generation differs from the kept one, so a moved or resized
// child shows up here only after BoundsGeneration() has changed.
Rectangle ZGroup::GetModelBounds() const
{
    if (m_keptGeneration != BoundsGeneration())
        KeepBounds();
    return m_keptBounds;
}

// Groups inside groups are summed from the innermost out with a stack of their own, each
// once, so a deep nesting costs neither call depth nor repeated walks. A group already being
// summed further up is left out, should a child list ever lead back to it.
void ZGroup::KeepBounds() const
{
    uint64_t generation = BoundsGeneration();
    // Picks out groups without a view. One with a view is not descended into, because
    // ChildrenBounds asks it for its world bounds like any other child.
    auto inner = [](const ZObject* child) -> const ZGroup* {
        return child->GetObjectType() == ObjectType::Group && !child->GetView() ? static_cast<const ZGroup*>(child) : nullptr;
    };
    struct Open {
        const ZGroup* group;
        size_t next; // the first child not yet looked at
    };
    std::vector<Open> stack { { this, 0 } };
    m_summing = true;
    while (!stack.empty()) {
        Open& open = stack.back();
        const std::vector<ZObject*>& children = open.group->GetChildren();
        const ZGroup* descend = nullptr;
        while (open.next < children.size() && !descend) {
            const ZGroup* group = inner(children[open.next++]);
            // Passes over a group already summed in this generation, which also covers one that is
            // listed twice, and a group that is still on the stack.
            if (group && group->m_keptGeneration != generation && !group->m_summing)
                descend = group;
        }
        if (descend) {
            descend->m_summing = true;
            // push_back may move the stack's storage, so the reference open must not be used after
            // it; the loop starts over and fetches it again.
            stack.push_back({ descend, 0 });
            continue;
        }
        // No child is left to look at, so the nested groups already hold their bounds when this
        // one reads them: with A inside B inside C the order is A, B, C. The pointer is copied out
        // first because pop_back ends the life of open.
        const ZGroup* done = open.group;
        stack.pop_back();
        done->m_keptBounds = done->ChildrenBounds(generation);
        // The stamp follows the sum. Until it is set, ChildrenBounds takes the group for one still
        // being summed and leaves it out.
        done->m_keptGeneration = generation;
        done->m_summing = false;
    }
}

// Expects KeepBounds to have finished the nested groups first, and reads their kept rectangles
// instead of walking into them.
Rectangle ZGroup::ChildrenBounds(uint64_t generation) const
{
    const Transform2D& t = GetTransform();
    bool any = false;
    Rectangle r;
    for (const ZObject* child : GetChildren()) {
        Rectangle world;
        if (child->GetObjectType() == ObjectType::Group && !child->GetView()) {
            auto* group = static_cast<const ZGroup*>(child);
            if (group->m_keptGeneration != generation)
                continue; // a group that leads back here
            world = WorldBounds(group->m_keptBounds, group->GetTransform());
        } else {
            world = child->GetWorldBounds();
        }
        // Child rectangles are in world coordinates, so the group's own position is taken off
        // before they are joined.
        world.x -= t.x;
        world.y -= t.y;
        if (any) {
            r.Include(world);
        } else {
            // The first rectangle is copied rather than included, so the default value of r takes
            // no part in the union.
            r = world;
            any = true;
        }
    }
    if (!any)
        return {};
    // Takes the group's scale out of the size while the centre of the union stays where it is: at
    // scale 2, (-20, -10, 40, 20) becomes (-10, -5, 20, 10).
    double s = 1.0 / t.scale;
    double cx = r.x + r.width / 2, cy = r.y + r.height / 2;
    return Rectangle((r.x - cx) * s + cx, (r.y - cy) * s + cy, r.width * s, r.height * s);
}

ZPlaceholder::ZPlaceholder(const tinykdom2::ZPlaceholder& object, const KdomStyle& style, const ZComponentFlags& flags)
    : ZObject(object, style, ObjectType::Placeholder), HasBorderComponent(style, flags), RectangularComponent(object)
{
}

ZBracketFrame::ZBracketFrame(const tinykdom2::ZBracketFrame& object, const KdomStyle& style, const ZComponentFlags& flags)
    : ZObject(object, style, ObjectType::BracketFrame)
    , HasBorderComponent(style, flags)
    , HasFillComponent(style)
    , HasThicknessComponent(style)
    , RectangularComponent(object)
{
}

ZRectangleFrame::ZRectangleFrame(const tinykdom2::ZRectangleFrame& object, const KdomStyle& style, const ZComponentFlags& flags)
    : ZObject(object, style, ObjectType::RectangleFrame)
    , HasBorderComponent(style, flags)
    , HasFillComponent(style)
    , HasRadiusComponent(style)
    , RectangularComponent(object)
{
}

ZCircleFrame::ZCircleFrame(const tinykdom2::ZCircleFrame& object, const KdomStyle& style, const ZComponentFlags& flags)
    : ZObject(object, style, ObjectType::CircleFrame)
    , HasBorderComponent(style, flags)
    , HasFillComponent(style)
    , HasThicknessComponent(style)
    , RectangularComponent(object)
{
}

ZInvisibleFrame::ZInvisibleFrame(const tinykdom2::ZInvisibleFrame& object, const KdomStyle& style, const ZComponentFlags& flags)
    : ZObject(object, style, ObjectType::InvisibleFrame), HasBorderComponent(style, flags), HasFillComponent(style), RectangularComponent(object)
{
}

ZZoomArea::ZZoomArea(const tinykdom2::ZZoomArea& object, const KdomStyle& style, const ZComponentFlags&)
    : ZObject(object, style, ObjectType::ZoomArea), RectangularComponent(object)
{
}

ZLine::ZLine(const tinykdom2::ZLine& object, const KdomStyle& style, const ZComponentFlags&)
    : ZObject(object, style, ObjectType::Line), CurvedLineWithThicknessComponent(object, style), HasFillComponent(style), ConnectorComponent(object)
{
}

ZSwfGraphics::ZSwfGraphics(const tinykdom2::ZSwfGraphics& object, const KdomStyle& style, const ZComponentFlags&)
    : ZObject(object, style, ObjectType::SwfGraphics), MediaAssetComponent(object), PossiblyPlaceholderComponent(object), SwfGraphicsComponent(object)
{
}

ZImage::ZImage(const tinykdom2::ZImage& object, const KdomStyle& style, const ZComponentFlags&)
    : ZObject(object, style, ObjectType::Image), MediaAssetComponent(object), PossiblyPlaceholderComponent(object), ImageComponent(object)
{
}

ZSquare::ZSquare(const tinykdom2::ZSquare& object, const KdomStyle& style, const ZComponentFlags& flags)
    : ZObject(object, style, ObjectType::Square), HasBorderComponent(style, flags), HasFillComponent(style), RectangularComponent(object)
{
}

ZCircle::ZCircle(const tinykdom2::ZCircle& object, const KdomStyle& style, const ZComponentFlags& flags)
    : ZObject(object, style, ObjectType::Circle)
    , CircularComponent(object)
    , HasBorderComponent(style, flags)
    , HasFillComponent(style)
    , HasThicknessComponent(style)
{
}

ZTriangle::ZTriangle(const tinykdom2::ZTriangle& object, const KdomStyle& style, const ZComponentFlags& flags)
    : ZObject(object, style, ObjectType::Triangle), HasBorderComponent(style, flags), HasFillComponent(style), RectangularComponent(object)
{
}

ZArrow::ZArrow(const tinykdom2::ZArrow& object, const KdomStyle& style, const ZComponentFlags& flags)
    : ZObject(object, style, ObjectType::Arrow)
    , CurvedLineWithThicknessComponent(object, style)
    , HasBorderComponent(style, flags)
    , HasFillComponent(style)
    , ConnectorComponent(object)
{
}

// Besides the font component, the text keeps two of the flags itself, so they are fixed from
// construction on.
ZText::ZText(const tinykdom2::ZText& object, const KdomStyle& style, const ZComponentFlags& flags)
    : ZObject(object, style, ObjectType::Text)
    , HasFontComponent(style, flags)
    , HasTextComponent(object)
    , PossiblyPlaceholderComponent(object)
    , m_textNudge(flags.textNudge)
    , m_twipsSnapping(flags.twipsSnapping)
{
}

ZVideo::ZVideo(const tinykdom2::ZVideo& object, const KdomStyle& style, const ZComponentFlags&)
    : ZObject(object, style, ObjectType::Video), HasVideoTypeComponent(object), MediaAssetComponent(object)
{
}

// The size depends on the video type alone, not on the picture: a local video gets (-240, -135,
// 480, 270), the other types (-160, -120, 320, 240). VideoView draws its placeholder and scales
// its pictures from this box, which is centred on the object's position.
Rectangle ZVideo::GetModelBounds() const
{
    double w = videoType == VideoType::Local ? 480 : 320;
    double h = videoType == VideoType::Local ? 270 : 240;
    return Rectangle(-w / 2, -h / 2, w, h);
}

ZMarker::ZMarker(const tinykdom2::ZMarker& object, const KdomStyle& style, const ZComponentFlags&)
    : ZObject(object, style, ObjectType::Marker), HasFillComponent(style), HasPointsComponent(object), HasThicknessComponent(style)
{
}

ZPencil::ZPencil(const tinykdom2::ZPencil& object, const KdomStyle& style, const ZComponentFlags&)
    : ZObject(object, style, ObjectType::Pencil), HasFillComponent(style), HasPointsComponent(object), HasThicknessComponent(style)
{
}

ZPdf::ZPdf(const tinykdom2::ZPdf& object, const KdomStyle& style, const ZComponentFlags&)
    : ZObject(object, style, ObjectType::Pdf), MediaAssetComponent(object), PdfComponent(object), PossiblyPlaceholderComponent(object)
{
}

ZChartPdf::ZChartPdf(const tinykdom2::ZChartPdf& object, const KdomStyle& style, const ZComponentFlags&)
    : ZObject(object, style, ObjectType::ChartPdf), MediaAssetComponent(object), PdfComponent(object)
{
}

// The document's shape is reduced to its number here, so later code tells ovals, rectangles and
// triangles apart by m_shapeType.
ZShape::ZShape(const tinykdom2::ZShape& object, const KdomStyle& style, const ZComponentFlags& flags)
    : ZObject(object, style, ObjectType::Shape)
    , HasBorderComponent(style, flags)
    , HasFillComponent(style)
    , RectangularComponent(object)
    , HasThicknessComponent(style)
    , m_shapeType(ShapeKind(object.GetShapeType()))
{
}

// The topic is handed a pointer to its container while the container is still being constructed.
ZTopicContainer::ZTopicContainer(const tinykdom2::ZTopicContainer& object, const KdomStyle& style, const ZComponentFlags&)
    : ZObject(object, style, ObjectType::TopicContainer), m_topic(this, TopicTypeOf(object))
{
}

// Makes a container with no document object behind it, so the caller names the topic type and
// TopicTypeOf with its fallback is not involved.
ZTopicContainer::ZTopicContainer(std::string id, TopicType type) : ZObject(std::move(id), ObjectType::TopicContainer), m_topic(this, type) {}

} // namespace kevra::viewer
