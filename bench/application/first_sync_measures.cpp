/*
 * Supplies the figures of a first sync benchmark: process times read from the kernel, a file
 * writer that replaces files by rename, and a record of when files and whole kevras appear in a
 * folder tree. In the probe, inotify notices go from run() to watch() for folders and to note()
 * for files, and note() feeds each file to WholeKevras. The thread that constructs the probe makes
 * the first pass over the tree before run() starts, so the folder map needs no lock. What callers
 * read or wait on is guarded by m_lock.
 */
#include "first_sync_measures.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace first_sync {

std::optional<double> processCPUSeconds(pid_t pid)
{
    clockid_t clock;
    struct timespec used { };
    if (pid <= 0 || ::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &used) != 0)
        return std::nullopt;
    return double(used.tv_sec) + double(used.tv_nsec) / 1e9;
}

double bootClockSeconds()
{
    struct timespec now { };
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

std::optional<double> processStartSeconds(pid_t pid)
{
    if (pid <= 0)
        return std::nullopt;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    // A process that is gone leaves this string empty, so the search for the parenthesis fails and
    // the result is nullopt.
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name in parentheses may hold spaces and parentheses of its own: the fields
    // are counted from after its last closing one, the state being the third.
    const auto named = stat.rfind(')');
    if (named == std::string::npos)
        return std::nullopt;
    std::istringstream fields(stat.substr(named + 1));
    std::string field;
    // The text after the parenthesis starts with the state, hence the count from 3. With 100 ticks
    // a second, a field 22 of 12345 gives 123.45 seconds.
    for (int index = 3; fields >> field; ++index)
        if (index == 22)
            return double(std::stoll(field)) / double(::sysconf(_SC_CLK_TCK));
    return std::nullopt;
}

bool writeKept(const std::filesystem::path& path, std::string_view bytes, Keeping keeping)
{
    const std::filesystem::path folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    // The temporary file sits in the target's own folder because a rename is atomic only within
    // one filesystem.
    std::string temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    // mkostemp makes the file with mode 0600, so the wider mode has to be set explicitly.
    bool written = ::fchmod(fd, 0644) == 0;
    // A write may take fewer bytes than asked, so the loop goes on from `done`. Empty input skips
    // it and yields an empty file.
    for (std::size_t done = 0; written && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        done += written ? std::size_t(n) : 0;
    }
    written = written && (keeping != Keeping::Durable || ::fsync(fd) == 0);
    // close comes first in the expression so that the descriptor is released even after an earlier
    // failure.
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    if (keeping == Keeping::Durable) {
        // The rename lasts only once the folder is flushed.
        const int parent = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // From here on a false result no longer means the old file is still there: the rename has
        // already replaced it.
        if (parent < 0)
            return false;
        const bool flushed = ::fsync(parent) == 0;
        ::close(parent);
        return flushed;
    }
    return true;
}

namespace {

    constexpr std::array<std::string_view, 6> kKevraFiles { "descriptor.json", "content.xml", "preview_0.png",
        "preview_1.png", "preview_2.png", "preview_3.png" };

    // The media a document names.
    int mediaNamedIn(const std::filesystem::path& document)
    {
        std::ifstream in(document, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        int media = 0;
        // The step of 9 is the length of "<resource". The character after it must be '>' or a
        // space, so an enclosing "<resources>" is not counted.
        for (std::size_t at = 0; (at = text.find("<resource", at)) != std::string::npos; at += 9)
            media += at + 9 < text.size() && (text[at + 9] == '>' || text[at + 9] == ' ') ? 1 : 0;
        return media;
    }

} // namespace

bool WholeKevras::add(const ArrivedFile& file)
{
    const std::vector<std::string> parts(file.path.begin(), file.path.end());
    const std::size_t n = parts.size();
    if (n < 3 || parts.back().empty() || parts.back().front() == '.')
        return false;
    // The innermost "kevra" folder the file is in, or under whose "repos" it is.
    std::size_t at = n;
    // Later matches overwrite earlier ones, which makes the innermost folder win. For
    // /s/a/kevra/repos/r/1.png, n is 7 and `at` becomes 3, giving the key /s/a/kevra. Starting at
    // 1 requires a folder above "kevra".
    for (std::size_t i = 1; i + 1 < n; ++i)
        if (parts[i] == "kevra" && (i + 2 == n || (i + 2 < n && parts[i + 1] == "repos")))
            at = i;
    if (at == n)
        return false;
    std::filesystem::path key;
    for (std::size_t i = 0; i <= at; ++i)
        key /= parts[i];
    Kevra& kevra = m_kevras[key];
    // A whole kevra takes nothing more, so it contributes a single time however often its files
    // are rewritten.
    if (kevra.whole)
        return false;
    if (at + 2 == n) {
        if (std::find(kKevraFiles.begin(), kKevraFiles.end(), parts.back()) == kKevraFiles.end())
            return false;
        kevra.named.insert(parts.back());
        if (parts.back() == "content.xml" && file.documentMedia >= 0)
            kevra.documentMedia = file.documentMedia;
    } else {
        kevra.media.insert(file.path);
    }
    // Files may come in any order, since media seen before the document are already in the set. A
    // document naming 3 media needs 3 distinct paths; one naming none still needs 1.
    if (kevra.named.size() < kKevraFiles.size() || int(kevra.media.size()) < std::max(1, kevra.documentMedia))
        return false;
    kevra.whole = true;
    m_times.push_back(file.at);
    return true;
}

std::vector<Clock::time_point> wholeKevraTimes(const std::vector<ArrivedFile>& files)
{
    WholeKevras whole;
    for (const auto& file : files)
        whole.add(file);
    return whole.times();
}

namespace {

    // IN_CREATE is there for new folders; run() ignores it for files, which count once closed
    // after writing or moved in.
    constexpr uint32_t kWatched = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_ONLYDIR | IN_DONT_FOLLOW;

} // namespace

StoreProbe::StoreProbe(std::filesystem::path root)
    : m_root(std::move(root))
{
    m_notices = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    m_stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_notices < 0 || m_stop < 0) {
        m_watching = false;
        return;
    }
    watch(m_root, Clock::now());
    m_thread = std::thread([this] { run(); });
}

StoreProbe::~StoreProbe()
{
    // The thread is joined before the descriptors close, since run() polls and reads them until it
    // sees the stop event. There is no thread to join if setup failed.
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        (void)::write(m_stop, &one, sizeof one);
        m_thread.join();
    }
    if (m_notices >= 0)
        ::close(m_notices);
    if (m_stop >= 0)
        ::close(m_stop);
}

