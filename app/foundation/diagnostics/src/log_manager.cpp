/*
 * Creates, lists, prunes and uploads log files in one directory, recording each new file's
 * creation time and archived mark in extended attributes. m_known caches both per path under
 * m_knownLock, so repeated listings need not read the attributes again. A one-time check creates
 * and removes a probe file to learn whether the directory and files can be made, and later
 * creations update that answer. When a file is archived, the handler runs first, then the upload
 * pass if one is set, and pruning is queued last.
 */
#include <app/foundation/diagnostics/log_manager.h>

#include <platform/base/log_sink.h>
#include <platform/foundation/date_formatter.h>
#include <platform/foundation/files.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace pf = platform::foundation;

namespace {

constexpr const char* kArchivedAttribute = "kevra.log-archived";
// Holds seconds since the reference date as decimal text, written by createFile and parsed by
// readCreationDate.
constexpr const char* kCreatedAttribute = "kevra.log-created";

std::string processName()
{
    char name[64] = {};
    if (FILE* file = std::fopen("/proc/self/comm", "r")) {
        if (std::fgets(name, sizeof name, file)) {
            auto length = std::strlen(name);
            // The kernel ends the name with a newline, which would otherwise become part of the
            // log directory's name.
            if (length && name[length - 1] == '\n')
                name[length - 1] = 0;
        }
        std::fclose(file);
    }
    return name[0] ? name : "kevra";
}

std::string fileDate(pf::Date date)
{
    // One formatter per thread avoids a shared lock. UTC keeps file names unaffected by time zone
    // and daylight saving changes. The text stops at minutes, which is why createFile numbers
    // files made within the same minute.
    static thread_local auto formatter = pf::DateFormatter::create("yyyy-MM-dd HH-mm", "en_US_POSIX", "UTC");
    return formatter ? formatter->string(date) : std::string();
}

} // namespace

std::filesystem::path QVLogManager::defaultLogsDirectory()
{
    return pf::userDirectory(pf::UserDirectory::Logs) / processName();
}

QVLogManager::QVLogManager(std::shared_ptr<QVLoggerServiceProtocol> loggerService, std::shared_ptr<QVServiceTokenProvider> tokenProvider,
    std::string logFileBaseName, std::shared_ptr<QVFileManager> fileIO, std::filesystem::path logsDirectory)
    : m_baseName(std::move(logFileBaseName))
    , m_fileIO(fileIO ? std::move(fileIO) : QVFileManager::defaultManager())
    , m_logsDirectory(std::move(logsDirectory))
    , m_loggerService(std::move(loggerService))
    , m_tokenProvider(std::move(tokenProvider))
    , m_queue(platform::dispatch::SerialQueue::create("LogManager.queue"))
{
}

std::shared_ptr<QVLogManager> QVLogManager::create(std::shared_ptr<QVLoggerServiceProtocol> loggerService,
    std::shared_ptr<QVServiceTokenProvider> tokenProvider, std::string logFileBaseName, std::shared_ptr<QVFileManager> fileIO,
    std::filesystem::path logsDirectory)
{
    return std::shared_ptr<QVLogManager>(new QVLogManager(std::move(loggerService), std::move(tokenProvider), std::move(logFileBaseName),
        std::move(fileIO), std::move(logsDirectory)));
}

void QVLogManager::performFilesystemCheckOnce()
{
    // logsDirectory() must run first, because it makes the folder the probe needs. Passing false
    // keeps the probe out of the cache and the numbering, so its name is free for the first real
    // file. The flag is set last, so the probe itself still looks at the folder again.
    std::call_once(m_checkOnce, [this] {
        logsDirectory();
        if (auto probe = createFile(false))
            (void)m_fileIO->removeItemAtPath(*probe);
        m_didPerformFilesystemCheck = true;
    });
}

bool QVLogManager::canCreateLogsDirectory()
{
    performFilesystemCheckOnce();
    return m_canCreateLogsDirectory;
}

// The answer can change after the check, since each createFile call that tries to create a file
// records its outcome.
bool QVLogManager::canCreateNewLogFile()
{
    performFilesystemCheckOnce();
    return m_canCreateNewLogFile;
}

// Creates the folder again if it has gone. The path is returned even when that fails; success
// shows only in m_canCreateLogsDirectory.
std::filesystem::path QVLogManager::logsDirectory()
{
    if (!m_fileIO->fileExistsAtPath(m_logsDirectory))
        (void)m_fileIO->createDirectoryAtPath(m_logsDirectory, true);
    m_canCreateLogsDirectory = m_fileIO->isDirectoryAtPath(m_logsDirectory);
    return m_logsDirectory;
}

