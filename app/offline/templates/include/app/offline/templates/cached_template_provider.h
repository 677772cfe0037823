#pragma once

#include <app/offline/templates/template_provider.h>

#include <memory>

// The templates of the resource bundle laid over the user's cache: lists merge by key and
// version, and every file is looked up in the cache first, then in the bundle. Keeps no
// state of its own.
class QVCachedTemplateProvider final : public QVTemplateProvider {
public:
    QVCachedTemplateProvider(std::shared_ptr<const QVTemplateProvider> bundledProvider, std::shared_ptr<const QVTemplateProvider> userDataProvider);

    std::vector<QVTemplateInfo> templateList() const override;
    std::vector<QVTemplateCategoryInfo> templateCategoryList() const override;
    std::vector<QVTemplateColorInfo> templateColorList() const override;
    // Pretty JSON: {"templates": [...]}, and bare arrays for categories and colours.
    std::optional<Data> dataForTemplateListJSON() const override;
    std::optional<Data> dataForCategoryListJSON() const override;
    std::optional<Data> dataForColorListJSON() const override;
    std::optional<Data> dataForTemplateXMLWithName(const std::string& name) const override;
    std::optional<Data> dataForPreviewXMLWithName(const std::string& name) const override;
    std::optional<Data> dataForThumbnailWithName(const std::string& name) const override;
    std::optional<Data> dataForThemeThumbnailWithName(const std::string& name) const override;
    std::optional<Data> dataForAssetURL(const URL& assetURL) const override;
    std::optional<std::string> localURLForAssetURL(const URL& assetURL) const override;

    const std::shared_ptr<const QVTemplateProvider>& bundledProvider() const { return m_bundledProvider; }
    const std::shared_ptr<const QVTemplateProvider>& userTemplateProvider() const { return m_userTemplateProvider; }

private:
    std::shared_ptr<const QVTemplateProvider> m_bundledProvider;
    std::shared_ptr<const QVTemplateProvider> m_userTemplateProvider;
};