bool StoreProbe::watching() const
{
    std::lock_guard guard(m_lock);
    return m_watching;
}

std::vector<ArrivedFile> StoreProbe::arrived() const
{
    std::lock_guard guard(m_lock);
    return m_arrived;
}

std::vector<Clock::time_point> StoreProbe::wholeKevras() const
{
    std::lock_guard guard(m_lock);
    return m_whole.times();
}

bool StoreProbe::waitForArrivals(std::size_t count, Clock::time_point deadline) const
{
    std::unique_lock guard(m_lock);
    // The predicate is checked before any waiting and again at the deadline, so a count already
    // reached returns true even when the deadline has passed.
    return m_arrival.wait_until(guard, deadline, [&] { return m_arrived.size() >= count; });
}

bool StoreProbe::waitForWhole(std::size_t count, Clock::time_point deadline) const
{
    std::unique_lock guard(m_lock);
    return m_arrival.wait_until(guard, deadline, [&] { return m_whole.times().size() >= count; });
}

void StoreProbe::watch(const std::filesystem::path& folder, Clock::time_point at)
{
    // The watch is added before the folder is listed. In the reverse order, a file put in place
    // between the two steps would be missed by both.
    const int watched = ::inotify_add_watch(m_notices, folder.c_str(), kWatched);
    if (watched < 0) {
        // A folder that vanished or is not a directory leaves nothing to watch. Other errors, such
        // as reaching the limit on watches, mean that arrivals may go unseen.
        if (errno != ENOENT && errno != ENOTDIR) {
            std::lock_guard guard(m_lock);
            m_watching = false;
        }
        return;
    }
    // The kernel returns the same descriptor for a folder it already watches, so a folder moved
    // within the tree gets its new path here.
    m_folders[watched] = folder;
    // What arrived before the watch did.
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        std::error_code kind;
        if (it->is_directory(kind) && !it->is_symlink(kind))
            watch(it->path(), at);
        else if (it->is_regular_file(kind)) {
            bool seen;
            {
                // The lock is held only for the lookup, because note() takes the same
                // non-recursive mutex.
                std::lock_guard guard(m_lock);
                seen = m_seen.count(it->path()) > 0;
            }
            if (!seen)
                note(it->path(), at);
        }
    }
}

void StoreProbe::note(const std::filesystem::path& file, Clock::time_point at)
{
    const std::string name = file.filename().string();
    if (name.empty() || name.front() == '.')
        return;
    // The document is read before the lock is taken, so callers are not held up by file access.
    const int media = name == "content.xml" ? mediaNamedIn(file) : -1;
    {
        std::lock_guard guard(m_lock);
        // The list and the kevra record change under one lock, so a caller never sees a file in
        // one that the other has yet to receive.
        m_arrived.push_back({ file, at, media });
        m_whole.add(m_arrived.back());
        m_seen.insert(file);
    }
    m_arrival.notify_all();
}

void StoreProbe::run()
{
    alignas(struct inotify_event) char buffer[1 << 16];
    for (;;) {
        struct pollfd waits[2] = { { m_notices, POLLIN, 0 }, { m_stop, POLLIN, 0 } };
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (waits[1].revents != 0)
            break;
        // One read can return many notices, and they all share the time taken just after it.
        const ssize_t length = ::read(m_notices, buffer, sizeof buffer);
        const auto at = Clock::now();
        if (length <= 0)
            continue;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + offset);
            // Notices vary in length: a 16-byte header with a `len` of 16 takes 32 bytes. The
            // offset moves on before any `continue` below, which would otherwise loop on the same
            // notice.
            offset += ssize_t(sizeof(struct inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                std::lock_guard guard(m_lock);
                m_watching = false;
                continue;
            }
            // The kernel sends this once a watch has ended, for instance because its folder was
            // deleted, so the descriptor no longer stands for a path.
            if (event->mask & IN_IGNORED) {
                m_folders.erase(event->wd);
                continue;
            }
            const auto folder = m_folders.find(event->wd);
            if (folder == m_folders.end() || event->len == 0)
                continue;
            const auto path = folder->second / event->name;
            if (event->mask & IN_ISDIR) {
                // Files may already be inside by the time this notice is read, which is why
                // watch() also lists the folder.
                if (event->mask & (IN_CREATE | IN_MOVED_TO))
                    watch(path, at);
            } else if (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) {
                note(path, at);
            }
        }
    }
    m_arrival.notify_all();
}

} // namespace first_sync
