/*
 * Runs one portable export as an operation and tells two listeners how it went, the general
 * operation delegate and the export event delegate. main() marks the kevra as exporting in the
 * manager, lets the exporter work while progress reports carry cancellation back to it, then
 * reports one outcome, clears the mark and calls done(). The factory holds the collaborators and
 * settings shared by the operations it makes, and sets itself as their event delegate to turn each
 * event into a hook.
 */
#include <app/transfer/portable_export_operation.h>

#include <platform/base/assert.h>
#include <platform/base/hooks.h>

using platform::foundation::URL;

std::shared_ptr<QVPortableExportOperation> QVPortableExportOperation::create(const QVKevra& kevra, QVPortableKevraPlatform platform,
    const URL& targetURL, bool ignoreMissingResources, QVPortableKevraExporterCollaborators collaborators, QVPortableKevraExporterSettings settings)
{
    // Copied out before the collaborators are moved into the exporter, because the operation needs
    // the manager itself to set the export state.
    auto kevraManager = collaborators.kevraManager;
    auto exporter = std::make_shared<QVPortableKevraExporter>(platform, std::move(collaborators), std::move(settings));
    return std::shared_ptr<QVPortableExportOperation>(
        new QVPortableExportOperation(kevra, platform, targetURL, ignoreMissingResources, std::move(exporter), std::move(kevraManager)));
}

QVPortableExportOperation::QVPortableExportOperation(const QVKevra& kevra, QVPortableKevraPlatform platform, const URL& targetURL,
    bool ignoreMissingResources, std::shared_ptr<QVPortableKevraExporter> exporter, std::shared_ptr<QVKevraManagerProtocol> kevraManager)
    : m_exporter(std::move(exporter))
    , m_kevraManager(std::move(kevraManager))
    , m_kevra(kevra.copy())
    , m_url(targetURL)
    , m_platform(platform)
    , m_ignoreMissingResources(ignoreMissingResources)
{
    // main() dereferences the descriptor and its local ID unchecked, so the requirement is tested
    // at construction, on the copy the operation will use.
    auto descriptor = m_kevra->descriptor();
    KEVRA_ASSERT(descriptor && descriptor->localID(), "aKevra.descriptor.localID");
}

// Empty until an export fails; a finished or cancelled one leaves it empty. The lock allows
// reading from another thread while main() is storing the error.
std::optional<Error> QVPortableExportOperation::error() const
{
    std::lock_guard guard(m_errorLock);
    return m_error;
}

void QVPortableExportOperation::main()
{
    // Held by value for the whole run, so the state set at the start and the one cleared at the
    // end go to the same ID.
    const auto localID = *m_kevra->descriptor()->localID();
    if (auto events = m_eventDelegate.lock())
        events->portableExportOperationDidStart(*this, *m_kevra, m_platform);
    m_kevraManager->setExportStateForKevraWithLocalID(QVKevraExportStatePortable, localID);

    // The progress callback does not extend the operation's life. If the operation is gone, the
    // callback returns without touching the stop flag.
    std::weak_ptr<QVPortableExportOperation> weak = std::static_pointer_cast<QVPortableExportOperation>(shared_from_this());
    Error failure;
    bool exported = m_exporter->exportKevraToURL(*m_kevra, m_url, m_ignoreMissingResources,
        [weak](double fraction, bool* stop) {
            auto self = weak.lock();
            if (!self)
                return;
            // The stored value is updated before the delegate is told. The stop flag is written
            // after the delegate returns, so a cancel made inside that call already takes effect
            // with this report.
            self->m_progress.store(static_cast<float>(fraction));
            if (auto delegate = self->delegate())
                delegate->ioOperationDidUpdateProgress(*self, static_cast<float>(fraction));
            *stop = self->isCancelled();
        },
        &failure);

    auto delegate = this->delegate();
    auto events = m_eventDelegate.lock();
    // Read once, after the exporter has returned. Success is tested first, so a cancel that comes
    // too late to stop the export still reports a finish. An export that did not succeed counts as
    // cancelled if the flag is set, and as failed otherwise.
    bool cancelled = isCancelled();
    if (exported) {
        if (delegate)
            delegate->ioOperationDidFinish(*this);
        if (events)
            events->portableExportOperationDidFinish(*this, *m_kevra, m_platform);
    } else if (cancelled) {
        if (delegate)
            delegate->ioOperationDidCancel(*this);
        if (events)
            events->portableExportOperationDidCancel(*this, *m_kevra, m_platform);
    } else {
        {
            // The error is stored before the listeners hear of the failure, and the inner block
            // releases the lock first, so a listener can call error() from its callback.
            std::lock_guard guard(m_errorLock);
            m_error = failure;
        }
        if (delegate)
            delegate->ioOperationDidFailWithError(*this, failure);
        if (events)
            events->portableExportOperationDidFail(*this, *m_kevra, m_platform, failure);
    }
    // Reached after all three outcomes, so the kevra does not stay marked as exporting. The
    // listeners have already been called at this point, and done() comes last.
    m_kevraManager->setExportStateForKevraWithLocalID(QVKevraExportStateNone, localID);
    done();
}

