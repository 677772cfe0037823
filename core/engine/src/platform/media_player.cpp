/*
 * Wraps a player supplied by the embedding program and turns the engine's whole milliseconds into
 * the player's seconds and back. The wrapped player may be null: commands then do nothing, and
 * queries answer 0, false or a null surface.
 */
#include <kevra/engine/media_player.h>

namespace kevra {

// The default ignores both arguments, so the function passed in is never called.
void MediaPlayer::Load(const std::string&, std::function<void()>)
{
}

MediaPlayerImpl::MediaPlayerImpl(Type type, std::shared_ptr<QVPlatformMediaPlayer> player)
    : MediaPlayer(type)
    , m_player(std::move(player))
{
}

void MediaPlayerImpl::Load(const std::string& url)
{
    if (m_player)
        m_player->load(url);
}

void MediaPlayerImpl::Play()
{
    if (m_player)
        m_player->play();
}

void MediaPlayerImpl::Pause()
{
    if (m_player)
        m_player->pause();
}

void MediaPlayerImpl::Stop()
{
    if (m_player)
        m_player->stop();
}

void MediaPlayerImpl::SeekTo(int milliseconds)
{
    // Dividing by 1000.0 keeps the fraction: 1500 becomes 1.5, where an integer division would
    // seek to 1.
    if (m_player)
        m_player->seekTo(milliseconds / 1000.0);
}

int32_t MediaPlayerImpl::GetDuration() const
{
    // Seconds become milliseconds before the cast, so 2.5 gives 2500; what is left below a
    // millisecond is cut off, not rounded.
    return m_player ? static_cast<int32_t>(m_player->duration() * 1000) : 0;
}

int32_t MediaPlayerImpl::GetPosition() const
{
    return m_player ? static_cast<int32_t>(m_player->position() * 1000) : 0;
}

bool MediaPlayerImpl::IsPlaying() const { return m_player && m_player->isPlaying(); }
bool MediaPlayerImpl::IsPaused() const { return m_player && m_player->isPaused(); }
bool MediaPlayerImpl::IsLooping() const { return m_player && m_player->isLooping(); }
bool MediaPlayerImpl::HasEnded() const { return m_player && m_player->hasEnded(); }
bool MediaPlayerImpl::IsVisible() const { return m_player && m_player->isVisible(); }

void MediaPlayerImpl::SetVolume(float volume)
{
    if (m_player)
        m_player->setVolume(volume);
}

void MediaPlayerImpl::SetLooping(bool looping)
{
    if (m_player)
        m_player->setLooping(looping);
}

void MediaPlayerImpl::Show()
{
    if (m_player)
        m_player->show();
}

std::shared_ptr<VideoSurface> MediaPlayerImpl::GetVideoSurface() const { return m_player ? m_player->videoSurface() : nullptr; }

void MediaPlayerImpl::Hide()
{
    if (m_player)
        m_player->hide();
}

} // namespace kevra
