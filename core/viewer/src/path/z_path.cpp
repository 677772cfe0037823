/*
 * Converts the path of a parsed document into steps and actions that refer to scene objects, and
 * moves a position along it. ZPath::Init resolves the references, so the scene's objects must
 * exist by then and outlive the path. PathNavigator walks the result with Next and Prev; a
 * position is a step plus the number of its actions already played, and CheckPathPosition defines
 * which ones are valid.
 */
#include <kevra/viewer/path/z_path.h>

#include <kevra/foundation/log.h>
#include <kevra/viewer/scene/kdom_utils.h>
#include <kevra/viewer/scene/scene.h>

#include <algorithm>
#include <ostream>

namespace kevra::viewer {

namespace {

// The object of a reference, null when the scene has none (the scene logs the miss).
ZObject* ObjectOf(const Scene& scene, const tinykdom2::Ref& ref) { return scene.GetObjectByStringId(ref.str()); }

// Appends one converted action, or returns false and leaves out untouched when the kind is not
// supported or lacks the expected target interface.
bool ConvertAction(const tinykdom2::PathAction& action, const Scene& scene, std::vector<PathAction>& out)
{
    using Type = tinykdom2::PathAction::ConstructorType;
    // At most the cast that fits the action is needed; the other may be null, so each case tests
    // the one it uses.
    auto single = dynamic_cast<const tinykdom2::HasTarget*>(&action);
    auto many = dynamic_cast<const tinykdom2::HasTargets*>(&action);
    switch (action.GetConstructorType()) {
    case Type::kFadeInObject:
    case Type::kFadeOutObject:
        if (!single)
            return false;
        // Both fade kinds share this branch, and the comparison supplies the direction.
        out.emplace_back(FadeAction(action.GetConstructorType() == Type::kFadeInObject, ObjectOf(scene, single->GetTarget())));
        return true;
    case Type::kFadeInObjects:
    case Type::kFadeOutObjects:
        if (!many)
            return false;
        out.emplace_back(FadeAction(action.GetConstructorType() == Type::kFadeInObjects, KdomObjectRefsToZObjects(scene, many->GetTargets())));
        return true;
    case Type::kZoomToObject:
        if (!single)
            return false;
        out.emplace_back(ZoomToAction(ObjectOf(scene, single->GetTarget())));
        return true;
    case Type::kZoomToOverview:
        // A null target stands for the overview.
        out.emplace_back(ZoomToAction(nullptr));
        return true;
    default:
        return false;
    }
}

} // namespace

// Replaces any earlier steps and keeps exactly one entry per source step, so step numbers here
// match those of the document.
void ZPath::Init(const std::vector<std::unique_ptr<tinykdom2::PathStep>>& steps, const Scene& scene)
{
    using Type = tinykdom2::PathStep::ConstructorType;
    m_steps.clear();
    for (const auto& step : steps) {
        if (!step || step->GetConstructorType() == Type::kUnknown) {
            // A null or unknown step becomes an empty one without a target; skipping it would
            // shift the number of every later step.
            m_steps.emplace_back(nullptr);
            continue;
        }
        ZObject* target = nullptr;
        if (step->GetConstructorType() == Type::kFlyToObject) {
            if (auto* fly = dynamic_cast<const tinykdom2::HasTarget*>(step.get())) {
                target = scene.GetObjectByStringId(fly->GetTarget().str());
                if (!target)
                    LogWarn("ZPath: Target of path step points to nonexistent object: %s", fly->GetTarget().str().c_str());
            }
        }
        ZPathStep converted(target);
        const auto& sound = step->GetSound();
        if (sound && sound->GetOnlineAssetId())
            converted.trackId = sound->GetOnlineAssetId()->str();
        for (const auto& action : step->GetActions()) {
            // The result is ignored on purpose of counting: an action that cannot be converted
            // adds nothing, so it takes up no position in the step.
            if (action)
                ConvertAction(*action, scene, converted.actions);
        }
        m_steps.push_back(std::move(converted));
    }
}

// True when there are at least two positions to move between: two steps, or one step with an
// action.
bool ZPath::IsNavigable() const { return m_steps.size() >= 2 || (m_steps.size() == 1 && !m_steps[0].actions.empty()); }

std::ostream& operator<<(std::ostream& out, const ZPath& path)
{
    out << "Path:\n- Steps: " << path.GetSteps().size() << "\n";
    for (const ZPathStep& step : path.GetSteps()) {
        out << "PathStep(";
        if (!step.trackId.empty())
            out << "track_id=" << step.trackId << ",";
        out << "action_count=" << step.actions.size() << ")\n";
    }
    return out;
}

// A step outside the path has no actions, so callers need no range check of their own.
int PathNavigator::GetActionCount(int step) const
{
    const std::vector<ZPathStep>& steps = m_path.GetSteps();
    if (step < 0 || step >= static_cast<int>(steps.size()))
        return 0;
    return static_cast<int>(steps[static_cast<std::size_t>(step)].actions.size());
}

// A refused position leaves the current one unchanged.
bool PathNavigator::SetPosition(const PathPosition& position)
{
    if (!CheckPathPosition(m_path, position))
        return false;
    m_position.Set(position);
    return true;
}

// Plays the remaining actions of a step before going on. With 2 actions in step 0 the positions
// run (0,0), (0,1), (0,2), (1,0); at the last position it returns false and stays put.
bool PathNavigator::Next()
{
    PathPosition p = GetPosition();
    if (p.action < GetActionCount(p.step)) {
        m_position.Set(PathPosition(p.step, p.action + 1));
        return true;
    }
    if (p.step >= GetPathLength() - 1)
        return false;
    m_position.Set(PathPosition(p.step + 1, 0));
    return true;
}

bool PathNavigator::Prev()
{
    PathPosition p = GetPosition();
    if (p.action > 0) {
        m_position.Set(PathPosition(p.step, p.action - 1));
        return true;
    }
    if (p.step < 1)
        return false;
    // Enters the earlier step with all its actions played, the exact reverse of Next: (1,0) goes
    // back to (0,2) if step 0 has 2 actions.
    m_position.Set(PathPosition(p.step - 1, GetActionCount(p.step - 1)));
    return true;
}

// Searches the whole path, not just the steps ahead of the current position, and compares objects
// by address.
bool IsInFadeInAction(const ZPath& path, const ZObject* object)
{
    for (const ZPathStep& step : path.GetSteps()) {
        for (const PathAction& action : step.actions) {
            const FadeAction* fade = action.GetIf<FadeAction>();
            if (fade && fade->fadeIn && std::find(fade->objects.begin(), fade->objects.end(), object) != fade->objects.end())
                return true;
        }
    }
    return false;
}

// The earliest match wins when several steps share a target. A null object matches the first step
// without a target.
PathPosition FindFirstStepForObject(const ZPath& path, const ZObject* object)
{
    const std::vector<ZPathStep>& steps = path.GetSteps();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].target == object)
            return PathPosition(static_cast<int32_t>(i), 0);
    }
    return PathPosition::Invalid();
}

bool CheckPathPosition(const ZPath& path, const PathPosition& position)
{
    const std::vector<ZPathStep>& steps = path.GetSteps();
    if (steps.empty() || position.step < 0 || position.step >= static_cast<int32_t>(steps.size()) || position.action < 0)
        return false;
    // The action may equal the count, meaning all are played: a step with 2 actions accepts 0 to 2
    // and refuses 3.
    return position.action <= static_cast<int32_t>(steps[static_cast<std::size_t>(position.step)].actions.size());
}

} // namespace kevra::viewer
