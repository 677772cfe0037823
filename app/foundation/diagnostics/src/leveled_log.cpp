#include <app/foundation/diagnostics/leveled_log.h>

#include <app/foundation/diagnostics/secret_redactor.h>

#include <platform/base/log_sink.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <vector>
#include <pthread.h>

std::optional<std::string> QVLeveledLogger::formatted(const QVLogMessage& message) const
{
    if (m_formatter)
        return m_formatter->formatLogMessage(message);
    return std::string(message.message);
}

std::optional<std::string> QVLogFormatterLine::formatLogMessage(const QVLogMessage& message)
{
    const char* letter = "V";
    switch (message.flag) {
    case QVLogFlagError: letter = "E"; break;
    case QVLogFlagWarning: letter = "W"; break;
    case QVLogFlagInfo: letter = "I"; break;
    case QVLogFlagDebug: letter = "D"; break;
    default: break;
    }
    std::string file = std::filesystem::path(message.file).filename().string();
    return std::string("[") + letter + "][" + file + " " + std::string(message.function) + "][" + std::to_string(message.line) + "]: "
        + std::string(message.message);
}

struct LeveledLog::State {
    struct Registration {
        std::shared_ptr<QVLeveledLogger> logger;
        unsigned mask;
        bool wrote = false; // received a message in the batch under way
    };
    // Messages of one batch share one text buffer, so handing a line over costs no
    // allocation of its own and the writing thread frees nothing the logging thread made.
    struct Entry {
        std::size_t block = 0; // 0: a message; otherwise 1 + the index of a block
        unsigned level = 0;
        unsigned flag = 0;
        int line = 0;
        platform::foundation::Date timestamp;
        std::size_t message = 0, messageLength = 0, file = 0, fileLength = 0, function = 0, functionLength = 0;
    };
    struct Batch {
        std::string text;
        std::vector<Entry> entries;
        std::vector<std::function<void()>> blocks;
        // The loggers as they were when the batch's first entry came, once they changed
        // while it waited: a logger gets the messages handed over while it is registered.
        std::optional<std::vector<Registration>> registrations;
        bool empty() const { return entries.empty(); }
        void clear()
        {
            text.clear();
            entries.clear();
            blocks.clear();
            registrations.reset();
        }
    };

    mutable std::mutex lock;
    std::condition_variable wake;
    Batch pending;
    // How long the worker lets lines gather after each batch before it may be woken again.
    static constexpr std::chrono::microseconds kGatherTime { 1000 };
    bool idle = true; // the worker waits for work: only then is a wake-up needed
    bool stopping = false;
    std::vector<Registration> loggers;
    std::thread worker;
    std::thread::id workerID;

    void run()
    {
        Batch batch;
        std::vector<Registration> targets;
        while (true) {
            {
                std::unique_lock guard(lock);
                idle = true;
                wake.wait(guard, [&] { return !pending.empty() || stopping; });
                if (pending.empty() && stopping)
                    return;
                idle = false;
                std::swap(batch, pending);
                targets = batch.registrations ? std::move(*batch.registrations) : loggers;
            }
            for (const auto& entry : batch.entries) {
                if (entry.block == 0) {
                    QVLogMessage message { std::string_view(batch.text).substr(entry.message, entry.messageLength), entry.level, entry.flag,
                        std::string_view(batch.text).substr(entry.file, entry.fileLength),
                        std::string_view(batch.text).substr(entry.function, entry.functionLength), entry.line, entry.timestamp };
                    for (auto& target : targets) {
                        if (target.mask & message.flag) {
                            target.logger->logMessage(message);
                            target.wrote = true;
                        }
                    }
                } else {
                    batch.blocks[entry.block - 1]();
                    // A block may change the registrations (a logger added from the queue).
                    for (auto& target : targets) {
                        if (target.wrote)
                            target.logger->flush();
                    }
                    std::lock_guard guard(lock);
                    targets = loggers;
                }
            }
            batch.clear(); // keeps its capacity for the next swap
            // Nothing more is waiting: what was written goes to disk now.
            for (auto& target : targets) {
                if (target.wrote)
                    target.logger->flush();
                target.wrote = false;
            }
            // Then a short pause in which loggers do not wake this thread: lines of a burst
            // gather into one batch and one write instead of a wake-up and a write each time
            // this thread catches up, which cost the logging thread more the slower it was.
            // The first line after a quiet spell still wakes it at once; a block (a flush
            // waiting, a roll) ends the pause.
            std::unique_lock guard(lock);
            wake.wait_for(guard, kGatherTime, [&] { return stopping || !pending.blocks.empty(); });
        }
    }

    void wakeIfIdle(bool notify)
    {
        if (notify)
            wake.notify_one();
    }

    void pushMessage(unsigned level, unsigned flag, std::string_view message, std::string_view file, std::string_view function, int line,
        platform::foundation::Date timestamp)
    {
        bool notify = false;
        {
            std::lock_guard guard(lock);
            Entry entry;
            entry.level = level;
            entry.flag = flag;
            entry.line = line;
            entry.timestamp = timestamp;
            auto append = [&](std::string_view text, std::size_t& offset, std::size_t& length) {
                offset = pending.text.size();
                length = text.size();
                pending.text.append(text);
            };
            append(message, entry.message, entry.messageLength);
            append(file, entry.file, entry.fileLength);
            append(function, entry.function, entry.functionLength);
            pending.entries.push_back(entry);
            notify = idle;
            idle = false;
        }
        wakeIfIdle(notify);
    }

