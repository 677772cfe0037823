#pragma once

#include <app/transfer/kevra_io_operation.h>

#include <platform/dispatch/operation.h>
#include <platform/reactive/signal.h>
#include <platform/reactive/subject.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QVKevra;

// Runs the long file jobs (kvb export and import, portable export, storage snapshot) on a
// queue of its own and hands each caller a hot signal of the job's progress: the numbers,
// then completion (finished or cancelled) or the job's error. A late subscriber first gets
// the last number. One job at a time per bundle URL (imports) and per kevra local id
// (exports and snapshots): a second one is a programming error.
class QVKevraIOManager final : public QVKevraIOOperationDelegate, public std::enable_shared_from_this<QVKevraIOManager> {
public:
    using ProgressSignal = platform::reactive::Signal<float>;

    // By service name; of two with one name the later wins.
    static std::shared_ptr<QVKevraIOManager> create(const std::vector<std::shared_ptr<QVKevraIOService>>& services);

    std::shared_ptr<QVKevraIOService> serviceForKey(const std::string& serviceName) const;
    template <typename Factory>
    std::shared_ptr<Factory> serviceForKey(const std::string& serviceName) const
    {
        return std::dynamic_pointer_cast<Factory>(serviceForKey(serviceName));
    }

    ProgressSignal enqueueOperation(const std::shared_ptr<QVKevraIOOperation>& operation);
    // A kvb export through the "kvbExport" service, which must be registered.
    ProgressSignal exportKevraAsKvb(const QVKevra& kevra, bool ignoringMissingResources, const platform::foundation::URL& url);
    // A kvb import through the "kvbImport" service, which must be registered.
    ProgressSignal importKvbFileAtURL(const platform::foundation::URL& url, bool ignoringMissingMediaFiles, bool ignoringConflicts);
    // A portable package for one platform (0 Mac, 1 Windows) through the "portableExport"
    // service, which must be registered.
    ProgressSignal exportKevraAsPortable(const QVKevra& kevra, unsigned platform, const platform::foundation::URL& url, bool ignoreMissingResources);
    // A storage snapshot through the "storageSnapshotExport" service, which must be registered.
    ProgressSignal createStorageSnapshotForKevra(const QVKevra& kevra, const platform::foundation::URL& url);
    // Completes at once, without values, when the kevra has no running export.
    ProgressSignal exportProgressSignalForKevra(const QVKevra& kevra) const;
    ProgressSignal importProgressSignalForURL(const platform::foundation::URL& url) const;

    void ioOperationDidUpdateProgress(QVKevraIOOperation& operation, float progress) override;
    void ioOperationDidFinish(QVKevraIOOperation& operation) override;
    void ioOperationDidCancel(QVKevraIOOperation& operation) override;
    void ioOperationDidFailWithError(QVKevraIOOperation& operation, const Error& error) override;

    const std::shared_ptr<platform::dispatch::OperationQueue>& queue() const { return m_queue; }

private:
    using Subject = platform::reactive::ReplaySubject<float>;
    struct Job {
        std::shared_ptr<Subject> subject;
        const QVKevraIOOperation* operation = nullptr;
    };
    using Registry = std::map<std::string, Job>;

    explicit QVKevraIOManager(const std::vector<std::shared_ptr<QVKevraIOService>>& services);
    // The registry and key of an operation's kind; none for another kind.
    Registry* registryForKind(unsigned kind);
    static std::optional<std::string> keyForOperation(const QVKevraIOOperation& operation);
    std::shared_ptr<Subject> progressSubjectForOperation(const QVKevraIOOperation& operation, bool removing);
    // Ends the signal of an operation that the queue finished without running it.
    void operationEndedUnstarted(unsigned kind, const std::string& key, const QVKevraIOOperation* operation);
    void reportStrayCallbackForOperation(const QVKevraIOOperation& operation, const std::string& message) const;

    std::shared_ptr<platform::dispatch::OperationQueue> m_queue;
    std::map<std::string, std::shared_ptr<QVKevraIOService>> m_services;
    mutable std::mutex m_mutex; // guards both registries
    Registry m_importProgressRegistry;
    Registry m_exportProgressRegistry;
};
