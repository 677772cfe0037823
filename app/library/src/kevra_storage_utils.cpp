/*
 * Maps a storage ID to its folder under the current user's storage root and does the file work
 * there: making, copying and deleting the folder, and keeping a small JSON record of an unfinished
 * create. For the ID "ab" the layout is root/ab/kevra/repos. Methods that change a storage's
 * folder first pass the ID through checkedStorageFolderURLForStorageID, while the plain URL
 * getters join it untested. The list of remote records is one file in the root, written whole and
 * read back by a strict fast scan with a general decoder behind it. The last methods build helper
 * objects that work through the same file manager.
 */
#include <app/library/kevra_storage_utils.h>

#include <app/library/descriptor_utils.h>

#include <app/foundation/values/json_writer.h>

#include <platform/base/log_sink.h>
#include <platform/foundation/errors.h>
#include <platform/foundation/files.h>
#include <platform/foundation/keyed_archive.h>

namespace pf = platform::foundation;
using platform::base::LogLevel;
using platform::base::logMessage;

namespace {

// Expects a file URL: the optional is dereferenced right after the assertion, so no other kind of
// URL may reach this.
std::filesystem::path pathOf(const URL& url)
{
    auto path = url.filePath();
    KEVRA_ASSERT(path.has_value(), "a file URL");
    return *path;
}

} // namespace

// Objects of this class have to be owned by a shared_ptr, as the one returned here is:
// descriptorUtils() calls shared_from_this(), which throws std::bad_weak_ptr on an object that no
// shared_ptr owns.
std::shared_ptr<QVKevraStorageUtils> QVKevraStorageUtils::create(std::shared_ptr<QVPathLocatorProtocol> pathLocator,
    std::shared_ptr<QVFileManager> fileManager)
{
    return std::shared_ptr<QVKevraStorageUtils>(new QVKevraStorageUtils(std::move(pathLocator), std::move(fileManager)));
}

QVKevraStorageUtils::QVKevraStorageUtils(std::shared_ptr<QVPathLocatorProtocol> pathLocator, std::shared_ptr<QVFileManager> fileManager)
    : m_pathLocator(std::move(pathLocator))
    , m_fileManager(std::move(fileManager))
{
    KEVRA_ASSERT(m_pathLocator, "aPathLocator");
    KEVRA_ASSERT(m_fileManager, "aFileManager");
}

// Asks the locator on every call and keeps no copy, so a change in the locator's answer takes
// effect at the next call.
URL QVKevraStorageUtils::storageRootFolderURL() const
{
    auto root = m_pathLocator->storageRootFolderURLForCurrentUser();
    KEVRA_ASSERT(root.has_value(), "storageRootFolderURLForCurrentUser");
    return *root;
}

// Joins the ID as given, without testing it. Where the ID decides what gets written or removed,
// call checkedStorageFolderURLForStorageID first.
URL QVKevraStorageUtils::storageFolderURLForStorageID(const std::string& storageID) const
{
    return storageRootFolderURL().appendingPathComponent(storageID, true);
}

URL QVKevraStorageUtils::documentFolderURLForStorageID(const std::string& storageID) const
{
    return storageFolderURLForStorageID(storageID).appendingPathComponent("kevra", true);
}

URL QVKevraStorageUtils::mediaFolderURLForStorageID(const std::string& storageID) const
{
    return documentFolderURLForStorageID(storageID).appendingPathComponent("repos", true);
}

namespace {

constexpr const char* kUnfinishedCreateFile = "unfinished_create.json";

} // namespace

// The checked folder serves only as a gate here; the path itself is built again through
// documentFolderURLForStorageID. The file name is fixed, so a storage holds at most one such
// record.
Expected<void> QVKevraStorageUtils::persistUnfinishedCreateForStorageID(const std::string& storageID, const QVUnfinishedCreate& create)
{
    auto folder = checkedStorageFolderURLForStorageID(storageID);
    if (!folder)
        return folder.error();
    Json::Value json(Json::objectValue);
    json["localID"] = create.localID;
    json["creationToken"] = create.creationToken;
    auto text = qv_dataWithJSONObject(json);
    if (!text)
        return text.error();
    return m_fileManager->qv_writeStringToURL(*text, documentFolderURLForStorageID(storageID).appendingPathComponent(kUnfinishedCreateFile), true,
        QVStringEncoding::UTF8);
}

