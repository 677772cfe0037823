// The upload side of the log manager: passes, attempts, retries and what to do with a file
// the service refuses.
#include <app/foundation/diagnostics/log_manager.h>
#include <app/foundation/diagnostics/secret_redactor.h>
#include <app/foundation/services/corrupted_file_error.h>
#include <app/foundation/services/log_file_sanitizer.h>
#include <app/foundation/services/log_file_streamer.h>

#include <platform/base/log_sink.h>
#include <platform/foundation/files.h>

#include <algorithm>
#include <cstdio>

namespace {

// "%f" always prints six decimals: 2.5 becomes "2.500000".
std::string seconds(double interval)
{
    char text[32];
    std::snprintf(text, sizeof text, "%f", interval);
    return text;
}

void logError(const std::string& message)
{
    // Errors of requests may quote their URL's query or headers.
    platform::base::logMessage(platform::base::LogLevel::Error, qv_redactSecrets(message));
}

} // namespace

void QVLogManager::setLogFileStreamer(std::shared_ptr<QVLogFileStreamer> streamer)
{
    // The streamer and the pass that needs it are installed under one lock, so other holders of
    // m_handlerLock see both or neither.
    std::lock_guard guard(m_handlerLock);
    m_logFileStreamer = std::move(streamer);
    m_uploadPass = &QVLogManager::uploadLogFiles;
}

void QVLogManager::setRetryIntervals(double start, double maximum, double multiplier)
{
    m_retryStartInterval = start;
    m_retryMaxInterval = maximum;
    m_retryIntervalMultiplier = multiplier;
}

// Reads m_inProgressUploads without a lock, so it must run on m_queue. Files are matched by path
// because the size of a listed file may have changed since.
std::vector<QVLogFileInfo> QVLogManager::nextLogFiles()
{
    auto files = sortedLogFileInfos();
    std::erase_if(files, [this](const QVLogFileInfo& file) {
        return std::any_of(m_inProgressUploads.begin(), m_inProgressUploads.end(),
            [&](const QVLogFileInfo& under) { return under.path == file.path; });
    });
    return files;
}

std::vector<QVLogFileInfo> QVLogManager::nextArchivedLogFiles()
{
    auto files = nextLogFiles();
    std::erase_if(files, [](const QVLogFileInfo& file) { return !file.isArchived; });
    return files;
}

std::vector<QVLogFileInfo> QVLogManager::bottleNeckArchivedLogFiles()
{
    // Files already being sent are gone before the cut, so the limit counts the uploads a pass
    // starts, not all those under way.
    auto files = nextArchivedLogFiles();
    if (files.size() > kMaximumUploadsPerPass)
        files.resize(kMaximumUploadsPerPass);
    return files;
}

std::vector<QVLogFileInfo> QVLogManager::inProgressUploads()
{
    // On the queue itself the list is read directly, since a sync onto the serial queue one is
    // running on would deadlock.
    if (m_queue->isCurrent())
        return m_inProgressUploads;
    std::vector<QVLogFileInfo> copy;
    m_queue->sync([&] { copy = m_inProgressUploads; });
    return copy;
}

void QVLogManager::uploadLogFiles()
{
    {
        std::lock_guard guard(m_handlerLock);
        if (!m_logFileStreamer)
            return;
    }
    // The whole pass runs on the queue that owns the list of uploads under way, so a file
    // being sent is never cut into pieces beneath its upload, and the file being written is
    // never cut at all.
    m_queue->async([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self)
            return;
        // Splitting comes before the list is made, because it can remove the oversized file and
        // put archived pieces in its place.
        self->splitFirstOversizedLogFileFromArray(self->nextArchivedLogFiles());
        auto files = self->bottleNeckArchivedLogFiles();
        double start = self->m_retryStartInterval;
        // Walks from the back: of A, B, C, file C is started first.
        for (auto it = files.rbegin(); it != files.rend(); ++it) {
            // Entered before the upload starts and kept through its retries, so a later pass does
            // not send the same file twice.
            self->m_inProgressUploads.push_back(*it);
            self->uploadOneLogFile(*it, start);
        }
    });
}

// Handles at most one file per pass, even if its split fails; other oversized files wait for later
// passes.
void QVLogManager::splitFirstOversizedLogFileFromArray(const std::vector<QVLogFileInfo>& logFiles)
{
    for (const auto& file : logFiles) {
        if (file.size > kMaximumLogFileSizeForUpload) {
            splitLogFileToSmallerPieces(file);
            return;
        }
    }
}

void QVLogManager::splitLogFileToSmallerPieces(const QVLogFileInfo& logFile)
{
    Error error;
    std::vector<std::filesystem::path> pieces;
    bool split = QVLogFileSanitizer::splitLogFileAtPath(logFile.path, &error, &pieces);
    // The source goes only after all its pieces were written; after a failed split it stays.
    if (split)
        removeLogfile(logFile.path);
    else
        logError("Split of log file: " + logFile.path.filename().string() + " failed with error: " + error.description());
    // New pieces need the archived mark, because nextArchivedLogFiles drops files without it.
    for (const auto& piece : pieces)
        setArchived(piece, true);
}

