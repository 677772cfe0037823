/*
 * Supplies the shared behaviour of scene entities and objects: which types may hold children, how
 * local bounds become world bounds, and how an object is written as text. Bounds come from the
 * attached view, or from the model when there is none, and pass through the entity's transform
 * into an upright world rectangle. The number behind ObjectType indexes the name table and, less
 * one, the child mask, so enum, table and mask must change together.
 */
#include <kevra/viewer/scene/z_object.h>

#include <kevra/foundation/obb.h>
#include <kevra/viewer/view/entity_view.h>

#include <kevra/foundation/obb.h>

#include <algorithm>
#include <ostream>

namespace kevra::viewer {

namespace {

// Indexed by the enum value, 0 to 22; the range checks in the printing code depend on this length.
constexpr const char* kTypeNames[] = { "Unknown", "Group", "Placeholder", "BracketFrame", "RectangleFrame", "CircleFrame",
    "InvisibleFrame", "ZoomArea", "Line", "SwfGraphics", "Image", "Square", "Circle", "Triangle", "Arrow", "Text", "Video",
    "Marker", "Pencil", "Pdf", "ChartPdf", "Shape", "TopicContainer" };

// Bit (type - 1) of the types that hold children: groups, frames, plain shapes, topic containers.
constexpr uint32_t kChildrenMask = (1u << 0) | (1u << 2) | (1u << 3) | (1u << 4) | (1u << 5) | (1u << 10) | (1u << 11)
    | (1u << 12) | (1u << 21);

} // namespace

bool CanHaveChildren(ObjectType type)
{
    auto value = static_cast<int32_t>(type);
    if (value < 1 || value > 22)
        return false;
    return (kChildrenMask >> (value - 1)) & 1u;
}

const Transform2D& SceneEntity::GetTransform() const
{
    // Entities without a transform of their own share this one default, which is returned by
    // reference and lives until the program ends.
    static const Transform2D default_transform;
    return default_transform;
}

Rectangle SceneEntity::GetBounds() const { return m_view ? m_view->GetLocalBounds() : GetModelBounds(); }

Rectangle SceneEntity::GetWorldBounds() const { return WorldBounds(GetBounds(), GetTransform()); }

Rectangle SceneEntity::WorldBounds(const Rectangle& local, const Transform2D& t)
{
    if (t.rotation != 0)
        return OBB(local, t).bounds;
    // Unturned, the corners are only scaled and moved: the same numbers without the trigonometry.
    double x0 = t.x + t.scale * local.x, x1 = t.x + t.scale * (local.x + local.width);
    double y0 = t.y + t.scale * local.y, y1 = t.y + t.scale * (local.y + local.height);
    // A box (-10, -5, 20, 10) at scale 2 and position (100, 50) gives (80, 40, 40, 20). Min and
    // max keep the size from turning negative under a negative scale.
    return Rectangle(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) - std::min(x0, x1), std::max(y0, y1) - std::min(y0, y1));
}

// Keeps the address of the document object, which must therefore outlive any use of m_tinyModel.
ZObject::ZObject(const tinykdom2::ZObject& object, const tinykdom2::CalculatedStyleBlock& style, ObjectType type)
    : HasPaddingComponent(style)
    , TransformedComponent(object)
    , m_type(type)
    , m_stringId(object.GetId().str())
    , m_tinyModel(&object)
{
}

ZObject::ZObject(std::string id, ObjectType type) : m_type(type), m_stringId(std::move(id)) {}

ZObject::ZObject() = default;

std::ostream& operator<<(std::ostream& out, ObjectType type)
{
    auto value = static_cast<int32_t>(type);
    if (value >= 0 && value <= 22)
        out << kTypeNames[value];
    return out;
}

std::ostream& operator<<(std::ostream& out, const ZObject& object)
{
    return out << "[" << object.GetObjectType() << " id:" << object.GetStringId() << "]";
}

// Gives text such as "[Image id:a1]". A type outside the table leaves the name out, and a null
// object yields the fallback.
std::string ToString(const ZObject* object, const std::string& fallback)
{
    if (!object)
        return fallback;
    std::string text = "[";
    auto value = static_cast<int32_t>(object->GetObjectType());
    if (value >= 0 && value <= 22)
        text += kTypeNames[value];
    return text + " id:" + object->GetStringId() + "]";
}

std::string GetZObjectId(const ZObject* object) { return object ? object->GetStringId() : std::string(); }

} // namespace kevra::viewer
