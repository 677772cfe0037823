/*
 * Reads, writes and manages files, by path or by URL, mostly on top of the platform's file
 * functions. The URL methods first turn the URL into a path; one that has none gives an error,
 * none or false, depending on the return type. Text passes through qv_encodeText and
 * qv_decodeText, which refuse what an encoding cannot represent instead of substituting it. String
 * reads go through the one data reader, and data writes end in qv_writeBytesToURLOptions. A
 * separate sweep removes folders whose names carry the id of a process that has ended.
 */
#include <app/foundation/values/file_manager.h>

#include <platform/foundation/file_replace.h>

#include <platform/foundation/errors.h>
#include <platform/foundation/property_list.h>
#include <platform/foundation/text.h>

#include <cerrno>
#include <csignal>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace pf = platform::foundation;

namespace {

// The URL methods take none from here as "not a file URL" and stop before touching the disk.
std::optional<std::filesystem::path> pathOf(const URL& url)
{
    return url.filePath();
}

Error notAFileURL(const URL& url)
{
    return Error(pf::kFileErrorDomain, pf::kFileErrorNoSuchFile, { { pf::kFilePathErrorKey, url.absoluteString() } });
}

} // namespace

// Adds no byte order mark for any encoding, so a caller that wants one must put it in the text.
std::optional<std::string> qv_encodeText(const std::string& utf8, QVStringEncoding encoding)
{
    switch (encoding) {
    case QVStringEncoding::UTF8: return utf8;
    case QVStringEncoding::ASCII:
        if (!pf::isASCII(utf8))
            return std::nullopt;
        return utf8;
    case QVStringEncoding::ISOLatin1: {
        std::string out;
        // The loop sees UTF-16 units, so a character above U+FFFF arrives as two surrogates. Both
        // are above 0xff, and the text is refused.
        for (char32_t c : pf::toUTF16(utf8)) {
            if (c > 0xff)
                return std::nullopt;
            out += static_cast<char>(c);
        }
        return out;
    }
    case QVStringEncoding::UTF16LittleEndian:
    case QVStringEncoding::UTF16BigEndian: {
        std::string out;
        bool little = encoding == QVStringEncoding::UTF16LittleEndian;
        for (char16_t unit : pf::toUTF16(utf8)) {
            char lo = static_cast<char>(unit & 0xff);
            char hi = static_cast<char>(unit >> 8);
            // U+00E9 becomes E9 00 in little-endian order and 00 E9 in big-endian order.
            out += little ? lo : hi;
            out += little ? hi : lo;
        }
        return out;
    }
    }
    return std::nullopt;
}

// Any byte order mark is decoded like other input; qv_stringWithContentsOfURLUsedEncoding strips
// it before calling.
std::optional<std::string> qv_decodeText(std::string_view bytes, QVStringEncoding encoding)
{
    switch (encoding) {
    case QVStringEncoding::UTF8:
        if (!pf::isValidUTF8(bytes))
            return std::nullopt;
        return std::string(bytes);
    case QVStringEncoding::ASCII:
        if (!pf::isASCII(bytes))
            return std::nullopt;
        return std::string(bytes);
    case QVStringEncoding::ISOLatin1: {
        std::u16string units;
        // Each byte is the code point of the same number, so this cannot fail. Going through
        // unsigned char matters where char is signed: E9 would otherwise widen to FFE9.
        for (char c : bytes)
            units += static_cast<char16_t>(static_cast<unsigned char>(c));
        return pf::fromUTF16(units);
    }
    case QVStringEncoding::UTF16LittleEndian:
    case QVStringEncoding::UTF16BigEndian: {
        // An odd length cannot be whole units. The check also keeps `bytes[i + 1]` below in range.
        if (bytes.size() % 2)
            return std::nullopt;
        bool little = encoding == QVStringEncoding::UTF16LittleEndian;
        std::u16string units;
        for (std::size_t i = 0; i < bytes.size(); i += 2) {
            auto a = static_cast<unsigned char>(bytes[i]);
            auto b = static_cast<unsigned char>(bytes[i + 1]);
            // The bytes 41 00 give 0x0041 in little-endian order and 0x4100 in big-endian order.
            units += static_cast<char16_t>(little ? (b << 8 | a) : (a << 8 | b));
        }
        auto text = pf::fromUTF16(units);
        if (pf::toUTF16(text) != units) // lone surrogates do not survive the round trip
            return std::nullopt;
        return text;
    }
    }
    return std::nullopt;
}

std::shared_ptr<QVFileManager> QVFileManager::defaultManager()
{
    // Made on the first call and kept for the rest of the run; the language makes that first
    // construction thread-safe.
    static const auto manager = std::make_shared<QVFileManager>();
    return manager;
}

bool QVFileManager::fileExistsAtPath(const std::filesystem::path& path) { return pf::fileExists(path); }

bool QVFileManager::isDirectoryAtPath(const std::filesystem::path& path) { return pf::isDirectory(path); }

