/*
 * Packs one kevra into a single bundle file at a target URL, and wraps that work in a cancellable
 * operation made by a factory. The exporter builds the bundle in a temporary folder, copies the
 * media in, rewrites the XML to the names the media got there, then packs the folder to the
 * target. Failures travel as one stored error whose code names the step and whose underlying error
 * holds the cause; a free function turns that pair into a reason for the user. The operation runs
 * the exporter, passes progress and cancellation through one block, and stores its result before
 * it reports the end. The factory watches each operation's state changes to update the kevra's
 * export state and to fire the start and end hooks.
 */
#include <app/transfer/kvb_exporter.h>

#include "exporter_errors.h"
#include "media_names.h"

#include <app/foundation/diagnostics/diagnostic_log.h>
#include <app/foundation/values/url_helpers.h>
#include <app/library/media_storage_utils.h>
#include <app/library/preview_storage_utils.h>
#include <app/library/xml_storage_utils.h>

#include <platform/base/assert.h>
#include <platform/base/hooks.h>
#include <platform/foundation/errors.h>
#include <platform/foundation/files.h>
#include <platform/foundation/uuid.h>

#include <cerrno>
#include <filesystem>

namespace pf = platform::foundation;
using kevra::transfer::exporterError;
using platform::foundation::URL;

namespace {

// The error number a failing step's error stands for: a file error's code, or the system's
// errno that copier and archiver errors carry.
std::optional<int> errorNumberOf(const Error& error)
{
    // File errors are mapped by hand because their codes are not errno values. A file error with
    // another code falls through to the errno lookup below instead of ending here.
    if (error.domain() == pf::kFileErrorDomain) {
        switch (error.code()) {
        case pf::kFileErrorNoSuchFile: return ENOENT;
        case pf::kFileErrorPermission: return EACCES;
        case pf::kFileErrorNoSpace: return ENOSPC;
        default: break;
        }
    }
    if (const auto* number = error.integerValue(pf::kErrnoErrorKey))
        return static_cast<int>(*number);
    return std::nullopt;
}

} // namespace

// Looks at the cause first and at the failing step second. A media error over "no such file"
// becomes ENOENT and so missing assets, while a disk-full cause gives the disk-space reason
// whatever step hit it. When the cause settles nothing, the exporter's own code decides, and
// errors of another domain are unknown from the start.
unsigned QVKevraExportFailureReasonFromError(const Error& error)
{
    if (error.domain() != kQVKevraExporterErrorDomain)
        return QVKevraExportFailureReasonUnknownError;
    if (auto underlying = error.underlyingError()) {
        if (auto number = errorNumberOf(*underlying)) {
            switch (*number) {
            case ENOENT:
                // ENOENT means missing assets only for the media step. Under another code, such as
                // the preview's, the break leaves the inner switches and the code switch at the
                // end decides.
                if (error.code() == QVKevraExporterErrorMedia)
                    return QVKevraExportFailureReasonMissingAssets;
                break;
            case ENOSPC:
            case EDQUOT: return QVKevraExportFailureReasonNotEnoughDiskSpace;
            case EACCES:
            case EPERM:
            case EROFS: return QVKevraExportFailureReasonPermissionDenied;
            default: break;
            }
        }
    }
    switch (error.code()) {
    case QVKevraExporterErrorUnsupportedXML: return QVKevraExportFailureReasonUnsupportedXML;
    case QVKevraExporterErrorMissingAssets:
    case QVKevraExporterErrorMissingConvertedAssets: return QVKevraExportFailureReasonMissingAssets;
    default: return QVKevraExportFailureReasonUnknownError;
    }
}

