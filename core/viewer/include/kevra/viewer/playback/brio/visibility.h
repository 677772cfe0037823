#pragma once

#include <kevra/viewer/path/z_path.h>
#include <kevra/viewer/playback/navigation_system.h>
#include <kevra/viewer/scene/path_position.h>

#include <cstddef>
#include <map>
#include <unordered_map>
#include <vector>

namespace kevra::viewer {
class Topic;
class ZObject;
} // namespace kevra::viewer

namespace kevra::viewer::brio {

// What the topic structure shows on a topic, or at the overview (null).
class TopicVisibilitySystem {
public:
    void Init(const std::vector<ZObject*>& objects) { m_objects = objects; }
    SceneState GetVisibility(Topic* topic) const;
    SceneState GetTopicVisibility(const Topic& topic) const;
    SceneState GetOverviewVisibility() const;

private:
    std::vector<ZObject*> m_objects;
};

class CachedTopicVisibilitySystem final : public TopicVisibilitySystem {
public:
    const SceneState& GetVisibility(Topic* topic);
    std::size_t GetCacheSize() const { return m_cache.size(); }

private:
    std::unordered_map<Topic*, SceneState> m_cache;
};

struct PathPositionHash {
    explicit PathPositionHash(int stepCount = 1) : stepCount(stepCount > 0 ? stepCount : 1) {}
    std::size_t operator()(const PathPosition& position) const
    {
        return static_cast<std::size_t>(int64_t(position.action) * stepCount + position.step);
    }
    int stepCount;
};

// What the path's fade actions have shown or hidden up to a position.
class PathVisibilitySystem {
public:
    void Init(const std::vector<ZObject*>& objects, const ZPath& path);
    SceneState GetVisibility(const PathPosition& position) const;

protected:
    int GetStepCount() const { return static_cast<int>(m_steps.size()); }

private:
    using AlreadySet = std::map<ZObject*, int>;
    void SetupVisibilityOfPathActionTarget(SceneState& state, const PathPosition& action,
        const PathPosition& position, ZObject* object, AlreadySet& alreadySet, int distance) const;
    static void SetTargetsAlreadySet(AlreadySet& alreadySet, ZObject* object, int distance);

    std::vector<ZObject*> m_objects;
    std::vector<ZPathStep> m_steps;
};

class CachedPathVisibilitySystem final : public PathVisibilitySystem {
public:
    void Init(const std::vector<ZObject*>& objects, const ZPath& path);
    const SceneState& GetVisibility(const PathPosition& position);
    std::size_t GetCacheSize() const { return m_cache.size(); }

private:
    std::unordered_map<PathPosition, SceneState, PathPositionHash> m_cache;
};

// The objects visible on a topic at a path position: what both the topic structure and the
// path's fades show. Both halves are computed once and kept.
class VisibilitySystem final {
public:
    void Init(const std::vector<ZObject*>& objects, const ZPath& path);
    SceneState GetVisibility(Topic* topic, const PathPosition& position);

    const CachedTopicVisibilitySystem& GetTopicSystem() const { return m_topics; }
    const CachedPathVisibilitySystem& GetPathSystem() const { return m_path; }

private:
    std::vector<ZObject*> m_objects;
    CachedTopicVisibilitySystem m_topics;
    CachedPathVisibilitySystem m_path;
};

} // namespace kevra::viewer::brio
