#pragma once

#include <kevra/foundation/signal.h>
#include <kevra/viewer/playback/navigation_command.h>
#include <kevra/viewer/scene/path_position.h>

#include <cstdint>

namespace kevra::viewer {

// What autoplay asks of the navigation system that owns it: the path, the media state and
// a way to run its own steps without being stopped by them.
class AutoplayOwner {
public:
    virtual ~AutoplayOwner() = default;
    virtual int GetPathLength() const = 0;
    virtual int GetActionCount(int step) const = 0;
    virtual PathPosition GetPathPosition() const = 0;
    // Milliseconds; 0 when the position has no voice-over.
    virtual int GetVoiceoverDuration(const PathPosition& position) const = 0;
    virtual bool IsVoiceoverPlaying() const = 0;
    virtual bool IsMediaActive() const = 0;
    virtual bool HasMediaEnded() const = 0;
    virtual bool IsVideoActive() const = 0;
    virtual bool IsEagleActive() const = 0;
    virtual void ExecuteCommand(const NavigationCommand& command) = 0;
};

// Steps the presentation forward by itself, at a fixed interval or paced by each step's
// voice-over. Driven by its owner's per-frame update.
class Autoplay final {
public:
    // A player that never reports an end (one that failed to load, or a host without
    // playback) must not hold autoplay for ever: after this long it steps on.
    static constexpr float kDefaultMediaWaitLimitMs = 10 * 60 * 1000;

    explicit Autoplay(AutoplayOwner* owner) : m_owner(owner) {}

    // Milliseconds; nothing for an interval below 1 or a path with nothing to play.
    void Start(int interval);
    void StartWithVoiceover();
    void Stop();
    void Update(float dt);

    bool IsStarted() const { return m_mode != Mode::Stopped; }
    int GetInterval() const { return m_interval.Get(); }
    Signal<int>& GetIntervalSignal() { return m_interval; }
    bool HasStepsOrActions() const;
    bool CanStepToNext() const;

    void SetMediaWaitLimit(float milliseconds) { m_mediaWaitLimit = milliseconds; }
    // Milliseconds since the last step.
    float GetTimer() const { return m_timer; }

private:
    enum class Mode { Stopped = 0, Fixed = 1, Voiceover = 2 };

    void CalculateCurrentInterval();
    void UpdateTimerAndStepIfNeeded(float dt);
    void Step();
    // True when the media being waited for has ended, or the wait has run out.
    bool MediaEndedOrGaveUp(float dt);

    AutoplayOwner* m_owner;
    Mode m_mode = Mode::Stopped;
    Signal<int> m_interval { 0 };
    float m_timer = 0;
    bool m_voiceoverStarted = false;
    float m_mediaWait = 0;
    float m_mediaWaitLimit = kDefaultMediaWaitLimitMs;
};

} // namespace kevra::viewer