// Takes shared ownership of the collaborators. An instance serves one export, since
// exportKevraToURL refuses a second call.
QVKvbExporter::QVKvbExporter(std::shared_ptr<QVKevraStorageUtils> storageUtils, std::shared_ptr<QVKevraXMLParserFactory> xmlParserFactory,
    std::shared_ptr<QVFileManager> fileManager, std::shared_ptr<QVCancellableFileManager> cancellableFileManager,
    std::shared_ptr<QVKvbUtils> kvbUtils, std::shared_ptr<QVAssetService> assetService)
    : m_storageUtils(std::move(storageUtils))
    , m_xmlParserFactory(std::move(xmlParserFactory))
    , m_fileManager(std::move(fileManager))
    , m_cancellableFileManager(std::move(cancellableFileManager))
    , m_kvbUtils(std::move(kvbUtils))
    , m_assetService(std::move(assetService))
{
    // The members are checked, not the parameters, because the parameters have been moved from by
    // this point.
    KEVRA_ASSERT(m_storageUtils, "aStorageUtils");
    KEVRA_ASSERT(m_xmlParserFactory, "aParserFactory");
    KEVRA_ASSERT(m_fileManager, "aFileManager");
    KEVRA_ASSERT(m_cancellableFileManager, "aCancellableFileManager");
    KEVRA_ASSERT(m_kvbUtils, "aKvbUtils");
    KEVRA_ASSERT(m_assetService, "aAssetService");
}

// Records the error and answers false, so a step can fail in a single return statement. A later
// call replaces the earlier error.
bool QVKvbExporter::fail(long code, const std::optional<Error>& underlying)
{
    m_error = exporterError(code, underlying);
    return false;
}

