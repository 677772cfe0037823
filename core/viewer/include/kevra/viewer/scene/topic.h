#pragma once

#include <kevra/viewer/scene/components.h>
#include <kevra/viewer/scene/transformed_bounds.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kevra::viewer {

class Scene;
class Topic;
class ZObject;
class ZTopicContainer;

enum TopicType : int { TOPIC_STACK_CHAPTER = 0, TOPIC_PLANET_CHAPTER = 1, TOPIC_PAGE = 2 };

// What the camera frames when it focuses a topic.
class TopicFocusingBehaviour {
public:
    virtual ~TopicFocusingBehaviour() = default;
    virtual TransformedBounds2Dd ComputeWorldBounds(const Topic& topic) const = 0;
};

// A 16 × 9 box placed by the document's transform; the topic's objects play no part.
class AbsolutePositionFocusing final : public TopicFocusingBehaviour {
public:
    explicit AbsolutePositionFocusing(const Transform2D& transform) : m_transform(transform) {}
    TransformedBounds2Dd ComputeWorldBounds(const Topic& topic) const override;
    const Transform2D& GetTransform() const { return m_transform; }

private:
    Transform2D m_transform;
};

// The box, in a frame turned by the rotation (radians), around the topic's visuals, its
// contents but the baseline and its subtopics; covers never count.
class WrapChildrenNoBaselineFocusing final : public TopicFocusingBehaviour {
public:
    explicit WrapChildrenNoBaselineFocusing(double rotation) : m_rotation(rotation) {}
    TransformedBounds2Dd ComputeWorldBounds(const Topic& topic) const override;
    double GetRotation() const { return m_rotation; }

private:
    double m_rotation;
};

// A chapter or a page of a topic-organised document, owned by its container object.
class Topic final {
public:
    Topic(ZTopicContainer* container, TopicType type);
    Topic(const Topic&) = delete;
    Topic& operator=(const Topic&) = delete;

    ZTopicContainer* GetTopicContainer() const { return m_container; }
    TopicType GetTopicType() const { return m_type; }

    const std::vector<ZObject*>& GetVisuals() const { return m_visuals; }
    void SetVisuals(std::vector<ZObject*> visuals) { m_visuals = std::move(visuals); }
    void AddVisual(ZObject* object) { m_visuals.push_back(object); }
    const std::vector<ZObject*>& GetCovers() const { return m_covers; }
    void SetCovers(std::vector<ZObject*> covers) { m_covers = std::move(covers); }
    void AddCover(ZObject* object) { m_covers.push_back(object); }
    const std::vector<ZObject*>& GetContents() const { return m_contents; }
    void SetContents(std::vector<ZObject*> contents) { m_contents = std::move(contents); }
    void AddContent(ZObject* object) { m_contents.push_back(object); }

    const std::optional<SmartStructureComponent>& GetSmartStructureComponent() const { return m_smartStructure; }
    void SetSmartStructureComponent(const SmartStructureComponent& component) { m_smartStructure = component; }

    const TopicFocusingBehaviour& GetFocusingBehaviour() const { return *m_focusing; }
    void SetFocusingBehaviour(std::unique_ptr<TopicFocusingBehaviour> behaviour);

    Topic* GetParent() const { return m_parent; }
    void SetParent(Topic* parent) { m_parent = parent; }
    const std::vector<Topic*>& GetSubtopics() const { return m_subtopics; }
    void SetSubtopics(std::vector<Topic*> subtopics) { m_subtopics = std::move(subtopics); }
    void AddSubtopic(Topic* topic) { m_subtopics.push_back(topic); }
    bool HasSubtopics() const { return !m_subtopics.empty(); }

    TransformedBounds2Dd ComputeTransformedWorldBounds() const { return m_focusing->ComputeWorldBounds(*this); }

private:
    ZTopicContainer* m_container;
    TopicType m_type;
    std::vector<ZObject*> m_visuals;
    std::vector<ZObject*> m_covers;
    std::vector<ZObject*> m_contents;
    std::optional<SmartStructureComponent> m_smartStructure;
    std::unique_ptr<TopicFocusingBehaviour> m_focusing;
    Topic* m_parent = nullptr;
    std::vector<Topic*> m_subtopics;
};

// The container's object text; the fallback for no topic.
std::string ToString(const Topic* topic, const std::string& fallback);

bool IsTopic(const ZObject* object);
// The topic of the first container met from the object itself upwards.
Topic* GetContainingTopic(ZObject* object);
const Topic* GetContainingTopic(const ZObject* object);
ZTopicContainer* GetZTopicContainerTopic(const Topic* topic);
// The parent, skipping a stack chapter's container.
ZObject* GetHierarchyAncestor(const ZObject* object);
bool IsStackChapterContainer(const ZObject* object);
bool IsPageContainer(const ZObject* object);
std::vector<ZObject*> GetTopLevelChapters(const std::vector<ZObject*>& objects);
bool IsChapter(const Topic* topic);
bool IsStackChapter(const Topic* topic);
bool IsPlanetChapter(const Topic* topic);
bool IsPage(const Topic* topic);
bool IsInTopic(const Topic* topic, const ZObject* object);
bool IsInSubtopic(const Topic* topic, const ZObject* object);
bool IsInTheSameTopic(const ZObject* a, const ZObject* b);
// No object stands for the overview.
bool IsTopicOrOverview(const ZObject* object);
bool IsCoverObject(const ZObject* object);
bool IsVisualObject(const ZObject* object);
bool IsBaselineObject(const Scene& scene, const ZObject* object);
ZTopicContainer* GetFirstPageOfChapter(const Topic* topic);

// The objects a document topic lists as its children, in its order; ones missing from the scene
// are left out (and logged).
std::vector<ZObject*> ListTopicChildren(Scene& scene, const tinykdom2::Topic& topic);
// Fills the container's topic from its document topic; the scene runs it once every object exists.
// `linked` is the part of ListTopicChildren's list to link, in the same order: the scene leaves
// out the children that would make a topic its own descendant.
void BuildTopic(Scene& scene, ZTopicContainer& container, const tinykdom2::Topic& topic, const std::vector<ZObject*>& linked);

} // namespace kevra::viewer
