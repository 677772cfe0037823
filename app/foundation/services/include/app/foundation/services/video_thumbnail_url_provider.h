#pragma once

#include <platform/foundation/regex.h>
#include <platform/foundation/url.h>
#include <platform/reactive/signal.h>

#include <optional>
#include <string>

namespace platform::foundation {
class UserDefaults;
}
using platform::foundation::URL;

inline constexpr const char* kQVVideoThumbnailURLProviderErrorDomain = "QVVideoThumbnailURLProviderErrorDomain";
enum QVVideoThumbnailURLProviderError : long {
    QVVideoThumbnailURLProviderErrorBadURL = -1,
    QVVideoThumbnailURLProviderErrorVimeoUnsupported = -2,
};

// The hosts a video still is known by. Settings: each is read from the user defaults (and
// so from KEVRA_<NAME> in the environment) under the key beside it, with the default shown.
struct QVVideoThumbnailSettings {
    std::string proxyHost = "video-thumbnails.kevra.com"; // "videoThumbnailProxyHost", the service's own proxy
    std::string youTubeStillsDomain = "ytimg.com";        // "youTubeStillsDomain", serves stills on numbered subdomains
    std::string youTubeImageHost = "img.youtube.com";     // "youTubeImageHost"

    static QVVideoThumbnailSettings fromDefaults(const platform::foundation::UserDefaults& defaults);
};

// Turns a video into the URL of its still: contained videos have theirs beside the converted
// media, YouTube stills are fetched through the service's proxy, Vimeo has none.
class QVVideoThumbnailURLProvider final {
public:
    QVVideoThumbnailURLProvider();
    explicit QVVideoThumbnailURLProvider(QVVideoThumbnailSettings settings);

    platform::reactive::Signal<URL> thumbnailURLForContainedVideoWithURL(const URL& videoURL) const;
    platform::reactive::Signal<URL> thumbnailURLForYouTubeVideoWithID(const std::string& youTubeID) const;
    platform::reactive::Signal<URL> thumbnailURLForVimeoVideoWithID(const std::string& vimeoID) const;
    // The proxy URL for a YouTube still's address (with or without a scheme), none for any other text.
    std::optional<URL> proxyURLForYouTubeThumbnailURLString(const std::string& urlString) const;

    const platform::foundation::Regex& youTubeVideoIDRegex() const { return m_youTubeVideoIDRegex; }
    const QVVideoThumbnailSettings& settings() const { return m_settings; }

private:
    std::optional<URL> proxyURLForVideoID(const std::string& videoID) const;

    QVVideoThumbnailSettings m_settings;
    platform::foundation::Regex m_youTubeVideoIDRegex;
};
