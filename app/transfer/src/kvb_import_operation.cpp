/*
 * Imports a bundle file into the library as a kevra, in eleven steps that each answer true to go
 * on or false to stop. The early steps open the bundle, parse its XML, look for a kevra already
 * held and settle the descriptor; the later ones fill a temporary folder with media, thumbnails,
 * XML and preview, then move it into the user's storage. Steps hand their results on through
 * members, so their order is fixed. The manager registers the kevra last and answers in a
 * callback, which is where a successful import ends. A step that fails or is cancelled leads to
 * one shared ending that removes the temporary folder and tells the delegate. A factory creates
 * the operations and turns their state changes into events for its own delegate.
 */
#include <app/transfer/kvb_import_operation.h>

#include "media_names.h"

#include <app/foundation/diagnostics/diagnostic_log.h>
#include <app/foundation/services/media_thumbnail_utils.h>
#include <app/foundation/values/url_helpers.h>
#include <app/library/descriptor_utils.h>
#include <app/library/kevra_dom_media_entity.h>
#include <app/library/preview_storage_utils.h>
#include <app/library/privacy_converter.h>
#include <app/library/xml_storage_utils.h>

#include <platform/base/assert.h>
#include <platform/foundation/errors.h>
#include <platform/foundation/files.h>
#include <platform/foundation/uuid.h>

#include <filesystem>

namespace pf = platform::foundation;
using platform::foundation::PropertyDictionary;
using platform::foundation::PropertyValue;
using platform::foundation::URL;

namespace {

bool beginsWithHTTP(const std::optional<std::string>& text)
{
    return text && kevra::transfer::lowercased(*text).rfind("http", 0) == 0;
}

// Missing and empty text both become the null value, so a descriptor does not end up with an empty
// name or checksum.
PropertyValue textOrNull(const std::optional<std::string>& text)
{
    return text && !text->empty() ? PropertyValue(*text) : PropertyValue();
}

// Expects both names in lower case. For "cdn.example.com" under "example.com" the lengths are 15
// and 11, and the character at index 3 is a dot, so it matches. For "badexample.com" the character
// at index 2 is "d", so a mere shared ending is not enough.
bool hostIsOrIsUnder(const std::string& host, const std::string& domain)
{
    // An empty domain is a suffix of every host, so without this test any host ending in a dot
    // would match.
    if (domain.empty())
        return false;
    if (host == domain)
        return true;
    return host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0
        && host[host.size() - domain.size() - 1] == '.';
}

// Every collaborator must be given, in this order.
void requireCollaborators(const QVKvbImportCollaborators& c)
{
    KEVRA_ASSERT(c.fileManager, "aFileManager");
    KEVRA_ASSERT(c.kvbUtils, "aKvbUtils");
    KEVRA_ASSERT(c.xmlParserFactory, "aXMLParserFactory");
    KEVRA_ASSERT(c.loginManager, "aLoginManager");
    KEVRA_ASSERT(c.kevraManager, "aKevraManager");
    KEVRA_ASSERT(c.kevraStorageUtils, "aKevraStorageUtils");
    KEVRA_ASSERT(c.thumbnailCache, "aThumbnailCache");
    KEVRA_ASSERT(c.archiverFactory, "aArchiverFactory");
    KEVRA_ASSERT(c.fontManager, "aFontManager");
    KEVRA_ASSERT(c.videoThumbnailURLProvider, "aVideoThumbnailURLProvider");
    KEVRA_ASSERT(c.videoThumbnailGenerator, "aVideoThumbnailGenerator");
    KEVRA_ASSERT(c.assetService, "aAssetService");
}

} // namespace

// --- state

void QVKvbImportState::setCurrentStage(unsigned stage)
{
    // The fields are atomics, so a single value can be read without the lock. The lock keeps two
    // writers from mixing one's stage with the other's progress.
    std::lock_guard guard(m_mutex);
    m_previousStage.store(m_currentStage.load());
    m_currentStage.store(stage);
    m_stageProgress.store(0);
    // at() throws for a stage that has no interval, so a new stage needs an entry in the table as
    // well. Overall progress jumps to the start of the interval.
    auto interval = kQVProgressIntervals.at(stage);
    m_progress.store(interval.first);
}

// Maps progress within the stage onto the stage's share of the whole: in an interval from 0.4 to
// 0.6, half of the stage gives 0.5. The value is expected between 0 and 1 and is not clamped.
void QVKvbImportState::setStageProgress(float stageProgress)
{
    std::lock_guard guard(m_mutex);
    m_stageProgress.store(stageProgress);
    auto interval = kQVProgressIntervals.at(m_currentStage.load());
    m_progress.store(interval.first + (interval.second - interval.first) * stageProgress);
}

