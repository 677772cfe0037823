/*
 * Produces a JPEG still from the middle of a video file, delivered as a signal. Each subscription
 * runs a two-step chain: the first step makes sure the file is reachable under an mp4 or m4v name,
 * linking or copying it into a temporary folder if needed, and the second probes it, grabs a frame
 * and encodes it. Folders are recorded by request ID in a map guarded by a mutex, and the end of
 * the signal removes the one its request made.
 */
#include <app/foundation/services/video_thumbnail_generator.h>
#include <app/foundation/async/continuation.h>
#include <app/foundation/values/unique_string.h>

#include <platform/base/assert.h>
#include <platform/foundation/files.h>
#include <platform/media/video_still.h>

#include <cmath>

namespace pf = platform::foundation;
using platform::reactive::Signal;
using Path = std::filesystem::path;

namespace {

// Leaves every step of a chain made while it lives undecorated, whatever the thread had installed.
class UndecoratedContinuations final {
public:
    // The previous entry is kept as an optional, so the destructor can tell an absent entry from
    // one that was present. Nested guards unwind in reverse order, each putting back what it
    // found.
    UndecoratedContinuations()
    {
        auto& dictionary = qv_threadDictionary();
        if (auto it = dictionary.find(QVContinuationContextKey); it != dictionary.end())
            m_saved = it->second;
        dictionary[QVContinuationContextKey] = QVContinuationDecorator();
    }
    ~UndecoratedContinuations()
    {
        auto& dictionary = qv_threadDictionary();
        if (m_saved)
            dictionary[QVContinuationContextKey] = *m_saved;
        else
            dictionary.erase(QVContinuationContextKey);
    }
    // A copy would restore the same saved entry a second time, possibly over something installed
    // since.
    UndecoratedContinuations(const UndecoratedContinuations&) = delete;
    UndecoratedContinuations& operator=(const UndecoratedContinuations&) = delete;

private:
    std::optional<std::any> m_saved;
};

} // namespace

std::shared_ptr<QVFFmpegVideoThumbnailGenerator> QVFFmpegVideoThumbnailGenerator::create(std::shared_ptr<QVFileManager> fileManager)
{
    KEVRA_ASSERT(fileManager, "aFileManager");
    return std::shared_ptr<QVFFmpegVideoThumbnailGenerator>(new QVFFmpegVideoThumbnailGenerator(std::move(fileManager)));
}

QVFFmpegVideoThumbnailGenerator::QVFFmpegVideoThumbnailGenerator(std::shared_ptr<QVFileManager> fileManager)
    : m_fileManager(std::move(fileManager))
{
}

// Gives nothing when the name can be used as it is. "clip.mov" becomes "clip.mov.mp4" and "clip"
// becomes "clip.mp4". The comparison is case-sensitive, so "A.MP4" gets a link named "A.MP4.mp4".
std::optional<std::string> QVFFmpegVideoThumbnailGenerator::temporaryLinkNameForFileName(const std::string& fileName)
{
    auto dot = fileName.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : fileName.substr(dot + 1);
    if (extension == "mp4" || extension == "m4v")
        return std::nullopt;
    return fileName + ".mp4";
}

// Half the duration, rounded to the nearest 1/600 of a second: 3.333 s gives 1.6665 * 600 = 999.9,
// rounded to 1000, so about 1.6667 s.
double QVFFmpegVideoThumbnailGenerator::thumbnailTimeForDuration(double durationSeconds)
{
    return std::round(durationSeconds * 0.5 * 600) / 600;
}

std::size_t QVFFmpegVideoThumbnailGenerator::temporaryLinkCount() const
{
    std::lock_guard guard(m_temporaryLinkURLsMutex);
    return m_temporaryLinkURLs.size();
}

// Takes the entry out under the lock but deletes the folder after releasing it, so disk work never
// holds up other requests. An ID without an entry, as for a file that needed no link, is simply
// ignored.
void QVFFmpegVideoThumbnailGenerator::removeTemporaryLink(const std::string& requestID)
{
    Path folder;
    {
        std::lock_guard guard(m_temporaryLinkURLsMutex);
        auto it = m_temporaryLinkURLs.find(requestID);
        if (it == m_temporaryLinkURLs.end())
            return;
        folder = it->second;
        m_temporaryLinkURLs.erase(it);
    }
    // The folder was made for this request alone, so everything in it is ours.
    (void)m_fileManager->removeItemAtPath(folder);
}

Signal<pf::Data> QVFFmpegVideoThumbnailGenerator::thumbnailDataForVideoFileAtURL(const URL& fileURL)
{
    std::weak_ptr<QVFFmpegVideoThumbnailGenerator> weak = weak_from_this();
    // Made anew for each subscription, so each has a folder of its own.
    return Signal<pf::Data>::defer([weak, fileURL] {
        auto self = weak.lock();
        return self ? self->stillOfVideoFileAtURL(fileURL) : Signal<pf::Data>::empty();
    });
}

Signal<pf::Data> QVFFmpegVideoThumbnailGenerator::stillOfVideoFileAtURL(const URL& fileURL)
{
    std::weak_ptr<QVFFmpegVideoThumbnailGenerator> weak = weak_from_this();
    std::string requestID = QVUniqueString::uniqueString();
    // Must be a named local: it has to stay alive until the return expression below has built the
    // chain.
    UndecoratedContinuations undecorated;

    auto link = QVContinuationCreate([weak, requestID](const std::any& input, Error* error) -> std::any {
        const auto* url = std::any_cast<URL>(&input);
        auto self = weak.lock();
        if (!url || !self)
            return {};
        auto file = url->filePath();
        if (!file)
            return {};
        auto linkName = temporaryLinkNameForFileName(file->filename().string());
        // The file goes on under its own path, with no folder and no map entry to clean up.
        if (!linkName)
            return *file;
        auto folder = pf::createTemporaryDirectory("QVVideoThumbnail");
        if (!folder) {
            *error = folder.error();
            return {};
        }
        {
            std::lock_guard guard(self->m_temporaryLinkURLsMutex);
            // Recorded before the link is made, so a failed link still leaves an entry through
            // which the folder can be removed.
            self->m_temporaryLinkURLs[requestID] = *folder;
        }
        Path linked = *folder / *linkName;
        if (auto made = pf::linkOrCopyItem(*file, linked); !made) {
            *error = made.error();
            return {};
        }
        return linked;
    });
    QVContinuation grab = [](const std::any& input) -> Signal<std::any> {
        // any_cast needs the exact type, so the link step has to keep handing on a Path, not a
        // string or a URL.
        const auto& video = std::any_cast<const Path&>(input);
        auto info = platform::media::probeVideo(video);
        if (!info)
            return Signal<std::any>::error(info.error());
        auto frame = platform::media::frameAt(video, thumbnailTimeForDuration(info->durationSeconds));
        if (!frame)
            return Signal<std::any>::error(frame.error());
        auto jpeg = platform::media::encodeJPEG(*frame);
        if (!jpeg)
            return Signal<std::any>::error(jpeg.error());
        return Signal<std::any>::just(pf::Data(jpeg->begin(), jpeg->end()));
    };
    return qv_appendChain(Signal<std::any>::just(fileURL), { link, grab })
        .map([](const std::any& bytes) { return std::any_cast<pf::Data>(bytes); })
        .finally([weak, requestID] {
            if (auto self = weak.lock())
                self->removeTemporaryLink(requestID);
        });
}