// A rejected ID, a missing or unreadable file, JSON of the wrong shape, a record for another
// localID and an empty token all give nullopt, and nothing is logged, so a caller cannot tell
// these cases apart.
std::optional<QVUnfinishedCreate> QVKevraStorageUtils::unfinishedCreateForStorageIDLocalID(const std::string& storageID, const std::string& localID)
{
    if (!checkedStorageFolderURLForStorageID(storageID))
        return std::nullopt;
    auto url = documentFolderURLForStorageID(storageID).appendingPathComponent(kUnfinishedCreateFile);
    if (!m_fileManager->qv_fileExistsAtURL(url))
        return std::nullopt;
    auto text = m_fileManager->qv_stringWithContentsOfURL(url, QVStringEncoding::UTF8);
    if (!text)
        return std::nullopt;
    auto json = qv_JSONObjectWithData(*text);
    // isObject() has to come first: JsonCpp does not allow a string key on an array or a plain
    // value. On an object, a missing key yields a null value, which then fails isString().
    if (!json || !json->isObject() || !(*json)["localID"].isString() || !(*json)["creationToken"].isString())
        return std::nullopt;
    QVUnfinishedCreate create { (*json)["localID"].asString(), (*json)["creationToken"].asString() };
    // A record saved for localID "A" is no answer to a question about "B". It is left on disk, and
    // only removeUnfinishedCreateForStorageID takes it away by itself.
    if (create.localID != localID || create.creationToken.empty())
        return std::nullopt;
    return create;
}

// Best effort: a rejected ID, a missing file and a failed removal all end silently. The record
// goes whatever localID it holds, so check that first if it matters.
void QVKevraStorageUtils::removeUnfinishedCreateForStorageID(const std::string& storageID)
{
    if (!checkedStorageFolderURLForStorageID(storageID))
        return;
    auto url = documentFolderURLForStorageID(storageID).appendingPathComponent(kUnfinishedCreateFile);
    if (m_fileManager->qv_fileExistsAtURL(url))
        (void)m_fileManager->removeItemAtPath(url.path());
}

// Lies directly in the root, beside the storage folders, so contentsOfStorageRootFolder lists it
// too, as an entry that is not a directory.
URL QVKevraStorageUtils::remoteKevraListURL() const
{
    return storageRootFolderURL().appendingPathComponent("remote_list.plist");
}

Expected<URL> QVKevraStorageUtils::checkedStorageFolderURLForStorageID(const std::string& storageID) const
{
    // The ID must be exactly one path component. An empty ID or "." would name the root itself, so
    // deleting that storage would delete them all; ".." would name the root's parent, "a/b" a
    // folder inside another storage, and a NUL would end the path early in system calls.
    if (storageID.empty() || storageID == "." || storageID == ".." || storageID.find('/') != std::string::npos
        || storageID.find('\0') != std::string::npos)
        return Error(pf::kFileErrorDomain, pf::kFileErrorOutsideRoot, { { pf::kFilePathErrorKey, storageID } });
    auto root = pathOf(storageRootFolderURL());
    // A second test, on the joined path this time; its error goes back to the caller unchanged.
    auto path = pf::pathUnderRoot(root, storageID);
    if (!path)
        return path.error();
    return URL::fileURL(*path, true);
}

// Logs the failure here as well as returning it, because persistRemoteKevraMetas drops the result.
Expected<void> QVKevraStorageUtils::createDirectoryAtURL(const URL& folder)
{
    auto made = m_fileManager->createDirectoryAtPath(pathOf(folder), true);
    if (!made)
        logMessage(LogLevel::Error, "cannot create folder " + folder.absoluteString() + ": " + made.error().description());
    return made;
}

