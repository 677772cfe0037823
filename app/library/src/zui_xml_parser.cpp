#include <app/library/zui_xml_parser.h>

#include <app/foundation/values/text_helpers.h>
#include <app/foundation/values/validator.h>

#include <platform/foundation/crypto.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// The parts of a zooming document that are read or rewritten; relative queries start at
// the element named beside them.
struct Queries final {
    pugi::xpath_query root { "/zuikevra" };
    pugi::xpath_query hash { "/zuikevra/hash" };
    pugi::xpath_query voiceOverTracks { "/zuikevra/path/s/playTrack" };
    pugi::xpath_query syncOID { "oid/text()" };          // in the sync block
    pugi::xpath_query syncTitle { "title/text()" };      // in the sync block
    pugi::xpath_query syncHash { "hash/text()" };        // in the sync block
    pugi::xpath_query sourceTexts { "source/text()" };   // in an object
    pugi::xpath_query sourceURL { "source/url/text()" }; // in an object
    pugi::xpath_query resourceID { "resource/id/text()" };   // in an object
    pugi::xpath_query resourceURL { "resource/url/text()" }; // in an object
};

// Compiled once; evaluating a compiled query is safe from several threads.
const Queries& queries()
{
    static const Queries compiled;
    return compiled;
}

// Beyond the reader's own status codes.
constexpr long kNestingTooDeepErrorCode = -100;

constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_declaration | pugi::parse_doctype | pugi::parse_comments
    | pugi::parse_pi | pugi::parse_ws_pcdata;

// The string value of a node: an element's is all the text it contains, found without
// recursion.
std::string stringValue(const pugi::xpath_node& found)
{
    if (found.attribute())
        return found.attribute().value();
    pugi::xml_node node = found.node();
    if (node.type() != pugi::node_element && node.type() != pugi::node_document)
        return node.value();
    std::string text;
    pugi::xml_node current = node.first_child();
    while (current) {
        if (current.type() == pugi::node_pcdata || current.type() == pugi::node_cdata)
            text += current.value();
        if (current.first_child()) {
            current = current.first_child();
            continue;
        }
        while (current && current != node && !current.next_sibling())
            current = current.parent();
        if (!current || current == node)
            break;
        current = current.next_sibling();
    }
    return text;
}

bool isASCIIVisible(char c) { return static_cast<unsigned char>(c) < 0x80 && !std::isspace(static_cast<unsigned char>(c)); }

// qv_trim, without its round trip through UTF-16 for the common text that has nothing to trim.
std::string trimmed(std::string_view text)
{
    if (!text.empty() && isASCIIVisible(text.front()) && isASCIIVisible(text.back()))
        return std::string(text);
    return qv_trim(text);
}

std::optional<std::string> firstText(const pugi::xpath_query& query, const pugi::xml_node& context)
{
    pugi::xpath_node_set found = query.evaluate_node_set(context);
    if (found.empty())
        return std::nullopt;
    return stringValue(found.first());
}

std::optional<std::string> firstTrimmedText(const pugi::xpath_query& query, const pugi::xml_node& context)
{
    auto text = firstText(query, context);
    if (!text)
        return std::nullopt;
    return trimmed(*text);
}

std::optional<std::string> trimmedAttribute(const pugi::xml_node& node, const char* name)
{
    pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute)
        return std::nullopt;
    return trimmed(attribute.value());
}

std::vector<pugi::xml_node> elementsOf(const pugi::xpath_query& query, const pugi::xml_node& context)
{
    std::vector<pugi::xml_node> elements;
    for (const auto& found : query.evaluate_node_set(context)) {
        if (found.node().type() == pugi::node_element)
            elements.push_back(found.node());
    }
    return elements;
}

// The elements a document's media live in, in document order, as the queries
// "//object[@type='image' or @type='video']", "//object[@type='youtube' or @type='vimeo']",
// "//sound/t" and "//style" would find them; gathered in one walk, since each of those
// queries walks the whole document and large documents hold tens of thousands of elements.
struct MediaElements {
    std::vector<pugi::xml_node> visualObjects;
    std::vector<pugi::xml_node> externalObjects;
    std::vector<pugi::xml_node> tracks;
    std::vector<pugi::xml_node> styles;
};