// Runs the steps in a fixed order: staging folder, descriptor, preview, XML, media, rewritten XML,
// packing. The first step to fail ends the run, and its error is copied to the caller's pointer if
// there is one. On success that pointer is left untouched.
bool QVKvbExporter::exportKevraToURL(const QVKevra& kevra, const URL& url, bool ignoringMissingResources,
    QVKevraExportProgressBlock progressBlock, Error* error)
{
    auto descriptor = kevra.descriptor();
    KEVRA_ASSERT(descriptor && descriptor->storageID(), "aKevra.descriptor.storageID");
    KEVRA_ASSERT(url.isFileURL(), "[aKvbURL isFileURL]");
    // m_kevra doubles as the mark of a used instance: it is set below and not cleared afterwards.
    // The DOM, the entities and the error are kept in members too, so a second run would start
    // from the first one's leftovers.
    KEVRA_ASSERT(!m_kevra, "this instance is not meant to be reused");

    auto target = *url.filePath();
    // The extension is appended, not swapped in, so a target named "trip.v2" keeps its ".v2" and
    // gets the bundle extension behind it. The comparison is case-sensitive.
    if (target.extension() != std::string(".") + kQVKvbFileExtension)
        target += std::string(".") + kQVKvbFileExtension;
    m_kvbURL = URL::fileURL(target);
    m_ignoresMissingResources = ignoringMissingResources;
    m_kevra = kevra.copy();
    // An empty block is replaced by one that does nothing, so copyMediaFiles can call it without a
    // check.
    m_progressBlock = progressBlock ? std::move(progressBlock) : [](double, bool*) {};
    m_xmlParser = m_xmlParserFactory->parserForXMLSchemaVersion(descriptor->xmlSchemaVersion());
    KEVRA_ASSERT(m_xmlParser, "self.xmlParser");
    // The fresh UUID keeps exports that run side by side out of each other's staging folders.
    m_bundleURL = URL::fileURL(std::filesystem::temp_directory_path() / (pf::uuidString() + ".kevra"), true);
    const auto& storageID = *descriptor->storageID();

    // The steps sit in a lambda so that every early return still reaches the cleanup of the
    // staging folder below.
    auto steps = [&]() -> bool {
        Error stepError;
        if (!m_kvbUtils->createKvbBundleAtURL(*m_bundleURL, &stepError))
            return fail(QVKevraExporterErrorStagingFolder, stepError);

        auto kvbDescriptor = QVKvbUtils::kvbDescriptorFromKevraDescriptor(*descriptor);
        // Cleared because the failure branch asks isEmpty() whether there is a cause to attach. A
        // descriptor that could not be converted has none, and a leftover error would be reported
        // in its place.
        stepError = Error();
        if (!kvbDescriptor || !m_kvbUtils->writeDescriptorToKvbBundleAtURL(*kvbDescriptor, *m_bundleURL, &stepError))
            return fail(QVKevraExporterErrorDescriptor, stepError.isEmpty() ? std::nullopt : std::optional<Error>(stepError));

        auto preview = m_storageUtils->previewStorageUtilsWithStorageID(storageID)->previewFileURLForType(3);
        if (!m_kvbUtils->writePreviewAtURLToKvbBundleAtURL(preview, *m_bundleURL, &stepError))
            return fail(QVKevraExporterErrorPreview, stepError);

        m_xml = m_storageUtils->xmlStorageUtilsWithStorageID(storageID)->xml();
        // Empty XML counts as unreadable, and there is no underlying error to pass on in this
        // case.
        if (!m_xml || m_xml->empty())
            return fail(QVKevraExporterErrorReadXML, std::nullopt);
        stepError = Error();
        m_dom = m_xmlParser->domFromXMLString(*m_xml, &stepError);
        if (!m_dom)
            return fail(QVKevraExporterErrorReadXML, stepError);

        // Returns false directly because copyMediaFiles has already recorded its error; going
        // through fail() here would overwrite it.
        if (!copyMediaFiles())
            return false;

        // The XML is written after the media because copyMediaFiles is what fills m_kvbEntities
        // with the names the files carry inside the bundle.
        KEVRA_ASSERT(m_xml && m_kvbEntities, "self.xml, self.kvbEntities");
        auto rewritten = m_xmlParser->updateXMLWithMediaEntities(*m_xml, *m_kvbEntities);
        stepError = Error();
        if (!rewritten || !m_kvbUtils->writeXMLToKvbBundleAtURL(*rewritten, *m_bundleURL, &stepError))
            return fail(QVKevraExporterErrorWriteXML, stepError.isEmpty() ? std::nullopt : std::optional<Error>(stepError));

        // This is the one step that is given the target URL, so a failure in any earlier step
        // leaves the target path as it was.
        if (!m_kvbUtils->serializeKvbBundleAtURLToURL(*m_bundleURL, *m_kvbURL, &stepError))
            return fail(QVKevraExporterErrorPack, stepError);
        return true;
    };
    bool succeeded = steps();
    // A failed export's staging folder is of no use to anybody; a packed one is no longer needed.
    std::error_code ignored;
    // The error_code overload keeps a failed cleanup from throwing or from changing the result of
    // the export.
    std::filesystem::remove_all(*m_bundleURL->filePath(), ignored);
    if (!succeeded && error && m_error)
        *error = *m_error;
    return succeeded;
}

