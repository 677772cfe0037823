/*
 * Keeps the current user's template cache on disk: the template list, the XML and image files, and
 * a map from asset addresses to local files. Lists are read from disk on each call, while the map
 * stays in memory under a lock and is reloaded when the user's cache folder changes. XML is saved
 * in two steps, staged beside its target and then committed. A saved list takes its categories and
 * colours from the temporary bundle, so storeTemporaryJSONForTemplateBundle has to run before the
 * methods that save a list.
 */
#include <app/offline/templates/user_template_provider.h>

#include <app/offline/templates/template_service.h>

#include <app/foundation/diagnostics/diagnostic_log.h>

#include <platform/base/assert.h>
#include <platform/foundation/files.h>

namespace pf = platform::foundation;
using platform::reactive::Signal;

namespace {

constexpr const char* kTemplateListFile = "templates_bundle.json";
constexpr const char* kTemporaryListFile = "temporary_templates_bundle.json";
constexpr const char* kResourceMapFile = "ResourceMap.json";

// Where no user folder is known, nothing can be written.
Error noCacheRoot()
{
    return Error(kQVTemplateErrorDomain, QVTemplateErrorDataWrite, { { "reason", std::string("no template cache folder") } });
}

} // namespace

// m_pathMapper is built from the member because the pathLocator parameter has been moved from by
// then, so m_pathLocator must stay declared before it.
QVUserTemplateProvider::QVUserTemplateProvider(std::shared_ptr<const QVPathLocatorProtocol> pathLocator,
    std::shared_ptr<const QVTemplateResourceReader> resourceReader, std::shared_ptr<QVTemplateResourceWriter> resourceWriter,
    QVMediaAddressSettings mediaSettings)
    : m_pathLocator(std::move(pathLocator))
    , m_resourceReader(std::move(resourceReader))
    , m_resourceWriter(std::move(resourceWriter))
    , m_mediaSettings(std::move(mediaSettings))
    , m_pathMapper(m_pathLocator)
{
    KEVRA_ASSERT(m_resourceReader, "resourceReader");
    KEVRA_ASSERT(m_resourceWriter, "resourceWriter");
    std::lock_guard guard(m_resourceMapLock);
    m_resourceMapPath = fileUnderRoot(kResourceMapFile);
    m_resourceMap = loadResourceMap(m_resourceMapPath);
}

// Asks the locator on each call instead of keeping the answer, since the folder depends on the
// current user and can change while this object lives.
std::optional<std::filesystem::path> QVUserTemplateProvider::cacheRoot() const
{
    auto url = m_pathLocator->templateCacheRootFolderURLForCurrentUser();
    if (!url)
        return std::nullopt;
    return std::filesystem::path(url->path());
}

std::optional<std::filesystem::path> QVUserTemplateProvider::fileUnderRoot(const std::string& name) const
{
    auto root = cacheRoot();
    if (!root)
        return std::nullopt;
    return *root / name;
}

// An unknown folder, a missing file and a malformed file all give an empty object, so the list
// getters that use it report no failure.
Json::Value QVUserTemplateProvider::cachedBundleObject() const
{
    auto path = fileUnderRoot(kTemplateListFile);
    return path ? m_resourceReader->JSONDictionaryWithContentsOfFile(*path) : Json::Value(Json::objectValue);
}

std::vector<QVTemplateInfo> QVUserTemplateProvider::templateList() const
{
    return qv_templatesOfBundleObject(cachedBundleObject());
}

std::vector<QVTemplateCategoryInfo> QVUserTemplateProvider::templateCategoryList() const
{
    return qv_categoriesOfBundleObject(cachedBundleObject());
}

std::vector<QVTemplateColorInfo> QVUserTemplateProvider::templateColorList() const
{
    return qv_colorsOfBundleObject(cachedBundleObject());
}

std::optional<Data> QVUserTemplateProvider::dataForTemplateListJSON() const
{
    auto path = fileUnderRoot(kTemplateListFile);
    return path ? m_resourceReader->dataWithContentsOfFile(*path) : std::nullopt;
}

// A name without a URL gives the same nullopt as a file that can't be read.
std::optional<Data> QVUserTemplateProvider::dataAt(const std::optional<URL>& url) const
{
    if (!url)
        return std::nullopt;
    return m_resourceReader->dataWithContentsOfFile(url->path());
}