void QVLogManager::uploadLogFile(const QVLogFileInfo& logFile, QVLogUploadCompletion completion)
{
    std::shared_ptr<QVLogFileStreamer> streamer;
    {
        std::lock_guard guard(m_handlerLock);
        streamer = m_logFileStreamer;
    }
    // The file may have been filtered since it was listed.
    QVLogFileInfo current = logFile;
    // The default streamer declares this size as the content length, so an outdated one would not
    // match the bytes sent.
    if (auto attributes = m_fileIO->attributesOfItemAtPath(logFile.path))
        current.size = attributes->size;
    std::uint64_t length = 0;
    auto stream = streamer ? streamer->streamFromLogFile(current, &length) : nullptr;
    if (!stream || length == 0) {
        // The marker is what qv_isEmptyLogfile looks for, which lets handleLogUploadError tell
        // this case from a failed request.
        if (completion)
            completion(false, Error(kQVLogManagerErrorDomain, -1, { { kQVLogUploadErrorKey, std::string(kQVEmptyLogfileMarker) } }));
        return;
    }
    uploadLogFromStream(std::move(stream), length, std::move(completion));
}

// Runs one attempt. Its completion may arrive on another thread, so the outcome is carried back to
// m_queue, where the list of uploads may be changed. The weak pointer lets the manager go away
// while a request is pending.
void QVLogManager::uploadOneLogFile(const QVLogFileInfo& logFile, double retryInterval)
{
    auto queue = m_queue;
    std::weak_ptr<QVLogManager> weak = weak_from_this();
    uploadLogFile(logFile, [weak, queue, logFile, retryInterval](bool success, std::optional<Error> error) {
        queue->async([weak, logFile, retryInterval, success, error] {
            auto self = weak.lock();
            if (!self)
                return;
            if (success) {
                self->forgetUpload(logFile);
                self->removeLogfile(logFile.path);
                return;
            }
            self->handleLogUploadError(logFile, retryInterval, error.value_or(Error(kQVLogManagerErrorDomain, -1)));
        });
    });
}

// Decides the file's fate on m_queue. Status 406 or an empty file means removal, and 400 means one
// more try with the unparsable lines filtered out, if that changes anything. Other errors send the
// same file again after retryInterval. Paths that do not retry call forgetUpload; those that do
// keep the entry.
void QVLogManager::handleLogUploadError(const QVLogFileInfo& logFile, double retryInterval, const Error& error)
{
    auto name = logFile.path.filename().string();
    if (qv_isCorruptedFileError(error) || qv_isEmptyLogfile(error)) {
        removeLogfile(logFile.path);
        forgetUpload(logFile);
        logError("uploadDidFail: " + error.description() + " , removing file: " + name);
        return;
    }
    if (qv_isFileSerializationError(error)) {
        Error readError;
        auto valid = QVLogFileSanitizer::validJSONLinesFromLogFileAtPath(logFile.path, &readError);
        auto original = platform::foundation::readFile(logFile.path);
        // Both sides are compared in the array form, so dropped blank lines do not count as a
        // change: "{}\n\n[]\n" and its filtered "{}\n[]" both give "[{},[]]".
        bool unchanged = valid && original
            && QVLogFileJSONStreamer::jsonArrayFromLines(std::string(original->begin(), original->end()))
                == QVLogFileJSONStreamer::jsonArrayFromLines(*valid);
        // Sending the same lines again would only be refused again.
        if (valid && !valid->empty() && !unchanged) {
            // The filtered lines replace the file whole; one that cannot be written keeps the
            // file as it was for a later upload.
            if (auto written = platform::foundation::writeFileAtomically(logFile.path, *valid); !written) {
                forgetUpload(logFile);
                logError("uploadDidFail: " + error.description() + " , cannot filter file: " + name + ", kept: " + written.error().description());
                return;
            }
            // The file was just replaced, so the archived mark that nextArchivedLogFiles requires
            // is set again.
            setArchived(logFile.path, true);
            logError("uploadDidFail: " + error.description() + " , filtered file upload retry: " + name + " in: " + seconds(retryInterval)
                + " seconds");
            retryUploadOfFile(logFile, retryInterval);
            return;
        }
        // Reached when the file cannot be read, no line parses, or filtering would change nothing
        // in what is sent.
        removeLogfile(logFile.path);
        forgetUpload(logFile);
        logError("uploadDidFail: " + error.description() + " , removing file: " + name);
        return;
    }
    logError("uploadDidFail: " + error.description() + " , retry upload file: " + name + " in: " + seconds(retryInterval) + " seconds");
    retryUploadOfFile(logFile, retryInterval);
}

void QVLogManager::retryUploadOfFile(const QVLogFileInfo& logFile, double interval)
{
    std::weak_ptr<QVLogManager> weak = weak_from_this();
    m_queue->after(platform::dispatch::seconds(interval), [weak, logFile, interval] {
        auto self = weak.lock();
        if (!self)
            return;
        // The first retry waits the start interval. With start 1, maximum 10 and multiplier 3 the
        // waits are 1, 3, 9, 27 and then 27 again: the maximum is where growth stops, not a cap on
        // the wait.
        double next = interval < self->m_retryMaxInterval ? interval * self->m_retryIntervalMultiplier : interval;
        self->uploadOneLogFile(logFile, next);
    });
}

// Once forgotten, a file that still exists is offered again by nextLogFiles. Must run on m_queue,
// like other changes to the list.
void QVLogManager::forgetUpload(const QVLogFileInfo& logFile)
{
    std::erase_if(m_inProgressUploads, [&](const QVLogFileInfo& under) { return under.path == logFile.path; });
}