// --- operation

std::shared_ptr<QVKvbImportOperation> QVKvbImportOperation::create(const URL& kvbURL, QVKvbImportCollaborators c, bool ignoringMissingMediaFiles,
    bool ignoringConflicts)
{
    // Later steps take filePath() of this URL without a check, so anything but a file URL has to
    // be refused here.
    KEVRA_ASSERT(kvbURL.isFileURL(), "[aKvbURL isFileURL]");
    requireCollaborators(c);
    return std::shared_ptr<QVKvbImportOperation>(new QVKvbImportOperation(kvbURL, std::move(c), ignoringMissingMediaFiles, ignoringConflicts));
}

QVKvbImportOperation::QVKvbImportOperation(const URL& kvbURL, QVKvbImportCollaborators collaborators, bool ignoringMissingMediaFiles,
    bool ignoringConflicts)
    : m_kvbURL(kvbURL)
    , m_c(std::move(collaborators))
    , m_ignoresMissingMediaFiles(ignoringMissingMediaFiles)
    , m_ignoresConflicts(ignoringConflicts)
{
}

// Null until the manager has accepted the kevra, and it stays null after a failure or a
// cancellation. The lock covers the callback storing it on another thread.
std::shared_ptr<QVKevra> QVKvbImportOperation::kevra() const
{
    std::lock_guard guard(m_resultLock);
    return m_kevra;
}

std::optional<Error> QVKvbImportOperation::error() const
{
    std::lock_guard guard(m_resultLock);
    return m_error;
}

// Builds an error in this operation's domain. An underlying error is added to the given user info
// and replaces any entry already there under that key.
Error QVKvbImportOperation::errorWithCode(long code, const std::optional<Error>& underlying, platform::base::ErrorUserInfo userInfo)
{
    if (underlying)
        userInfo[platform::base::kUnderlyingErrorKey] = std::make_shared<const Error>(*underlying);
    return Error(kQVKvbImportOperationErrorDomain, code, std::move(userInfo));
}

// Stores the error and answers false, so a step can fail in one return statement. A later error
// replaces an earlier one.
bool QVKvbImportOperation::handleImportError(Error error)
{
    std::lock_guard guard(m_resultLock);
    m_error = std::move(error);
    return false;
}

void QVKvbImportOperation::setStage(unsigned stage)
{
    m_importState.setCurrentStage(stage);
    reportProgress();
}

void QVKvbImportOperation::reportProgress()
{
    if (auto delegate = this->delegate())
        delegate->ioOperationDidUpdateProgress(*this, m_importState.progress());
}