// Names are compared without measuring them first: nearly every element differs from the
// names looked for at its first character.
bool named(const char* name, const char* wanted) { return name[0] == wanted[0] && std::strcmp(name, wanted) == 0; }

// What the document element "zuikevra" says of the whole document, as the queries
// "/zuikevra/hash", "/zuikevra/new-kevra", "/zuikevra/sound/@bgTrackId",
// "/zuikevra/path/s/playTrack" and "/zuikevra/sync" would find it, from its children as the
// media walk passes them (one per object in a large document) instead of one pass per query.
struct TopLevel {
    pugi::xml_node hash;
    pugi::xml_node sync;
    bool isStub = false;
    bool hasBackgroundAudio = false;
    bool hasVoiceOver = false;
};

bool hasChildElementNamed(const pugi::xml_node& node, std::string_view name, std::string_view grandchild = {})
{
    for (pugi::xml_node child : node.children())
        if (child.type() == pugi::node_element && name == child.name() && (grandchild.empty() || hasChildElementNamed(child, grandchild)))
            return true;
    return false;
}

// One element child of the document element, other than an object.
void noteTopLevelChild(TopLevel& found, const pugi::xml_node& child, std::string_view name)
{
    if (name == "hash" && !found.hash)
        found.hash = child;
    else if (name == "sync" && !found.sync)
        found.sync = child;
    else if (name == "new-kevra")
        found.isStub = true;
    else if (name == "sound" && child.attribute("bgTrackId"))
        found.hasBackgroundAudio = true;
    else if (name == "path" && hasChildElementNamed(child, "s", "playTrack"))
        found.hasVoiceOver = true;
}

// Which of the two kinds of media an object's type attributes name, in one pass over them.
struct TypeMatch {
    bool visual = false;
    bool external = false;
};

TypeMatch objectTypeOf(const pugi::xml_node& node)
{
    TypeMatch match;
    for (pugi::xml_attribute attribute = node.first_attribute(); attribute; attribute = attribute.next_attribute()) {
        if (!named(attribute.name(), "type"))
            continue;
        const char* value = attribute.value();
        match.visual = match.visual || named(value, "image") || named(value, "video");
        match.external = match.external || named(value, "youtube") || named(value, "vimeo");
    }
    return match;
}

// One walk through pugixml's own traversal (a virtual call a node instead of several calls
// into the library to step between nodes): the deepest nesting, stopped as soon as it passes
// the limit, and, when asked, the media elements and what the document element's children say.
class MediaWalker final : public pugi::xml_tree_walker {
public:
    MediaWalker(MediaElements* media, int limit, TopLevel* top = nullptr)
        : m_media(media)
        , m_top(top)
        , m_limit(limit)
    {
    }

    bool for_each(pugi::xml_node& node) override
    {
        // The document's children are at depth 0, as the nesting is counted.
        if (depth() > m_deepest) {
            m_deepest = depth();
            if (m_deepest > m_limit)
                return false;
        }
        if (!m_media || node.type() != pugi::node_element)
            return true;
        const char* name = node.name();
        // Only the one document element is at depth 0, so everything at depth 1 is its child.
        if (depth() == 0)
            m_inDocumentElement = std::string_view(name) == "zuikevra";
        else if (depth() == 1 && m_inDocumentElement && m_top && !named(name, "object"))
            noteTopLevelChild(*m_top, node, name);
        if (named(name, "object")) {
            const TypeMatch type = objectTypeOf(node);
            if (type.visual)
                m_media->visualObjects.push_back(node);
            if (type.external)
                m_media->externalObjects.push_back(node);
        } else if (named(name, "t")) {
            pugi::xml_node parent = node.parent();
            if (parent.type() == pugi::node_element && named(parent.name(), "sound"))
                m_media->tracks.push_back(node);
        } else if (named(name, "style")) {
            m_media->styles.push_back(node);
        }
        return true;
    }

    int deepest() const { return m_deepest; }

private:
    MediaElements* m_media;
    TopLevel* m_top;
    int m_limit;
    int m_deepest = 0;
    bool m_inDocumentElement = false;
};

MediaElements mediaElementsOf(pugi::xml_node document)
{
    MediaElements found;
    MediaWalker walker(&found, std::numeric_limits<int>::max());
    document.traverse(walker);
    return found;
}

