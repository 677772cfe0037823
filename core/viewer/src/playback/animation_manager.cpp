/*
 * Steps a list of running animations and drops each one once its update returns false. Cancelled
 * ids are collected separately: lookups by id treat them as gone at once, while their entries
 * leave the list at the next update or count.
 */
#include <kevra/viewer/playback/animation_manager.h>

#include <kevra/viewer/scene/scene_entity.h>

namespace kevra::viewer {

TimedAnimation CreateAlphaFadeAnimation(SceneEntity* entity, float from, float to, float duration)
{
    // The callback keeps the bare entity pointer, so the entity must outlive the animation. Fading
    // from 0.2 to 1.0, a progress of 0.5 sets alpha 0.6.
    return TimedAnimation(
        [entity, from, to](float progress) {
            entity->SetAlpha(from + (to - from) * progress);
            return true;
        },
        duration);
}

TimedAnimation CreateWaitAnimation(float duration)
{
    return TimedAnimation([](float) { return true; }, duration);
}

void AnimationManager::Update(float step)
{
    PurgeCanceledAnimations();
    std::size_t n = m_animations.size();
    std::size_t j = 0;
    while (j < n) {
        if (m_animations[j].animation->Update(step)) {
            ++j;
        } else {
            // The last entry not yet stepped takes the finished one's place, and j stays put so
            // that it is stepped too. List order is not kept.
            std::swap(m_animations[j], m_animations[n - 1]);
            --n;
        }
    }
    m_animations.erase(m_animations.begin() + static_cast<std::ptrdiff_t>(n), m_animations.end());
}

void AnimationManager::CancelAnimations()
{
    m_animations.clear();
    m_canceled.clear();
}

bool AnimationManager::AnimationExists(int id) const
{
    if (m_canceled.count(id))
        return false;
    return std::any_of(m_animations.begin(), m_animations.end(), [id](const Entry& entry) { return entry.id == id; });
}

std::size_t AnimationManager::GetAnimationsCount()
{
    PurgeCanceledAnimations();
    return m_animations.size();
}

void AnimationManager::PurgeCanceledAnimations()
{
    if (m_canceled.empty())
        return;
    std::size_t n = m_animations.size();
    std::size_t j = 0;
    while (j < n) {
        if (m_canceled.count(m_animations[j].id)) {
            std::swap(m_animations[j], m_animations[n - 1]);
            --n;
        } else {
            ++j;
        }
    }
    m_animations.erase(m_animations.begin() + static_cast<std::ptrdiff_t>(n), m_animations.end());
    m_canceled.clear();
}

} // namespace kevra::viewer
