/*
 * Drives the updates of the template catalogue: fetching the remote list, picking what is new or
 * newer, recording templates, downloading them with their assets, and reordering or deleting the
 * cache. Requests go through the service and the downloader, all writes through the persisting
 * store. In the two runs over several templates, one template's failure doesn't stop the others;
 * it is put in a RunFailures and reported as a single error at the end. The progress handler and
 * the counters are members shared by all downloads, so they describe the latest downloadTemplates
 * call.
 */
#include <app/offline/templates/template_manager.h>

#include <app/foundation/async/continuation.h>
#include <app/foundation/diagnostics/diagnostic_log.h>

#include <platform/base/assert.h>

#include <any>

using platform::reactive::Signal;
using platform::reactive::SubscriberPtr;
using platform::reactive::Unit;

namespace {

// Gives the failure the manager's own domain and code and keeps the cause under the standard
// underlying-error key.
Error managerError(long code, const std::optional<Error>& underlying = std::nullopt)
{
    platform::base::ErrorUserInfo info;
    if (underlying)
        info.emplace(platform::base::kUnderlyingErrorKey, std::make_shared<const Error>(*underlying));
    return Error(kQVTemplateManagerErrorDomain, code, std::move(info));
}

// The failure records of one run, gathered from the threads its steps run on.
struct RunFailures {
    std::mutex lock;
    QVTemplateManager::FailureSet resources;
    // Failures to map or record a template. A failed download in downloadTemplates lands here too,
    // because the error that ends its chain is caught by the same handler.
    QVTemplateManager::FailureSet recordings;

    void addResource(const QVTemplateInfo& t, const QVResourceInfo& r)
    {
        std::lock_guard guard(lock);
        resources.insert(record(t, r.remoteURL() ? std::optional<std::string>(r.remoteURL()->absoluteString()) : std::nullopt, r.error()));
    }
    void addRecording(const QVTemplateInfo& t, const Error& error)
    {
        std::lock_guard guard(lock);
        recordings.insert(record(t, std::nullopt, error));
    }
    // -1 with the resource failures, else -2 with the recording failures, else none.
    std::optional<Error> outcome()
    {
        std::lock_guard guard(lock);
        // Resource failures win, so a failed download that left a record in both sets is reported
        // as a resource failure and not as a recording one.
        const auto& chosen = !resources.empty() ? resources : recordings;
        if (chosen.empty())
            return std::nullopt;
        // The set travels inside a std::any, and failuresOfError casts it back to exactly this
        // type; the two have to change together.
        return Error(kQVTemplateManagerErrorDomain, !resources.empty() ? QVTemplateManagerErrorResources : QVTemplateManagerErrorRecording,
            { { kQVTemplateManagerErrorUserInfoArgument, std::any(chosen) } });
    }

private:
    static QVTemplateManagerErrorUserInfo record(const QVTemplateInfo& t, std::optional<std::string> uri, std::optional<Error> error)
    {
        // A keyless template is named by its XML file, the next best thing a reader can find.
        return QVTemplateManagerErrorUserInfo(t.templateKey().value_or(t.xmlFilename().value_or(std::string())), t.version(), std::move(uri),
            std::move(error));
    }
};

Signal<Unit> endOfRun(const std::shared_ptr<RunFailures>& failures)
{
    // Deferred so that the records are read when the concatenation reaches this last step. Read
    // while the steps are being built, they would still be empty.
    return Signal<Unit>::defer([failures] {
        if (auto error = failures->outcome())
            return Signal<Unit>::error(*error);
        return Signal<Unit>::empty();
    });
}

// One run of `source` for all current subscribers: the first starts it, later ones join it,
// the last one leaving cancels it. Every subscription's end runs `onEnd`.
Signal<Unit> sharedRun(Signal<Unit> source, std::function<void()> onEnd)
{
    struct Shared {
        std::mutex lock;
        std::vector<SubscriberPtr<Unit>> subscribers;
        platform::reactive::Disposable run;
        bool running = false;
    };
    // Made once per sharedRun call, so all subscriptions to the returned signal, and to copies of
    // it, meet in the same state.
    auto shared = std::make_shared<Shared>();
    return Signal<Unit>::create([shared, source, onEnd](SubscriberPtr<Unit> subscriber) {
        bool start = false;
        {
            std::lock_guard guard(shared->lock);
            // The subscriber is listed before the run starts, so a run that ends at once still
            // finds it and can send it the end.
            shared->subscribers.push_back(subscriber);
            start = !shared->running;
            shared->running = true;
        }
        // Takes the list out under the lock and sends after releasing it. Ending a subscriber
        // disposes its lifetime, whose handler below takes the same non-recursive mutex and would
        // deadlock. Since `running` is already false by then, someone who subscribes again from a
        // completion handler starts a fresh run.
        auto finish = [shared](const std::optional<Error>& error) {
            std::vector<SubscriberPtr<Unit>> ending;
            {
                std::lock_guard guard(shared->lock);
                ending.swap(shared->subscribers);
                shared->running = false;
            }
            for (const auto& s : ending) {
                if (error)
                    s->sendError(*error);
                else
                    s->sendCompleted();
            }
        };
        // Runs for a normal end as well as for a cancellation. After a normal end `running` is
        // false, so there is nothing left to cancel and only `onEnd` does any work.
        subscriber->lifetime().add(platform::reactive::Disposable::create([shared, subscriber, onEnd] {
            platform::reactive::Disposable cancel;
            {
                std::lock_guard guard(shared->lock);
                auto& list = shared->subscribers;
                list.erase(std::remove(list.begin(), list.end(), subscriber), list.end());
                if (list.empty() && shared->running) {
                    shared->running = false;
                    // Copied out so that the run is disposed of after the lock is released, as
                    // cancelling may call back into code that takes it.
                    cancel = shared->run;
                }
            }
            cancel.dispose();
            onEnd();
        }));
        if (start) {
            // Subscribed without holding the lock, because a run that ends immediately calls
            // `finish`, which locks it.
            auto run = source.subscribe(nullptr, [finish](const Error& e) { finish(e); }, [finish] { finish(std::nullopt); });
            std::lock_guard guard(shared->lock);
            shared->run = run;
        }
    });
}

} // namespace