struct ParsedDocument {
    std::unique_ptr<pugi::xml_document> document;
    std::optional<Error> error;
};

// No DTD is read and no entity beyond the predefined ones and character references is
// expanded: the reader knows no others. The walk that checks the nesting gathers the media
// elements and the document element's word on the whole document too when asked.
ParsedDocument parseDocument(std::string_view text, MediaElements* media = nullptr, TopLevel* top = nullptr)
{
    auto document = std::make_unique<pugi::xml_document>();
    pugi::xml_parse_result result = document->load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8);
    if (!result) {
        return { nullptr,
            Error(QVXMLParserErrorDomain, -static_cast<long>(result.status),
                { { platform::base::kLocalizedDescriptionKey, std::string(result.description()) },
                    { "offset", static_cast<std::int64_t>(result.offset) } }) };
    }
    int roots = 0;
    for (pugi::xml_node child : document->children())
        roots += child.type() == pugi::node_element;
    if (roots != 1)
        return { nullptr, Error(QVXMLParserErrorDomain, -static_cast<long>(pugi::status_no_document_element),
                              { { platform::base::kLocalizedDescriptionKey, std::string("Not exactly one document element") } }) };
    MediaWalker walker(media, QVZUIXMLParser::kMaximumNestingDepth, top);
    if (!document->traverse(walker) || walker.deepest() > QVZUIXMLParser::kMaximumNestingDepth)
        return { nullptr, Error(QVXMLParserErrorDomain, kNestingTooDeepErrorCode,
                              { { platform::base::kLocalizedDescriptionKey, std::string("Elements nest too deeply") } }) };
    return { std::move(document), std::nullopt };
}

std::string newContentHashToken()
{
    char token[9];
    std::snprintf(token, sizeof token, "%08x", platform::foundation::randomUInt32());
    return token;
}

// The first child element of that name, or a new last child of that name.
pugi::xml_node createElementNamed(const char* name, pugi::xml_node parent)
{
    pugi::xml_node child = parent.child(name);
    return child ? child : parent.append_child(name);
}

// The element's children all give way to one text node.
void setTextContentsOfElement(pugi::xml_node element, const std::string& text)
{
    while (element.first_child())
        element.remove_child(element.first_child());
    element.append_child(pugi::node_pcdata).set_value(text.c_str());
}

void setContentsOfElementNamed(const char* name, pugi::xml_node parent, const std::string& text)
{
    setTextContentsOfElement(createElementNamed(name, parent), text);
}

void updateVisualNode(pugi::xml_node object, const QVKevraDOMMediaEntity& entity)
{
    if (auto url = entity.resourceURLString()) {
        pugi::xml_node resource = createElementNamed("resource", object);
        setContentsOfElementNamed("id", resource, entity.resourceID().value_or(""));
        setContentsOfElementNamed("url", resource, *url);
    } else if (pugi::xml_node resource = object.child("resource")) {
        object.remove_child(resource);
    }

    pugi::xml_node source = createElementNamed("source", object);
    std::vector<pugi::xml_node> kept;
    for (pugi::xml_node child : source.children()) {
        if (child.type() == pugi::node_element && std::string_view(child.name()) != "url")
            kept.push_back(child);
    }
    for (pugi::xml_node child = source.first_child(); child;) {
        pugi::xml_node next = child.next_sibling();
        if (std::find(kept.begin(), kept.end(), child) == kept.end())
            source.remove_child(child);
        child = next;
    }
    source.prepend_child(pugi::node_pcdata).set_value(entity.resourceID().value_or("").c_str());
    pugi::xml_node url = source.insert_child_after("url", source.first_child());
    url.append_child(pugi::node_pcdata).set_value(entity.localName().value_or("").c_str());
    for (pugi::xml_node child : kept)
        source.append_move(child);
}

