/*
 * Builds a kvb bundle as a folder on disk, packs that folder into a zip archive, and converts
 * between the kevra and kvb descriptors. The order matters: createKvbBundleAtURL makes the
 * folders, the write methods fill in descriptor, XML and preview, media files go into the repo
 * folder, and serializeKvbBundleAtURLToURL comes last because it refuses to pack without those
 * three pieces. The URL helpers fix the layout that writing and packing share. Operations on disk
 * return false on failure, and the conversions return an empty optional.
 */
#include <app/transfer/kvb_utils.h>

#include <app/foundation/diagnostics/diagnostic_log.h>
#include <app/foundation/values/unique_string.h>
#include <app/library/descriptor_utils.h>
#include <app/library/privacy_converter.h>
#include <app/transfer/cancellable_file_manager.h>

#include <platform/base/assert.h>

#include <json/json.h>

using platform::foundation::Date;
using platform::foundation::URL;

namespace {

constexpr const char* kDescriptorFileName = "descriptor.json";
constexpr const char* kXMLFileName = "content.xml";
constexpr const char* kPreviewFileName = "preview.png";
constexpr const char* kMediaRepoFolderName = "repo";
// Prefixed to entry names inside the archive only; the bundle folder on disk has no such level.
constexpr const char* kEntryPrefix = "kevra/";
constexpr unsigned kStored = 0;

// A URL without a file path becomes an empty path instead of an error, so methods that depend on a
// real file assert isFileURL themselves.
std::filesystem::path pathOf(const URL& url)
{
    return url.filePath().value_or(std::filesystem::path());
}

// True on success; otherwise false, with the failure stored for the caller.
bool succeeded(const Expected<void>& result, Error* error)
{
    if (result)
        return true;
    QVSetErrorIfNotNull(error, result.error());
    return false;
}

// Keeps an absent text distinct from an empty one: absent becomes a null property, while an empty
// string stays a string.
PropertyValue textOrNull(const std::optional<std::string>& text)
{
    return text ? PropertyValue(*text) : PropertyValue();
}

} // namespace

std::shared_ptr<QVKvbUtils> QVKvbUtils::create(std::shared_ptr<QVFileManager> fileManager, std::shared_ptr<QVArchiverFactory> archiverFactory)
{
    KEVRA_ASSERT(fileManager, "aFileManager");
    KEVRA_ASSERT(archiverFactory, "aArchiverFactory");
    auto archiver = archiverFactory->archiverClassForType(std::string("zip"));
    // No zip archiver means no utils object at all, so callers must check the result for null. The
    // other methods can then rely on m_archiverClass being set.
    if (!archiver)
        return nullptr;
    return std::shared_ptr<QVKvbUtils>(new QVKvbUtils(std::move(fileManager), std::move(archiver)));
}

QVKvbUtils::QVKvbUtils(std::shared_ptr<QVFileManager> fileManager, std::shared_ptr<QVArchiver> archiverClass)
    : m_fileManager(std::move(fileManager))
    , m_archiverClass(std::move(archiverClass))
{
}

URL QVKvbUtils::descriptorURLForKvbBundleAtURL(const URL& bundleURL)
{
    return bundleURL.appendingPathComponent(kDescriptorFileName);
}

URL QVKvbUtils::xmlURLForKvbBundleAtURL(const URL& bundleURL)
{
    return bundleURL.appendingPathComponent(kXMLFileName);
}

URL QVKvbUtils::previewURLForKvbBundleAtURL(const URL& bundleURL)
{
    return bundleURL.appendingPathComponent(kPreviewFileName);
}

URL QVKvbUtils::mediaRepoURLForKvbBundleAtURL(const URL& bundleURL)
{
    return bundleURL.appendingPathComponent(kMediaRepoFolderName, true);
}

bool QVKvbUtils::createKvbBundleAtURL(const URL& bundleURL, Error* error) const
{
    // Names the innermost folder, repo, whose parent is the bundle folder, so a single call covers
    // both levels.
    return succeeded(m_fileManager->createDirectoryAtPath(pathOf(mediaRepoURLForKvbBundleAtURL(bundleURL)), true), error);
}

