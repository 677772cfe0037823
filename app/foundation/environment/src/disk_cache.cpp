#include <app/foundation/environment/disk_cache.h>
#include <app/foundation/environment/path_locator.h>

#include <platform/base/assert.h>
#include <platform/base/log_sink.h>
#include <platform/foundation/crypto.h>
#include <platform/foundation/errors.h>
#include <platform/foundation/files.h>

#include <algorithm>
#include <cstring>

namespace pf = platform::foundation;

namespace {

void logError(const std::string& message)
{
    platform::base::logMessage(platform::base::LogLevel::Error, message);
}

bool isBucketName(const std::string& name)
{
    return name.size() == 2 && std::all_of(name.begin(), name.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

} // namespace

QVDiskCache::QVDiskCache(std::string root, std::shared_ptr<QVFileManager> fileManager)
    : m_root(std::move(root))
    , m_fileManager(std::move(fileManager))
    , m_calculationQueue(platform::dispatch::OperationQueue::create("QVDiskCache.calculation"))
{
    m_calculationQueue->setMaxConcurrentOperationCount(1);
}

QVDiskCache::~QVDiskCache()
{
    m_calculationQueue->cancelAllOperations();
}

std::shared_ptr<QVDiskCache> QVDiskCache::create(std::string rootDirPath, std::shared_ptr<QVFileManager> fileManager)
{
    KEVRA_ASSERT(!rootDirPath.empty(), "aPath.length > 0");
    KEVRA_ASSERT(fileManager != nullptr, "aFileManager");
    if (fileManager->fileExistsAtPath(rootDirPath)) {
        if (!fileManager->isDirectoryAtPath(rootDirPath)) {
            logError("There's a file at the cache root directory: " + rootDirPath);
            return nullptr;
        }
    } else if (!fileManager->createDirectoryAtPath(rootDirPath, true)) {
        logError("Error at creating the cache root directory: " + rootDirPath);
        return nullptr;
    }
    return std::shared_ptr<QVDiskCache>(new QVDiskCache(std::move(rootDirPath), std::move(fileManager)));
}

std::string QVDiskCache::fileNameForKey(const std::string& key)
{
    static const char digits[] = "0123456789ABCDEF";
    auto digest = pf::md5(std::string_view(key));
    std::string name;
    name.reserve(32);
    for (auto b : digest) {
        name += digits[b >> 4];
        name += digits[b & 0xf];
    }
    return name;
}

std::string QVDiskCache::filePathForKey(const std::string& key) const
{
    std::string name = fileNameForKey(key);
    return (std::filesystem::path(m_root) / name.substr(0, 2) / name).string();
}

QVCacheObject QVDiskCache::objectForKey(const std::string& key)
{
    std::string path = filePathForKey(key);
    std::lock_guard guard(m_lock);
    auto bytes = pf::readFile(path);
    if (!bytes)
        return nullptr;
    if (auto touched = m_fileManager->setModificationDate(path, pf::Date::now()); !touched)
        logError(touched.error().description());
    return std::make_shared<const pf::Data>(std::move(*bytes));
}

void QVDiskCache::setObjectForKey(QVCacheObject object, const std::string& key)
{
    KEVRA_ASSERT(object != nullptr, "object");
    std::filesystem::path path = filePathForKey(key);
    {
        std::lock_guard guard(m_lock);
        if (auto made = m_fileManager->createDirectoryAtPath(path.parent_path(), true); !made) {
            logError(made.error().description());
            return;
        }
        if (!m_fileManager->qv_writeDataToURL(*object, URL::fileURL(path), true))
            return;
        // The cache's clock decides what counts as recent, for writes as for reads.
        (void)m_fileManager->setModificationDate(path, pf::Date::now());
        requestEviction();
    }
}

void QVDiskCache::removeObjectForKey(const std::string& key)
{
    removeObjectAtFilePath(filePathForKey(key));
}

bool QVDiskCache::hasObjectForKey(const std::string& key)
{
    std::string path = filePathForKey(key);
    std::lock_guard guard(m_lock);
    return m_fileManager->fileExistsAtPath(path);
}

void QVDiskCache::removeObjectAtFilePath(const std::string& path)
{
    std::lock_guard guard(m_lock);
    removeFileLocked(path);
}

void QVDiskCache::removeFileLocked(const std::filesystem::path& path)
{
    if (auto removed = m_fileManager->removeItemAtPath(path); !removed && m_fileManager->fileExistsAtPath(path))
        logError(removed.error().description());
    auto bucket = path.parent_path();
    if (!m_fileManager->fileExistsAtPath(bucket))
        return;
    auto names = m_fileManager->contentsOfDirectoryAtPath(bucket);
    if (!names)
        return;
    std::string prefix = bucket.filename().string();
    bool holdsValidFile = std::any_of(names->begin(), names->end(), [&](const std::string& name) {
        return name.size() >= 2 && name.compare(0, 2, prefix) == 0 && !m_fileManager->isDirectoryAtPath(bucket / name);
    });
    if (!holdsValidFile) {
        if (auto removed = m_fileManager->removeItemAtPath(bucket); !removed)
            logError(removed.error().description());
    }
}

std::vector<std::string> QVDiskCache::allFilePaths()
{
    // The listing's own entry types tell files from folders, so a pass costs one listing per
    // bucket and no look at each entry.
    std::vector<std::string> paths;
    std::error_code ec;
    for (const auto& bucket : std::filesystem::directory_iterator(m_root, ec)) {
        std::string bucketName = bucket.path().filename().string();
        std::error_code typeError;
        if (!isBucketName(bucketName) || !bucket.is_directory(typeError))
            continue;
        std::error_code listError;
        for (const auto& entry : std::filesystem::directory_iterator(bucket.path(), listError)) {
            std::string name = entry.path().filename().string();
            std::error_code entryError;
            if (name.size() >= 2 && name.compare(0, 2, bucketName) == 0 && !entry.is_directory(entryError))
                paths.push_back(entry.path().string());
        }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

void QVDiskCache::setMaxDiskAllocationInBytes(std::uint64_t bytes)
{
    m_budget = bytes;
    requestEviction();
}

void QVDiskCache::requestEviction()
{
    // A burst of writes leaves at most one pass waiting.
    m_calculationQueue->cancelAllOperations();
    if (m_budget == 0)
        return;
    std::weak_ptr<QVDiskCache> weak = weak_from_this();
    m_calculationQueue->addOperationWithBlock([weak] {
        if (auto self = weak.lock())
            self->evict();
    });
}

void QVDiskCache::waitUntilEvictionFinished()
{
    m_calculationQueue->waitUntilAllOperationsAreFinished();
}

void QVDiskCache::evict()
{
    std::uint64_t budget = m_budget;
    if (budget == 0)
        return;
    // The scan runs without the lock, so writes and reads never wait for a whole pass; each
    // removal takes it and first checks that the file was not used since the scan.
    struct File {
        std::string path;
        pf::Date modified;
        std::uint64_t size;
    };
    std::vector<File> files;
    for (auto& path : allFilePaths()) {
        auto attributes = m_fileManager->attributesOfItemAtPath(path);
        if (!attributes) {
            if (!attributes.error().matches(pf::kFileErrorDomain, pf::kFileErrorNoSuchFile))
                logError(attributes.error().description());
            continue;
        }
        files.push_back({ std::move(path), attributes->modificationDate, attributes->size });
    }
    std::stable_sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.modified > b.modified; });
    std::uint64_t total = 0;
    bool removing = false;
    for (std::size_t i = 0; i < files.size(); ++i) {
        total += files[i].size;
        // The newest entry always stays: one entry as large as the budget must not evict
        // itself on its own write (the cookie jar would lose the sign-in).
        if (i == 0 || (!removing && total < budget))
            continue;
        removing = true;
        std::lock_guard guard(m_lock);
        auto now = m_fileManager->attributesOfItemAtPath(files[i].path);
        if (now && now->modificationDate == files[i].modified)
            removeFileLocked(files[i].path);
    }
}

QVDiskCacheFactory::QVDiskCacheFactory(std::shared_ptr<QVFileManager> fileManager, std::shared_ptr<QVPathLocatorProtocol> pathLocator)
    : m_fileManager(std::move(fileManager))
    , m_pathLocator(std::move(pathLocator))
{
    KEVRA_ASSERT(m_fileManager != nullptr, "aFileManager");
    KEVRA_ASSERT(m_pathLocator != nullptr, "aPathLocator");
}

std::shared_ptr<QVDiskCache> QVDiskCacheFactory::diskCacheForURL(const URL& folder)
{
    auto path = folder.filePath();
    KEVRA_ASSERT(path.has_value(), "a file URL");
    return QVDiskCache::create(path->string(), m_fileManager);
}

std::shared_ptr<QVDiskCache> QVDiskCacheFactory::thumbnailCache() { return diskCacheForURL(m_pathLocator->thumbnailCacheFolderURL()); }
std::shared_ptr<QVDiskCache> QVDiskCacheFactory::cookieCache() { return diskCacheForURL(m_pathLocator->cookieCacheFolderURL()); }
std::shared_ptr<QVDiskCache> QVDiskCacheFactory::fontCache() { return diskCacheForURL(m_pathLocator->deployedFontsFolderURL()); }
