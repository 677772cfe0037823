/*
 * Reads and writes template resources as text, bytes, property dictionaries and JSON through a
 * shared file manager. On the reading side a missing path, a directory and a failed read all come
 * back as an empty result, so callers can't tell these cases apart. On the writing side failures
 * are returned as errors, and the string, data and JSON writes first make sure that the parent
 * folder exists. JSON passes through the byte methods in both directions and so follows the same
 * rules as raw data.
 */
#include <app/offline/templates/template_resource_io.h>

#include <app/foundation/values/url_helpers.h>

#include <platform/base/assert.h>
#include <platform/foundation/crypto.h>
#include <platform/foundation/file_replace.h>
#include <platform/foundation/json_text.h>

#include <json/reader.h>
#include <json/writer.h>

#include <memory>

namespace pf = platform::foundation;

std::string qv_prettyJSONText(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    // Non-ASCII characters are written as UTF-8 bytes instead of Unicode escapes.
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

QVFSTemplateResourceReader::QVFSTemplateResourceReader(std::shared_ptr<QVFileManager> fileManager)
    : m_fileManager(std::move(fileManager))
{
    // Checks the member, because the parameter has already been moved from.
    KEVRA_ASSERT(m_fileManager, "fileManager");
}

// Gives nullopt both for a file that can't be read and for text that doesn't parse. The kind of
// the top-level value is left to the callers to check.
std::optional<Json::Value> QVFSTemplateResourceReader::parsedJSON(const std::filesystem::path& path) const
{
    auto data = dataWithContentsOfFile(path);
    if (!data)
        return std::nullopt;
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    Json::Value value;
    const char* begin = reinterpret_cast<const char*>(data->data());
    if (!pf::readJSONText(builder, std::string_view(begin, data->size()), value))
        return std::nullopt;
    return value;
}

Json::Value QVFSTemplateResourceReader::JSONDictionaryWithContentsOfFile(const std::filesystem::path& path) const
{
    auto value = parsedJSON(path);
    // A file holding an array such as [1] gives an empty object here, the same answer as a missing
    // or malformed file. Callers can read members of the result without checking its kind.
    return value && value->isObject() ? *value : Json::Value(Json::objectValue);
}

Json::Value QVFSTemplateResourceReader::JSONArrayWithContentsOfFile(const std::filesystem::path& path) const
{
    auto value = parsedJSON(path);
    return value && value->isArray() ? *value : Json::Value(Json::arrayValue);
}

std::optional<std::string> QVFSTemplateResourceReader::stringWithContentsOfFile(const std::filesystem::path& path) const
{
    if (!fileExistsAtPath(path))
        return std::nullopt;
    auto text = m_fileManager->qv_stringWithContentsOfURL(qv_fileURL(path), QVStringEncoding::UTF8);
    if (!text)
        return std::nullopt;
    return std::move(*text);
}

std::optional<Data> QVFSTemplateResourceReader::dataWithContentsOfFile(const std::filesystem::path& path) const
{
    if (!fileExistsAtPath(path))
        return std::nullopt;
    auto data = m_fileManager->qv_dataWithContentsOfURLOptions(qv_fileURL(path), QVDataReadingMappedIfSafe);
    if (!data)
        return std::nullopt;
    return std::move(*data);
}

PropertyDictionary QVFSTemplateResourceReader::dictionaryWithContentsOfFile(const std::filesystem::path& path) const
{
    if (!fileExistsAtPath(path))
        return {};
    return m_fileManager->qv_dictionaryWithContentsOfURL(qv_fileURL(path)).value_or(PropertyDictionary {});
}

// A directory counts as not existing. isEmpty is written only when the result is true, so a caller
// must set it beforehand or read it only after a true result.
bool QVFSTemplateResourceReader::fileExistsAtPath(const std::filesystem::path& path, bool* isEmpty) const
{
    if (!m_fileManager->fileExistsAtPath(path) || m_fileManager->isDirectoryAtPath(path))
        return false;
    if (isEmpty) {
        // Attributes that can't be read count as an empty file, so a caller that needs contents
        // treats the file as unusable.
        auto attributes = m_fileManager->attributesOfItemAtPath(path);
        *isEmpty = !attributes || attributes->size == 0;
    }
    return true;
}

// Hashes the raw bytes into hex text. A file that can't be read gives nullopt, not the hash of no
// data.
std::optional<std::string> QVFSTemplateResourceReader::md5HashForFile(const std::filesystem::path& path) const
{
    auto data = dataWithContentsOfFile(path);
    if (!data)
        return std::nullopt;
    return pf::hexString(pf::md5(*data));
}

QVFSTemplateResourceWriter::QVFSTemplateResourceWriter(std::shared_ptr<QVFileManager> fileManager)
    : m_fileManager(std::move(fileManager))
{
    KEVRA_ASSERT(m_fileManager, "fileManager");
}

// Prepares the parent folder and leaves path itself alone: for a/b/c.json it checks or creates
// a/b.
Expected<void> QVFSTemplateResourceWriter::ensureFolderExistsForPath(const std::filesystem::path& path)
{
    auto folder = path.parent_path();
    // A bare name such as c.json has no parent part, so there is nothing to create.
    if (folder.empty())
        return {};
    if (m_fileManager->fileExistsAtPath(folder)) {
        if (m_fileManager->isDirectoryAtPath(folder))
            return {};
        // Something other than a directory stands where the folder should be. The write stops here
        // and that item is kept.
        return Error(kQVCocoaErrorDomain, kQVCocoaErrorNoSuchFile);
    }
    return m_fileManager->createDirectoryAtPath(folder, true);
}

Expected<void> QVFSTemplateResourceWriter::writeString(const std::string& text, const std::filesystem::path& path)
{
    if (auto folder = ensureFolderExistsForPath(path); !folder)
        return folder;
    return m_fileManager->qv_writeStringToURL(text, qv_fileURL(path), true, QVStringEncoding::UTF8);
}

Expected<void> QVFSTemplateResourceWriter::writeData(const Data& data, const std::filesystem::path& path)
{
    if (auto folder = ensureFolderExistsForPath(path); !folder)
        return folder;
    return m_fileManager->qv_writeDataToURLOptions(data, qv_fileURL(path), QVDataWritingAtomic);
}

Expected<void> QVFSTemplateResourceWriter::writeJSON(const Json::Value& value, const std::filesystem::path& path)
{
    if (auto folder = ensureFolderExistsForPath(path); !folder)
        return folder;
    std::string text = qv_prettyJSONText(value);
    return writeData(Data(text.begin(), text.end()), path);
}

Expected<void> QVFSTemplateResourceWriter::writeJSONDictionary(const Json::Value& object, const std::filesystem::path& path)
{
    // Checked before writeJSON, so a value of the wrong kind creates no folder and leaves the file
    // at path as it was.
    if (!object.isObject())
        return Error(kQVTemplateWriterErrorDomain, QVTemplateWriterErrorNotJSON);
    return writeJSON(object, path);
}

Expected<void> QVFSTemplateResourceWriter::writeJSONArray(const Json::Value& array, const std::filesystem::path& path)
{
    if (!array.isArray())
        return Error(kQVTemplateWriterErrorDomain, QVTemplateWriterErrorNotJSON);
    return writeJSON(array, path);
}

Expected<void> QVFSTemplateResourceWriter::deleteResourcesFolder(const std::filesystem::path& path)
{
    return m_fileManager->removeItemAtPath(path);
}

// The destination comes first here but second in replaceItem, so the arguments swap on the way
// through. Unlike the write methods, this one doesn't create the destination's folder.
Expected<void> QVFSTemplateResourceWriter::replaceResource(const std::filesystem::path& destination, const std::filesystem::path& source)
{
    // rename(2) over the destination: a missing staged file leaves the old one in place,
    // where deleting first would lose it.
    return pf::replaceItem(source, destination);
}
