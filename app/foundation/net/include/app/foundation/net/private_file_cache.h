#pragma once

#include <app/foundation/net/cookie_storage_protocol.h>

#include <filesystem>
#include <memory>
#include <mutex>

// A key/value cache of whole files in one folder that only the user may read: the folder is
// made with mode 0700 and every value is written atomically with mode 0600, because what it
// holds (the cookie jar) signs the user in.
class QVPrivateFileCache final : public QVCookieCacheProtocol {
public:
    static std::shared_ptr<QVPrivateFileCache> create(std::filesystem::path folder);

    std::optional<std::string> dataForKey(const std::string& key) const override;
    void setDataForKey(const std::string& data, const std::string& key) override;
    void removeDataForKey(const std::string& key) override;
    std::filesystem::path pathForKey(const std::string& key) const;

private:
    explicit QVPrivateFileCache(std::filesystem::path folder) : m_folder(std::move(folder)) {}
    std::filesystem::path m_folder;
    mutable std::mutex m_lock;
};