Expected<void> QVKevraStorageUtils::createDirectoryStructureForStorageID(const std::string& storageID)
{
    auto folder = checkedStorageFolderURLForStorageID(storageID);
    if (!folder)
        return folder.error();
    // Asks for the deepest folder alone, so the storage folder and its kevra folder have to come
    // into being as parents in the same call.
    URL media = folder->appendingPathComponent("kevra", true).appendingPathComponent("repos", true);
    auto made = createDirectoryAtURL(media);
    if (!made)
        logMessage(LogLevel::Error, "cannot create directory '" + media.absoluteString() + "' with error: " + made.error().description());
    return made;
}

Expected<void> QVKevraStorageUtils::deleteDirectoryStructureForStorageID(const std::string& storageID)
{
    auto folder = checkedStorageFolderURLForStorageID(storageID);
    if (!folder)
        return folder.error();
    auto path = pathOf(*folder);
    auto removed = m_fileManager->removeItemAtPath(path);
    // A failed removal counts as an error only while something is still at the path. Deleting a
    // storage that has no folder therefore succeeds, and the call can be repeated.
    if (!removed && m_fileManager->fileExistsAtPath(path))
        return removed.error();
    return {};
}

Expected<void> QVKevraStorageUtils::cloneDirectoryStructureFromStorageIDToStorageID(const std::string& from, const std::string& to)
{
    auto source = checkedStorageFolderURLForStorageID(from);
    if (!source)
        return source.error();
    auto destination = checkedStorageFolderURLForStorageID(to);
    if (!destination)
        return destination.error();
    // Everything but the source's descriptor: the copy becomes the new kevra's only once its
    // own descriptor is written, and until then a folder without one is removed at the next
    // start, so a duplicate killed or failed on the way leaves nothing behind.
    auto sourcePath = pathOf(*source);
    auto copyPath = pathOf(*destination);
    // Must stay ahead of the copying: the cleanup at the end removes copyPath whole, and without
    // this test a failed copy could delete a storage that was there before. It also turns away a
    // clone of an existing storage onto itself.
    if (m_fileManager->fileExistsAtPath(copyPath))
        return Error(pf::kFileErrorDomain, pf::kFileErrorExists, { { pf::kFilePathErrorKey, copyPath.string() } });
    // Copies one folder's entries and stops at the first failure. With skipDescriptor false it is
    // the pass over the storage folder and leaves out "kevra"; with true it is the pass over the
    // kevra folder and leaves out "descriptor.json".
    auto copyFolder = [&](const std::filesystem::path& folder, const std::filesystem::path& into, bool skipDescriptor) -> Expected<void> {
        auto names = m_fileManager->contentsOfDirectoryAtPath(folder);
        if (!names)
            return names.error();
        if (auto made = m_fileManager->createDirectoryAtPath(into, true); !made)
            return made;
        for (const auto& name : *names) {
            if (skipDescriptor && name == "descriptor.json")
                continue;
            // In the first pass "kevra" must be held back, since copying it whole would bring the
            // descriptor along. In the second pass the name has no special meaning, so an entry
            // called "kevra" is copied like the rest.
            if (skipDescriptor || name != "kevra")
                if (auto copied = m_fileManager->copyItemAtPath(folder / name, into / name); !copied)
                    return copied;
        }
        return {};
    };
    auto copied = copyFolder(sourcePath, copyPath, false);
    // Runs only if the first pass succeeded, so an earlier error is not overwritten. A source
    // without a kevra folder is still cloned, just without one.
    if (copied && m_fileManager->isDirectoryAtPath(sourcePath / "kevra"))
        copied = copyFolder(sourcePath / "kevra", copyPath / "kevra", true);
    // Takes away the half-made copy; the caller gets the copying error, not the outcome of this
    // removal.
    if (!copied)
        (void)m_fileManager->removeItemAtPath(copyPath);
    return copied;
}

