#include <app/library/pending_change_file.h>

#include <app/foundation/values/json_writer.h>

#include <platform/base/log_sink.h>
#include <platform/foundation/base64.h>
#include <platform/foundation/errors.h>
#include <platform/foundation/files.h>
#include <platform/foundation/text.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using platform::base::LogLevel;
using platform::base::logMessage;
namespace pf = platform::foundation;

// Named, for the other files a unity batch puts beside this one.
namespace {
namespace pending_form {

constexpr int kFileVersion = 2;
constexpr const char* kRecordsKey = "records";
constexpr const char* kVersionKey = "version";
// The writer's own opening: a file cut short after it still gives the records before the cut.
constexpr std::string_view kWrittenOpening = "{\"records\":[";
// Begins a text written as the Base64 of its bytes.
const std::string kBytesMark(1, '\0');

bool needsBytes(const std::string& text)
{
    return text.starts_with(kBytesMark) || !pf::isValidUTF8(text);
}

std::string writtenText(const std::string& text)
{
    return needsBytes(text) ? kBytesMark + pf::base64Encode(std::string_view(text)) : text;
}

// The text as given; none for one this writer cannot have written.
std::optional<std::string> readText(const std::string& written)
{
    if (!written.starts_with(kBytesMark))
        return pf::isValidUTF8(written) ? std::optional<std::string>(written) : std::nullopt;
    auto base64 = std::string_view(written).substr(kBytesMark.size());
    auto bytes = pf::base64Decode(base64);
    // Only the writer's own spelling: anything else is damage, not a text.
    if (!bytes || pf::base64Encode(*bytes) != base64)
        return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

Json::Value writtenForm(const Json::Value& value)
{
    switch (value.type()) {
    case Json::stringValue: return Json::Value(writtenText(value.asString()));
    case Json::arrayValue: {
        Json::Value array(Json::arrayValue);
        for (const auto& element : value)
            array.append(writtenForm(element));
        return array;
    }
    case Json::objectValue: {
        Json::Value object(Json::objectValue);
        for (auto it = value.begin(); it != value.end(); ++it)
            object[writtenText(it.name())] = writtenForm(*it);
        return object;
    }
    default: return value;
    }
}

std::optional<Json::Value> readForm(const Json::Value& value)
{
    switch (value.type()) {
    case Json::stringValue: {
        auto text = readText(value.asString());
        return text ? std::optional<Json::Value>(Json::Value(*text)) : std::nullopt;
    }
    case Json::arrayValue: {
        Json::Value array(Json::arrayValue);
        for (const auto& element : value) {
            auto read = readForm(element);
            if (!read)
                return std::nullopt;
            array.append(std::move(*read));
        }
        return array;
    }
    case Json::objectValue: {
        Json::Value object(Json::objectValue);
        for (auto it = value.begin(); it != value.end(); ++it) {
            auto key = readText(it.name());
            auto read = key ? readForm(*it) : std::nullopt;
            if (!read)
                return std::nullopt;
            object[*key] = std::move(*read);
        }
        return object;
    }
    default: return value;
    }
}

// The whole elements of the array whose "[" stands at `open`, up to the first one cut short
// (or the array's end). Each is the text of one value, to be read on its own.
std::vector<std::string_view> wholeElements(std::string_view text, std::size_t open)
{
    std::vector<std::string_view> elements;
    std::size_t i = open + 1;
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    for (;;) {
        while (i < text.size() && isSpace(text[i]))
            ++i;
        if (i >= text.size() || text[i] == ']')
            return elements;
        std::size_t start = i;
        int depth = 0;
        bool inText = false;
        for (; i < text.size(); ++i) {
            char c = text[i];
            if (inText) {
                if (c == '\\')
                    ++i;
                else if (c == '"')
                    inText = false;
            } else if (c == '"') {
                inText = true;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (depth == 0)
                    break;
                --depth;
            } else if (c == ',' && depth == 0) {
                break;
            }
        }
        if (inText || depth > 0 || i > text.size())
            return elements;
        elements.push_back(text.substr(start, std::min(i, text.size()) - start));
        if (i >= text.size() || text[i] != ',')
            return elements;
        ++i;
    }
}

struct TakenIn {
    enum class State { Read, Unreadable, Damaged } state = State::Read;
    Json::Value records { Json::arrayValue }; // for a damaged file, those that still read
    std::string reason;
};

TakenIn damaged(std::string reason, Json::Value records = Json::Value(Json::arrayValue))
{
    return { TakenIn::State::Damaged, std::move(records), std::move(reason) };
}

// The records of the file's bytes as the writer wrote them (`legacy`: a bare array of raw
// texts); false when any of them does not read.
bool takeRecords(const Json::Value& written, bool legacy, Json::Value& records)
{
    bool whole = true;
    for (const auto& record : written) {
        auto read = legacy ? std::optional<Json::Value>(record) : readForm(record);
        if (read)
            records.append(std::move(*read));
        else
            whole = false;
    }
    return whole;
}

// The records still to be had from a text that does not read whole: the whole elements of
// its records' array before the damage.
Json::Value recordsBeforeDamage(std::string_view text)
{
    Json::Value records(Json::arrayValue);
    auto start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos)
        return records;
    bool legacy = text[start] == '[';
    if (!legacy && text.substr(start, kWrittenOpening.size()) != kWrittenOpening)
        return records;
    auto open = legacy ? start : start + kWrittenOpening.size() - 1;
    for (auto element : wholeElements(text, open)) {
        auto json = qv_JSONObjectWithData(element);
        if (!json)
            continue;
        Json::Value one(Json::arrayValue);
        one.append(std::move(*json));
        (void)takeRecords(one, legacy, records);
    }
    return records;
}

TakenIn takeIn(const std::filesystem::path& file)
{
    auto bytes = pf::readFile(file);
    if (!bytes) {
        if (bytes.error().matches(pf::kFileErrorDomain, pf::kFileErrorNoSuchFile))
            return {};
        return { TakenIn::State::Unreadable, Json::Value(Json::arrayValue), bytes.error().description() };
    }
    // Made before its first bytes and never written: nothing was noted in it.
    if (bytes->empty())
        return {};
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    auto json = qv_JSONObjectWithData(text);
    if (!json)
        return damaged("it does not read as JSON: " + json.error().description(), recordsBeforeDamage(text));
    TakenIn taken;
    if (json->isArray()) {
        // An earlier program's file: its texts stand as they were given, bytes and all.
        (void)takeRecords(*json, true, taken.records);
        return taken;
    }
    if (!json->isObject() || !json->isMember(kVersionKey))
        return damaged("it holds no records");
    const auto& version = (*json)[kVersionKey];
    if (!version.isInt64() || version.asInt64() != kFileVersion)
        return damaged("it is of another version (" + qv_compactJSONString(version) + ")");
    const auto& records = (*json)[kRecordsKey];
    if (json->size() != 2 || !records.isArray())
        return damaged("it holds no records");
    if (!takeRecords(records, false, taken.records))
        return damaged("some of its records do not read", std::move(taken.records));
    return taken;
}

// Keeps the file for whoever wants to look, beside what earlier failures kept.
bool setAside(const std::filesystem::path& file, const char* suffix, const std::string& reason)
{
    auto aside = file;
    aside += suffix;
    auto kept = pf::moveItemToFreeName(file, aside);
    if (!kept) {
        logMessage(LogLevel::Error, "couldn't keep " + file.string() + " aside (" + reason + "): " + kept.error().description());
        return false;
    }
    logMessage(LogLevel::Warning, "kept " + file.string() + " aside as " + kept->string() + ": " + reason);
    return true;
}

} // namespace pending_form
} // namespace

