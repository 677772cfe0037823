/*
 * Works out the box a topic is focused on, answers where an object stands among the topics, and
 * fills topics from the document. Building takes two steps: ListTopicChildren resolves the child
 * references, and BuildTopic links the list it is handed back, from which the caller may have
 * removed children that close a cycle. The questions about objects climb the parent links, so they
 * give useful answers only once building is done. A null topic commonly stands for the level
 * outside all topics.
 */
#include <kevra/viewer/scene/topic.h>

#include <kevra/foundation/log.h>
#include <kevra/viewer/scene/bounds_utils.h>
#include <kevra/viewer/scene/kdom_utils.h>
#include <kevra/viewer/scene/scene.h>
#include <kevra/viewer/scene/z_objects.h>

#include <algorithm>

namespace kevra::viewer {

// Starts with an unrotated wrap, so there is a behaviour to ask before the document's position is
// applied.
Topic::Topic(ZTopicContainer* container, TopicType type)
    : m_container(container), m_type(type), m_focusing(std::make_unique<WrapChildrenNoBaselineFocusing>(0.0))
{
}

void Topic::SetFocusingBehaviour(std::unique_ptr<TopicFocusingBehaviour> behaviour)
{
    // Null is ignored and the current behaviour stays, so callers can pass on the result of
    // ConvertPosition without checking it.
    if (behaviour)
        m_focusing = std::move(behaviour);
}

TransformedBounds2Dd AbsolutePositionFocusing::ComputeWorldBounds(const Topic&) const
{
    // A fixed box, 16 wide and 9 high, centred on the origin and then placed by m_transform. The
    // contents of the topic have no influence.
    return TransformedBounds2Dd(m_transform, TBounds2D<double>({ -8, -4.5 }, { 8, 4.5 }));
}

TransformedBounds2Dd WrapChildrenNoBaselineFocusing::ComputeWorldBounds(const Topic& topic) const
{
    // The box grows in a frame turned by m_rotation, from visuals, contents and subtopics; covers
    // are not counted.
    TransformedBounds2Dd bounds(m_rotation, TBounds2D<double>());
    for (const ZObject* visual : topic.GetVisuals())
        bounds.AddBounds(viewer::ComputeTransformedWorldBounds(*visual));
    const ZObject* baseline = topic.GetSmartStructureComponent() ? topic.GetSmartStructureComponent()->GetBaseline() : nullptr;
    for (const ZObject* content : topic.GetContents()) {
        // The baseline is left out even though it may be listed among the contents.
        if (content != baseline)
            bounds.AddBounds(viewer::ComputeTransformedWorldBounds(*content));
    }
    for (const Topic* subtopic : topic.GetSubtopics())
        bounds.AddBounds(ComputeWorldBounds(*subtopic));
    // A page's own box counts, unless that box is this very wrap: asking it would never end.
    if (topic.GetTopicType() == TOPIC_PAGE && !dynamic_cast<const WrapChildrenNoBaselineFocusing*>(&topic.GetFocusingBehaviour()))
        bounds.AddBounds(topic.ComputeTransformedWorldBounds());
    return bounds;
}

std::string ToString(const Topic* topic, const std::string& fallback)
{
    if (!topic)
        return fallback;
    return ToString(topic->GetTopicContainer(), "[Overview]");
}

bool IsTopic(const ZObject* object) { return object && object->GetObjectType() == ObjectType::TopicContainer; }

const Topic* GetContainingTopic(const ZObject* object)
{
    // The search starts at the object itself, so a topic container gives its own topic, not the
    // one around it. Null comes back for a null object and for one outside all topics.
    for (; object; object = object->GetParent()) {
        if (IsTopic(object))
            return &static_cast<const ZTopicContainer*>(object)->GetTopic();
    }
    return nullptr;
}

Topic* GetContainingTopic(ZObject* object) { return const_cast<Topic*>(GetContainingTopic(static_cast<const ZObject*>(object))); }

ZTopicContainer* GetZTopicContainerTopic(const Topic* topic) { return topic ? topic->GetTopicContainer() : nullptr; }

namespace {
bool IsContainerOfKind(const ZObject* object, TopicType type)
{
    return IsTopic(object) && static_cast<const ZTopicContainer*>(object)->GetTopic().GetTopicType() == type;
}
} // namespace

// Stack chapters are skipped as a level: for a page in a stack chapter the answer is the chapter's
// parent, which may be null. Only one level is skipped.
ZObject* GetHierarchyAncestor(const ZObject* object)
{
    if (!object)
        return nullptr;
    ZObject* parent = object->GetParent();
    // A null parent is fine here, since IsTopic answers false for it.
    if (IsContainerOfKind(parent, TOPIC_STACK_CHAPTER))
        return parent->GetParent();
    return parent;
}

bool IsStackChapterContainer(const ZObject* object) { return IsContainerOfKind(object, TOPIC_STACK_CHAPTER); }

bool IsPageContainer(const ZObject* object) { return IsContainerOfKind(object, TOPIC_PAGE); }

std::vector<ZObject*> GetTopLevelChapters(const std::vector<ZObject*>& objects)
{
    std::vector<ZObject*> chapters;
    for (ZObject* object : objects) {
        // The type check comes first because the cast at the end relies on it.
        if (IsTopic(object) && !object->HasParent() && IsChapter(&static_cast<ZTopicContainer*>(object)->GetTopic()))
            chapters.push_back(object);
    }
    return chapters;
}

bool IsChapter(const Topic* topic) { return IsStackChapter(topic) || IsPlanetChapter(topic); }
bool IsStackChapter(const Topic* topic) { return topic && topic->GetTopicType() == TOPIC_STACK_CHAPTER; }
bool IsPlanetChapter(const Topic* topic) { return topic && topic->GetTopicType() == TOPIC_PLANET_CHAPTER; }
bool IsPage(const Topic* topic) { return topic && topic->GetTopicType() == TOPIC_PAGE; }

// With a null topic this is true for an object outside all topics.
bool IsInTopic(const Topic* topic, const ZObject* object) { return object && GetContainingTopic(object) == topic; }

bool IsInSubtopic(const Topic* topic, const ZObject* object)
{
    if (!object)
        return false;
    const Topic* containing = GetContainingTopic(object);
    // Looks one level down only: an object in a subtopic of a subtopic doesn't count. With a null
    // topic it is true for objects in a topic that has no parent.
    return containing && containing->GetParent() == topic;
}

// Two objects outside all topics count as being in the same one.
bool IsInTheSameTopic(const ZObject* a, const ZObject* b) { return GetContainingTopic(a) == GetContainingTopic(b); }

bool IsTopicOrOverview(const ZObject* object) { return !object || IsTopic(object); }

namespace {
// The caller picks the list to search by passing the getter as a member pointer. An object without
// a parent is in no list, so it is answered early.
bool IsListedInContainingTopic(const ZObject* object, const std::vector<ZObject*>& (Topic::*list)() const)
{
    if (!object || !object->HasParent())
        return false;
    const Topic* topic = GetContainingTopic(object);
    if (!topic)
        return false;
    const std::vector<ZObject*>& objects = (topic->*list)();
    return std::find(objects.begin(), objects.end(), object) != objects.end();
}
} // namespace

bool IsCoverObject(const ZObject* object) { return IsListedInContainingTopic(object, &Topic::GetCovers); }

bool IsVisualObject(const ZObject* object) { return IsListedInContainingTopic(object, &Topic::GetVisuals); }

bool IsBaselineObject(const Scene& scene, const ZObject* object)
{
    if (!object)
        return false;
    // Points at the structure of the containing topic or, outside all topics, at that of the
    // overview. A topic without a structure doesn't fall back to the overview, so the pointer and
    // the optional behind it are both checked at the end.
    const std::optional<SmartStructureComponent>* structure = nullptr;
    if (const Topic* topic = GetContainingTopic(object))
        structure = &topic->GetSmartStructureComponent();
    else if (scene.GetOverview())
        structure = &scene.GetOverview()->GetSmartStructureComponent();
    return structure && *structure && (*structure)->GetBaseline() == object;
}

ZTopicContainer* GetFirstPageOfChapter(const Topic* topic)
{
    if (!topic)
        return nullptr;
    // Looks at direct subtopics in their listed order; pages deeper down are not found.
    for (const Topic* subtopic : topic->GetSubtopics()) {
        if (IsPage(subtopic))
            return subtopic->GetTopicContainer();
    }
    return nullptr;
}

namespace {

// The focus box a document position asks for; none for an unknown position.
struct ConvertToFocusingBehaviorVisitor final {
    std::unique_ptr<TopicFocusingBehaviour> operator()(const tinykdom2::Absolute& position) const
    {
        return std::make_unique<AbsolutePositionFocusing>(FromKdomType(position.GetLocalToWorld()));
    }
    std::unique_ptr<TopicFocusingBehaviour> operator()(const tinykdom2::WrapChildrenNoBaseline& position) const
    {
        return std::make_unique<WrapChildrenNoBaselineFocusing>(static_cast<double>(position.GetRotationRad()));
    }
    std::unique_ptr<TopicFocusingBehaviour> operator()(const tinykdom2::UnknownPosition&) const { return nullptr; }
};

std::unique_ptr<TopicFocusingBehaviour> ConvertPosition(const std::unique_ptr<tinykdom2::Position>& position)
{
    // A missing position and an unknown one both give null, which SetFocusingBehaviour takes as no
    // change.
    if (!position)
        return nullptr;
    ConvertToFocusingBehaviorVisitor convert;
    std::unique_ptr<TopicFocusingBehaviour> result;
    tinykdom2::Position::ConstSumVisitor<ConvertToFocusingBehaviorVisitor> visitor(convert, &result);
    position->AcceptSumVisitor(visitor);
    return result;
}

// `linked` is a subsequence of the entries' resolved children: an entry is linked when it is
// the next one there, the others are missing or would close a cycle.
void BuildTopicChildren(ZTopicContainer& container, const std::vector<tinykdom2::TopicChild>& topicChildren, const std::vector<ZObject*>& linked)
{
    std::vector<ZObject*> children, visuals, covers, contents;
    std::vector<Topic*> subtopics;
    Topic& topic = container.GetTopic();
    std::size_t next = 0;
    for (const tinykdom2::TopicChild& entry : topicChildren) {
        // For entries a, x, b and linked objects a, b: a matches, x differs from b and is skipped,
        // then b matches. This keeps each object paired with the behaviour of its own entry, which
        // positions alone would not do.
        if (next == linked.size() || linked[next]->GetStringId() != entry.GetChild().str())
            continue;
        ZObject* child = linked[next++];
        children.push_back(child);
        child->SetParent(&container);
        // A topic becomes a subtopic whatever its behaviour says, and is not put among the
        // contents, covers or visuals.
        if (IsTopic(child)) {
            Topic& subtopic = static_cast<ZTopicContainer*>(child)->GetTopic();
            subtopic.SetParent(&topic);
            subtopics.push_back(&subtopic);
            continue;
        }
        // Without a known behaviour the object is still a child of the container but is in none of
        // the topic's lists.
        if (!entry.GetBehaviour())
            continue;
        switch (entry.GetBehaviour()->GetConstructorType()) {
        case tinykdom2::TopicChildBehaviour::ConstructorType::kContent:
            contents.push_back(child);
            break;
        case tinykdom2::TopicChildBehaviour::ConstructorType::kCover:
            covers.push_back(child);
            break;
        case tinykdom2::TopicChildBehaviour::ConstructorType::kVisual:
            visuals.push_back(child);
            break;
        default:
            break;
        }
    }
    container.SetChildren(children);
    topic.SetVisuals(std::move(visuals));
    topic.SetCovers(std::move(covers));
    topic.SetContents(std::move(contents));
    topic.SetSubtopics(std::move(subtopics));
}

// Starts at the parent, because GetContainingTopic on the container itself would return its own
// topic.
Topic* EnclosingTopicOf(ZTopicContainer& container) { return container.GetParent() ? GetContainingTopic(container.GetParent()) : nullptr; }

class ListTopicChildrenVisitor final : public tinykdom2::Topic::IConstSumVisitor {
public:
    explicit ListTopicChildrenVisitor(Scene& scene) : m_scene(scene) {}