// Replaces the whole list, so metas has to hold every record that should remain. Failures are
// logged and not returned.
void QVKevraStorageUtils::persistRemoteKevraMetas(const std::map<std::string, QVRemoteKevraMeta>& metas)
{
    // Each record's text is written as soon as its values are made: the values of a large
    // library's every record, made first and all held at once, were tens of megabytes.
    pf::KeyedArchiveTextWriter writer;
    bool inOrder = true;
    for (const auto& [oid, meta] : metas) {
        // Once the writer refuses a record, the text gathered so far is given up and the branch
        // below encodes the complete map again from the start.
        if (!writer.add(oid, meta.archivedValue())) {
            inOrder = false;
            break;
        }
    }
    std::string text;
    if (inOrder) {
        text = std::move(writer).finish();
    } else {
        PropertyDictionary top;
        for (const auto& [oid, meta] : metas)
            top.emplace(oid, meta.archivedValue());
        text = pf::encodeKeyedArchive(top);
    }
    (void)createDirectoryAtURL(storageRootFolderURL());
    // The write is atomic, so a reader finds either the old list or the new one and not a partly
    // written file.
    if (auto written = pf::writeFileAtomically(pathOf(remoteKevraListURL()), text); !written)
        logMessage(LogLevel::Warning, "cannot write the remote kevra list: " + written.error().description());
}

// nullopt means there is no usable list, while a stored list without records gives an empty map;
// callers should keep the two apart.
std::optional<std::map<std::string, QVRemoteKevraMeta>> QVKevraStorageUtils::persistedRemoteKevraMetas()
{
    auto path = pathOf(remoteKevraListURL());
    if (!m_fileManager->fileExistsAtPath(path) || m_fileManager->isDirectoryAtPath(path))
        return std::nullopt;
    auto bytes = pf::readFile(path);
    if (!bytes)
        return std::nullopt;
    // A view into bytes, which must stay alive until one of the two readers has returned.
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    // A large library's list is read at every start: straight into its records, unless the text
    // holds something only the way through the values reads.
    if (auto metas = qv_storage_detail::quicklyReadRemoteKevraMetas(text))
        return metas;
    return qv_storage_detail::remoteKevraMetasThroughValues(text);
}

namespace qv_storage_detail {

// Accepts only the plain layout and gives nullopt at the first surprise, which says nothing about
// whether the text is valid: the caller then tries remoteKevraMetasThroughValues. Keys must rise
// strictly, so "a", "c", "b" fails at "b" because "c" < "b" is false, and a repeated key fails in
// the same way.
std::optional<std::map<std::string, QVRemoteKevraMeta>> quicklyReadRemoteKevraMetas(std::string_view text)
{
    pf::KeyedArchiveScanner scanner(text);
    if (!scanner.openTop() || !scanner.take('{'))
        return std::nullopt;
    std::map<std::string, QVRemoteKevraMeta> metas;
    scanner.skipSpace();
    if (!scanner.take('}')) {
        std::string oid;
        for (;;) {
            scanner.skipSpace();
            // A key that begins with "$" is a tag or escaped; the writer's keys come in order,
            // so each goes at the end.
            if (!scanner.readString(oid) || (!oid.empty() && oid[0] == '$') || (!metas.empty() && !(metas.rbegin()->first < oid)))
                return std::nullopt;
            scanner.skipSpace();
            if (!scanner.take(':'))
                return std::nullopt;
            scanner.skipSpace();
            auto meta = QVRemoteKevraMeta::quicklyReadArchivedRecord(scanner);
            if (!meta)
                return std::nullopt;
            // The order test above makes the end the right place, so each insertion takes constant
            // time instead of a search through the map.
            metas.emplace_hint(metas.end(), std::move(oid), std::move(*meta));
            scanner.skipSpace();
            if (scanner.take('}'))
                break;
            if (!scanner.take(','))
                return std::nullopt;
        }
    }
    // Records that were read without trouble are still thrown away if the end of the archive is
    // not as expected.
    if (!scanner.closeTop())
        return std::nullopt;
    return metas;
}

// The general way: decodes the whole archive into values first, then builds the records from them.
std::optional<std::map<std::string, QVRemoteKevraMeta>> remoteKevraMetasThroughValues(std::string_view text)
{
    auto top = pf::decodeKeyedArchive(text);
    if (!top)
        return std::nullopt;
    std::map<std::string, QVRemoteKevraMeta> metas;
    for (const auto& [oid, archived] : *top) {
        auto meta = QVRemoteKevraMeta::modelWithArchivedValue(archived);
        // One record that cannot be built rejects the entire list, so a caller does not take a
        // shortened list for a complete one.
        if (!meta)
            return std::nullopt;
        metas.emplace_hint(metas.end(), oid, std::move(*meta));
    }
    return metas;
}

} // namespace qv_storage_detail

