#include <platform/keychain/keychain.h>

#include "file_keychain.h"

#include <platform/base/log_sink.h>
#include <platform/foundation/json_text.h>

#include <json/json.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::keychain {

namespace {

Error failure(long code, const std::string& what)
{
    return Error(kKeychainErrorDomain, code, { { platform::base::kLocalizedDescriptionKey, what } });
}

// Every object over one file shares one lock, or two read-modify-writes could each drop the
// other's key.
std::shared_ptr<std::mutex> lockForFile(const std::filesystem::path& file)
{
    static std::mutex registryLock;
    static std::map<std::filesystem::path, std::weak_ptr<std::mutex>> locks;
    std::error_code ec;
    auto key = std::filesystem::weakly_canonical(std::filesystem::absolute(file, ec), ec);
    if (ec)
        key = file.lexically_normal();
    std::lock_guard guard(registryLock);
    for (auto it = locks.begin(); it != locks.end();)
        it = it->second.expired() ? locks.erase(it) : std::next(it);
    auto& slot = locks[key];
    auto lock = slot.lock();
    if (!lock) {
        lock = std::make_shared<std::mutex>();
        slot = lock;
    }
    return lock;
}

// One JSON object of key → secret. Every change rewrites the whole file atomically, and the
// file is created with mode 0600 before any secret is written into it.
class FileKeychain final : public Keychain {
public:
    explicit FileKeychain(std::filesystem::path file) : m_file(std::move(file)), m_lock(lockForFile(m_file)) {}

    std::string backendName() const override { return "file"; }

    Expected<void> set(const std::string& key, const std::string& value) override
    {
        std::lock_guard guard(*m_lock);
        auto items = read();
        if (!items)
            return items.error();
        (*items)[key] = value;
        return write(*items);
    }

    Expected<std::optional<std::string>> get(const std::string& key) override
    {
        std::lock_guard guard(*m_lock);
        auto items = read();
        if (!items)
            return items.error();
        if (!items->isMember(key) || !(*items)[key].isString())
            return std::optional<std::string>();
        return std::optional<std::string>((*items)[key].asString());
    }

    Expected<std::vector<std::string>> keys()
    {
        std::lock_guard guard(*m_lock);
        auto items = read();
        if (!items)
            return items.error();
        return items->getMemberNames();
    }

    Expected<void> remove(const std::string& key) override
    {
        std::lock_guard guard(*m_lock);
        auto items = read();
        if (!items)
            return items.error();
        if (!items->isMember(key))
            return {};
        items->removeMember(key);
        return write(*items);
    }

private:
    Expected<Json::Value> read() const
    {
        auto text = readWhole();
        if (!text)
            return text.error();
        if (!*text)
            return Json::Value(Json::objectValue);
        Json::Value root;
        if (platform::foundation::readJSONText(**text, root) && root.isObject())
            return root;
        // A damaged file would fail every call for ever: the user signed out at each start and
        // a new device id each time. Keep it for whoever wants to look and start empty. Only a
        // file read whole gets here: one that could not be read is not known to be damaged.
        std::error_code ec;
        auto aside = moveAside(ec);
        if (ec)
            return failure(KeychainErrorRead, "the keychain file is damaged and cannot be moved aside: " + m_file.string() + ": " + ec.message());
        platform::base::logMessage(platform::base::LogLevel::Warning, "Keychain file " + m_file.string() + " is damaged; moved to " + aside.string());
        return Json::Value(Json::objectValue);
    }

    // Moves the file to the first free name of "<file>.corrupt", "<file>.corrupt.2", …: a copy
    // kept from an earlier damage is never written over.
    std::filesystem::path moveAside(std::error_code& ec) const
    {
        for (unsigned n = 1;; ++n) {
            auto aside = m_file;
            aside += ".corrupt";
            if (n > 1)
                aside += "." + std::to_string(n);
            struct stat taken {};
            if (::lstat(aside.c_str(), &taken) == 0)
                continue;
            if (errno != ENOENT) {
                ec = std::error_code(errno, std::generic_category());
                return aside;
            }
            // Another process may take the name in between: this rename refuses a taken one.
            if (::renameat2(AT_FDCWD, m_file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
                return aside;
            if (errno == EEXIST)
                continue;
            // A file system without that kind of rename: the name was free just now.
            if (errno == EINVAL && ::rename(m_file.c_str(), aside.c_str()) == 0)
                return aside;
            ec = std::error_code(errno, std::generic_category());
            return aside;
        }
    }

    // The file's bytes; none when there is no file. Failing to open or read it is an error
    // that leaves the file as it is, so the next call tries again.
    Expected<std::optional<std::string>> readWhole() const
    {
        int fd = ::open(m_file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT)
                return std::optional<std::string>();
            return failure(KeychainErrorRead, "cannot open the keychain: " + m_file.string() + ": " + std::strerror(errno));
        }
        std::string text;
        char buffer[16 * 1024];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n == 0)
                break;
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                int error = errno;
                ::close(fd);
                return failure(KeychainErrorRead, "cannot read the keychain: " + m_file.string() + ": " + std::strerror(error));
            }
            text.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
        return std::optional<std::string>(std::move(text));
    }

    Expected<void> write(const Json::Value& items) const
    {
        std::error_code ec;
        auto folder = m_file.parent_path();
        std::filesystem::create_directories(folder, ec);
        ::chmod(folder.c_str(), 0700);
        std::string temporary = (folder / ("." + m_file.filename().string() + ".XXXXXX")).string();
        int fd = ::mkstemp(temporary.data()); // mkstemp makes the file 0600
        if (fd < 0)
            return failure(KeychainErrorWrite, std::string("cannot write the keychain: ") + std::strerror(errno));
        ::fchmod(fd, 0600);
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        auto text = Json::writeString(builder, items);
        bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
        ok = ::close(fd) == 0 && ok;
        if (!ok || ::rename(temporary.c_str(), m_file.c_str()) != 0) {
            ::unlink(temporary.c_str());
            return failure(KeychainErrorWrite, "cannot write the keychain: " + m_file.string());
        }
        // The rename reaches the disk only with its folder.
        if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        return {};
    }

    std::filesystem::path m_file;
    std::shared_ptr<std::mutex> m_lock;
};

} // namespace

std::shared_ptr<Keychain> fileKeychain(std::filesystem::path file)
{
    return std::make_shared<FileKeychain>(std::move(file));
}

Expected<std::vector<std::string>> detail::fileKeychainKeys(const std::filesystem::path& file)
{
    return FileKeychain(file).keys();
}

} // namespace platform::keychain