QVPendingChangeFile::QVPendingChangeFile(std::shared_ptr<QVPathLocatorProtocol> pathLocator, std::string fileName)
    : m_pathLocator(std::move(pathLocator))
    , m_fileName(std::move(fileName))
{
}

std::optional<std::filesystem::path> QVPendingChangeFile::path() const
{
    auto root = m_pathLocator->storageRootFolderURLForCurrentUser();
    auto file = root ? root->filePath() : std::nullopt;
    if (!file)
        return std::nullopt;
    auto content = file->lexically_normal();
    if (!content.has_filename())
        content = content.parent_path();
    return content.parent_path() / "pending" / m_fileName;
}

Json::Value QVPendingChangeFile::read() const
{
    std::lock_guard guard(m_lock);
    auto file = path();
    if (!file)
        return Json::Value(Json::arrayValue);
    auto taken = pending_form::takeIn(*file);
    switch (taken.state) {
    case pending_form::TakenIn::State::Read: break;
    case pending_form::TakenIn::State::Unreadable:
        // Not known to be damaged: it is read again next time, and a write keeps it aside first.
        logMessage(LogLevel::Warning, "couldn't read " + file->string() + ": " + taken.reason);
        break;
    case pending_form::TakenIn::State::Damaged:
        if (!pending_form::setAside(*file, ".corrupt", taken.reason))
            return Json::Value(Json::arrayValue);
        // What still reads goes on at once, whoever reads next.
        if (!taken.records.empty())
            (void)writeLocked(*file, taken.records);
        break;
    }
    return std::move(taken.records);
}

