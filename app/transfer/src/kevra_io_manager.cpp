/*
 * Starts import, export and snapshot operations on one queue and gives the caller a signal for
 * progress and end. A start method asks a registered service for an operation, and
 * enqueueOperation registers a subject under a key before queueing it. The operation reports to
 * this manager as its delegate, which finds the subject by the same key and forwards the news. The
 * start, query and delegate methods share the two progress registries, guarded by m_mutex.
 */
#include <app/transfer/kevra_io_manager.h>

#include <app/foundation/diagnostics/diagnostic_log.h>
#include <app/library/kevra.h>
#include <app/transfer/kvb_exporter.h>
#include <app/transfer/portable_export_operation.h>
#include <app/transfer/storage_snapshot.h>
#include <app/transfer/kvb_import_operation.h>

#include <platform/base/assert.h>

#include <atomic>

using platform::foundation::PropertyDictionary;
using platform::foundation::PropertyValue;

std::shared_ptr<QVKevraIOManager> QVKevraIOManager::create(const std::vector<std::shared_ptr<QVKevraIOService>>& services)
{
    return std::shared_ptr<QVKevraIOManager>(new QVKevraIOManager(services));
}

QVKevraIOManager::QVKevraIOManager(const std::vector<std::shared_ptr<QVKevraIOService>>& services)
    : m_queue(platform::dispatch::OperationQueue::create("com.kevra.io"))
{
    // Null services are skipped, and when two carry the same name the later one in the vector
    // replaces the earlier.
    for (const auto& service : services) {
        if (service)
            m_services.insert_or_assign(service->serviceName(), service);
    }
}

std::shared_ptr<QVKevraIOService> QVKevraIOManager::serviceForKey(const std::string& serviceName) const
{
    auto it = m_services.find(serviceName);
    return it == m_services.end() ? nullptr : it->second;
}

// Kinds other than import and export give null, which callers take as a job without a registry
// entry. The pointer leads into a guarded map, so m_mutex has to be held for as long as it is
// used.
QVKevraIOManager::Registry* QVKevraIOManager::registryForKind(unsigned kind)
{
    switch (kind) {
    case QVKevraIOOperationKindImport: return &m_importProgressRegistry;
    case QVKevraIOOperationKindExport: return &m_exportProgressRegistry;
    default: return nullptr;
    }
}

// The key is worked out anew from the operation at each callback, so the URL or the local id must
// not change while the job is registered; otherwise the callbacks would miss their entry and count
// as stray. An export without a kevra, a descriptor or a local id has no key.
std::optional<std::string> QVKevraIOManager::keyForOperation(const QVKevraIOOperation& operation)
{
    switch (operation.kind()) {
    case QVKevraIOOperationKindImport: return operation.url().absoluteString();
    case QVKevraIOOperationKindExport: {
        auto kevra = operation.kevra();
        auto descriptor = kevra ? kevra->descriptor() : std::nullopt;
        if (!descriptor)
            return std::nullopt;
        return descriptor->localID();
    }
    default: return std::nullopt;
    }
}

QVKevraIOManager::ProgressSignal QVKevraIOManager::exportKevraAsKvb(const QVKevra& kevra, bool ignoringMissingResources, const URL& url)
{
    auto factory = serviceForKey<QVKvbExportOperationFactory>(QVKvbExportOperationFactory::kServiceName);
    KEVRA_ASSERT(factory, "the kvbExport service");
    return enqueueOperation(factory->kvbExportOperationForKevra(kevra, ignoringMissingResources, url));
}

QVKevraIOManager::ProgressSignal QVKevraIOManager::exportKevraAsPortable(const QVKevra& kevra, unsigned platform, const URL& url,
    bool ignoreMissingResources)
{
    auto factory = serviceForKey<QVPortableExportOperationFactory>(QVPortableExportOperationFactory::kServiceName);
    KEVRA_ASSERT(factory, "the portableExport service");
    KEVRA_ASSERT(platform == QVPortableKevraPlatformMac || platform == QVPortableKevraPlatformWindows, "a portable platform");
    return enqueueOperation(factory->portableExportOperationForKevra(kevra, static_cast<QVPortableKevraPlatform>(platform), url, ignoreMissingResources));
}

