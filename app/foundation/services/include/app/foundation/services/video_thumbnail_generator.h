#pragma once

#include <app/foundation/values/file_manager.h>

#include <platform/foundation/property_value.h>
#include <platform/foundation/url.h>
#include <platform/reactive/signal.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// Takes a still picture from a local video file.
class QVVideoThumbnailGenerator {
public:
    virtual ~QVVideoThumbnailGenerator() = default;
    // A cold signal of the JPEG bytes of the frame in the middle of the video.
    virtual platform::reactive::Signal<platform::foundation::Data> thumbnailDataForVideoFileAtURL(const URL& fileURL) = 0;
};

// The frame grabber over the FFmpeg libraries. The decoder is picked by the file's
// extension, so a file without "mp4" or "m4v" is linked (or, across file systems, copied)
// under its name plus ".mp4" into a private temporary folder of its own request, which goes
// away when the request ends, however it ends. The work runs on the subscribing thread.
class QVFFmpegVideoThumbnailGenerator final : public QVVideoThumbnailGenerator,
                                              public std::enable_shared_from_this<QVFFmpegVideoThumbnailGenerator> {
public:
    static std::shared_ptr<QVFFmpegVideoThumbnailGenerator> create(std::shared_ptr<QVFileManager> fileManager);

    platform::reactive::Signal<platform::foundation::Data> thumbnailDataForVideoFileAtURL(const URL& fileURL) override;

    // The name the file is linked under, or none when it is used as it is.
    static std::optional<std::string> temporaryLinkNameForFileName(const std::string& fileName);
    // The moment the still is taken at: half the duration, on a timescale of 600 per second.
    static double thumbnailTimeForDuration(double durationSeconds);
    std::size_t temporaryLinkCount() const;

private:
    explicit QVFFmpegVideoThumbnailGenerator(std::shared_ptr<QVFileManager> fileManager);
    platform::reactive::Signal<platform::foundation::Data> stillOfVideoFileAtURL(const URL& fileURL);
    void removeTemporaryLink(const std::string& requestID);

    std::shared_ptr<QVFileManager> m_fileManager;
    // Request → the private folder holding its link.
    std::map<std::string, std::filesystem::path> m_temporaryLinkURLs;
    mutable std::recursive_mutex m_temporaryLinkURLsMutex;
};
