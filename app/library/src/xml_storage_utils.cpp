/*
 * Keeps one document's XML in content.xml inside a given folder and leaves the disk work to a
 * shared file manager. The URL is settled at construction; a failed write is logged and returned,
 * while a failed read gives only nullopt.
 */
#include <platform/base/assert.h>
#include <app/library/xml_storage_utils.h>

#include <platform/base/log_sink.h>

using platform::base::LogLevel;
using platform::base::logMessage;

QVXMLStorageUtils::QVXMLStorageUtils(const URL& folder, std::shared_ptr<QVFileManager> fileManager)
    : m_xmlURL(folder.appendingPathComponent("content.xml"))
    , m_fileManager(std::move(fileManager))
{
    KEVRA_ASSERT(folder.isFileURL(), "aURL.isFileURL");
    // Tests the member, because the parameter was moved from in the initialiser list.
    KEVRA_ASSERT(m_fileManager, "aFileManager");
}

std::shared_ptr<QVXMLStorageUtils> QVXMLStorageUtils::storageUtilsWithXMLStorageURL(const URL& folder, std::shared_ptr<QVFileManager> fileManager)
{
    return std::make_shared<QVXMLStorageUtils>(folder, std::move(fileManager));
}

Expected<void> QVXMLStorageUtils::writeXML(const std::string& xml)
{
    auto written = m_fileManager->qv_writeStringToURL(xml, m_xmlURL, true, QVStringEncoding::UTF8);
    if (!written)
        logMessage(LogLevel::Error, "cannot save XML to " + m_xmlURL.absoluteString() + ": " + written.error().description());
    return written;
}

bool QVXMLStorageUtils::xmlExists()
{
    auto path = m_xmlURL.filePath();
    // A URL without a file path counts as no document, and so does a directory called content.xml.
    return path && m_fileManager->fileExistsAtPath(*path) && !m_fileManager->isDirectoryAtPath(*path);
}

std::optional<std::string> QVXMLStorageUtils::xml()
{
    auto text = m_fileManager->qv_stringWithContentsOfURL(m_xmlURL, QVStringEncoding::UTF8);
    if (!text)
        return std::nullopt;
    return std::move(*text);
}
