/*
 * Writes log messages to files that are rolled by size and by age, with a manager that creates,
 * lists and archives them. A file is opened only when a line needs one, and closed by a roll,
 * after which the next line opens another. Lines pass through an spdlog logger into a buffering
 * sink that has no lock of its own, so writes and rolls depend on running on the framework's
 * worker thread. Age timers and roll requests therefore queue a block there instead of rolling
 * directly.
 */
#include <app/foundation/diagnostics/file_logger.h>

#include <platform/base/log_sink.h>
#include <platform/dispatch/queue.h>

#include <spdlog/details/file_helper.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>

#include <mutex>

namespace pf = platform::foundation;

namespace {

// Writes each message as it stands plus a line feed (none when it already ends in one),
// and counts the bytes, so the roll by size needs no file-system call per line. Lines
// gather in a buffer of its own that goes to the file when it fills and whenever the
// framework has no more lines waiting, so a burst costs few writes and a quiet pipeline
// has every line on disk at once.
class RollingFileSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
public:
    static constexpr std::size_t kBufferSize = 64 * 1024;

    // Opens for appending. existingSize seeds the byte count, so a file continued from an earlier
    // run still rolls at the right total.
    bool open(const std::filesystem::path& path, std::uint64_t existingSize)
    {
        try {
            m_file.open(path.string(), false);
        } catch (const std::exception& e) {
            platform::base::logMessage(platform::base::LogLevel::Error, std::string("log file: ") + e.what());
            return false;
        }
        m_open = true;
        m_size = existingSize;
        m_buffer.reserve(kBufferSize);
        return true;
    }
    void close()
    {
        if (!m_open)
            return;
        writeBuffer();
        m_file.close();
        m_open = false;
    }
    bool isOpen() const { return m_open; }
    // Includes bytes still in the buffer, so it can be ahead of the size on disk.
    std::uint64_t size() const { return m_size; }

protected:
    // Takes the raw payload, bypassing spdlog's formatter. The count includes the added line feed:
    // "abc" and "abc\n" both add 4 bytes, and an empty message adds 1.
    void sink_it_(const spdlog::details::log_msg& message) override
    {
        if (!m_open)
            return;
        const char* data = message.payload.data();
        std::size_t length = message.payload.size();
        m_buffer.append(data, data + length);
        m_size += length;
        if (length == 0 || data[length - 1] != '\n') {
            m_buffer.push_back('\n');
            ++m_size;
        }
        if (m_buffer.size() >= kBufferSize)
            writeBuffer();
    }
    void flush_() override
    {
        if (!m_open)
            return;
        writeBuffer();
        m_file.flush();
    }

private:
    void writeBuffer()
    {
        if (m_buffer.size() == 0)
            return;
        try {
            m_file.write(m_buffer);
        } catch (const std::exception& e) {
            platform::base::logMessage(platform::base::LogLevel::Error, std::string("log file: ") + e.what());
        }
        // Cleared after a failed write as well, so the buffer does not keep growing while the file
        // cannot be written.
        m_buffer.clear();
    }

    spdlog::details::file_helper m_file;
    spdlog::memory_buf_t m_buffer;
    bool m_open = false;
    std::uint64_t m_size = 0;
};

} // namespace

struct QVFileLogger::State {
    std::shared_ptr<RollingFileSink> sink = std::make_shared<RollingFileSink>();
    std::shared_ptr<spdlog::logger> logger = std::make_shared<spdlog::logger>("kevra.logfile", sink);
    std::optional<std::filesystem::path> current;
    // 0 means that no timer is set.
    platform::dispatch::ClockToken ageToken = 0;
    std::uint64_t generation = 0; // which file an age timer was set for
    bool rolled = false;          // this logger rolled the newest file, so a new one is due
    mutable std::mutex pathLock;  // guards `current` for readers on other threads
};

QVFileLogger::QVFileLogger(std::shared_ptr<QVLogManager> manager, std::shared_ptr<LeveledLog> framework, std::shared_ptr<platform::dispatch::Clock> clock)
    : m_manager(std::move(manager))
    , m_framework(std::move(framework))
    , m_clock(clock ? std::move(clock) : platform::dispatch::Clock::current())
    , m_state(std::make_unique<State>())
{
    // Nothing is filtered here, because the framework has already chosen by mask. With flush_on at
    // off, no message triggers a flush by its level; flushes come from the framework, a roll or a
    // full buffer.
    m_state->logger->set_level(spdlog::level::trace);
    m_state->logger->flush_on(spdlog::level::off);
    setLogFormatter(std::make_shared<QVSimpleLogFormatter>());
}

// Instances must be owned by a shared_ptr, since the timer and the roll request rely on
// weak_from_this().
std::shared_ptr<QVFileLogger> QVFileLogger::create(std::shared_ptr<QVLogManager> manager, std::shared_ptr<LeveledLog> framework,
    std::shared_ptr<platform::dispatch::Clock> clock)
{
    return std::shared_ptr<QVFileLogger>(new QVFileLogger(std::move(manager), std::move(framework), std::move(clock)));
}

QVFileLogger::~QVFileLogger()
{
    if (m_state->ageToken)
        m_clock->cancel(m_state->ageToken);
    m_state->sink->close();
}

