/*
 * Decides the order in which a scene's media is loaded, so that what the path shows first is
 * requested first. LoadMediaAssets starts with the background layers, then puts all objects into a
 * list, moves those seen along the path to its front and loads from front to back. The path is
 * walked from its end, because each later move lands ahead of the earlier ones. Subtopics are
 * sorted separately by the step that visits them.
 */
#include <kevra/renderer/viewport.h>
#include <kevra/viewer/camera/camera_transition.h>
#include <kevra/viewer/path/z_path.h>
#include <kevra/viewer/scene/bounds_utils.h>
#include <kevra/viewer/scene/scene.h>
#include <kevra/viewer/scene/topic.h>
#include <kevra/viewer/scene/z_objects.h>
#include <kevra/viewer/view/entity_view.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace kevra::viewer {

void Scene::InitSubtopicOrder(const ZPath& path)
{
    const std::vector<ZPathStep>& steps = path.GetSteps();
    std::unordered_map<const Topic*, std::size_t> keys;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        ZObject* target = steps[i].target;
        // A later step overwrites an earlier one, so a topic visited at steps 1 and 4 sorts as 4.
        if (target && target->GetObjectType() == ObjectType::TopicContainer)
            keys[&static_cast<ZTopicContainer*>(target)->GetTopic()] = i;
    }
    auto key = [&](const Topic* topic) {
        auto found = keys.find(topic);
        // Topics off the path get a key above every step index and so sort behind the visited
        // ones.
        return found == keys.end() ? steps.size() : found->second;
    };
    for (ZObject* object : m_objects) {
        if (object->GetObjectType() != ObjectType::TopicContainer)
            continue;
        Topic& topic = static_cast<ZTopicContainer*>(object)->GetTopic();
        std::vector<Topic*> subtopics = topic.GetSubtopics();
        std::sort(subtopics.begin(), subtopics.end(), [&](const Topic* a, const Topic* b) { return key(a) < key(b); });
        topic.SetSubtopics(std::move(subtopics));
    }
}

void Scene::AddAllEntities(MediaAssetLoadList& list) const
{
    for (ZObject* object : m_objects)
        list.PushBack(object);
}

void Scene::AddEntitiesInView(const Rectangle& rect, MediaAssetLoadList& list) const
{
    std::vector<SceneEntity*> inView = GetEntitiesWithin(rect);
    if (inView.empty())
        return;
    // Must happen before the rest is collected below, or these entities would turn up in both
    // groups.
    for (SceneEntity* entity : inView)
        MediaAssetLoadList::Remove(entity);
    std::vector<SceneEntity*> rest;
    for (SceneEntity* entity = list.Front(); entity; entity = list.Next(entity))
        rest.push_back(entity);
    // The list has no insertion at its head: lay it out again, the entities in view first.
    for (SceneEntity* entity : inView)
        list.PushBack(entity);
    // These entities are still in the list, so this relies on PushBack moving them. With C in
    // view, A B C becomes A B, then A B C, B C A and finally C A B.
    for (SceneEntity* entity : rest)
        list.PushBack(entity);
}

void Scene::AddEntitiesAlongPath(MediaAssetLoadList& list, const ZPath& path) const
{
    const std::vector<ZPathStep>& steps = path.GetSteps();
    // The size check also keeps steps.size() - 1 from wrapping around on an empty path.
    if (!path.IsNavigable() || steps.size() < 2)
        return;
    // Only the shape matters: a square view covers the object's longer side in both directions.
    const render::IntRect viewport { 0, 0, 100, 100 };
    // From the path's end backwards, so what the first flight shows ends up in front.
    for (std::size_t n = steps.size() - 1; n >= 1; --n) {
        const ZObject* from = steps[n - 1].target;
        const ZObject* to = steps[n].target;
        if (!from || !to)
            continue;
        auto flight = CreateFlightTransition(CameraForObject(*from, viewport), CameraForObject(*to, viewport), EAGLE_PATH, 1.0f);
        const float time = flight ? flight->GetFlyingTime() : 0;
        // Written as a negation so that a NaN time is skipped along with zero and negative ones.
        if (!(time > 0))
            continue;
        // Samples eleven views from landing to take-off; for a time of 2 they lie at 2, 1.8 and so
        // on to 0. The view at the start comes last and therefore ends up in front.
        for (int k = 10; k >= 0; --k)
            AddEntitiesInView(flight->Evaluate(float(k) * time / 10).GetAABB(), list);
    }
}

void Scene::LoadMediaAssets(const ZPath& path, AssetManager& assets)
{
    for (BackgroundLayer* layer = m_backgroundLayers.Front(); layer; layer = m_backgroundLayers.Next(layer)) {
        if (EntityView* view = layer->GetView())
            view->Load(assets);
    }
    MediaAssetLoadList list;
    // The full list has to exist before the path pass reorders it; objects the path never shows
    // keep their place behind and are still loaded.
    AddAllEntities(list);
    AddEntitiesAlongPath(list, path);
    for (SceneEntity* entity = list.Front(); entity; entity = list.Next(entity)) {
        if (EntityView* view = entity->GetView())
            view->Load(assets);
    }
}

} // namespace kevra::viewer