std::shared_ptr<QVTemplateManager> QVTemplateManager::create(std::shared_ptr<QVTemplateService> templateService,
    std::shared_ptr<const QVTemplateProvider> templateProvider, std::shared_ptr<QVTemplateResourceDownloader> templateDownloader,
    std::shared_ptr<QVTemplatePersisting> templatePersisting)
{
    KEVRA_ASSERT(templateService, "templateService");
    KEVRA_ASSERT(templateProvider, "templateProvider");
    KEVRA_ASSERT(templateDownloader, "templateDownloader");
    KEVRA_ASSERT(templatePersisting, "templatePersisting");
    // The object has to be owned by a shared_ptr from the start, since downloadTemplates relies on
    // shared_from_this.
    std::shared_ptr<QVTemplateManager> made(new QVTemplateManager());
    made->m_templateService = std::move(templateService);
    made->m_templateProvider = std::move(templateProvider);
    made->m_downloader = std::move(templateDownloader);
    made->m_templatePersisting = std::move(templatePersisting);
    return made;
}

// Gives null when the error carries no failure set or one of another type. The pointer leads into
// the error's own data, so it must not be kept longer than the error.
const QVTemplateManager::FailureSet* QVTemplateManager::failuresOfError(const Error& error)
{
    const auto* value = error.value(kQVTemplateManagerErrorUserInfoArgument);
    const auto* any = value ? std::get_if<std::any>(value) : nullptr;
    return any ? std::any_cast<FailureSet>(any) : nullptr;
}

Signal<std::vector<QVTemplateInfo>> QVTemplateManager::getRemoteTemplateList()
{
    auto persisting = m_templatePersisting;
    // The catch stands before the flattenMap so that only fetch errors get the list-fetch code;
    // after it, a failed write of the temporary bundle would be wrapped as a fetch error too.
    return m_templateService->fetchTemplateBundle()
        .catchError([](const Error& error) { return Signal<QVTemplateBundle>::error(managerError(QVTemplateManagerErrorListFetch, error)); })
        .flattenMap([persisting](const QVTemplateBundle& bundle) {
            // The list is passed on only once the bundle has been stored.
            if (auto stored = persisting->storeTemporaryJSONForTemplateBundle(bundle); !stored)
                return Signal<std::vector<QVTemplateInfo>>::error(managerError(QVTemplateManagerErrorTemporaryBundle, stored.error()));
            // A bundle without a template list counts as an empty list, not as a failure.
            return Signal<std::vector<QVTemplateInfo>>::just(bundle.templates().value_or(std::vector<QVTemplateInfo> {}));
        });
}