std::optional<std::filesystem::path> QVFileLogger::currentLogFilePath() const
{
    std::lock_guard guard(m_state->pathLock);
    return m_state->current;
}

// Continues the newest file if it is unarchived and within both limits, otherwise has a new one
// made. A limit of 0 is switched off. With a maximum of 1000, a file of 999 bytes is continued and
// one of 1000 is archived. On failure the sink stays closed, so the current line is dropped and
// the next one tries again.
bool QVFileLogger::openCurrentFile()
{
    pf::Date now = pf::Date::now();
    std::uint64_t maximum = m_maximumFileSize;
    double frequency = m_rollingFrequency;
    std::optional<QVLogFileInfo> chosen;
    auto infos = m_state->rolled ? std::vector<QVLogFileInfo>() : m_manager->sortedLogFileInfos();
    if (!infos.empty() && !infos.front().isArchived) {
        const auto& newest = infos.front();
        double age = now.timeIntervalSince(newest.creationDate);
        if ((maximum > 0 && newest.size >= maximum) || (frequency > 0 && age >= frequency)) {
            m_manager->setArchived(newest.path, true);
            m_manager->didArchiveLogFile(newest.path);
        } else {
            chosen = newest; // left unfinished by an earlier run: go on writing it
        }
    }
    if (!chosen) {
        auto made = m_manager->createNewLogFile();
        if (!made)
            return false;
        chosen = QVLogFileInfo { *made, now, 0, false };
    }
    if (!m_state->sink->open(chosen->path, chosen->size))
        return false;
    {
        std::lock_guard guard(m_state->pathLock);
        m_state->current = chosen->path;
    }
    // Makes blocks queued by timers of earlier files stale, since they compare this number before
    // rolling.
    ++m_state->generation;
    scheduleAgeRoll(now.timeIntervalSince(chosen->creationDate));
    return true;
}

void QVFileLogger::scheduleAgeRoll(double age)
{
    double frequency = m_rollingFrequency;
    if (frequency <= 0)
        return;
    if (m_state->ageToken)
        m_clock->cancel(m_state->ageToken);
    // Counts from the file's creation, not from its opening: with a frequency of 86400 seconds, a
    // file resumed at age 21600 rolls after 64800.
    double remaining = std::max(0.0, frequency - age);
    std::weak_ptr<QVFileLogger> weak = weak_from_this();
    std::uint64_t generation = m_state->generation;
    auto framework = m_framework;
    m_state->ageToken = m_clock->scheduleAfter(platform::dispatch::seconds(remaining), [weak, generation, framework] {
        framework->enqueue([weak, generation] {
            auto self = weak.lock();
            // The file may have been rolled by size while this block waited in the queue; without
            // the generation test its successor would be rolled far too early.
            if (self && self->m_state->sink->isOpen() && self->m_state->generation == generation)
                self->roll();
        });
    });
}

void QVFileLogger::roll()
{
    if (!m_state->sink->isOpen())
        return;
    m_state->logger->flush();
    m_state->sink->close();
    if (m_state->ageToken) {
        m_clock->cancel(m_state->ageToken);
        m_state->ageToken = 0;
    }
    std::filesystem::path rolled;
    {
        std::lock_guard guard(m_state->pathLock);
        // An open sink implies a current path, because openCurrentFile sets it right after opening
        // the sink, so the optional has a value here.
        rolled = *m_state->current;
        m_state->current.reset();
    }
    m_state->rolled = true;
    // The manager is told only once the file is closed and no longer reported as current.
    m_manager->setArchived(rolled, true);
    m_manager->didRollAndArchiveLogFile(rolled);
}

void QVFileLogger::logMessage(const QVLogMessage& message)
{
    // The plain formatter changes nothing, so its line is written without a copy.
    std::optional<std::string> text;
    bool plain = dynamic_cast<QVSimpleLogFormatter*>(logFormatter().get()) != nullptr;
    if (!plain) {
        // A formatter that returns nothing suppresses the message, and this happens before any
        // file is opened for it.
        text = formatted(message);
        if (!text)
            return;
    }
    // A view into either the message or `text`, both of which outlive the write.
    std::string_view line = plain ? message.message : std::string_view(*text);
    if (!m_state->sink->isOpen() && !openCurrentFile())
        return;
    m_state->logger->log(spdlog::level::info, spdlog::string_view_t(line.data(), line.size()));
    std::uint64_t maximum = m_maximumFileSize;
    // Tested after the write, so a line is never split and a file can end above the maximum: at 90
    // of 100 bytes, a 20-byte line and its line feed bring it to 111, and then it rolls.
    if (maximum > 0 && m_state->sink->size() >= maximum)
        roll();
}

void QVFileLogger::flush()
{
    m_state->logger->flush();
}

// The roll waits its turn behind messages already queued, so they still land in the old file. The
// completion goes to the main queue even if the logger is gone or had no file open.
void QVFileLogger::rollLogFileWithCompletionBlock(std::function<void()> completion)
{
    std::weak_ptr<QVFileLogger> weak = weak_from_this();
    m_framework->enqueue([weak, completion = std::move(completion)] {
        if (auto self = weak.lock())
            self->roll();
        if (completion)
            platform::dispatch::mainQueue()->async(completion);
    });
}
