/*
 * Reads kevra XML into a DOM and rewrites it so that outdated media entities are replaced by their
 * new counterparts. The pairing is worked out in replacementMap, whose result maps an old entity's
 * local name to the new entity; the parser then applies that map to the XML and returns the
 * content hash.
 */
#include <app/sync/sync_kevra_xml_handler.h>

#include <platform/base/assert.h>

#include <algorithm>
#include <map>

std::optional<QVKevraDOM> QVSyncKevraXMLHandler::getKevraDOMFromXML(std::string_view xml, QVKevraXMLParser& parser, Error* error) const
{
    // Empty input is answered here with its own error code and does not reach the parser. The
    // error pointer may be null.
    if (xml.empty()) {
        if (error)
            *error = Error(kQVKevraXMLParserErrorDomain, kQVKevraXMLEmptyDocumentErrorCode);
        return std::nullopt;
    }
    return parser.domFromXMLString(xml, error);
}

QVKevraDOMMediaEntityMap QVSyncKevraXMLHandler::replacementMap(const std::vector<QVKevraDOMMediaEntity>& outdatedEntities,
    const std::vector<QVKevraDOMMediaEntity>& newEntities)
{
    QVKevraDOMMediaEntityMap map;
    // Holds pointers into outdatedEntities, which stays unchanged for the whole call. With a
    // repeated object ID, emplace keeps the first entity.
    std::map<std::string, const QVKevraDOMMediaEntity*> outdatedByObjectID;
    for (const auto& entity : outdatedEntities)
        if (entity.objectID())
            outdatedByObjectID.emplace(*entity.objectID(), &entity);
    for (const auto& entity : newEntities) {
        if (!entity.objectID())
            continue;
        KEVRA_ASSERT(!entity.isExternalResource(), "!newEntity.isExternalResource");
        auto outdated = outdatedByObjectID.find(*entity.objectID());
        // A new entity with an object ID must have an old one with the same ID and a local name,
        // because that name is the key of the map.
        KEVRA_ASSERT(outdated != outdatedByObjectID.end() && outdated->second->localName(), "oldEntity.localName");
        map[*outdated->second->localName()] = entity;
    }

    auto isLogo = [](const QVKevraDOMMediaEntity& e) { return e.kind() == QVKevraDOMMediaEntityTypeLogo; };
    if (auto oldLogo = std::find_if(outdatedEntities.begin(), outdatedEntities.end(), isLogo); oldLogo != outdatedEntities.end()) {
        auto newLogo = std::find_if(newEntities.begin(), newEntities.end(), isLogo);
        // An old logo demands a new one; a new logo without an old one is ignored.
        KEVRA_ASSERT(newLogo != newEntities.end(), "newLogoEntity");
        if (oldLogo->localName())
            map[*oldLogo->localName()] = *newLogo;
    }

    auto byPosition = [](const std::vector<QVKevraDOMMediaEntity>& entities) {
        std::vector<const QVKevraDOMMediaEntity*> picked;
        for (const auto& e : entities)
            if (!e.objectID() && (e.kind() == QVKevraDOMMediaEntityTypeImage || e.kind() == QVKevraDOMMediaEntityTypeSWF))
                picked.push_back(&e);
        return picked;
    };
    auto oldInOrder = byPosition(outdatedEntities);
    auto newInOrder = byPosition(newEntities);
    // Images and SWFs without an object ID are paired by order, in one shared sequence. Old [a, b,
    // c] and new [x, y] give a→x and b→y, and c stays unmapped. An old entity without a local name
    // still uses up its position, which keeps later pairs aligned.
    for (std::size_t i = 0; i < std::min(oldInOrder.size(), newInOrder.size()); ++i)
        if (oldInOrder[i]->localName())
            map[*oldInOrder[i]->localName()] = *newInOrder[i];
    return map;
}

std::optional<std::string> QVSyncKevraXMLHandler::updateXMLByReplacingOutdatedMediaEntities(const std::vector<QVKevraDOMMediaEntity>& outdatedEntities,
    const std::vector<QVKevraDOMMediaEntity>& newEntities, std::string_view xml, QVKevraXMLParser& parser, std::string* contentHash,
    Error* error) const
{
    auto rewritten = parser.updateXMLWithMediaEntitiesReturningContentHash(xml, replacementMap(outdatedEntities, newEntities), contentHash);
    if (!rewritten && error)
        *error = Error(kQVSyncKevraXMLHandlerErrorDomain, -1);
    return rewritten;
}
