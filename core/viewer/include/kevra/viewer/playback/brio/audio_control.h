#pragma once

#include <kevra/viewer/scene/path_position.h>

#include <string>

namespace kevra::viewer {
class ISoundChannel;
class SoundManager;
class ZPath;
} // namespace kevra::viewer

namespace kevra::viewer::brio {

class IAudioPlayer {
public:
    virtual ~IAudioPlayer() = default;
    virtual void Start(const std::string& trackId) = 0;
    virtual bool Stop() = 0;
    virtual bool FadeOut() = 0;
    // Milliseconds.
    virtual void Update(double step) = 0;
};

// Plays voice-overs on two channels of the manager so that the outgoing one fades while the
// next one starts.
class AudioPlayer final : public IAudioPlayer {
public:
    static constexpr double kFadeLength = 500; // milliseconds, linear

    explicit AudioPlayer(SoundManager& manager);
    ~AudioPlayer() override;
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    void Start(const std::string& trackId) override;
    bool Stop() override;
    bool FadeOut() override;
    void Update(double step) override;

    bool IsPlaying() const { return m_playing; }
    // The current voice-over is heard (not only requested).
    bool IsVoiceoverPlaying() const;
    bool IsFading() const { return m_fading; }

private:
    void StopOther();

    SoundManager& m_manager;
    ISoundChannel* m_current;
    ISoundChannel* m_other;
    bool m_playing = false;
    bool m_fading = false;
    double m_fadeRemaining = 0;
};

// Decides from the navigation's moves along the path when a step's voice-over starts,
// stops or fades, and reports each start and stop.
class AudioController final {
public:
    enum class State : int {
        Silent = 0,
        Playing = 1,
        TransitionToSilent = 2,
        TransitionToAudio = 3,
        JumpToSilent = 4,
        JumpToAudio = 5,
        StoppedForVideo = 6,
    };

    // Positions handed in must name steps of the path.
    AudioController(IAudioPlayer& player, SoundManager& manager, const ZPath& path);

    void InitPosition(const PathPosition& position);
    void StartTransitionTo(const PathPosition& position);
    void EndTransition();
    void JumpTo(const PathPosition& position);
    void JumpModeEnd();
    void VideoStarted();
    void Update(float step);

    bool HasAudio(const PathPosition& position) const;
    std::string GetTopicId(const PathPosition& position) const;
    std::string GetTrackUrlOrUnknown(const std::string& trackId) const;

    void SetState(State state);
    void Start(const std::string& trackId, const char* reason, const std::string& topicId);
    void Stop(const char* reason);
    void FadeOut(const char* reason);

    State GetState() const { return m_state; }
    PathPosition GetPosition() const { return m_position; }

private:
    const std::string& TrackOf(const PathPosition& position) const;
    void StartCurrent();

    IAudioPlayer& m_player;
    SoundManager& m_manager;
    const ZPath& m_path;
    PathPosition m_position = PathPosition::Invalid();
    State m_state = State::Silent;
    std::string m_trackId;
    std::string m_topicId;
};

} // namespace kevra::viewer::brio