// Each pass walks the media of the DOM, gives each its name in the bundle, and builds two parallel
// lists of paths for the copier. If files are missing and may not be ignored, they are downloaded
// into the library's storage and a second pass starts from scratch. Both m_dom and m_bundleURL
// must be set before the call.
bool QVKvbExporter::copyMediaFiles()
{
    KEVRA_ASSERT(m_dom, "self.dom");
    // A copy: the descriptor comes back by value and is gone at the end of the statement.
    const std::string storageID = *m_kevra->descriptor()->storageID();
    auto repo = *QVKvbUtils::mediaRepoURLForKvbBundleAtURL(*m_bundleURL).filePath();
    // One download pass at most: media that were fetched and still cannot be found end the
    // export instead of sending it round again.
    bool downloaded = false;
    // The loop goes round again only after a successful download; every other path returns.
    while (true) {
        auto mediaStorage = m_storageUtils->mediaStorageUtilsWithStorageID(storageID);
        // These are declared inside the loop so that a second pass starts empty. Otherwise the
        // first pass's files would be listed and counted in the total twice.
        QVKevraDOMMediaEntityMap entities;
        std::vector<std::string> sources;
        std::vector<std::string> targets;
        std::vector<QVKevraDOMMediaEntity> missing;
        std::optional<Error> lastAttributeError;
        std::uint64_t total = 0;
        for (const auto& entity : m_dom->containedMediaEntities()) {
            auto copy = entity;
            auto localName = entity.localName().value_or("");
            auto mediaURL = kevra::transfer::urlFromMediaName(localName);
            auto stored = mediaURL ? mediaStorage->fileURLForMediaWithURL(*mediaURL) : std::nullopt;
            auto storedPath = stored ? stored->filePath() : std::nullopt;
            // The name joins the stored file's name with the extension of the local name: a stored
            // file "ab12" for the medium "photo.png" goes into the bundle as "ab12.png".
            std::string bundleName = (storedPath ? storedPath->filename().string() : std::string()) + "." + kevra::transfer::extensionOf(localName);
            copy.setLocalName(bundleName);
            // The key stays the old local name while the value carries the new one, which is the
            // pairing handed to updateXMLWithMediaEntities later.
            entities[localName] = copy;
            // A medium with no stored path is given a "no such file" error by hand, so it takes
            // the same branch as one whose file has gone from the disk.
            auto attributes = storedPath ? m_fileManager->attributesOfItemAtPath(*storedPath)
                                         : Expected<pf::FileAttributes>(Error(pf::kFileErrorDomain, pf::kFileErrorNoSuchFile));
            if (attributes) {
                // The sizes add up to the total that the copier's byte count is divided by for the
                // progress.
                total += attributes->size;
                sources.push_back(storedPath->string());
                targets.push_back((repo / bundleName).string());
                continue;
            }
            lastAttributeError = attributes.error();
            // When missing resources are ignored the list stays empty, so the copy goes ahead
            // without these files.
            if (!m_ignoresMissingResources && attributes.error().matches(pf::kFileErrorDomain, pf::kFileErrorNoSuchFile))
                missing.push_back(entity);
        }
        m_kvbEntities = std::move(entities);
        if (!missing.empty()) {
            if (!downloaded) {
                downloaded = true;
                // The files land in the same storage the next pass looks in, so going round again
                // is enough to pick them up.
                if (downloadMissingEntities(missing, *mediaStorage))
                    continue;
            }
            return fail(QVKevraExporterErrorMedia, lastAttributeError);
        }
        Error copyError;
        std::uint64_t written = 0;
        // sources[i] is copied to targets[i], so the two lists must stay the same length and in
        // the same order.
        bool copied = m_cancellableFileManager->copyFilesAtPathsToPaths(sources, targets,
            [this, total](std::uint64_t bytes, bool* stop) {
                // With 300 of 1200 bytes copied the fraction is 0.25. Without any bytes to copy it
                // is 1.0, which avoids dividing by zero. The stop pointer is handed on unchanged,
                // and through it the operation's block ends the copy.
                m_progressBlock(total > 0 ? static_cast<double>(bytes) / static_cast<double>(total) : 1.0, stop);
            },
            &written, &copyError);
        if (copied)
            return true;
        // A stopped copy gets its own code so that it is not taken for a media failure.
        if (copyError.matches(kQVCancellableFileManagerErrorDomain, QVCancellableFileManagerErrorCancelled))
            return fail(QVKevraExporterErrorCancelled, copyError);
        return fail(QVKevraExporterErrorMedia, copyError);
    }
}

