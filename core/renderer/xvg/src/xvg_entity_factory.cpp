/*
 * Builds scene entities under a root group from a model's frame definition. CreateXVGEntities runs
 * the factory once: BuildEntityTree passes the frame's instances to CreateEntities, which calls
 * CreateEntity for each and, for sprites, recurses through CreateEntityGroup. Transforms and
 * colour transforms are combined with the parent's at creation, so a parent must hold its final
 * values before its children are made. Entities and link buttons gather in two vectors that are
 * moved out to the caller at the end.
 */
#include <kevra/renderer/xvg/xvg_entity_factory.h>

#include <kevra/foundation/log.h>
#include <kevra/renderer/drawing_interface.h>
#include <kevra/renderer/entity_impl.h>
#include <kevra/renderer/model_manager.h>
#include <kevra/renderer/scene_impl.h>
#include <kevra/renderer/shape2d/shape2d.h>
#include <kevra/renderer/shape_model.h>
#include <kevra/renderer/text_entity_impl.h>
#include <kevra/renderer/transform.h>
#include <kevra/renderer/xvg/swf_shape_exporter.h>
#include <kevra/renderer/xvg/xvg_model.h>

namespace kevra::xvg {

using namespace kevra::render;

namespace {

// The parent's transform already contains its own ancestors' placements, so one product is enough:
// an unscaled parent moved by 100 and an instance moved by 10 give 110.
glm::dmat4 Placement(const EntityImpl& parent, const glm::mat3& m)
{
    return parent.GetTransform() * glm::dmat4(transform::Mat3ToMat4(m));
}

// With neither an own nor an inherited colour transform the entity is left untouched, so a missing
// transform stays missing down the tree.
void PropagateColorTransform(const EntityImpl& parent, EntityImpl& entity, const std::optional<ColorTransform>& own)
{
    const ColorTransform* inherited = parent.GetColorTransform();
    if (own && inherited)
        entity.SetColorTransform(MultiplyColorTransform(*own, *inherited));
    else if (own)
        entity.SetColorTransform(*own);
    else if (inherited)
        entity.SetColorTransform(*inherited);
}

// Walks depth first and puts the group itself before its descendants. It sees just the children
// present at the time of the call, so the group has to be filled beforehand.
void CollectButtonEntities(EntityImpl* entity, std::vector<Entity*>& out)
{
    out.push_back(entity->GetInterface());
    if (entity->IsGroup())
        static_cast<EntityGroupImpl*>(entity)->GetChildren().ForEach([&](EntityImpl* child) { CollectButtonEntities(child, out); });
}

} // namespace

XVGEntityFactory::XVGEntityFactory(XVGModelLocal& model, SceneImpl& scene, EntityGroupImpl* root)
    : m_model(model)
    , m_scene(scene)
    , m_root(root)
{
}

void XVGEntityFactory::BuildEntityTree()
{
    // Held for the build: the model may drop its frame meanwhile.
    std::shared_ptr<FrameDef> frame = m_model.GetFrame();
    if (frame && m_root)
        CreateEntities(m_root, frame->instances, true);
}

// Instances are expected in ascending depth. One with a clipDepth masks the following ones up to
// that depth. For depths 1 (clipDepth 3), 2, 3 and 5, the first opens a group, 2 and 3 go into it,
// and the group closes after 3 because 3 < 5; depth 5 then lands in the parent again.
void XVGEntityFactory::CreateEntities(EntityGroupImpl* parent, const std::vector<Instance>& instances, bool masking)
{
    std::vector<EntityGroupImpl*> groups { parent };
    std::vector<EntityImpl*> masks;
    std::vector<uint16_t> clips;
    for (std::size_t i = 0; i < instances.size(); ++i) {
        const Instance& instance = instances[i];
        // A mask's own content is built with masking off, so clip depths inside a sprite that
        // serves as a mask open no groups and its children go straight into it.
        EntityImpl* entity = CreateEntity(groups.back(), instance, masking && instance.clipDepth == 0);
        if (!masking)
            continue;
        if (instance.clipDepth != 0) {
            groups.push_back(CreateEmptyEntityGroup(groups.back()));
            // The entity may be null when its definition is missing. It is pushed all the same, to
            // keep masks and clips in step and groups one entry longer than both.
            masks.push_back(entity);
            clips.push_back(instance.clipDepth);
        }
        // A loop, since nested masks can end at the same instance. The innermost clip is tested
        // first and stays open while the next instance still lies within its depth.
        while (!clips.empty()) {
            uint16_t c = clips.back();
            if (c < instance.depth)
                break;
            if (i + 1 < instances.size() && c >= instances[i + 1].depth)
                break;
            groups.back()->SetMask(masks.back());
            groups.pop_back();
            masks.pop_back();
            clips.pop_back();
        }
    }
}

EntityImpl* XVGEntityFactory::CreateEntity(EntityGroupImpl* parent, const Instance& instance, bool masking)
{
    EntityImpl* entity = nullptr;
    switch (instance.kind) {
    case kKindShape:
        entity = CreateCanvasEntity(parent, instance);
        break;
    case kKindText:
        entity = CreateTextEntity(parent, instance);
        break;
    case kKindSprite:
        // Returns directly: CreateEntityGroup does its own colour, adoption and registration, and
        // falling through would do them twice.
        return CreateEntityGroup(parent, instance, masking);
    case kKindImage:
        entity = CreateImageEntity(parent, instance);
        break;
    default:
        return nullptr;
    }
    if (!entity)
        return nullptr;
    PropagateColorTransform(*parent, *entity, instance.colorTransform);
    entities.push_back(entity);
    parent->AddChild(entity);
    return entity;
}

EntityImpl* XVGEntityFactory::CreateCanvasEntity(EntityGroupImpl* parent, const Instance& instance)
{
    const auto& shapes = m_model.GetFrame()->shapes;
    if (shapes.find(instance.id) == shapes.end()) {
        LogWarn("XVGEntityFactory::CreateCanvasEntity: def ID %d not found", instance.id);
        return nullptr;
    }
    auto* model = static_cast<ShapeModelLocal*>(m_model.GetShapeModel(instance.id));
    if (!model)
        return nullptr;
    glm::dmat4 t = Placement(*parent, instance.transform);
    if (!HasUniformScaling(t) && model->GetSharedShape() && model->GetSharedShape()->IsStroked()) {
        // A stroke under a non-uniform scale would be distorted: its geometry takes the scale instead.
        std::unique_ptr<DrawingInterface> clone = model->GetSharedShape()->Clone();
        std::shared_ptr<Shape2D> baked(static_cast<Shape2D*>(clone.release()));
        baked->Transform(t[0][0], t[0][1], t[1][0], t[1][1], t[3][0], t[3][1]);
        if (ShapeModelLocal* own = m_model.GetOwner().GetModelManager().CreateShapeModel(baked))
            model = own;
        // The baked geometry now carries the whole placement, translation included; keeping t
        // would apply it a second time.
        t = glm::dmat4(1.0);
    }
    CanvasEntityImpl* canvas = m_scene.CreateCanvasEntity();
    canvas->SetTransform(t);
    canvas->Insert(model);
    return canvas;
}

// Returns a pointer into the frame's map, valid as long as the frame lives. A text without glyphs
// also gives null, but without a warning, since there is nothing to draw.
const TextDef* XVGEntityFactory::GetTextDef(const Instance& instance) const
{
    const auto& texts = m_model.GetFrame()->texts;
    auto it = texts.find(instance.id);
    if (it == texts.end()) {
        LogWarn("XVGEntityFactory::TextEntityFactory::GetTextDef: text def ID %d not found", instance.id);
        return nullptr;
    }
    if (it->second.shapes.glyphs.empty())
        return nullptr;
    return &it->second;
}

EntityImpl* XVGEntityFactory::CreateTextEntity(EntityGroupImpl* parent, const Instance& instance)
{
    const TextDef* def = GetTextDef(instance);
    if (!def)
        return nullptr;
    TextEntityImpl* text = m_scene.CreateTextEntity();
    // Read from right to left: the text's own matrix comes first, then the instance's, then the
    // parent's.
    text->SetTransform(Placement(*parent, instance.transform * def->transform));
    text->SetModel(m_model.GetTextModel(instance.id));
    return text;
}

EntityImpl* XVGEntityFactory::CreateImageEntity(EntityGroupImpl* parent, const Instance& instance)
{
    const auto& images = m_model.GetFrame()->images;
    auto it = images.find(instance.id);
    if (it == images.end()) {
        LogWarn("XVGEntityFactory::CreateImageEntity: image def ID %d not found", instance.id);
        return nullptr;
    }
    const ImageDef& def = it->second;
    ImageEntityImpl* image = m_scene.CreateImageEntity();
    image->SetModel(m_model.GetImageModel(instance.id));
    // A 200 by 100 bitmap is moved by (100, 50). This has to precede the last SetTransform, which
    // multiplies the placement onto the transform read back from the image.
    image->SetPosition(glm::dvec3(def.width / 2, def.height / 2, 0));
    image->SetSize(static_cast<float>(def.width), static_cast<float>(def.height));
    // The bitmap's top-left corner sits at the placement's origin.
    image->SetTransform(Placement(*parent, instance.transform) * image->GetTransform());
    return image;
}

EntityImpl* XVGEntityFactory::CreateEntityGroup(EntityGroupImpl* parent, const Instance& instance, bool masking)
{
    const auto& sprites = m_model.GetFrame()->sprites;
    auto it = sprites.find(instance.id);
    if (it == sprites.end()) {
        LogWarn("XVGEntityFactory::CreateEntityGroup: sprite def ID %d not found", instance.id);
        return nullptr;
    }
    EntityGroupImpl* group = m_scene.CreateEntityGroup();
    group->SetTransform(Placement(*parent, instance.transform));
    // Transform and colour are set before CreateEntities runs, because the children read both from
    // this group.
    PropagateColorTransform(*parent, *group, instance.colorTransform);
    // Adopted first, so that children placed in it are not filed under the scene root.
    parent->AddChild(group);
    CreateEntities(group, it->second.instances, masking);
    // The group is listed after its descendants, whereas a mask group from CreateEmptyEntityGroup
    // is listed before its content.
    entities.push_back(group);
    if (!it->second.url.empty()) {
        XVGButton button { it->second.url, {} };
        CollectButtonEntities(group, button.entities);
        buttons.push_back(std::move(button));
    }
    return group;
}

// Makes the group that holds masked content. It copies the parent's transform and colour
// unchanged, so instances placed in it end up where they would have been directly under the
// parent.
EntityGroupImpl* XVGEntityFactory::CreateEmptyEntityGroup(EntityGroupImpl* parent)
{
    EntityGroupImpl* group = m_scene.CreateEntityGroup();
    group->SetTransform(parent->GetTransform());
    if (const ColorTransform* inherited = parent->GetColorTransform())
        group->SetColorTransform(*inherited);
    parent->AddChild(group);
    entities.push_back(group);
    return group;
}

// Without a frame or a root nothing is built and both returned lists are empty.
XVGEntities CreateXVGEntities(XVGModelLocal& model, EntityGroupImpl* root, SceneImpl& scene)
{
    XVGEntityFactory factory(model, scene, root);
    factory.BuildEntityTree();
    return { std::move(factory.entities), std::move(factory.buttons) };
}

} // namespace kevra::xvg
