/*
 * Saves the state of a coediting session as "syncinfo.json" in one folder and reads it back.
 * Saving goes from the state to a JSON dictionary through its schema, then to text, then to the
 * file; reading takes the same steps backwards. A step that fails ends the call with its own
 * error, but an absent file gets an error code of its own, so a caller can tell a state never
 * saved from one that cannot be read.
 */
#include <platform/base/assert.h>
#include <app/library/coedit_state_storage_utils.h>

#include <app/foundation/values/json_writer.h>

#include <platform/foundation/errors.h>

namespace pf = platform::foundation;

void QVCoeditSessionState::describe(QVModelSchema<QVCoeditSessionState>& s)
{
    // The flag has two names here, "hasLocalChanges" and "containsLocalChanges". The required and
    // strict lists go by the first, so a rename has to change them together.
    s.property("contentHash", &QVCoeditSessionState::m_contentHash, "contentHash")
        .property("syncInfo", &QVCoeditSessionState::m_syncInfo, "syncInfo")
        .property("hasLocalChanges", &QVCoeditSessionState::m_hasLocalChanges, "containsLocalChanges")
        .requiredKeys({ "hasLocalChanges" })
        .strictBooleanKeys({ "hasLocalChanges" });
}

QVCoeditStateStorageUtils::QVCoeditStateStorageUtils(const URL& folder, std::shared_ptr<QVFileManager> fileManager)
    : m_fileURL(folder.appendingPathComponent("syncinfo.json"))
    , m_fileManager(std::move(fileManager))
{
    KEVRA_ASSERT(folder.isFileURL(), "aURL.isFileURL");
    // Checks the member, because the parameter was moved from above and is null by now.
    KEVRA_ASSERT(m_fileManager, "aFileManager");
}

std::shared_ptr<QVCoeditStateStorageUtils> QVCoeditStateStorageUtils::storageUtilsWithCoeditStateStorageRootURL(const URL& folder,
    std::shared_ptr<QVFileManager> fileManager)
{
    return std::make_shared<QVCoeditStateStorageUtils>(folder, std::move(fileManager));
}

Expected<void> QVCoeditStateStorageUtils::persistSessionState(const QVCoeditSessionState& state)
{
    auto json = state.JSONDictionary();
    if (!json)
        return json.error();
    auto text = qv_dataWithJSONObject(*json);
    if (!text)
        return text.error();
    // Atomic, so a crash mid-write cannot cut the only copy of the coediting state.
    return m_fileManager->qv_writeDataToURLOptions(Data(text->begin(), text->end()), m_fileURL, QVDataWritingAtomic);
}

Expected<QVCoeditSessionState> QVCoeditStateStorageUtils::persistedSessionState()
{
    auto bytes = m_fileManager->qv_dataWithContentsOfURLOptions(m_fileURL, 0);
    if (!bytes) {
        // The file manager's error stays reachable as the underlying error; other read failures
        // pass through unchanged.
        if (bytes.error().code() == pf::kFileErrorNoSuchFile)
            return Error(QVCoeditStateStorageErrorDomain, QVCoeditStateStorageErrorNoFile,
                { { platform::base::kUnderlyingErrorKey, std::make_shared<const Error>(bytes.error()) } });
        return bytes.error();
    }
    auto json = qv_JSONObjectWithData(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!json)
        return json.error();
    return QVCoeditSessionState::modelFromJSONDictionary(*json);
}

bool QVCoeditStateStorageUtils::removePersistedSessionState()
{
    // A URL without a file path reports false before anything is removed.
    auto path = m_fileURL.filePath();
    if (!path)
        return false;
    (void)m_fileManager->removeItemAtPath(*path);
    // The result is whether the file is gone, not whether the removal worked, so a file that never
    // existed gives true.
    return !m_fileManager->fileExistsAtPath(*path);
}