// Tries every entity even after one has failed, and answers true only if all were fetched and
// stored. Each is saved under the URL made from its local name, the same key copyMediaFiles looks
// it up by.
bool QVKvbExporter::downloadMissingEntities(const std::vector<QVKevraDOMMediaEntity>& missing, QVMediaStorageUtils& storage)
{
    std::optional<Error> lastError;
    bool allFetched = true;
    for (const auto& entity : missing) {
        auto localName = entity.localName().value_or("");
        auto source = entity.resourceURLString();
        // Without a resource URL, a local name that itself starts with "http", in any letter case,
        // serves as the address.
        if (!source && kevra::transfer::lowercased(localName).rfind("http", 0) == 0)
            source = localName;
        auto sourceURL = source ? URL::parse(*source) : Expected<URL>(Error(pf::kURLErrorDomain, pf::kURLErrorInvalid));
        auto mediaURL = kevra::transfer::urlFromMediaName(localName);
        if (!sourceURL || !mediaURL) {
            allFetched = false;
            continue;
        }
        auto file = m_assetService->downloadBinaryForURL(*sourceURL).first();
        if (!file) {
            lastError = file.error();
            allFetched = false;
            continue;
        }
        auto bytes = pf::readFile(*file);
        std::error_code ignored;
        // The downloaded file is removed as soon as it has been read, whether or not the read
        // worked, because from here on only the bytes are used.
        std::filesystem::remove(*file, ignored);
        if (!bytes || !storage.persistMediaContentsForURL(*bytes, *mediaURL)) {
            if (!bytes)
                lastError = bytes.error();
            allFetched = false;
        }
    }
    if (!allFetched)
        m_error = exporterError(QVKevraExporterErrorMedia, lastError);
    return allFetched;
}

// --- operation

std::shared_ptr<QVKvbExportOperation> QVKvbExportOperation::create(const QVKevra& kevra, bool ignoreMissingResources, const URL& targetURL,
    std::shared_ptr<QVKevraStorageUtils> storageUtils, std::shared_ptr<QVKevraXMLParserFactory> xmlParserFactory,
    std::shared_ptr<QVFileManager> fileManager, std::shared_ptr<QVCancellableFileManager> cancellableFileManager,
    std::shared_ptr<QVKvbUtils> kvbUtils, std::shared_ptr<QVAssetService> assetService)
{
    // Every operation gets an exporter of its own, since an exporter cannot be run twice.
    auto exporter = std::make_shared<QVKvbExporter>(std::move(storageUtils), std::move(xmlParserFactory), std::move(fileManager),
        std::move(cancellableFileManager), std::move(kvbUtils), std::move(assetService));
    return std::shared_ptr<QVKvbExportOperation>(new QVKvbExportOperation(kevra, ignoreMissingResources, targetURL, std::move(exporter)));
}

// Copies the kevra at creation, so the export works from its state at that moment and not from
// when the operation gets to run.
QVKvbExportOperation::QVKvbExportOperation(const QVKevra& kevra, bool ignoreMissingResources, const URL& targetURL,
    std::shared_ptr<QVKvbExporter> exporter)
    : m_exporter(std::move(exporter))
    , m_kevra(kevra.copy())
    , m_url(targetURL)
    , m_ignoreMissingResources(ignoreMissingResources)
{
}

// Locked because main() writes the error on the thread that runs the operation, while a caller may
// ask from another.
std::optional<Error> QVKvbExportOperation::error() const
{
    std::lock_guard guard(m_errorLock);
    return m_error;
}