void updateAudioNode(const std::vector<pugi::xml_node>& stepTracks, pugi::xml_node track, const QVKevraDOMMediaEntity& entity)
{
    const std::string newID = entity.resourceID().value_or("");
    if (pugi::xml_attribute oldID = track.attribute("id")) {
        const std::string old = oldID.value();
        pugi::xml_attribute background = track.parent().attribute("bgTrackId");
        if (background && old == background.value())
            background.set_value(newID.c_str());
        // The step tracks that named the old id; compared here rather than spliced into a
        // query, so no id can change what the query selects.
        for (pugi::xml_node step : stepTracks) {
            pugi::xml_attribute id = step.attribute("id");
            if (id && old == id.value())
                id.set_value(newID.c_str());
        }
    }
    if (pugi::xml_attribute id = track.attribute("id"))
        id.set_value(newID.c_str());
    if (pugi::xml_attribute resource = track.attribute("resource"))
        resource.set_value(entity.resourceURLString().value_or("null").c_str());
    if (pugi::xml_attribute url = track.attribute("url"))
        url.set_value(entity.localName().value_or("").c_str());
}

void updateChecksum(pugi::xml_document& document, const std::string& token)
{
    if (auto hash = elementsOf(queries().hash, document); !hash.empty()) {
        setTextContentsOfElement(hash.front(), token);
        return;
    }
    if (auto root = elementsOf(queries().root, document); !root.empty())
        root.front().append_child("hash").append_child(pugi::node_pcdata).set_value(token.c_str());
}

const QVKevraDOMMediaEntity* lookUp(const QVKevraDOMMediaEntityMap& entities, const std::optional<std::string>& key)
{
    if (!key)
        return nullptr;
    auto it = entities.find(*key);
    return it == entities.end() ? nullptr : &it->second;
}

std::string replacingOccurrences(std::string text, const std::string& target, const std::string& replacement)
{
    if (target.empty())
        return text;
    for (std::size_t at = text.find(target); at != std::string::npos; at = text.find(target, at + replacement.size()))
        text.replace(at, target.size(), replacement);
    return text;
}

struct StringWriter final : pugi::xml_writer {
    void write(const void* data, std::size_t size) override { text.append(static_cast<const char*>(data), size); }
    std::string text;
};

} // namespace

QVZUIXMLParser::QVZUIXMLParser() = default;

QVZUIXMLParser::~QVZUIXMLParser() = default;

std::optional<QVKevraDOM> QVZUIXMLParser::domFromXMLString(std::string_view xmlString, Error* error)
{
    MediaElements elements;
    TopLevel top;
    ParsedDocument parsed = parseDocument(xmlString, &elements, &top);
    if (!parsed.document) {
        if (error)
            *error = *parsed.error;
        return std::nullopt;
    }
    const Queries& q = queries();
    QVKevraDOM dom;

    std::vector<std::string> fonts;
    std::vector<QVKevraDOMMediaEntity> contained;
    for (pugi::xml_node object : elements.visualObjects) {
        auto type = trimmedAttribute(object, "type");
        auto resourceID = firstTrimmedText(q.resourceID, object);
        if (!resourceID || resourceID->empty()) {
            std::string joined;
            for (const auto& text : q.sourceTexts.evaluate_node_set(object))
                joined += trimmed(stringValue(text));
            resourceID = joined;
        }
        contained.emplace_back(type == "image" ? QVKevraDOMMediaEntityTypeImage : QVKevraDOMMediaEntityTypeVideo,
            trimmedAttribute(object, "id"), resourceID, firstTrimmedText(q.resourceURL, object), firstTrimmedText(q.sourceURL, object));
    }
    for (pugi::xml_node track : elements.tracks) {
        auto id = trimmedAttribute(track, "id");
        auto resource = trimmedAttribute(track, "resource");
        if (resource && (resource->empty() || *resource == "null"))
            resource.reset();
        contained.emplace_back(QVKevraDOMMediaEntityTypeSound, id, id, resource, trimmedAttribute(track, "url"));
    }
    for (pugi::xml_node style : elements.styles) {
        const std::string css = stringValue(pugi::xpath_node(style));
        auto names = m_cssParser.fontFileNamesFromCSS(css);
        fonts.insert(fonts.end(), names.begin(), names.end());
        for (const URL& url : m_cssParser.mediaURLsFromCSS(css)) {
            const std::string& text = url.absoluteString();
            std::string lower = text.substr(0, 4);
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            contained.emplace_back(QVKevraDOMMediaEntityTypeLogo, std::nullopt, std::nullopt,
                lower == "http" ? std::optional<std::string>(text) : std::nullopt, text);
        }
    }
    dom.setFontFileNames(std::move(fonts));
    dom.setContainedMediaEntities(std::move(contained));

    std::vector<QVKevraDOMMediaEntity> external;
    for (pugi::xml_node object : elements.externalObjects) {
        external.emplace_back(trimmedAttribute(object, "type") == "youtube" ? QVKevraDOMMediaEntityTypeYouTube : QVKevraDOMMediaEntityTypeVimeo,
            trimmedAttribute(object, "id"), firstTrimmedText(q.sourceTexts, object), std::nullopt, std::nullopt);
    }
    dom.setExternalMediaEntities(std::move(external));

    if (top.hash)
        dom.setChecksum(stringValue(pugi::xpath_node(top.hash)));
    dom.setIsStub(top.isStub);
    dom.setHasBackgroundAudio(top.hasBackgroundAudio);
    dom.setHasVoiceOver(top.hasVoiceOver);
    if (pugi::xml_node block = top.sync) {
        if (auto oid = firstTrimmedText(q.syncOID, block))
            dom.setSyncedOID(oid);
        if (auto title = firstTrimmedText(q.syncTitle, block))
            dom.setSyncedTitle(title);
        if (auto hash = firstTrimmedText(q.syncHash, block))
            dom.setSyncedChecksum(hash);
    }

    if (!dom.isStub() && !dom.checksum())
        return std::nullopt;
    return dom;
}

