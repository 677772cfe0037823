/*
 * Makes kevra descriptors from remote meta, for a new local kevra, for a copy and for a guest's
 * kevra, turns a descriptor back into placeholder remote meta, and stores descriptors as
 * "descriptor.json" in the kevra's document folder. The storage ID ties a descriptor to its
 * folder: it picks the path on writing and is compared with the content on reading. Ill-formed
 * UTF-8 is replaced in both directions, and descriptorAsWritten applies the same replacement to a
 * descriptor in memory. Storage failures are logged here and reach the caller as none, false or an
 * error.
 */
#include <app/library/descriptor_utils.h>

#include <app/library/kevra_storage_utils.h>
#include <app/library/privacy_converter.h>

#include <app/foundation/diagnostics/diagnostic_log.h>
#include <app/foundation/values/json_writer.h>
#include <app/foundation/values/unique_string.h>

#include <platform/base/log_sink.h>
#include <platform/foundation/json_text.h>
#include <platform/foundation/text.h>

using PlatformLogLevel = platform::base::LogLevel;
using platform::base::logMessage;

namespace {

// Drops the model's error without logging it, so the callers of the local and guest builders learn
// only that no descriptor could be made.
std::optional<QVKevraDescriptor> built(const PropertyDictionary& values)
{
    auto made = QVKevraDescriptor::modelWithDictionary(values);
    if (!made)
        return std::nullopt;
    return std::move(*made);
}

// One instant per builder, in the whole seconds the file keeps.
Date nowInWholeSeconds()
{
    // A date with a fraction of a second would no longer equal itself once written and read back.
    // Builders call this once and use the result for both dates, so a new kevra's creation and
    // modification times are equal.
    return QVWholeSecondDate(Date::now());
}

PropertyValue optionalText(const std::optional<std::string>& text)
{
    // An absent text becomes an empty property value, so the key is still present in the
    // dictionary.
    return text ? PropertyValue(*text) : PropertyValue();
}

// The file is UTF-8 JSON, which the lists, outboxes and records that carry a descriptor's text
// need too. A text that is not (one a bundle brought, or a service's title that an earlier
// program kept as its bytes came) is written, and such a file is read, with U+FFFD for each
// ill-formed sequence, as a browser shows such bytes: they stand for no characters, and kept
// as they were they made the outbox's file of every delete or rename staged with that kevra
// unreadable.
std::string validDescriptorText(std::string text)
{
    auto valid = platform::foundation::replacingInvalidUTF8(text);
    return valid ? std::move(*valid) : std::move(text);
}

// The returned view points into `bytes` or, when something had to be replaced, into `repaired`.
// The caller owns both and must keep them alive until the text is parsed, which is why the
// repaired text is handed out through a parameter.
std::string_view descriptorText(const platform::foundation::Data& bytes, std::optional<std::string>& repaired)
{
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    repaired = platform::foundation::jsonTextWithValidStrings(text);
    return repaired ? std::string_view(*repaired) : text;
}

} // namespace

std::shared_ptr<QVDescriptorUtils> QVDescriptorUtils::create(std::shared_ptr<QVKevraStorageUtils> kevraUtils, std::shared_ptr<QVFileManager> fileManager)
{
    return std::shared_ptr<QVDescriptorUtils>(new QVDescriptorUtils(std::move(kevraUtils), std::move(fileManager)));
}

QVDescriptorUtils::QVDescriptorUtils(std::shared_ptr<QVKevraStorageUtils> kevraUtils, std::shared_ptr<QVFileManager> fileManager)
    : m_kevraUtils(std::move(kevraUtils))
    , m_fileManager(std::move(fileManager))
{
    // The members are checked, not the parameters, which were emptied by the moves above.
    KEVRA_ASSERT(m_kevraUtils, "aKevraUtils");
    KEVRA_ASSERT(m_fileManager, "aFileManager");
}

std::optional<QVKevraDescriptor> QVDescriptorUtils::descriptorFromRemoteKevraMeta(const QVRemoteKevraMeta& meta)
{
    // A new local ID is drawn at each call, so two calls with the same meta give descriptors with
    // different local IDs. A caller that already knows the kevra passes its ID to the other
    // method.
    return descriptorFromRemoteKevraMetaWithLocalID(meta, QVUniqueString::uniqueString());
}