// Runs the steps in table order, then hands the descriptor to the manager. On success main() does
// not call done() itself: the callback does, so the operation may still be unfinished when this
// method returns.
void QVKvbImportOperation::main()
{
    using Step = bool (QVKvbImportOperation::*)();
    // Each step needs what earlier ones left behind. The conflict check reads the DOM, the
    // descriptor depends on whether a conflict was overridden, and the XML comes after the media
    // because copying can still change their names. The commit is last since it moves the staging
    // folder away. The numbers pick the progress intervals.
    static const std::array<std::pair<unsigned, Step>, 11> steps { {
        { 1, &QVKvbImportOperation::openKvbBundle },
        { 2, &QVKvbImportOperation::parseXML },
        { 3, &QVKvbImportOperation::checkForConflict },
        { 4, &QVKvbImportOperation::convertDescriptor },
        { 5, &QVKvbImportOperation::createStagingFolder },
        { 6, &QVKvbImportOperation::convertMediaEntities },
        { 7, &QVKvbImportOperation::copyMediaFiles },
        { 8, &QVKvbImportOperation::createMediaThumbnails },
        { 9, &QVKvbImportOperation::writeXML },
        { 10, &QVKvbImportOperation::writePreview },
        { 11, &QVKvbImportOperation::commitToStorage },
    } };
    for (const auto& [stage, step] : steps) {
        // Asked before each step; a step that notices a cancellation itself returns false and ends
        // the same way. No such check follows the commit, so a committed folder goes on to
        // registration.
        if (isCancelled()) {
            finish();
            return;
        }
        setStage(stage);
        if (!(this->*step)()) {
            finish();
            return;
        }
    }
    setStage(QVKvbImportState::kRegisterStage);
    // A strong pointer, because main() may have returned before the manager answers and the
    // callback still needs the operation.
    auto self = std::static_pointer_cast<QVKvbImportOperation>(shared_from_this());
    auto fonts = m_dom->fontFileNames();
    m_c.kevraManager->createKevraWithDescriptorReportingFailure(*m_kevraDescriptor,
        [self, fonts](const QVKevraManagerProtocol::KevraPtr& created, const std::optional<Error>& refused) {
        if (!created) {
            // The user signed out, or the kevra's descriptor could not be written: without the
            // library's kevra its folder is nobody's.
            if (self->m_committedPath) {
                // The staging folder was moved by the commit, so rolling back finds nothing there;
                // the committed folder has to be removed here.
                std::error_code ignored;
                std::filesystem::remove_all(*self->m_committedPath, ignored);
            }
            // Another import of the same kevra was made first: the conflict its check would
            // have found.
            if (refused && refused->matches(QVKevraManagerProtocol::kErrorDomain, QVKevraManagerProtocol::kErrorLocalIDTaken)) {
                // The kevra already held travels inside the error as a std::any. The pointer form
                // of any_cast yields null on a type mismatch instead of throwing, and the code
                // then falls through to the commit error.
                const auto* held = refused->value(QVKevraManagerProtocol::kHeldKevraKey);
                const auto* value = held ? std::get_if<std::any>(held) : nullptr;
                const auto* kevra = value ? std::any_cast<QVKevraManagerProtocol::KevraPtr>(value) : nullptr;
                if (kevra && *kevra) {
                    // Uses the same code and key as checkForConflict, so a caller handles a late
                    // conflict just like an early one.
                    self->handleImportError(errorWithCode(QVKvbImportOperationErrorConflict, std::nullopt,
                        { { kQVKvbImportOperationErrorKeyConflictingKevra, std::any(*kevra) } }));
                    self->finish();
                    return;
                }
            }
            const std::string* reason = refused ? refused->stringValue(platform::base::kLocalizedFailureReasonKey) : nullptr;
            self->handleImportError(errorWithCode(QVKvbImportOperationErrorCommit, refused,
                { { platform::base::kLocalizedFailureReasonKey, reason ? *reason : std::string("the kevra could not be written") } }));
            self->finish();
            return;
        }
        // Fonts come in the background; the kevra opens with fallbacks until they are there.
        if (!fonts.empty())
            self->m_c.fontManager->ensureAvailabilityOfFontFiles(fonts, true).subscribe();
        {
            // Stored before the delegate is told and before done(), since the factory's observer
            // asks kevra() at the finish. The scope frees the lock first, because a delegate may
            // ask for it too.
            std::lock_guard guard(self->m_resultLock);
            self->m_kevra = created ? created->copy() : nullptr;
        }
        if (auto delegate = self->delegate())
            delegate->ioOperationDidFinish(*self);
        self->done();
    });
}

// The shared ending for every import that did not succeed. The rollback comes first, so the
// delegate hears of the end after the cleanup was tried, and done() comes last.
void QVKvbImportOperation::finish()
{
    rollBackImport();
    auto delegate = this->delegate();
    if (isCancelled()) {
        if (delegate)
            delegate->ioOperationDidCancel(*this);
    } else {
        // Every step that answers no sets its error unless it saw a cancellation.
        if (!error())
            handleImportError(errorWithCode(QVKvbImportOperationErrorCannotOpenBundle, std::nullopt));
        if (delegate)
            delegate->ioOperationDidFailWithError(*this, *error());
    }
    done();
}

// Removes just the staging folder, and nothing at all if the import stopped before one was made.
// After a commit the path no longer exists and remove_all has nothing to do.
void QVKvbImportOperation::rollBackImport()
{
    m_importState.setCurrentStage(QVKvbImportState::kRollBackStage);
    reportProgress();
    if (m_stagingPath) {
        std::error_code ignored;
        std::filesystem::remove_all(*m_stagingPath, ignored);
    }
}

bool QVKvbImportOperation::openKvbBundle()
{
    m_kvb = QVKvbBundle::bundleFromKvbFileAtURL(m_kvbURL, m_c.archiverFactory);
    if (!m_kvb)
        return handleImportError(errorWithCode(QVKvbImportOperationErrorCannotOpenBundle, std::nullopt));
    return true;
}

// Missing XML, a missing parser and XML that cannot be parsed all end in the same error; the
// underlying cause is attached if the parser gave one.
bool QVKvbImportOperation::parseXML()
{
    // Bundles hold the zooming format whatever the running edition.
    m_xmlParser = m_c.xmlParserFactory->parserForXMLSchemaVersion(std::string("0"));
    auto xml = m_kvb->xml();
    Error parseError;
    if (xml && m_xmlParser)
        m_dom = m_xmlParser->domFromXMLString(*xml, &parseError);
    if (!m_dom)
        return handleImportError(errorWithCode(QVKvbImportOperationErrorParseXML, parseError.isEmpty() ? std::nullopt : std::optional<Error>(parseError)));
    return true;
}

