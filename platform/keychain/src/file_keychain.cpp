#include <platform/keychain/keychain.h>

#include <platform/foundation/json_text.h>

#include <json/json.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::keychain {

namespace {

Error failure(long code, const std::string& what)
{
    return Error(kKeychainErrorDomain, code, { { platform::base::kLocalizedDescriptionKey, what } });
}

// One JSON object of key → secret. Every change rewrites the whole file atomically, and the
// file is created with mode 0600 before any secret is written into it.
class FileKeychain final : public Keychain {
public:
    explicit FileKeychain(std::filesystem::path file) : m_file(std::move(file)) {}

    std::string backendName() const override { return "file"; }

    Expected<void> set(const std::string& key, const std::string& value) override
    {
        std::lock_guard guard(m_lock);
        auto items = read();
        if (!items)
            return items.error();
        (*items)[key] = value;
        return write(*items);
    }

    Expected<std::optional<std::string>> get(const std::string& key) override
    {
        std::lock_guard guard(m_lock);
        auto items = read();
        if (!items)
            return items.error();
        if (!items->isMember(key) || !(*items)[key].isString())
            return std::optional<std::string>();
        return std::optional<std::string>((*items)[key].asString());
    }

    Expected<void> remove(const std::string& key) override
    {
        std::lock_guard guard(m_lock);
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
        std::error_code ec;
        if (!std::filesystem::exists(m_file, ec))
            return Json::Value(Json::objectValue);
        std::ifstream in(m_file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        Json::Value root;
        if (!platform::foundation::readJSONText(text.str(), root) || !root.isObject())
            return failure(KeychainErrorRead, "the keychain file is damaged: " + m_file.string());
        return root;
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
        return {};
    }

    std::filesystem::path m_file;
    std::mutex m_lock;
};

} // namespace

std::shared_ptr<Keychain> fileKeychain(std::filesystem::path file)
{
    return std::make_shared<FileKeychain>(std::move(file));
}

} // namespace platform::keychain