Expected<void> QVFileManager::createDirectoryAtPath(const std::filesystem::path& path, bool withIntermediateDirectories)
{
    return pf::createDirectory(path, withIntermediateDirectories);
}

bool QVFileManager::createFileAtPath(const std::filesystem::path& path, const Data& contents)
{
    // A new file is written in place: nobody can see a half-made file that was not there.
    // An existing one is replaced atomically.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        // Only a path that already exists goes on to the atomic replace. Other failures, such as a
        // missing parent folder, end here.
        if (errno != EEXIST)
            return false;
        return pf::writeFileAtomically(path, contents).hasValue();
    }
    std::size_t written = 0;
    // A write may take fewer bytes than asked, so the loop goes on from where the last one
    // stopped. A result of zero or less ends it, and the short count then marks the failure.
    while (written < contents.size()) {
        ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    bool ok = written == contents.size();
    // close stands first in the condition so that the descriptor is released even after a failed
    // write. Its own result counts too, since some file systems report a write error only on
    // close.
    ok = ::close(fd) == 0 && ok;
    // Removes the half-written file, which this call itself created, so a failure leaves nothing
    // behind.
    if (!ok)
        ::unlink(path.c_str());
    return ok;
}

Expected<void> QVFileManager::removeItemAtPath(const std::filesystem::path& path) { return pf::removeItem(path); }

Expected<void> QVFileManager::moveItemAtPath(const std::filesystem::path& from, const std::filesystem::path& to)
{
    return pf::moveItem(from, to);
}

Expected<void> QVFileManager::replaceItemAtPath(const std::filesystem::path& from, const std::filesystem::path& to)
{
    return pf::replaceItem(from, to);
}

Expected<void> QVFileManager::copyItemAtPath(const std::filesystem::path& from, const std::filesystem::path& to)
{
    return pf::copyItem(from, to);
}

Expected<std::vector<std::string>> QVFileManager::contentsOfDirectoryAtPath(const std::filesystem::path& path)
{
    return pf::contentsOfDirectory(path);
}

Expected<pf::FileAttributes> QVFileManager::attributesOfItemAtPath(const std::filesystem::path& path)
{
    return pf::attributesOfItem(path);
}

Expected<void> QVFileManager::setModificationDate(const std::filesystem::path& path, pf::Date date)
{
    return pf::setModificationDate(path, date);
}

std::optional<PropertyDictionary> QVFileManager::qv_dictionaryWithContentsOfURL(const URL& url)
{
    auto path = pathOf(url);
    if (!path)
        return std::nullopt;
    auto dictionary = pf::readPropertyListDictionary(*path);
    if (!dictionary)
        return std::nullopt;
    return std::move(*dictionary);
}

bool QVFileManager::qv_writeDictionaryToURL(const PropertyDictionary& dictionary, const URL& url, bool atomically)
{
    auto path = pathOf(url);
    if (!path)
        return false;
    auto xml = pf::propertyListXML(dictionary);
    // The XML is complete in memory before the file is opened, so a dictionary that cannot be
    // turned into XML leaves an existing file untouched.
    return xml && pf::writeFile(*path, *xml, atomically).hasValue();
}

std::optional<PropertyArray> QVFileManager::qv_arrayWithContentsOfURL(const URL& url)
{
    auto path = pathOf(url);
    if (!path)
        return std::nullopt;
    auto array = pf::readPropertyListArray(*path);
    if (!array)
        return std::nullopt;
    return std::move(*array);
}

bool QVFileManager::qv_writeArrayToURL(const PropertyArray& array, const URL& url, bool atomically)
{
    auto path = pathOf(url);
    if (!path)
        return false;
    auto xml = pf::propertyListXML(array);
    // As with dictionaries, a failed conversion returns false before anything is written.
    return xml && pf::writeFile(*path, *xml, atomically).hasValue();
}

Expected<std::string> QVFileManager::qv_stringWithContentsOfURL(const URL& url, QVStringEncoding encoding)
{
    auto bytes = qv_dataWithContentsOfURLOptions(url, 0);
    // A read error is passed on unchanged; only a decoding failure gets the error made below.
    if (!bytes)
        return bytes.error();
    auto path = pathOf(url);
    auto text = qv_decodeText(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), encoding);
    if (!text)
        return Error(pf::kFileErrorDomain, pf::kFileErrorRead, { { pf::kFilePathErrorKey, path ? path->string() : url.absoluteString() } });
    return std::move(*text);
}

