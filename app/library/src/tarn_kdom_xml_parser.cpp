/*
 * Runs bundled JavaScript in one shared script context to turn kevra XML into a QVKevraDOM, or to
 * write uploaded media references back into the XML. Both public paths take the context mutex,
 * parse the text with kevraFromXML and hand the resulting script object to a second script
 * function. Reading then copies the script's answer into C++ values and adds a checksum of the
 * source text; updating returns new XML and, on request, a content hash. Results that are not of
 * the expected shape end in nullopt.
 */
#include <app/library/tarn_kdom_xml_parser.h>

#include "kdom_scripts.h"

#include <json/json.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <map>

using platform::foundation::PropertyDictionary;
using platform::foundation::PropertyValue;
using platform::js::Value;

namespace {

// The external flag decides two things: which of the DOM's two media lists an entity joins, and
// which of its fields becomes the local name.
struct AssetKind {
    QVKevraDOMMediaEntityType type;
    bool external;
};

// Keys must match the property names under the script's mediaAssets exactly, slash included;
// assets under a name not in this table are skipped.
const std::map<std::string, AssetKind>& assetKinds()
{
    static const std::map<std::string, AssetKind> kinds {
        { "image", { QVKevraDOMMediaEntityTypeImage, false } },
        { "sound", { QVKevraDOMMediaEntityTypeSound, false } },
        { "logo", { QVKevraDOMMediaEntityTypeLogo, false } },
        { "pdf", { QVKevraDOMMediaEntityTypeConvertedPage, false } },
        { "swf", { QVKevraDOMMediaEntityTypeSWF, false } },
        { "video/video", { QVKevraDOMMediaEntityTypeVideo, false } },
        { "video/youtube", { QVKevraDOMMediaEntityTypeYouTube, true } },
    };
    return kinds;
}

// A script text, or a number written as one; null counts as missing.
std::optional<std::string> assetText(const PropertyDictionary& asset, const char* key)
{
    auto it = asset.find(key);
    if (it == asset.end())
        return std::nullopt;
    if (const std::string* text = it->second.string())
        return *text;
    // An integer 42 becomes "42", so ids sent as numbers and as text compare alike.
    if (const std::int64_t* number = it->second.integer())
        return std::to_string(*number);
    return std::nullopt;
}

// Yields nothing when the field that would name the entity is missing or empty, so an entity in
// the DOM's lists has a non-empty local name. External media is named by its resource id, other
// media by its URL string.
std::optional<QVKevraDOMMediaEntity> entityWithKDOMAsset(const PropertyDictionary& asset, QVKevraDOMMediaEntityType type, bool external)
{
    QVKevraDOMMediaEntity entity(type, assetText(asset, "objectId"), assetText(asset, "onlineAssetId"), assetText(asset, "onlineAssetUrl"), std::nullopt);
    entity.setLocalName(external ? entity.resourceID() : entity.resourceURLString());
    if (!entity.localName() || entity.localName()->empty())
        return std::nullopt;
    return entity;
}

Json::Value kdomAssetWithEntity(const QVKevraDOMMediaEntity& entity)
{
    // Missing values are written as JSON null, so the three keys are present for every entity.
    auto text = [](const std::optional<std::string>& value) { return value ? Json::Value(*value) : Json::Value(Json::nullValue); };
    Json::Value asset(Json::objectValue);
    asset["Url"] = text(entity.resourceURLString());
    asset["ResourceId"] = text(entity.resourceID());
    asset["FileName"] = text(entity.localName());
    return asset;
}

std::string mediaJSON(const QVKevraDOMMediaEntityMap& entities)
{
    Json::Value media(Json::objectValue);
    for (const auto& [reference, entity] : entities)
        media[reference] = kdomAssetWithEntity(entity);
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, media);
}

// Eight lower-case hex digits, padded with zeros: a sum of 0x1a2b gives "00001a2b", and empty text
// gives "00000000". The ninth char holds the terminator.
std::string crc32Text(std::string_view text)
{
    uLong crc = crc32_z(0L, reinterpret_cast<const Bytef*>(text.data()), text.size());
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08lx", static_cast<unsigned long>(crc));
    return digits;
}

// None for undefined and null, whose string forms name no value.
std::optional<std::string> stringForm(const std::optional<Value>& value)
{
    if (!value || value->isUndefined() || value->isNull())
        return std::nullopt;
    return value->toString();
}

} // namespace

// The bundle must not be null; it is read only here, and the loaded context then serves every
// later call.
QVTarnKDOMXMLParser::QVTarnKDOMXMLParser(std::shared_ptr<platform::foundation::Bundle> bundle)
{
    std::lock_guard guard(m_contextMutex);
    loadKDOMScript(m_context, *bundle, "kdom-converter-app.js");
    loadKDOMScript(m_context, *bundle, "kdom-parser.js");
}

