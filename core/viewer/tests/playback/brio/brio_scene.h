#pragma once

#include "../../scene/scene_test_support.h"

#include <kevra/viewer/path/z_path.h>
#include <kevra/viewer/playback/navigation_system.h>
#include <kevra/viewer/scene/scene.h>
#include <kevra/viewer/scene/topic.h>
#include <kevra/viewer/scene/z_object.h>
#include <kevra/viewer/scene/z_objects.h>

#include <memory>
#include <string>
#include <vector>

namespace kevra::viewer::testing {

// A topic-organised scene: a stack chapter of two pages with a cover, page p1 holding x and
// page p2 holding y, a top-level page "solo" with a planet chapter inside, and a loose
// square outside every topic. Only topics link objects to parents in this edition.
class BrioScene {
public:
    using Behaviour = tinykdom2::TopicChildBehaviour::ConstructorType;

    BrioScene()
    {
        ModelBuilder builder(tinykdom2::KevraType::kBrio);
        auto stack = std::make_unique<tinykdom2::StackChapter>();
        auto position = std::make_unique<tinykdom2::Absolute>();
        position->SetLocalToWorld(tinykdom2::Transform(100, 100, 2, 0));
        stack->SetPosition(std::move(position));
        stack->SetTopicChildren(Children(Child("p1"), Child("p2"), Child("cover", Behaviour::kCover)));
        builder.Add<tinykdom2::ZTopicContainer>("stack").SetTopic(std::move(stack));
        auto p1 = std::make_unique<tinykdom2::Page>();
        p1->SetChildren({ "x" });
        builder.Add<tinykdom2::ZTopicContainer>("p1").SetTopic(std::move(p1));
        auto p2 = std::make_unique<tinykdom2::Page>();
        p2->SetChildren({ "y" });
        builder.Add<tinykdom2::ZTopicContainer>("p2").SetTopic(std::move(p2));
        builder.AddBox<tinykdom2::ZSquare>("x", 90, 100, 4, 4);
        builder.AddBox<tinykdom2::ZSquare>("y", 110, 100, 4, 4);
        builder.AddBox<tinykdom2::ZSquare>("cover", 100, 120, 10, 10);

        auto solo = std::make_unique<tinykdom2::Page>();
        solo->SetChildren({ "w", "planet" });
        builder.Add<tinykdom2::ZTopicContainer>("solo").SetTopic(std::move(solo));
        builder.AddBox<tinykdom2::ZSquare>("w", -100, 0, 10, 10);
        auto planet = std::make_unique<tinykdom2::PlanetChapter>();
        planet->SetPosition(std::make_unique<tinykdom2::WrapChildrenNoBaseline>());
        planet->SetTopicChildren(Children(Child("moon"), Child("ring", Behaviour::kVisual), Child("shell", Behaviour::kCover)));
        builder.Add<tinykdom2::ZTopicContainer>("planet").SetTopic(std::move(planet));
        builder.AddBox<tinykdom2::ZSquare>("moon", -120, 0, 4, 4);
        builder.AddBox<tinykdom2::ZSquare>("ring", -110, 0, 4, 4);
        builder.AddBox<tinykdom2::ZSquare>("shell", -130, 0, 4, 4);
        builder.AddBox<tinykdom2::ZSquare>("loose", 0, 300, 10, 10);
        document = builder.Build();
        scene.Init(*document, {});
    }

    // Step 0 flies to page p1 and then zooms to x, step 1 to page p2, step 2 to w of the
    // top-level page solo; `more` adds a step for each of those objects.
    ZPath MakeStepPath(std::initializer_list<const char*> more = {}) const
    {
        std::vector<ZPathStep> steps;
        steps.emplace_back(Object("p1"), std::vector<PathAction> { PathAction(ZoomToAction(Object("x"))) });
        steps.emplace_back(Object("p2"));
        steps.emplace_back(Object("w"));
        for (const char* id : more)
            steps.emplace_back(Object(id));
        return ZPath(std::move(steps));
    }
    ZObject* Object(const std::string& id) const { return scene.GetObjectByStringId(id); }
    Topic* TopicOf(const std::string& id) const { return &static_cast<ZTopicContainer*>(Object(id))->GetTopic(); }
    // The ids of the set's visible objects, in scene order.
    std::string Visible(const SceneState& state) const
    {
        std::string ids;
        for (ZObject* object : scene.GetZObjects()) {
            if (state.test(static_cast<std::size_t>(object->GetIndex())))
                ids += (ids.empty() ? "" : " ") + object->GetStringId();
        }
        return ids;
    }
    std::string Name(const ZObject* object) const { return object ? object->GetStringId() : "overview"; }
    std::string Name(const Topic* topic) const { return topic ? Name(GetZTopicContainerTopic(topic)) : "overview"; }

    std::unique_ptr<Document> document;
    Scene scene;

private:
    static tinykdom2::TopicChild Child(const char* id, Behaviour behaviour = Behaviour::kContent)
    {
        tinykdom2::TopicChild child;
        child.SetChild(id);
        child.SetBehaviour(tinykdom2::TopicChildBehaviour::CreateByType(behaviour));
        return child;
    }
    template <class... Items>
    static std::vector<tinykdom2::TopicChild> Children(Items... children)
    {
        std::vector<tinykdom2::TopicChild> list;
        (list.push_back(std::move(children)), ...);
        return list;
    }
};

} // namespace kevra::viewer::testing
