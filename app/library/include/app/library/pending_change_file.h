#pragma once

#include <app/foundation/environment/path_locator.h>

#include <json/value.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// One small durable record of changes on their way to the service, for the signed-in user:
// a JSON file in the user's private folder "pending" beside the storage root (mode 0700;
// the file 0600, replaced whole and atomically), because records may carry e-mail addresses.
// The folder lies beside the storage root rather than in it, where every folder is a kevra's.
// The locator follows the user, so each read and write is of whoever is signed in then.
//
// The file is {"records": [...], "version": 2}. Records hold the texts they were given byte for
// byte: a text (or a key) that is not UTF-8, or that begins with U+0000, is written as U+0000
// and the Base64 of its bytes, so the file is always UTF-8 JSON and every text reads back as it
// was. A bare array is the file of earlier programs, whose texts stood raw; it is read as it is.
class QVPendingChangeFile final {
public:
    QVPendingChangeFile(std::shared_ptr<QVPathLocatorProtocol> pathLocator, std::string fileName);

    // None while nobody has a storage root.
    std::optional<std::filesystem::path> path() const;
    // The records; an empty array when there is no file (or an empty one: made before its
    // first bytes, it holds none). A file that is damaged (cut short, bytes that are not
    // UTF-8 where this writer never puts them, no records) or of another version is moved
    // aside whole to the first free one of "<file>.corrupt", "<file>.corrupt.2", ... and
    // logged; the records of it that still read are given and written back at once. A file
    // that could not be read (permissions, an I/O error) is logged and stays where it is.
    Json::Value read() const;
    // Replaces the records; an empty array removes the file. What the file held is never
    // replaced unseen: a damaged one is first moved aside as `read` does, and one that cannot
    // be read to the first free one of "<file>.unread", ".unread.2", ...; when that move fails
    // nothing is written. False, logged, when the records did not reach the disk.
    bool write(const Json::Value& records) const;

private:
    bool writeLocked(const std::filesystem::path& file, const Json::Value& records) const;

    const std::shared_ptr<QVPathLocatorProtocol> m_pathLocator;
    const std::string m_fileName;
    mutable std::mutex m_lock;
};
