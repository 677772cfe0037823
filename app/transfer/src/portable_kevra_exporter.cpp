/*
 * Builds a portable package from one kevra: a zip for the Mac or a self-extracting executable for
 * Windows. exportKevraToURL runs a chain of steps that stops at the first failure: the stored XML
 * is converted and parsed, the document's assets fill a map from target path to source path, and
 * the package is made from that map. The package grows under a hidden name beside the target and
 * is renamed over it at the end. A step that fails leaves its reason in m_error for the caller.
 * Items made on the way are noted in a record file and their folders held with shared locks, so
 * that a later run can remove what a killed export left without touching a running one. Clean-up
 * has to come before the locks are released.
 */
#include <app/transfer/portable_kevra_exporter.h>

#include <app/transfer/storage_snapshot.h>

#include "exporter_errors.h"
#include "media_names.h"
#include "portable_payload.h"

#include <app/foundation/diagnostics/diagnostic_log.h>
#include <app/foundation/services/media_thumbnail_utils.h>
#include <app/foundation/values/json_writer.h>
#include <app/library/media_storage_utils.h>
#include <app/library/xml_storage_utils.h>
#include <app/sync/flash_video_migrator.h>

#include <platform/base/assert.h>
#include <platform/base/log_sink.h>
#include <platform/foundation/errors.h>
#include <platform/foundation/files.h>
#include <platform/foundation/property_list.h>
#include <platform/foundation/uuid.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>

namespace pf = platform::foundation;
using kevra::transfer::exporterError;
using kevra::transfer::lowercased;
using platform::foundation::URL;

