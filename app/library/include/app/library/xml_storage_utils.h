#pragma once

#include <app/foundation/values/file_manager.h>

#include <platform/base/expected.h>

#include <memory>
#include <optional>
#include <string>

// A kevra's document, "content.xml" in its document folder.
class QVXMLStorageUtils final {
public:
    // `folder` is a file URL; the file manager is required.
    QVXMLStorageUtils(const URL& folder, std::shared_ptr<QVFileManager> fileManager);
    static std::shared_ptr<QVXMLStorageUtils> storageUtilsWithXMLStorageURL(const URL& folder, std::shared_ptr<QVFileManager> fileManager);

    const URL& xmlURL() const { return m_xmlURL; }
    // Replaces the file as UTF-8 through a temporary file and a rename, so a crash leaves the
    // old document or the new one, never a cut one. Creates no folder; logged on failure.
    Expected<void> writeXML(const std::string& xml);
    bool xmlExists();
    // None when missing or not UTF-8.
    std::optional<std::string> xml();

private:
    URL m_xmlURL;
    std::shared_ptr<QVFileManager> m_fileManager;
};