// Runs the whole export before it returns. The order at the end matters: the result is stored, the
// delegate is told, and done() comes last, because the factory's observer reads error() once the
// operation is finished.
void QVKvbExportOperation::main()
{
    // The exporter keeps the block in a member and the operation owns the exporter, so a strong
    // pointer here would form a cycle and neither would be freed.
    std::weak_ptr<QVKvbExportOperation> weak = std::static_pointer_cast<QVKvbExportOperation>(shared_from_this());
    Error failure;
    bool exported = m_exporter->exportKevraToURL(*m_kevra, m_url, m_ignoreMissingResources,
        [weak](double fraction, bool* stop) {
            auto self = weak.lock();
            if (!self)
                return;
            self->m_progress.store(static_cast<float>(fraction));
            if (auto delegate = self->delegate())
                delegate->ioOperationDidUpdateProgress(*self, static_cast<float>(fraction));
            // Asked after the delegate has been called, so a delegate that cancels from its
            // progress callback stops the copy at this very report.
            if (self->isCancelled())
                *stop = true;
        },
        &failure);
    if (exported) {
        if (auto delegate = this->delegate())
            delegate->ioOperationDidFinish(*this);
    } else {
        {
            // The inner scope releases the lock before the delegate is called; a delegate that
            // asks for error() would otherwise wait on a lock its own thread holds.
            std::lock_guard guard(m_errorLock);
            m_error = failure;
        }
        if (auto delegate = this->delegate())
            delegate->ioOperationDidFailWithError(*this, failure);
    }
    done();
}

// --- factory

std::shared_ptr<QVKvbExportOperationFactory> QVKvbExportOperationFactory::create(std::shared_ptr<QVKevraStorageUtils> storageUtils,
    std::shared_ptr<QVKevraXMLParserFactory> xmlParserFactory, std::shared_ptr<QVFileManager> fileManager,
    std::shared_ptr<QVCancellableFileManager> cancellableFileManager, std::shared_ptr<QVKvbUtils> kvbUtils,
    std::shared_ptr<QVKevraManagerProtocol> kevraManager, std::shared_ptr<QVAssetService> assetService)
{
    // Checked here so that a missing collaborator shows up when the factory is made, not at the
    // first export. The manager is used by the factory itself and is not passed on to the
    // operations.
    KEVRA_ASSERT(storageUtils, "aStorageUtils");
    KEVRA_ASSERT(xmlParserFactory, "aParserFactory");
    KEVRA_ASSERT(fileManager, "aFileManager");
    KEVRA_ASSERT(cancellableFileManager, "aCancellableFileManager");
    KEVRA_ASSERT(kvbUtils, "aKvbUtils");
    KEVRA_ASSERT(kevraManager, "aKevraManager");
    KEVRA_ASSERT(assetService, "aAssetService");
    std::shared_ptr<QVKvbExportOperationFactory> factory(new QVKvbExportOperationFactory());
    factory->m_storageUtils = std::move(storageUtils);
    factory->m_xmlParserFactory = std::move(xmlParserFactory);
    factory->m_fileManager = std::move(fileManager);
    factory->m_cancellableFileManager = std::move(cancellableFileManager);
    factory->m_kvbUtils = std::move(kvbUtils);
    factory->m_kevraManager = std::move(kevraManager);
    factory->m_assetService = std::move(assetService);
    return factory;
}

// Both observers are attached before the operation is returned, so the caller cannot start it
// before they listen. The kevra must have a local ID, because the export state is kept under it.
std::shared_ptr<QVKvbExportOperation> QVKvbExportOperationFactory::kvbExportOperationForKevra(const QVKevra& kevra,
    bool ignoringMissingResources, const URL& targetURL)
{
    auto operation = QVKvbExportOperation::create(kevra, ignoringMissingResources, targetURL, m_storageUtils, m_xmlParserFactory, m_fileManager,
        m_cancellableFileManager, m_kvbUtils, m_assetService);
    auto descriptor = kevra.descriptor();
    KEVRA_ASSERT(descriptor && descriptor->localID(), "aKevra.descriptor.localID");
    bindStatesOfOperationToKevraWithLocalID(operation, *descriptor->localID());
    setUpEventsForOperation(operation);
    return operation;
}

