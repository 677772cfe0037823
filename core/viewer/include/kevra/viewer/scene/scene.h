#pragma once

#include <kevra/foundation/list.h>
#include <kevra/foundation/quad_tree.h>
#include <kevra/foundation/rectangle.h>
#include <kevra/viewer/scene/background.h>
#include <kevra/viewer/scene/overview.h>
#include <kevra/viewer/scene/scene_entity_store.h>
#include <kevra/viewer/scene/z_object.h>

#include <glm/vec2.hpp>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace kevra::viewer {

class AssetManager;
class Document;
class ZPath;

// The viewer's object model of one document: one object per top-level document object in
// document order, their tree and topics, the overview, and a spatial index over the objects'
// world bounds. Point and rectangle queries answer front-most first and need the index,
// which EntityBoundsChanged creates once every object has its view. The document must
// outlive the scene.
class Scene {
public:
    struct Config {
        bool disable_video_download = false;
        bool show_play_button = true;
    };
    using BoundsChangedCallback = std::function<void(const std::vector<SceneEntity*>&)>;
    // The background's layers in document order; the background owns them.
    using BackgroundLayerList = LinkedList<BackgroundLayer, &BackgroundLayer::layer_list_node_>;

    Scene() = default;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    virtual ~Scene();

    void Init(Document& document, const Config& config);
    // Keeps the overview and the callbacks.
    void Clear();

    Document* GetDocument() { return m_document; }
    const Document* GetDocument() const { return m_document; }
    const Overview* GetOverview() const { return m_overview.get(); }
    void SetOverview(std::unique_ptr<Overview> overview) { m_overview = std::move(overview); }
    const Background* GetBackground() const { return m_background.get(); }
    BackgroundLayerList& GetBackgroundLayers() { return m_backgroundLayers; }
    const BackgroundLayerList& GetBackgroundLayers() const { return m_backgroundLayers; }
    const std::vector<ZObject*>& GetZObjects() const { return m_objects; }
    SceneEntityStore& GetEntityStore() { return m_store; }
    const SceneEntityStore& GetEntityStore() const { return m_store; }

    // Logs a miss.
    virtual ZObject* GetObjectByStringId(const std::string& id) const;
    virtual std::vector<SceneEntity*> GetEntitiesAtPoint(const glm::dvec2& point) const;
    virtual std::vector<ZObject*> GetObjectsAtPoint(const glm::dvec2& point) const;
    virtual std::vector<SceneEntity*> GetEntitiesInRect(const Rectangle& rect) const;
    // In no particular order.
    std::vector<SceneEntity*> GetEntitiesWithin(const Rectangle& rect) const;

    // Around every object but the topic containers; (0, 0, 0, 0) when none contributes.
    Rectangle GetBounds() const;
    // Around every object widened by its padding.
    Rectangle GetPaddedBounds() const;

    void EntityBoundsChanged();
    void RebuildQuadTree();

    using MediaAssetLoadList = LinkedList<SceneEntity, &SceneEntity::media_asset_load_node_>;
    // Every topic's subtopics in the order the path first needs them: by the last step that
    // targets each, untargeted ones last.
    void InitSubtopicOrder(const ZPath& path);
    // Asks every view to load its media: background layers, then what the path's flights
    // show first, then the rest in document order.
    void LoadMediaAssets(const ZPath& path, AssetManager& assets);
    void AddAllEntities(MediaAssetLoadList& list) const;
    void AddEntitiesAlongPath(MediaAssetLoadList& list, const ZPath& path) const;
    // Moves the entities wholly inside the rectangle to the front of the list.
    void AddEntitiesInView(const Rectangle& rect, MediaAssetLoadList& list) const;
    // Files the entity again, or rebuilds the index when it left the index's root.
    void EntityBoundsChangedForEntity(SceneEntity& entity);
    // Handles count up from 1 and are never reused.
    int RegisterBoundsChangedCallback(BoundsChangedCallback callback);
    void DeregisterBoundsChangedCallback(int handle);
    // Once a frame: files again every entity whose view raised its bounds-changed flag and
    // tells the callbacks which ones.
    void Update();

    const QuadTree<SceneEntity>* GetQuadTree() const { return m_index.get(); }

private:
    void CreateViewModel();
    void CreateZObjectEntities();
    void BuildObjectTree();
    void BuildCoreObjectTree();
    void BuildBrioObjectTree();
    void CreateOverview();
    void CreateBackground();
    void UnlinkBackgroundLayers();
    void MarkBoundsDirty()
    {
        m_boundsDirty = m_paddedBoundsDirty = true;
        SceneEntity::BoundsMayHaveChanged();
    }

    Config m_config;
    Document* m_document = nullptr;
    std::unique_ptr<Overview> m_overview;
    SceneEntityStore m_store;
    std::vector<ZObject*> m_objects;
    ZComponentFlags m_flags;
    mutable Rectangle m_paddedBounds;
    mutable bool m_paddedBoundsDirty = true;
    mutable Rectangle m_bounds;
    mutable bool m_boundsDirty = true;
    std::unique_ptr<Background> m_background;
    BackgroundLayerList m_backgroundLayers;
    std::unique_ptr<QuadTree<SceneEntity>> m_index;
    std::unordered_map<int, BoundsChangedCallback> m_callbacks;
    int m_lastHandle = 0;
};

} // namespace kevra::viewer
