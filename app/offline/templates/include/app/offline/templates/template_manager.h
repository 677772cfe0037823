#pragma once

#include <app/offline/templates/template_provider.h>
#include <app/offline/templates/template_resource_downloader.h>
#include <app/offline/templates/template_service.h>
#include <app/offline/templates/user_template_provider.h>

#include <app/foundation/async/progress.h>

#include <platform/reactive/signal.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// (total templates, completed templates, fraction completed); called on background threads.
using QVTemplateDownloadProgressHandler = std::function<void(std::size_t, std::size_t, double)>;

class QVTemplateManagerProtocol {
public:
    virtual ~QVTemplateManagerProtocol() = default;
    // Fetches the service's list and keeps it as the temporary bundle.
    virtual platform::reactive::Signal<std::vector<QVTemplateInfo>> getRemoteTemplateList() = 0;
    virtual platform::reactive::Signal<std::vector<QVTemplateInfo>> getChangedAndNewTemplatesInRemoteTemplateList(
        const std::vector<QVTemplateInfo>& remote) = 0;
    // Thumbnails and list entries only.
    virtual platform::reactive::Signal<platform::reactive::Unit> updateLocalTemplateMetadataWithRemoteTemplates(
        const std::vector<QVTemplateInfo>& templates) = 0;
    // Every file of every template; one run however many subscribe.
    virtual platform::reactive::Signal<platform::reactive::Unit> downloadTemplates(const std::vector<QVTemplateInfo>& templates,
        QVTemplateDownloadProgressHandler progressHandler) = 0;
    virtual platform::reactive::Signal<bool> updateOrderingOfLocalTemplatesWithRemoteTemplateList(const std::vector<QVTemplateInfo>& remote) = 0;
    virtual platform::reactive::Signal<bool> deleteCachedTemplates() = 0;
};

// The template catalogue's facade. Failures are "QVTemplateManagerErrorDomain" errors: -1
// (failed resources) outranks -2 (templates that could not be recorded); both carry their
// records as a set under "QVTemplateManagerErrorUserInfo".
class QVTemplateManager final : public QVTemplateManagerProtocol,
                                public QVProgressDelegate,
                                public std::enable_shared_from_this<QVTemplateManager> {
public:
    using FailureSet = std::unordered_set<QVTemplateManagerErrorUserInfo>;

    static std::shared_ptr<QVTemplateManager> create(std::shared_ptr<QVTemplateService> templateService,
        std::shared_ptr<const QVTemplateProvider> templateProvider, std::shared_ptr<QVTemplateResourceDownloader> templateDownloader,
        std::shared_ptr<QVTemplatePersisting> templatePersisting);

    platform::reactive::Signal<std::vector<QVTemplateInfo>> getRemoteTemplateList() override;
    platform::reactive::Signal<std::vector<QVTemplateInfo>> getChangedAndNewTemplatesInRemoteTemplateList(const std::vector<QVTemplateInfo>& remote) override;
    platform::reactive::Signal<platform::reactive::Unit> updateLocalTemplateMetadataWithRemoteTemplates(const std::vector<QVTemplateInfo>& templates) override;
    platform::reactive::Signal<platform::reactive::Unit> downloadTemplates(const std::vector<QVTemplateInfo>& templates,
        QVTemplateDownloadProgressHandler progressHandler) override;
    platform::reactive::Signal<bool> updateOrderingOfLocalTemplatesWithRemoteTemplateList(const std::vector<QVTemplateInfo>& remote) override;
    platform::reactive::Signal<bool> deleteCachedTemplates() override;

    void progressDidUpdateFractionCompleted(QVProgress& progress, double fractionCompleted) override;

    // The failure records an error of the manager carries.
    static const FailureSet* failuresOfError(const Error& error);

private:
    QVTemplateManager() = default;

    std::shared_ptr<QVTemplateService> m_templateService;
    std::shared_ptr<const QVTemplateProvider> m_templateProvider;
    std::shared_ptr<QVTemplateResourceDownloader> m_downloader;
    std::shared_ptr<QVTemplatePersisting> m_templatePersisting;

    std::mutex m_handlerLock;
    QVTemplateDownloadProgressHandler m_progressHandler;
    std::atomic<std::size_t> m_totalTemplateCount { 0 };
    std::atomic<std::size_t> m_completedTemplateCount { 0 };
    std::shared_ptr<QVProgressRegistry> m_registry; // the latest run's, kept alive with the manager
};