// Looks for a kevra already held, by local ID first and by server ID second. Finding none is the
// normal case and lets the import go on.
bool QVKvbImportOperation::checkForConflict()
{
    auto descriptor = m_kvb->descriptor();
    QVKevraManagerProtocol::KevraPtr found;
    if (descriptor && descriptor->localID() && !descriptor->localID()->empty())
        found = m_c.kevraManager->kevraForLocalID(*descriptor->localID());
    if (!found) {
        // The descriptor's ID wins; the one in the XML is used when the bundle has no descriptor
        // or the descriptor's ID is empty.
        auto oid = descriptor && descriptor->oid() && !descriptor->oid()->empty() ? descriptor->oid() : m_dom->syncedOID();
        if (!oid || oid->empty())
            return true;
        found = m_c.kevraManager->kevraForOID(*oid);
        if (!found)
            return true;
    }
    if (m_ignoresConflicts) {
        // Set only when a conflict was really found. Permission to ignore conflicts does not by
        // itself give the import a new identity.
        m_importingAsNew = true;
        return true;
    }
    return handleImportError(errorWithCode(QVKvbImportOperationErrorConflict, std::nullopt,
        { { kQVKvbImportOperationErrorKeyConflictingKevra, std::any(found) } }));
}

// Takes the bundle's descriptor, or a fresh one if it has none, and makes the signed-in user its
// owner. The result also supplies the storage ID and thumbnail address that later steps use.
bool QVKvbImportOperation::convertDescriptor()
{
    auto account = m_c.loginManager->userAccount().value();
    // A sign-out while the job waited in the queue: nobody to import for.
    if (!account)
        return handleImportError(errorWithCode(QVKvbImportOperationErrorDescriptor, std::nullopt,
            { { platform::base::kLocalizedFailureReasonKey, std::string("nobody is signed in") } }));
    // The title of last resort: the file name without its last extension, so "trip.v2.x" gives
    // "trip.v2".
    auto fileTitle = m_kvbURL.filePath()->stem().string();
    auto checksum = textOrNull(m_dom->checksum());
    // A lambda, so that every conversion that yields nothing can return early and end in the one
    // error below.
    auto converted = [&]() -> std::optional<QVKevraDescriptor> {
        auto kvbDescriptor = m_kvb->descriptor();
        if (!kvbDescriptor) {
            auto fresh = QVDescriptorUtils::localDescriptorWithOwnerUserID(account->userID());
            if (!fresh)
                return std::nullopt;
            return fresh->modelByUpdatingPropertiesWithDictionary({ { "currentVersion", std::int64_t(1) },
                { "ownerFirstName", textOrNull(account->firstName()) }, { "ownerLastName", textOrNull(account->lastName()) },
                { "checksum", checksum }, { "title", m_dom->syncedTitle().value_or(fileTitle) } });
        }
        auto descriptor = QVKvbUtils::kevraDescriptorFromKvbDescriptor(*kvbDescriptor);
        if (!descriptor)
            return std::nullopt;
        if (m_importingAsNew) {
            auto fresh = QVDescriptorUtils::localDescriptorWithOwnerUserID(account->userID());
            if (!fresh || !fresh->localID())
                return std::nullopt;
            // A new local ID and no server ID keep the copy apart from the kevra it conflicts
            // with.
            descriptor = descriptor->modelByUpdatingPropertiesWithDictionary({ { "localID", *fresh->localID() }, { "oid", PropertyValue() } });
            if (!descriptor)
                return std::nullopt;
        }
        // The owner fields are overwritten whoever made the bundle, and the checksum is taken from
        // its XML. The bundle's own title is kept if it has one.
        descriptor = descriptor->modelByUpdatingPropertiesWithDictionary({ { "ownerUserID", account->userID() },
            { "ownerFirstName", textOrNull(account->firstName()) }, { "ownerLastName", textOrNull(account->lastName()) },
            { "checksum", checksum }, { "lastSyncedChecksum", checksum }, { "title", descriptor->title().value_or(fileTitle) } });
        if (!descriptor)
            return std::nullopt;
        // Still linked to the server's kevra only while the server lists it.
        if (kvbDescriptor->oid() && m_c.kevraManager->remoteKevraMetas().count(*kvbDescriptor->oid()))
            return descriptor;
        // An ID the server does not list would point at nothing, so the kevra starts over as a
        // local one: private to this device's library, at version 1, with no synced checksum.
        return descriptor->modelByUpdatingPropertiesWithDictionary({ { "oid", PropertyValue() },
            { "privacy", std::int64_t(QVKevraPrivacyLocal) }, { "currentVersion", std::int64_t(1) }, { "lastSyncedChecksum", PropertyValue() } });
    }();
    if (!converted)
        return handleImportError(errorWithCode(QVKvbImportOperationErrorDescriptor, std::nullopt));
    m_kevraDescriptor = std::move(converted);
    return true;
}

