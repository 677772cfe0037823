/*
 * Moves a document's Flash videos to new entities by one of two routes: "flv" videos go through
 * the media uploader, "f4v" videos merely get a longer name. Both routes hand `migrated` an
 * extension and a callback. It parses the XML, selects the matching videos and runs the callback
 * if there are some, and the callback ends in `rewritten`, which swaps old entities for new in the
 * text. Work is deferred until subscription, so the lambdas hold copies of their inputs and shared
 * pointers, not the migrator itself.
 */
#include <app/sync/flash_video_migrator.h>

#include <app/library/kevra_xml_parser_factory.h>

#include <app/foundation/async/continuation.h>
#include <app/foundation/diagnostics/diagnostic_log.h>

#include <platform/base/assert.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

using platform::foundation::PropertyArray;
using platform::foundation::PropertyDictionary;
using platform::foundation::PropertyValue;
using platform::reactive::Signal;
using Entities = std::vector<QVKevraDOMMediaEntity>;

namespace {

// The parser travels with its DOM because `rewritten` later needs the one chosen for the
// descriptor's schema version.
struct Parsed {
    std::shared_ptr<QVKevraXMLParser> parser;
    QVKevraDOM dom;
};

Expected<Parsed> parse(QVKevraXMLParserFactory& factory, const std::string& xml, const QVKevraDescriptor& descriptor)
{
    auto parser = descriptor.xmlSchemaVersion() ? factory.parserForXMLSchemaVersion(descriptor.xmlSchemaVersion()) : nullptr;
    Error parserError;
    // Without a schema version, a matching parser or text, nothing is parsed and `parserError`
    // stays empty, so the error returned below carries no underlying cause.
    auto dom = parser && !xml.empty() ? parser->domFromXMLString(xml, &parserError) : std::nullopt;
    if (!dom) {
        platform::base::ErrorUserInfo info;
        if (!parserError.isEmpty())
            info[platform::base::kUnderlyingErrorKey] = std::make_shared<const Error>(parserError);
        return Error(kQVFlashVideoMigratorErrorDomain, -1, std::move(info));
    }
    return Parsed { parser, std::move(*dom) };
}

// Expects `extension` in lower case without the dot: "Clip.FLV" yields ".FLV", is lowered to
// ".flv" and matches "flv". Just the last suffix counts, so "a.f4v.m4v" is not an "f4v" video.
// Entities without a local name are skipped, which lets callers dereference it.
Entities videosWithExtension(const QVKevraDOM& dom, const std::string& extension)
{
    Entities picked;
    for (const auto& entity : dom.containedMediaEntities()) {
        if (entity.kind() != QVKevraDOMMediaEntityTypeVideo || !entity.localName())
            continue;
        auto own = std::filesystem::path(*entity.localName()).extension().string();
        // `std::tolower` is undefined for negative values, hence the `unsigned char` parameter for
        // non-ASCII bytes.
        std::transform(own.begin(), own.end(), own.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (own == "." + extension)
            picked.push_back(entity);
    }
    return picked;
}

Signal<QVMigratedKevraXML> rewritten(const QVSyncKevraXMLHandler& handler, QVKevraXMLParser& parser, const std::string& xml,
    const Entities& outdated, const Entities& replacements)
{
    std::string hash;
    Error error;
    auto text = handler.updateXMLByReplacingOutdatedMediaEntities(outdated, replacements, xml, parser, &hash, &error);
    // The failure carries the replacements as "input", so the entities already uploaded or renamed
    // can still be read from the error.
    if (!text)
        return Signal<QVMigratedKevraXML>::error(
            Error(QVContinuationErrorDomain, -1, { { "input", std::any(replacements) }, { "nestedError", std::make_shared<const Error>(error) } }));
    return Signal<QVMigratedKevraXML>::just(QVMigratedKevraXML { std::move(*text), std::move(hash), replacements });
}

} // namespace

QVFlashVideoMigrator::QVFlashVideoMigrator(std::shared_ptr<QVMediaUploaderProtocol> mediaUploader,
    std::shared_ptr<QVKevraXMLParserFactory> parserFactory, std::shared_ptr<const QVSyncKevraXMLHandler> syncKevraXMLHandler)
    : m_mediaUploader(std::move(mediaUploader))
    , m_parserFactory(std::move(parserFactory))
    , m_syncKevraXMLHandler(std::move(syncKevraXMLHandler))
{
    // The members are checked because the parameters have been moved from by now.
    KEVRA_ASSERT(m_mediaUploader, "aMediaUploader");
    KEVRA_ASSERT(m_parserFactory, "aParserFactory");
    KEVRA_ASSERT(m_syncKevraXMLHandler, "aSyncKevraXMLHandler");
}

Signal<QVMigratedKevraXML> QVFlashVideoMigrator::updateXMLByConvertingFlashVideoEntitiesInKevraWithDescriptor(const std::string& xml,
    const QVKevraDescriptor& descriptor, QVMediaUploaderProtocol::StoreBlock willStore) const
{
    auto uploader = m_mediaUploader;
    auto handler = m_syncKevraXMLHandler;
    return migrated(xml, descriptor, "flv", [=](const std::shared_ptr<QVKevraXMLParser>& parser, const Entities& selected) {
        // Checked here, not on entry, so a document with no matching video needs no storage ID.
        KEVRA_ASSERT(descriptor.storageID(), "descriptor.storageID");
        return uploader
            ->uploadMediaFilesForEntitiesTellingStores(
                selected, *descriptor.storageID(), kQVMediaUploaderDefaultPollingInterval, true, nullptr, willStore)
            .catchError([selected, oid = descriptor.oid().value_or("")](const Error& error) {
                // This handler sits before `flattenMap`, so it logs upload failures but not those
                // of the XML rewrite.
                PropertyArray urls;
                for (const auto& entity : selected)
                    urls.push_back(PropertyValue(entity.localName().value_or(entity.resourceURLString().value_or(""))));
                logError("Flash video conversion failed.", { QVKevraLogTagCrashReport, QVKevraLogTagInvestigate },
                    { { KevraLogUserInfoKey::error, error },
                        { KevraLogUserInfoKey::additionalInfo, PropertyValue(PropertyDictionary { { "oid", PropertyValue(oid) }, { "urls", PropertyValue(urls) } }) } });
                return Signal<Entities>::error(error);
            })
            .flattenMap([handler, parser, xml, selected](const Entities& copies) { return rewritten(*handler, *parser, xml, selected, copies); });
    });
}

Signal<QVMigratedKevraXML> QVFlashVideoMigrator::updateXMLByRenamingF4VEntitiesInKevraWithDescriptor(const std::string& xml,
    const QVKevraDescriptor& descriptor) const
{
    auto handler = m_syncKevraXMLHandler;
    return migrated(xml, descriptor, "f4v", [=](const std::shared_ptr<QVKevraXMLParser>& parser, const Entities& selected) {
        Entities renamed;
        // Taken by value: `selected` must keep the old names, as it is passed on as the outdated
        // side.
        for (auto copy : selected) {
            // "clip.f4v" becomes "clip.f4v.m4v", whose last suffix is ".m4v", so a second run does
            // not pick it again.
            copy.setLocalName(*copy.localName() + ".m4v");
            if (copy.resourceURLString())
                copy.setResourceURLString(*copy.resourceURLString() + ".m4v");
            renamed.push_back(std::move(copy));
        }
        return rewritten(*handler, *parser, xml, selected, renamed);
    });
}

Signal<QVMigratedKevraXML> QVFlashVideoMigrator::migrated(const std::string& xml, const QVKevraDescriptor& descriptor, std::string extension,
    Migration migration) const
{
    auto factory = m_parserFactory;
    // Each subscription parses and migrates anew.
    return Signal<QVMigratedKevraXML>::defer([=]() -> Signal<QVMigratedKevraXML> {
        auto parsed = parse(*factory, xml, descriptor);
        if (!parsed)
            return Signal<QVMigratedKevraXML>::error(parsed.error());
        auto selected = videosWithExtension(parsed->dom, extension);
        // With nothing to convert, the text comes back unchanged with the DOM's checksum, or an
        // empty one if it has none; `migration` therefore never receives an empty list.
        if (selected.empty())
            return Signal<QVMigratedKevraXML>::just(QVMigratedKevraXML { xml, parsed->dom.checksum().value_or(""), {} });
        return migration(parsed->parser, selected);
    });
}
