#include <app/foundation/environment/disk_cache.h>
#include <app/foundation/environment/path_locator.h>

#include <platform/base/assert.h>
#include <platform/base/log_sink.h>
#include <platform/dispatch/clock.h>
#include <platform/foundation/crypto.h>
#include <platform/foundation/errors.h>
#include <platform/foundation/files.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace pf = platform::foundation;
namespace pd = platform::dispatch;

namespace {

// The length of the bytes an entry file was written with, in decimal digits.
constexpr const char kLengthAttribute[] = "user.kevra.length";
// Dates of use wait in memory until this many are due, or for this long; so does a pass
// for a folder only a little over its budget.
constexpr std::size_t kDateBatch = 128;
constexpr double kPassDelaySeconds = 2;

void logError(const std::string& message)
{
    platform::base::logMessage(platform::base::LogLevel::Error, message);
}

bool isBucketName(std::string_view name)
{
    return name.size() == 2 && std::all_of(name.begin(), name.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "<bucket>/<name>", the entry's place under the root; the index's key.
std::string entryOfPath(const std::filesystem::path& path)
{
    return path.parent_path().filename().string() + "/" + path.filename().string();
}

// The bucket an index key counts in; -1 for a key that names none.
int bucketOfEntry(const std::string& entry)
{
    if (entry.size() < 3 || entry[2] != '/')
        return -1;
    int high = hexValue(entry[0]), low = hexValue(entry[1]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

enum class EntryState { Missing, Sound, Damaged };

// The length an entry file records, from the attribute's text read into `text`: none when it
// records none, UINT64_MAX when the record is unreadable (which no file's size matches).
std::optional<std::uint64_t> recordedLength(const char* text, ssize_t length)
{
    if (length >= 0) {
        std::uint64_t value = 0;
        auto [end, error] = std::from_chars(text, text + length, value);
        return error == std::errc() && end == text + length ? value : UINT64_MAX;
    }
    if (errno == ERANGE)
        return UINT64_MAX;
    return std::nullopt;
}

struct EntryFile {
    EntryState state = EntryState::Missing;
    std::uint64_t size = 0;
    pf::Data bytes;
};

// Reads an entry file and checks it against the length recorded when it was written, from
// the same open file. A file without a record (written elsewhere, or where the file system
// keeps no attributes) is taken as it is.
EntryFile readEntry(const std::string& path, bool withBytes)
{
    EntryFile entry;
    pf::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        return entry;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return entry;
    char text[24];
    auto recorded = recordedLength(text, ::fgetxattr(fd.get(), kLengthAttribute, text, sizeof text));
    entry.size = static_cast<std::uint64_t>(st.st_size);
    entry.state = recorded && *recorded != entry.size ? EntryState::Damaged : EntryState::Sound;
    if (!withBytes || entry.state != EntryState::Sound)
        return entry;
    entry.bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < entry.bytes.size()) {
        ssize_t n = ::read(fd.get(), entry.bytes.data() + got, entry.bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            entry.state = EntryState::Missing;
            return entry;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    if (got != entry.bytes.size()) {
        entry.state = recorded ? EntryState::Damaged : EntryState::Sound;
        entry.bytes.resize(got);
        entry.size = got;
    }
    return entry;
}

// Writes the bytes to a temporary file beside the entry, records their length on it and
// renames it into place, so a reader sees the old entry or the new one. Nothing is flushed;
// where the file system keeps no attributes the bytes are flushed before the rename instead,
// since such an entry could not be checked after a crash. 0, or the errno of the failure.
int writeEntry(const std::string& path, const pf::Data& bytes)
{
    static std::atomic<std::uint64_t> counter { 0 };
    static const std::string process = "." + std::to_string(::getpid()) + ".";
    std::string temporary = path;
    temporary.insert(temporary.rfind('/') + 1, ".");
    temporary += process + std::to_string(counter++);
    pf::FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0)
        return errno;
    auto fail = [&](int errorNumber) {
        ::unlink(temporary.c_str());
        return errorNumber;
    };
    const auto* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd.get(), data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(errno);
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    std::string length = std::to_string(bytes.size());
    if (::fsetxattr(fd.get(), kLengthAttribute, length.data(), length.size(), 0) != 0) {
        if (errno != ENOTSUP || ::fdatasync(fd.get()) != 0)
            return fail(errno);
    }
    if (fd.close() != 0)
        return fail(errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return fail(errno);
    return 0;
}

// Whether the file at `path`, found at `size` bytes, records that length or none. Not from one
// open file: a file another process puts in its place meanwhile is held to the old one's size;
// an entry not found sound here is checked from one open file when it is looked at, as ever.
bool isSoundAtSize(const std::string& path, std::uint64_t size)
{
    char text[24];
    auto recorded = recordedLength(text, ::getxattr(path.c_str(), kLengthAttribute, text, sizeof text));
    if (recorded)
        return *recorded == size;
    return errno == ENODATA || errno == ENOTSUP;
}

// Whether the listed entry of the open folder is a folder, a link followed to what it leads
// to; an entry whose type cannot be told is not one.
bool isFolderEntry(int folder, const dirent& entry)
{
    if (entry.d_type == DT_DIR)
        return true;
    if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN)
        return false;
    struct stat st;
    return ::fstatat(folder, entry.d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

// The names in the open folder that `keep` keeps, in order. The folder is left open.
template <typename Keep>
std::vector<std::string> namesInFolder(DIR* folder, Keep&& keep)
{
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(folder)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != ".." && keep(*entry))
            names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Visits every file of every bucket under `root`, buckets and names in order, with the
// bucket's open folder: a look at a file then walks its name alone, not the whole path, which
// a thumbnail folder of a large library asks tens of thousands of times at each start.
template <typename Visit>
void forEachEntryFile(const std::string& root, Visit&& visit)
{
    DIR* rootFolder = ::opendir(root.c_str());
    if (!rootFolder)
        return;
    const int rootFD = ::dirfd(rootFolder);
    auto buckets = namesInFolder(rootFolder, [&](const dirent& entry) { return isBucketName(entry.d_name) && isFolderEntry(rootFD, entry); });
    for (const auto& bucket : buckets) {
        int fd = ::openat(rootFD, bucket.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* folder = fd < 0 ? nullptr : ::fdopendir(fd);
        if (!folder) {
            if (fd >= 0)
                ::close(fd);
            continue;
        }
        const int folderFD = ::dirfd(folder);
        auto names = namesInFolder(folder, [&](const dirent& entry) {
            std::string_view name = entry.d_name;
            return name.size() >= 2 && name.compare(0, 2, bucket) == 0 && !isFolderEntry(folderFD, entry);
        });
        for (const auto& name : names)
            visit(folderFD, bucket, name);
        ::closedir(folder);
    }
    ::closedir(rootFolder);
}

} // namespace

namespace {

// An entry as the index holds it: the 16 bytes that the 32 hexadecimal digits of its name
// spell, which is every name this cache gives. A file of any other name found in a bucket is
// held by the digest of its place, and its place is kept beside the index.
struct EntryKey {
    std::array<std::uint8_t, 16> bytes {};
    bool byDigest = false;
    bool operator==(const EntryKey&) const = default;
};

struct EntryKeyHash {
    std::size_t operator()(const EntryKey& key) const
    {
        // Digest bytes: any eight of them are as good a hash as any.
        std::uint64_t value;
        std::memcpy(&value, key.bytes.data(), sizeof value);
        return static_cast<std::size_t>(value ^ key.byDigest);
    }
};

EntryKey keyOfEntry(const std::string& entry)
{
    EntryKey key;
    bool spelled = entry.size() == 35 && entry[2] == '/' && entry.compare(0, 2, entry, 3, 2) == 0;
    for (std::size_t i = 0; spelled && i < 16; ++i) {
        int high = hexValue(entry[3 + 2 * i]), low = hexValue(entry[4 + 2 * i]);
        spelled = high >= 0 && low >= 0;
        key.bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    if (!spelled) {
        key.bytes = pf::md5(std::string_view(entry));
        key.byDigest = true;
    }
    return key;
}

} // namespace

// Every entry this cache object knows of, with its size and last use. Complete once the first
// eviction pass has scanned the buckets; kept up to date by this object's own reads, writes
// and removals after that. Guarded by the cache's lock.
//
// A thumbnail folder holds tens of thousands of entries for as long as the program runs, so
// an entry is one slot of a flat table and no block of its own: its name is held as the bytes
// it spells, and the order of use is made only when a pass evicts.
struct QVDiskCache::Index {
    struct Slot {
        EntryKey key;
        bool used = false;
        bool dateDue = false;
        // Its file was found sound, at `size`, since this object last lost sight of it: a
        // look asks the disk no more. Only a crash of the whole system tears an entry, and
        // this object does not outlive that; a read still checks.
        bool sound = false;
        std::uint64_t size = 0;
        double date = 0; // the date of use
        std::uint64_t use = 0; // the order of uses, among equal dates
    };
    std::vector<Slot> slots;
    std::vector<std::uint32_t> freeSlots;
    // Slot numbers plus one, placed by the key's hash with linear probing; 0 is empty.
    std::vector<std::uint32_t> table;
    std::size_t count = 0;
    std::unordered_map<EntryKey, std::string, EntryKeyHash> otherNames;
    std::array<std::uint32_t, 256> bucketCounts {};
    std::uint64_t total = 0;
    std::uint64_t uses = 0;
    bool loaded = false;
    bool loading = false;
    std::unordered_set<EntryKey, EntryKeyHash> removedWhileLoading;
    std::vector<std::uint32_t> dueDates; // slot numbers
    std::shared_ptr<pd::Clock> clock;
    std::optional<pd::ClockToken> passTimer;

    std::size_t next(std::size_t position) const { return (position + 1) & (table.size() - 1); }
    std::size_t home(const EntryKey& key) const { return EntryKeyHash {}(key) & (table.size() - 1); }

    // The table position holding the key, or the table's size.
    std::size_t positionOf(const EntryKey& key) const
    {
        if (table.empty())
            return 0;
        for (std::size_t at = home(key);; at = next(at)) {
            if (table[at] == 0)
                return table.size();
            if (slots[table[at] - 1].key == key)
                return at;
        }
    }
    Slot* find(const EntryKey& key)
    {
        auto at = positionOf(key);
        return at < table.size() ? &slots[table[at] - 1] : nullptr;
    }
    Slot* find(const std::string& entry) { return find(keyOfEntry(entry)); }
    bool contains(const EntryKey& key) const { return positionOf(key) < table.size(); }
    // Only a complete index speaks for the folder: an unbounded one (a media repository, whose
    // files others also write, move and remove) knows only what this object did.
    bool knowsSound(const EntryKey& key) const
    {
        auto at = loaded ? positionOf(key) : table.size();
        return at < table.size() && slots[table[at] - 1].sound;
    }

    void place(std::uint32_t slot)
    {
        auto at = home(slots[slot].key);
        while (table[at] != 0)
            at = next(at);
        table[at] = slot + 1;
    }
    std::uint32_t insert(const EntryKey& key)
    {
        if ((count + 1) * 2 > table.size()) {
            table.assign(std::max<std::size_t>(64, table.size() * 2), 0);
            for (std::uint32_t slot = 0; slot < slots.size(); ++slot)
                if (slots[slot].used)
                    place(slot);
        }
        std::uint32_t slot;
        if (!freeSlots.empty()) {
            slot = freeSlots.back();
            freeSlots.pop_back();
        } else {
            slot = static_cast<std::uint32_t>(slots.size());
            // By a quarter, not double: the spare slots stay for as long as the program runs.
            if (slots.size() == slots.capacity())
                slots.reserve(slots.size() + slots.size() / 4 + 64);
            slots.emplace_back();
        }
        slots[slot] = Slot { .key = key, .used = true };
        place(slot);
        ++count;
        return slot;
    }

    std::string entryOf(const Slot& slot) const
    {
        if (slot.key.byDigest)
            return otherNames.at(slot.key);
        static const char digits[] = "0123456789ABCDEF";
        std::string entry(35, '/');
        for (std::size_t i = 0; i < 16; ++i) {
            entry[3 + 2 * i] = digits[slot.key.bytes[i] >> 4];
            entry[4 + 2 * i] = digits[slot.key.bytes[i] & 0xf];
        }
        entry[0] = entry[3];
        entry[1] = entry[4];
        return entry;
    }

    // A use now (or, from a scan, at the file's date) of an entry of `size` bytes.
    Slot& use(const std::string& entry, std::uint64_t size, double date)
    {
        auto key = keyOfEntry(entry);
        auto at = positionOf(key);
        Slot* slot;
        if (at < table.size()) {
            slot = &slots[table[at] - 1];
            total -= slot->size;
        } else {
            slot = &slots[insert(key)];
            if (key.byDigest)
                otherNames.emplace(key, entry);
            if (int bucket = bucketOfEntry(entry); bucket >= 0)
                ++bucketCounts[bucket];
        }
        slot->size = size;
        slot->date = date;
        slot->use = ++uses;
        total += size;
        return *slot;
    }
    void forget(const std::string& entry)
    {
        auto key = keyOfEntry(entry);
        auto hole = positionOf(key);
        if (hole >= table.size())
            return;
        auto slot = table[hole] - 1;
        total -= slots[slot].size;
        if (int bucket = bucketOfEntry(entry); bucket >= 0)
            --bucketCounts[bucket];
        if (key.byDigest)
            otherNames.erase(key);
        slots[slot] = Slot {};
        freeSlots.push_back(slot);
        --count;
        // The keys after the hole move back into it, unless their own place lies after it.
        for (auto at = next(hole); table[at] != 0; at = next(at)) {
            auto wanted = home(slots[table[at] - 1].key);
            bool staysPut = hole <= at ? (hole < wanted && wanted <= at) : (hole < wanted || wanted <= at);
            if (!staysPut) {
                table[hole] = table[at];
                hole = at;
            }
        }
        table[hole] = 0;
    }

    // The slots in use, least recently used first.
    std::vector<std::uint32_t> oldestFirst() const
    {
        std::vector<std::uint32_t> order;
        order.reserve(count);
        for (std::uint32_t slot = 0; slot < slots.size(); ++slot)
            if (slots[slot].used)
                order.push_back(slot);
        std::sort(order.begin(), order.end(), [this](std::uint32_t a, std::uint32_t b) {
            return std::pair(slots[a].date, slots[a].use) < std::pair(slots[b].date, slots[b].use);
        });
        return order;
    }
};

QVDiskCache::QVDiskCache(std::string root, std::shared_ptr<QVFileManager> fileManager)
    : m_root(std::move(root))
    , m_fileManager(std::move(fileManager))
    , m_calculationQueue(platform::dispatch::OperationQueue::create("QVDiskCache.calculation"))
    , m_index(std::make_unique<Index>())
{
    m_calculationQueue->setMaxConcurrentOperationCount(1);
}

QVDiskCache::~QVDiskCache()
{
    m_calculationQueue->cancelAllOperations();
    std::unique_lock guard(m_lock);
    auto dates = takeDueDatesLocked();
    guard.unlock();
    writeDates(dates);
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
    std::string entry = entryOfPath(path);
    std::lock_guard guard(m_lock);
    auto file = readEntry(path, true);
    if (!isSoundLocked(path, static_cast<int>(file.state)))
        return nullptr;
    m_index->use(entry, file.size, pf::Date::now().timeIntervalSince1970()).sound = true;
    noteDateLocked(entry);
    return std::make_shared<const pf::Data>(std::move(file.bytes));
}

void QVDiskCache::setObjectForKey(QVCacheObject object, const std::string& key)
{
    KEVRA_ASSERT(object != nullptr, "object");
    std::filesystem::path path = filePathForKey(key);
    std::string entry = entryOfPath(path);
    std::lock_guard guard(m_lock);
    int failure = writeEntry(path.string(), *object);
    if (failure == ENOENT) {
        // The bucket is made on the first write into it.
        if (auto made = m_fileManager->createDirectoryAtPath(path.parent_path(), true); !made) {
            logError(made.error().description());
            return;
        }
        failure = writeEntry(path.string(), *object);
    }
    if (failure != 0) {
        logError("Error at writing the cache entry " + path.string() + ": " + std::strerror(failure));
        return;
    }
    // The cache's clock decides what counts as recent, for writes as for reads.
    m_index->use(entry, object->size(), pf::Date::now().timeIntervalSince1970()).sound = true;
    noteDateLocked(entry);
    requestEviction();
}

void QVDiskCache::removeObjectForKey(const std::string& key)
{
    removeObjectAtFilePath(filePathForKey(key));
}

bool QVDiskCache::hasObjectForKey(const std::string& key)
{
    // A library's cards look theirs up at every start: the index answers for the entries it
    // has found sound, the disk for the others.
    EntryKey entryKey { .bytes = pf::md5(std::string_view(key)) };
    std::lock_guard guard(m_lock);
    if (m_index->knowsSound(entryKey))
        return true;
    std::string path = (std::filesystem::path(m_root) / m_index->entryOf(Index::Slot { .key = entryKey })).string();
    if (!isSoundLocked(path, static_cast<int>(readEntry(path, false).state)))
        return false;
    if (auto* slot = m_index->find(entryKey))
        slot->sound = true;
    return true;
}

bool QVDiskCache::hasKnownObjectForKey(const std::string& key)
{
    EntryKey entryKey { .bytes = pf::md5(std::string_view(key)) };
    std::unique_lock guard(m_lock, std::try_to_lock);
    return guard.owns_lock() && m_index->knowsSound(entryKey);
}

bool QVDiskCache::isSoundLocked(const std::string& path, int state)
{
    switch (static_cast<EntryState>(state)) {
    case EntryState::Missing:
        m_index->forget(entryOfPath(path));
        return false;
    case EntryState::Damaged:
        logError("Removing a damaged cache entry: " + path);
        removeFileLocked(path);
        return false;
    case EntryState::Sound:
        break;
    }
    return true;
}

void QVDiskCache::removeObjectAtFilePath(const std::string& path)
{
    std::lock_guard guard(m_lock);
    removeFileLocked(path);
}

void QVDiskCache::removeFileLocked(const std::filesystem::path& path)
{
    std::string entry = entryOfPath(path);
    m_index->forget(entry);
    if (m_index->loading)
        m_index->removedWhileLoading.insert(keyOfEntry(entry));
    if (auto removed = m_fileManager->removeItemAtPath(path); !removed && m_fileManager->fileExistsAtPath(path))
        logError(removed.error().description());
    auto bucket = path.parent_path();
    // Once the index is complete it knows which buckets still hold entries.
    if (int number = bucketOfEntry(entry); m_index->loaded && number >= 0 && m_index->bucketCounts[number] > 0)
        return;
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
    const std::filesystem::path root(m_root);
    forEachEntryFile(m_root, [&](int, const std::string& bucket, const std::string& name) { paths.push_back((root / bucket / name).string()); });
    return paths;
}

void QVDiskCache::setMaxDiskAllocationInBytes(std::uint64_t bytes)
{
    m_budget = bytes;
    std::lock_guard guard(m_lock);
    requestEviction();
}

void QVDiskCache::requestEviction()
{
    std::uint64_t budget = m_budget;
    if (budget == 0)
        return;
    // With the index complete, a pass is due only when the entries fill the budget, and
    // waits for the dates' timer until they overfill it by a sixteenth, so that a burst of
    // writes trims the folder in a few passes instead of one for every write.
    if (m_index->loaded && m_index->total < budget)
        return;
    if (m_index->loaded && m_index->total - budget < budget / 16) {
        scheduleTimerLocked();
        return;
    }
    requestPass();
}

void QVDiskCache::requestPass()
{
    // A burst of requests leaves at most one pass waiting.
    if (m_passWaiting.exchange(true))
        return;
    std::weak_ptr<QVDiskCache> weak = weak_from_this();
    m_calculationQueue->addOperationWithBlock([weak] {
        if (auto self = weak.lock())
            self->runPass(false);
    });
}

void QVDiskCache::waitUntilEvictionFinished()
{
    {
        // A pass put off for the timer counts as waiting.
        std::lock_guard guard(m_lock);
        if (m_budget != 0 && (!m_index->loaded || m_index->total >= m_budget))
            requestPass();
    }
    m_calculationQueue->waitUntilAllOperationsAreFinished();
}

void QVDiskCache::noteDateLocked(const std::string& entry)
{
    auto* e = m_index->find(entry);
    KEVRA_ASSERT(e != nullptr, "an indexed entry");
    if (e->dateDue)
        return;
    e->dateDue = true;
    m_index->dueDates.push_back(static_cast<std::uint32_t>(e - m_index->slots.data()));
    if (m_index->dueDates.size() >= kDateBatch)
        requestPass();
    else
        scheduleTimerLocked();
}

void QVDiskCache::scheduleTimerLocked()
{
    if (!m_index->passTimer) {
        // The clock's callback only posts, so it never waits for the cache's lock.
        m_index->clock = pd::Clock::current();
        std::weak_ptr<QVDiskCache> weak = weak_from_this();
        m_index->passTimer = m_index->clock->scheduleAfter(pd::seconds(kPassDelaySeconds), [queue = m_calculationQueue, weak] {
            queue->addOperationWithBlock([weak] {
                if (auto self = weak.lock())
                    self->runPass(true);
            });
        });
    }
}

std::vector<std::pair<std::string, double>> QVDiskCache::takeDueDatesLocked()
{
    if (m_index->passTimer) {
        m_index->clock->cancel(*m_index->passTimer);
        m_index->passTimer.reset();
    }
    std::vector<std::pair<std::string, double>> dates;
    // A slot let go and taken again meanwhile is due only if its new entry is.
    for (auto number : m_index->dueDates) {
        auto& slot = m_index->slots[number];
        if (!slot.used || !slot.dateDue)
            continue;
        slot.dateDue = false;
        dates.emplace_back(m_index->entryOf(slot), slot.date);
    }
    m_index->dueDates.clear();
    return dates;
}

void QVDiskCache::writeDates(const std::vector<std::pair<std::string, double>>& dates)
{
    // Written without the lock: an entry used again meanwhile is due again and written by a
    // later pass, which runs after this one.
    for (const auto& [entry, date] : dates) {
        auto path = std::filesystem::path(m_root) / entry;
        if (auto touched = m_fileManager->setModificationDate(path, pf::Date::fromTimeIntervalSince1970(date)); !touched) {
            if (!touched.error().matches(pf::kFileErrorDomain, pf::kFileErrorNoSuchFile))
                logError(touched.error().description());
        }
    }
}

void QVDiskCache::runPass(bool datesDue)
{
    if (!datesDue)
        m_passWaiting = false;
    std::uint64_t budget = m_budget;
    if (budget != 0)
        loadIndex();
    std::unique_lock guard(m_lock);
    if (budget != 0)
        evictLocked(budget);
    if (!datesDue && m_index->dueDates.size() < kDateBatch)
        return;
    auto dates = takeDueDatesLocked();
    guard.unlock();
    writeDates(dates);
}

void QVDiskCache::loadIndex()
{
    {
        std::lock_guard guard(m_lock);
        if (m_index->loaded || m_index->loading)
            return;
        m_index->loading = true;
    }
    // The scan runs without the lock, so writes and reads never wait for it; what they did
    // meanwhile is newer than what the scan saw.
    struct File {
        std::string entry;
        std::uint64_t size;
        double date;
        bool sound;
    };
    std::vector<File> files;
    const std::filesystem::path root(m_root);
    std::string path;
    forEachEntryFile(m_root, [&](int folder, const std::string& bucket, const std::string& name) {
        std::string entry = bucket + "/" + name;
        path.assign(m_root).append("/").append(entry);
        struct statx sx;
        if (::statx(folder, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_SIZE | STATX_MTIME, &sx) == 0) {
            auto date = pf::Date::fromTimeIntervalSince1970(static_cast<double>(sx.stx_mtime.tv_sec) + static_cast<double>(sx.stx_mtime.tv_nsec) / 1e9);
            files.push_back({ std::move(entry), sx.stx_size, date.timeIntervalSince1970(), S_ISREG(sx.stx_mode) && isSoundAtSize(path, sx.stx_size) });
            return;
        }
        // Gone meanwhile, or unreadable: the file manager's look tells which, in its own words.
        auto attributes = m_fileManager->attributesOfItemAtPath(root / bucket / name);
        if (!attributes) {
            if (!attributes.error().matches(pf::kFileErrorDomain, pf::kFileErrorNoSuchFile))
                logError(attributes.error().description());
            return;
        }
        files.push_back({ std::move(entry), attributes->size, attributes->modificationDate.timeIntervalSince1970(),
            attributes->type == pf::FileAttributes::Type::Regular && isSoundAtSize(path, attributes->size) });
    });
    std::lock_guard guard(m_lock);
    // The folder's entries in one step, with no more room than they take.
    if (auto needed = m_index->slots.size() + files.size(); needed > m_index->slots.capacity())
        m_index->slots.reserve(needed);
    for (const auto& file : files) {
        auto key = keyOfEntry(file.entry);
        if (!m_index->contains(key) && !m_index->removedWhileLoading.contains(key))
            m_index->use(file.entry, file.size, file.date).sound = file.sound;
    }
    m_index->removedWhileLoading.clear();
    m_index->loading = false;
    m_index->loaded = true;
}

void QVDiskCache::evictLocked(std::uint64_t budget)
{
    // Dropping the oldest entries while the rest fill the budget keeps the newest ones whose
    // sizes add up to less than it. The newest entry always stays: one entry as large as the
    // budget must not evict itself on its own write (the cookie jar would lose the sign-in).
    if (m_index->total < budget || m_index->count <= 1)
        return;
    for (auto slot : m_index->oldestFirst()) {
        if (m_index->total < budget || m_index->count <= 1)
            break;
        removeFileLocked(std::filesystem::path(m_root) / m_index->entryOf(m_index->slots[slot]));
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