std::optional<Data> QVUserTemplateProvider::dataForTemplateXMLWithName(const std::string& name) const
{
    return dataAt(m_pathMapper.URLForContentWithName(name));
}

std::optional<Data> QVUserTemplateProvider::dataForPreviewXMLWithName(const std::string& name) const
{
    return dataAt(m_pathMapper.URLForPreviewWithName(name));
}

std::optional<Data> QVUserTemplateProvider::dataForThumbnailWithName(const std::string& name) const
{
    return dataAt(m_pathMapper.URLForThumbnailWithName(name));
}

std::optional<Data> QVUserTemplateProvider::dataForThemeThumbnailWithName(const std::string& name) const
{
    return dataAt(m_pathMapper.URLForThemeThumbnailWithName(name));
}

// The map is empty when there is no path or the JSON doesn't convert to models. Items without a
// remote URL are skipped because they have no key, and of items that share a key the last one
// wins.
QVUserTemplateProvider::ResourceMap QVUserTemplateProvider::loadResourceMap(const std::optional<std::filesystem::path>& mapPath) const
{
    ResourceMap map;
    if (!mapPath)
        return map;
    auto items = QVResourceMapItem::modelsFromJSONArray(m_resourceReader->JSONArrayWithContentsOfFile(*mapPath));
    if (!items)
        return map;
    for (auto& item : *items) {
        // Reading remoteURL beside std::move(item) is fine: std::move is only a cast, and the item
        // is moved inside insert_or_assign, after the key has been made.
        if (item.remoteURL())
            map.insert_or_assign(qv_templateAssetMapKey(*item.remoteURL(), m_mediaSettings), std::move(item));
    }
    return map;
}

// Call this with m_resourceMapLock held, and use the returned reference only while holding it.
// Repeated calls for the same folder don't read the disk, so a change made to the map file by
// other code goes unnoticed.
const QVUserTemplateProvider::ResourceMap& QVUserTemplateProvider::currentResourceMap() const
{
    auto path = fileUnderRoot(kResourceMapFile);
    // These are optionals, so gaining or losing the folder counts as a change too. Without a
    // folder the map becomes empty.
    if (path != m_resourceMapPath) {
        m_resourceMapPath = path;
        m_resourceMap = loadResourceMap(path);
    }
    return m_resourceMap;
}

// The looked-up address goes through the same key function and settings as the stored ones. Two
// addresses match when their keys are equal, even if their text differs.
std::optional<std::string> QVUserTemplateProvider::localURLForAssetURL(const URL& assetURL) const
{
    std::lock_guard guard(m_resourceMapLock);
    const auto& map = currentResourceMap();
    auto it = map.find(qv_templateAssetMapKey(assetURL, m_mediaSettings));
    if (it == map.end())
        return std::nullopt;
    return it->second.localPath();
}

std::optional<Data> QVUserTemplateProvider::dataForAssetURL(const URL& assetURL) const
{
    // localURLForAssetURL takes this lock again on the same thread, so the lock must be of a kind
    // that allows re-entry. Holding it through the read keeps deleteCachedTemplates from removing
    // the file between lookup and read.
    std::lock_guard guard(m_resourceMapLock);
    auto path = localURLForAssetURL(assetURL);
    if (!path)
        return std::nullopt;
    return m_resourceReader->dataWithContentsOfFile(*path);
}

Error QVUserTemplateProvider::writeError(long code, const QVResourceInfo& resource, const std::optional<Error>& underlying) const
{
    return Error(kQVTemplateErrorDomain, code, QVTemplateErrors::userInfoWithResourceInfo(resource, underlying));
}

// First step of saving XML. For a local path a.xml the text goes to a.xml.temp, and a.xml keeps
// its old contents until commitXMLResourceInfo is called with the same local path.
Signal<QVResourceInfo> QVUserTemplateProvider::stageXML(const std::string& xml, const QVResourceInfo& resource)
{
    KEVRA_ASSERT(resource.localPath(), "resourceInfo.localPath");
    auto written = m_resourceWriter->writeString(xml, *resource.localPath() + ".temp");
    if (!written)
        return Signal<QVResourceInfo>::error(writeError(QVTemplateErrorXMLWrite, resource, written.error()));
    return Signal<QVResourceInfo>::just(resource);
}