bool QVPendingChangeFile::write(const Json::Value& records) const
{
    std::lock_guard guard(m_lock);
    auto file = path();
    if (!file) {
        logMessage(LogLevel::Warning, "no user folder for " + m_fileName);
        return false;
    }
    // The caller's records were made from what it read; a file it could not have read is
    // not theirs to replace.
    auto taken = pending_form::takeIn(*file);
    if (taken.state == pending_form::TakenIn::State::Unreadable && !pending_form::setAside(*file, ".unread", "it could not be read: " + taken.reason))
        return false;
    if (taken.state == pending_form::TakenIn::State::Damaged && !pending_form::setAside(*file, ".corrupt", taken.reason))
        return false;
    return writeLocked(*file, records);
}

bool QVPendingChangeFile::writeLocked(const std::filesystem::path& file, const Json::Value& records) const
{
    if (records.empty()) {
        std::error_code ec;
        std::filesystem::remove(file, ec);
        if (ec)
            logMessage(LogLevel::Warning, "couldn't remove " + file.string() + ": " + ec.message());
        return !ec;
    }
    auto folder = file.parent_path();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || ::chmod(folder.c_str(), S_IRWXU) != 0) {
        logMessage(LogLevel::Warning, "couldn't make the private folder " + folder.string() + ": " + (ec ? ec.message() : std::strerror(errno)));
        return false;
    }
    Json::Value envelope(Json::objectValue);
    envelope[pending_form::kRecordsKey] = pending_form::writtenForm(records);
    envelope[pending_form::kVersionKey] = pending_form::kFileVersion;
    auto text = qv_dataWithJSONObject(envelope);
    if (!text) {
        logMessage(LogLevel::Warning, "couldn't turn " + m_fileName + " into JSON: " + text.error().description());
        return false;
    }
    // Made 0600 before its first bytes: the atomic replacement keeps the mode of the file it replaces.
    if (!pf::fileExists(file)) {
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd < 0 && errno != EEXIST) {
            logMessage(LogLevel::Warning, "couldn't make " + file.string() + ": " + std::strerror(errno));
            return false;
        }
        if (fd >= 0)
            ::close(fd);
    }
    if (auto written = pf::writeFileAtomically(file, *text); !written) {
        logMessage(LogLevel::Warning, "couldn't write " + file.string() + ": " + written.error().description());
        return false;
    }
    return true;
}