bool QVKvbImportOperation::createStagingFolder()
{
    auto staging = std::filesystem::temp_directory_path() / (pf::uuidString() + ".kevra");
    if (auto made = m_c.fileManager->createDirectoryAtPath(staging, true); !made)
        return handleImportError(errorWithCode(QVKvbImportOperationErrorStagingFolder, made.error()));
    // Set only after the folder was created, because rollBackImport removes whatever this names.
    m_stagingPath = staging;
    return true;
}

// A medium with a web address takes that address as its local name and keeps its ID. Any other
// becomes a purely local medium with a new ID and no address. For a web medium the result is the
// same on every call, which downloadMissingEntities relies on when it converts an entity again.
QVKevraDOMMediaEntity QVKvbImportOperation::localMediaEntityForKvbEntity(const QVKevraDOMMediaEntity& kvbEntity) const
{
    auto copy = kvbEntity;
    if (beginsWithHTTP(kvbEntity.resourceURLString())) {
        copy.setLocalName(kvbEntity.resourceURLString());
        return copy;
    }
    auto localName = kvbEntity.localName().value_or("");
    // A name that already has the local prefix is kept. Any other, such as "photo.png", becomes
    // the prefix, a UUID and ".png", so equal names from different bundles do not meet.
    if (localName.rfind(kQVLocalMediaNamePrefix, 0) != 0) {
        auto extension = kevra::transfer::extensionOf(localName);
        copy.setLocalName(std::string(kQVLocalMediaNamePrefix) + pf::uuidString() + (extension.empty() ? "" : "." + extension));
    }
    copy.setResourceID(std::to_string(QVKevraDOMMediaEntity::generateUniqueLocalMediaID()));
    copy.setResourceURLString(std::nullopt);
    return copy;
}

// Fills two maps under the same keys, the names used in the bundle: one with the entities as they
// came, one with their local form. copyMediaFiles looks up one by the other's key, so they must be
// filled together.
bool QVKvbImportOperation::convertMediaEntities()
{
    QVKevraDOMMediaEntityMap inKvb;
    QVKevraDOMMediaEntityMap inLocal;
    for (const auto& entity : m_dom->containedMediaEntities()) {
        auto key = entity.localName().value_or("");
        inKvb[key] = entity;
        inLocal[key] = localMediaEntityForKvbEntity(entity);
    }
    m_containedMediaEntitiesInKvb = std::move(inKvb);
    m_containedMediaEntitiesInLocalKevra = std::move(inLocal);
    return true;
}

// Has three outcomes. True means there is nothing more to do for this medium, false means the
// bundle has no usable content for it and the caller may look elsewhere, and an error means the
// import should stop.
Expected<bool> QVKvbImportOperation::persistMediaWithKeyToURL(const std::string& mediaKey, const std::string& targetURLString,
    QVMediaStorageUtils& storage) const
{
    if (!m_kvb->hasContentForKey(mediaKey))
        return false;
    auto url = kevra::transfer::urlFromMediaName(targetURLString);
    auto file = url ? storage.fileURLForMediaWithURL(*url) : std::nullopt;
    if (!file) {
        logError("Nil cache key is generated for media URL " + targetURLString + "!", { QVKevraLogTagInvestigate });
        return true;
    }
    auto path = *file->filePath();
    // Streamed straight into the repository: a large medium is never held in memory. An entry
    // that does not read back whole (a failed CRC, data short of its size) counts as missing;
    // the stream lands only when whole, so nothing half-written stays. A medium the disk does
    // not take is no missing one: the kevra would open without it.
    if (auto made = m_c.fileManager->createDirectoryAtPath(path.parent_path(), true); !made)
        return made.error();
    auto written = m_kvb->writeMediaWithKeyToFile(mediaKey, path);
    if (written)
        return true;
    // Only an archiver read error blames the bundle's entry and goes on to the false answer below.
    // Every other failure, such as a full disk, is passed up.
    if (written.error().domain() != QVArchiverErrorDomain || written.error().code() != QVArchiverErrorRead)
        return written.error();
    logError("Media " + mediaKey + " cannot be read from the kvb", { QVKevraLogTagInvestigate });
    return false;
}

// Wraps failures to store media or previews as well as XML; they share one code and differ by the
// underlying error.
bool QVKvbImportOperation::failToWrite(const Error& error)
{
    return handleImportError(errorWithCode(QVKvbImportOperationErrorWriteXML, error));
}