bool QVKvbUtils::writeDescriptorToKvbBundleAtURL(const QVKvbDescriptor& descriptor, const URL& bundleURL, Error* error) const
{
    KEVRA_ASSERT(bundleURL.isFileURL(), "[aBundleURL isFileURL]");
    // The bundle folder has to exist already; this method writes into it but does not create it.
    if (!m_fileManager->isDirectoryAtPath(pathOf(bundleURL)))
        return false;
    // Serialized in full before the file is touched, so a descriptor that cannot be turned into
    // JSON leaves no partial file behind.
    auto json = descriptor.JSONDictionary();
    if (!json) {
        logError("cannot serialize model object for kvb descriptor: " + descriptor.debugDescription() + ", error: " + json.error().description(),
            {});
        QVSetErrorIfNotNull(error, json.error());
        return false;
    }
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    std::string text = Json::writeString(builder, *json);
    auto written = m_fileManager->qv_writeDataToURLOptions(Data(text.begin(), text.end()), descriptorURLForKvbBundleAtURL(bundleURL), 0);
    if (!written) {
        logError("cannot write JSON for kvb descriptor: " + descriptor.debugDescription() + ", error: " + written.error().description(), {});
        QVSetErrorIfNotNull(error, written.error());
        return false;
    }
    return true;
}

bool QVKvbUtils::writeXMLToKvbBundleAtURL(const std::string& xml, const URL& bundleURL, Error* error) const
{
    return succeeded(m_fileManager->qv_writeStringToURL(xml, xmlURLForKvbBundleAtURL(bundleURL), false, QVStringEncoding::UTF8), error);
}

bool QVKvbUtils::writePreviewAtURLToKvbBundleAtURL(const URL& previewURL, const URL& bundleURL, Error* error) const
{
    // The copy gets the fixed preview name whatever the source file is called, since packing looks
    // for that name.
    return succeeded(m_fileManager->copyItemAtPath(pathOf(previewURL), pathOf(previewURLForKvbBundleAtURL(bundleURL))), error);
}

// Collects all entries first and hands them to the archive in one updateEntries call at the end,
// so a missing piece or an unreadable repo folder stops the work before any entry is added.
bool QVKvbUtils::serializeKvbBundleAtURLToURL(const URL& bundleURL, const URL& kvbURL, Error* error) const
{
    KEVRA_ASSERT(bundleURL.isFileURL(), "[aBundleURL isFileURL]");
    KEVRA_ASSERT(kvbURL.isFileURL(), "[aKvbURL isFileURL]");
    auto archive = m_archiverClass->archiveWithURL(kvbURL, true);
    if (!archive) {
        QVSetErrorIfNotNull(error, archive.error());
        return false;
    }
    // Only the last path component is used, so the bundle folder's own location does not show up
    // in the archive: descriptor.json in any bundle folder becomes kevra/descriptor.json.
    auto entryFor = [&](const URL& file) {
        return m_archiverClass->archiveEntryWithName(kEntryPrefix + file.lastPathComponent(), kStored, file);
    };
    auto descriptor = entryFor(descriptorURLForKvbBundleAtURL(bundleURL));
    auto xml = entryFor(xmlURLForKvbBundleAtURL(bundleURL));
    auto preview = entryFor(previewURLForKvbBundleAtURL(bundleURL));
    // All three are checked together so that the error can name each missing piece at once instead
    // of just the first.
    if (!descriptor || !xml || !preview) {
        std::string missing = std::string(descriptor ? "" : "descriptor ") + (xml ? "" : "xml ") + (preview ? "" : "preview");
        QVSetErrorIfNotNull(error, Error(kQVKvbUtilsErrorDomain, QVKvbUtilsErrorMissingEntries, { { kQVKvbUtilsMissingEntriesKey, missing } }));
        return false;
    }
    std::vector<std::shared_ptr<QVArchiveEntry>> entries { descriptor, xml, preview };

    auto repo = pathOf(mediaRepoURLForKvbBundleAtURL(bundleURL));
    auto names = m_fileManager->contentsOfDirectoryAtPath(repo);
    // A repo folder that does not exist is fine and gives an archive of just the three fixed
    // entries. One that exists but cannot be listed is an error, because its media would otherwise
    // be left out unnoticed.
    if (!names && m_fileManager->fileExistsAtPath(repo)) {
        QVSetErrorIfNotNull(error, names.error());
        return false;
    }
    if (names) {
        for (const auto& name : *names) {
            // Only plain files: a bundle has no folder or link entries.
            auto attributes = m_fileManager->attributesOfItemAtPath(repo / name);
            if (!attributes || attributes->type != platform::foundation::FileAttributes::Type::Regular)
                continue;
            // The media keep their folder level in the archive: repo/a.png is stored as
            // kevra/repo/a.png.
            auto entry = m_archiverClass->archiveEntryWithName(std::string(kEntryPrefix) + kMediaRepoFolderName + "/" + name, kStored,
                URL::fileURL(repo / name));
            if (entry)
                entries.push_back(std::move(entry));
        }
    }
    return succeeded((*archive)->updateEntries(entries), error);
}