    // An unknown topic lists no children, and BuildTopicVisitor likewise leaves its container as
    // it is.
    void VisitConstructor(const tinykdom2::UnknownTopic&) override {}
    void VisitConstructor(const tinykdom2::Page& page) override { m_children = KdomObjectRefsToZObjects(m_scene, page.GetChildren()); }
    void VisitConstructor(const tinykdom2::StackChapter& chapter) override { ListEntries(chapter.GetTopicChildren()); }
    void VisitConstructor(const tinykdom2::PlanetChapter& chapter) override { ListEntries(chapter.GetTopicChildren()); }

    // Moves the list out, so it is meant to be called once, after the visit.
    std::vector<ZObject*> TakeChildren() { return std::move(m_children); }

private:
    void ListEntries(const std::vector<tinykdom2::TopicChild>& entries)
    {
        for (const tinykdom2::TopicChild& entry : entries) {
            const std::string& id = entry.GetChild().str();
            ZObject* child = m_scene.GetObjectByStringId(id);
            if (!child) {
                LogWarn("Missing entity \"%s\" from scene", id.c_str());
                // Missing objects leave no gap in the list, which is why BuildTopicChildren has to
                // match by id.
                continue;
            }
            m_children.push_back(child);
        }
    }

    Scene& m_scene;
    std::vector<ZObject*> m_children;
};

class BuildTopicVisitor final : public tinykdom2::Topic::IConstSumVisitor {
public:
    BuildTopicVisitor(Scene& scene, ZTopicContainer& container, const std::vector<ZObject*>& linked)
        : m_scene(scene), m_container(container), m_linked(linked)
    {
    }

