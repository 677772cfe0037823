#pragma once

#include <app/library/remote_kevra.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One team folder as the service describes it.
class QVRemoteFolder final : public QVModel<QVRemoteFolder> {
    QV_MODEL(QVRemoteFolder);

public:
    static void describe(QVModelSchema<QVRemoteFolder>& s);

    // Whole seconds: "created" is read and written without its fraction.
    const std::optional<Date>& createDate() const { return m_createDate; }
    std::uint64_t creatorUserID() const { return m_creatorUserID; }
    bool isDeleted() const { return m_isDeleted; }
    bool isShared() const { return m_isShared; }
    // None for a folder outside any team ("mlgroupid" 0, null or absent).
    const std::optional<std::int64_t>& teamID() const { return m_teamID; }
    const std::optional<std::string>& name() const { return m_name; }
    const std::optional<std::string>& uuid() const { return m_uuid; }

private:
    std::optional<Date> m_createDate;
    std::uint64_t m_creatorUserID = 0;
    bool m_isDeleted = false;
    bool m_isShared = false;
    std::optional<std::int64_t> m_teamID;
    std::optional<std::string> m_name;
    std::optional<std::string> m_uuid;
};

// A folder with the kevras it holds: what the folder manager lists, caches in
// "folders.plist" and publishes.
class QVFolder final : public QVModel<QVFolder> {
    QV_MODEL(QVFolder);

public:
    static void describe(QVModelSchema<QVFolder>& s);
    static QVFolder folderWithRemoteFolder(const QVRemoteFolder& remoteFolder, std::vector<QVRemoteKevraMeta> remoteKevras);

    const std::optional<QVRemoteFolder>& remoteFolder() const { return m_remoteFolder; }
    const std::vector<QVRemoteKevraMeta>& remoteKevras() const { return m_remoteKevras; }
    // The same folder holding `remoteKevras` instead.
    QVFolder folderByReplacingRemoteKevras(std::vector<QVRemoteKevraMeta> remoteKevras) const;

private:
    std::optional<QVRemoteFolder> m_remoteFolder;
    std::vector<QVRemoteKevraMeta> m_remoteKevras;
};

class QVRemoteFolderListMeta final : public QVModel<QVRemoteFolderListMeta> {
    QV_MODEL(QVRemoteFolderListMeta);

public:
    static void describe(QVModelSchema<QVRemoteFolderListMeta>& s);
    std::uint64_t totalCount() const { return m_totalCount; }

private:
    std::uint64_t m_totalCount = 0;
};

// The answer to the folder-list request; `objects` is the whole list.
class QVRemoteFolderListResult final : public QVModel<QVRemoteFolderListResult> {
    QV_MODEL(QVRemoteFolderListResult);

public:
    static void describe(QVModelSchema<QVRemoteFolderListResult>& s);
    const std::optional<QVRemoteFolderListMeta>& meta() const { return m_meta; }
    const std::vector<QVRemoteFolder>& objects() const { return m_objects; }

private:
    std::optional<QVRemoteFolderListMeta> m_meta;
    std::vector<QVRemoteFolder> m_objects;
};

// Ascending by folder name, ignoring case first and then by case, without a locale, so only
// identical names compare equal.
std::vector<QVFolder> qv_sortedByFolderName(std::vector<QVFolder> folders);

// "folders.plist": compact JSON, one array of folders; valid only as a whole.
Expected<std::string> QVFolderCacheText(const std::vector<QVFolder>& folders);
Expected<std::vector<QVFolder>> QVFoldersFromCacheText(std::string_view text);
