/*
 * Works out thumbnail addresses by rewriting text, without sending a request. Addresses of
 * contained videos have their folder and extension swapped, while YouTube ids and YouTube still
 * addresses both end in proxyURLForVideoID, which builds the address on the proxy host. The
 * settings are read and compiled into one pattern at construction, so a later change to the
 * defaults does not reach an existing provider.
 */
#include <app/foundation/services/video_thumbnail_url_provider.h>

#include <app/foundation/net/path_segment.h>

#include <platform/base/assert.h>
#include <platform/foundation/user_defaults.h>

using platform::reactive::Signal;

namespace {

// The text taken literally inside a pattern.
std::string quoted(const std::string& text)
{
    std::string out = "\\Q";
    for (std::size_t at = 0; at < text.size(); ++at) {
        // "\E" would end the quote early: close it, add the backslash escaped, reopen.
        if (text.compare(at, 2, "\\E") == 0) {
            // For example a\Eb comes out as \Qa\E\\\QEb\E.
            out += "\\E\\\\\\QE";
            // Skips the E, which the replacement has already written.
            ++at;
        } else {
            out += text[at];
        }
    }
    return out + "\\E";
}

platform::foundation::Regex compilePattern(const QVVideoThumbnailSettings& settings)
{
    // The outer group does not capture, so the video id stays group 1, the one
    // proxyURLForYouTubeThumbnailURLString reads.
    std::string pattern = "^(?:.*\\." + quoted(settings.youTubeStillsDomain) + "/vi|" + quoted(settings.youTubeImageHost) + "/vi|"
        + quoted(settings.proxyHost) + ")/([^/]+)/[^/]+\\.jpg$";
    auto regex = platform::foundation::Regex::compile(pattern);
    KEVRA_ASSERT(regex.hasValue(), "youTubeVideoIDRegex");
    return *regex;
}

} // namespace

QVVideoThumbnailSettings QVVideoThumbnailSettings::fromDefaults(const platform::foundation::UserDefaults& defaults)
{
    QVVideoThumbnailSettings settings;
    auto read = [&](const char* key, std::string& field) {
        // An empty stored value counts as unset and leaves the field's initial value.
        if (auto value = defaults.stringForKey(key); value && !value->empty())
            field = *value;
    };
    read("videoThumbnailProxyHost", settings.proxyHost);
    read("youTubeStillsDomain", settings.youTubeStillsDomain);
    read("youTubeImageHost", settings.youTubeImageHost);
    return settings;
}

QVVideoThumbnailURLProvider::QVVideoThumbnailURLProvider()
    : QVVideoThumbnailURLProvider(QVVideoThumbnailSettings::fromDefaults(*platform::foundation::UserDefaults::standard()))
{
}

// The pattern is compiled from the member because the parameter has been moved from by then. This
// relies on m_settings being declared before the regex.
QVVideoThumbnailURLProvider::QVVideoThumbnailURLProvider(QVVideoThumbnailSettings settings)
    : m_settings(std::move(settings))
    , m_youTubeVideoIDRegex(compilePattern(m_settings))
{
}

Signal<URL> QVVideoThumbnailURLProvider::thumbnailURLForContainedVideoWithURL(const URL& videoURL) const
{
    std::string text = videoURL.absoluteString();
    const std::string from = "/media/", to = "/converted/";
    // The search resumes after the inserted text: "/media/a/media/b.mp4" becomes
    // "/converted/a/converted/b.mp4". In "/media/media/x" the two matches share a slash, so just
    // the first is replaced.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    auto converted = URL::parse(text);
    if (!converted)
        return Signal<URL>::error(Error(kQVVideoThumbnailURLProviderErrorDomain, QVVideoThumbnailURLProviderErrorBadURL));
    return Signal<URL>::just(converted->deletingPathExtension().appendingPathExtension("jpg"));
}

Signal<URL> QVVideoThumbnailURLProvider::thumbnailURLForYouTubeVideoWithID(const std::string& youTubeID) const
{
    auto url = proxyURLForVideoID(youTubeID);
    if (!url)
        return Signal<URL>::error(Error(kQVVideoThumbnailURLProviderErrorDomain, QVVideoThumbnailURLProviderErrorBadURL));
    return Signal<URL>::just(*url);
}

// Fails for every id, through the signal like the other lookups, so callers need no separate
// check.
Signal<URL> QVVideoThumbnailURLProvider::thumbnailURLForVimeoVideoWithID(const std::string&) const
{
    return Signal<URL>::error(Error(kQVVideoThumbnailURLProviderErrorDomain, QVVideoThumbnailURLProviderErrorVimeoUnsupported));
}

std::optional<URL> QVVideoThumbnailURLProvider::proxyURLForYouTubeThumbnailURLString(const std::string& urlString) const
{
    auto match = m_youTubeVideoIDRegex.firstMatch(urlString);
    if (!match)
        return std::nullopt;
    auto videoID = match->group(1);
    if (!videoID)
        return std::nullopt;
    return proxyURLForVideoID(*videoID);
}

std::optional<URL> QVVideoThumbnailURLProvider::proxyURLForVideoID(const std::string& videoID) const
{
    // The id names one folder of the proxy: an id that is not already one plain path
    // segment forms no URL.
    if (qv_endpointWithPathSegment("%@", videoID) != videoID)
        return std::nullopt;
    auto url = URL::parse("https://" + m_settings.proxyHost + "/" + videoID + "/0.jpg");
    if (!url)
        return std::nullopt;
    return *url;
}
