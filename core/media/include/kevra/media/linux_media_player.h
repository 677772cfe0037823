#pragma once

#include <kevra/engine/host_hooks.h>
#include <kevra/engine/media_player.h>

#include <platform/media/player.h>

#include <memory>
#include <string>

// The player object of this platform: a local or streamed file played through FFmpeg, its
// sound on the process's sound device, its pictures on a video surface the viewer draws.
// A file that cannot be played is logged once and leaves the player empty.
class QVLinuxMediaPlayer final : public QVPlatformMediaPlayer,
                                 public kevra::VideoSurface,
                                 public std::enable_shared_from_this<QVLinuxMediaPlayer> {
public:
    // `pictures`: false for sound players, which leave a file's video undecoded.
    explicit QVLinuxMediaPlayer(bool pictures);

    void load(const std::string& url) override;
    void play() override { m_player.play(); }
    void pause() override { m_player.pause(); }
    void stop() override { m_player.stop(); }
    void seekTo(double seconds) override { m_player.seek(seconds); }
    double duration() const override { return m_player.duration(); }
    double position() const override { return m_player.position(); }
    bool hasEnded() const override { return m_player.hasEnded(); }
    bool isPlaying() const override { return m_player.isPlaying(); }
    bool isPaused() const override { return m_player.isPaused(); }
    bool isLooping() const override { return m_player.isLooping(); }
    bool isVisible() const override { return m_visible; }
    void setVolume(float volume) override { m_player.setVolume(volume); }
    void setLooping(bool looping) override { m_player.setLooping(looping); }
    void show() override { m_visible = true; }
    void hide() override { m_visible = false; }
    std::shared_ptr<kevra::VideoSurface> videoSurface() override;

    // VideoSurface.
    const kevra::VideoPicture* AcquirePicture() override;
    bool IsShown() const override { return m_visible; }

private:
    platform::media::Player m_player;
    bool m_pictures;
    bool m_visible = false;
    kevra::VideoPicture m_picture;
};

// Makes players for the platform types of files: 0 (a local video) and 3 (sound). Online
// videos (1 YouTube, 2 Vimeo) need their sites' players, which this platform does not have:
// they get none, with a log line.
class QVLinuxMediaPlayerFactory final : public QVMediaPlayerFactory {
public:
    std::shared_ptr<QVPlatformMediaPlayer> createMediaPlayerWithType(int type) override;
};

namespace kevra::media {

// Registers a factory with the engine's player hook for as long as the returned handle
// lives; what assembles the viewer (kevra-player, the facade) keeps it.
std::shared_ptr<QVMediaPlayerFactory> InstallMediaPlayerFactory();

} // namespace kevra::media
