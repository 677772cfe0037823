/*
 * Plays the voice-over of the current path step and logs its starts and stops. AudioController
 * turns navigation and video events into states, and entering a state may start, stop or fade a
 * track. AudioPlayer carries this out on two channels, one for the current voice-over and one for
 * the voice-over fading out, which swap roles when a fade begins. Fades advance only through
 * Update.
 */
#include <kevra/viewer/playback/brio/audio_control.h>

#include <kevra/viewer/path/z_path.h>
#include <kevra/viewer/playback/sound_manager.h>
#include <kevra/viewer/playback/telemetry.h>
#include <kevra/viewer/scene/z_object.h>

#include <utility>

namespace kevra::viewer::brio {

AudioPlayer::AudioPlayer(SoundManager& manager)
    : m_manager(manager)
    , m_current(manager.CreateChannel())
    , m_other(manager.CreateChannel())
{
}

AudioPlayer::~AudioPlayer()
{
    m_manager.RemoveChannel(m_current);
    m_manager.RemoveChannel(m_other);
}

// A voice-over that FadeOut has sent to the other channel no longer counts as playing, even while
// it can still be heard.
bool AudioPlayer::IsVoiceoverPlaying() const { return m_playing && m_current->IsPlaying(); }

void AudioPlayer::StopOther()
{
    m_other->Stop();
    m_other->Release();
}

void AudioPlayer::Start(const std::string& trackId)
{
    // When nothing is playing, a fade begun by FadeOut carries on untouched on the other channel.
    if (m_playing) {
        // The voice-over playing now fades on the other channel; one still fading on the
        // channel that becomes current is cut off by the load below.
        std::swap(m_current, m_other);
        m_fading = true;
        m_fadeRemaining = kFadeLength;
    }
    m_current->Load(trackId);
    // An earlier fade may have left this channel turned down.
    m_current->SetChannelVolume(1.0f);
    m_current->Play();
    m_playing = true;
}

bool AudioPlayer::Stop()
{
    if (m_fading) {
        StopOther();
        m_fading = false;
    }
    // A voice-over that was merely fading has been cut off above, yet the result is false, so the
    // controller logs no stop for it.
    if (!m_playing)
        return false;
    m_current->Stop();
    m_current->Release();
    m_playing = false;
    return true;
}

bool AudioPlayer::FadeOut()
{
    if (!m_playing)
        return false;
    // There is one channel for fading, so an older fade is cut off to make room for the voice-over
    // that starts fading now.
    if (m_fading)
        StopOther();
    std::swap(m_current, m_other);
    m_fadeRemaining = kFadeLength;
    m_playing = false;
    m_fading = true;
    return true;
}

void AudioPlayer::Update(double step)
{
    if (!m_fading)
        return;
    m_fadeRemaining -= step;
    if (m_fadeRemaining <= 0) {
        m_fadeRemaining = 0;
        m_fading = false;
        StopOther();
        return;
    }
    // The volume falls in a straight line: with a quarter of kFadeLength left it is 0.25.
    m_other->SetChannelVolume(static_cast<float>(m_fadeRemaining / kFadeLength));
}

AudioController::AudioController(IAudioPlayer& player, SoundManager& manager, const ZPath& path)
    : m_player(player)
    , m_manager(manager)
    , m_path(path)
{
}

const std::string& AudioController::TrackOf(const PathPosition& position) const
{
    // The index is not checked, so the position must name an existing step.
    return m_path.GetSteps()[static_cast<std::size_t>(position.step)].trackId;
}

bool AudioController::HasAudio(const PathPosition& position) const { return !TrackOf(position).empty(); }

std::string AudioController::GetTopicId(const PathPosition& position) const
{
    const ZObject* target = m_path.GetSteps()[static_cast<std::size_t>(position.step)].target;
    return target ? target->GetStringId() : std::string();
}

std::string AudioController::GetTrackUrlOrUnknown(const std::string& trackId) const
{
    return m_manager.ContainsTrack(trackId) ? m_manager.GetTrackURL(trackId) : std::string("unknown");
}

void AudioController::Start(const std::string& trackId, const char* reason, const std::string& topicId)
{
    m_trackId = trackId;
    // The stop log needs the ids of the track that was started. By the time a stop is logged,
    // m_position may already name the next step.
    m_topicId = topicId;
    m_player.Start(trackId);
    SendAudioPlayLog(reason, topicId, GetTrackUrlOrUnknown(trackId));
}

void AudioController::Stop(const char* reason)
{
    if (m_player.Stop())
        SendAudioStopLog(reason, m_topicId, GetTrackUrlOrUnknown(m_trackId));
}

void AudioController::FadeOut(const char* reason)
{
    if (m_player.FadeOut())
        SendAudioStopLog(reason, m_topicId, GetTrackUrlOrUnknown(m_trackId));
}

void AudioController::StartCurrent() { Start(TrackOf(m_position), "navigation", GetTopicId(m_position)); }

void AudioController::SetState(State state)
{
    m_state = state;
    switch (state) {
    case State::TransitionToSilent:
        FadeOut("navigation");
        break;
    case State::TransitionToAudio:
        StartCurrent();
        break;
    // Both jump states just silence the player. The track of a JumpToAudio step starts in
    // JumpModeEnd, so stepping quickly across several steps does not start each one's voice-over.
    case State::JumpToSilent:
    case State::JumpToAudio:
        Stop("navigation");
        break;
    case State::StoppedForVideo:
        FadeOut("start_video");
        break;
    case State::Silent:
    case State::Playing:
        break;
    }
}

void AudioController::InitPosition(const PathPosition& position)
{
    // Only the step is compared, so moving between actions of one step leaves its voice-over
    // running.
    if (position.step == m_position.step)
        return;
    m_position = position;
    Stop("navigation");
    if (!HasAudio(position)) {
        m_state = State::Silent;
        return;
    }
    StartCurrent();
    m_state = State::Playing;
}

void AudioController::StartTransitionTo(const PathPosition& position)
{
    if (position.step == m_position.step)
        return;
    m_position = position;
    SetState(HasAudio(position) ? State::TransitionToAudio : State::TransitionToSilent);
}

void AudioController::EndTransition()
{
    // Other states are left alone: a flight whose voice-over was stopped for a video stays in
    // StoppedForVideo when it lands.
    if (m_state == State::TransitionToAudio)
        m_state = State::Playing;
    else if (m_state == State::TransitionToSilent)
        m_state = State::Silent;
}

void AudioController::JumpTo(const PathPosition& position)
{
    const int previousStep = m_position.step;
    m_position = position;
    if (position.step == previousStep) {
        // Quick stepping back onto the flight's own step ends the flight as if it had landed.
        if (m_state == State::TransitionToAudio)
            m_state = State::Playing;
        else if (m_state == State::TransitionToSilent)
            m_state = State::Silent;
        // A jump state is kept here and still waits for JumpModeEnd.
        return;
    }
    SetState(HasAudio(position) ? State::JumpToAudio : State::JumpToSilent);
}

void AudioController::JumpModeEnd()
{
    if (m_state == State::JumpToAudio) {
        m_state = State::Playing;
        StartCurrent();
    } else if (m_state == State::JumpToSilent) {
        m_state = State::Silent;
    }
}

void AudioController::VideoStarted()
{
    if (m_state == State::Playing || m_state == State::TransitionToAudio)
        SetState(State::StoppedForVideo);
}

void AudioController::Update(float step) { m_player.Update(step); }

} // namespace kevra::viewer::brio