// Marks the kevra as exporting when the operation starts and clears the mark when it finishes,
// whether it succeeded, failed or was cancelled. The factory is held weakly, so it has to live
// until the end for the mark to be cleared.
void QVKvbExportOperationFactory::bindStatesOfOperationToKevraWithLocalID(const std::shared_ptr<QVKvbExportOperation>& operation,
    const std::string& localID)
{
    KEVRA_ASSERT(!localID.empty(), "aLocalID");
    std::weak_ptr<QVKvbExportOperationFactory> weak = weak_from_this();
    std::weak_ptr<QVKvbExportOperation> weakOperation = operation;
    // The flags let each state be set once even if a change is announced repeatedly. They are
    // shared pointers because a std::function must be copyable and an atomic is not; all copies
    // then see the same flag.
    auto executingSeen = std::make_shared<std::atomic<bool>>(false);
    auto finishedSeen = std::make_shared<std::atomic<bool>>(false);
    operation->addChangeObserver([weak, weakOperation, localID, executingSeen, finishedSeen](const std::string& key, QVOperation::Change change) {
        if (change != QVOperation::Change::Did)
            return;
        auto self = weak.lock();
        auto op = weakOperation.lock();
        if (!self || !op)
            return;
        // The value is tested along with the key, since isExecuting also changes when it goes back
        // to false.
        if (key == "isExecuting" && op->isExecuting() && !executingSeen->exchange(true))
            self->m_kevraManager->setExportStateForKevraWithLocalID(QVKevraExportStateKvb, localID);
        else if (key == "isFinished" && op->isFinished() && !finishedSeen->exchange(true))
            self->m_kevraManager->setExportStateForKevraWithLocalID(QVKevraExportStateNone, localID);
    });
}

// Turns state changes into at most one start and one end hook per operation. One cancelled before
// it began gets no start but can still report its cancellation.
void QVKvbExportOperationFactory::setUpEventsForOperation(const std::shared_ptr<QVKvbExportOperation>& operation)
{
    std::weak_ptr<QVKvbExportOperationFactory> weak = weak_from_this();
    std::weak_ptr<QVKvbExportOperation> weakOperation = operation;
    auto started = std::make_shared<std::atomic<bool>>(false);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    operation->addChangeObserver([weak, weakOperation, started, ended](const std::string& key, QVOperation::Change change) {
        if (change != QVOperation::Change::Did)
            return;
        auto self = weak.lock();
        auto op = weakOperation.lock();
        if (!self || !op)
            return;
        const auto& kevra = *op->kevra();
        bool forced = op->ignoresMissingResources();
        if (key == "isExecuting" && op->isExecuting() && !op->isCancelled() && !started->exchange(true)) {
            self->didStartExportingKevraToKvb(kevra, forced);
        } else if (key == "isFinished" && op->isFinished() && !ended->exchange(true)) {
            // Cancellation is asked first because a stopped export also leaves an error behind and
            // would otherwise be reported as a failure.
            if (op->isCancelled())
                self->didCancelExportingKevraToKvb(kevra, forced);
            else if (auto error = op->error())
                self->didFailExportingKevraToKvb(kevra, forced, *error);
            else
                self->didFinishExportingKevraToKvb(kevra, forced);
        }
    });
}

void QVKvbExportOperationFactory::didStartExportingKevraToKvb(const QVKevra& kevra, bool forced)
{
    platform::base::HookScope hook(kDidStartHook, { kevra.copy(), forced });
}

void QVKvbExportOperationFactory::didFinishExportingKevraToKvb(const QVKevra& kevra, bool forced)
{
    platform::base::HookScope hook(kDidFinishHook, { kevra.copy(), forced });
}

void QVKvbExportOperationFactory::didFailExportingKevraToKvb(const QVKevra& kevra, bool forced, const Error& error)
{
    // All the hooks pass a copy of the kevra and then the forced flag; this one adds the error as
    // a third value.
    platform::base::HookScope hook(kDidFailHook, { kevra.copy(), forced, error });
}

void QVKvbExportOperationFactory::didCancelExportingKevraToKvb(const QVKevra& kevra, bool forced)
{
    platform::base::HookScope hook(kDidCancelHook, { kevra.copy(), forced });
}
