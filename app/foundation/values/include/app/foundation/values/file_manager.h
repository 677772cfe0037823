#pragma once

#include <platform/base/expected.h>
#include <platform/foundation/files.h>
#include <platform/foundation/property_value.h>
#include <platform/foundation/url.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using platform::foundation::Data;
using platform::foundation::PropertyArray;
using platform::foundation::PropertyDictionary;
using platform::foundation::URL;

enum class QVStringEncoding { UTF8, ASCII, ISOLatin1, UTF16LittleEndian, UTF16BigEndian };

// Reading options: map the file into memory (where the platform can). Writing options:
// write atomically (a temporary file in the same folder, then renamed over the target).
enum QVDataReadingOptions : unsigned { QVDataReadingMappedIfSafe = 1 << 0 };
enum QVDataWritingOptions : unsigned { QVDataWritingAtomic = 1 << 0 };

// The one object through which services touch files, so that it can be replaced to
// redirect or observe their file access. Locations are file URLs; a URL of any other
// scheme fails like a missing file. No operation creates missing parent folders.
class QVFileManager {
public:
    static std::shared_ptr<QVFileManager> defaultManager();
    virtual ~QVFileManager() = default;

    // Folder operations of the platform, by path.
    virtual bool fileExistsAtPath(const std::filesystem::path& path);
    virtual bool isDirectoryAtPath(const std::filesystem::path& path);
    virtual Expected<void> createDirectoryAtPath(const std::filesystem::path& path, bool withIntermediateDirectories);
    // An empty (or given) file, replacing one that is there; false when it cannot be made.
    virtual bool createFileAtPath(const std::filesystem::path& path, const Data& contents = {});
    virtual Expected<void> removeItemAtPath(const std::filesystem::path& path);
    virtual Expected<void> moveItemAtPath(const std::filesystem::path& from, const std::filesystem::path& to);
    // Moves over what is at `to` in one rename, so a reader meets the old item or the new one
    // (across file systems through a flushed copy beside `to`).
    virtual Expected<void> replaceItemAtPath(const std::filesystem::path& from, const std::filesystem::path& to);
    virtual Expected<void> copyItemAtPath(const std::filesystem::path& from, const std::filesystem::path& to);
    virtual Expected<std::vector<std::string>> contentsOfDirectoryAtPath(const std::filesystem::path& path);
    virtual Expected<platform::foundation::FileAttributes> attributesOfItemAtPath(const std::filesystem::path& path);
    virtual Expected<void> setModificationDate(const std::filesystem::path& path, platform::foundation::Date date);

    // Whole-file operations. Property-list files hold a dictionary or an array at their root;
    // a file of the other root kind reads as none.
    virtual std::optional<PropertyDictionary> qv_dictionaryWithContentsOfURL(const URL& url);
    std::optional<PropertyDictionary> qv_mutableDictionaryWithContentsOfURL(const URL& url) { return qv_dictionaryWithContentsOfURL(url); }
    virtual bool qv_writeDictionaryToURL(const PropertyDictionary& dictionary, const URL& url, bool atomically);
    virtual std::optional<PropertyArray> qv_arrayWithContentsOfURL(const URL& url);
    std::optional<PropertyArray> qv_mutableArrayWithContentsOfURL(const URL& url) { return qv_arrayWithContentsOfURL(url); }
    virtual bool qv_writeArrayToURL(const PropertyArray& array, const URL& url, bool atomically);

    virtual Expected<std::string> qv_stringWithContentsOfURL(const URL& url, QVStringEncoding encoding);
    // The encoding found from a byte-order mark, else UTF-8 when the bytes are UTF-8, else
    // ISO Latin 1, reported through `usedEncoding`.
    virtual Expected<std::string> qv_stringWithContentsOfURLUsedEncoding(const URL& url, QVStringEncoding* usedEncoding);
    virtual Expected<void> qv_writeStringToURL(const std::string& text, const URL& url, bool atomically, QVStringEncoding encoding);

    virtual std::optional<Data> qv_dataWithContentsOfURL(const URL& url);
    virtual Expected<Data> qv_dataWithContentsOfURLOptions(const URL& url, unsigned options);
    virtual bool qv_writeDataToURL(const Data& data, const URL& url, bool atomically);
    virtual Expected<void> qv_writeDataToURLOptions(const Data& data, const URL& url, unsigned options);
    // The same write of bytes the caller holds elsewhere (a range of a larger buffer), without
    // copying them into a `Data` first.
    virtual Expected<void> qv_writeBytesToURLOptions(std::string_view bytes, const URL& url, unsigned options);

    // Anything, file or folder, at the URL's path.
    virtual bool qv_fileExistsAtURL(const URL& url);
};

// The elements joined with "/" between them and nothing before or after; empty elements
// stay ("a", "", "b" gives "a//b").
template <typename Sequence>
std::string toPath(const Sequence& elements)
{
    std::string path;
    bool first = true;
    for (const auto& element : elements) {
        if (!first)
            path += '/';
        first = false;
        path += element;
    }
    return path;
}
inline std::string toPath(std::initializer_list<std::string> elements) { return toPath<std::initializer_list<std::string>>(elements); }

// Text in an encoding, and back; none when the bytes or characters do not convert.
// Removes the folders directly in `folder` named `prefix` + a process id + "-…" whose process
// is gone: what an earlier run left that its end did not take away. Those of this process and
// of processes that still run stay.
void qv_removeFoldersOfEndedProcesses(const std::filesystem::path& folder, const std::string& prefix);

std::optional<std::string> qv_encodeText(const std::string& utf8, QVStringEncoding encoding);
std::optional<std::string> qv_decodeText(std::string_view bytes, QVStringEncoding encoding);
