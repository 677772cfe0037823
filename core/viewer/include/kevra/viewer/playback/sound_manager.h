#pragma once

#include <kevra/engine/media_player.h>

#include <json/value.h>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tinykdom2 {
class Sound;
}

namespace kevra::viewer {

class AssetManager;
class AssetRequest;
class SoundManager;

// How the navigation and the audio control hold a playback channel; the manager owns it.
class ISoundChannel {
public:
    virtual void Load(const std::string& trackId) = 0;
    virtual void Play() = 0;
    virtual void SetChannelVolume(float volume) = 0;
    virtual void Pause() = 0;
    virtual void Stop() = 0;
    virtual void SeekTo(int milliseconds) = 0;
    virtual void SetLooping(bool looping) = 0;
    virtual bool HasSound() const = 0;
    virtual std::string GetTrackId() const = 0;
    virtual int GetPosition() const = 0;
    virtual bool IsPlaying() const = 0;
    virtual bool IsPaused() const = 0;
    virtual bool IsLooping() const = 0;
    // Back to empty; the channel stays with its manager.
    virtual void Release() = 0;

protected:
    ~ISoundChannel() = default;
};

// Plays one track on a media player of the host. What is asked before the track is
// registered or the player exists waits, and runs in order once it does.
class SoundChannel final : public ISoundChannel {
public:
    using Action = std::function<void(SoundChannel&)>;

    explicit SoundChannel(SoundManager& manager) : m_manager(manager) {}

    void Load(const std::string& trackId) override;
    void Play() override;
    void SetChannelVolume(float volume) override;
    void Pause() override;
    void Stop() override;
    void SeekTo(int milliseconds) override;
    void SetLooping(bool looping) override;
    bool HasSound() const override { return m_player != nullptr; }
    std::string GetTrackId() const override { return m_trackId; }
    int GetPosition() const override;
    bool IsPlaying() const override;
    bool IsPaused() const override;
    bool IsLooping() const override;
    void Release() override;

    void LoadSound();
    void DoAction(const Action& action);
    void UpdateChannelVolume();
    float GetMixedVolume() const;
    void SaveChannelState(Json::Value& value) const;
    void LoadChannelState(const Json::Value& value);
    void ExecuteDeferredActions();

private:
    std::string m_trackId;
    std::unique_ptr<MediaPlayer> m_player;
    std::vector<Action> m_deferred;
    float m_channelVolume = 1.0f;
    SoundManager& m_manager;
};

// The document's sound tracks, fetched or streamed through the asset manager, and the
// channels that play them under one master volume.
class SoundManager {
public:
    struct TrackInfo {
        std::string url; // a streaming URL or the file's platform path
        int duration = 0;
    };

    SoundManager();
    virtual ~SoundManager();
    SoundManager(const SoundManager&) = delete;
    SoundManager& operator=(const SoundManager&) = delete;

    virtual ISoundChannel* CreateChannel();
    virtual ISoundChannel* CreateChannel(const std::string& trackId);
    virtual void RegisterSounds(const std::vector<const tinykdom2::Sound*>& sounds, AssetManager& assets);
    virtual void SetMasterVolume(float volume);
    virtual float GetMasterVolume() const { return m_masterVolume; }
    virtual void Pause();
    virtual void Resume();
    virtual void SaveState(Json::Value& state) const;
    virtual void RestoreState(const Json::Value& state);
    virtual int GetTrackDuration(const std::string& trackId) const;
    // Only for a registered track: ask ContainsTrack first.
    virtual std::string GetTrackURL(const std::string& trackId) const;

    bool ContainsTrack(const std::string& trackId) const { return m_tracks.count(trackId) > 0; }
    void RemoveChannel(ISoundChannel* channel);
    // Back to a new manager's state but for the master volume; no earlier download's
    // completion reaches it afterwards.
    void Reset();
    void ExecuteDeferredActions(const std::string& trackId);
    std::size_t GetChannelSlotCount() const { return m_channels.size(); }

private:
    std::vector<std::unique_ptr<SoundChannel>> m_channels;
    std::map<std::string, TrackInfo> m_tracks;
    std::list<std::unique_ptr<AssetRequest>> m_pending;
    float m_masterVolume = 1.0f;
};

} // namespace kevra::viewer
