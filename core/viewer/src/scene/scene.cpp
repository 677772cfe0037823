/*
 * Turns a document into live viewer objects and answers which of them lie where. Init empties the
 * scene, then creates the objects, links them into a tree and adds the overview and the
 * background; the order matters, as later steps look objects up by id and reuse flags set earlier.
 * The store owns the objects, while m_objects, the tree links and the quad tree hold plain
 * pointers to them. Building makes no quad tree, so area queries find nothing until
 * RebuildQuadTree has run. After that, Update carries changed boxes into the tree and tells the
 * callbacks.
 */
#include <kevra/viewer/scene/scene.h>

#include <kevra/foundation/log.h>
#include <kevra/viewer/scene/bounds_utils.h>
#include <kevra/viewer/scene/document.h>
#include <kevra/viewer/scene/kdom_utils.h>
#include <kevra/viewer/scene/topic.h>
#include <kevra/viewer/scene/z_objects.h>

#include <algorithm>
#include <type_traits>

namespace kevra::viewer {

namespace {

constexpr int kIndexDepth = 5;

// Given by address to each quad tree, which has no knowledge of its own about where an entity
// keeps its box.
Rectangle GetEntityBounds(const SceneEntity* entity) { return entity->GetWorldBounds(); }

// Picks the viewer class of each document constructor and has the store build it.
class CreateEntityVisitor final {
public:
    CreateEntityVisitor(const ZComponentFlags& flags, tinykdom2::StyleCache& styles, SceneEntityStore& store)
        : m_flags(flags), m_styles(styles), m_store(store)
    {
    }

    // Null stands for a constructor the viewer has no class for; CreateZObjectEntities logs it and
    // goes on with the next model.
    ZObject* operator()(const tinykdom2::UnknownZObject&) { return nullptr; }
    ZObject* operator()(const tinykdom2::ZGroup& o) { return Create<ZGroup>(o); }
    ZObject* operator()(const tinykdom2::ZBracketFrame& o) { return Create<ZBracketFrame>(o); }
    ZObject* operator()(const tinykdom2::ZCircle& o) { return Create<ZCircle>(o); }
    ZObject* operator()(const tinykdom2::ZCircleFrame& o) { return Create<ZCircleFrame>(o); }
    ZObject* operator()(const tinykdom2::ZInvisibleFrame& o) { return Create<ZInvisibleFrame>(o); }
    ZObject* operator()(const tinykdom2::ZZoomArea& o) { return Create<ZZoomArea>(o); }
    ZObject* operator()(const tinykdom2::ZShape& o) { return Create<ZShape>(o); }
    ZObject* operator()(const tinykdom2::ZRectangleFrame& o) { return Create<ZRectangleFrame>(o); }
    ZObject* operator()(const tinykdom2::ZSquare& o) { return Create<ZSquare>(o); }
    ZObject* operator()(const tinykdom2::ZTriangle& o) { return Create<ZTriangle>(o); }
    ZObject* operator()(const tinykdom2::ZSwfGraphics& o) { return Create<ZSwfGraphics>(o); }
    ZObject* operator()(const tinykdom2::ZPdf& o) { return Create<ZPdf>(o); }
    ZObject* operator()(const tinykdom2::ZChartPdf& o) { return Create<ZChartPdf>(o); }
    ZObject* operator()(const tinykdom2::ZImage& o) { return Create<ZImage>(o); }
    ZObject* operator()(const tinykdom2::ZPlaceholder& o) { return Create<ZPlaceholder>(o); }
    ZObject* operator()(const tinykdom2::ZLine& o) { return Create<ZLine>(o); }
    ZObject* operator()(const tinykdom2::ZArrow& o) { return Create<ZArrow>(o); }
    ZObject* operator()(const tinykdom2::ZText& o) { return Create<ZText>(o); }
    ZObject* operator()(const tinykdom2::ZVideo& o) { return Create<ZVideo>(o); }
    ZObject* operator()(const tinykdom2::ZMarker& o) { return Create<ZMarker>(o); }
    ZObject* operator()(const tinykdom2::ZPencil& o) { return Create<ZPencil>(o); }
    ZObject* operator()(const tinykdom2::ZTopicContainer& o) { return Create<ZTopicContainer>(o); }

private:
    template <class T, class Kdom>
    ZObject* Create(const Kdom& object)
    {
        tinykdom2::CalculatedStyleBlock style = object.GetCalculatedStyleBlock(m_styles);
        // The store keeps ownership, so the address returned here holds until the store is
        // cleared.
        return &m_store.CreateObject<T>(object, style, m_flags);
    }

