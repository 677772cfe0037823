#pragma once

#include <app/foundation/values/file_manager.h>

#include <platform/base/expected.h>
#include <platform/dispatch/queue.h>
#include <platform/foundation/date.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QVServiceToken; // the service token of the token manager
class QVLogFileStreamer;

using QVLogUploadCompletion = std::function<void(bool success, std::optional<Error> error)>;

// Sends a body of log lines to the service.
class QVLoggerServiceProtocol {
public:
    virtual ~QVLoggerServiceProtocol() = default;
    // Calls `completion` exactly once.
    virtual void sendLogsFromStream(std::shared_ptr<std::istream> stream, std::uint64_t contentLength,
        std::shared_ptr<const QVServiceToken> token, QVLogUploadCompletion completion) = 0;
};

// Supplies the service token for each send: a token, or none and the error.
class QVServiceTokenProvider {
public:
    virtual ~QVServiceTokenProvider() = default;
    virtual void getServiceTokenWithCompletionHandler(std::function<void(std::shared_ptr<const QVServiceToken>, std::optional<Error>)> completion) = 0;
};

// One log file as the manager lists it.
struct QVLogFileInfo {
    std::filesystem::path path;
    platform::foundation::Date creationDate;
    std::uint64_t size = 0;
    bool isArchived = false;
};

// Names, creates, lists and removes the log files of one pipeline ("<base name>
// yyyy-MM-dd HH-mm.log" in UTC, " 2" to " 999" before ".log" when taken) in the logs
// directory, and sends bodies of lines to the service. A file is current or archived; the
// archived mark, like the creation date, is kept on the file itself (an extended
// attribute) and survives restarts. All file access goes through `fileIO`.
class QVLogManager : public std::enable_shared_from_this<QVLogManager> {
public:
    // The user's logs folder, then the process's name.
    static std::filesystem::path defaultLogsDirectory();

    static std::shared_ptr<QVLogManager> create(std::shared_ptr<QVLoggerServiceProtocol> loggerService,
        std::shared_ptr<QVServiceTokenProvider> tokenProvider, std::string logFileBaseName, std::shared_ptr<QVFileManager> fileIO,
        std::filesystem::path logsDirectory = defaultLogsDirectory());
    virtual ~QVLogManager() = default;

    // The first question runs the one-time check: the directory is made, and a test file
    // is created and removed again.
    bool canCreateLogsDirectory();
    bool canCreateNewLogFile();
    // Made (with its parents) when missing; records whether it exists afterwards.
    std::filesystem::path logsDirectory();

    const std::string& applicationName() const { return m_baseName; }
    const std::string& baseName() const { return m_baseName; }
    bool isLogFile(const std::string& fileName) const;
    std::vector<std::filesystem::path> unsortedLogFilePaths();
    // Newest first by creation date.
    std::vector<QVLogFileInfo> sortedLogFileInfos();
    std::optional<std::filesystem::path> createNewLogFile();
    bool isArchived(const std::filesystem::path& path);
    void setArchived(const std::filesystem::path& path, bool archived);
    platform::foundation::Date creationDate(const std::filesystem::path& path);

    // Keeps the newest `maximumNumberOfLogFiles` files of the pipeline and removes the
    // older ones, never `current`; 0 keeps all.
    void deleteOldLogFiles(const std::optional<std::filesystem::path>& current = std::nullopt);
    std::uint64_t maximumNumberOfLogFiles() const { return m_maximumNumberOfLogFiles; }
    void setMaximumNumberOfLogFiles(std::uint64_t count) { m_maximumNumberOfLogFiles = count; }
    // Failures are logged ("Removal of file: <path> failed with error: <error>").
    void removeLogfile(const std::filesystem::path& path);

    // A token, then the logger service on the manager's queue; without a token the
    // completion gets false and the provider's error on the provider's thread.
    void uploadLogFromStream(std::shared_ptr<std::istream> stream, std::uint64_t contentLength, QVLogUploadCompletion completion);

    // The file logger's notices: a file was archived without being open (left by an earlier
    // run), or rolled and archived. Both hand the file to the archived-file handler, which
    // uploads it; old files are then pruned on the manager's queue.
    virtual void didArchiveLogFile(const std::filesystem::path& path);
    virtual void didRollAndArchiveLogFile(const std::filesystem::path& path);
    void setArchivedLogFileHandler(std::function<void(const std::filesystem::path&)> handler);