    // Under the lock, before the loggers change: the messages waiting keep the loggers they
    // were handed to, and a step in the batch where the change takes effect ends the
    // worker's pause, so they are delivered promptly.
    void registrationsWillChange()
    {
        if (pending.empty())
            return;
        if (!pending.registrations)
            pending.registrations = loggers;
        pending.blocks.push_back([] {});
        Entry entry;
        entry.block = pending.blocks.size();
        pending.entries.push_back(entry);
    }

    void pushBlock(std::function<void()> block)
    {
        {
            std::lock_guard guard(lock);
            pending.blocks.push_back(std::move(block));
            Entry entry;
            entry.block = pending.blocks.size();
            pending.entries.push_back(entry);
            idle = false;
        }
        // Also during the worker's gathering pause: a block may be waited for.
        wake.notify_one();
    }
};

LeveledLog::LeveledLog() : m_state(std::make_shared<State>())
{
    m_state->worker = std::thread([state = m_state] {
        pthread_setname_np(pthread_self(), "log-writer");
        state->run();
    });
    m_state->workerID = m_state->worker.get_id();
}

LeveledLog::~LeveledLog()
{
    {
        std::lock_guard guard(m_state->lock);
        m_state->stopping = true;
    }
    m_state->wake.notify_one();
    if (m_state->worker.get_id() == std::this_thread::get_id())
        m_state->worker.detach();
    else
        m_state->worker.join();
}

std::shared_ptr<LeveledLog> LeveledLog::create()
{
    return std::shared_ptr<LeveledLog>(new LeveledLog());
}

std::shared_ptr<LeveledLog> LeveledLog::shared()
{
    static const auto log = create();
    return log;
}

void LeveledLog::addLogger(std::shared_ptr<QVLeveledLogger> logger, unsigned mask)
{
    {
        std::lock_guard guard(m_state->lock);
        for (const auto& r : m_state->loggers) {
            if (r.logger == logger && r.mask == mask)
                return;
        }
        m_state->registrationsWillChange();
        m_state->loggers.push_back({ std::move(logger), mask, false });
    }
    m_state->wake.notify_one();
}

void LeveledLog::removeLogger(const std::shared_ptr<QVLeveledLogger>& logger)
{
    {
        std::lock_guard guard(m_state->lock);
        m_state->registrationsWillChange();
        std::erase_if(m_state->loggers, [&](const auto& r) { return r.logger == logger; });
    }
    m_state->wake.notify_one();
}

bool LeveledLog::hasLogger(const std::shared_ptr<QVLeveledLogger>& logger, unsigned mask) const
{
    std::lock_guard guard(m_state->lock);
    for (const auto& r : m_state->loggers) {
        if (r.logger == logger && r.mask == mask)
            return true;
    }
    return false;
}

void LeveledLog::log(bool asynchronous, unsigned level, unsigned flag, std::string_view message, std::string_view file,
    std::string_view function, int line)
{
    m_state->pushMessage(level, flag, message, file, function, line, platform::foundation::Date::now());
    // From inside a logger a synchronous message is delivered behind the current batch
    // rather than waited for, which would deadlock.
    if (!asynchronous && !isCurrent())
        flush();
}

void LeveledLog::enqueue(std::function<void()> block)
{
    m_state->pushBlock(std::move(block));
}

void LeveledLog::flush()
{
    if (isCurrent())
        return;
    std::promise<void> done;
    auto future = done.get_future();
    std::weak_ptr<State> weak = m_state;
    enqueue([&done, weak] {
        if (auto state = weak.lock()) {
            std::vector<State::Registration> targets;
            {
                std::lock_guard guard(state->lock);
                targets = state->loggers;
            }
            for (const auto& t : targets)
                t.logger->flush();
        }
        done.set_value();
    });
    future.wait();
}

bool LeveledLog::isCurrent() const
{
    return std::this_thread::get_id() == m_state->workerID;
}

void LeveledLog::installAsPlatformLogSink()
{
    std::weak_ptr<State> weak = m_state;
    LeveledLog* self = this;
    platform::base::setLogSink([weak, self](platform::base::LogLevel level, std::string_view message) {
        if (!weak.lock())
            return;
        unsigned flag = QVLogFlagInfo;
        switch (level) {
        case platform::base::LogLevel::Debug: flag = QVLogFlagDebug; break;
        case platform::base::LogLevel::Info: flag = QVLogFlagInfo; break;
        case platform::base::LogLevel::Warning: flag = QVLogFlagWarning; break;
        case platform::base::LogLevel::Error: flag = QVLogFlagError; break;
        }
        // Messages from below (network errors among them) may quote headers or queries.
        self->log(flag != QVLogFlagError, flag, flag, qv_redactSecrets(message));
    });
}
