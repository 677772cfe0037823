/*
 * Moves the path forward by itself, either at a fixed interval or paced by the voice-over. Update
 * receives the elapsed time, holds for running media where the mode calls for it and otherwise
 * runs a timer; both routes end in Step, which sends navigation commands to the owner. At the end
 * of the path the fixed mode returns to the start, while the voice-over mode stops. Step can
 * therefore change the mode, and code that runs after it has to check the mode again.
 */
#include <kevra/viewer/playback/autoplay.h>

#include <algorithm>
#include <cmath>

namespace kevra::viewer {

namespace {
constexpr int kDefaultVoiceoverInterval = 4000;
} // namespace

bool Autoplay::HasStepsOrActions() const
{
    const int length = m_owner->GetPathLength();
    return length > 1 || (length == 1 && m_owner->GetActionCount(0) > 0);
}

bool Autoplay::CanStepToNext() const
{
    const PathPosition position = m_owner->GetPathPosition();
    return position.action < m_owner->GetActionCount(position.step) || position.step < m_owner->GetPathLength() - 1;
}

void Autoplay::Start(int interval)
{
    if (interval < 1 || !HasStepsOrActions())
        return;
    m_mode = Mode::Fixed;
    m_interval.Set(interval);
    m_timer = 0;
    m_mediaWait = 0;
}

void Autoplay::StartWithVoiceover()
{
    if (!HasStepsOrActions())
        return;
    m_mode = Mode::Voiceover;
    CalculateCurrentInterval();
    m_timer = 0;
    m_voiceoverStarted = false;
    m_mediaWait = 0;
}

void Autoplay::Stop()
{
    m_mode = Mode::Stopped;
    m_interval.Set(0);
    m_timer = 0;
    m_voiceoverStarted = false;
    m_mediaWait = 0;
}

void Autoplay::CalculateCurrentInterval()
{
    const PathPosition position = m_owner->GetPathPosition();
    const int duration = m_owner->GetVoiceoverDuration(position);
    const int actions = m_owner->GetActionCount(position.step);
    int interval;
    // A 5000 voice-over on a step with 2 actions gives 5000 / 3 + 0.5, cut to 1667. With no
    // actions, a short voice-over is raised to the default interval.
    if (duration < 1)
        interval = kDefaultVoiceoverInterval;
    else if (actions < 1)
        interval = std::max(duration, kDefaultVoiceoverInterval);
    else // shared evenly between arriving at the step and each of its actions
        interval = static_cast<int>(static_cast<float>(duration) / static_cast<float>(actions + 1) + 0.5f);
    m_interval.Set(interval);
}

bool Autoplay::MediaEndedOrGaveUp(float dt)
{
    if (m_owner->HasMediaEnded()) {
        m_mediaWait = 0;
        return true;
    }
    // Media that does not report its end holds the path until the summed wait reaches the limit.
    // The sum is cleared on both ways out, so the next wait starts from zero.
    m_mediaWait += dt;
    if (m_mediaWait < m_mediaWaitLimit)
        return false;
    m_mediaWait = 0;
    return true;
}

void Autoplay::Update(float dt)
{
    if (m_mode == Mode::Stopped)
        return;
    // Video holds up both modes, other media only the fixed one.
    const bool waitingForMedia = m_owner->IsVideoActive() || (m_mode == Mode::Fixed && m_owner->IsMediaActive());
    if (!waitingForMedia)
        m_mediaWait = 0;
    if (m_mode == Mode::Voiceover) {
        const bool ended = waitingForMedia ? MediaEndedOrGaveUp(dt) : m_owner->HasMediaEnded();
        if (!m_owner->IsVoiceoverPlaying() && ended) {
            Step();
            m_timer = 0;
            if (m_mode == Mode::Voiceover)
                CalculateCurrentInterval();
        }
        UpdateTimerAndStepIfNeeded(dt);
        return;
    }
    if (m_owner->IsMediaActive()) {
        if (MediaEndedOrGaveUp(dt)) {
            Step();
            m_timer = 0;
        }
        return;
    }
    if (waitingForMedia && MediaEndedOrGaveUp(dt)) {
        Step();
        m_timer = 0;
        return;
    }
    UpdateTimerAndStepIfNeeded(dt);
}

void Autoplay::UpdateTimerAndStepIfNeeded(float dt)
{
    if (m_mode == Mode::Stopped || m_owner->IsVideoActive() || m_owner->IsEagleActive())
        return;
    if (m_mode == Mode::Voiceover) {
        // The flag stays set after the voice-over falls silent, so the timer keeps running until
        // Step clears it.
        if (m_owner->IsVoiceoverPlaying())
            m_voiceoverStarted = true;
        // The timer waits for the step's voice-over to begin.
        if (m_owner->GetVoiceoverDuration(m_owner->GetPathPosition()) != 0 && !m_voiceoverStarted)
            return;
    }
    m_timer += dt;
    if (m_timer < static_cast<float>(m_interval.Get()))
        return;
    Step();
    // Stop has set the interval to 0, and fmod by zero would leave NaN in the timer.
    if (m_mode == Mode::Stopped)
        return;
    // An overshoot carries into the next step.
    m_timer = std::fmod(m_timer, static_cast<float>(m_interval.Get()));
    // The carry above used the interval that has just run out: 4100 against 4000 leaves 100. The
    // step now reached gets its own interval.
    if (m_mode == Mode::Voiceover)
        CalculateCurrentInterval();
}

void Autoplay::Step()
{
    m_voiceoverStarted = false;
    if (!CanStepToNext()) {
        if (m_mode == Mode::Voiceover)
            Stop();
        else
            m_owner->ExecuteCommand(NavigationCommand::GoToPath(PathPosition(0, 0)));
        return;
    }
    m_owner->ExecuteCommand(NavigationCommand::Step(true));
}

} // namespace kevra::viewer
