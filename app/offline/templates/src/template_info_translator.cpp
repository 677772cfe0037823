/*
 * Turns a template into the records of the files to download, and downloaded XML into the records
 * of the media, YouTube stills and fonts it refers to. resourceInfosForTemplateInfo comes first:
 * it makes the XML, preview and thumbnail records and hangs their nodes in the progress tree.
 * getResourcesFromContent then takes one of those XML records with its text and adds an assets
 * node beside it. Both need the same registry, since the second finds its place by looking up the
 * parent of the record's ID.
 */
#include <app/offline/templates/template_info_translator.h>

#include <app/foundation/values/url_helpers.h>
#include <app/library/kevra_dom_media_entity.h>
#include <app/library/kevra_xml_parser_factory.h>

#include <platform/base/assert.h>

using platform::reactive::Signal;

namespace {

constexpr std::int64_t kTemplateUnits = 100;
// The XML and the preview each take 47 of their template's 100 units and the thumbnail takes 3.
constexpr std::int64_t kXMLNodeWeight = 47;
constexpr std::int64_t kXMLRecordWeight = 5;
constexpr std::int64_t kThumbnailWeight = 3;
// Together with kXMLRecordWeight this fills an XML node: 5 for the file itself and 95 for what it
// refers to. With four assets, each is worth a quarter of 95% of 47, about 11.2 of the template's
// 100 units.
constexpr std::int64_t kAssetsNodeWeight = 95;
constexpr std::int64_t kAssetRecordUnits = 100;

// Keeps a missing URL a missing path, so the record doesn't end up with an empty one.
std::optional<std::string> localPathOf(const std::optional<URL>& url)
{
    if (!url)
        return std::nullopt;
    return url->path();
}

} // namespace

QVTemplateInfoTranslator::DocumentParserSource QVTemplateInfoTranslator::documentParserOfFactory(std::shared_ptr<QVKevraXMLParserFactory> factory)
{
    KEVRA_ASSERT(factory, "xmlParserFactory");
    // The function shares ownership of the factory and asks it for a parser on every call, always
    // for schema version 2.
    return [factory] { return factory->parserForXMLSchemaVersion(std::string("2")); };
}

QVTemplateInfoTranslator::QVTemplateInfoTranslator(QVTemplatePathMapper remoteMapper, QVTemplatePathMapper localMapper,
    DocumentParserSource xmlParser, std::shared_ptr<const QVVideoThumbnailURLProvider> thumbnailURLProvider)
    : m_remoteMapper(std::move(remoteMapper))
    , m_localMapper(std::move(localMapper))
    , m_xmlParser(std::move(xmlParser))
    , m_thumbnailURLProvider(std::move(thumbnailURLProvider))
{
    KEVRA_ASSERT(m_xmlParser, "xmlParserFactory");
    KEVRA_ASSERT(m_thumbnailURLProvider, "thumbnailURLProvider");
}

std::optional<URL> QVTemplateInfoTranslator::fontURLForFileName(const std::string& fileName)
{
    if (fileName.empty())
        return std::nullopt;
    // The address is the encoded file name alone, without host or folder. Encoding comes before
    // parsing so that characters with a meaning in URLs stay part of the name.
    auto url = URL::parse(QVEncodedURIComponentStringFromString(fileName));
    if (!url)
        return std::nullopt;
    return *url;
}

std::vector<QVResourceInfo> QVTemplateInfoTranslator::resourceInfosForTemplateInfo(const std::shared_ptr<const QVTemplateInfo>& templateInfo,
    const std::shared_ptr<QVProgressRegistry>& registry) const
{
    KEVRA_ASSERT(templateInfo, "templateInfo");
    const std::string& id = templateInfo->objectID();
    // A template without a file name still gets its records, with the mappers asked for an empty
    // name.
    const std::string xmlName = templateInfo->xmlFilename().value_or(std::string());
    const std::string thumbnailName = templateInfo->thumbnailFilename().value_or(std::string());

    QVResourceInfo xml({ .remoteURL = m_remoteMapper.URLForContentWithName(xmlName),
        .localPath = localPathOf(m_localMapper.URLForContentWithName(xmlName)),
        .resourceType = QVResourceTypeXML,
        .templateInfo = templateInfo });
    // The preview shares the XML's file name; only the mapper's method, and so the address,
    // differs.
    QVResourceInfo preview({ .remoteURL = m_remoteMapper.URLForPreviewWithName(xmlName),
        .localPath = localPathOf(m_localMapper.URLForPreviewWithName(xmlName)),
        .resourceType = QVResourceTypeXML,
        .templateInfo = templateInfo });
    QVResourceInfo thumbnail({ .remoteURL = m_remoteMapper.URLForThumbnailWithName(thumbnailName),
        .localPath = localPathOf(m_localMapper.URLForThumbnailWithName(thumbnailName)),
        .resourceType = QVResourceTypeThumbnail,
        .templateInfo = templateInfo });

    // Parents are added before their children, because a child names its parent by ID. For a
    // template with ID "t1" the tree is t1, then t1-xml and t1-preview with one record each, and
    // the thumbnail directly under t1.
    if (registry) {
        registry->addProgressToRootProgressWithIDOwnTotalCountWithContributionUnitCount(id, kTemplateUnits, kTemplateUnits);
        registry->addProgressWithIDOwnTotalCountToParentWithIDWithContributionUnitCount(id + "-xml", kTemplateUnits, id, kXMLNodeWeight);
        registry->addIndeterminateProgressWithIDToParentWithIDWithContributionUnitCount(xml.objectID(), id + "-xml", kXMLRecordWeight);
        registry->addProgressWithIDOwnTotalCountToParentWithIDWithContributionUnitCount(id + "-preview", kTemplateUnits, id, kXMLNodeWeight);
        registry->addIndeterminateProgressWithIDToParentWithIDWithContributionUnitCount(preview.objectID(), id + "-preview", kXMLRecordWeight);
        registry->addIndeterminateProgressWithIDToParentWithIDWithContributionUnitCount(thumbnail.objectID(), id, kThumbnailWeight);
    }
    // Moved only now, as the registration above still reads the records' IDs.
    return { std::move(xml), std::move(preview), std::move(thumbnail) };
}

