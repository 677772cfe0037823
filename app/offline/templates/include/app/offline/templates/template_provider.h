#pragma once

#include <app/offline/templates/template_path_mapper.h>
#include <app/offline/templates/template_records.h>
#include <app/offline/templates/template_resource_io.h>

#include <app/foundation/values/url_helpers.h>

#include <platform/foundation/bundle.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A source of templates: the resource bundle, the user's cache, or both combined.
class QVTemplateProvider {
public:
    virtual ~QVTemplateProvider() = default;
    virtual std::vector<QVTemplateInfo> templateList() const = 0;
    virtual std::vector<QVTemplateCategoryInfo> templateCategoryList() const = 0;
    virtual std::vector<QVTemplateColorInfo> templateColorList() const = 0;
    virtual std::optional<Data> dataForTemplateListJSON() const = 0;
    virtual std::optional<Data> dataForCategoryListJSON() const = 0;
    virtual std::optional<Data> dataForColorListJSON() const = 0;
    virtual std::optional<Data> dataForTemplateXMLWithName(const std::string& name) const = 0;
    virtual std::optional<Data> dataForPreviewXMLWithName(const std::string& name) const = 0;
    virtual std::optional<Data> dataForThumbnailWithName(const std::string& name) const = 0;
    virtual std::optional<Data> dataForThemeThumbnailWithName(const std::string& name) const = 0;
    virtual std::optional<Data> dataForAssetURL(const URL& assetURL) const = 0;
    // The absolute path of the local copy of a remote asset.
    virtual std::optional<std::string> localURLForAssetURL(const URL& assetURL) const = 0;
};

// The key of an asset URL in a resource map: its canonical storage form, with "https".
std::string qv_templateAssetMapKey(const URL& assetURL, const QVMediaAddressSettings& settings);

// The three lists of a "templates_bundle.json"-shaped object.
std::vector<QVTemplateInfo> qv_templatesOfBundleObject(const Json::Value& object);
std::vector<QVTemplateCategoryInfo> qv_categoriesOfBundleObject(const Json::Value& object);
std::vector<QVTemplateColorInfo> qv_colorsOfBundleObject(const Json::Value& object);

// The templates shipped in a resource bundle: "templates_bundle.json", "ResourceMap.plist"
// (its "DirectMapping" from asset URLs to resource names) and the template folders under
// the bundle's resource folder. Immutable after construction; any thread.
class QVBundledTemplateProvider final : public QVTemplateProvider {
public:
    QVBundledTemplateProvider(std::shared_ptr<const platform::foundation::Bundle> bundle, std::shared_ptr<const QVTemplateResourceReader> resourceReader,
        QVMediaAddressSettings mediaSettings = {});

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

    const std::map<std::string, std::string>& resourceMap() const { return m_resourceMap; }

private:
    std::optional<std::filesystem::path> bundleListPath() const;
    Json::Value bundleObject() const;
    std::optional<Data> dataAt(const std::optional<URL>& url) const;

    std::shared_ptr<const platform::foundation::Bundle> m_bundle;
    std::shared_ptr<const QVTemplateResourceReader> m_resourceReader;
    QVMediaAddressSettings m_mediaSettings;
    QVTemplatePathMapper m_pathMapper;
    std::map<std::string, std::string> m_resourceMap;
};