Expected<std::string> QVFileManager::qv_stringWithContentsOfURLUsedEncoding(const URL& url, QVStringEncoding* usedEncoding)
{
    auto bytes = qv_dataWithContentsOfURLOptions(url, 0);
    if (!bytes)
        return bytes.error();
    std::string_view view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    QVStringEncoding encoding = QVStringEncoding::UTF8;
    // A byte order mark decides the encoding and is cut off, so it does not show up as the first
    // character of the text. Only without one are the contents themselves examined.
    if (view.starts_with("\xef\xbb\xbf")) {
        view.remove_prefix(3);
    } else if (view.starts_with("\xff\xfe")) {
        view.remove_prefix(2);
        encoding = QVStringEncoding::UTF16LittleEndian;
    } else if (view.starts_with("\xfe\xff")) {
        view.remove_prefix(2);
        encoding = QVStringEncoding::UTF16BigEndian;
    } else if (!pf::isValidUTF8(view)) {
        // Last resort: ISO Latin-1 accepts any bytes, so an unmarked file always decodes.
        encoding = QVStringEncoding::ISOLatin1;
    }
    auto text = qv_decodeText(view, encoding);
    // Reached when a mark is followed by bytes that do not fit it, such as an odd count after FF
    // FE. No other encoding is tried then.
    if (!text)
        return Error(pf::kFileErrorDomain, pf::kFileErrorRead, { { pf::kFilePathErrorKey, url.absoluteString() } });
    // Set only on success; after an error the caller's variable keeps its old value.
    if (usedEncoding)
        *usedEncoding = encoding;
    return std::move(*text);
}

Expected<void> QVFileManager::qv_writeStringToURL(const std::string& text, const URL& url, bool atomically, QVStringEncoding encoding)
{
    auto path = pathOf(url);
    if (!path)
        return notAFileURL(url);
    // The text is UTF-8 already: written as it stands, without a copy of a large document.
    if (encoding == QVStringEncoding::UTF8)
        return pf::writeFile(*path, text, atomically);
    auto bytes = qv_encodeText(text, encoding);
    // Encoding comes before writing, so text the encoding cannot hold leaves an existing file as
    // it was.
    if (!bytes)
        return Error(pf::kFileErrorDomain, pf::kFileErrorWrite, { { pf::kFilePathErrorKey, path->string() } });
    return pf::writeFile(*path, *bytes, atomically);
}

std::optional<Data> QVFileManager::qv_dataWithContentsOfURL(const URL& url)
{
    auto data = qv_dataWithContentsOfURLOptions(url, 0);
    // The reason for the failure is dropped here; qv_dataWithContentsOfURLOptions keeps it.
    if (!data)
        return std::nullopt;
    return std::move(*data);
}

Expected<Data> QVFileManager::qv_dataWithContentsOfURLOptions(const URL& url, unsigned options)
{
    auto path = pathOf(url);
    if (!path)
        return notAFileURL(url);
    if (options & QVDataReadingMappedIfSafe) {
        auto mapped = pf::MappedFile::open(*path);
        if (!mapped)
            return mapped.error();
        // The bytes are copied out of the mapping, so the result stays valid once `mapped` goes
        // out of scope.
        return Data(mapped->data(), mapped->data() + mapped->size());
    }
    return pf::readFile(*path);
}

bool QVFileManager::qv_writeDataToURL(const Data& data, const URL& url, bool atomically)
{
    return qv_writeDataToURLOptions(data, url, atomically ? unsigned(QVDataWritingAtomic) : 0u).hasValue();
}

Expected<void> QVFileManager::qv_writeDataToURLOptions(const Data& data, const URL& url, unsigned options)
{
    // Passes a view of the caller's bytes, so nothing is copied on the way to the write.
    return qv_writeBytesToURLOptions(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), url, options);
}

Expected<void> QVFileManager::qv_writeBytesToURLOptions(std::string_view bytes, const URL& url, unsigned options)
{
    auto path = pathOf(url);
    if (!path)
        return notAFileURL(url);
    // Only the atomic bit is looked at; other option bits have no effect.
    return pf::writeFile(*path, bytes, options & QVDataWritingAtomic);
}

bool QVFileManager::qv_fileExistsAtURL(const URL& url)
{
    auto path = pathOf(url);
    return path && pf::fileExists(*path);
}

// Handles names made of the prefix, a process id and optionally a dash with more text. Entries of
// any other form are left alone.
void qv_removeFoldersOfEndedProcesses(const std::filesystem::path& folder, const std::string& prefix)
{
    std::error_code error;
    // The error_code forms do not throw: a folder that is missing or cannot be read just ends the
    // loop.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        auto name = it->path().filename().string();
        if (name.rfind(prefix, 0) != 0)
            continue;
        // With the prefix "run-", "run-4812-ab" gives "4812". Without a second dash, find returns
        // npos and the huge count that results takes the rest of the name.
        auto digits = name.substr(prefix.size(), name.find('-', prefix.size()) - prefix.size());
        // Nine digits at most keep the number within a 32-bit pid_t and keep std::stol from
        // throwing.
        if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // Signal 0 sends nothing and only tests whether the process exists. Only ESRCH proves that
        // it is gone; EPERM means it runs under another user, so its folder stays.
        auto pid = static_cast<pid_t>(std::stol(digits));
        // A folder of a process that still runs is that run's own.
        if (pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        // A folder that cannot be removed is skipped, and the sweep goes on with the next.
        std::error_code ignored;
        std::filesystem::remove_all(it->path(), ignored);
    }
}
