#pragma once

#include <kevra/viewer/scene/components.h>
#include <kevra/viewer/scene/scene_entity.h>

#include <core/kdom/calculated_style_block.h>
#include <core/kdom/model.h>

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace kevra::viewer {

// The object kinds. The numbers are shared with the asset lister and the views.
enum class ObjectType : int32_t {
    Unknown = 0,
    Group = 1,
    Placeholder = 2,
    BracketFrame = 3,
    RectangleFrame = 4,
    CircleFrame = 5,
    InvisibleFrame = 6,
    ZoomArea = 7,
    Line = 8,
    SwfGraphics = 9,
    Image = 10,
    Square = 11,
    Circle = 12,
    Triangle = 13,
    Arrow = 14,
    Text = 15,
    Video = 16,
    Marker = 17,
    Pencil = 18,
    Pdf = 19,
    ChartPdf = 20,
    Shape = 21,
    TopicContainer = 22,
};

// Frames, groups, plain shapes and topic containers.
bool CanHaveChildren(ObjectType type);

// The base of every viewer object: the document object it came from, its place in the
// scene's list and its links in the object tree. The tree builders set both sides of a
// link; the object keeps neither in step.
class ZObject : public SceneEntity, public HasPaddingComponent, public TransformedComponent {
public:
    ZObject(const tinykdom2::ZObject& object, const tinykdom2::CalculatedStyleBlock& style, ObjectType type);
    // Without a document object: no padding, identity transform.
    ZObject(std::string id, ObjectType type);
    ZObject();

    bool HasTransformedComponent() const override { return true; }
    TransformedComponent& GetTransformedComponent() override { return *this; }
    const TransformedComponent& GetTransformedComponent() const override { return *this; }
    const Transform2D& GetTransform() const override { return transform; }
    virtual bool IsEverVisible() const { return true; }

    ObjectType GetObjectType() const { return m_type; }
    const std::string& GetStringId() const { return m_stringId; }
    int GetIndex() const { return m_index; }
    void SetIndex(int index) { m_index = index; }
    const tinykdom2::ZObject* GetTinyModel() const { return m_tinyModel; }

    bool CanHaveChildren() const { return viewer::CanHaveChildren(m_type); }
    bool HasChildren() const { return !m_children.empty(); }
    bool HasParent() const { return m_parent != nullptr; }
    ZObject* GetParent() { return m_parent; }
    ZObject* GetParent() const { return m_parent; }
    void SetParent(ZObject* parent) { m_parent = parent; }
    const std::vector<ZObject*>& GetChildren() const { return m_children; }
    void SetChildren(const std::vector<ZObject*>& children)
    {
        if (&children != &m_children)
            m_children = children;
        BoundsMayHaveChanged();
    }
    void AddChild(ZObject* child)
    {
        m_children.push_back(child);
        BoundsMayHaveChanged();
    }

private:
    ObjectType m_type = ObjectType::Unknown;
    std::string m_stringId;
    int m_index = -1;
    const tinykdom2::ZObject* m_tinyModel = nullptr;
    ZObject* m_parent = nullptr;
    std::vector<ZObject*> m_children;
};

// The type's name; nothing for a value outside the table.
std::ostream& operator<<(std::ostream& out, ObjectType type);
// "[Image id:img1]".
std::ostream& operator<<(std::ostream& out, const ZObject& object);
std::string ToString(const ZObject* object, const std::string& fallback);
std::string GetZObjectId(const ZObject* object);

} // namespace kevra::viewer
