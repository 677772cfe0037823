#pragma once

#include <kevra/foundation/bounds.h>
#include <kevra/foundation/color.h>
#include <kevra/foundation/list.h>

#include <kevra/foundation/path.h>

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <iterator>
#include <memory>
#include <string>

namespace kevra {
class CharacterStyleContainer;
class Text;
class TextView;
class Transform2D;
struct TextShapes;
}

namespace kevra::render {

class EntityImpl;
class EntityGroup;
class EntityChildList;
class DrawingInterface;
class ImageModel;
class ShapeModel;
class TextModel;

// What clients hold of an entity: a handle into the implementation that lives inside the
// scene. Clients never create or delete these; a pointer stays valid until the entity is
// deleted from its scene or the scene is cleared or destroyed.
class Entity {
public:
    // A bit set; the group bit is also set for the converted vector graphics, which are
    // groups of the entities converted from a movie, so walks test `type & kGroup`.
    enum Type : int32_t {
        kGroup = 1,
        kImage = 2,
        kCanvas = 4,
        kText = 8,
        kXVG = 17,
        kSWF = 32,
    };

    explicit Entity(EntityImpl* impl) : m_impl(impl) {}
    Entity(const Entity&) = delete;
    Entity& operator=(const Entity&) = delete;
    virtual ~Entity() = default;

    glm::dvec3 GetPosition() const;
    const glm::dmat4& GetTransform() const;
    const ColorTransform* GetColorTransform() const;
    float GetAlpha() const;
    bool IsDisabled() const;
    Type GetType() const;
    TBounds2D<float> GetBounds() const;
    TBounds2D<double> GetWorldBounds() const;
    double GetWorldRadius() const;

    void SetPosition(const glm::dvec3& position);
    void SetTransform(const Transform2D& transform);
    void SetTransform(const glm::dvec2& position, const glm::dvec2& scale, double angle);
    void SetTransform(const glm::dmat4& transform);
    void SetColorTransform(const ColorTransform& transform);
    void ClearColorTransform();
    void SetAlpha(float alpha);
    void SetDisabled(bool disabled);

    // Null removes the mask.
    void SetMask(Entity* mask);
    Entity* GetMask() const;
    bool IsMask() const;
    Entity* GetMaskedEntity() const;

    // Null for the root and for entities in no group.
    EntityGroup* GetParent() const;

private:
    friend class EntityImpl;
    EntityImpl* m_impl;
};

std::ostream& operator<<(std::ostream& out, Entity::Type type);

// Walks a group's children in child order.
template <typename E, typename List>
class BasicGroupChildIterator final {
public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = Entity;
    using difference_type = std::ptrdiff_t;
    using pointer = E*;
    using reference = E&;

    BasicGroupChildIterator(List* list, const ListNode* node) : m_list(list), m_node(node) {}

    E& operator*() const;
    E* operator->() const { return &**this; }
    BasicGroupChildIterator& operator++()
    {
        m_node = m_node->next;
        return *this;
    }
    BasicGroupChildIterator operator++(int)
    {
        BasicGroupChildIterator before = *this;
        ++*this;
        return before;
    }
    BasicGroupChildIterator& operator--()
    {
        m_node = m_node->prev;
        return *this;
    }
    BasicGroupChildIterator operator--(int)
    {
        BasicGroupChildIterator before = *this;
        --*this;
        return before;
    }
    bool operator==(const BasicGroupChildIterator& other) const { return m_node == other.m_node; }
    bool operator!=(const BasicGroupChildIterator& other) const { return m_node != other.m_node; }

private:
    List* m_list;
    const ListNode* m_node;
};

class GroupChildRange final {
public:
    using iterator = BasicGroupChildIterator<Entity, const EntityChildList>;
    explicit GroupChildRange(EntityGroup& group);
    iterator begin() const;
    iterator end() const;

private:
    const EntityChildList* m_list;
};

class ConstGroupChildRange final {
public:
    using iterator = BasicGroupChildIterator<const Entity, const EntityChildList>;
    explicit ConstGroupChildRange(const EntityGroup& group);
    iterator begin() const;
    iterator end() const;

private:
    const EntityChildList* m_list;
};

class EntityGroup : public Entity {
public:
    using Entity::Entity;
    ~EntityGroup() override = default;

    // Each moves a child that is already in some group's children.
    void AddChild(Entity* child);
    void AddChildAfter(Entity* reference, Entity* child);
    void AddChildBefore(Entity* reference, Entity* child);
    GroupChildRange GetChildren() { return GroupChildRange(*this); }
    ConstGroupChildRange GetChildren() const { return ConstGroupChildRange(*this); }
};

class CanvasEntity : public Entity {
public:
    using Entity::Entity;
    ~CanvasEntity() override = default;

    void Insert(const std::shared_ptr<DrawingInterface>& drawing);
    void Insert(ShapeModel* model);
    void SetFillTransform(const glm::mat3& transform);
};

class ImageEntity : public Entity {
public:
    using Entity::Entity;
    ~ImageEntity() override = default;

    void SetModel(ImageModel* model, const std::function<void(ImageEntity&, bool)>& loaded = {});
    void SetSize(float width, float height);
    void SetClipRect(float x, float y, float width, float height);
    Path GetImageFile() const;
    glm::ivec2 GetImageResolution() const;
};

class TextEntity : public Entity {
public:
    using Entity::Entity;
    ~TextEntity() override = default;

    // A model of the view's text, owned by the entity.
    void SetView(const TextView& view);
    // The caller keeps the model.
    void SetModel(TextModel* model);
    // Lays the text out with the renderer's fonts and sets the view.
    TextView Create(const Text& text, const CharacterStyleContainer& style);
    void Create(const std::string& utf8, double wrapWidth, const CharacterStyleContainer& style);
    // Needs a model.
    const TextShapes& GetShapedText() const;

    // After fonts change: atlases and text models are rebuilt, and ordinary glyph outlines.
    static void InvalidateRendererGlyphCache();
};

} // namespace kevra::render
