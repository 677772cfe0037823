#pragma once

#include <app/offline/templates/template_path_mapper.h>
#include <app/offline/templates/template_records.h>

#include <app/foundation/async/progress.h>
#include <app/foundation/services/video_thumbnail_url_provider.h>
#include <app/library/kevra_xml_parser.h>

#include <platform/reactive/signal.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QVKevraXMLParserFactory;

// Turns a template into the files to download and registers a progress node for each, so
// that one fraction covers a whole template: first its own XML, preview XML and thumbnail,
// then, from a fetched XML, the media, video stills and fonts it refers to.
class QVTemplateInfoTranslator final {
public:
    // The parser of the template documents' schema ("2").
    using DocumentParserSource = std::function<std::shared_ptr<QVKevraXMLParser>()>;
    static DocumentParserSource documentParserOfFactory(std::shared_ptr<QVKevraXMLParserFactory> factory);

    QVTemplateInfoTranslator(QVTemplatePathMapper remoteMapper, QVTemplatePathMapper localMapper, DocumentParserSource xmlParser,
        std::shared_ptr<const QVVideoThumbnailURLProvider> thumbnailURLProvider);

    // The XML, the preview XML and the thumbnail, in this order. With a registry: the
    // template's node (100 of the root), "<id>-xml" and "<id>-preview" (47 each) with their
    // record (5), and the thumbnail's record (3).
    std::vector<QVResourceInfo> resourceInfosForTemplateInfo(const std::shared_ptr<const QVTemplateInfo>& templateInfo,
        const std::shared_ptr<QVProgressRegistry>& registry) const;

    // The media (and YouTube stills) and fonts an XML refers to, made on subscription. A
    // document that refers to nothing completes its XML's parent node and sends nothing;
    // otherwise "<parent>-assets" (95 of the parent) counts 100 per record sent under it.
    platform::reactive::Signal<QVResourceInfo> getResourcesFromContent(const std::string& xmlContent, const QVResourceInfo& resourceInfo,
        const std::shared_ptr<QVProgressRegistry>& registry) const;

    const QVTemplatePathMapper& remoteMapper() const { return m_remoteMapper; }
    const QVTemplatePathMapper& localMapper() const { return m_localMapper; }

    // A font's record names it by a URL made of its file name alone.
    static std::optional<URL> fontURLForFileName(const std::string& fileName);

private:
    std::vector<QVResourceInfo> referencedResources(const std::string& xmlContent, const QVResourceInfo& resourceInfo) const;

    QVTemplatePathMapper m_remoteMapper;
    QVTemplatePathMapper m_localMapper;
    DocumentParserSource m_xmlParser;
    std::shared_ptr<const QVVideoThumbnailURLProvider> m_thumbnailURLProvider;
};
