#include <app/foundation/net/private_file_cache.h>

#include <platform/base/log_sink.h>
#include <platform/foundation/crypto.h>
#include <platform/foundation/files.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool plainName(const std::string& key)
{
    if (key.empty() || key.size() > 100 || key[0] == '.')
        return false;
    for (unsigned char c : key) {
        if (!std::isalnum(c) && c != '-' && c != '_' && c != '.')
            return false;
    }
    return true;
}

void warn(const std::string& what)
{
    platform::base::logMessage(platform::base::LogLevel::Warning, what);
}

// Written beside the target and renamed over it, created 0600 so no other user can ever read it.
bool writePrivately(const std::filesystem::path& path, const std::string& data)
{
    std::string temporary = path.string() + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0)
        return false;
    fchmod(fd, S_IRUSR | S_IWUSR);
    std::size_t written = 0;
    while (written < data.size()) {
        ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            ::unlink(temporary.c_str());
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

std::shared_ptr<QVPrivateFileCache> QVPrivateFileCache::create(std::filesystem::path folder)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    ::chmod(folder.c_str(), S_IRWXU);
    return std::shared_ptr<QVPrivateFileCache>(new QVPrivateFileCache(std::move(folder)));
}

std::filesystem::path QVPrivateFileCache::pathForKey(const std::string& key) const
{
    // Keys become file names only when they are plain names; anything else is hashed, so a key never walks out of the folder.
    return m_folder / (plainName(key) ? key : platform::foundation::hexString(platform::foundation::md5(key)));
}

std::optional<std::string> QVPrivateFileCache::dataForKey(const std::string& key) const
{
    std::lock_guard guard(m_lock);
    auto path = pathForKey(key);
    if (!platform::foundation::fileExists(path))
        return std::nullopt;
    auto text = platform::foundation::readTextFile(path);
    if (!text)
        return std::nullopt;
    return *text;
}

void QVPrivateFileCache::setDataForKey(const std::string& data, const std::string& key)
{
    std::lock_guard guard(m_lock);
    if (!writePrivately(pathForKey(key), data))
        warn("Could not write the cache entry " + key + ": " + std::strerror(errno));
}

void QVPrivateFileCache::removeDataForKey(const std::string& key)
{
    std::lock_guard guard(m_lock);
    std::error_code ec;
    std::filesystem::remove(pathForKey(key), ec);
}