// Made at every merge for every listed kevra: the fields are set as the dictionary would set
// them (a URL read back from its text is the same URL), then adjusted as any construction is.
std::optional<QVKevraDescriptor> QVDescriptorUtils::descriptorFromRemoteKevraMetaWithLocalID(const QVRemoteKevraMeta& meta, std::string localID)
{
    // Both values are preconditions: a meta without an oid or a schema version must be sorted out
    // before this call.
    KEVRA_ASSERT(meta.oid().has_value(), "aMeta.oid");
    KEVRA_ASSERT(meta.xmlSchemaVersion().has_value(), "aMeta.xmlSchemaVersion");
    // The fields are filled in one by one and pass through adjusted() at the end, where a failure
    // can still be reported. No storage ID is set among them, while writeDescriptor and
    // deleteDescriptor assert that there is one.
    QVKevraDescriptor d = QVModelAccess<QVKevraDescriptor>::make();
    d.m_localID = std::move(localID);
    d.m_oid = meta.oid();
    d.m_ownerUserID = meta.ownerUserID();
    d.m_privacy = static_cast<QVKevraPrivacy>(QVPrivacyConverter::fromRemote(meta.privacy()));
    d.m_xmlSchemaVersion = meta.xmlSchemaVersion();
    d.m_currentVersion = meta.currentVersion();
    d.m_isEditable = meta.userPermissions().canEdit();
    d.m_canComment = meta.userPermissions().canComment();
    d.m_isDeletable = meta.userPermissions().canDelete();
    d.m_isCopiable = meta.userPermissions().canMakeCopy();
    d.m_title = meta.m_title;
    d.m_description = meta.m_description;
    d.m_createDate = meta.createDate();
    d.m_lastModifyDate = meta.lastModifyDate();
    d.m_thumbnailURL = meta.m_thumbnailURL;
    // Without an owner in the meta both names stay unset; the owner's user ID does not depend on
    // it, as it comes from the meta itself.
    if (meta.owner()) {
        d.m_ownerFirstName = meta.owner()->firstName();
        d.m_ownerLastName = meta.owner()->lastName();
    }
    d.m_contentHash = meta.contentHash();
    auto made = QVKevraDescriptor::adjusted(std::move(d), false);
    if (!made) {
        logMessage(PlatformLogLevel::Error, "cannot create descriptor from remote kevra meta: " + made.error().description());
        return std::nullopt;
    }
    return std::move(*made);
}

// A new kevra has no oid, version 0 and full permissions for its user. The storage ID names its
// folder and thumbnail, and the local ID is a separate string, so neither can stand in for the
// other.
std::optional<QVKevraDescriptor> QVDescriptorUtils::localDescriptorWithOwnerUserID(std::int64_t ownerUserID)
{
    std::string storageID = QVUniqueString::uniqueString();
    std::string localID = QVUniqueString::uniqueString();
    Date now = nowInWholeSeconds();
    return built({
        { "storageID", storageID },
        { "localID", localID },
        { "isDeletable", true },
        { "isEditable", true },
        { "canComment", true },
        { "isCopiable", true },
        { "thumbnailURL", defaultThumbnailURLForStorageID(storageID).absoluteString() },
        { "ownerUserID", ownerUserID },
        { "createDate", now },
        { "lastModifyDate", now },
        { "privacy", static_cast<std::int64_t>(QVKevraPrivacyLocal) },
        { "currentVersion", 0 },
        { "xmlSchemaVersion", kQVKevraXMLSchemaVersionDefault },
    });
}

// Properties not named in the dictionary, such as the title, the description and the owner, keep
// the source's values, while an empty PropertyValue clears one. A property added to the descriptor
// later is therefore copied too, unless it is reset here. The thumbnail URL has to follow the new
// storage ID, or the copy would show the source's picture.
std::optional<QVKevraDescriptor> QVDescriptorUtils::localDescriptorByCloningDescriptor(const QVKevraDescriptor& source)
{
    std::string storageID = QVUniqueString::uniqueString();
    std::string localID = QVUniqueString::uniqueString();
    Date now = nowInWholeSeconds();
    // Nothing of the source's server identity: the copy was never uploaded, and the source's
    // version and checksum would have its first upload taken for an edit of another kevra.
    return source.modelByUpdatingPropertiesWithDictionary({
        { "localID", localID },
        { "storageID", storageID },
        { "lastSyncedChecksum", PropertyValue() },
        { "checksum", PropertyValue() },
        { "oid", PropertyValue() },
        { "currentVersion", 1 },
        { "onlineVersion", 1 },
        { "createDate", now },
        { "lastModifyDate", now },
        { "privacy", static_cast<std::int64_t>(QVKevraPrivacyLocal) },
        { "isEditable", true },
        { "canComment", true },
        { "isDeletable", true },
        { "isCopiable", true },
        { "thumbnailURL", defaultThumbnailURLForStorageID(storageID).absoluteString() },
        { "hasLocalChanges", true },
    });
}