bool QVLogManager::isLogFile(const std::string& fileName) const
{
    // The length test keeps prefix and suffix from overlapping: with base name "a.log", the file
    // "a.log" matches both but has 5 characters where 9 are needed.
    return fileName.size() >= m_baseName.size() + 4 && fileName.compare(0, m_baseName.size(), m_baseName) == 0
        && fileName.compare(fileName.size() - 4, 4, ".log") == 0;
}

std::vector<std::filesystem::path> QVLogManager::unsortedLogFilePaths()
{
    std::vector<std::filesystem::path> paths;
    auto names = m_fileIO->contentsOfDirectoryAtPath(m_logsDirectory);
    if (!names)
        return paths;
    for (const auto& name : *names) {
        if (isLogFile(name))
            paths.push_back(m_logsDirectory / name);
    }
    return paths;
}

// The lock is released while the file is read, so two threads may both read the same date; the
// second store then just repeats the first.
pf::Date QVLogManager::creationDate(const std::filesystem::path& path)
{
    {
        std::lock_guard guard(m_knownLock);
        if (auto it = m_known.find(path); it != m_known.end() && it->second.created)
            return *it->second.created;
    }
    pf::Date date = readCreationDate(path);
    std::lock_guard guard(m_knownLock);
    m_known[path].created = date;
    return date;
}

// Prefers the recorded time. If it is absent or does not parse, the file system's date is used,
// and if that fails too, the present time, which sorts the file among the newest.
pf::Date QVLogManager::readCreationDate(const std::filesystem::path& path)
{
    if (auto recorded = pf::extendedAttribute(path, kCreatedAttribute)) {
        double seconds = 0;
        auto begin = reinterpret_cast<const char*>(recorded->data());
        if (std::from_chars(begin, begin + recorded->size(), seconds).ec == std::errc())
            return pf::Date::fromTimeIntervalSinceReferenceDate(seconds);
    }
    auto attributes = m_fileIO->attributesOfItemAtPath(path);
    return attributes ? attributes->creationDate : pf::Date::now();
}

std::vector<QVLogFileInfo> QVLogManager::sortedLogFileInfos()
{
    std::vector<QVLogFileInfo> infos;
    for (const auto& path : unsortedLogFilePaths()) {
        auto attributes = m_fileIO->attributesOfItemAtPath(path);
        // Skips folders with a matching name and files that vanished after the listing.
        if (!attributes || attributes->type != pf::FileAttributes::Type::Regular)
            continue;
        infos.push_back({ path, creationDate(path), attributes->size, isArchived(path) });
    }
    // Newest first, which deleteOldLogFiles relies on; equal dates fall back to the name in
    // descending order, so the result does not depend on the directory's listing order.
    std::stable_sort(infos.begin(), infos.end(), [](const auto& a, const auto& b) {
        return a.creationDate != b.creationDate ? a.creationDate > b.creationDate : a.path.filename() > b.path.filename();
    });
    return infos;
}

// Tries "S.log", "S 2.log" and so on up to "S 999.log", where S is the base name and the minute.
// Returns nothing if a creation fails or all the names are taken.
std::optional<std::filesystem::path> QVLogManager::createFile(bool recordCreation)
{
    auto directory = m_canCreateLogsDirectory && m_didPerformFilesystemCheck ? m_logsDirectory : logsDirectory();
    pf::Date now = pf::Date::now();
    std::string stem = m_baseName + " " + fileDate(now);
    // Names taken earlier in this minute are skipped without asking the file system again;
    // the numbers before them are tried last, in case pruning freed them.
    int first = 1;
    {
        std::lock_guard guard(m_knownLock);
        if (m_lastStem == stem && m_lastIndex < 999)
            first = m_lastIndex + 1;
    }
    // If number 4 was used last in this minute, the first pass tries 5 to 999 and the second 1 to
    // 4. When first is 1, the second pass has nothing to do.
    for (int pass = 0; pass < 2; ++pass) {
        int from = pass == 0 ? first : 1;
        int to = pass == 0 ? 999 : first - 1;
        for (int i = from; i <= to; ++i) {
            auto candidate = directory / (i == 1 ? stem + ".log" : stem + " " + std::to_string(i) + ".log");
            if (m_fileIO->fileExistsAtPath(candidate))
                continue;
            bool created = m_fileIO->createFileAtPath(candidate);
            m_canCreateNewLogFile = created;
            // A refused creation ends the search, as other numbers in the same folder would most
            // likely fail too.
            if (!created) {
                logsDirectory(); // the folder may have gone: look again next time
                return std::nullopt;
            }
            if (recordCreation) {
                {
                    std::lock_guard guard(m_knownLock);
                    m_known[candidate] = Known { now, false };
                    m_lastStem = stem;
                    m_lastIndex = i;
                }
                char text[64];
                // to_chars writes the shortest text that from_chars reads back to exactly the same
                // value. It adds no terminator, so result.ptr marks the end.
                auto result = std::to_chars(text, text + sizeof text, now.timeIntervalSinceReferenceDate());
                (void)pf::setExtendedAttribute(candidate, kCreatedAttribute, pf::Data(text, result.ptr));
            }
            return candidate;
        }
    }
    m_canCreateNewLogFile = false;
    return std::nullopt;
}

