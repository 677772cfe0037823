#pragma once

#include <kevra/renderer/xvg/frame_def.h>

#include <string>
#include <vector>

namespace kevra::render {
class Entity;
class EntityImpl;
class EntityGroupImpl;
class SceneImpl;
class XVGModelLocal;

// A clickable area of a converted movie: a linked button and every entity it shows.
struct XVGButton {
    std::string url;
    std::vector<Entity*> entities;
};
} // namespace kevra::render

namespace kevra::xvg {

struct XVGEntities {
    std::vector<render::EntityImpl*> entities;
    std::vector<render::XVGButton> buttons;
};

// Turns a loaded model's first frame into entities under a group: canvases for shapes,
// texts, images, groups for sprites and buttons, clip layers as masks of the groups that
// hold what they clip. Transforms and colour transforms come out absolute.
class XVGEntityFactory {
public:
    XVGEntityFactory(render::XVGModelLocal& model, render::SceneImpl& scene, render::EntityGroupImpl* root);

    void BuildEntityTree();
    void CreateEntities(render::EntityGroupImpl* parent, const std::vector<Instance>& instances, bool masking);
    render::EntityImpl* CreateEntity(render::EntityGroupImpl* parent, const Instance& instance, bool masking);
    render::EntityImpl* CreateCanvasEntity(render::EntityGroupImpl* parent, const Instance& instance);
    render::EntityImpl* CreateTextEntity(render::EntityGroupImpl* parent, const Instance& instance);
    render::EntityImpl* CreateImageEntity(render::EntityGroupImpl* parent, const Instance& instance);
    render::EntityImpl* CreateEntityGroup(render::EntityGroupImpl* parent, const Instance& instance, bool masking);
    render::EntityGroupImpl* CreateEmptyEntityGroup(render::EntityGroupImpl* parent);
    const TextDef* GetTextDef(const Instance& instance) const;

    std::vector<render::EntityImpl*> entities;
    std::vector<render::XVGButton> buttons;

private:
    render::XVGModelLocal& m_model;
    render::SceneImpl& m_scene;
    render::EntityGroupImpl* m_root;
};

XVGEntities CreateXVGEntities(render::XVGModelLocal& model, render::EntityGroupImpl* root, render::SceneImpl& scene);

} // namespace kevra::xvg