std::optional<std::string> QVZUIXMLParser::updateXMLWithMediaEntitiesReturningContentHash(std::string_view xmlString,
    const QVKevraDOMMediaEntityMap& mediaEntities, std::string* contentHash)
{
    ParsedDocument parsed = parseDocument(xmlString);
    if (!parsed.document)
        return std::nullopt;
    pugi::xml_document& document = *parsed.document;
    const Queries& q = queries();
    bool changed = false;
    // Last first: rewriting an object may remove an object nested inside it, never one before
    // it, and nested objects are still rewritten before their outer one lets them go.
    const std::vector<pugi::xml_node> objects = mediaElementsOf(document).visualObjects;
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
        pugi::xml_node object = *it;
        const QVKevraDOMMediaEntity* entity = lookUp(mediaEntities, firstTrimmedText(q.sourceURL, object));
        if (!entity) {
            auto resourceURL = firstTrimmedText(q.resourceURL, object);
            if (!resourceURL || resourceURL->empty())
                continue;
            entity = lookUp(mediaEntities, resourceURL);
            if (!entity)
                continue;
        }
        updateVisualNode(object, *entity);
        changed = true;
    }
    // Gathered again: rewriting an object removes elements, which may have held tracks or styles.
    const MediaElements elements = mediaElementsOf(document);
    std::optional<std::vector<pugi::xml_node>> stepTracks; // looked up once, at the first track that changes
    for (pugi::xml_node track : elements.tracks) {
        if (const QVKevraDOMMediaEntity* entity = lookUp(mediaEntities, trimmedAttribute(track, "url"))) {
            if (!stepTracks)
                stepTracks = elementsOf(q.voiceOverTracks, document);
            updateAudioNode(*stepTracks, track, *entity);
            changed = true;
        }
    }
    // A style inside another is part of the outer one's text, which is rewritten whole (and
    // lets the inner element go): it is not rewritten a second time.
    std::vector<pugi::xml_node> outerStyles;
    for (pugi::xml_node style : elements.styles) {
        bool nested = false;
        for (pugi::xml_node up = style.parent(); up && !nested; up = up.parent())
            nested = up.type() == pugi::node_element && named(up.name(), "style");
        if (!nested)
            outerStyles.push_back(style);
    }
    for (pugi::xml_node style : outerStyles) {
        for (const auto& [key, entity] : mediaEntities) {
            if (entity.kind() != QVKevraDOMMediaEntityTypeLogo)
                continue;
            std::string css = stringValue(pugi::xpath_node(style));
            setTextContentsOfElement(style, replacingOccurrences(std::move(css), key, entity.localName().value_or("")));
            changed = true;
            break;
        }
    }

    auto checksum = firstText(q.hash, document);
    std::string token = changed || !checksum ? newContentHashToken() : *checksum;
    updateChecksum(document, token);
    if (contentHash)
        *contentHash = token;

    StringWriter writer;
    document.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
    return std::move(writer.text);
}