// Tries the bundle for each medium, first under its key and then under the name of its stored
// file, and collects those found under neither. The downloads start after the loop, when
// everything the bundle can supply is in place.
bool QVKvbImportOperation::copyMediaFiles()
{
    // createMediaThumbnails opens the same "repos" folder by name, so the two must agree.
    auto repos = *m_stagingPath / "repos";
    // Made here rather than left to the repository, which passes over a folder it cannot make
    // and then stores nothing.
    if (auto made = m_c.fileManager->createDirectoryAtPath(repos, true); !made)
        return failToWrite(made.error());
    auto storage = QVMediaStorageUtils::storageUtilsWithMediaStorageURL(URL::fileURL(repos, true), m_c.fileManager);
    std::vector<QVKevraDOMMediaEntity> missing;
    const auto count = m_containedMediaEntitiesInLocalKevra.size();
    std::size_t handled = 0;
    // Taken by reference because a medium found under its second name is renamed in the map, and
    // writeXML later reads its names from there.
    for (auto& [key, converted] : m_containedMediaEntitiesInLocalKevra) {
        const auto& kvbEntity = m_containedMediaEntitiesInKvb.at(key);
        auto localName = converted.localName().value_or("");
        auto persisted = persistMediaWithKeyToURL(key, localName, *storage);
        if (!persisted)
            return failToWrite(persisted.error());
        if (!*persisted) {
            auto encoded = URL::parse(qv_encoded(localName));
            auto stored = encoded ? storage->fileURLForMediaWithURL(*encoded) : std::nullopt;
            auto extension = kevra::transfer::extensionOf(localName);
            std::optional<std::string> fileName;
            if (stored)
                fileName = stored->filePath()->filename().string() + (extension.empty() ? "" : "." + extension);
            auto target = fileName ? std::string(kQVLocalMediaNamePrefix) + *fileName : std::string();
            auto again = fileName ? persistMediaWithKeyToURL(*fileName, target, *storage) : Expected<bool>(false);
            if (!again)
                return failToWrite(again.error());
            // Found this way, the medium lives on under the prefixed name it was just stored as,
            // so its local name has to follow.
            if (*again)
                converted.setLocalName(target);
            else
                missing.push_back(kvbEntity);
        }
        ++handled;
        // The count is at least one inside the loop, so the division is sound; the third of twelve
        // media gives 0.25.
        m_importState.setStageProgress(static_cast<float>(handled) / static_cast<float>(count));
        reportProgress();
        // Returns false without setting an error, which finish() expects of a cancellation.
        if (isCancelled())
            return false;
    }
    if (!missing.empty())
        return downloadMissingEntities(missing, *storage);
    return true;
}

// Accepts http and https addresses whose host equals one of the asset service's media hosts or
// lies under it. Entries that are empty in the list match nothing.
bool QVKvbImportOperation::isServiceMediaURL(const URL& url) const
{
    auto scheme = kevra::transfer::lowercased(url.scheme().value_or(""));
    if (scheme != "http" && scheme != "https")
        return false;
    auto host = kevra::transfer::lowercased(url.host().value_or(""));
    const auto& hosts = m_c.assetService->mediaAddresses();
    for (const auto& known : { hosts.storageHost, hosts.regionalStorageHost, hosts.staticMediaDomain, hosts.bucket1, hosts.bucket2,
             hosts.bucket3, hosts.bucket4, hosts.mediaDeliveryHost })
        if (hostIsOrIsUnder(host, kevra::transfer::lowercased(known)))
            return true;
    return false;
}