namespace {

// On the Mac this folder is the staging root whose contents are added to the archive.
constexpr const char* kPortableFolderName = "Portable Kevra";
// Serves twice: as the content folder inside the staging folder and as the prefix of the names in
// the Windows archive, so the two stay in step.
constexpr const char* kWindowsContentsFolderName = "contents.portable";
constexpr const char* kPayloadName = "portable.dat";

bool endsWith(const std::string& text, const std::string& suffix)
{
    // The size test has to come first: with a suffix longer than the text the unsigned subtraction
    // would wrap around and compare would throw.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The last path component of a URL text (its query and fragment left out).
std::string lastComponentOf(const std::string& url)
{
    if (auto parsed = URL::parse(url))
        return parsed->lastPathComponent();
    // Text that does not parse as a URL is cut by hand: "a/b/clip.mp4?x=1" loses "?x=1", then
    // everything up to the last slash, and gives "clip.mp4". Text ending in a slash gives an empty
    // name.
    auto end = url.find_first_of("?#");
    auto path = url.substr(0, end);
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The URL text without the extension of its last path component.
std::string deletingExtension(const std::string& url)
{
    auto end = url.find_first_of("?#");
    std::string path = url.substr(0, end);
    std::string rest = end == std::string::npos ? std::string() : url.substr(end);
    auto slash = path.find_last_of('/');
    auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return url;
    return path.substr(0, dot) + rest;
}

std::string appendingExtension(const std::string& url, const std::string& extension)
{
    auto end = url.find_first_of("?#");
    if (end == std::string::npos)
        return url + "." + extension;
    return url.substr(0, end) + "." + extension + url.substr(end);
}


// Whether `name` is the hidden ".<target>.<id>.part" an export builds its package in.
bool isPartialPackageName(const std::string& name)
{
    // ".part" takes five characters and the leading dot one, so more than six means that at least
    // one character stands between them: ".a.part" passes, "..part" does not.
    return name.size() > 6 && name[0] == '.' && name.ends_with(".part");
}

// Every export holds a shared lock on each folder it leaves items in while it runs (the
// target's, the temporary folder of its staging folder, those of the media it converted);
// the removal of leftovers takes a folder's lock alone, so it never removes what a running
// export, in this process or another, still holds.
int openFolderLock(const std::filesystem::path& folder)
{
    // Gives -1 with errno set on failure; otherwise the caller owns the descriptor, and closing it
    // drops the lock taken on it. Close-on-exec matters because a flock belongs to the open file,
    // so a program started meanwhile would otherwise inherit it and keep the folder locked.
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Guards the read, change and write of the record between threads, so that two exports noting
// items at once do not lose each other's lines. It is not recursive: notePending and
// removeRecordedItems both take it, so neither may be called while the other runs on the same
// thread.
std::mutex& pendingPackagesLock()
{
    static std::mutex lock;
    return lock;
}

// The record holds one line per item an export is making and removes at its end: the path of
// a partial package; tagged, the path of its staging folder or of a medium it converted into
// the storage of a kevra that keeps its XML.
enum class NotedKind { package, staging, media };
// A package line carries no tag. It cannot be mistaken for a tagged one, since notedOfLine takes
// absolute paths alone and those start with a slash.
constexpr std::string_view kStagingTag = "staging\t";
constexpr std::string_view kMediaTag = "media\t";

// One line of the record in parsed form. The path is that of the item itself; the folder to lock
// is its parent.
struct Noted {
    NotedKind kind;
    std::filesystem::path path;
};

// The inverse of notedOfLine. Notes are found again by comparing whole lines, so the same item
// must yield the same text when it is added and when it is dropped.
std::string lineOf(const Noted& item)
{
    switch (item.kind) {
    case NotedKind::staging:
        return std::string(kStagingTag) + item.path.string();
    case NotedKind::media:
        return std::string(kMediaTag) + item.path.string();
    case NotedKind::package:
        break;
    }
    return item.path.string();
}

// None for a line that names nothing an export made (an older record's targets).
std::optional<Noted> notedOfLine(std::string_view line)
{
    Noted item { NotedKind::package, {} };
    if (line.starts_with(kStagingTag)) {
        item = { NotedKind::staging, std::filesystem::path(line.substr(kStagingTag.size())) };
    } else if (line.starts_with(kMediaTag)) {
        item = { NotedKind::media, std::filesystem::path(line.substr(kMediaTag.size())) };
    } else {
        item.path = std::filesystem::path(line);
    }
    // A relative path would depend on the current folder, and a path equal to its own parent is
    // the root; neither may reach the removal code.
    if (!item.path.is_absolute() || item.path.parent_path() == item.path)
        return std::nullopt;
    auto name = item.path.filename().string();
    // The name has to look like one that packagePath makes, so that a damaged or foreign line does
    // not lead to the removal of some other file. Media get no such test, as their names come from
    // the media storage.
    if (item.kind == NotedKind::package && !isPartialPackageName(name))
        return std::nullopt;
    // Matches the "<id>.portable" that createStagingFolder makes. This test guards a recursive
    // removal, so it also turns down hidden names such as ".portable".
    if (item.kind == NotedKind::staging && (name.starts_with(".") || !name.ends_with(".portable")))
        return std::nullopt;
    return item;
}

// A record that is absent or cannot be read gives an empty list, the normal state when nothing is
// pending.
std::vector<std::string> readPendingPackages(const std::filesystem::path& file)
{
    std::vector<std::string> lines;
    auto text = pf::readTextFile(file);
    if (!text)
        return lines;
    std::size_t at = 0;
    while (at < text->size()) {
        auto end = text->find('\n', at);
        if (end == std::string::npos)
            end = text->size();
        // Empty lines are skipped and a last line without a line break still counts: "a\n\nb"
        // gives "a" and "b".
        if (end > at)
            lines.push_back(text->substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// Replaces the whole record, so the caller must hold pendingPackagesLock from its read to this
// write.
void writePendingPackages(const std::filesystem::path& file, const std::vector<std::string>& lines)
{
    Expected<void> written;
    // No lines means no file: the record exists only while something is noted.
    if (lines.empty()) {
        written = pf::removeItem(file);
    } else {
        std::string text;
        for (const auto& line : lines)
            text += line + "\n";
        (void)pf::createDirectory(file.parent_path());
        // Written atomically because the record is meant to survive a kill; one cut short in the
        // middle of a write would lose the items it names.
        written = pf::writeFileAtomically(file, text);
    }
    // Only the clean-up after a kill depends on the record: the export goes on without it.
    if (!written)
        platform::base::logMessage(platform::base::LogLevel::Warning,
            "cannot note the portable packages being built: " + written.error().description());
}

// Adds or drops one line and may be repeated without harm. Without a record file it does nothing,
// and an export then runs with its locks and its own clean-up alone.
void notePending(const std::optional<std::filesystem::path>& file, const std::string& line, bool pending)
{
    if (!file)
        return;
    std::lock_guard guard(pendingPackagesLock());
    auto lines = readPendingPackages(*file);
    auto found = std::find(lines.begin(), lines.end(), line);
    // Covers two cases at once: the line is to be added and is there already, or is to be dropped
    // and is not there. Past this point a drop has a valid iterator to erase.
    if (pending == (found != lines.end()))
        return;
    if (pending)
        lines.push_back(line);
    else
        lines.erase(found);
    writePendingPackages(*file, lines);
}

void logUnremoved(const std::filesystem::path& path, const std::string& why)
{
    platform::base::logMessage(platform::base::LogLevel::Warning,
        "cannot remove what a portable export left at " + path.string() + ": " + why);
}

// Removes the files of a folder (never folders or links) whose names `picks` takes.
bool removeFilesPicked(const std::filesystem::path& folderPath, const std::function<bool(const std::string&)>& picks)
{
    // Goes on after a failure so that one stubborn file does not keep the others; the result then
    // tells the caller to leave the item noted. A folder that cannot be listed counts as empty.
    bool removedAll = true;
    for (const auto& entry : pf::contentsOfDirectory(folderPath).valueOr({})) {
        if (!picks(entry))
            continue;
        auto path = folderPath / entry;
        // lstat looks at the entry itself, so a link with a matching name is seen as a link and
        // skipped instead of being judged by the file it points to.
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        // ENOENT means that the file went away between the listing and this call, which is the
        // result wanted.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            logUnremoved(path, std::strerror(errno));
            removedAll = false;
        }
    }
    return removedAll;
}

// A partial package and the archiver's temporaries of it ("..<target>.<id>.part.<more>", named
// after it), files only.
bool removePartialPackage(const std::filesystem::path& partial)
{
    auto name = partial.filename().string();
    // For ".Talk.zip.ID.part" this gives "..Talk.zip.ID.part.", ending in a dot so that only names
    // which continue the partial's full name match.
    auto temporaries = "." + name + ".";
    return removeFilesPicked(
        partial.parent_path(), [&](const std::string& entry) { return entry == name || entry.starts_with(temporaries); });
}

// The temporary files a write of the medium killed before its rename left beside it
// (".<name>.XXXXXX"), files only.
bool removeTemporariesOfMedium(const std::filesystem::path& medium)
{
    auto prefix = "." + medium.filename().string() + ".";
    return removeFilesPicked(medium.parent_path(), [&](const std::string& entry) {
        // Exactly six letters or digits must follow the prefix: for "clip.mp4", ".clip.mp4.a1B2c3"
        // is taken while ".clip.mp4.old" stays. The unsigned char keeps isalnum defined for bytes
        // above 127.
        return entry.starts_with(prefix) && entry.size() == prefix.size() + 6
            && std::all_of(entry.begin() + static_cast<long>(prefix.size()), entry.end(), [](unsigned char c) { return std::isalnum(c); });
    });
}

// Removes one recorded item: a staging folder with all it holds, a medium or a partial package
// as files only; false, removing nothing, while an export holds its folder, or when it cannot
// be removed.
bool removeRecordedItem(const Noted& item)
{
    auto folderPath = item.path.parent_path();
    // The descriptor lives until the function returns, so the folder stays locked during the whole
    // removal and no export can start to hold it halfway.
    pf::FileDescriptor folder(openFolderLock(folderPath));
    if (folder.get() < 0)
        return errno == ENOENT; // a folder that is gone holds nothing
    // An exclusive lock is refused while anyone holds a shared one, even this process, because
    // flock treats separately opened descriptors as strangers. Not waiting is essential: the
    // caller has the record's mutex, and an export may keep its folder for a long time.
    if (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    if (item.kind == NotedKind::package)
        return removePartialPackage(item.path);
    // Comes before the look at the medium itself, because a write killed before its rename leaves
    // a temporary file and no medium. If a temporary cannot be removed, the item stays noted.
    if (item.kind == NotedKind::media && !removeTemporariesOfMedium(item.path))
        return false;
    struct stat st;
    if (::lstat(item.path.c_str(), &st) != 0)
        return true;
    // Something of another type at the noted path is not what the export made. It is left alone,
    // and the true returned below lets its line be dropped.
    bool ours = item.kind == NotedKind::staging ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
    if (!ours)
        return true;
    if (item.kind == NotedKind::media) {
        if (::unlink(item.path.c_str()) != 0 && errno != ENOENT) {
            logUnremoved(item.path, std::strerror(errno));
            return false;
        }
        return true;
    }
    std::error_code error;
    // remove_all deletes links inside the folder as links and does not follow them, so nothing
    // outside the staging folder is reached.
    std::filesystem::remove_all(item.path, error);
    if (error) {
        logUnremoved(item.path, error.message());
        return false;
    }
    return true;
}

// Removes the record's items that `concerns` picks; those whose folder was busy or that could
// not be removed stay noted (false then). Lines that name nothing an export made are dropped.
bool removeRecordedItems(
    const std::filesystem::path& pendingPackagesFile, const std::function<bool(const Noted&)>& concerns)
{
    // Held for the whole pass, so a line noted by another thread in the meantime is not
    // overwritten by the list written at the end. The `concerns` callback therefore must not touch
    // the record.
    std::lock_guard guard(pendingPackagesLock());
    auto recorded = readPendingPackages(pendingPackagesFile);
    std::vector<std::string> left;
    bool removedAll = true;
    for (const auto& line : recorded) {
        auto item = notedOfLine(line);
        if (!item)
            continue;
        if (!concerns(*item)) {
            left.push_back(line);
        } else if (!removeRecordedItem(*item)) {
            left.push_back(line);
            removedAll = false;
        }
    }
    // Saves a write when nothing changed. When no line is left the write removes the record file.
    if (left != recorded)
        writePendingPackages(pendingPackagesFile, left);
    return removedAll;
}

} // namespace

// Removes what earlier exports to the same target left; false when something had to stay. Folders
// are compared as path text, so the target must be spelled as it was when it was noted. It must
// run before the caller holds the target's folder itself, since that shared lock would refuse the
// exclusive one needed here.
bool QVRemovePartialPortablePackagesOfTarget(const std::filesystem::path& pendingPackagesFile, const std::filesystem::path& target)
{
    // For "Talk.zip" the prefix is ".Talk.zip.", the beginning of the names packagePath makes for
    // that target. The closing dot keeps out a target whose name merely starts the same, such as
    // "Talk.zip2".
    auto prefix = "." + target.filename().string() + ".";
    return removeRecordedItems(pendingPackagesFile, [&](const Noted& item) {
        return item.kind == NotedKind::package && item.path.parent_path() == target.parent_path()
            && item.path.filename().string().starts_with(prefix);
    });
}

// Takes every noted item, and still spares exports that are running, because their shared locks
// make the removal skip those folders. The result can be ignored: whatever stays is still noted
// for another attempt.
void QVRemovePartialPortablePackagesOfEarlierRuns(const std::filesystem::path& pendingPackagesFile)
{
    (void)removeRecordedItems(pendingPackagesFile, [](const Noted&) { return true; });
}

// --- descriptor

void QVPortableDescriptor::describe(QVModelSchema<QVPortableDescriptor>& s)
{
    using D = QVPortableDescriptor;
    // Ties each property to its member and its JSON key. Code that builds the model from a
    // dictionary, as writeDescriptor does, uses the property names, and so does the list of
    // required keys; the two can differ, as in "hasBackgroundAudio" against
    // "has_background_music".
    s.property("exportID", &D::m_exportID, "export_id")
        .property("localID", &D::m_localID, "local_id")
        .property("oid", &D::m_oid, "oid")
        .property("title", &D::m_title, "title")
        .property("hasVoiceOver", &D::m_hasVoiceOver, "has_voice_over")
        .property("hasBackgroundAudio", &D::m_hasBackgroundAudio, "has_background_music")
        .property("exporter", &D::m_exporter, "exporter")
        .property("hasMissingAssets", &D::m_hasMissingAssets, "has_missing_assets")
        .requiredKeys({ "exportID", "hasVoiceOver", "hasBackgroundAudio" });
}

// --- supports

Expected<std::uint64_t> QVFreeSpaceOfFileSystemAtPath(const std::filesystem::path& folder)
{
    struct statvfs stats {};
    if (::statvfs(folder.c_str(), &stats) != 0) {
        // Saved at once, since the calls that build the error could change errno.
        int number = errno;
        return Error(pf::kFileErrorDomain, pf::fileErrorReason(number).value_or(pf::kFileErrorWrite),
            { { pf::kErrnoErrorKey, static_cast<std::int64_t>(number) }, { pf::kFilePathErrorKey, folder.string() } });
    }
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize. Both are widened
    // before the product: 2,000,000 blocks of 4096 bytes are 8,192,000,000 bytes, more than 32
    // bits can hold.
    return static_cast<std::uint64_t>(stats.f_bavail) * static_cast<std::uint64_t>(stats.f_frsize);
}

bool QVPortableAssetURLIsFetchable(const std::string& url, bool allowHTTP)
{
    auto parsed = URL::parse(url);
    if (!parsed || !parsed->scheme() || !parsed->host() || parsed->host()->empty())
        return false;
    auto scheme = lowercased(*parsed->scheme());
    return scheme == "https" || (allowHTTP && scheme == "http");
}

// --- exporter

QVPortableKevraExporter::QVPortableKevraExporter(QVPortableKevraPlatform platform, QVPortableKevraExporterCollaborators collaborators,
    QVPortableKevraExporterSettings settings)
    : m_platform(platform)
    , m_c(std::move(collaborators))
    , m_settings(std::move(settings))
{
    KEVRA_ASSERT(platform == QVPortableKevraPlatformMac || platform == QVPortableKevraPlatformWindows, "aPlatform");
    // The checks read m_c and not the parameter, which has been moved from by now.
    KEVRA_ASSERT(m_c.storageUtils, "aStorageUtils");
    KEVRA_ASSERT(m_c.xmlConverter, "aXMLConverter");
    KEVRA_ASSERT(m_c.fileManager, "aFileManager");
    KEVRA_ASSERT(m_c.cancellableFileManager, "aCancellableFileManager");
    KEVRA_ASSERT(m_c.localFontFile, "aFontManager");
    KEVRA_ASSERT(m_c.archiverFactory, "aArchiverFactory");
    KEVRA_ASSERT(m_c.videoThumbnailURLProvider, "aVideoThumbnailURLProvider");
    KEVRA_ASSERT(m_c.videoThumbnailGenerator, "aVideoThumbnailGenerator");
    KEVRA_ASSERT(m_c.assetService, "aAssetService");
    KEVRA_ASSERT(m_c.flashVideoMigrator, "aFlashVideoMigrator");
    KEVRA_ASSERT(m_c.kevraManager, "aKevraManager");
    KEVRA_ASSERT(m_c.documentFactory, "aDocumentFactory");
    KEVRA_ASSERT(m_c.bundle, "aBundle");
    KEVRA_ASSERT(m_settings.freeSpace, "the free space source");
}

// Always returns false, so a step can end with `return fail(...)`. A later call replaces the
// earlier error, and exportKevraToURL hands the last one to its caller.
bool QVPortableKevraExporter::fail(long code, const std::optional<Error>& underlying, const std::optional<std::string>& reason)
{
    m_error = exporterError(code, underlying, reason);
    return false;
}

// Runs one export from start to end on a fresh instance. Failure at any step skips the remaining
// ones but not the clean-up, and `error` is written only on failure.
bool QVPortableKevraExporter::exportKevraToURL(const QVKevra& kevra, const URL& url, bool ignoringMissingResources,
    QVKevraExportProgressBlock progressBlock, Error* error)
{
    auto descriptor = kevra.descriptor();
    KEVRA_ASSERT(descriptor && descriptor->storageID(), "aKevra.descriptor.storageID");
    KEVRA_ASSERT(url.isFileURL(), "[aURL isFileURL]");
    // m_kevra is set below and not cleared, so it marks an instance as used. Paths, maps and
    // missing-asset flags from a first run would otherwise leak into a second one.
    KEVRA_ASSERT(!m_kevra, "this instance is not meant to be reused");

    const std::string extension = m_platform == QVPortableKevraPlatformMac ? "zip" : "exe";
    auto target = *url.filePath();
    // The comparison respects case and the extension is added, not replaced: "Talk.v2" becomes
    // "Talk.v2.zip", and "Talk.ZIP" becomes "Talk.ZIP.zip".
    if (target.extension().string() != "." + extension)
        target += "." + extension;
    m_targetPath = target;
    m_ignoresMissingResources = ignoringMissingResources;
    m_kevra = kevra.copy();
    m_progressBlock = std::move(progressBlock);
    m_mediaStorage = m_c.storageUtils->mediaStorageUtilsWithStorageID(*descriptor->storageID());
    m_thumbnailUtils = QVMediaThumbnailUtils::create(m_c.videoThumbnailURLProvider, m_c.videoThumbnailGenerator, m_c.assetService, m_c.fileManager);

    // Needs m_targetPath, and comes before any step that writes, so that the partial package is
    // noted before a file of that name can exist.
    holdTargetFolder();
    // The order is fixed by the data: media conversion may change m_sourceXML, the XML converter
    // reads that result, and the document is parsed from the file the converter's output was
    // written to.
    bool succeeded = createStagingFolder() && retrieveSourceXML() && convertMediaFiles() && convertAndWriteXML() && parseDocument();
    if (succeeded) {
        // Waits for the parsed document, because the choice of the Windows player depends on what
        // the document contains.
        registerToCopyPortableKevraApp();
        succeeded = registerToCopyAssets() && recoverMissingAssets() && prepareMediaThumbnails() && copyRegisteredFiles() && writeDescriptor()
            && packageFiles();
    }
    // Runs while the folders are still held, after success as well as failure. releaseHeldFolders
    // then checks which noted items are really gone, so swapping the two calls would leave removed
    // items in the record.
    cleanUpTemporaryFiles();
    releaseHeldFolders();
    if (!succeeded && error && m_error)
        *error = *m_error;
    return succeeded;
}

// Worked out on first use and kept, since on the Mac it means opening the player's archive to
// learn the bundle extension. The result is "<staging>/Portable Kevra/Kevra.<extension>" on the
// Mac and "<staging>/contents.portable" on Windows. If no extension is found the Mac folder is
// plain "Kevra", and packageFiles fails later. The staging path must be set first.
const std::filesystem::path& QVPortableKevraExporter::contentsDirPath()
{
    if (!m_contentsDirPath) {
        KEVRA_ASSERT(m_stagingPath, "self.stagingURL");
        if (m_platform == QVPortableKevraPlatformMac) {
            std::string name = "Kevra";
            if (auto extension = macPortableBundleExtension())
                name += "." + *extension;
            m_contentsDirPath = *m_stagingPath / kPortableFolderName / name;
        } else {
            m_contentsDirPath = *m_stagingPath / kWindowsContentsFolderName;
        }
    }
    return *m_contentsDirPath;
}

bool QVPortableKevraExporter::createStagingFolder()
{
    auto parent = m_settings.temporaryDirectory ? m_settings.temporaryDirectory() : std::filesystem::temp_directory_path();
    // The name ends in ".portable" because notedOfLine accepts a staging line only with that
    // ending; change both together.
    m_stagingPath = parent / ((m_settings.uuid ? m_settings.uuid() : pf::uuidString()) + ".portable");
    // Held and noted before it is made, so what a kill at any later point leaves in it goes
    // at the next start.
    if (!m_c.fileManager->fileExistsAtPath(parent))
        (void)m_c.fileManager->createDirectoryAtPath(parent, true);
    // The parent must exist to be opened and locked, hence its creation just above. A failure
    // there is not reported on its own, as making the staging folder below then fails too.
    holdFolder(parent);
    noteItem(lineOf({ NotedKind::staging, *m_stagingPath }), *m_stagingPath);
    if (!m_c.fileManager->createDirectoryAtPath(*m_stagingPath, true))
        return fail(QVKevraExporterErrorStagingFolder, std::nullopt);
    return true;
}

// Loads the stored XML into m_sourceXML. Missing and empty XML are the same failure, so the later
// steps can count on text being there.
bool QVPortableKevraExporter::retrieveSourceXML()
{
    auto xml = m_c.storageUtils->xmlStorageUtilsWithStorageID(*m_kevra->descriptor()->storageID())->xml();
    if (!xml || xml->empty())
        return fail(QVKevraExporterErrorReadXML, std::nullopt);
    m_sourceXML = std::move(*xml);
    return true;
}

// Runs two passes over m_sourceXML, first converting Flash videos and then renaming F4V entities,
// the second on the result of the first. A pass that fails sets m_hasMissingAssets, which ends up
// in the descriptor; the export then goes on with the XML it had if missing resources are ignored,
// and fails otherwise.
bool QVPortableKevraExporter::convertMediaFiles()
{
    auto descriptor = *m_kevra->descriptor();
    // An editable kevra takes the converted files with its XML; another one must not keep them,
    // so each is noted before it is stored, for the next start to remove should this export not
    // end. Told on the conversion's thread while this one waits for it.
    QVMediaUploaderProtocol::StoreBlock willStore;
    if (!descriptor.isEditable())
        willStore = [this](const URL& mediaURL) { noteConvertedMedium(mediaURL); };
    auto converted = m_c.flashVideoMigrator->updateXMLByConvertingFlashVideoEntitiesInKevraWithDescriptor(m_sourceXML, descriptor, willStore)
                         .first();
    if (!converted) {
        m_hasMissingAssets = true;
        if (!m_ignoresMissingResources)
            return fail(QVKevraExporterErrorMissingConvertedAssets, converted.error());
    } else if (converted->xml != m_sourceXML) {
        m_sourceXML = converted->xml;
        if (descriptor.isEditable()) {
            KEVRA_ASSERT(descriptor.xmlSchemaVersion().value_or("") != "2", "a converted Brio kevra");
            // An editable kevra keeps the converted XML, so the checksum in its descriptor is
            // brought up to date right after the write. A failed write ends the export even when
            // missing resources are ignored.
            auto written = m_c.storageUtils->xmlStorageUtilsWithStorageID(*descriptor.storageID())->writeXML(m_sourceXML);
            if (!written)
                return fail(QVKevraExporterErrorMissingConvertedAssets, written.error());
            if (auto updated = descriptor.modelByUpdatingPropertiesWithDictionary({ { "checksum", converted->contentHash } }))
                m_c.kevraManager->updateDescriptorBySettingFieldsFromDescriptorForKevraWithLocalID({ "checksum" }, *updated,
                    descriptor.localID().value_or(""));
        } else {
            // Each was told before it was stored; the entities name them all the same.
            for (const auto& entity : converted->entities)
                if (auto local = entity.localName())
                    if (auto mediaURL = URL::parse(*local))
                        noteConvertedMedium(*mediaURL);
        }
    }

    // This method does not write the renamed XML back to the storage. The stored files can
    // therefore still have their former names, which registerToCopyAssets allows for.
    auto renamed = m_c.flashVideoMigrator->updateXMLByRenamingF4VEntitiesInKevraWithDescriptor(m_sourceXML, descriptor).first();
    if (!renamed) {
        m_hasMissingAssets = true;
        if (!m_ignoresMissingResources)
            return fail(QVKevraExporterErrorMissingConvertedAssets, renamed.error());
    } else if (renamed->xml != m_sourceXML) {
        m_sourceXML = renamed->xml;
    }
    return true;
}

// Turns m_sourceXML into the player's XML and writes it into the staging area, where parseDocument
// reads it. An empty conversion result counts as a failure, with the converter's error attached if
// it gave one.
bool QVPortableKevraExporter::convertAndWriteXML()
{
    KEVRA_ASSERT(!m_sourceXML.empty(), "self.sourceXML");
    Error converterError;
    auto target = m_c.xmlConverter->convertXMLString(m_sourceXML, &converterError);
    if (!target || target->empty())
        return fail(QVPortableKevraExporterErrorConvertXML, converterError.isEmpty() ? std::nullopt : std::optional<Error>(converterError));
    m_targetXML = std::move(*target);
    auto folder = xmlPath().parent_path();
    if (auto created = m_c.fileManager->createDirectoryAtPath(folder, true); !created)
        return fail(QVKevraExporterErrorWriteXML, exporterError(QVKevraExporterErrorStagingFolder, created.error(), std::nullopt));
    if (auto written = pf::writeFile(xmlPath(), m_targetXML, false); !written)
        return fail(QVKevraExporterErrorWriteXML, written.error());
    return true;
}

// Fails on XML with elements the document does not know, rather than exporting a package with
// parts left out. After this step m_document is set, and the later steps use it without a check.
bool QVPortableKevraExporter::parseDocument()
{
    m_document = m_c.documentFactory->documentWithXMLPath(xmlPath());
    if (!m_document || m_document->hasUnknownElements())
        return fail(QVKevraExporterErrorUnsupportedXML, std::nullopt);
    return true;
}

// Picks the player archive to ship; none for an unknown platform. On Windows a document with a
// voice-over, background audio or videos gets "portable-windows", any other
// "portable-windows-without-cef". Before parseDocument has run there is no document to ask, and
// the answer would be the second one.
std::optional<std::filesystem::path> QVPortableKevraExporter::portableAppPathForPlatform(unsigned platform) const
{
    if (platform == QVPortableKevraPlatformMac)
        return m_c.bundle->pathForResource("portable-mac", "zip", m_settings.resourceSubdirectory);
    if (platform != QVPortableKevraPlatformWindows)
        return std::nullopt;
    bool needsBrowser = m_document && (m_document->hasVoiceOver() || m_document->hasBackgroundAudio() || m_document->hasVideos());
    return m_c.bundle->pathForResource(needsBrowser ? "portable-windows" : "portable-windows-without-cef", "7z", m_settings.resourceSubdirectory);
}

// On Windows the target path is no more than a key: createSelfExtractingEXEAtPath looks the
// player's archive up by it, and nothing is copied to that place.
void QVPortableKevraExporter::registerToCopyPortableKevraApp()
{
    // A missing resource copies nothing; packaging then finds no archive and fails.
    // The Mac package is the player's archive with the content added: it starts as the copy.
    if (auto app = portableAppPathForPlatform(m_platform))
        m_filesToCopy[m_platform == QVPortableKevraPlatformMac ? packagePath() : *m_stagingPath / kPayloadName] = *app;
}

// Maps each asset of the document to a source file, and collects the videos and the missing assets
// for the next two steps. An asset with no source path at all ends the export, whereas one whose
// file is just not there is put aside as missing.
bool QVPortableKevraExporter::registerToCopyAssets()
{
    std::map<std::string, std::string> embeddedVideos;
    std::set<QVAssetInfo> missing;
    for (const auto& info : m_document->getAssetsInfoWithURLPolicy(QVAssetURLPolicyForceHTTPS)) {
        if (info.filePath.empty())
            return fail(QVKevraExporterErrorMedia, std::nullopt, std::string("Missing sourceURL or targetURL"));
        // The document names where its assets go: nothing may land outside the content folder.
        auto target = pf::pathUnderRoot(contentsDirPath(), info.filePath);
        if (!target)
            return fail(QVKevraExporterErrorMedia, target.error(), std::string("Missing sourceURL or targetURL"));
        auto component = lastComponentOf(info.url);
        std::optional<std::filesystem::path> source;
        // Fonts are looked up by file name among the local font files. One that is not found fails
        // the export at once, even when missing resources are ignored.
        if (info.assetType == QVAssetInfoTypeFont) {
            source = component.empty() ? std::nullopt : m_c.localFontFile(component);
            if (!source)
                return fail(QVPortableKevraExporterErrorMissingFont, std::nullopt);
        } else if (auto mediaURL = URL::parse(info.url)) {
            if (auto stored = m_mediaStorage->fileURLForMediaWithURL(*mediaURL))
                source = stored->filePath();
        }
        if (!source)
            return fail(QVKevraExporterErrorMedia, std::nullopt, std::string("Missing sourceURL or targetURL"));

        auto storedFileFor = [this](const std::string& url) -> std::optional<std::filesystem::path> {
            auto mediaURL = URL::parse(url);
            auto stored = mediaURL ? m_mediaStorage->fileURLForMediaWithURL(*mediaURL) : std::nullopt;
            return stored ? stored->filePath() : std::nullopt;
        };
        // For a video "clip.f4v.m4v" the stored name is found by dropping one extension, giving
        // "clip.f4v". For its still "clip.f4v.jpg" both extensions go and "jpg" is added again,
        // giving "clip.jpg".
        if (!m_c.fileManager->fileExistsAtPath(*source)) {
            // Renamed F4V videos and their stills are stored under their former names.
            auto lower = lowercased(component);
            std::optional<std::filesystem::path> former;
            if (info.assetType == QVAssetInfoTypeVideo && endsWith(lower, ".f4v.m4v"))
                former = storedFileFor(deletingExtension(info.url));
            else if (info.assetType == QVAssetInfoTypeVideoThumbnail && endsWith(lower, ".f4v.jpg"))
                former = storedFileFor(appendingExtension(deletingExtension(deletingExtension(info.url)), "jpg"));
            if (former)
                source = former;
        }
        if (!m_c.fileManager->fileExistsAtPath(*source))
            missing.insert(info);
        // A missing asset is registered too: recoverMissingAssets or prepareMediaThumbnails may
        // still provide its file, and the copy leaves out a source that is not there by then.
        m_filesToCopy[*target] = *source;
        if (info.assetType == QVAssetInfoTypeVideo) {
            // The key is the name the document uses, in lower case; the value is the URL the video
            // is stored under. "Clip.f4v.m4v" is thus kept as "clip.f4v.m4v" with a URL ending in
            // "Clip.f4v", and prepareMediaThumbnails needs both.
            bool renamed = endsWith(lowercased(component), ".f4v.m4v");
            embeddedVideos[lowercased(component)] = renamed ? deletingExtension(info.url) : info.url;
        }
    }
    m_embeddedVideoURLs = std::move(embeddedVideos);
    m_missingAssetInfos = std::move(missing);
    return true;
}

// Tries to download what registerToCopyAssets found missing and puts it into the media storage.
// Restored assets leave m_missingAssetInfos; the rest stay there for prepareMediaThumbnails, which
// looks at the stills among them.
bool QVPortableKevraExporter::recoverMissingAssets()
{
    std::optional<Error> lastError;
    bool lost = false;
    for (auto it = m_missingAssetInfos.begin(); it != m_missingAssetInfos.end();) {
        const auto& info = *it;
        bool restored = false;
        auto mediaURL = URL::parse(info.url);
        if (mediaURL && QVPortableAssetURLIsFetchable(info.url, m_settings.allowsHTTPDownloads)) {
            auto file = m_c.assetService->downloadBinaryForURL(*mediaURL).first();
            if (file) {
                auto bytes = pf::readFile(*file);
                // Restored means both read back and stored. A failure of either leaves the asset
                // in the missing set.
                restored = bytes && m_mediaStorage->persistMediaContentsForURL(*bytes, *mediaURL);
                if (!bytes)
                    lastError = bytes.error();
                // The downloaded file is removed whether or not it could be stored, as the storage
                // is given its bytes.
                std::error_code ignored;
                std::filesystem::remove(*file, ignored);
            } else {
                lastError = file.error();
            }
        }
        if (restored) {
            it = m_missingAssetInfos.erase(it);
            continue;
        }
        // A missing still is not a loss yet, since prepareMediaThumbnails can make one from the
        // video. Any other asset that stays missing sets the flag written into the descriptor.
        if (info.assetType != QVAssetInfoTypeVideoThumbnail)
            lost = true;
        ++it;
    }
    if (lost) {
        m_hasMissingAssets = true;
        if (!m_ignoresMissingResources)
            return fail(QVKevraExporterErrorMissingAssets, lastError);
    }
    return true;
}

// Makes the stills that could not be found or downloaded from the videos they belong to. Without a
// stored video, or when the making fails, the export ends unless missing resources are ignored.
bool QVPortableKevraExporter::prepareMediaThumbnails()
{
    for (const auto& info : m_missingAssetInfos) {
        if (info.assetType != QVAssetInfoTypeVideoThumbnail)
            continue;
        // The still's name without its extension is tried with each video extension, and the first
        // hit wins: "talk.jpg" finds "talk.mp4". For a renamed video "clip.f4v.jpg" gives
        // "clip.f4v", which finds the key "clip.f4v.m4v" and with it the URL of the stored
        // "clip.f4v".
        auto base = lowercased(deletingExtension(lastComponentOf(info.url)));
        std::optional<std::string> videoURL;
        for (const char* extension : { "mp4", "m4v", "f4v" }) {
            if (auto found = m_embeddedVideoURLs.find(base + "." + extension); found != m_embeddedVideoURLs.end()) {
                videoURL = found->second;
                break;
            }
        }
        std::optional<Error> failure;
        bool prepared = false;
        // With no matching video an error takes the URL's place, so the test below covers both a
        // missing and an unusable URL.
        auto resourceURL = videoURL ? URL::parse(*videoURL) : Expected<URL>(Error(pf::kURLErrorDomain, pf::kURLErrorInvalid));
        if (resourceURL && m_mediaStorage->mediaExistsForURL(*resourceURL)) {
            auto still = m_thumbnailUtils->prepareThumbnailForContainedVideoWithResourceURLInStorage(*resourceURL, m_mediaStorage).first();
            prepared = static_cast<bool>(still);
            if (!still)
                failure = still.error();
        }
        if (prepared)
            continue;
        if (!m_ignoresMissingResources)
            return fail(QVPortableKevraExporterErrorThumbnail, failure);
        // The player draws a video without its still: "kevra.json" counts only lost media.
    }
    return true;
}

bool QVPortableKevraExporter::copyRegisteredFiles()
{
    // The executable's archive is written straight from the sources: staging them would write every byte twice more.
    if (m_platform == QVPortableKevraPlatformWindows)
        return true;
    std::vector<std::string> sources;
    std::vector<std::string> targets;
    std::set<std::filesystem::path> folders;
    std::uint64_t total = 0;
    // Sources without attributes, such as assets that stayed missing, are left out of the lists
    // and the total. `sources` and `targets` must grow together, because the copy pairs them by
    // position.
    for (const auto& [target, source] : m_filesToCopy) {
        auto attributes = m_c.fileManager->attributesOfItemAtPath(source);
        if (!attributes)
            continue;
        sources.push_back(source.string());
        targets.push_back(target.string());
        total += attributes->size;
        folders.insert(target.parent_path());
    }
    // The folders are gathered in a set first, so each is made once however many files go into it.
    for (const auto& folder : folders)
        if (auto created = m_c.fileManager->createDirectoryAtPath(folder, true); !created)
            return fail(QVKevraExporterErrorStagingFolder, created.error());

    Error copyError;
    std::uint64_t written = 0;
    const auto& progress = m_progressBlock;
    bool copied = m_c.cancellableFileManager->copyFilesAtPathsToPaths(sources, targets,
        [progress, total](std::uint64_t bytes, bool* stop) {
            // The fraction is bytes over total, so 25 of 100 bytes report 0.25. A total of zero
            // reports 1.0 instead of dividing by zero. The block can set `stop` to cancel the
            // copy.
            if (progress)
                progress(total > 0 ? static_cast<double>(bytes) / static_cast<double>(total) : 1.0, stop);
        },
        &written, &copyError);
    if (copied)
        return true;
    // Cancelling has an error code of its own, so a caller can tell it from a copy that failed.
    // Both cases are logged below, after fail has filled m_error.
    if (copyError.matches(kQVCancellableFileManagerErrorDomain, QVCancellableFileManagerErrorCancelled))
        fail(QVKevraExporterErrorCancelled, copyError);
    else
        fail(QVPortableKevraExporterErrorCopy, copyError, std::string("Failed to copy media or other files"));
    logError("Error copying media files during portable export", { QVKevraLogTagCrashReport, QVKevraLogTagInvestigate },
        { { KevraLogUserInfoKey::error, *m_error } });
    return false;
}

bool QVPortableKevraExporter::writeDescriptor()
{
    auto descriptor = *m_kevra->descriptor();
    std::string exporter = m_c.bundle->bundleIdentifier().value_or("") + " " + m_c.bundle->shortVersionString().value_or("");
    // The keys are the model's property names; QVPortableDescriptor::describe holds the JSON keys
    // they map to. By now convertMediaFiles and recoverMissingAssets have both had their say on
    // m_hasMissingAssets, so this step must come after them.
    PropertyDictionary values {
        { "exportID", m_settings.uuid ? m_settings.uuid() : pf::uuidString() },
        { "hasBackgroundAudio", m_document->hasBackgroundAudio() },
        { "hasVoiceOver", m_document->hasVoiceOver() },
        { "exporter", exporter },
        { "hasMissingAssets", m_hasMissingAssets },
    };
    // Fields the kevra does not have are left out of the dictionary; none of these three is among
    // the required keys.
    if (descriptor.localID())
        values["localID"] = *descriptor.localID();
    if (descriptor.title())
        values["title"] = *descriptor.title();
    if (descriptor.oid())
        values["oid"] = *descriptor.oid();
    auto model = QVPortableDescriptor::modelWithDictionary(values);
    if (!model)
        return fail(QVKevraExporterErrorDescriptor, model.error());
    auto json = model->JSONDictionary();
    if (!json)
        return fail(QVKevraExporterErrorDescriptor, json.error());
    auto text = qv_dataWithJSONObject(*json);
    if (!text)
        return fail(QVKevraExporterErrorDescriptor, text.error());
    if (auto written = pf::writeFile(descriptorPath(), *text, false); !written)
        return fail(QVKevraExporterErrorDescriptor, written.error());
    return true;
}

// On the Mac the copy of the player's archive already lies at packagePath, and the staged content
// is added to it there. On Windows the executable is built from nothing. Both ways end in
// installPackage, the only place that touches the target.
bool QVPortableKevraExporter::packageFiles()
{
    if (m_platform == QVPortableKevraPlatformWindows)
        return packageWindowsExecutable();
    auto archiver = m_c.archiverFactory->archiverClassForType(std::string("zip"));
    KEVRA_ASSERT(archiver, "the package's archiver");
    auto archive = archiver->archiveWithURL(URL::fileURL(packagePath()), false);
    if (!archive)
        return fail(QVKevraExporterErrorPack, archive.error());
    // Without the document type the player declares, the content folder opens in no player.
    if (!macPortableBundleExtension())
        return fail(QVKevraExporterErrorPack, std::nullopt);

    // The list starts with the entries the player's archive has already, and those of the staged
    // folder follow, so the updated package holds both.
    auto entries = (*archive)->entries();
    auto root = *m_stagingPath / kPortableFolderName;
    for (auto& entry : QVArchiveEntriesForContentsOfDirectory(root, *archiver, 0))
        entries.push_back(std::move(entry));
    auto updated = (*archive)->updateEntries(entries);
    // The staged content goes only after updateEntries has returned, because the new entries were
    // made from these files. It goes after a failure too.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    if (!updated)
        return fail(QVKevraExporterErrorPack, updated.error());
    return installPackage();
}

// Builds the executable at the partial's path, drops the content folder whatever the outcome, and
// installs the package only when the build succeeded.
bool QVPortableKevraExporter::packageWindowsExecutable()
{
    bool built = createSelfExtractingEXEAtPath(packagePath());
    std::error_code ignored;
    std::filesystem::remove_all(contentsDirPath(), ignored);
    if (!built)
        return false;
    return installPackage();
}

// Makes the partial's name once and keeps it, so noting, copying, packing and clean-up all mean
// the same file: for "/d/Talk.zip" it is "/d/.Talk.zip.<id>.part". It lies in the target's own
// folder because a rename cannot cross file systems. installPackage clears the name, and a later
// call would make a new one.
const std::filesystem::path& QVPortableKevraExporter::packagePath()
{
    if (!m_packagePath) {
        KEVRA_ASSERT(m_targetPath, "self.targetURL");
        auto name = "." + m_targetPath->filename().string() + "." + (m_settings.uuid ? m_settings.uuid() : pf::uuidString()) + ".part";
        m_packagePath = m_targetPath->parent_path() / name;
    }
    return *m_packagePath;
}

bool QVPortableKevraExporter::installPackage()
{
    auto systemError = [this](int number, const std::filesystem::path& path) {
        return fail(QVKevraExporterErrorPack,
            Error(pf::kFileErrorDomain, pf::fileErrorReason(number).value_or(pf::kFileErrorWrite),
                { { pf::kErrnoErrorKey, static_cast<std::int64_t>(number) }, { pf::kFilePathErrorKey, path.string() } }));
    };
    // On disk before its name points at it: after a power loss the name holds the old
    // package or the whole new one.
    pf::FileDescriptor package(::open(packagePath().c_str(), O_RDONLY | O_CLOEXEC));
    // fsync works through a descriptor opened for reading, as it flushes the file and not just
    // this descriptor's writes.
    if (package.get() < 0 || ::fsync(package.get()) != 0)
        return systemError(errno, packagePath());
    // rename replaces an existing target in one step, so at no moment is the name without a
    // package.
    if (::rename(packagePath().c_str(), m_targetPath->c_str()) != 0)
        return systemError(errno, *m_targetPath);
    // Tells cleanUpTemporaryFiles that there is no partial left to remove.
    m_packagePath.reset();
    // Flushing the folder makes the rename itself last. It is done as well as possible, with no
    // failure reported, since the package is already in place.
    pf::FileDescriptor folder(::open(m_targetPath->parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0)
        ::fsync(folder.get());
    return true;
}

// Finds the bundle extension of the document type whose first content type starts with the given
// identifier; "a.b" also matches "a.b.c". The first type that matches decides: if it lists no
// extension the answer is none, and later types are not tried.
std::optional<std::string> QVPortableKevraExporter::macPortableBundleExtensionFromInfoDictionary(const PropertyDictionary& info,
    const std::string& documentTypeIdentifier)
{
    auto types = info.find("CFBundleDocumentTypes");
    if (types == info.end() || !types->second.array())
        return std::nullopt;
    for (const auto& type : *types->second.array()) {
        const auto* fields = type.dictionary();
        if (!fields)
            continue;
        auto contentTypes = fields->find("LSItemContentTypes");
        if (contentTypes == fields->end() || !contentTypes->second.array() || contentTypes->second.array()->empty())
            continue;
        const auto* first = contentTypes->second.array()->front().string();
        // rfind with position 0 can match only at the start, so this is a prefix test that does
        // not scan the whole text.
        if (!first || first->rfind(documentTypeIdentifier, 0) != 0)
            continue;
        auto extensions = fields->find("CFBundleTypeExtensions");
        if (extensions == fields->end() || !extensions->second.array() || extensions->second.array()->empty())
            return std::nullopt;
        const auto* extension = extensions->second.array()->front().string();
        return extension ? std::optional<std::string>(*extension) : std::nullopt;
    }
    return std::nullopt;
}

// Reads the extension from the player's own Info.plist inside the archive resource, so that the
// content folder's name agrees with what the shipped player opens. The archive is opened anew on
// each call.
std::optional<std::string> QVPortableKevraExporter::macPortableBundleExtension() const
{
    auto resource = m_c.bundle->pathForResource("portable-mac", "zip", m_settings.resourceSubdirectory);
    KEVRA_ASSERT(resource, "the Mac player archive");
    auto archive = m_c.archiverFactory->archiverClassForType(std::string("zip"))->archiveWithURL(URL::fileURL(*resource), false);
    KEVRA_ASSERT(archive, "the Mac player archive opens");
    for (const auto& entry : (*archive)->entries()) {
        // Matches the plist of an application bundle, such as "Player.app/Contents/Info.plist".
        // The first such entry settles the answer, even when it cannot be read or parsed.
        if (!endsWith(entry->name(), ".app/Contents/Info.plist"))
            continue;
        auto bytes = entry->newData();
        if (!bytes)
            return std::nullopt;
        auto plist = pf::parsePropertyList(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        if (!plist || !plist->dictionary())
            return std::nullopt;
        return macPortableBundleExtensionFromInfoDictionary(*plist->dictionary(), m_settings.portableDocumentTypeIdentifier);
    }
    return std::nullopt;
}

// Lists what goes into the Windows archive beside the player: registered assets with their
// original paths as sources, then files found in the content folder. Keying by archive name sorts
// the list and lets no name occur twice; a later addition replaces an earlier one.
std::vector<kevra::transfer::PayloadFile> QVPortableKevraExporter::windowsContentFiles()
{
    const auto& root = contentsDirPath();
    const std::string prefix = std::string(kWindowsContentsFolderName) + "/";
    std::map<std::string, kevra::transfer::PayloadFile> byName;
    auto add = [&](const std::filesystem::path& target, const std::filesystem::path& source) {
        // A source that is gone is left out, as the copy of the other platforms leaves it out.
        auto attributes = m_c.fileManager->attributesOfItemAtPath(source);
        if (!attributes)
            return;
        // A target "<staging>/contents.portable/media/a.mp4" becomes
        // "contents.portable/media/a.mp4", with forward slashes. The mask 07777 keeps the
        // permission bits and drops the file type.
        auto name = prefix + target.lexically_relative(root).generic_string();
        byName[name] = { name, source, attributes->size, attributes->posixPermissions & 07777,
            static_cast<time_t>(attributes->modificationDate.timeIntervalSince1970()) };
    };
    auto player = *m_stagingPath / kPayloadName;
    // The player's archive is handed to writeStoredPayload on its own, so it must not appear among
    // the content files.
    for (const auto& [target, source] : m_filesToCopy)
        if (target != player)
            add(target, source);
    // What the export wrote into the content folder itself: the XML and "kevra.json". Links are not followed.
    std::error_code error;
    // The error-code forms do not throw. A folder that cannot be opened or walked further just
    // ends the loop, and the list keeps what it has.
    for (std::filesystem::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        std::error_code statError;
        if (it->is_regular_file(statError) && !it->is_symlink(statError))
            add(it->path(), it->path());
    }
    std::vector<kevra::transfer::PayloadFile> files;
    files.reserve(byName.size());
    for (auto& [name, file] : byName)
        files.push_back(std::move(file));
    return files;
}

// Writes the executable as three parts in a row: the self-extracting module, its configuration,
// and the archive with the player and content. Everything that can be checked beforehand is,
// including the free space, so those failures happen before the file is made.
bool QVPortableKevraExporter::createSelfExtractingEXEAtPath(const std::filesystem::path& exe)
{
    auto playerEntry = m_filesToCopy.find(*m_stagingPath / kPayloadName);
    if (playerEntry == m_filesToCopy.end() || !m_c.fileManager->fileExistsAtPath(playerEntry->second))
        return fail(QVKevraExporterErrorPack,
            Error(QVArchiverErrorDomain, QVArchiverErrorOpen, { { pf::kFilePathErrorKey, (*m_stagingPath / kPayloadName).string() } }));
    const auto& player = playerEntry->second;

    auto sfxBundlePath = m_c.bundle->pathForResource("portable-windows-sfx", "bundle", m_settings.resourceSubdirectory);
    auto sfxBundle = sfxBundlePath ? pf::Bundle::create(*sfxBundlePath) : nullptr;
    auto module = sfxBundle ? sfxBundle->pathForResource("7zS", "sfx") : std::nullopt;
    auto config = sfxBundle ? sfxBundle->pathForResource("selfExtractingConfig", "txt") : std::nullopt;
    if (!module || !config)
        return fail(QVKevraExporterErrorPack,
            Error(pf::kFileErrorDomain, pf::kFileErrorNoSuchFile, { { pf::kFilePathErrorKey, std::string("portable-windows-sfx.bundle") } }));

    auto files = windowsContentFiles();
    auto playerBytes = kevra::transfer::playerArchiveContentSize(player);
    if (!playerBytes)
        return fail(QVKevraExporterErrorPack, playerBytes.error());
    // `content` counts the player's unpacked size and the content files, and is also what progress
    // is measured against. `needed` adds the module and the configuration: with a player of 100
    // bytes, files of 50 and parts of 10, progress runs to 150 while 160 bytes must be free.
    std::uint64_t content = *playerBytes;
    for (const auto& file : files)
        content += file.size;
    std::uint64_t needed = content;
    for (const auto& part : { *module, *config }) {
        auto attributes = pf::attributesOfItem(part);
        if (!attributes)
            return fail(QVKevraExporterErrorPack, attributes.error());
        needed += attributes->size;
    }
    auto free = m_settings.freeSpace(exe.parent_path());
    if (!free)
        return fail(QVKevraExporterErrorPack, free.error());
    // Exactly enough space is accepted. A shortage is reported with the packing code and no
    // underlying error.
    if (*free < needed)
        return fail(QVKevraExporterErrorPack, std::nullopt);

    if (auto copied = pf::copyItem(*module, exe); !copied)
        return fail(QVKevraExporterErrorPack, copied.error());
    auto configBytes = pf::readFile(*config);
    if (!configBytes)
        return fail(QVKevraExporterErrorPack, configBytes.error());
    // Opened for appending, so the configuration and then the archive land behind the module just
    // copied.
    int fd = ::open(exe.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    auto writeError = [&exe](int number) {
        return Error(pf::kFileErrorDomain, pf::fileErrorReason(number).value_or(pf::kFileErrorWrite),
            { { pf::kErrnoErrorKey, static_cast<std::int64_t>(number) }, { pf::kFilePathErrorKey, exe.string() } });
    };
    if (fd < 0)
        return fail(QVKevraExporterErrorPack, writeError(errno));
    // write may take fewer bytes than offered, so the loop goes on from where it stopped; a call
    // interrupted by a signal is simply repeated.
    for (std::size_t at = 0; at < configBytes->size();) {
        ssize_t n = ::write(fd, configBytes->data() + at, configBytes->size() - at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // close may change errno, so the cause of the failed write is saved first.
            int number = errno;
            ::close(fd);
            return fail(QVKevraExporterErrorPack, writeError(number));
        }
        at += static_cast<std::size_t>(n);
    }

    // Stays empty when the caller gave no progress block. Otherwise the lambda holds its own copy
    // of the block, and 75 of 150 bytes stored report 0.5.
    kevra::transfer::PayloadProgress progress;
    if (m_progressBlock)
        progress = [block = m_progressBlock, content](std::uint64_t stored, bool* stop) {
            block(content > 0 ? static_cast<double>(stored) / static_cast<double>(content) : 1.0, stop);
        };
    auto failure = kevra::transfer::writeStoredPayload(fd, player, files, progress);
    // Some write errors show up only at close, so its result counts too. If the payload has
    // already failed, that earlier cause is reported instead.
    if (::close(fd) != 0 && !failure)
        return fail(QVKevraExporterErrorPack, writeError(errno));
    if (!failure)
        return true;
    // A failed write returns at once, while a cancelled export and an unreadable source go on to
    // the log call below.
    switch (failure->failure) {
    case kevra::transfer::PayloadFailure::write:
        return fail(QVKevraExporterErrorPack, failure->error);
    case kevra::transfer::PayloadFailure::cancelled:
        fail(QVKevraExporterErrorCancelled, failure->error);
        break;
    case kevra::transfer::PayloadFailure::read:
        fail(QVPortableKevraExporterErrorCopy, failure->error, std::string("Failed to copy media or other files"));
        break;
    }
    logError("Error copying media files during portable export", { QVKevraLogTagCrashReport, QVKevraLogTagInvestigate },
        { { KevraLogUserInfoKey::error, *m_error } });
    return false;
}

// First step of an export. The removal of leftovers must come before holdFolder, because it needs
// the folder's exclusive lock and this export's own shared one would refuse it.
void QVPortableKevraExporter::holdTargetFolder()
{
    // What an earlier export to this target noted and a kill left goes first.
    if (m_settings.pendingPackagesFile)
        (void)QVRemovePartialPortablePackagesOfTarget(*m_settings.pendingPackagesFile, *m_targetPath);
    holdFolder(m_targetPath->parent_path());
    // Noted, under the folder's lock, before the package is made, so a kill at any later point
    // is seen at the next start and nothing but this export's own partial is ever removed.
    noteItem(lineOf({ NotedKind::package, packagePath() }), packagePath());
}

// Takes a shared lock that lasts until releaseHeldFolders. Several exports can hold the same
// folder at once, and asking again for one already held does nothing. The wait is repeated when a
// signal interrupts it.
void QVPortableKevraExporter::holdFolder(const std::filesystem::path& folder)
{
    if (m_folderLocks.count(folder))
        return;
    int lock = openFolderLock(folder);
    if (lock < 0)
        return; // the export fails when it writes there
    // A clean-up holds the folder alone only for a moment.
    while (::flock(lock, LOCK_SH) != 0 && errno == EINTR) { }
    m_folderLocks[folder] = lock;
}

// Notes an item in the record and remembers it here, so that releaseHeldFolders can take the line
// out again once the item is gone. Call it after holding the item's folder: a noted item in an
// unheld folder is open to another run's clean-up.
void QVPortableKevraExporter::noteItem(const std::string& line, const std::filesystem::path& item)
{
    notePending(m_settings.pendingPackagesFile, line, true);
    m_notedItems.emplace_back(line, item);
}

// Called for a kevra that is not editable, first when a converted file is about to be stored and
// again from the converted entities. The early return makes the second call harmless. The URL is
// remembered even if the storage gives no file path, as cleanUpTemporaryFiles removes media by
// URL.
void QVPortableKevraExporter::noteConvertedMedium(const URL& mediaURL)
{
    if (std::find(m_temporaryMediaURLs.begin(), m_temporaryMediaURLs.end(), mediaURL) != m_temporaryMediaURLs.end())
        return;
    m_temporaryMediaURLs.push_back(mediaURL);
    auto stored = m_mediaStorage->fileURLForMediaWithURL(mediaURL);
    if (auto file = stored ? stored->filePath() : std::nullopt) {
        // Made here rather than by the store, so that it is held before the file is noted: a
        // start's clean-up takes a folder it cannot open for one that holds nothing.
        if (!m_c.fileManager->fileExistsAtPath(file->parent_path()))
            (void)m_c.fileManager->createDirectoryAtPath(file->parent_path(), true);
        holdFolder(file->parent_path());
        noteItem(lineOf({ NotedKind::media, *file }), *file);
    }
}

void QVPortableKevraExporter::releaseHeldFolders()
{
    // Closing the descriptor drops the lock, because no other descriptor shares this open file.
    for (const auto& [folder, lock] : m_folderLocks)
        ::close(lock);
    m_folderLocks.clear();
    // What could not be removed stays noted for the next start.
    for (const auto& [line, item] : m_notedItems) {
        struct stat st;
        // Only a path that is certainly absent loses its note. An item that is still there, or
        // that could not be looked up, stays in the record. An installed package passes this test,
        // since the rename took its partial name away.
        if (::lstat(item.c_str(), &st) != 0 && errno == ENOENT)
            notePending(m_settings.pendingPackagesFile, line, false);
    }
    m_notedItems.clear();
}

// Removes what the export made for its own use. Converted media go even after success, as they
// were listed only for a kevra that must not keep them. Errors are ignored because
// releaseHeldFolders looks at what is left and keeps it noted.
void QVPortableKevraExporter::cleanUpTemporaryFiles()
{
    for (const auto& url : m_temporaryMediaURLs)
        m_mediaStorage->removeMediaForURL(url);
    // A package never renamed into place is a failed export's.
    if (m_packagePath) {
        std::error_code ignored;
        std::filesystem::remove(*m_packagePath, ignored);
    }
    if (m_stagingPath) {
        std::error_code ignored;
        std::filesystem::remove_all(*m_stagingPath, ignored);
    }
}