// Second step of saving XML: moves the staged file over the real one, so stageXML must have
// succeeded first.
Signal<QVResourceInfo> QVUserTemplateProvider::commitXMLResourceInfo(const QVResourceInfo& resource)
{
    KEVRA_ASSERT(resource.localPath(), "resourceInfo.localPath");
    auto moved = m_resourceWriter->replaceResource(*resource.localPath(), *resource.localPath() + ".temp");
    if (!moved)
        return Signal<QVResourceInfo>::error(writeError(QVTemplateErrorXMLWrite, resource, moved.error()));
    return Signal<QVResourceInfo>::just(resource);
}

// Writes directly to the local path without staging, so no commit follows.
Signal<QVResourceInfo> QVUserTemplateProvider::saveData(const Data& data, const QVResourceInfo& resource)
{
    KEVRA_ASSERT(resource.localPath(), "resourceInfo.localPath");
    auto written = m_resourceWriter->writeData(data, *resource.localPath());
    if (!written)
        return Signal<QVResourceInfo>::error(Error(kQVTemplateErrorDomain, QVTemplateErrorDataWrite,
            QVTemplateErrors::userInfoWithResourceInfo(resource, std::nullopt)));
    return Signal<QVResourceInfo>::just(resource);
}

bool QVUserTemplateProvider::isResourceAvailable(const QVResourceInfo& resource) const
{
    if (!resource.localPath())
        return false;
    // A file of zero bytes counts as unavailable. isEmpty is looked at only after fileExistsAtPath
    // has returned true and set it.
    bool isEmpty = true;
    return m_resourceReader->fileExistsAtPath(*resource.localPath(), &isEmpty) && !isEmpty;
}

Expected<void> QVUserTemplateProvider::addResourceToMap(const QVResourceInfo& resource)
{
    std::lock_guard guard(m_resourceMapLock);
    // Brings the map and its path in line with the current folder first. Without this, an entry
    // added after a user change would join the former user's map and be written to the former
    // path.
    currentResourceMap();
    // A resource that isn't available or has no remote URL adds nothing, but the map is still
    // written below.
    if (resource.downloadStatus() == QVResourceDownloadStatusAvailable && resource.remoteURL()) {
        if (auto item = QVResourceMapItem::itemWithResourceInfo(resource))
            m_resourceMap.insert_or_assign(qv_templateAssetMapKey(*resource.remoteURL(), m_mediaSettings), std::move(*item));
    }
    // The new entry stays in memory here although the caller gets an error. It is lost once a
    // folder becomes known, because the map is then reloaded from that folder.
    if (!m_resourceMapPath)
        return noCacheRoot();
    // The whole map is rewritten on each call. The lock is held until the write returns, so a
    // parallel call can't overwrite the file with an older map.
    std::vector<QVResourceMapItem> items;
    items.reserve(m_resourceMap.size());
    for (const auto& [key, item] : m_resourceMap)
        items.push_back(item);
    auto json = QVResourceMapItem::JSONArrayFromModels(items);
    if (!json)
        return json.error();
    return m_resourceWriter->writeJSONArray(*json, *m_resourceMapPath);
}

void QVUserTemplateProvider::logTemplateCorruption(const QVTemplateInfo& entry, const std::string& message) const
{
    PropertyDictionary info;
    if (entry.xmlFilename())
        info.emplace("filename", *entry.xmlFilename());
    if (entry.templateKey())
        info.emplace("templateID", *entry.templateKey());
    info.emplace("orgID", entry.organizationID().value_or(0));
    info.emplace("version", entry.version());
    logError(message, { QVKevraLogTagCrashReport, QVKevraLogTagInvestigate }, { { KevraLogUserInfoKey::additionalInfo, PropertyValue(info) } });
}