// Fetches what the bundle lacked straight into the staging folder. A medium that cannot be fetched
// is merely counted as missing, but one the disk does not take stops the import at once. The
// missing ones matter at the end, unless the caller chose to ignore them.
bool QVKvbImportOperation::downloadMissingEntities(const std::vector<QVKevraDOMMediaEntity>& missing, QVMediaStorageUtils& storage)
{
    bool anyMissing = false;
    for (const auto& entity : missing) {
        bool fetched = false;
        // A medium without a web address cannot be fetched and stays missing.
        if (beginsWithHTTP(entity.resourceURLString())) {
            auto source = URL::parse(*entity.resourceURLString());
            // The bundle names the address: only the service's own media hosts are asked.
            if (source && isServiceMediaURL(*source)) {
                auto file = m_c.assetService->downloadBinaryForURL(*source).first();
                if (file && !file->empty()) {
                    std::error_code ignored;
                    auto size = std::filesystem::file_size(*file, ignored);
                    auto converted = localMediaEntityForKvbEntity(entity);
                    auto url = kevra::transfer::urlFromMediaName(converted.localName().value_or(""));
                    auto target = url ? storage.fileURLForMediaWithURL(*url) : std::nullopt;
                    // Despite its name the error code is tested here: when file_size fails, the
                    // size it returns means nothing. A file over the limit is treated like one
                    // that could not be fetched.
                    if (!ignored && size <= kQVKvbMaximumMediaBytes && target) {
                        auto made = m_c.fileManager->createDirectoryAtPath(target->filePath()->parent_path(), true);
                        // The copy a killed import of an earlier run left in this bucket goes
                        // before this one is made beside it.
                        if (made)
                            (void)pf::removePartialsOfEarlierMoves(target->filePath()->parent_path());
                        // A folder that could not be made is passed on as if the move had failed,
                        // so both cases share the handling below.
                        auto moved = made ? pf::moveItem(*file, *target->filePath()) : Expected<void>(made.error());
                        if (!moved) {
                            std::filesystem::remove(*file, ignored);
                            return failToWrite(moved.error());
                        }
                        m_containedMediaEntitiesInLocalKevra[converted.localName().value_or("")] = converted;
                        fetched = true;
                    }
                    // Throws away a download that was not accepted. After a successful move the
                    // path is gone and this does nothing.
                    std::filesystem::remove(*file, ignored);
                }
            }
        }
        anyMissing = anyMissing || !fetched;
    }
    if (anyMissing && !m_ignoresMissingMediaFiles)
        return handleImportError(errorWithCode(QVKvbImportOperationErrorMissingMedia, std::nullopt));
    return true;
}

// Works on the staging folder, so it has to run after the media are copied and before the commit
// moves them. It covers both the media held in the bundle and the external ones the XML refers to,
// and it cannot fail the import.
bool QVKvbImportOperation::createMediaThumbnails()
{
    auto thumbnails = QVMediaThumbnailUtils::create(m_c.videoThumbnailURLProvider, m_c.videoThumbnailGenerator, m_c.assetService, m_c.fileManager);
    std::shared_ptr<QVMediaStorageUtilsProtocol> storage
        = QVMediaStorageUtils::storageUtilsWithMediaStorageURL(URL::fileURL(*m_stagingPath / "repos", true), m_c.fileManager);
    // Results and failures alike are left alone: a missing still is made again on display.
    for (const auto& [key, entity] : m_containedMediaEntitiesInLocalKevra)
        (void)thumbnails->prepareThumbnailForMediaEntityInStorage(entity, storage).first();
    for (const auto& entity : m_dom->externalMediaEntities())
        (void)thumbnails->prepareThumbnailForMediaEntityInStorage(entity, storage).first();
    return true;
}

// Starts from the bundle's original XML and puts in the entities from the local map. It must
// follow copyMediaFiles, which may still have changed names in that map.
bool QVKvbImportOperation::writeXML()
{
    auto xml = m_kvb->xml();
    auto rewritten = xml ? m_xmlParser->updateXMLWithMediaEntities(*xml, m_containedMediaEntitiesInLocalKevra) : std::nullopt;
    if (!rewritten)
        return handleImportError(errorWithCode(QVKvbImportOperationErrorWriteXML, std::nullopt));
    auto written = QVXMLStorageUtils::storageUtilsWithXMLStorageURL(URL::fileURL(*m_stagingPath, true), m_c.fileManager)->writeXML(*rewritten);
    if (!written)
        return handleImportError(errorWithCode(QVKvbImportOperationErrorWriteXML, written.error()));
    return true;
}

// Writes the bundle's one preview picture under each preview type. A bundle without a preview is
// accepted and this step is then skipped.
bool QVKvbImportOperation::writePreview()
{
    auto preview = m_kvb->previewData();
    if (!preview)
        return true;
    auto previews = QVPreviewStorageUtils::storageUtilsWithPreviewStorageURL(URL::fileURL(*m_stagingPath, true), m_c.fileManager);
    for (long type : QVPreviewStorageUtils::previewTypes()) {
        // The call answers with a plain bool, so an error is made up here to give the caller a
        // cause.
        if (!previews->setPreviewContentsForType(preview, type))
            return failToWrite(Error(pf::kFileErrorDomain, pf::kFileErrorWrite, { { platform::base::kLocalizedFailureReasonKey, std::string("the preview cannot be written") } }));
        if (isCancelled())
            return false;
    }
    // Filed under the descriptor's thumbnail address, so a lookup in the cache by that address
    // finds the imported picture.
    if (auto thumbnail = m_kevraDescriptor->thumbnailURL())
        m_c.thumbnailCache->setObjectForKey(std::make_shared<const pf::Data>(*preview), thumbnail->absoluteString());
    return true;
}