std::vector<QVResourceInfo> QVTemplateInfoTranslator::referencedResources(const std::string& xmlContent, const QVResourceInfo& resourceInfo) const
{
    std::vector<QVResourceInfo> records;
    auto parser = m_xmlParser();
    std::optional<QVKevraDOM> dom = parser ? parser->domFromXMLString(xmlContent) : std::nullopt;
    // No parser or XML that doesn't parse gives no records, which getResourcesFromContent treats
    // like a template without assets.
    if (!dom)
        return records;

    auto asset = [&](const URL& url) {
        records.emplace_back(QVResourceInfo::Fields { .remoteURL = url,
            .localPath = localPathOf(m_localMapper.URLForAssetWithRemoteURL(url)),
            .resourceType = QVResourceTypeAsset,
            .templateInfo = resourceInfo.templateInfo() });
    };
    for (const auto& url : dom->mediaURLs())
        asset(url);
    for (const auto& entity : dom->mediaEntities()) {
        // Only YouTube entities with an ID have a still to look up; the others add nothing here.
        if (entity.kind() != QVKevraDOMMediaEntityTypeYouTube || !entity.resourceID() || entity.resourceID()->empty())
            continue;
        // The still's address is awaited on the spot, so a slow provider holds up the whole call.
        // An entity for which none arrives is left out.
        auto still = m_thumbnailURLProvider->thumbnailURLForYouTubeVideoWithID(*entity.resourceID()).first();
        if (still)
            asset(*still);
    }
    for (const auto& fontName : dom->fontFileNames()) {
        auto url = fontURLForFileName(fontName);
        if (!url)
            continue;
        // Fonts get no local path, unlike the assets above.
        records.emplace_back(QVResourceInfo::Fields { .remoteURL = *url, .resourceType = QVResourceTypeFont, .templateInfo = resourceInfo.templateInfo() });
    }
    return records;
}

Signal<QVResourceInfo> QVTemplateInfoTranslator::getResourcesFromContent(const std::string& xmlContent, const QVResourceInfo& resourceInfo,
    const std::shared_ptr<QVProgressRegistry>& registry) const
{
    // Parsing happens during the call. Only the progress nodes and the sending of records wait for
    // a subscription, and both are repeated for each one.
    auto records = xmlContent.empty() ? std::vector<QVResourceInfo>() : referencedResources(xmlContent, resourceInfo);
    return Signal<QVResourceInfo>::defer([records = std::move(records), resourceInfo, registry] {
        if (records.empty()) {
            // Without an assets node nothing would ever fill the parent's other 95 units, so the
            // parent is completed directly.
            if (registry)
                registry->completeParentOfProgressWithID(resourceInfo.objectID());
            return Signal<QVResourceInfo>::empty();
        }
        if (registry) {
            // The node counts exactly the records placed under it, fonts included, so it
            // completes when the last of them does.
            auto parentID = registry->parentIDForID(resourceInfo.objectID());
            // For the record under "t1-xml" this gives "t1-xml-assets", which keeps the XML's
            // assets apart from the preview's. Three records make a total of 300 units, 100 for
            // each.
            auto assetsID = parentID + "-assets";
            registry->addProgressWithIDOwnTotalCountToParentWithIDWithContributionUnitCount(assetsID,
                kAssetRecordUnits * static_cast<std::int64_t>(records.size()), parentID, kAssetsNodeWeight);
            for (const auto& record : records)
                registry->addIndeterminateProgressWithIDToParentWithIDWithContributionUnitCount(record.objectID(), assetsID, kAssetRecordUnits);
        }
        return Signal<QVResourceInfo>::sequence(records);
    });
}