QVKevraIOManager::ProgressSignal QVKevraIOManager::createStorageSnapshotForKevra(const QVKevra& kevra, const URL& url)
{
    auto factory = serviceForKey<QVStorageSnapshotOperationFactory>(QVStorageSnapshotOperationFactory::kServiceName);
    KEVRA_ASSERT(factory, "the storageSnapshotExport service");
    return enqueueOperation(factory->storageSnapshotOperationForKevra(kevra, url));
}

QVKevraIOManager::ProgressSignal QVKevraIOManager::importKvbFileAtURL(const URL& url, bool ignoringMissingMediaFiles, bool ignoringConflicts)
{
    auto factory = serviceForKey<QVKvbImportOperationFactory>(QVKvbImportOperationFactory::kServiceName);
    KEVRA_ASSERT(factory, "the kvbImport service");
    return enqueueOperation(factory->kvbImportOperationForKvbFileAtURL(url, ignoringMissingMediaFiles, ignoringConflicts));
}

QVKevraIOManager::ProgressSignal QVKevraIOManager::enqueueOperation(const std::shared_ptr<QVKevraIOOperation>& operation)
{
    KEVRA_ASSERT(operation, "operation");
    // Set before the operation is queued, since it may start at once and report its first
    // progress.
    operation->setDelegate(weak_from_this());
    auto subject = Subject::create(1);
    unsigned kind = operation->kind();
    auto key = keyForOperation(*operation);
    {
        // The lock covers the duplicate check, the insertion and the queueing. Two calls with one
        // key can't both pass the check, and a callback from an operation that starts at once on
        // another thread waits until its entry exists.
        std::lock_guard guard(m_mutex);
        if (Registry* registry = registryForKind(kind)) {
            // One job per key and kind: a second import of the same URL trips the assertion while
            // the first is registered, whereas an import and an export don't collide because their
            // maps are separate.
            if (kind == QVKevraIOOperationKindImport)
                KEVRA_ASSERT(!registry->count(*key), "!self.importProgressRegistry[operation.url]");
            else
                KEVRA_ASSERT(key && !registry->count(*key), "!self.exportProgressRegistry[operation.kevra.descriptor.localID]");
            // The raw operation pointer serves as an identity to compare with later and isn't
            // followed, so the job doesn't keep the operation alive.
            registry->emplace(*key, Job { subject, operation.get() });
        }
        // An operation cancelled while it waits finishes without running and tells its
        // delegate nothing, so its signal is ended here instead.
        if (key && registryForKind(kind)) {
            // The flag is shared between the calls of one observer and set when the operation is
            // seen executing. Queued, cancelled, finished leaves it false and ends the signal
            // here; queued, executing, finished leaves the end to the delegate methods.
            auto began = std::make_shared<std::atomic<bool>>(false);
            // Captured raw because the operation holds the observer: a shared pointer in it would
            // make the operation own itself and never be freed.
            const QVKevraIOOperation* raw = operation.get();
            operation->addChangeObserver([weak = weak_from_this(), began, kind, key = *key, raw](const std::string& changed, QVOperation::Change change) {
                if (change != QVOperation::Change::Did)
                    return;
                if (changed == "isExecuting" && raw->isExecuting())
                    began->store(true);
                else if (changed == "isFinished" && raw->isFinished() && !began->load()) {
                    if (auto self = weak.lock())
                        self->operationEndedUnstarted(kind, key, raw);
                }
            });
        }
        m_queue->addOperation(operation);
    }
    return subject->signal();
}

// Without a registered export for this local id the caller gets an empty signal, so it can
// subscribe without a check.
QVKevraIOManager::ProgressSignal QVKevraIOManager::exportProgressSignalForKevra(const QVKevra& kevra) const
{
    auto descriptor = kevra.descriptor();
    std::lock_guard guard(m_mutex);
    if (descriptor && descriptor->localID()) {
        auto it = m_exportProgressRegistry.find(*descriptor->localID());
        if (it != m_exportProgressRegistry.end())
            return it->second.subject->signal();
    }
    return ProgressSignal::empty();
}