std::optional<QVKevraDescriptor> QVDescriptorUtils::descriptorForGuestKevraWithOID(const std::string& oid)
{
    KEVRA_ASSERT(!oid.empty(), "anOID");
    std::string storageID = QVUniqueString::uniqueString();
    std::string localID = QVUniqueString::uniqueString();
    Date now = nowInWholeSeconds();
    return built({
        { "storageID", storageID },
        { "localID", localID },
        { "oid", oid },
        { "isDeletable", false },
        { "isEditable", false },
        { "canComment", false },
        { "isCopiable", false },
        { "thumbnailURL", defaultThumbnailURLForStorageID(storageID).absoluteString() },
        { "ownerUserID", -1 },
        { "ownerFirstName", "Unknown" },
        { "ownerLastName", "Unknown" },
        { "createDate", now },
        { "lastModifyDate", now },
        { "privacy", static_cast<std::int64_t>(QVKevraPrivacyPrivate) },
        { "currentVersion", 1 },
        { "xmlSchemaVersion", kQVKevraXMLSchemaVersionZUI },
    });
}

std::optional<QVRemoteKevraMeta> QVDescriptorUtils::remoteKevraMetaPlaceholderFromDescriptor(const QVKevraDescriptor& d)
{
    // Logs the cause and gives none, so the three models built below fail in the same way.
    auto fail = [](const Error& error) {
        logMessage(PlatformLogLevel::Error, "cannot create remote kevra meta placeholder from descriptor: " + error.description());
        return std::nullopt;
    };
    // The owner and the permissions are built as models first, which checks their values before
    // their dictionaries are nested in the meta's.
    auto owner = QVRemoteKevraOwner::modelWithDictionary(
        { { "firstName", optionalText(d.ownerFirstName()) }, { "lastName", optionalText(d.ownerLastName()) }, { "userID", d.ownerUserID() } });
    if (!owner)
        return fail(owner.error());
    auto permissions = QVRemoteKevraUserPermissions::modelWithDictionary({ { "canDelete", d.isDeletable() }, { "canEdit", d.isEditable() },
        { "canMakeCopy", d.isCopiable() }, { "canComment", d.canComment() } });
    if (!permissions)
        return fail(permissions.error());

    // The server's flags stand for privacy 0 to 3 through one table, so the placeholder reads
    // back as the descriptor's privacy; a local-only kevra has no flags of its own.
    bool isPublic = d.privacy() == QVKevraPrivacyPublic;
    bool isShowcaseProhibited = false;
    unsigned copyright = d.isCopiable() ? 1 : 0;
    // Relies on the order of the enumeration, with Private as the last value the server knows. A
    // new privacy placed before it would be sent through the server's table.
    if (d.privacy() <= QVKevraPrivacyPrivate) {
        isPublic = QVRemoteKevra::isPublicFromPrivacy(d.privacy());
        isShowcaseProhibited = QVRemoteKevra::isShowcaseProhibitedFromPrivacy(d.privacy());
        copyright = QVRemoteKevra::copyrightFromPrivacy(d.privacy());
    }
    // The owner's user ID is read from the model built above, so the nested and the outer value
    // agree. A kevra never uploaded has no oid and gets the placeholder one.
    PropertyDictionary values {
        { "copyright", static_cast<std::int64_t>(copyright) },
        { "currentVersion", d.currentVersion() },
        { "owner", owner->dictionaryValue() },
        { "oid", d.oid().value_or(kQVPlaceholderKevraOID) },
        { "ownerUserID", owner->userID() },
        { "isPublic", isPublic },
        { "isShowcaseProhibited", isShowcaseProhibited },
        { "userPermissions", permissions->dictionaryValue() },
        { "xmlSchemaVersion", optionalText(d.xmlSchemaVersion()) },
    };
    // From here on an unset field is left out of the dictionary, unlike the schema version above,
    // which is passed as an empty value.
    if (d.title())
        values.emplace("title", *d.title());
    if (d.description())
        values.emplace("description", *d.description());
    if (d.createDate())
        values.emplace("createDate", *d.createDate());
    if (d.lastModifyDate())
        values.emplace("lastModifyDate", *d.lastModifyDate());
    if (d.thumbnailURL())
        values.emplace("thumbnailURL", d.thumbnailURL()->absoluteString());
    auto made = QVRemoteKevraMeta::modelWithDictionary(values);
    if (!made)
        return fail(made.error());
    return std::move(*made);
}