QVTarnKDOMXMLParser::~QVTarnKDOMXMLParser() = default;

// The caller must hold m_contextMutex, and keep it while using the returned value. A returned
// value may still not be an object.
std::optional<Value> QVTarnKDOMXMLParser::kevraFromXML(std::string_view xmlString)
{
    // Each call reports its own failure, not one an earlier document left behind.
    m_context.clearException();
    auto parsed = m_context.callFunction("parseXmlToKevraDom", { m_context.makeString(xmlString) });
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    return parsed->property("kevra");
}

std::optional<QVKevraDOM> QVTarnKDOMXMLParser::domFromXMLString(std::string_view xmlString, Error* error)
{
    std::lock_guard guard(m_contextMutex);
    std::optional<Value> info;
    if (auto kevra = kevraFromXML(xmlString))
        info = m_context.callFunction("getKevraInfo", { *kevra });
    // A failed parse leaves info empty, so it shares this exit with a failed getKevraInfo. The
    // error is built while the lock is still held.
    if (!info || !info->isObject()) {
        if (error)
            *error = kdomScriptError(m_context, kQVKevraXMLParserErrorDomain);
        return std::nullopt;
    }
    QVKevraDOM dom = parseDOMFromJSKevraInfo(*info);
    // Taken over the XML as passed in, so even a change of whitespace alters it.
    dom.setChecksum(crc32Text(xmlString));
    return dom;
}

QVKevraDOM QVTarnKDOMXMLParser::parseDOMFromJSKevraInfo(const Value& info) const
{
    QVKevraDOM dom;
    std::vector<std::string> fonts;
    if (auto list = info.property("fonts")) {
        for (const Value& font : list->elements()) {
            if (auto name = stringForm(font))
                fonts.push_back(*name);
        }
    }
    dom.setFontFileNames(std::move(fonts));
    // A missing property reads as false.
    auto flag = [&](const char* name) {
        auto value = info.property(name);
        return value && value->toBoolean();
    };
    dom.setHasBackgroundAudio(flag("hasBackgroundSound"));
    dom.setHasVoiceOver(flag("hasVoiceOver"));
    dom.setBrioContentHash(stringForm(info.property("brioContentHash")));

    std::vector<QVKevraDOMMediaEntity> contained;
    std::vector<QVKevraDOMMediaEntity> external;
    auto assets = info.property("mediaAssets");
    for (const std::string& name : assets ? assets->propertyNames() : std::vector<std::string>()) {
        auto kind = assetKinds().find(name);
        if (kind == assetKinds().end())
            continue;
        auto& list = kind->second.external ? external : contained;
        for (const Value& element : assets->property(name)->elements()) {
            PropertyValue asset = element.toPropertyValue();
            const PropertyDictionary* fields = asset.dictionary();
            if (!fields)
                continue;
            // Every kind but converted pages gives at most one entity per asset.
            if (kind->second.type != QVKevraDOMMediaEntityTypeConvertedPage) {
                if (auto entity = entityWithKDOMAsset(*fields, kind->second.type, kind->second.external))
                    list.push_back(std::move(*entity));
                continue;
            }
            auto pages = fields->find("pageNumbers");
            if (pages == fields->end() || !pages->second.array())
                continue;
            // One asset fans out into an entity per page: pageNumbers [1, 2, 3] gives three that
            // differ only in page. An empty list gives none.
            for (const PropertyValue& page : *pages->second.array()) {
                auto entity = entityWithKDOMAsset(*fields, kind->second.type, false);
                if (!entity)
                    continue;
                // Fractions are cut toward zero, so 2.9 becomes 2; an entry that is not a number
                // becomes page 0.
                entity->setPage(page.number() ? static_cast<std::int64_t>(std::trunc(*page.number())) : 0);
                list.push_back(std::move(*entity));
            }
        }
    }
    dom.setContainedMediaEntities(std::move(contained));
    dom.setExternalMediaEntities(std::move(external));
    return dom;
}

std::optional<std::string> QVTarnKDOMXMLParser::updateXMLWithMediaEntitiesReturningContentHash(std::string_view xmlString,
    const QVKevraDOMMediaEntityMap& mediaEntities, std::string* contentHash)
{
    std::lock_guard guard(m_contextMutex);
    auto kevra = kevraFromXML(xmlString);
    if (!kevra || !kevra->isObject())
        return std::nullopt;
    auto result = m_context.callFunction("updateUploadedMediaEntities", { *kevra, m_context.makeString(mediaJSON(mediaEntities)) });
    if (!result || !result->isObject())
        return std::nullopt;
    auto xml = stringForm(result->property("xml"));
    if (!xml)
        return std::nullopt;
    // Written only once the XML is known to exist. On failure, or when the script gives no hash,
    // the caller's string keeps its old content.
    if (contentHash) {
        if (auto hash = stringForm(result->property("contentHash")))
            *contentHash = *hash;
    }
    return xml;
}
