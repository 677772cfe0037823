/*
 * Stores media files in a disk cache under keys derived from their URLs, so that addresses
 * differing only in scheme, query or, for paths with a known marker, host share one file. Every
 * lookup, write and removal by URL goes through keyFromURL, and a change to its rules would orphan
 * files already stored. The cache object is made on first use and can be null, which the methods
 * treat as nothing stored.
 */
#include <platform/base/assert.h>
#include <app/library/media_storage_utils.h>

#include <app/foundation/diagnostics/diagnostic_log.h>

#include <platform/base/log_sink.h>
#include <platform/foundation/percent_encoding.h>
#include <platform/foundation/text.h>

namespace pf = platform::foundation;

namespace {

// Drops everything before `marker`'s content when the text contains it but does not begin
// with it; `keep` is how many characters of the marker stay.
void cutBefore(std::string& text, std::string_view marker, std::size_t dropped)
{
    // With "/media/" and dropped 1, "//host/a/media/x.png" becomes "media/x.png": the text before
    // the marker goes, and so do the marker's first dropped characters.
    if (text.starts_with(marker))
        return;
    auto at = text.find(marker);
    if (at != std::string::npos)
        text.erase(0, at + dropped);
}

} // namespace

QVMediaStorageUtils::QVMediaStorageUtils(const URL& folder, std::shared_ptr<QVFileManager> fileManager)
    : m_fileManager(std::move(fileManager))
{
    KEVRA_ASSERT(folder.isFileURL(), "aURL.isFileURL");
    KEVRA_ASSERT(m_fileManager, "aFileManager");
    if (auto path = folder.filePath())
        m_folderPath = path->string();
}

// Made once, even when several threads arrive together. With an empty folder path it stays null
// for good, so callers test it before use.
const std::shared_ptr<QVDiskCache>& QVMediaStorageUtils::diskCache() const
{
    std::call_once(m_diskCacheMade, [this] {
        if (!m_folderPath.empty())
            m_diskCache = QVDiskCache::create(m_folderPath, m_fileManager);
    });
    return m_diskCache;
}

std::shared_ptr<QVMediaStorageUtils> QVMediaStorageUtils::storageUtilsWithMediaStorageURL(const URL& folder, std::shared_ptr<QVFileManager> fileManager)
{
    return std::make_shared<QVMediaStorageUtils>(folder, std::move(fileManager));
}

std::optional<std::string> QVMediaStorageUtils::keyFromURL(const URL& url)
{
    std::string s = url.absoluteString();
    if (auto query = s.find('?'); query != std::string::npos)
        s.erase(query);
    // The scheme goes, the two slashes stay: every host and scheme of one item meet.
    if (!s.starts_with("://")) {
        if (auto at = s.find("://"); at != std::string::npos)
            s.erase(0, at + 1);
    }
    if (s.starts_with("://"))
        s.replace(0, 3, "//");
    cutBefore(s, "/media/", 1);
    cutBefore(s, "/converted/", 1);
    // Decoding comes after the cuts, so an encoded "%3F" is part of the name and does not start a
    // query. Text that cannot be decoded has no key.
    auto decoded = pf::percentDecode(s);
    if (!decoded)
        return std::nullopt;
    // Decomposition leaves ASCII as it is, so the common case skips it. For other text it makes
    // both spellings of an accented letter, one code point or two, give the same key.
    if (pf::isASCII(*decoded))
        return std::move(*decoded);
    return pf::decomposed(*decoded);
}

bool QVMediaStorageUtils::persistMediaContentsForURL(const Data& contents, const URL& url)
{
    return persistMediaBytesForURL(std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size()), url);
}

bool QVMediaStorageUtils::persistMediaBytesForURL(std::string_view contents, const URL& url)
{
    auto key = keyFromURL(url);
    if (!key) {
        logError("Nil cache key is generated for media URL " + url.absoluteString() + "!", { QVKevraLogTagCrashReport, QVKevraLogTagInvestigate });
        return false;
    }
    if (!diskCache())
        return false;
    // Written here rather than through the cache's own setter, which cannot tell its
    // caller that the write failed. The repository is never bounded, so no eviction is due.
    std::filesystem::path file = diskCache()->filePathForKey(*key);
    // A key such as "media/x.png" contains slashes, so the file's parent may be a subfolder that
    // does not exist yet.
    if (auto made = m_fileManager->createDirectoryAtPath(file.parent_path(), true); !made) {
        platform::base::logMessage(platform::base::LogLevel::Error, "cannot store media for " + url.absoluteString() + ": " + made.error().description());
        return false;
    }
    auto written = m_fileManager->qv_writeBytesToURLOptions(contents, URL::fileURL(file), QVDataWritingAtomic);
    if (!written) {
        platform::base::logMessage(platform::base::LogLevel::Error, "cannot store media for " + url.absoluteString() + ": " + written.error().description());
        return false;
    }
    return true;
}

bool QVMediaStorageUtils::mediaExistsForURL(const URL& url)
{
    auto key = keyFromURL(url);
    return key && diskCache() && diskCache()->hasObjectForKey(*key);
}

std::optional<Data> QVMediaStorageUtils::mediaContentsForURL(const URL& url)
{
    auto key = keyFromURL(url);
    if (!key || !diskCache())
        return std::nullopt;
    auto bytes = diskCache()->objectForKey(*key);
    if (!bytes)
        return std::nullopt;
    return *bytes;
}

// Tells where the file belongs, not that it is there; ask mediaExistsForURL for that.
std::optional<URL> QVMediaStorageUtils::fileURLForMediaWithURL(const URL& url)
{
    auto key = keyFromURL(url);
    if (!key || !diskCache())
        return std::nullopt;
    return URL::fileURL(diskCache()->filePathForKey(*key));
}

void QVMediaStorageUtils::removeMediaForURL(const URL& url)
{
    auto key = keyFromURL(url);
    if (key && diskCache())
        diskCache()->removeObjectForKey(*key);
}

// Takes a path on disk, such as one from allFileURLs, so no key is derived.
void QVMediaStorageUtils::removeMediaForFileURL(const URL& fileURL)
{
    auto path = fileURL.filePath();
    if (path && diskCache())
        diskCache()->removeObjectAtFilePath(path->string());
}

// Copies first and removes afterwards, so a failed write leaves the source in place. The whole
// content passes through memory.
bool QVMediaStorageUtils::movePersistedMediaFromURLToURL(const URL& from, const URL& to)
{
    auto bytes = mediaContentsForURL(from);
    if (!bytes || !persistMediaContentsForURL(*bytes, to))
        return false;
    if (keyFromURL(from) != keyFromURL(to))
        removeMediaForURL(from);
    return true;
}

std::vector<URL> QVMediaStorageUtils::allFileURLs()
{
    std::vector<URL> urls;
    if (!diskCache())
        return urls;
    for (const auto& path : diskCache()->allFilePaths())
        urls.push_back(URL::fileURL(path));
    return urls;
}