// For storage IDs that are known to make a URL, such as the generated ones the builders pass; a
// failure here ends in the assertion. Use thumbnailURLForStorageID for an ID from elsewhere.
URL QVDescriptorUtils::defaultThumbnailURLForStorageID(const std::string& storageID)
{
    auto url = thumbnailURLForStorageID(storageID);
    KEVRA_ASSERT(url.has_value(), "a storage id that makes a URL");
    return *url;
}

std::optional<URL> QVDescriptorUtils::thumbnailURLForStorageID(const std::string& storageID)
{
    // The URL has no scheme, and "kevra-local" takes the place of the host: storage ID "abc" gives
    // //kevra-local/abc/thumbnail.png. It names the thumbnail by storage ID and is not a file
    // path.
    auto url = URL::parse("//kevra-local/" + storageID + "/thumbnail.png");
    return url ? std::optional<URL>(*url) : std::nullopt;
}

URL QVDescriptorUtils::descriptorFileURLForStorageID(const std::string& storageID) const
{
    KEVRA_ASSERT(!storageID.empty(), "aStorageID");
    // Reading, writing and the existence check all take the path from here, so they cannot drift
    // apart.
    return m_kevraUtils->documentFolderURLForStorageID(storageID).appendingPathComponent("descriptor.json");
}

bool QVDescriptorUtils::hasDescriptorForStorageID(const std::string& storageID)
{
    auto path = descriptorFileURLForStorageID(storageID).filePath();
    // A folder that happens to bear the file's name does not count as a descriptor.
    return path && m_fileManager->fileExistsAtPath(*path) && !m_fileManager->isDirectoryAtPath(*path);
}

std::optional<QVKevraDescriptor> QVDescriptorUtils::descriptorForStorageID(const std::string& storageID)
{
    URL file = descriptorFileURLForStorageID(storageID);
    // Read first and ask why only on failure: the store reads thousands of these at a time.
    auto bytes = m_fileManager->qv_dataWithContentsOfURLOptions(file, 0);
    // The existence check tells two failures apart. A missing file is logged as not found and ends
    // here; one that exists but could not be read goes on, and its read error is logged below
    // together with the parse errors.
    if (!bytes && !hasDescriptorForStorageID(storageID)) {
        logMessage(PlatformLogLevel::Error, "cannot find descriptor for storage ID " + storageID);
        return std::nullopt;
    }
    // Declared outside the parse expression because the parsed view may point into it.
    std::optional<std::string> repaired;
    Expected<Json::Value> json = bytes ? qv_JSONObjectWithData(descriptorText(*bytes, repaired)) : Expected<Json::Value>(bytes.error());
    if (!json) {
        logMessage(PlatformLogLevel::Error, "cannot read descriptor at " + file.absoluteString() + ": " + json.error().description());
        return std::nullopt;
    }
    auto descriptor = QVKevraDescriptor::modelFromJSONDictionary(*json);
    if (!descriptor) {
        logMessage(PlatformLogLevel::Error, "cannot construct descriptor model object: " + descriptor.error().description());
        return std::nullopt;
    }
    // A folder "A" holding a descriptor for "B" gives none. Were it accepted, a later write or
    // delete through that descriptor would act on folder "B", since both go by the descriptor's
    // own storage ID. A descriptor with no storage ID is refused in the same way.
    if (descriptor->storageID() != storageID) {
        logError("Failed to retrieve descriptor for storageID as the descriptor strorageID " + descriptor->storageID().value_or("(null)")
                + " and the storage folder name " + storageID + " are not identical",
            { QVKevraLogTagCrashReport, QVKevraLogTagInvestigate }, { { std::string("Kevra Descriptor"), PropertyValue(descriptor->dictionaryValue()) } });
        return std::nullopt;
    }
    return std::move(*descriptor);
}

