#pragma once

#include <kevra/foundation/signal.h>
#include <kevra/foundation/variant.h>
#include <kevra/viewer/scene/path_position.h>

#include <core/kdom/model.h>

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace kevra::viewer {

class Scene;
class ZObject;

struct FadeAction {
    FadeAction(bool fadeIn, ZObject* object) : fadeIn(fadeIn), objects { object } {}
    FadeAction(bool fadeIn, std::vector<ZObject*> objects) : fadeIn(fadeIn), objects(std::move(objects)) {}
    bool operator==(const FadeAction&) const = default;
    bool fadeIn;
    std::vector<ZObject*> objects;
};

// A null object zooms to the overview.
struct ZoomToAction {
    explicit ZoomToAction(ZObject* object) : object(object) {}
    bool operator==(const ZoomToAction&) const = default;
    ZObject* object;
};

using PathAction = Variant<FadeAction, ZoomToAction>;

// One stop of the presentation: where the camera flies (null for the overview), the
// voice-over track heard there and the actions played one by one.
struct ZPathStep {
    explicit ZPathStep(ZObject* target) : target(target) {}
    ZPathStep(ZObject* target, std::vector<PathAction> actions) : target(target), actions(std::move(actions)) {}
    ZObject* target;
    std::string trackId;
    std::vector<PathAction> actions;
};

// The steps of a document's path resolved against its scene; it must not outlive the scene.
class ZPath final {
public:
    ZPath() = default;
    explicit ZPath(std::vector<ZPathStep> steps) : m_steps(std::move(steps)) {}

    void Init(const std::vector<std::unique_ptr<tinykdom2::PathStep>>& steps, const Scene& scene);
    const std::vector<ZPathStep>& GetSteps() const { return m_steps; }
    // At least two steps, or one with an action.
    bool IsNavigable() const;

private:
    std::vector<ZPathStep> m_steps;
};

std::ostream& operator<<(std::ostream& out, const ZPath& path);

// Walks a path position by position; every change of position is signalled once.
class PathNavigator final {
public:
    explicit PathNavigator(const ZPath& path) : m_path(path), m_position(PathPosition(0, 0)) {}

    int GetPathLength() const { return static_cast<int>(m_path.GetSteps().size()); }
    int GetActionCount(int step) const;
    PathPosition GetPosition() const { return m_position.Get(); }
    Signal<PathPosition>& GetPathPositionSignal() { return m_position; }

    void Reset() { m_position.Set(PathPosition(0, 0)); }
    // Refuses positions outside the path.
    bool SetPosition(const PathPosition& position);
    bool Next();
    bool Prev();
    bool Step(bool forward) { return forward ? Next() : Prev(); }

private:
    const ZPath& m_path;
    Signal<PathPosition> m_position;
};

bool IsInFadeInAction(const ZPath& path, const ZObject* object);
// (step, 0) of the first step flying to the object; invalid when none does.
PathPosition FindFirstStepForObject(const ZPath& path, const ZObject* object);
bool CheckPathPosition(const ZPath& path, const PathPosition& position);

} // namespace kevra::viewer