// --- factory

std::shared_ptr<QVPortableExportOperationFactory> QVPortableExportOperationFactory::create(QVPortableKevraExporterCollaborators collaborators,
    QVPortableKevraExporterSettings settings)
{
    return std::shared_ptr<QVPortableExportOperationFactory>(new QVPortableExportOperationFactory(std::move(collaborators), std::move(settings)));
}

QVPortableExportOperationFactory::QVPortableExportOperationFactory(QVPortableKevraExporterCollaborators collaborators,
    QVPortableKevraExporterSettings settings)
    : m_collaborators(std::move(collaborators))
    , m_settings(std::move(settings))
{
    // The checks go through the members because the parameters were moved from above.
    const auto& c = m_collaborators;
    KEVRA_ASSERT(c.storageUtils, "aStorageUtils");
    KEVRA_ASSERT(c.xmlConverter, "aXMLConverter");
    KEVRA_ASSERT(c.fileManager, "aFileManager");
    KEVRA_ASSERT(c.cancellableFileManager, "aCancellableFileManager");
    KEVRA_ASSERT(c.localFontFile, "aFontManager");
    KEVRA_ASSERT(c.archiverFactory, "aArchiverFactory");
    KEVRA_ASSERT(c.videoThumbnailURLProvider, "aVideoThumbnailURLProvider");
    KEVRA_ASSERT(c.videoThumbnailGenerator, "aVideoThumbnailGenerator");
    KEVRA_ASSERT(c.assetService, "aAssetService");
    KEVRA_ASSERT(c.flashVideoMigrator, "aFlashVideoMigrator");
    KEVRA_ASSERT(c.kevraManager, "aKevraManager");
    KEVRA_ASSERT(c.documentFactory, "aDocumentFactory");
    KEVRA_ASSERT(c.bundle, "aBundle");
}

std::shared_ptr<QVPortableExportOperation> QVPortableExportOperationFactory::portableExportOperationForKevra(const QVKevra& kevra,
    QVPortableKevraPlatform platform, const URL& targetURL, bool ignoreMissingResources)
{
    // create() takes the collaborators and settings by value, so each operation gets its own
    // copies and its own exporter while the factory keeps its set for the next one.
    auto operation = QVPortableExportOperation::create(kevra, platform, targetURL, ignoreMissingResources, m_collaborators, m_settings);
    // A weak link: an operation can outlive the factory, and its events then go nowhere. It works
    // only if a shared_ptr owns the factory, which create() ensures.
    operation->setEventDelegate(weak_from_this());
    return operation;
}

// The hook is given kevra.copy(), not the operation's own object. The same holds for the three
// events below, of which failure adds the error as a third argument.
void QVPortableExportOperationFactory::portableExportOperationDidStart(QVPortableExportOperation&, const QVKevra& kevra,
    QVPortableKevraPlatform platform)
{
    platform::base::HookScope hook(kDidStartHook, { kevra.copy(), platform });
}

void QVPortableExportOperationFactory::portableExportOperationDidFinish(QVPortableExportOperation&, const QVKevra& kevra,
    QVPortableKevraPlatform platform)
{
    platform::base::HookScope hook(kDidFinishHook, { kevra.copy(), platform });
}

void QVPortableExportOperationFactory::portableExportOperationDidFail(QVPortableExportOperation&, const QVKevra& kevra,
    QVPortableKevraPlatform platform, const Error& error)
{
    platform::base::HookScope hook(kDidFailHook, { kevra.copy(), platform, error });
}

void QVPortableExportOperationFactory::portableExportOperationDidCancel(QVPortableExportOperation&, const QVKevra& kevra,
    QVPortableKevraPlatform platform)
{
    platform::base::HookScope hook(kDidCancelHook, { kevra.copy(), platform });
}