    const ZComponentFlags& m_flags;
    tinykdom2::StyleCache& m_styles;
    SceneEntityStore& m_store;
};

// The child references of the kinds that list children in the document.
struct CollectChildrenVisitor final {
    template <class T>
    std::vector<tinykdom2::Ref> operator()(const T& object) const
    {
        // Decided at compile time from the base class, so a type without GetChildren still
        // compiles and gives an empty list.
        if constexpr (std::is_base_of_v<tinykdom2::HasChildren, T>)
            return object.GetChildren();
        else
            return {};
    }
};

std::vector<tinykdom2::Ref> CollectChildren(const tinykdom2::ZObject& object)
{
    CollectChildrenVisitor collect;
    std::vector<tinykdom2::Ref> result;
    // The visitor delivers its answer through the pointer to result, not as a return value.
    tinykdom2::ZObject::ConstSumVisitor<CollectChildrenVisitor> visitor(collect, &result);
    object.AcceptSumVisitor(visitor);
    return result;
}

// Leaves out every child reference that would make an object its own descendant (a group
// listing itself, two groups listing each other), so that walks down the tree end. One walk
// over all objects, in document order, with a stack of its own.
void DropCycles(const std::vector<ZObject*>& objects, std::vector<std::vector<ZObject*>>& children)
{
    // kOnPath marks the objects whose lists are still being walked, which are the ancestors of the
    // current one; kDone marks those walked to the end. Only a child on the path closes a cycle. A
    // finished child that a second parent also lists stays in both lists and is not walked again.
    enum : uint8_t { kUnseen, kOnPath, kDone };
    std::vector<uint8_t> state(objects.size(), kUnseen);
    struct Open {
        size_t index;
        size_t next;
    };
    std::vector<Open> stack;
    for (const ZObject* root : objects) {
        // state and children are addressed by GetIndex, so the index of an object has to equal its
        // position in objects.
        auto rootIndex = static_cast<size_t>(root->GetIndex());
        if (state[rootIndex] != kUnseen)
            continue;
        state[rootIndex] = kOnPath;
        stack.push_back({ rootIndex, 0 });
        while (!stack.empty()) {
            // This reference is good only until the next push_back, which may move the stack.
            Open& open = stack.back();
            std::vector<ZObject*>& list = children[open.index];
            if (open.next == list.size()) {
                state[open.index] = kDone;
                stack.pop_back();
                continue;
            }
            ZObject* child = list[open.next];
            auto childIndex = static_cast<size_t>(child->GetIndex());
            // If A lists B and B lists A, with A first in the document, A is on the path when B's
            // list is read. A is then taken out of B's list, and the link from A to B stays.
            if (state[childIndex] == kOnPath) {
                LogWarn("Left out child \"%s\" of \"%s\": it would contain itself", child->GetStringId().c_str(),
                    objects[open.index]->GetStringId().c_str());
                // next is left as it is, because the following child slides into the freed place.
                list.erase(list.begin() + static_cast<long>(open.next));
                continue;
            }
            // Has to happen before the push below, after which open may no longer be valid.
            ++open.next;
            if (state[childIndex] == kUnseen) {
                state[childIndex] = kOnPath;
                stack.push_back({ childIndex, 0 });
            }
        }
    }
}

} // namespace

// Pointers go before what they point to: the index before the objects in the store, and the list
// links before the layers that m_background owns.
Scene::~Scene()
{
    m_callbacks.clear();
    m_index.reset();
    UnlinkBackgroundLayers();
    m_background.reset();
    m_objects.clear();
    m_store.Clear();
}

void Scene::Init(Document& document, const Config& config)
{
    // Has to come first, since Clear also resets m_document. Only the address of the document is
    // kept, so the document has to stay alive while the scene refers to it.
    Clear();
    m_config = config;
    m_document = &document;
    CreateViewModel();
}

// Registered callbacks are left in place, so they carry over to the next document given to Init.
void Scene::Clear()
{
    m_document = nullptr;
    m_index.reset();
    m_objects.clear();
    m_store.Clear();
    UnlinkBackgroundLayers();
    m_background.reset();
    MarkBoundsDirty();
}

void Scene::UnlinkBackgroundLayers()
{
    // Takes the front layer out until none is left. The list only links the layers, so nothing is
    // destroyed here.
    while (BackgroundLayer* layer = m_backgroundLayers.Front())
        BackgroundLayerList::Remove(layer);
}

void Scene::CreateViewModel()
{
    LogInfo("Scene::CreateViewModel() start");
    // All objects have to exist before the tree is built, because a child reference may name an
    // object that comes later in the document.
    CreateZObjectEntities();
    BuildObjectTree();
    LogInfo("Scene::CreateViewModel(): created %d entities", static_cast<int>(m_store.GetEntities().size()));
    CreateOverview();
    CreateBackground();
    LogInfo("Scene::CreateViewModel() finish");
}

void Scene::CreateZObjectEntities()
{
    bool converted = m_document->GetTinyKevra().GetKevraType().GetValue() == tinykdom2::KevraType::kConvertedFromCore;
    // Kept as a member because the visitor below holds a reference to the flags and CreateOverview
    // uses them again.
    m_flags = ZComponentFlags { converted, converted, converted };
    CreateEntityVisitor create(m_flags, m_document->GetKevraStyles(), m_store);
    std::size_t count = m_document->GetTinyKevra().GetZObjects().size();
    m_store.Reserve(count);
    m_objects.reserve(count);
    m_document->GetKevraStyles().Reserve(count); // each object keys its style by its id
    for (const auto& model : m_document->GetTinyKevra().GetZObjects()) {
        if (!model)
            continue;
        ZObject* object = nullptr;
        tinykdom2::ZObject::ConstSumVisitor<CreateEntityVisitor> visitor(create, &object);
        model->AcceptSumVisitor(visitor);
        // Reached for UnknownZObject, as Create returns the address of a real object. The skipped
        // model takes no index.
        if (!object) {
            LogError("Failed to load a KDOM ZObject \"%s\"", model->GetId().str().c_str());
            continue;
        }
        if (object->GetObjectType() == ObjectType::Video) {
            auto* video = static_cast<ZVideo*>(object);
            video->SetVideoDownloadEnabled(!m_config.disable_video_download);
            video->ShowPlayButton(m_config.show_play_button);
        }
        // Indexes have no gaps even when models are skipped: for a known, an unknown and another
        // known model, the last gets index 1 and z-order 1001. The tree builders use the index as
        // a position in m_objects, so this match has to be kept.
        auto i = static_cast<int>(m_objects.size());
        object->SetDrawingEnabled(object->IsEverVisible());
        object->SetZOrder(i + 1000);
        object->SetIndex(i);
        m_objects.push_back(object);
    }
}

void Scene::BuildObjectTree()
{
    // The two known kinds store their children differently: one in the objects themselves, the
    // other in the topics. For other kinds the objects stay unlinked.
    switch (m_document->GetTinyKevra().GetKevraType().GetValue()) {
    case tinykdom2::KevraType::kBrio:
        BuildBrioObjectTree();
        break;
    case tinykdom2::KevraType::kConvertedFromCore:
        BuildCoreObjectTree();
        break;
    default:
        break;
    }
}

void Scene::BuildCoreObjectTree()
{
    // All lists are gathered before the first link is made, as a cycle can only be seen with every
    // list at hand.
    std::vector<std::vector<ZObject*>> children(m_objects.size());
    for (ZObject* object : m_objects) {
        if (object->CanHaveChildren() && object->GetTinyModel())
            children[static_cast<size_t>(object->GetIndex())] = KdomObjectRefsToZObjects(*this, CollectChildren(*object->GetTinyModel()));
    }
    DropCycles(m_objects, children);
    for (ZObject* object : m_objects) {
        if (!object->CanHaveChildren() || !object->GetTinyModel())
            continue;
        const std::vector<ZObject*>& list = children[static_cast<size_t>(object->GetIndex())];
        object->SetChildren(list);
        for (ZObject* child : list)
            child->SetParent(object);
    }
}

void Scene::BuildBrioObjectTree()
{
    // Topics that list each other, however they came (another user, an import), are linked as
    // a tree: every walk over topics, their parents or their descendants has to end.
    auto topicOf = [](const ZObject* object) -> const tinykdom2::Topic* {
        // The type check also guards the cast of the model to ZTopicContainer below.
        if (!IsTopic(object) || !object->GetTinyModel())
            return nullptr;
        const auto& topic = static_cast<const tinykdom2::ZTopicContainer&>(*object->GetTinyModel()).GetTopic();
        return topic ? &*topic : nullptr;
    };
    std::vector<std::vector<ZObject*>> children(m_objects.size());
    for (ZObject* object : m_objects) {
        if (const tinykdom2::Topic* topic = topicOf(object))
            children[static_cast<size_t>(object->GetIndex())] = ListTopicChildren(*this, *topic);
    }
    // Runs between listing and building, so BuildTopic receives lists that are already free of
    // cycles.
    DropCycles(m_objects, children);
    for (ZObject* object : m_objects) {
        if (const tinykdom2::Topic* topic = topicOf(object))
            BuildTopic(*this, static_cast<ZTopicContainer&>(*object), *topic, children[static_cast<size_t>(object->GetIndex())]);
    }
}

void Scene::CreateOverview()
{
    const tinykdom2::Overview& model = m_document->GetTinyKevra().GetOverview();
    tinykdom2::CalculatedStyleBlock style = model.GetCalculatedStyleBlock(m_document->GetKevraStyles());
    m_overview = std::make_unique<Overview>(model, style, m_flags);
    // Two checks, because the outer value may be missing and the inner one may be empty; both are
    // dereferenced on the next line.
    if (model.GetSmartStructure() && *model.GetSmartStructure())
        m_overview->SetSmartStructureComponent(ConvertSmartStructure(*this, **model.GetSmartStructure()));
}

void Scene::CreateBackground()
{
    const tinykdom2::Background& model = m_document->GetTinyKevra().GetBackground();
    tinykdom2::CalculatedStyleBlock style = model.GetCalculatedStyleBlock(m_document->GetKevraStyles());
    // The assignment below destroys the old background with its layers, so they have to leave the
    // list before that.
    UnlinkBackgroundLayers();
    m_background = std::make_unique<Background>(model, style);
    for (const auto& layer : m_background->GetLayers())
        m_backgroundLayers.PushBack(layer.get());
}

ZObject* Scene::GetObjectByStringId(const std::string& id) const
{
    ZObject* object = m_store.GetObject(id);
    if (!object)
        LogWarn("Couldn't find object for id: '%s'", id.c_str());
    return object;
}

// Gives the entities with the highest z-order first. Without an index the result is empty, which
// doesn't mean that the area is.
std::vector<SceneEntity*> Scene::GetEntitiesInRect(const Rectangle& rect) const
{
    std::vector<SceneEntity*> found;
    if (!m_index)
        return found;
    m_index->QueryRect(rect, found);
    std::sort(found.begin(), found.end(), [](const SceneEntity* a, const SceneEntity* b) { return a->GetZOrder() > b->GetZOrder(); });
    return found;
}

std::vector<SceneEntity*> Scene::GetEntitiesAtPoint(const glm::dvec2& point) const
{
    // The point becomes a box of 1 by 1 that starts at it: (10, 20) asks for 10 to 11 and 20 to
    // 21.
    return GetEntitiesInRect(Rectangle(point.x, point.y, 1, 1));
}

std::vector<ZObject*> Scene::GetObjectsAtPoint(const glm::dvec2& point) const
{
    std::vector<ZObject*> objects;
    for (SceneEntity* entity : GetEntitiesAtPoint(point)) {
        if (entity->GetEntityKind() == ENTITY_KIND_OBJECT)
            objects.push_back(static_cast<ZObject*>(entity));
    }
    return objects;
}

// Unlike GetEntitiesInRect, this passes on the order of the index without sorting by z-order.
std::vector<SceneEntity*> Scene::GetEntitiesWithin(const Rectangle& rect) const
{
    if (!m_index)
        return {};
    return m_index->QueryContains(rect);
}

Rectangle Scene::GetBounds() const
{
    // The box is worked out again only after it was marked dirty; the const method fills a cache.
    // Topic containers don't count, and with no other objects the result is a default Rectangle.
    if (m_boundsDirty) {
        bool any = false;
        Rectangle bounds;
        for (const ZObject* object : m_objects) {
            if (IsTopic(object))
                continue;
            Rectangle world = object->GetWorldBounds();
            if (any) {
                bounds.Include(world);
            } else {
                // The first box is taken whole, so the default Rectangle is never merged in and
                // can't stretch the result.
                bounds = world;
                any = true;
            }
        }
        m_bounds = bounds;
        m_boundsDirty = false;
    }
    return m_bounds;
}

Rectangle Scene::GetPaddedBounds() const
{
    if (m_paddedBoundsDirty) {
        Rectangle bounds;
        if (!m_objects.empty()) {
            // Starts from a real box for the same reason as in GetBounds. Topic containers do
            // count here.
            bounds = m_objects.front()->GetWorldBounds();
            for (const ZObject* object : m_objects) {
                Rectangle world = object->GetWorldBounds();
                AddPaddingToBounds(world, *object);
                bounds.Include(world);
            }
        }
        m_paddedBounds = bounds;
        m_paddedBoundsDirty = false;
    }
    return m_paddedBounds;
}

// For changes that may touch many objects: the whole index is built anew, where
// EntityBoundsChangedForEntity tries to move a single entry.
void Scene::EntityBoundsChanged()
{
    MarkBoundsDirty();
    RebuildQuadTree();
}

void Scene::RebuildQuadTree()
{
    // The root is the box around the very objects inserted below, so each of them lies inside it.
    // The cached bounds have to be marked dirty beforehand if an object has moved.
    m_index = std::make_unique<QuadTree<SceneEntity>>(GetBounds(), kIndexDepth, &GetEntityBounds);
    for (ZObject* object : m_objects) {
        if (!IsTopic(object))
            m_index->Insert(object);
    }
}

void Scene::EntityBoundsChangedForEntity(SceneEntity& entity)
{
    MarkBoundsDirty();
    // Only objects the index holds are filed again; topic containers never are.
    if (!m_index || !m_index->Contains(&entity))
        return;
    const Rectangle& root = m_index->Root();
    Rectangle b = entity.GetWorldBounds();
    // With a root of 0 to 100 across, an entity at x 90 with width 20 ends at 110 and is outside.
    // The tree then needs a larger root, so it is rebuilt instead of refiled.
    bool inside = root.x <= b.x && b.x + b.width <= root.x + root.width && root.y <= b.y && b.y + b.height <= root.y + root.height;
    if (inside)
        m_index->Refile(&entity);
    else
        RebuildQuadTree();
}

int Scene::RegisterBoundsChangedCallback(BoundsChangedCallback callback)
{
    // The counter only goes up, so the handle of a removed callback isn't given to a later one.
    int handle = ++m_lastHandle;
    m_callbacks.emplace(handle, std::move(callback));
    return handle;
}

void Scene::DeregisterBoundsChangedCallback(int handle) { m_callbacks.erase(handle); }

void Scene::Update()
{
    std::vector<SceneEntity*> changed;
    for (SceneEntity* entity : m_store.GetEntities()) {
        if (!entity->IsBoundsChanged())
            continue;
        // Brings the index up to date for this entity before its flag is cleared below.
        EntityBoundsChangedForEntity(*entity);
        changed.push_back(entity);
        entity->SetBoundsChanged(false);
    }
    if (changed.empty())
        return;
    // Called once per Update with all changed entities together, after the loop, so callbacks that
    // query the scene see every new box.
    for (auto& [handle, callback] : m_callbacks)
        callback(changed);
}

} // namespace kevra::viewer