Signal<std::vector<QVTemplateInfo>> QVTemplateManager::getChangedAndNewTemplatesInRemoteTemplateList(const std::vector<QVTemplateInfo>& remote)
{
    auto provider = m_templateProvider;
    // The local list is read at subscription, so templates recorded since the call are taken into
    // account. Remote [A v3, B v1] against local [A v2, B v1] gives only A.
    return Signal<std::vector<QVTemplateInfo>>::defer([provider, remote] {
        return Signal<std::vector<QVTemplateInfo>>::just(QVTemplateListMerger::changedAndNewRemoteTemplates(remote, provider->templateList()));
    });
}

Signal<Unit> QVTemplateManager::updateLocalTemplateMetadataWithRemoteTemplates(const std::vector<QVTemplateInfo>& templates)
{
    auto downloader = m_downloader;
    auto persisting = m_templatePersisting;
    return Signal<Unit>::defer([downloader, persisting, templates] {
        auto failures = std::make_shared<RunFailures>();
        auto pairs = downloader->downloadThumbnailsForTemplates(templates).collect().first();
        // The steps run one after another, so templates are recorded in the order in which the
        // downloader hands them over.
        std::vector<Signal<Unit>> steps;
        for (const auto& pair : pairs.valueOr({})) {
            auto entry = pair.templateInfo;
            // A failed thumbnail is noted as it passes, then values and errors are dropped so that
            // the recording step follows in either case. Recording skips validation because only
            // thumbnails are fetched here: validation would leave out templates whose XML isn't in
            // the cache yet.
            steps.push_back(pair.resources
                                .doNext([failures, entry](const QVResourceInfo& r) {
                                    if (r.downloadStatus() == QVResourceDownloadStatusFailed)
                                        failures->addResource(*entry, r);
                                })
                                .ignoreValues()
                                .catchTo(Signal<QVResourceInfo>::empty())
                                .then([persisting, failures, entry] {
                                    // Recorded whatever became of its thumbnail: the failure is reported in the end.
                                    if (auto marked = persisting->markTemplatesCompleted({ *entry }, false); !marked)
                                        failures->addRecording(*entry, marked.error());
                                    return Signal<Unit>::empty();
                                }));
        }
        steps.push_back(endOfRun(failures));
        return Signal<Unit>::concat(std::move(steps));
    });
}