    void VisitConstructor(const tinykdom2::UnknownTopic&) override {}

    void VisitConstructor(const tinykdom2::Page&) override
    {
        Topic& topic = m_container.GetTopic();
        // A copy, as m_linked belongs to the caller and the list is moved away below.
        std::vector<ZObject*> children = m_linked;
        std::vector<Topic*> subtopics;
        for (ZObject* child : children) {
            child->SetParent(&m_container);
            // On a page, a topic among the children is in the visuals as well as in the subtopics.
            if (IsTopic(child)) {
                Topic& subtopic = static_cast<ZTopicContainer*>(child)->GetTopic();
                subtopic.SetParent(&topic);
                subtopics.push_back(&subtopic);
            }
        }
        // Has to come before the move on the next line, which empties children.
        m_container.SetChildren(children);
        topic.SetVisuals(std::move(children));
        topic.SetSubtopics(std::move(subtopics));
    }

    void VisitConstructor(const tinykdom2::StackChapter& chapter) override
    {
        Topic& topic = m_container.GetTopic();
        // Gives null if the enclosing container hasn't been built yet. Its own build then sets
        // this parent, so containers can be built in either order.
        topic.SetParent(EnclosingTopicOf(m_container));
        BuildTopicChildren(m_container, chapter.GetTopicChildren(), m_linked);
        topic.SetFocusingBehaviour(std::make_unique<WrapChildrenNoBaselineFocusing>(0.0));
        for (Topic* subtopic : topic.GetSubtopics()) {
            if (IsPage(subtopic))
                subtopic->SetFocusingBehaviour(ConvertPosition(chapter.GetPosition()));
        }
    }