std::optional<std::filesystem::path> QVLogManager::createNewLogFile()
{
    return createFile(true);
}

bool QVLogManager::isArchived(const std::filesystem::path& path)
{
    {
        std::lock_guard guard(m_knownLock);
        if (auto it = m_known.find(path); it != m_known.end() && it->second.archived)
            return *it->second.archived;
    }
    auto value = pf::extendedAttribute(path, kArchivedAttribute);
    // A missing attribute, or one that does not begin with '1', means not archived.
    bool archived = value && !value->empty() && (*value)[0] == '1';
    std::lock_guard guard(m_knownLock);
    m_known[path].archived = archived;
    return archived;
}

// The cache is set before the attribute, so isArchived gives the new answer even when the file
// system refuses the attribute.
void QVLogManager::setArchived(const std::filesystem::path& path, bool archived)
{
    {
        std::lock_guard guard(m_knownLock);
        m_known[path].archived = archived;
    }
    if (archived)
        (void)pf::setExtendedAttribute(path, kArchivedAttribute, pf::Data { '1' });
    else
        (void)pf::removeExtendedAttribute(path, kArchivedAttribute);
}

void QVLogManager::deleteOldLogFiles(const std::optional<std::filesystem::path>& current)
{
    // Zero means no limit, so nothing is pruned.
    std::uint64_t keep = m_maximumNumberOfLogFiles;
    if (keep == 0)
        return;
    auto infos = sortedLogFileInfos();
    std::uint64_t kept = 0;
    for (const auto& info : infos) {
        // The current file is spared whatever its age. With a limit of 3, files A to E from newest
        // to oldest and E current, A, B and C are kept, D is removed and E stays.
        if ((current && info.path == *current) || kept < keep) {
            ++kept;
            continue;
        }
        removeLogfile(info.path);
    }
}

void QVLogManager::removeLogfile(const std::filesystem::path& path)
{
    {
        // Forgetting the path first keeps a later file of the same name from inheriting the old
        // date and archived mark.
        std::lock_guard guard(m_knownLock);
        m_known.erase(path);
    }
    if (auto removed = m_fileIO->removeItemAtPath(path); !removed)
        platform::base::logMessage(platform::base::LogLevel::Error,
            "Removal of file: " + path.string() + " failed with error: " + removed.error().description());
}

void QVLogManager::uploadLogFromStream(std::shared_ptr<std::istream> stream, std::uint64_t contentLength, QVLogUploadCompletion completion)
{
    auto service = m_loggerService;
    auto queue = m_queue;
    // The callback holds the service and queue rather than the manager, so an upload can finish
    // after the manager is gone. Without a token nothing is sent, and the completion is told
    // directly, not through the queue.
    m_tokenProvider->getServiceTokenWithCompletionHandler(
        [service, queue, stream = std::move(stream), contentLength, completion = std::move(completion)](
            std::shared_ptr<const QVServiceToken> token, std::optional<Error> error) mutable {
            if (!token) {
                if (completion)
                    completion(false, std::move(error));
                return;
            }
            queue->async([service, stream, contentLength, token, completion]() mutable {
                // An empty completion is replaced with one that does nothing, so the service can
                // call it without a check.
                service->sendLogsFromStream(stream, contentLength, token, completion ? completion : [](bool, std::optional<Error>) {});
            });
        });
}

void QVLogManager::setArchivedLogFileHandler(std::function<void(const std::filesystem::path&)> handler)
{
    std::lock_guard guard(m_handlerLock);
    m_archivedHandler = std::move(handler);
}

void QVLogManager::didArchiveLogFile(const std::filesystem::path& path)
{
    std::function<void(const std::filesystem::path&)> handler;
    {
        // The handler is copied and then called outside the lock, so it may itself call
        // setArchivedLogFileHandler without deadlock.
        std::lock_guard guard(m_handlerLock);
        handler = m_archivedHandler;
    }
    if (handler)
        handler(path);
    void (QVLogManager::*uploadPass)() = nullptr;
    {
        std::lock_guard guard(m_handlerLock);
        uploadPass = m_uploadPass;
    }
    if (uploadPass)
        (this->*uploadPass)();
    // Pruning removes whole files; it runs on the manager's queue, off the logging thread.
    m_queue->async([weak = weak_from_this()] {
        // The weak pointer keeps a queued pruning from extending the manager's life; if the
        // manager has gone, pruning is skipped.
        if (auto self = weak.lock())
            self->deleteOldLogFiles();
    });
}

void QVLogManager::didRollAndArchiveLogFile(const std::filesystem::path& path)
{
    didArchiveLogFile(path);
}