// Carries the kevra's identity, checksums, owner and version over unchanged, and translates
// privacy to the kvb scale. Optional IDs and checksums stay null when absent, whereas title,
// description and owner names are always passed as strings. The result is empty if the model
// rejects the values.
std::optional<QVKvbDescriptor> QVKvbUtils::kvbDescriptorFromKevraDescriptor(const QVKevraDescriptor& d)
{
    PropertyDictionary fields {
        { "localID", textOrNull(d.localID()) },
        { "oid", textOrNull(d.oid()) },
        { "title", d.title().value_or("") },
        { "description", d.description().value_or("") },
        { "checksum", textOrNull(d.checksum()) },
        { "lastSyncedChecksum", textOrNull(d.lastSyncedChecksum()) },
        { "ownerUserID", d.ownerUserID() },
        { "ownerFirstName", d.ownerFirstName().value_or("") },
        { "ownerLastName", d.ownerLastName().value_or("") },
        { "privacy", static_cast<std::int64_t>(QVPrivacyConverter::kvbPrivacyFromKevraPrivacy(d.privacy())) },
        { "currentVersion", static_cast<std::int64_t>(d.currentVersion()) },
        { "thumbnailURL", d.thumbnailURL() ? PropertyValue(d.thumbnailURL()->absoluteString()) : PropertyValue() },
        { "isOnlineOnly", d.isOnlineOnly() },
    };
    // A date that is not set gets no key at all, unlike the optional texts above, which are
    // present with a null value.
    if (d.createDate())
        fields.emplace("createDate", *d.createDate());
    if (d.lastModifyDate())
        fields.emplace("lastModifyDate", *d.lastModifyDate());
    auto made = QVKvbDescriptor::modelWithDictionary(fields);
    if (!made)
        return std::nullopt;
    return std::move(*made);
}

// Not the reverse of the conversion above: the result describes a new local copy. Storage, dates,
// version, privacy and thumbnail start afresh, while oid, texts, checksums and owner come from the
// bundle. A bundle at version 7 that was shared, for example, yields version 1 with local privacy.
std::optional<QVKevraDescriptor> QVKvbUtils::kevraDescriptorFromKvbDescriptor(const QVKvbDescriptor& d)
{
    // Taken once so that createDate and lastModifyDate are equal; two separate readings could fall
    // into different seconds.
    Date now = QVWholeSecondDate(Date::now());
    // Kept in a variable because the thumbnail URL below is derived from it and must point into
    // the same storage.
    std::string storageID = QVUniqueString::uniqueString();
    // An existing localID is kept, so the copy can still be matched to a kevra with that ID; a new
    // one is made only when the bundle has none.
    auto made = QVKevraDescriptor::modelWithDictionary({
        { "localID", d.localID() ? *d.localID() : QVUniqueString::uniqueString() },
        { "oid", textOrNull(d.oid()) },
        { "storageID", storageID },
        { "title", textOrNull(d.title()) },
        { "description", textOrNull(d.description()) },
        { "createDate", now },
        { "lastModifyDate", now },
        { "checksum", textOrNull(d.checksum()) },
        { "lastSyncedChecksum", textOrNull(d.lastSyncedChecksum()) },
        { "ownerUserID", d.ownerUserID() },
        { "ownerFirstName", textOrNull(d.ownerFirstName()) },
        { "ownerLastName", textOrNull(d.ownerLastName()) },
        { "privacy", static_cast<std::int64_t>(QVKevraPrivacyLocal) },
        { "currentVersion", 1 },
        { "isEditable", true },
        { "isDeletable", true },
        { "isCopiable", true },
        { "thumbnailURL", QVDescriptorUtils::defaultThumbnailURLForStorageID(storageID).absoluteString() },
        { "xmlSchemaVersion", kQVKevraXMLSchemaVersionDefault },
    });
    if (!made)
        return std::nullopt;
    return std::move(*made);
}