    void VisitConstructor(const tinykdom2::PlanetChapter& chapter) override
    {
        Topic& topic = m_container.GetTopic();
        topic.SetParent(EnclosingTopicOf(m_container));
        BuildTopicChildren(m_container, chapter.GetTopicChildren(), m_linked);
        // Comes after the children are linked; the scene is passed along for the conversion.
        if (chapter.GetSmartStructure())
            topic.SetSmartStructureComponent(ConvertSmartStructure(m_scene, *chapter.GetSmartStructure()));
        topic.SetFocusingBehaviour(ConvertPosition(chapter.GetPosition()));
    }

private:
    Scene& m_scene;
    ZTopicContainer& m_container;
    // Only a reference, so the list has to outlive the visitor, as it does within BuildTopic.
    const std::vector<ZObject*>& m_linked;
};

} // namespace

std::vector<ZObject*> ListTopicChildren(Scene& scene, const tinykdom2::Topic& topic)
{
    ListTopicChildrenVisitor visitor(scene);
    topic.AcceptSumVisitor(visitor);
    return visitor.TakeChildren();
}

// Expects linked to hold the result of ListTopicChildren for the same topic, in the same order,
// though entries may have been removed.
void BuildTopic(Scene& scene, ZTopicContainer& container, const tinykdom2::Topic& topic, const std::vector<ZObject*>& linked)
{
    BuildTopicVisitor visitor(scene, container, linked);
    topic.AcceptSumVisitor(visitor);
}

} // namespace kevra::viewer
