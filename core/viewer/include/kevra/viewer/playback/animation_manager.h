#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kevra::viewer {

class SceneEntity;

// A function of progress (0 to 1) called once per step over a duration; it ends on the step
// that reaches the duration, or earlier when the function answers false.
class TimedAnimation final {
public:
    TimedAnimation(std::function<bool(float)> function, float duration) : m_function(std::move(function)), m_duration(duration) {}

    bool Update(float step)
    {
        float raw = m_progress + step / m_duration;
        m_progress = std::min(1.0f, raw);
        return m_function(m_progress) && raw < 1.0f;
    }
    float GetDuration() const { return m_duration; }

private:
    std::function<bool(float)> m_function;
    float m_duration;
    float m_progress = 0;
};

// Sets the entity's alpha from `from` to `to`; the entity must outlive the animation.
TimedAnimation CreateAlphaFadeAnimation(SceneEntity* entity, float from, float to, float duration);
// Only takes time.
TimedAnimation CreateWaitAnimation(float duration);

// The first animation, then the second; the sequence's own clock decides when it ends.
template <class A, class B>
class AnimationSequence final {
public:
    AnimationSequence(const A& first, const B& second) : m_first(first), m_second(second) {}

    bool Update(float step)
    {
        float d1 = m_first.GetDuration();
        float total = d1 + m_second.GetDuration();
        float prev = m_elapsed;
        float raw = prev + step;
        m_elapsed = std::min(raw, total);
        if (prev <= d1 && m_elapsed > d1) {
            m_first.Update(d1 - prev);
            m_second.Update(m_elapsed - d1);
        } else if (m_elapsed < d1) {
            m_first.Update(step);
        } else {
            m_second.Update(step);
        }
        return raw < total;
    }
    float GetDuration() const { return m_first.GetDuration() + m_second.GetDuration(); }

private:
    A m_first;
    B m_second;
    float m_elapsed = 0;
};

namespace detail {

class AnimationBase {
public:
    virtual ~AnimationBase() = default;
    virtual bool Update(float step) = 0;
};

template <class T>
class AnimationHolder final : public AnimationBase {
public:
    AnimationHolder(int id, const T& animation) : id(id), animation(animation) {}
    bool Update(float step) override { return animation.Update(step); }
    int id;
    T animation;
};

} // namespace detail

// Runs the animations of a navigation system once per frame. Cancelling only marks an id:
// the animation leaves before the next frame runs. Ids count up from 1 and are never reused.
class AnimationManager final {
public:
    template <class T>
    int StartAnimation(const T& animation)
    {
        int id = ++m_lastId;
        m_animations.push_back(Entry { id, std::make_unique<detail::AnimationHolder<T>>(id, animation) });
        return id;
    }

    void Update(float step);
    void CancelAnimation(int id) { m_canceled.insert(id); }
    void CancelAnimations();
    bool AnimationExists(int id) const;
    std::size_t GetAnimationsCount();
    void PurgeCanceledAnimations();

private:
    struct Entry {
        int id;
        std::unique_ptr<detail::AnimationBase> animation;
    };
    int m_lastId = 0;
    std::vector<Entry> m_animations;
    std::unordered_set<int> m_canceled;
};

} // namespace kevra::viewer