// Makes the kevra's folder in the user's storage and moves the whole staging folder into it as
// "kevra". Until this step nothing has been written to the user's storage folder by the import.
bool QVKvbImportOperation::commitToStorage()
{
    auto fail = [this](const Error& error) { return handleImportError(errorWithCode(QVKvbImportOperationErrorCommit, error)); };
    // A sign-out while the job ran leaves no storage to commit to.
    if (!m_c.kevraStorageUtils->pathLocator()->storageRootFolderURLForCurrentUser())
        return fail(Error(pf::kFileErrorDomain, pf::kFileErrorNoSuchFile, { { platform::base::kLocalizedFailureReasonKey, std::string("nobody is signed in") } }));
    auto folder = m_c.kevraStorageUtils->checkedStorageFolderURLForStorageID(m_kevraDescriptor->storageID().value_or(""));
    if (!folder)
        return fail(folder.error());
    auto path = *folder->filePath();
    if (auto made = m_c.fileManager->createDirectoryAtPath(path, true); !made)
        return fail(made.error());
    auto moved = m_c.fileManager->moveItemAtPath(*m_stagingPath, path / "kevra");
    // Remembers the outer folder, not the "kevra" inside it, so that a refused registration
    // removes everything this step made.
    if (moved)
        m_committedPath = path;
    if (!moved) {
        // Only an empty folder goes; one that held anything is not ours to remove.
        std::error_code ignored;
        // Unlike remove_all, remove refuses a folder that still has something in it, and the error
        // code absorbs that refusal.
        std::filesystem::remove(path, ignored);
        return fail(moved.error());
    }
    return true;
}

// --- factory

std::shared_ptr<QVKvbImportOperationFactory> QVKvbImportOperationFactory::create(QVKvbImportCollaborators c)
{
    // Checked when the factory is made as well as in the operation's own create, so a missing
    // collaborator is noticed before the first import.
    requireCollaborators(c);
    return std::shared_ptr<QVKvbImportOperationFactory>(new QVKvbImportOperationFactory(std::move(c)));
}

std::shared_ptr<QVKvbImportOperation> QVKvbImportOperationFactory::kvbImportOperationForKvbFileAtURL(const URL& url, bool ignoringMissingMediaFiles,
    bool ignoringConflicts)
{
    auto operation = QVKvbImportOperation::create(url, m_c, ignoringMissingMediaFiles, ignoringConflicts);
    // Attached before the operation is returned, so that no state change comes before the
    // observer.
    setUpEventsForOperation(operation);
    return operation;
}

// Reports at most one start and one end per operation to the factory's delegate. The factory is
// held weakly; once it is gone, events are dropped.
void QVKvbImportOperationFactory::setUpEventsForOperation(const std::shared_ptr<QVKvbImportOperation>& operation)
{
    std::weak_ptr<QVKvbImportOperationFactory> weak = weak_from_this();
    // Shared between all copies of the observer, so a change that is announced twice is still
    // reported once.
    auto started = std::make_shared<std::atomic<bool>>(false);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    // The observer lives in the operation, so it holds the operation by a plain pointer.
    QVKvbImportOperation* op = operation.get();
    operation->addChangeObserver([weak, op, started, ended](const std::string& key, QVOperation::Change change) {
        if (change != QVOperation::Change::Did)
            return;
        auto self = weak.lock();
        auto delegate = self ? self->eventDelegate() : nullptr;
        if (key == "isExecuting" && op->isExecuting() && !op->isCancelled() && !started->exchange(true)) {
            if (delegate)
                delegate->kvbImportOperationDidStartImportingKvbFileAtURL(*op, op->url());
        } else if (key == "isFinished" && op->isFinished() && !ended->exchange(true)) {
            // Cancellation is asked first, then the kevra, then the error. This works because the
            // operation stores its result before it calls done().
            if (op->isCancelled()) {
                if (delegate)
                    delegate->kvbImportOperationDidCancelImportingKvbFileAtURL(*op, op->url());
            } else if (auto kevra = op->kevra()) {
                if (delegate)
                    delegate->kvbImportOperationDidFinishImportingKvbFileAtURLAsKevra(*op, op->url(), *kevra);
            } else if (auto error = op->error()) {
                if (delegate)
                    delegate->kvbImportOperationDidFailToImportKvbFileAtURLWithError(*op, op->url(), *error);
            } else {
                // finish() fills in an error when a step left none, so a finished import that was
                // not cancelled has one or the other.
                KEVRA_ASSERT(false, "import operation should yield either a kevra or an error");
            }
        }
    });
}