// Merges finished templates into the saved list. With shouldValidate, a template whose files are
// missing is logged and left out while the rest are still saved; without it all are taken as they
// are.
Expected<void> QVUserTemplateProvider::markTemplatesCompleted(const std::vector<QVTemplateInfo>& templates, bool shouldValidate)
{
    auto current = templateList();
    std::vector<QVTemplateInfo> taken;
    for (const auto& entry : templates) {
        if (shouldValidate) {
            const auto& name = entry.xmlFilename().value_or(std::string());
            auto xml = m_pathMapper.URLForContentWithName(name);
            bool isEmpty = true;
            if (!xml || !m_resourceReader->fileExistsAtPath(xml->path(), &isEmpty) || isEmpty) {
                logTemplateCorruption(entry, "template XML missing when saving template");
                continue;
            }
            // The preview only has to exist, while the XML must also have contents.
            auto preview = m_pathMapper.URLForPreviewWithName(name);
            if (!preview || !m_resourceReader->fileExistsAtPath(preview->path())) {
                logTemplateCorruption(entry, "preview XML missing when saving template");
                continue;
            }
        }
        taken.push_back(entry);
    }
    auto saved = saveTemplates(QVTemplateListMerger::templateListByMergingTemplates(taken, current));
    if (!saved)
        return saved;
    // The others are saved; a template without its files is still a failure to its caller.
    if (taken.size() != templates.size())
        return Error(kQVTemplateErrorDomain, QVTemplateErrorIncompleteTemplates);
    return {};
}

// Rewrites the cached list in the remote order, keeping the cached entries and their versions.
// Cached A1 B1 C1 with remote C2 D1 A1 gives C1 A1: B is dropped because the remote list lacks it,
// and D is skipped because it isn't cached.
Expected<void> QVUserTemplateProvider::updateOrderingOfLocalTemplatesWithRemoteList(const std::vector<QVTemplateInfo>& remote)
{
    auto cached = templateList();
    // With nothing cached there is nothing to reorder, and returning here also avoids needing the
    // temporary bundle.
    if (cached.empty())
        return {};
    std::vector<QVTemplateInfo> ordered;
    QVTemplateInfoSet taken;
    for (const auto& entry : remote) {
        auto it = std::find_if(cached.begin(), cached.end(), [&](const QVTemplateInfo& c) { return c.isEqualToTemplate(entry); });
        // The set stops a template that is repeated in the remote list from being added twice.
        if (it != cached.end() && taken.insert(*it).second)
            ordered.push_back(*it);
    }
    return saveTemplates(ordered);
}

// An unknown folder counts as success, since there is nothing to delete.
Expected<void> QVUserTemplateProvider::deleteCachedTemplates()
{
    auto root = cacheRoot();
    if (!root)
        return {};
    std::lock_guard guard(m_resourceMapLock);
    auto removed = m_resourceWriter->deleteResourcesFolder(*root);
    if (removed) {
        // The files are gone: answering or writing back their paths would point at nothing.
        m_resourceMap.clear();
        // Recording the path together with the emptied map keeps currentResourceMap from seeing a
        // change of folder and loading again.
        m_resourceMapPath = *root / kResourceMapFile;
    }
    return removed;
}

Expected<void> QVUserTemplateProvider::storeTemporaryJSONForTemplateBundle(const QVTemplateBundle& bundle)
{
    auto path = fileUnderRoot(kTemporaryListFile);
    if (!path)
        return noCacheRoot();
    auto json = bundle.JSONDictionary();
    if (!json)
        return json.error();
    return m_resourceWriter->writeJSONDictionary(*json, *path);
}

// A missing or malformed file isn't caught here; it reaches the model as an empty object.
Expected<QVTemplateBundle> QVUserTemplateProvider::readTemporaryTemplateBundle() const
{
    auto path = fileUnderRoot(kTemporaryListFile);
    if (!path)
        return noCacheRoot();
    return QVTemplateBundle::modelFromJSONDictionary(m_resourceReader->JSONDictionaryWithContentsOfFile(*path));
}

Expected<void> QVUserTemplateProvider::saveTemplates(const std::vector<QVTemplateInfo>& templates)
{
    // Only categories and colours are taken from this bundle; its templates are ignored in favour
    // of the argument. An error here returns before the saved list is touched.
    auto temporary = readTemporaryTemplateBundle();
    if (!temporary)
        return temporary.error();
    auto path = fileUnderRoot(kTemplateListFile);
    if (!path)
        return noCacheRoot();
    auto bundle = QVTemplateBundle::initWithTemplates(templates, temporary->categories(), temporary->colors());
    auto json = bundle.JSONDictionary();
    if (!json)
        return json.error();
    return m_resourceWriter->writeJSONDictionary(*json, *path);
}
