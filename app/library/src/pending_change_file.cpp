#include <app/library/pending_change_file.h>

#include <app/foundation/values/json_writer.h>

#include <platform/base/log_sink.h>
#include <platform/foundation/files.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::base::LogLevel;
using platform::base::logMessage;
namespace pf = platform::foundation;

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
    Json::Value none(Json::arrayValue);
    auto file = path();
    if (!file || !pf::fileExists(*file))
        return none;
    auto text = pf::readTextFile(*file);
    if (!text) {
        logMessage(LogLevel::Warning, "couldn't read " + file->string() + ": " + text.error().description());
        return none;
    }
    if (text->empty())
        return none;
    auto json = qv_JSONObjectWithData(*text);
    if (json && json->isArray())
        return *json;
    auto aside = file->string() + ".corrupt";
    std::error_code ec;
    std::filesystem::rename(*file, aside, ec);
    logMessage(LogLevel::Warning, "kept the unreadable " + file->string() + " aside as " + aside);
    return none;
}

bool QVPendingChangeFile::write(const Json::Value& records) const
{
    std::lock_guard guard(m_lock);
    auto file = path();
    if (!file) {
        logMessage(LogLevel::Warning, "no user folder for " + m_fileName);
        return false;
    }
    if (records.empty()) {
        std::error_code ec;
        std::filesystem::remove(*file, ec);
        if (ec)
            logMessage(LogLevel::Warning, "couldn't remove " + file->string() + ": " + ec.message());
        return !ec;
    }
    auto folder = file->parent_path();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || ::chmod(folder.c_str(), S_IRWXU) != 0) {
        logMessage(LogLevel::Warning, "couldn't make the private folder " + folder.string() + ": " + (ec ? ec.message() : std::strerror(errno)));
        return false;
    }
    // Made 0600 before its first bytes: the atomic replacement keeps the mode of the file it replaces.
    if (!pf::fileExists(*file)) {
        int fd = ::open(file->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd < 0 && errno != EEXIST) {
            logMessage(LogLevel::Warning, "couldn't make " + file->string() + ": " + std::strerror(errno));
            return false;
        }
        if (fd >= 0)
            ::close(fd);
    }
    auto text = qv_dataWithJSONObject(records);
    if (!text) {
        logMessage(LogLevel::Warning, "couldn't turn " + m_fileName + " into JSON: " + text.error().description());
        return false;
    }
    if (auto written = pf::writeFileAtomically(*file, *text); !written) {
        logMessage(LogLevel::Warning, "couldn't write " + file->string() + ": " + written.error().description());
        return false;
    }
    return true;
}
