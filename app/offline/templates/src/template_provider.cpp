/*
 * Serves templates from a resource bundle: their lists, XML, thumbnails and assets. The
 * constructor loads the asset map once, while the list file is read anew on each list call. Files
 * named by a template go through the path mapper, whereas remote asset URLs are turned into a key
 * and looked up in the map. What cannot be found comes back as an empty list or an absent value,
 * not as an error.
 */
#include <app/offline/templates/template_provider.h>

#include <platform/base/assert.h>

namespace pf = platform::foundation;

std::string qv_templateAssetMapKey(const URL& assetURL, const QVMediaAddressSettings& settings)
{
    // Lookups compare this text exactly, so the keys of the map have to be in the same form:
    // canonical where the URL can be made so, otherwise as given, and then passed through
    // qv_secureURL.
    auto canonical = qv_canonicalS3URL(assetURL, settings).value_or(assetURL);
    return qv_secureURL(canonical).absoluteString();
}

std::vector<QVTemplateInfo> qv_templatesOfBundleObject(const Json::Value& object)
{
    // When the value cannot be converted the caller gets an empty vector, so it cannot tell a
    // malformed list from an empty one. The argument must be a JSON object or null, as jsoncpp's
    // get accepts nothing else.
    return qv_modelsFromJSONArray<QVTemplateInfo>(object.get("templates", Json::Value())).value_or(std::vector<QVTemplateInfo>());
}

std::vector<QVTemplateCategoryInfo> qv_categoriesOfBundleObject(const Json::Value& object)
{
    return qv_modelsFromJSONArray<QVTemplateCategoryInfo>(object.get("categories", Json::Value())).value_or(std::vector<QVTemplateCategoryInfo>());
}

std::vector<QVTemplateColorInfo> qv_colorsOfBundleObject(const Json::Value& object)
{
    return qv_modelsFromJSONArray<QVTemplateColorInfo>(object.get("colors", Json::Value())).value_or(std::vector<QVTemplateColorInfo>());
}

QVBundledTemplateProvider::QVBundledTemplateProvider(std::shared_ptr<const pf::Bundle> bundle,
    std::shared_ptr<const QVTemplateResourceReader> resourceReader, QVMediaAddressSettings mediaSettings)
    : m_bundle(std::move(bundle))
    , m_resourceReader(std::move(resourceReader))
    , m_mediaSettings(std::move(mediaSettings))
{
    KEVRA_ASSERT(m_bundle, "bundle");
    KEVRA_ASSERT(m_resourceReader, "resourceReader");
    m_pathMapper.setBaseURL(URL::fileURL(m_bundle->resourcePath(), true));
    // Without the plist, or without a DirectMapping dictionary in it, the map stays empty and
    // asset lookups find nothing. Entries whose value is not text are left out one by one.
    if (auto plist = m_bundle->pathForResource("ResourceMap", "plist")) {
        auto map = m_resourceReader->dictionaryWithContentsOfFile(*plist);
        if (auto it = map.find("DirectMapping"); it != map.end()) {
            if (const auto* mapping = it->second.dictionary()) {
                for (const auto& [key, value] : *mapping) {
                    if (const auto* name = value.string())
                        m_resourceMap.emplace(key, *name);
                }
            }
        }
    }
}

std::optional<std::filesystem::path> QVBundledTemplateProvider::bundleListPath() const
{
    return m_bundle->pathForResource("templates_bundle", "json");
}

Json::Value QVBundledTemplateProvider::bundleObject() const
{
    auto path = bundleListPath();
    // An absent list file counts as an empty object, which the three list methods turn into empty
    // lists.
    return path ? m_resourceReader->JSONDictionaryWithContentsOfFile(*path) : Json::Value(Json::objectValue);
}

std::vector<QVTemplateInfo> QVBundledTemplateProvider::templateList() const
{
    return qv_templatesOfBundleObject(bundleObject());
}

std::vector<QVTemplateCategoryInfo> QVBundledTemplateProvider::templateCategoryList() const
{
    return qv_categoriesOfBundleObject(bundleObject());
}

std::vector<QVTemplateColorInfo> QVBundledTemplateProvider::templateColorList() const
{
    return qv_colorsOfBundleObject(bundleObject());
}

std::optional<Data> QVBundledTemplateProvider::dataForTemplateListJSON() const
{
    auto path = bundleListPath();
    return path ? m_resourceReader->dataWithContentsOfFile(*path) : std::nullopt;
}

std::optional<Data> QVBundledTemplateProvider::dataAt(const std::optional<URL>& url) const
{
    // The mapper gives no URL for a name it refuses, and that ends here as absent data. Its base
    // is a file URL, so the path can go straight to the reader.
    if (!url)
        return std::nullopt;
    return m_resourceReader->dataWithContentsOfFile(url->path());
}

std::optional<Data> QVBundledTemplateProvider::dataForTemplateXMLWithName(const std::string& name) const
{
    return dataAt(m_pathMapper.URLForContentWithName(name));
}

std::optional<Data> QVBundledTemplateProvider::dataForPreviewXMLWithName(const std::string& name) const
{
    return dataAt(m_pathMapper.URLForPreviewWithName(name));
}

std::optional<Data> QVBundledTemplateProvider::dataForThumbnailWithName(const std::string& name) const
{
    return dataAt(m_pathMapper.URLForThumbnailWithName(name));
}

std::optional<Data> QVBundledTemplateProvider::dataForThemeThumbnailWithName(const std::string& name) const
{
    return dataAt(m_pathMapper.URLForThemeThumbnailWithName(name));
}

std::optional<std::string> QVBundledTemplateProvider::localURLForAssetURL(const URL& assetURL) const
{
    // The result is a plain file path rather than a URL string; dataForAssetURL hands it to the
    // reader as it is.
    auto it = m_resourceMap.find(qv_templateAssetMapKey(assetURL, m_mediaSettings));
    if (it == m_resourceMap.end())
        return std::nullopt;
    // The bundle refuses names that would leave it.
    auto path = m_bundle->pathForResource(it->second, "");
    if (!path)
        return std::nullopt;
    return path->string();
}

std::optional<Data> QVBundledTemplateProvider::dataForAssetURL(const URL& assetURL) const
{
    auto path = localURLForAssetURL(assetURL);
    if (!path)
        return std::nullopt;
    return m_resourceReader->dataWithContentsOfFile(*path);
}
