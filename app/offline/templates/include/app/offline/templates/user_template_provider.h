#pragma once

#include <app/offline/templates/template_provider.h>

#include <app/foundation/environment/path_locator.h>

#include <platform/reactive/signal.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Where the downloader writes a template's files and the manager records finished
// templates. Writes are done when called; the signals only carry their outcome.
class QVTemplatePersisting {
public:
    virtual ~QVTemplatePersisting() = default;
    // Writes the XML beside its final file, as "<localPath>.temp".
    virtual platform::reactive::Signal<QVResourceInfo> stageXML(const std::string& xml, const QVResourceInfo& resource) = 0;
    // Moves the staged XML into place; without a staged file the current one stays and
    // the commit fails.
    virtual platform::reactive::Signal<QVResourceInfo> commitXMLResourceInfo(const QVResourceInfo& resource) = 0;
    virtual platform::reactive::Signal<QVResourceInfo> saveData(const Data& data, const QVResourceInfo& resource) = 0;
    virtual bool isResourceAvailable(const QVResourceInfo& resource) const = 0;
    virtual Expected<void> addResourceToMap(const QVResourceInfo& resource) = 0;
    // Merges the templates (in their order) into the cached list; with validation only
    // those whose XML and preview XML are in the cache, the others logged and reported by
    // QVTemplateErrorIncompleteTemplates once the rest is saved.
    virtual Expected<void> markTemplatesCompleted(const std::vector<QVTemplateInfo>& templates, bool shouldValidate) = 0;
    virtual Expected<void> updateOrderingOfLocalTemplatesWithRemoteList(const std::vector<QVTemplateInfo>& remote) = 0;
    virtual Expected<void> deleteCachedTemplates() = 0;
    virtual Expected<void> storeTemporaryJSONForTemplateBundle(const QVTemplateBundle& bundle) = 0;
};

// The signed-in user's template cache: a provider of what was downloaded and the store the
// catalogue writes to. Its root is asked of the path locator on every operation, so it
// follows sign-in changes; the resource map in memory is swapped at its first use after one.
class QVUserTemplateProvider final : public QVTemplateProvider, public QVTemplatePersisting {
public:
    QVUserTemplateProvider(std::shared_ptr<const QVPathLocatorProtocol> pathLocator, std::shared_ptr<const QVTemplateResourceReader> resourceReader,
        std::shared_ptr<QVTemplateResourceWriter> resourceWriter, QVMediaAddressSettings mediaSettings = {});

    std::vector<QVTemplateInfo> templateList() const override;
    std::vector<QVTemplateCategoryInfo> templateCategoryList() const override;
    std::vector<QVTemplateColorInfo> templateColorList() const override;
    std::optional<Data> dataForTemplateListJSON() const override;
    std::optional<Data> dataForCategoryListJSON() const override { return dataForTemplateListJSON(); }
    std::optional<Data> dataForColorListJSON() const override { return dataForTemplateListJSON(); }
    std::optional<Data> dataForTemplateXMLWithName(const std::string& name) const override;
    std::optional<Data> dataForPreviewXMLWithName(const std::string& name) const override;
    std::optional<Data> dataForThumbnailWithName(const std::string& name) const override;
    std::optional<Data> dataForThemeThumbnailWithName(const std::string& name) const override;
    std::optional<Data> dataForAssetURL(const URL& assetURL) const override;
    std::optional<std::string> localURLForAssetURL(const URL& assetURL) const override;

    platform::reactive::Signal<QVResourceInfo> stageXML(const std::string& xml, const QVResourceInfo& resource) override;
    platform::reactive::Signal<QVResourceInfo> commitXMLResourceInfo(const QVResourceInfo& resource) override;
    platform::reactive::Signal<QVResourceInfo> saveData(const Data& data, const QVResourceInfo& resource) override;
    bool isResourceAvailable(const QVResourceInfo& resource) const override;
    Expected<void> addResourceToMap(const QVResourceInfo& resource) override;
    Expected<void> markTemplatesCompleted(const std::vector<QVTemplateInfo>& templates, bool shouldValidate) override;
    Expected<void> updateOrderingOfLocalTemplatesWithRemoteList(const std::vector<QVTemplateInfo>& remote) override;
    Expected<void> deleteCachedTemplates() override;
    Expected<void> storeTemporaryJSONForTemplateBundle(const QVTemplateBundle& bundle) override;

    Expected<void> saveTemplates(const std::vector<QVTemplateInfo>& templates);
    Expected<QVTemplateBundle> readTemporaryTemplateBundle() const;
    void logTemplateCorruption(const QVTemplateInfo& entry, const std::string& message) const;

    // The current user's cache folder; none when the locator has none.
    std::optional<std::filesystem::path> cacheRoot() const;

private:
    using ResourceMap = std::map<std::string, QVResourceMapItem>;

    std::optional<std::filesystem::path> fileUnderRoot(const std::string& name) const;
    std::optional<Data> dataAt(const std::optional<URL>& url) const;
    Json::Value cachedBundleObject() const;
    ResourceMap loadResourceMap(const std::optional<std::filesystem::path>& mapPath) const;
    const ResourceMap& currentResourceMap() const; // the lock is held
    Error writeError(long code, const QVResourceInfo& resource, const std::optional<Error>& underlying) const;

    std::shared_ptr<const QVPathLocatorProtocol> m_pathLocator;
    std::shared_ptr<const QVTemplateResourceReader> m_resourceReader;
    std::shared_ptr<QVTemplateResourceWriter> m_resourceWriter;
    QVMediaAddressSettings m_mediaSettings;
    QVTemplatePathMapper m_pathMapper;

    mutable std::recursive_mutex m_resourceMapLock;
    mutable ResourceMap m_resourceMap;
    mutable std::optional<std::filesystem::path> m_resourceMapPath;
};
