/*
 * Keeps the table of archive formats by type name and does the work on entries that no format
 * needs to know of: writing one to a file and unpacking a whole archive. Formats enter their
 * makers while the program loads, and a lookup calls the maker it finds. Unpacking takes two
 * passes: the names and link flags of all entries are checked before anything is made on disk,
 * then each path is checked against the folder as its entry is written.
 */
#include <app/foundation/environment/archiver.h>

#include <platform/foundation/errors.h>
#include <platform/foundation/files.h>

#include <sys/stat.h>

namespace pf = platform::foundation;

namespace {

struct Registry {
    std::mutex lock;
    std::map<std::string, QVArchiverFactory::Maker> makers;
};

// Built on first use, because formats register from static initializers of other source files,
// whose order is not fixed.
Registry& registry()
{
    static Registry r;
    return r;
}

// Refers to the built-in formats so the linker keeps them, with their load-time registrations.
void keepBuiltInFormats()
{
    static const bool kept = [] {
        volatile auto zip = &qv_zipArchiver;
        volatile auto sevenZip = &qv_7zArchiver;
        (void)zip;
        (void)sevenZip;
        return true;
    }();
    (void)kept;
}

// Names are split at both kinds of slash, and only a whole ".." part is refused: "docs/../x" is,
// "a..b" is not. A colon in second place catches drive names such as "C:x".
bool unsafeName(const std::string& name)
{
    if (name.empty() || name.front() == '/' || name.front() == '\\' || name.find(':') == 1)
        return true;
    std::size_t start = 0;
    while (start <= name.size()) {
        auto end = name.find_first_of("/\\", start);
        std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "..")
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

Error unsafe(const std::string& name, const char* why)
{
    return Error(QVArchiverErrorDomain, QVArchiverErrorUnsafeEntry, { { "name", name }, { platform::base::kLocalizedFailureReasonKey, std::string(why) } });
}

// Whether any part of `path` below `root` that exists is a link.
bool passesThroughLink(const std::filesystem::path& root, const std::filesystem::path& path)
{
    std::filesystem::path current = root;
    // Begins below the root, so the root itself may be a link.
    for (const auto& part : path.lexically_relative(root)) {
        current /= part;
        struct stat info;
        if (::lstat(current.c_str(), &info) != 0)
            return false; // nothing there yet, nor below
        if (S_ISLNK(info.st_mode))
            return true;
    }
    return false;
}

} // namespace

void QVArchiverFactory::registerArchiverClassForType(Maker maker, const std::string& type)
{
    if (!maker)
        return;
    std::lock_guard guard(registry().lock);
    registry().makers[type] = std::move(maker);
}

std::shared_ptr<QVArchiver> QVArchiverFactory::archiverClassForType(const std::optional<std::string>& type)
{
    keepBuiltInFormats();
    if (!type)
        return nullptr;
    Maker maker;
    {
        std::lock_guard guard(registry().lock);
        auto it = registry().makers.find(*type);
        if (it == registry().makers.end())
            return nullptr;
        // Copied out so that the maker runs without the lock; the mutex is not recursive, and a
        // maker that used the registry would otherwise block on it.
        maker = it->second;
    }
    return maker();
}

Expected<void> QVArchiveEntry::writeToFile(const std::filesystem::path& file, std::uint64_t maximumBytes) const
{
    if (auto size = uncompressedSize(); size && *size > maximumBytes)
        return Error(QVArchiverErrorDomain, QVArchiverErrorRead, { { platform::base::kLocalizedFailureReasonKey, std::string("the entry is too large") }, { "NSFilePath", name() } });
    auto data = newData();
    if (!data)
        return data.error();
    // The size told beforehand is optional, so what was really read is measured too. Exactly
    // maximumBytes passes.
    if (data->size() > maximumBytes)
        return Error(QVArchiverErrorDomain, QVArchiverErrorRead, { { platform::base::kLocalizedFailureReasonKey, std::string("the entry is too large") }, { "NSFilePath", name() } });
    return pf::writeFileAtomically(file, *data);
}

Expected<void> qv_extractArchive(const QVArchive& archive, const std::filesystem::path& folder)
{
    auto entries = archive.entries();
    for (const auto& entry : entries) {
        if (unsafeName(entry->name()))
            return unsafe(entry->name(), "absolute or climbing name");
        if (entry->isSymbolicLink())
            return unsafe(entry->name(), "link");
    }
    if (auto made = pf::createDirectory(folder); !made)
        return made.error();
    for (const auto& entry : entries) {
        auto path = pf::pathUnderRoot(folder, entry->name());
        if (!path)
            return unsafe(entry->name(), "outside the folder");
        // Looked at before any folder is made, since making one through a link would put it where
        // the link leads.
        if (passesThroughLink(folder, *path))
            return unsafe(entry->name(), "through a link");
        if (entry->isDirectory()) {
            if (auto made = pf::createDirectory(*path); !made)
                return made.error();
            continue;
        }
        if (auto made = pf::createDirectory(path->parent_path()); !made)
            return made.error();
        // The first look stops at the first part that does not exist; now that the parents do, the
        // path is looked at again.
        if (passesThroughLink(folder, *path))
            return unsafe(entry->name(), "through a link");
        auto data = entry->newData();
        if (!data)
            return data.error();
        if (auto written = pf::writeFileAtomically(*path, *data); !written)
            return written.error();
    }
    return {};
}
