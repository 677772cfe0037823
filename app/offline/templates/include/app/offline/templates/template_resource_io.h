#pragma once

#include <app/foundation/values/file_manager.h>

#include <platform/base/expected.h>
#include <platform/foundation/property_value.h>

#include <json/value.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

using platform::foundation::Data;
using platform::foundation::PropertyDictionary;

// Every file the template catalogue reads. Reads report absence, never errors: a missing or
// unreadable file gives an empty object, an empty array or nothing.
class QVTemplateResourceReader {
public:
    virtual ~QVTemplateResourceReader() = default;
    // An object; {} for anything else.
    virtual Json::Value JSONDictionaryWithContentsOfFile(const std::filesystem::path& path) const = 0;
    // An array; [] for anything else.
    virtual Json::Value JSONArrayWithContentsOfFile(const std::filesystem::path& path) const = 0;
    virtual std::optional<std::string> stringWithContentsOfFile(const std::filesystem::path& path) const = 0;
    virtual std::optional<Data> dataWithContentsOfFile(const std::filesystem::path& path) const = 0;
    virtual PropertyDictionary dictionaryWithContentsOfFile(const std::filesystem::path& path) const = 0;
    // A file, not a folder; `isEmpty`, when given, is set only for a file.
    virtual bool fileExistsAtPath(const std::filesystem::path& path, bool* isEmpty = nullptr) const = 0;
    virtual std::optional<std::string> md5HashForFile(const std::filesystem::path& path) const = 0;
};

class QVFSTemplateResourceReader final : public QVTemplateResourceReader {
public:
    explicit QVFSTemplateResourceReader(std::shared_ptr<QVFileManager> fileManager);

    Json::Value JSONDictionaryWithContentsOfFile(const std::filesystem::path& path) const override;
    Json::Value JSONArrayWithContentsOfFile(const std::filesystem::path& path) const override;
    std::optional<std::string> stringWithContentsOfFile(const std::filesystem::path& path) const override;
    std::optional<Data> dataWithContentsOfFile(const std::filesystem::path& path) const override;
    PropertyDictionary dictionaryWithContentsOfFile(const std::filesystem::path& path) const override;
    bool fileExistsAtPath(const std::filesystem::path& path, bool* isEmpty = nullptr) const override;
    std::optional<std::string> md5HashForFile(const std::filesystem::path& path) const override;

private:
    std::optional<Json::Value> parsedJSON(const std::filesystem::path& path) const;
    std::shared_ptr<QVFileManager> m_fileManager;
};

// Indented JSON text, as every list file of the catalogue is written.
std::string qv_prettyJSONText(const Json::Value& value);

// Every file the template catalogue writes: atomically, with missing folders created.
class QVTemplateResourceWriter {
public:
    virtual ~QVTemplateResourceWriter() = default;
    virtual Expected<void> writeString(const std::string& text, const std::filesystem::path& path) = 0;
    virtual Expected<void> writeData(const Data& data, const std::filesystem::path& path) = 0;
    // Pretty-printed; the value must be an object (or an array), else a failure.
    virtual Expected<void> writeJSONDictionary(const Json::Value& object, const std::filesystem::path& path) = 0;
    virtual Expected<void> writeJSONArray(const Json::Value& array, const std::filesystem::path& path) = 0;
    // Succeeds when nothing is left at the path, also when nothing was there.
    virtual Expected<void> deleteResourcesFolder(const std::filesystem::path& path) = 0;
    // Moves `source` into the place of `destination` in one step; a missing source fails
    // and leaves the destination as it is.
    virtual Expected<void> replaceResource(const std::filesystem::path& destination, const std::filesystem::path& source) = 0;
};

inline constexpr const char* kQVTemplateWriterErrorDomain = "QVTemplateResourceWriter";
enum QVTemplateWriterErrorCode : long { QVTemplateWriterErrorNotJSON = -1 };
// The writes' failure when the parent path exists but is no folder.
inline constexpr const char* kQVCocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr long kQVCocoaErrorNoSuchFile = 4;

class QVFSTemplateResourceWriter final : public QVTemplateResourceWriter {
public:
    explicit QVFSTemplateResourceWriter(std::shared_ptr<QVFileManager> fileManager);

    Expected<void> writeString(const std::string& text, const std::filesystem::path& path) override;
    Expected<void> writeData(const Data& data, const std::filesystem::path& path) override;
    Expected<void> writeJSONDictionary(const Json::Value& object, const std::filesystem::path& path) override;
    Expected<void> writeJSONArray(const Json::Value& array, const std::filesystem::path& path) override;
    Expected<void> deleteResourcesFolder(const std::filesystem::path& path) override;
    Expected<void> replaceResource(const std::filesystem::path& destination, const std::filesystem::path& source) override;

    Expected<void> ensureFolderExistsForPath(const std::filesystem::path& path);
    const std::shared_ptr<QVFileManager>& fileManager() const { return m_fileManager; }

private:
    Expected<void> writeJSON(const Json::Value& value, const std::filesystem::path& path);
    std::shared_ptr<QVFileManager> m_fileManager;
};
