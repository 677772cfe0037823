#pragma once

#include <app/offline/templates/template_info_translator.h>
#include <app/offline/templates/template_resource_io.h>
#include <app/offline/templates/template_service.h>
#include <app/offline/templates/user_template_provider.h>

#include <app/foundation/services/asset_service.h>
#include <app/foundation/services/font_availability.h>

#include <platform/reactive/signal.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// One handled resource: what was read (the XML text or the file's bytes; empty for a font
// or when nothing was read) and the description with its final status.
struct QVResourceDownloadResult {
    Data content;
    QVResourceInfo resourceInfo;
    std::string text() const { return std::string(content.begin(), content.end()); }
};

// One template of a run and the signal of its resources after handling; nothing is
// downloaded until `resources` is subscribed.
struct QVTemplateDownload {
    std::shared_ptr<const QVTemplateInfo> templateInfo;
    platform::reactive::Signal<QVResourceInfo> resources;
};

// Downloads templates' files into the user cache: thumbnail, XML and preview XML, then the
// media and fonts the XML refers to, then moves the staged XML into place. One resource's
// failure is its status 5, never the run's; a file whose cached copy matches the server's
// hash is read from disk; a remote URL is fetched at most once between two `clearCache`.
class QVTemplateResourceDownloader final : public std::enable_shared_from_this<QVTemplateResourceDownloader> {
public:
    static std::shared_ptr<QVTemplateResourceDownloader> create(std::shared_ptr<QVTemplateService> templateService,
        std::shared_ptr<QVTemplatePersisting> templatePersisting, std::shared_ptr<QVTemplateInfoTranslator> translator,
        std::shared_ptr<const QVTemplateResourceReader> resourceReader, std::shared_ptr<QVAssetService> assetService,
        std::shared_ptr<QVFontAvailabilityProtocol> fontManager, QVMediaAddressSettings mediaSettings = {});

    // The thumbnails only, without progress.
    platform::reactive::Signal<QVTemplateDownload> downloadThumbnailsForTemplates(const std::vector<QVTemplateInfo>& templates);
    // Every file; the progress nodes of all templates are registered at once, before
    // anything is downloaded. A template's signal fails when an XML cannot be committed.
    platform::reactive::Signal<QVTemplateDownload> downloadTemplates(const std::vector<QVTemplateInfo>& templates,
        std::shared_ptr<QVProgressRegistry> registry);
    // One result per description, one after another, in order.
    platform::reactive::Signal<QVResourceDownloadResult> downloadResources(const std::vector<QVResourceInfo>& resources,
        std::shared_ptr<QVProgressRegistry> registry);
    // Exactly one result; never fails.
    platform::reactive::Signal<QVResourceDownloadResult> downloadAndSaveResourceInfo(const QVResourceInfo& resource,
        std::shared_ptr<QVProgress> progress);
    platform::reactive::Signal<std::string> remoteContentHashForResourceInfo(const QVResourceInfo& resource) const;
    void clearCache();

private:
    QVTemplateResourceDownloader() = default;
    using Stop = std::function<bool()>;
    using Sink = std::function<void(const QVResourceDownloadResult&)>;

    URL requestURL(const QVResourceInfo& resource) const;
    // The blocking forms, run on a background thread.
    void handleResources(const std::vector<QVResourceInfo>& resources, const std::shared_ptr<QVProgressRegistry>& registry, const Stop& stopped,
        const Sink& sink);
    QVResourceDownloadResult handleResource(const QVResourceInfo& resource, const std::shared_ptr<QVProgress>& progress);
    Expected<QVResourceDownloadResult> cachedCopy(const QVResourceInfo& resource);
    Expected<QVResourceDownloadResult> download(const QVResourceInfo& resource, const std::shared_ptr<QVProgress>& progress);
    Expected<void> runTemplate(const QVTemplateDownload& download, const std::vector<QVResourceInfo>& own,
        const std::shared_ptr<QVProgressRegistry>& registry, const Stop& stopped, const std::function<void(const QVResourceInfo&)>& deliver);

    std::shared_ptr<QVTemplateService> m_templateService;
    std::shared_ptr<QVTemplatePersisting> m_templatePersisting;
    std::shared_ptr<QVTemplateInfoTranslator> m_translator;
    std::shared_ptr<const QVTemplateResourceReader> m_resourceReader;
    std::shared_ptr<QVAssetService> m_assetService;
    std::shared_ptr<QVFontAvailabilityProtocol> m_fontManager;
    QVMediaAddressSettings m_mediaSettings;

    std::mutex m_urlsBeingDownloadedMutex;
    std::set<std::string> m_urlsBeingDownloaded;
};
