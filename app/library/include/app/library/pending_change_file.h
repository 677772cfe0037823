#pragma once

#include <app/foundation/environment/path_locator.h>

#include <json/value.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// One small durable record of changes on their way to the service, for the signed-in user:
// a JSON array in the user's private folder "pending" beside the storage root (mode 0700;
// the file 0600, replaced whole and atomically), because records may carry e-mail addresses.
// The folder lies beside the storage root rather than in it, where every folder is a kevra's.
// The locator follows the user, so each read and write is of whoever is signed in then.
class QVPendingChangeFile final {
public:
    QVPendingChangeFile(std::shared_ptr<QVPathLocatorProtocol> pathLocator, std::string fileName);

    // None while nobody has a storage root.
    std::optional<std::filesystem::path> path() const;
    // The records; an empty array when there is no file. A file that does not parse is moved
    // aside to "<file>.corrupt" and logged, so what it held is not written over.
    Json::Value read() const;
    // Replaces the records; an empty array removes the file. False, logged, when the records
    // did not reach the disk.
    bool write(const Json::Value& records) const;

private:
    const std::shared_ptr<QVPathLocatorProtocol> m_pathLocator;
    const std::string m_fileName;
    mutable std::mutex m_lock;
};
