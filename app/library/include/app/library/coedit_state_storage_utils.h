#pragma once

#include <app/foundation/values/file_manager.h>
#include <app/foundation/values/model.h>

#include <memory>
#include <optional>
#include <string>

inline constexpr const char* QVCoeditStateStorageErrorDomain = "QVCoeditStateStorageErrorDomain";
enum QVCoeditStateStorageErrorCode : long { QVCoeditStateStorageErrorNoFile = -1 };

// The Brio edition's coediting state of one kevra, "syncinfo.json".
class QVCoeditSessionState final : public QVModel<QVCoeditSessionState> {
    QV_MODEL(QVCoeditSessionState);

public:
    static void describe(QVModelSchema<QVCoeditSessionState>& s);
    const std::optional<std::string>& contentHash() const { return m_contentHash; }
    const std::optional<std::string>& syncInfo() const { return m_syncInfo; }
    bool hasLocalChanges() const { return m_hasLocalChanges; }

private:
    std::optional<std::string> m_contentHash;
    std::optional<std::string> m_syncInfo;
    bool m_hasLocalChanges = false;
};

class QVCoeditStateStorageUtils final {
public:
    QVCoeditStateStorageUtils(const URL& folder, std::shared_ptr<QVFileManager> fileManager);
    static std::shared_ptr<QVCoeditStateStorageUtils> storageUtilsWithCoeditStateStorageRootURL(const URL& folder,
        std::shared_ptr<QVFileManager> fileManager);

    const URL& sessionStateFileURL() const { return m_fileURL; }
    // Compact JSON, written through a temporary file and a rename.
    Expected<void> persistSessionState(const QVCoeditSessionState& state);
    // QVCoeditStateStorageErrorNoFile (the read error underneath) when there is no file.
    Expected<QVCoeditSessionState> persistedSessionState();
    // Yes when the file is gone, also when there was none.
    bool removePersistedSessionState();

private:
    URL m_fileURL;
    std::shared_ptr<QVFileManager> m_fileManager;
};
