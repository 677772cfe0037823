/*
 * Stores error and crash reports as JSON files in one folder and detects that the previous run did
 * not finish. start() writes a session file and finishRun() removes it, so a session file found at
 * the next start means the run between ended early. A fatal signal or std::terminate adds a small
 * crash note with the reason, which the next start merges into a crash report. Error reports are
 * written at once, with the latest log lines. Both kinds share one limit on how many files are
 * kept.
 */
#include <platform/system/crash_report_sink.h>

#include <platform/base/log_sink.h>
#include <platform/dispatch/queue.h>
#include <platform/foundation/base64.h>
#include <platform/foundation/files.h>
#include <platform/foundation/json_text.h>
#include <platform/foundation/uuid.h>

#include <json/reader.h>
#include <json/writer.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstring>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <unistd.h>

namespace platform::system {

namespace pf = platform::foundation;

namespace {

constexpr const char* kSessionFile = "session.json";
constexpr const char* kCrashNoteFile = "crash-note.json";
constexpr std::size_t kLogLinesKept = 200;

// Converts recursively, with losses where JSON has no matching type: data becomes base64 text, a
// date becomes seconds since 1970, and an infinite or NaN number becomes null.
Json::Value jsonOfProperty(const pf::PropertyValue& value)
{
    switch (value.kind()) {
    case pf::PropertyValue::Kind::Null: return Json::Value(Json::nullValue);
    case pf::PropertyValue::Kind::Boolean: return Json::Value(*value.boolean());
    case pf::PropertyValue::Kind::Integer: return Json::Value(static_cast<Json::Int64>(*value.integer()));
    case pf::PropertyValue::Kind::Real: return std::isfinite(*value.real()) ? Json::Value(*value.real()) : Json::Value(Json::nullValue);
    case pf::PropertyValue::Kind::String: return Json::Value(*value.string());
    case pf::PropertyValue::Kind::Data: return Json::Value(pf::base64Encode(*value.data()));
    case pf::PropertyValue::Kind::Date: return Json::Value(value.date()->timeIntervalSince1970());
    case pf::PropertyValue::Kind::Array: {
        Json::Value array(Json::arrayValue);
        for (const auto& element : *value.array())
            array.append(jsonOfProperty(element));
        return array;
    }
    case pf::PropertyValue::Kind::Dictionary: {
        Json::Value object(Json::objectValue);
        for (const auto& [key, element] : *value.dictionary())
            object[key] = jsonOfProperty(element);
        return object;
    }
    }
    return Json::Value(Json::nullValue);
}

Json::Value jsonOfError(const Error& error, int depth = 0)
{
    Json::Value object(Json::objectValue);
    object["domain"] = error.domain();
    object["code"] = static_cast<Json::Int64>(error.code());
    Json::Value info(Json::objectValue);
    for (const auto& [key, value] : error.userInfo()) {
        // Nested errors are written as objects down to depth 8; below that they are only described
        // as text, which bounds the recursion for a very long chain.
        if (auto nested = std::get_if<std::shared_ptr<const Error>>(&value); nested && *nested && depth < 8)
            info[key] = jsonOfError(**nested, depth + 1);
        else
            info[key] = base::describeErrorValue(value);
    }
    object["userInfo"] = std::move(info);
    return object;
}

std::string writeJSON(const Json::Value& json)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, json);
}

// Answers none for a missing file, for text that does not parse and for JSON that is not an
// object, so callers can look up members by name without checking the type first.
std::optional<Json::Value> readJSON(const std::filesystem::path& path)
{
    auto text = pf::readTextFile(path);
    if (!text)
        return std::nullopt;
    Json::Value root;
    if (!pf::readJSONText(*text, root) || !root.isObject())
        return std::nullopt;
    return root;
}

// What the crash handlers write with, set up before any crash can happen.
struct CrashNote {
    char path[4096] = {};
    char prefix[256] = {};
    // True while path and prefix are complete and no crash has been noted. Whoever exchanges it to
    // false first owns the note, so two crashing threads do not both write it.
    std::atomic<bool> armed { false };
};

CrashNote& crashNote()
{
    // Built on first use, which has to be in armHandlers and not in a signal handler, where
    // running the initialization would not be safe.
    static CrashNote note;
    return note;
}

