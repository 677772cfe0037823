/*
 * Works out which scene objects are visible, as a SceneState map over the object list. One half
 * depends on the open topic, or the overview when there is none, and the other replays the fade
 * actions of a path up to a position. VisibilitySystem hands both halves the same objects and
 * combines their maps with a bitwise and, so an object shows only where both agree. The cached
 * variants compute each key once and return references into their maps.
 */
#include <kevra/viewer/playback/brio/visibility.h>

#include <kevra/viewer/scene/topic.h>
#include <kevra/viewer/scene/z_object.h>
#include <kevra/viewer/scene/z_object_utils.h>
#include <kevra/viewer/scene/z_objects.h>

namespace kevra::viewer::brio {

namespace {

// Shows the container and visuals only. Contents and covers are left to the caller, because those
// decide whether a topic looks open or closed.
void ShowFrame(SceneState& state, const Topic& topic)
{
    SetVisibility(state, GetZTopicContainerTopic(&topic), true);
    SetVisibility(state, topic.GetVisuals(), true);
}

} // namespace

SceneState TopicVisibilitySystem::GetVisibility(Topic* topic) const
{
    return topic ? GetTopicVisibility(*topic) : GetOverviewVisibility();
}

// Starts with everything hidden and only ever switches objects on, so whatever no step below
// names, such as the contents of a sibling topic, stays hidden.
SceneState TopicVisibilitySystem::GetTopicVisibility(const Topic& topic) const
{
    SceneState state = CreateVisibilityMap(m_objects, false);
    ShowFrame(state, topic);
    if (IsStackChapter(&topic)) {
        SetVisibility(state, topic.GetCovers(), true);
    } else {
        SetVisibility(state, topic.GetContents(), true);
        // Subtopics appear closed: covers on, their own contents still off.
        for (const Topic* subtopic : topic.GetSubtopics()) {
            ShowFrame(state, *subtopic);
            SetVisibility(state, subtopic->GetCovers(), true);
        }
    }
    for (const Topic* ancestor = topic.GetParent(); ancestor; ancestor = ancestor->GetParent())
        ShowFrame(state, *ancestor);
    return state;
}

// Works the other way round from a topic: all starts visible, so objects outside the top-level
// chapters stay on.
SceneState TopicVisibilitySystem::GetOverviewVisibility() const
{
    SceneState state = CreateVisibilityMap(m_objects, true);
    for (ZObject* chapter : GetTopLevelChapters(m_objects)) {
        // Hiding has to come first, or it would also wipe out visuals and covers that are among
        // the descendants.
        SetVisibility(state, GetDescendants(*chapter), false);
        const Topic& topic = static_cast<ZTopicContainer*>(chapter)->GetTopic();
        SetVisibility(state, topic.GetVisuals(), true);
        SetVisibility(state, topic.GetCovers(), true);
    }
    return state;
}

// A null topic is a valid key and holds the overview. The qualified call reaches the computing
// base version; without it this method would call itself.
const SceneState& CachedTopicVisibilitySystem::GetVisibility(Topic* topic)
{
    auto it = m_cache.find(topic);
    if (it == m_cache.end())
        it = m_cache.emplace(topic, TopicVisibilitySystem::GetVisibility(topic)).first;
    return it->second;
}

void PathVisibilitySystem::Init(const std::vector<ZObject*>& objects, const ZPath& path)
{
    m_objects = objects;
    m_steps = path.GetSteps();
}

// Replays every fade, including those still ahead of the position. An object that fades in at step
// 2 must already be hidden at step 1, which only the later action can tell.
SceneState PathVisibilitySystem::GetVisibility(const PathPosition& position) const
{
    SceneState state = CreateVisibilityMap(m_objects, true);
    AlreadySet alreadySet;
    for (std::size_t i = 0; i < m_steps.size(); ++i) {
        const auto& actions = m_steps[i].actions;
        for (std::size_t j = 0; j < actions.size(); ++j) {
            // Other action kinds are skipped, but j still counts them, so positions match the
            // indices in the step.
            const FadeAction* fade = actions[j].GetIf<FadeAction>();
            if (!fade)
                continue;
            const PathPosition at(static_cast<int32_t>(i), static_cast<int32_t>(j));
            for (ZObject* object : fade->objects) {
                // The path keeps an entry for a target missing from the scene; it has no bit.
                if (!object)
                    continue;
                SetupVisibilityOfPathActionTarget(state, at, position, object, alreadySet, 0);
                for (ZObject* descendant : GetDescendants(*object)) {
                    SetupVisibilityOfPathActionTarget(
                        state, at, position, descendant, alreadySet, GetParentChildDistance(*object, *descendant));
                }
            }
        }
    }
    return state;
}

// Actions arrive in path order, so among those already passed the last one wins at any distance.
// One still ahead applies its opposite, and only if it is closer than all before it. Example: a
// group has faded in, reaching its child at distance 1, and a later fade-in names the child itself
// at distance 0; the child stays hidden until then.
void PathVisibilitySystem::SetupVisibilityOfPathActionTarget(SceneState& state, const PathPosition& action,
    const PathPosition& position, ZObject* object, AlreadySet& alreadySet, int distance) const
{
    const FadeAction* fade
        = m_steps[static_cast<std::size_t>(action.step)].actions[static_cast<std::size_t>(action.action)].GetIf<FadeAction>();
    if (!fade)
        return;
    bool visible;
    // An action exactly at the position counts as not yet done.
    if (action < position) {
        visible = fade->fadeIn;
    } else {
        // Still ahead: it decides only for objects it touches more directly than any earlier action.
        auto it = alreadySet.find(object);
        if (it != alreadySet.end() && it->second <= distance)
            return;
        visible = !fade->fadeIn;
    }
    SetVisibility(state, object, visible);
    SetTargetsAlreadySet(alreadySet, object, distance);
}

// Keeps the smallest distance seen per object: 2 then 1 stores 1, while 0 then 1 stays 0.
void PathVisibilitySystem::SetTargetsAlreadySet(AlreadySet& alreadySet, ZObject* object, int distance)
{
    auto [it, inserted] = alreadySet.emplace(object, distance);
    if (!inserted && it->second > distance)
        it->second = distance;
}

void CachedPathVisibilitySystem::Init(const std::vector<ZObject*>& objects, const ZPath& path)
{
    PathVisibilitySystem::Init(objects, path);
    // The new map drops results of the previous path, and its hasher takes the step count, so the
    // base Init has to run first. References handed out earlier become invalid here.
    m_cache = std::unordered_map<PathPosition, SceneState, PathPositionHash>(10, PathPositionHash(GetStepCount()));
    m_cache.max_load_factor(1.0f);
}

const SceneState& CachedPathVisibilitySystem::GetVisibility(const PathPosition& position)
{
    auto it = m_cache.find(position);
    if (it == m_cache.end())
        it = m_cache.emplace(position, PathVisibilitySystem::GetVisibility(position)).first;
    return it->second;
}

void VisibilitySystem::Init(const std::vector<ZObject*>& objects, const ZPath& path)
{
    m_objects = objects;
    m_topics.Init(objects);
    m_path.Init(objects, path);
}

SceneState VisibilitySystem::GetVisibility(Topic* topic, const PathPosition& position)
{
    return m_topics.GetVisibility(topic) & m_path.GetVisibility(position);
}

} // namespace kevra::viewer::brio