// The registry, the handler, the counters and the list of pairs are set up during the call; going
// through the pairs' resources waits for a subscription.
Signal<Unit> QVTemplateManager::downloadTemplates(const std::vector<QVTemplateInfo>& templates, QVTemplateDownloadProgressHandler progressHandler)
{
    // Each template contributes 100 units to the root, the share the translator registers for it,
    // so three templates make 300.
    auto registry = std::make_shared<QVProgressRegistry>(100 * static_cast<std::int64_t>(templates.size()));
    // The manager holds the registry, so the delegate is weak to avoid an ownership cycle.
    registry->rootProgress()->setDelegate(std::weak_ptr<QVProgressDelegate>(shared_from_this()));
    {
        // Progress callbacks read the handler under this same lock, possibly on another thread.
        std::lock_guard guard(m_handlerLock);
        m_progressHandler = std::move(progressHandler);
        m_registry = registry;
    }
    m_totalTemplateCount = templates.size();
    m_completedTemplateCount = 0;

    auto pairs = m_downloader->downloadTemplates(templates, registry).collect().first().valueOr({});
    auto persisting = m_templatePersisting;
    std::weak_ptr<QVTemplateManager> weak = weak_from_this();
    auto run = Signal<Unit>::defer([pairs, persisting, weak, registry] {
        auto failures = std::make_shared<RunFailures>();
        std::vector<Signal<Unit>> steps;
        for (const auto& pair : pairs) {
            auto entry = pair.templateInfo;
            // The order of the chain matters. All resources have to pass before the template is
            // marked, the catch comes after the marking so that it covers both, and the progress
            // step comes after the catch so that it also runs for a failed template.
            auto chain = pair.resources
                             .flattenMap([failures, entry, persisting](const QVResourceInfo& r) {
                                 if (r.downloadStatus() == QVResourceDownloadStatusFailed)
                                     failures->addResource(*entry, r);
                                 // Any status other than available or skipped ends this template's
                                 // chain, so it is not marked as completed. The error carries the
                                 // resource record along.
                                 if (r.downloadStatus() != QVResourceDownloadStatusAvailable && r.downloadStatus() != QVResourceDownloadStatusSkipped) {
                                     const Error* nested = r.error() ? &*r.error() : nullptr;
                                     return Signal<Unit>::error(QVContinuationErrorCreate(-1, std::any(r), nested));
                                 }
                                 // Fonts stay out of the resource map, as do skipped resources;
                                 // neither ends the chain.
                                 if (r.downloadStatus() == QVResourceDownloadStatusAvailable && r.resourceType() != QVResourceTypeFont) {
                                     if (auto added = persisting->addResourceToMap(r); !added)
                                         return Signal<Unit>::error(added.error());
                                 }
                                 return Signal<Unit>::empty();
                             })
                             .then([persisting, entry, weak] {
                                 // Validation is on, as the XML and the preview XML should be in
                                 // the cache by now.
                                 auto marked = persisting->markTemplatesCompleted({ *entry }, true);
                                 // Counts templates that got as far as marking, even if the
                                 // marking failed. With three templates and one failed download
                                 // the count ends at 2. The weak reference keeps a run from
                                 // prolonging the manager's life.
                                 if (auto self = weak.lock())
                                     ++self->m_completedTemplateCount;
                                 return marked ? Signal<Unit>::empty() : Signal<Unit>::error(marked.error());
                             })
                             .catchError([failures, entry](const Error& error) {
                                 failures->addRecording(*entry, error);
                                 return Signal<Unit>::empty();
                             })
                             .then([registry, entry] {
                                 // A template that failed midway is through as well: the run's
                                 // fraction ends at 1.
                                 registry->completeProgressWithID(entry->objectID());
                                 return Signal<Unit>::empty();
                             });
            steps.push_back(chain);
        }
        // Reached even after failures, because each chain turns its errors into a completion.
        steps.push_back(endOfRun(failures));
        return Signal<Unit>::concat(std::move(steps));
    });
    auto downloader = m_downloader;
    return sharedRun(run, [downloader] { downloader->clearCache(); });
}

Signal<bool> QVTemplateManager::updateOrderingOfLocalTemplatesWithRemoteTemplateList(const std::vector<QVTemplateInfo>& remote)
{
    auto persisting = m_templatePersisting;
    // The write happens at each subscription. The result is true or an error, never false.
    return Signal<bool>::defer([persisting, remote] {
        auto written = persisting->updateOrderingOfLocalTemplatesWithRemoteList(remote);
        if (!written) {
            logError("Failed to write templates.json. Reason: " + written.error().description(), {}, { { KevraLogUserInfoKey::error, written.error() } });
            return Signal<bool>::error(managerError(QVTemplateManagerErrorReorder, written.error()));
        }
        return Signal<bool>::just(true);
    });
}

Signal<bool> QVTemplateManager::deleteCachedTemplates()
{
    auto persisting = m_templatePersisting;
    // Works like the reordering above: nothing is deleted before a subscription, and a failure is
    // logged and then sent wrapped.
    return Signal<bool>::defer([persisting] {
        auto deleted = persisting->deleteCachedTemplates();
        if (!deleted) {
            logError("Failed to delete cached templates. Reason: " + deleted.error().description(), {}, { { KevraLogUserInfoKey::error, deleted.error() } });
            return Signal<bool>::error(managerError(QVTemplateManagerErrorDelete, deleted.error()));
        }
        return Signal<bool>::just(true);
    });
}

void QVTemplateManager::progressDidUpdateFractionCompleted(QVProgress&, double fractionCompleted)
{
    QVTemplateDownloadProgressHandler handler;
    {
        std::lock_guard guard(m_handlerLock);
        // Copied under the lock and called after it is released, so a handler may itself call
        // downloadTemplates, which takes the lock to install the next one.
        handler = m_progressHandler;
    }
    if (handler)
        handler(m_totalTemplateCount.load(), m_completedTemplateCount.load(), fractionCompleted);
}