QVKevraIOManager::ProgressSignal QVKevraIOManager::importProgressSignalForURL(const platform::foundation::URL& url) const
{
    std::lock_guard guard(m_mutex);
    auto it = m_importProgressRegistry.find(url.absoluteString());
    if (it != m_importProgressRegistry.end())
        return it->second.subject->signal();
    return ProgressSignal::empty();
}

// Finds the subject for a callback, or null when the operation has no current entry. The ending
// callbacks pass true for removing, so a second end for the same operation finds nothing and is
// logged as stray.
std::shared_ptr<QVKevraIOManager::Subject> QVKevraIOManager::progressSubjectForOperation(const QVKevraIOOperation& operation, bool removing)
{
    auto key = keyForOperation(operation);
    std::lock_guard guard(m_mutex);
    Registry* registry = registryForKind(operation.kind());
    if (!registry || !key)
        return nullptr;
    auto it = registry->find(*key);
    // A job on the same key started after this one ended is not this one's.
    if (it == registry->end() || it->second.operation != &operation)
        return nullptr;
    auto subject = it->second.subject;
    // Removed before the end is sent, so that whoever the end wakes may start the next job
    // on the same key at once.
    if (removing)
        registry->erase(it);
    return subject;
}

// If a delegate callback has already removed the entry, or a newer job has taken the key, nothing
// is sent, so the subject doesn't get a second end from here. The registry needs no null check
// because the observer is installed just for kinds that have one.
void QVKevraIOManager::operationEndedUnstarted(unsigned kind, const std::string& key, const QVKevraIOOperation* operation)
{
    std::shared_ptr<Subject> subject;
    {
        std::lock_guard guard(m_mutex);
        Registry* registry = registryForKind(kind);
        auto it = registry->find(key);
        if (it == registry->end() || it->second.operation != operation)
            return;
        subject = it->second.subject;
        registry->erase(it);
    }
    subject->sendCompleted();
}

// What reaches the subject is sent after the lock is released, so that a subscriber may
// call back into the manager.
void QVKevraIOManager::ioOperationDidUpdateProgress(QVKevraIOOperation& operation, float progress)
{
    if (auto subject = progressSubjectForOperation(operation, false))
        subject->sendNext(progress);
    else
        reportStrayCallbackForOperation(operation, "stray progress update for nonregistered IO job");
}

void QVKevraIOManager::ioOperationDidFinish(QVKevraIOOperation& operation)
{
    if (auto subject = progressSubjectForOperation(operation, true))
        subject->sendCompleted();
    else
        reportStrayCallbackForOperation(operation, "stray completion for nonregistered IO job");
}

// A cancel reaches subscribers as a plain completion, so they can't tell it from a finished job by
// the signal alone.
void QVKevraIOManager::ioOperationDidCancel(QVKevraIOOperation& operation)
{
    if (auto subject = progressSubjectForOperation(operation, true))
        subject->sendCompleted();
    else
        reportStrayCallbackForOperation(operation, "stray cancel for nonregistered IO job");
}

void QVKevraIOManager::ioOperationDidFailWithError(QVKevraIOOperation& operation, const Error& error)
{
    if (auto subject = progressSubjectForOperation(operation, true))
        subject->sendError(error);
    else
        reportStrayCallbackForOperation(operation, "stray failure for nonregistered IO job");
}

void QVKevraIOManager::reportStrayCallbackForOperation(const QVKevraIOOperation& operation, const std::string& message) const
{
    // The descriptor's texts (titles, owner names) stay out of crash reports: the local id
    // tells which kevra it was.
    auto kevra = operation.kevra();
    auto descriptor = kevra ? kevra->descriptor() : std::nullopt;
    // A missing local id is logged as a null value, so the report goes out even for an operation
    // that has no kevra.
    PropertyValue localID = descriptor && descriptor->localID() ? PropertyValue(*descriptor->localID()) : PropertyValue();
    PropertyDictionary details {
        { "Descriptor.localID", localID },
        { "Operation.URL", operation.url().absoluteString() },
        { "Operation.kind", static_cast<std::int64_t>(operation.kind()) },
    };
    logError(message, { QVKevraLogTagCrashReport, QVKevraLogTagInvestigate }, { { KevraLogUserInfoKey::additionalInfo, PropertyValue(details) } });
}