// More than a question: a plain file sitting at the root's path is deleted, to make room for the
// folder. The answer is false then too, whether or not the removal worked, since no folder is
// there yet.
bool QVKevraStorageUtils::storageRootFolderExists()
{
    auto root = pathOf(storageRootFolderURL());
    if (!m_fileManager->fileExistsAtPath(root))
        return false;
    if (m_fileManager->isDirectoryAtPath(root))
        return true;
    if (auto removed = m_fileManager->removeItemAtPath(root); !removed)
        logMessage(LogLevel::Error, "cannot set up the storage root folder because of a file with the same name: " + removed.error().description());
    return false;
}

// nullopt means the root could not be read; an empty vector means it was read and holds nothing.
std::optional<std::vector<QVKevraStorageUtils::Entry>> QVKevraStorageUtils::contentsOfStorageRootFolder()
{
    auto root = pathOf(storageRootFolderURL());
    auto names = m_fileManager->contentsOfDirectoryAtPath(root);
    if (!names) {
        logMessage(LogLevel::Error, "cannot get contents of the storage root folder: " + names.error().description());
        return std::nullopt;
    }
    std::vector<Entry> entries;
    entries.reserve(names->size());
    for (auto& name : *names) {
        // Must be found before the next line moves name into the entry, after which name can no
        // longer be used to build a path.
        bool isDirectory = m_fileManager->isDirectoryAtPath(root / name);
        entries.push_back({ std::move(name), isDirectory });
    }
    return entries;
}

std::shared_ptr<QVXMLStorageUtils> QVKevraStorageUtils::xmlStorageUtilsWithStorageID(const std::string& storageID) const
{
    return QVXMLStorageUtils::storageUtilsWithXMLStorageURL(documentFolderURLForStorageID(storageID), m_fileManager);
}

std::shared_ptr<QVMediaStorageUtils> QVKevraStorageUtils::mediaStorageUtilsWithStorageID(const std::string& storageID) const
{
    return QVMediaStorageUtils::storageUtilsWithMediaStorageURL(mediaFolderURLForStorageID(storageID), m_fileManager);
}

std::shared_ptr<QVPreviewStorageUtils> QVKevraStorageUtils::previewStorageUtilsWithStorageID(const std::string& storageID) const
{
    return QVPreviewStorageUtils::storageUtilsWithPreviewStorageURL(previewsFolderURLForStorageID(storageID), m_fileManager);
}

std::shared_ptr<QVCoeditStateStorageUtils> QVKevraStorageUtils::coeditStateStorageUtilsWithStorageID(const std::string& storageID) const
{
    return QVCoeditStateStorageUtils::storageUtilsWithCoeditStateStorageRootURL(coeditStateFolderURLForStorageID(storageID), m_fileManager);
}

// Valid only once a shared_ptr owns this object, so it must not be called from the constructor.
std::shared_ptr<QVDescriptorUtils> QVKevraStorageUtils::descriptorUtils()
{
    return QVDescriptorUtils::create(shared_from_this(), m_fileManager);
}