Expected<void> QVDescriptorUtils::writeDescriptor(const QVKevraDescriptor& descriptor)
{
    // The storage ID decides where the descriptor goes, so one made from remote meta needs its ID
    // before it comes here.
    KEVRA_ASSERT(descriptor.storageID().has_value(), "aDescriptor.storageID");
    auto folder = m_kevraUtils->checkedStorageFolderURLForStorageID(*descriptor.storageID());
    if (!folder) {
        logMessage(PlatformLogLevel::Error, "cannot create folder for descriptor: " + folder.error().description());
        return folder.error();
    }
    // The folders are made before the text is, so a failure to serialize can leave an empty folder
    // behind but never a partly written descriptor.
    if (auto made = m_kevraUtils->createDirectoryAtURL(folder->appendingPathComponent("kevra", true)); !made) {
        logMessage(PlatformLogLevel::Error, "cannot create folder for descriptor: " + made.error().description());
        return made.error();
    }
    auto json = descriptor.JSONDictionary();
    if (!json) {
        logMessage(PlatformLogLevel::Error, "cannot serialize model object for descriptor: " + descriptor.debugDescription() + " because: " + json.error().description());
        return json.error();
    }
    auto text = qv_dataWithJSONObject(*json);
    // The replacement runs over the finished JSON text, which covers nested strings and keys as
    // well as the top-level ones.
    if (text)
        *text = validDescriptorText(std::move(*text));
    if (!text) {
        logMessage(PlatformLogLevel::Error, "cannot serialize JSON for descriptor: " + descriptor.debugDescription() + " because: " + text.error().description());
        return text.error();
    }
    // The comparison below is by bytes and after the UTF-8 replacement, so it works on what would
    // really be written. It skips a write only while equal descriptors serialize to equal text. A
    // failed read, as for a first write, simply leads on to the write.
    const URL file = descriptorFileURLForStorageID(*descriptor.storageID());
    // A file that holds these very bytes already is left as it is: every fetch cycle stages the
    // descriptor of every stored kevra, mostly unchanged, and each write is flushed to the disk.
    if (auto held = m_fileManager->qv_dataWithContentsOfURLOptions(file, 0);
        held && std::string_view(reinterpret_cast<const char*>(held->data()), held->size()) == *text)
        return {};
    auto written = m_fileManager->qv_writeDataToURLOptions(Data(text->begin(), text->end()), file, QVDataWritingAtomic);
    if (!written)
        logMessage(PlatformLogLevel::Error, "cannot write JSON for descriptor: " + descriptor.debugDescription());
    return written;
}

// Gives the descriptor with its ill-formed text replaced as the file would have it, so that one
// kept in memory can match the one read back later. A title of the bytes 61 FF 62 becomes "a",
// U+FFFD, "b".
QVKevraDescriptor QVDescriptorUtils::descriptorAsWritten(const QVKevraDescriptor& descriptor)
{
    PropertyDictionary replaced;
    // Looks at values that are strings themselves, not at strings nested inside other values, and
    // collects just those that changed.
    for (const auto& [name, value] : descriptor.dictionaryValue()) {
        if (const auto* text = value.string())
            if (auto valid = platform::foundation::replacingInvalidUTF8(*text))
                replaced.emplace(name, std::move(*valid));
    }
    // With nothing to replace, the usual case for well-formed text, no second model is built.
    if (replaced.empty())
        return descriptor;
    auto written = descriptor.modelByUpdatingPropertiesWithDictionary(replaced);
    // If the model refuses the replaced text, the caller gets the descriptor unchanged and no
    // error.
    return written ? std::move(*written) : descriptor;
}

bool QVDescriptorUtils::deleteDescriptor(const QVKevraDescriptor& descriptor)
{
    KEVRA_ASSERT(descriptor.storageID().has_value(), "aDescriptor.storageID");
    // Removes the kevra's directory structure, not just "descriptor.json", so nothing stored there
    // may still be needed.
    auto deleted = m_kevraUtils->deleteDirectoryStructureForStorageID(*descriptor.storageID());
    if (!deleted) {
        logMessage(PlatformLogLevel::Error, "cannot delete storage for descriptor: " + deleted.error().description());
        return false;
    }
    return true;
}
