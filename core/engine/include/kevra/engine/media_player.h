#pragma once

#include <kevra/engine/non_copyable.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kevra {

// A picture of a playing video: RGBA rows, top first, without padding.
struct VideoPicture {
    int32_t width = 0;
    int32_t height = 0;
    const uint8_t* pixels = nullptr;
    uint64_t serial = 0; // grows with every new picture
};

// Where a video player puts its pictures for the viewer to draw at the video object's place:
// this platform has no native video layer over the engine's view. Frame thread only.
class VideoSurface {
public:
    virtual ~VideoSurface() = default;
    // The picture due now, valid until the next call; null while there is none.
    virtual const VideoPicture* AcquirePicture() = 0;
    // Whether the player was told to show itself.
    virtual bool IsShown() const = 0;
};

} // namespace kevra

// The player object an embedding application supplies; positions are in seconds.
class QVPlatformMediaPlayer {
public:
    virtual ~QVPlatformMediaPlayer() = default;
    virtual void load(const std::string& url) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void seekTo(double seconds) = 0;
    virtual double duration() const = 0;
    virtual double position() const = 0;
    virtual bool hasEnded() const = 0;
    virtual bool isPlaying() const = 0;
    virtual bool isPaused() const = 0;
    virtual bool isLooping() const = 0;
    virtual bool isVisible() const = 0;
    virtual void setVolume(float volume) = 0;
    virtual void setLooping(bool looping) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    // Where its pictures go; none for a player that shows nothing itself.
    virtual std::shared_ptr<kevra::VideoSurface> videoSurface() { return nullptr; }
};

namespace kevra {

// A video or sound player of the viewer core; positions are in milliseconds.
class MediaPlayer : public NonCopyable {
public:
    // 0, 1 and 2 are the viewer's kinds of video, 3 is sound.
    using Type = int32_t;

    explicit MediaPlayer(Type type) : type(type) {}
    virtual ~MediaPlayer() = default;

    virtual void Load(const std::string& url) = 0;
    // The callback is not called by the base.
    virtual void Load(const std::string& url, std::function<void()> callback);
    virtual void Play() = 0;
    virtual void Pause() = 0;
    virtual void Stop() = 0;
    virtual void SeekTo(int milliseconds) = 0;
    virtual int32_t GetDuration() const = 0;
    virtual int32_t GetPosition() const = 0;
    virtual Type GetType() const { return type; }
    virtual bool IsPlaying() const = 0;
    virtual bool IsPaused() const = 0;
    virtual bool IsLooping() const = 0;
    virtual bool HasEnded() const = 0;
    virtual void SetVolume(float volume) = 0;
    virtual void SetLooping(bool looping) = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual bool IsVisible() const = 0;
    // The player's pictures, held weakly by whoever draws them: they go with the player.
    virtual std::shared_ptr<VideoSurface> GetVideoSurface() const { return nullptr; }

    Type type;
};

// Forwards to the platform player object; without one every operation does nothing and
// every query gives 0 or false.
class MediaPlayerImpl final : public MediaPlayer {
public:
    MediaPlayerImpl(Type type, std::shared_ptr<QVPlatformMediaPlayer> player);

    using MediaPlayer::Load;
    void Load(const std::string& url) override;
    void Play() override;
    void Pause() override;
    void Stop() override;
    void SeekTo(int milliseconds) override;
    int32_t GetDuration() const override;
    int32_t GetPosition() const override;
    bool IsPlaying() const override;
    bool IsPaused() const override;
    bool IsLooping() const override;
    bool HasEnded() const override;
    void SetVolume(float volume) override;
    void SetLooping(bool looping) override;
    void Show() override;
    void Hide() override;
    bool IsVisible() const override;
    std::shared_ptr<VideoSurface> GetVideoSurface() const override;

private:
    std::shared_ptr<QVPlatformMediaPlayer> m_player;
};

} // namespace kevra