    const std::shared_ptr<platform::dispatch::SerialQueue>& queue() const { return m_queue; }
    const std::shared_ptr<QVFileManager>& fileIO() const { return m_fileIO; }

    // --- upload: every archived file goes to the service and is deleted once taken.
    // Without a streamer nothing is uploaded.
    void setLogFileStreamer(std::shared_ptr<QVLogFileStreamer> streamer);
    // The wait before the first retry of a file, its ceiling, and its growth per failure.
    void setRetryIntervals(double start, double maximum, double multiplier);
    double retryStartInterval() const { return m_retryStartInterval; }
    double retryMaxInterval() const { return m_retryMaxInterval; }
    double retryIntervalMultiplier() const { return m_retryIntervalMultiplier; }

    // One pass, on the manager's queue: cuts the newest oversized archived file into pieces,
    // then starts the ten newest archived files that are not under way, oldest first.
    void uploadLogFiles();
    void uploadLogFile(const QVLogFileInfo& logFile, QVLogUploadCompletion completion);
    // Newest first, without those under way; then only the archived; then the ten newest of
    // those. On the manager's queue only, where the uploads under way are kept.
    std::vector<QVLogFileInfo> nextLogFiles();
    std::vector<QVLogFileInfo> nextArchivedLogFiles();
    std::vector<QVLogFileInfo> bottleNeckArchivedLogFiles();
    // Files whose upload has started and not yet succeeded (a copy, read on the manager's queue).
    std::vector<QVLogFileInfo> inProgressUploads();

    static constexpr std::uint64_t kMaximumLogFileSizeForUpload = 204800;
    static constexpr std::size_t kMaximumUploadsPerPass = 10;

protected:
    QVLogManager(std::shared_ptr<QVLoggerServiceProtocol> loggerService, std::shared_ptr<QVServiceTokenProvider> tokenProvider,
        std::string logFileBaseName, std::shared_ptr<QVFileManager> fileIO, std::filesystem::path logsDirectory);

private:
    void performFilesystemCheckOnce();
    void splitFirstOversizedLogFileFromArray(const std::vector<QVLogFileInfo>& logFiles);
    void splitLogFileToSmallerPieces(const QVLogFileInfo& logFile);
    void uploadOneLogFile(const QVLogFileInfo& logFile, double retryInterval);
    void handleLogUploadError(const QVLogFileInfo& logFile, double retryInterval, const Error& error);
    void retryUploadOfFile(const QVLogFileInfo& logFile, double interval);
    void forgetUpload(const QVLogFileInfo& logFile);
    platform::foundation::Date readCreationDate(const std::filesystem::path& path);
    std::optional<std::filesystem::path> createFile(bool recordCreation);

    const std::string m_baseName;
    const std::shared_ptr<QVFileManager> m_fileIO;
    const std::filesystem::path m_logsDirectory;
    std::shared_ptr<QVLoggerServiceProtocol> m_loggerService;
    std::shared_ptr<QVServiceTokenProvider> m_tokenProvider;
    std::shared_ptr<platform::dispatch::SerialQueue> m_queue;
    std::once_flag m_checkOnce;
    std::atomic<bool> m_didPerformFilesystemCheck { false };
    std::atomic<bool> m_canCreateLogsDirectory { false };
    std::atomic<bool> m_canCreateNewLogFile { false };
    std::atomic<std::uint64_t> m_maximumNumberOfLogFiles { 0 };
    std::mutex m_handlerLock;
    std::function<void(const std::filesystem::path&)> m_archivedHandler;
    // What the manager knows of its files without asking the file system again.
    struct Known {
        std::optional<platform::foundation::Date> created;
        std::optional<bool> archived;
    };
    std::mutex m_knownLock;
    std::map<std::filesystem::path, Known> m_known;
    std::string m_lastStem; // the last file name made, without its number
    int m_lastIndex = 0;

    // Upload settings, set before the first pass; the list only on the manager's queue.
    std::shared_ptr<QVLogFileStreamer> m_logFileStreamer;
    // The upload pass, set with the streamer: the upload side lives in the services layer,
    // above this one, so an archived file reaches it only through this pointer.
    void (QVLogManager::*m_uploadPass)() = nullptr;
    std::atomic<double> m_retryStartInterval { 2.0 };
    std::atomic<double> m_retryMaxInterval { 128.0 };
    std::atomic<double> m_retryIntervalMultiplier { 2.0 };
    std::vector<QVLogFileInfo> m_inProgressUploads;
};
