/*
 * Answers every template query from two providers: the signed-in user's downloaded cache and the
 * bundled set. The template list is merged per key by version, the category and color lists are
 * taken whole from one source, and single files come from the user's provider first, then from the
 * bundled one. Nothing is stored here besides the two providers, so each call asks them anew and
 * follows changes in the user's cache. The JSON methods serialise these combined lists, not either
 * provider's own JSON.
 */
#include <app/offline/templates/cached_template_provider.h>

#include <app/offline/templates/template_service.h>

#include <app/foundation/diagnostics/diagnostic_log.h>

#include <platform/base/assert.h>

namespace {

// Takes the conversion's result unopened, so callers can pass a failure straight in. It is logged
// with `failure` as the prefix and becomes nullopt, which callers can't tell from missing data.
std::optional<Data> prettyJSON(const Expected<Json::Value>& json, const char* failure)
{
    if (!json) {
        logError(std::string(failure) + json.error().description(), {}, { { KevraLogUserInfoKey::error, json.error() } });
        return std::nullopt;
    }
    std::string text = qv_prettyJSONText(*json);
    return Data(text.begin(), text.end());
}

// T has to be named at the call because it appears only in the return type. The bundled provider
// is asked only when the user's gives nullopt; an answer that is present but empty still counts
// and hides the bundled one.
template <typename T, typename F>
std::optional<T> firstAnswer(const QVTemplateProvider& user, const QVTemplateProvider& bundled, F ask)
{
    if (auto answer = ask(user))
        return answer;
    return ask(bundled);
}

} // namespace

QVCachedTemplateProvider::QVCachedTemplateProvider(std::shared_ptr<const QVTemplateProvider> bundledProvider,
    std::shared_ptr<const QVTemplateProvider> userDataProvider)
    : m_bundledProvider(std::move(bundledProvider))
    , m_userTemplateProvider(std::move(userDataProvider))
{
    KEVRA_ASSERT(m_bundledProvider, "bundledProvider");
    KEVRA_ASSERT(m_userTemplateProvider, "userDataProvider");
}

std::vector<QVTemplateInfo> QVCachedTemplateProvider::templateList() const
{
    // The user's list sets the order and the bundled entries are merged into it, a tie in version
    // going to the bundled entry. User [A v2, B v1] with bundled [B v1, C v1] gives A v2, the
    // bundled B v1, then C v1.
    return QVTemplateListMerger::templateListByMergingTemplates(m_bundledProvider->templateList(), m_userTemplateProvider->templateList());
}

std::vector<QVTemplateCategoryInfo> QVCachedTemplateProvider::templateCategoryList() const
{
    auto cached = m_userTemplateProvider->templateCategoryList();
    // No merging here: a single cached category hides the whole bundled list.
    return cached.empty() ? m_bundledProvider->templateCategoryList() : cached;
}

std::vector<QVTemplateColorInfo> QVCachedTemplateProvider::templateColorList() const
{
    auto cached = m_userTemplateProvider->templateColorList();
    return cached.empty() ? m_bundledProvider->templateColorList() : cached;
}

std::optional<Data> QVCachedTemplateProvider::dataForTemplateListJSON() const
{
    auto array = QVTemplateInfo::JSONArrayFromModels(templateList());
    // The error goes through prettyJSON only to be logged; the result is nullopt.
    if (!array)
        return prettyJSON(array.error(), "Failed to convert template list: ");
    Json::Value object(Json::objectValue);
    // The template list is wrapped in an object under "templates", while the category and color
    // lists are written without such a wrapper.
    object["templates"] = std::move(*array);
    return prettyJSON(object, "Failed to convert template list: ");
}

std::optional<Data> QVCachedTemplateProvider::dataForCategoryListJSON() const
{
    return prettyJSON(QVTemplateCategoryInfo::JSONArrayFromModels(templateCategoryList()), "Failed to convert template category list: ");
}

std::optional<Data> QVCachedTemplateProvider::dataForColorListJSON() const
{
    return prettyJSON(QVTemplateColorInfo::JSONArrayFromModels(templateColorList()), "Failed to convert template color list: ");
}

std::optional<Data> QVCachedTemplateProvider::dataForTemplateXMLWithName(const std::string& name) const
{
    return firstAnswer<Data>(*m_userTemplateProvider, *m_bundledProvider, [&](const QVTemplateProvider& p) { return p.dataForTemplateXMLWithName(name); });
}

std::optional<Data> QVCachedTemplateProvider::dataForPreviewXMLWithName(const std::string& name) const
{
    return firstAnswer<Data>(*m_userTemplateProvider, *m_bundledProvider, [&](const QVTemplateProvider& p) { return p.dataForPreviewXMLWithName(name); });
}

std::optional<Data> QVCachedTemplateProvider::dataForThumbnailWithName(const std::string& name) const
{
    return firstAnswer<Data>(*m_userTemplateProvider, *m_bundledProvider, [&](const QVTemplateProvider& p) { return p.dataForThumbnailWithName(name); });
}

std::optional<Data> QVCachedTemplateProvider::dataForThemeThumbnailWithName(const std::string& name) const
{
    return firstAnswer<Data>(*m_userTemplateProvider, *m_bundledProvider,
        [&](const QVTemplateProvider& p) { return p.dataForThemeThumbnailWithName(name); });
}

std::optional<Data> QVCachedTemplateProvider::dataForAssetURL(const URL& assetURL) const
{
    return firstAnswer<Data>(*m_userTemplateProvider, *m_bundledProvider, [&](const QVTemplateProvider& p) { return p.dataForAssetURL(assetURL); });
}

std::optional<std::string> QVCachedTemplateProvider::localURLForAssetURL(const URL& assetURL) const
{
    return firstAnswer<std::string>(*m_userTemplateProvider, *m_bundledProvider,
        [&](const QVTemplateProvider& p) { return p.localURLForAssetURL(assetURL); });
}