void writeAll(int fd, const char* text, std::size_t length)
{
    // A short write continues where it stopped; an error gives up. A note left incomplete does not
    // parse at the next start, and the report then keeps its general reason.
    while (length > 0) {
        ssize_t n = ::write(fd, text, length);
        if (n <= 0)
            return;
        text += n;
        length -= static_cast<std::size_t>(n);
    }
}

// Only async-signal-safe calls: open, write, close, and the default action re-raised.
void onFatalSignal(int signal)
{
    CrashNote& note = crashNote();
    if (note.armed.exchange(false)) {
        int fd = ::open(note.path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // The prefix already holds the opening of the JSON object up to the quote that starts
            // the reason, so only the reason and the closing remain. For signal 11 the note reads
            // {"identifier":"...","reason":"signal 11"}.
            writeAll(fd, note.prefix, std::strlen(note.prefix));
            char digits[16];
            int length = 0;
            int value = signal;
            do {
                // Formats the number by hand because the printf family is not async-signal-safe.
                // Digits come out lowest first and are therefore written backwards below.
                digits[length++] = static_cast<char>('0' + value % 10);
                value /= 10;
            } while (value > 0 && length < 15);
            writeAll(fd, "signal ", 7);
            while (length > 0)
                writeAll(fd, &digits[--length], 1);
            writeAll(fd, "\"}\n", 3);
            ::close(fd);
        }
    }
    // With the default action restored, the raised signal ends the process as it would have
    // without this handler, so the parent still sees which signal it was.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

std::terminate_handler previousTerminate = nullptr;

// Runs as ordinary code rather than in a signal handler, so it may allocate and use the JSON
// writer. It claims the note before the abort that follows: the SIGABRT handler then finds it
// disarmed and leaves this more precise reason in place.
void onTerminate()
{
    CrashNote& note = crashNote();
    if (note.armed.exchange(false)) {
        std::string reason = "uncaught exception";
        if (auto current = std::current_exception()) {
            // Rethrowing is the way to look inside the current exception. Only types derived from
            // std::exception add their text; others keep the bare "uncaught exception".
            try {
                std::rethrow_exception(current);
            } catch (const std::exception& e) {
                reason += std::string(": ") + e.what();
            } catch (...) {
            }
        }
        Json::Value tail(reason);
        // The writer escapes the reason and puts it in quotes. Its opening quote is cut off
        // because the prefix already ends with one, while its closing quote stays, so only the
        // brace is added.
        std::string text = std::string(note.prefix) + Json::writeString(Json::StreamWriterBuilder(), tail).substr(1) + "}\n";
        int fd = ::open(note.path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            writeAll(fd, text.data(), text.size());
            ::close(fd);
        }
    }
    if (previousTerminate)
        previousTerminate();
    std::abort();
}

class FileCrashReportSink final : public CrashReportSink, public std::enable_shared_from_this<FileCrashReportSink> {
public:
    FileCrashReportSink(std::filesystem::path folder, bool catchCrashes) : m_folder(std::move(folder)), m_catchCrashes(catchCrashes) {}

    void setDelegate(std::weak_ptr<CrashReportSinkDelegate> delegate) override
    {
        std::lock_guard guard(m_lock);
        m_delegate = std::move(delegate);
    }

    // Set the delegate and the user ID before this call: a report found here is handed only to the
    // delegate known now and carries the user ID known now. The report stays available through
    // reportOfPreviousRun even without a delegate.
    void start() override
    {
        if (auto made = pf::createDirectory(m_folder); !made)
            base::logMessage(base::LogLevel::Error, "crash reports: cannot make " + m_folder.string());
        // Has to come before the new session file is written, since that file takes the place of
        // the one that tells of the previous run.
        std::optional<CrashReport> previous = findPreviousRun();
        m_session = pf::uuidString();
        Json::Value session(Json::objectValue);
        session["identifier"] = m_session;
        session["start"] = pf::Date::now().timeIntervalSince1970();
        session["pid"] = static_cast<Json::Int64>(::getpid());
        (void)pf::writeFileAtomically(m_folder / kSessionFile, writeJSON(session));
        // Needs m_session, which becomes part of the note's prefix and ties the note to this run.
        if (m_catchCrashes)
            armHandlers();

        std::shared_ptr<CrashReportSinkDelegate> delegate;
        {
            std::lock_guard guard(m_lock);
            m_previous = previous;
            delegate = m_delegate.lock();
        }
        if (previous && delegate) {
            auto reportFile = reportPath(previous->identifier + "-crash");
            // The block holds the delegate strongly and the answer holds only the file's path, so
            // neither depends on the sink still being there. Answering false deletes the report;
            // no answer keeps it.
            platform::dispatch::globalQueue()->async([delegate, report = *previous, reportFile] {
                delegate->crashReportSinkDidFindReportOfPreviousRun(report, [reportFile](bool keep) {
                    if (!keep)
                        (void)pf::removeItem(reportFile);
                });
            });
        }
    }

    void setUserID(std::string userID) override
    {
        std::lock_guard guard(m_lock);
        m_userID = std::move(userID);
    }

    void recordError(const Error& error, const std::optional<pf::PropertyDictionary>& additionalInfo) override
    {
        Json::Value report(Json::objectValue);
        std::string identifier = pf::uuidString();
        report["kind"] = "error";
        report["error"] = jsonOfError(error);
        if (additionalInfo)
            report["additionalInfo"] = jsonOfProperty(*additionalInfo);
        {
            std::lock_guard guard(m_lock);
            // A record that repeats (the same error with the same facts) is reported once a run.
            if (!m_recorded.insert(writeJSON(report)).second)
                return;
            // Identifier, date, session, user and log are added only after the check for repeats.
            // Included earlier, they would make each record unique and no repeat would be found.
            report["identifier"] = identifier;
            report["date"] = pf::Date::now().timeIntervalSince1970();
            report["session"] = m_session;
            report["userID"] = m_userID;
            Json::Value log(Json::arrayValue);
            for (const auto& line : m_lines)
                log.append(line);
            report["log"] = std::move(log);
        }
        // Files are written after the lock is released, so slow storage does not hold up
        // appendLogLine. A failed write is logged but not retried, and the same record stays
        // marked as reported.
        if (auto written = pf::writeFileAtomically(reportPath(identifier), writeJSON(report)); !written)
            base::logMessage(base::LogLevel::Error, "crash reports: cannot write a report: " + written.error().description());
        pruneReports();
    }

    void appendLogLine(std::string line) override
    {
        std::lock_guard guard(m_lock);
        m_lines.push_back(std::move(line));
        if (m_lines.size() > kLogLinesKept)
            m_lines.pop_front();
    }

    std::optional<CrashReport> reportOfPreviousRun() const override
    {
        std::lock_guard guard(m_lock);
        return m_previous;
    }

    void finishRun() override
    {
        // Disarmed first, so a crash later in the shutdown leaves no note. Removing the session
        // file is what marks the run as finished.
        if (m_catchCrashes)
            crashNote().armed = false;
        (void)pf::removeItem(m_folder / kSessionFile);
    }

private:
    // Keeps the newest kCrashReportsKept reports, by the date each report records (file times
    // are too coarse to order reports written in one moment).
    void pruneReports()
    {
        // A lock of its own keeps two threads from pruning at the same time without blocking the
        // log or the recording of errors.
        std::lock_guard guard(m_pruneLock);
        std::vector<std::pair<double, std::string>> reports;
        for (const auto& name : pf::contentsOfDirectory(m_folder).valueOr({})) {
            if (!name.starts_with("report-") || !name.ends_with(".json"))
                continue;
            double date = 0;
            if (auto json = readJSON(m_folder / name)) {
                // The two kinds of report store their date under different names. A file without a
                // usable date falls back to its modification time; if that fails too, it stays at
                // 0 and counts as the oldest.
                const auto& recorded = (*json)[(*json)["kind"].asString() == "crash" ? "creationDate" : "date"];
                if (recorded.isNumeric())
                    date = recorded.asDouble();
            }
            if (date == 0) {
                if (auto attributes = pf::attributesOfItem(m_folder / name))
                    date = attributes->modificationDate.timeIntervalSince1970();
            }
            reports.emplace_back(date, name);
        }
        if (reports.size() <= kCrashReportsKept)
            return;
        std::sort(reports.begin(), reports.end());
        // Sorted oldest first, so the front goes. If the limit were 10, 12 reports would lose
        // those at 0 and 1, and the loop would stop at 2 because 2 + 10 is not below 12.
        for (std::size_t i = 0; i + kCrashReportsKept < reports.size(); ++i)
            (void)pf::removeItem(m_folder / reports[i].second);
    }

    std::filesystem::path reportPath(const std::string& identifier) const { return m_folder / ("report-" + identifier + ".json"); }

    // Turns a leftover session file into a stored crash report, or answers none when there is none
    // to read. The report is written before the note and session file are removed: a process that
    // dies in between finds the session again and writes to the same file name.
    std::optional<CrashReport> findPreviousRun()
    {
        auto session = readJSON(m_folder / kSessionFile);
        if (!session)
            return std::nullopt;
        CrashReport report;
        report.identifier = (*session)["identifier"].isString() ? (*session)["identifier"].asString() : pf::uuidString();
        // The identifier names a file below; anything but a UUID's characters is replaced.
        for (char& c : report.identifier) {
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-')
                c = '_';
        }
        report.creationDate = pf::Date::now();
        // Stays the reason when no handler could write a note, for example when the process was
        // killed with SIGKILL or catching crashes was off.
        report.reason = "the run ended without finishing";
        auto sessionAttributes = pf::attributesOfItem(m_folder / kSessionFile);
        report.crashDate = sessionAttributes ? sessionAttributes->modificationDate : report.creationDate;
        // A note counts only if it names the same session; one left over from another run is
        // ignored.
        if (auto note = readJSON(m_folder / kCrashNoteFile); note && (*note)["identifier"].asString() == (*session)["identifier"].asString()) {
            if ((*note)["reason"].isString())
                report.reason = (*note)["reason"].asString();
            if (auto noteAttributes = pf::attributesOfItem(m_folder / kCrashNoteFile))
                report.crashDate = noteAttributes->modificationDate;
        }
        {
            std::lock_guard guard(m_lock);
            report.userID = m_userID;
        }
        Json::Value json(Json::objectValue);
        json["kind"] = "crash";
        json["identifier"] = report.identifier;
        json["crashDate"] = report.crashDate.timeIntervalSince1970();
        json["creationDate"] = report.creationDate.timeIntervalSince1970();
        json["reason"] = report.reason;
        json["userID"] = report.userID;
        (void)pf::writeFileAtomically(reportPath(report.identifier + "-crash"), writeJSON(json));
        pruneReports();
        (void)pf::removeItem(m_folder / kCrashNoteFile);
        (void)pf::removeItem(m_folder / kSessionFile);
        return report;
    }

    void armHandlers()
    {
        CrashNote& note = crashNote();
        std::string path = (m_folder / kCrashNoteFile).string();
        std::string prefix = "{\"identifier\":\"" + m_session + "\",\"reason\":\"";
        // Both must fit with their closing zero byte, because the signal handler uses these fixed
        // buffers and cannot allocate. Otherwise nothing is armed here.
        if (path.size() >= sizeof note.path || prefix.size() >= sizeof note.prefix)
            return;
        // Disarmed while the buffers change, so a crash in the middle does not use a half-copied
        // path or prefix.
        note.armed = false;
        std::memcpy(note.path, path.c_str(), path.size() + 1);
        std::memcpy(note.prefix, prefix.c_str(), prefix.size() + 1);
        note.armed = true;
        // Handlers belong to the process, so they are installed once even with several sinks.
        // Installing again would make previousTerminate point to onTerminate itself, which would
        // then call itself without end.
        static std::once_flag installed;
        std::call_once(installed, [] {
            for (int signal : { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT })
                std::signal(signal, onFatalSignal);
            previousTerminate = std::set_terminate(onTerminate);
        });
    }

    const std::filesystem::path m_folder;
    const bool m_catchCrashes;
    mutable std::mutex m_lock;
    std::mutex m_pruneLock;
    // The JSON text of records already reported, compared as a whole; it lasts as long as the
    // sink.
    std::set<std::string> m_recorded;
    std::weak_ptr<CrashReportSinkDelegate> m_delegate;
    std::optional<CrashReport> m_previous;
    std::string m_session;
    std::string m_userID;
    std::deque<std::string> m_lines;
};

} // namespace

std::shared_ptr<CrashReportSink> fileCrashReportSink(std::filesystem::path folder, bool catchCrashes)
{
    return std::make_shared<FileCrashReportSink>(std::move(folder), catchCrashes);
}

} // namespace platform::system
