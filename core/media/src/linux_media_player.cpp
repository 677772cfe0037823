/*
 * Adapts the platform's media player to the engine's player interface and to the viewer's video
 * surface, and makes such players by type. The engine reaches the factory through a hook, which
 * InstallMediaPlayerFactory fills. A player's pictures flag is fixed when it is made and decides
 * whether it offers a surface.
 */
#include <kevra/media/linux_media_player.h>

#include <kevra/foundation/log.h>

namespace {

constexpr int kPlatformLocalVideo = 0;
constexpr int kPlatformSound = 3;

} // namespace

QVLinuxMediaPlayer::QVLinuxMediaPlayer(bool pictures)
    : m_player([](const std::string& why) { kevra::LogError("QVLinuxMediaPlayer: can't play the file: %s", why.c_str()); }, pictures)
    , m_pictures(pictures)
{
}

void QVLinuxMediaPlayer::load(const std::string& url)
{
    // Returns before anything is changed, so a file loaded earlier stays loaded.
    if (url.empty()) {
        kevra::LogError("QVLinuxMediaPlayer: nothing to load");
        return;
    }
    // Drops the pointer to the previous file's pixels before the player replaces that file.
    m_picture = {};
    m_player.load(url);
}

std::shared_ptr<kevra::VideoSurface> QVLinuxMediaPlayer::videoSurface()
{
    if (!m_pictures)
        return nullptr;
    // Shares ownership with the player, so a held surface keeps the player alive. shared_from_this
    // needs a player already owned by a shared_ptr, as the factory's make_shared provides.
    return std::shared_ptr<kevra::VideoSurface>(shared_from_this(), static_cast<kevra::VideoSurface*>(this));
}

const kevra::VideoPicture* QVLinuxMediaPlayer::AcquirePicture()
{
    std::uint64_t serial = 0;
    const platform::media::Picture* picture = m_player.currentPicture(&serial);
    if (!picture)
        return nullptr;
    m_picture.width = picture->width;
    m_picture.height = picture->height;
    // The pixels are not copied: this points into the player's current picture. The struct itself
    // is reused, so the next call overwrites what an earlier one returned.
    m_picture.pixels = picture->rgba.data();
    m_picture.serial = serial;
    return &m_picture;
}

std::shared_ptr<QVPlatformMediaPlayer> QVLinuxMediaPlayerFactory::createMediaPlayerWithType(int type)
{
    if (type == kPlatformLocalVideo || type == kPlatformSound)
        return std::make_shared<QVLinuxMediaPlayer>(type == kPlatformLocalVideo);
    kevra::LogError("QVLinuxMediaPlayerFactory: online videos (player type %d) are not played on this platform", type);
    return nullptr;
}

namespace kevra::media {

std::shared_ptr<QVMediaPlayerFactory> InstallMediaPlayerFactory()
{
    auto factory = std::make_shared<QVLinuxMediaPlayerFactory>();
    QVCoreEngineMediaPlayer::setMediaPlayerFactory(factory);
    return factory;
}

} // namespace kevra::media
