/*
 * Serves a presentation's XML and revision number from local storage, and stores the XML and
 * preview images the editor posts back. Each request first resolves its storage ID to a kevra, and
 * a guest copy wins over the user's own. Reads run as a chain of continuations, while saves are
 * plain sequential code that returns either a result or the error of the failed step. A document
 * save does its decoding, parsing and planning before it writes anything, then stores media, then
 * the XML, and updates the descriptor last. Handlers reach the service through weak pointers, so
 * it must be owned by a shared pointer.
 */
#include <app/editor/services/rest_storage_service.h>

#include <app/editor/services/rest_service_routes.h>

#include <app/editor/host/rest_service_event.h>
#include <app/foundation/values/data_encoding.h>
#include <app/foundation/values/file_manager.h>
#include <app/foundation/values/text_helpers.h>
#include <app/foundation/values/url_helpers.h>
#include <app/library/kevra.h>
#include <app/library/kevra_manager_protocol.h>
#include <app/library/kevra_storage_utils.h>
#include <app/library/kevra_xml_parser_factory.h>
#include <app/library/media_storage_utils.h>
#include <app/library/preview_storage_utils.h>
#include <app/library/remote_kevra.h>
#include <app/offline/asset_tables.h>
#include <app/sync/kevra_xml_revision.h>

#include <platform/base/assert.h>
#include <platform/foundation/base64.h>
#include <platform/foundation/bundle.h>
#include <platform/foundation/text.h>
#include <platform/ui/image.h>

#include <cctype>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "service_chain.h"

namespace pf = platform::foundation;
using platform::reactive::Signal;
using KevraPtr = std::shared_ptr<const QVKevra>;
using FormParameters = std::map<std::string, std::string>;

namespace {

// The form field that carries the document. A save without it fails in documentFromParameters().
constexpr const char* kDocumentParameter = "b64_zipped_xml_content";

// A failed step of a save, as the continuation chain reports it.
Error stepFailed(std::any input, const Error* nested = nullptr)
{
    // The input is the value the failed step was working on. The nested error is the step's own
    // cause, and stays null where the step reports none.
    return QVContinuationErrorCreateUnknown(input, nested);
}

// Gives an empty path when the bundle or the package is missing. The service can still be created
// then, since the folder is used only when a save needs a package file.
std::filesystem::path bundledAssetPackageFolder()
{
    auto bundle = pf::Bundle::main();
    auto package = bundle ? bundle->pathForResource(kQVAssetPackageName, kQVAssetPackageExtension) : std::nullopt;
    return package ? *package / "Contents" / "Resources" : std::filesystem::path();
}

// Whether valid UTF-8 text holds a character outside XML's: a control other than tab, line
// feed and carriage return, or U+FFFE / U+FFFF (surrogates cannot occur in valid UTF-8).
// Documents almost never do, and this byte scan is far cheaper than filtering.
bool holdsNonXMLCharacters(std::string_view text)
{
    // When a word is flagged, only the byte at i is examined. The outer loop then moves one byte
    // on and tries whole words again from there.
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Eight bytes at a time while none is below 0x20 or above 0x7F (a borrow can only
        // flag a clean word, never hide a control).
        for (std::uint64_t word; i + 8 <= text.size(); i += 8) {
            // Copied instead of read through a cast pointer, because i can be at any offset and
            // the text need not be aligned for a 64-bit read.
            std::memcpy(&word, text.data() + i, 8);
            // A set top bit in any byte ends the fast path. 0x41 minus 0x20 is 0x21, which passes;
            // 0x09 minus 0x20 wraps to 0xE9, which is flagged; 0xEF already has the bit in the
            // word itself. Tabs and line feeds are thus flagged too, and cleared by the byte check
            // below.
            if ((word | (word - 0x2020202020202020ull)) & 0x8080808080808080ull)
                break;
        }
        // The word loop may have consumed the rest of the text, so the index is checked again
        // before a single byte is read.
        if (i >= text.size())
            break;
        // Plain char may be signed, and 0xEF would then be negative and match none of the tests
        // below.
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return true;
        // U+FFFE is EF BF BE and U+FFFF is EF BF BF. Masking the last byte with 0xFE turns both
        // endings into 0xBE, so one comparison finds either.
        if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF
            && (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE)
            return true;
    }
    return false;
}

// The length of the text's first stretch of plain ASCII that XML holds as it is: tab, line
// feed, carriage return and 0x20-0x7F. Most documents are nothing else, and then neither the
// UTF-8 check nor the character scan has anything left to look at.
std::size_t plainXMLPrefixLength(std::string_view text)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    // Takes whole blocks only. A block with a forbidden byte, or a tail under 16 bytes, is left to
    // the byte loop, which finds the exact position. For 40 plain bytes, this loop covers 0 to 31
    // and the byte loop 32 to 39.
    for (; i + 16 <= text.size(); i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        // Compared as signed bytes, so 0x80 and above count as below the space too.
        const __m128i below = _mm_cmplt_epi8(bytes, space);
        const __m128i allowed = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, tab), _mm_cmpeq_epi8(bytes, lineFeed)), _mm_cmpeq_epi8(bytes, carriageReturn));
        // The and-not keeps bytes that are below the space and are not one of the three allowed
        // controls. One such byte anywhere in the block is enough to stop.
        if (_mm_movemask_epi8(_mm_andnot_si128(allowed, below)) != 0)
            break;
    }
#endif
    // Applies the same rule as the block loop, so a build without SSE2 gets the same length, only
    // more slowly.
    for (; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r'))
            break;
    }
    // Everything before this offset is ASCII, so in valid UTF-8 the remainder cannot start in the
    // middle of a character.
    return i;
}

// Turns the form field into XML text: base64, then inflate, then a UTF-8 check, then removal of
// characters XML does not allow. Each failure carries the input of the step that failed.
Expected<std::string> documentFromParameters(const FormParameters& params, const QVCharacterSet& invalidCharacters)
{
    auto value = params.find(kDocumentParameter);
    if (value == params.end())
        return stepFailed(params);
    auto compressed = pf::base64Decode(value->second);
    if (!compressed)
        return stepFailed(value->second, &compressed.error());
    // A zlib or a gzip header; an empty value stays an empty document.
    auto bytes = qv_gzipInflate(*compressed);
    if (!bytes)
        return stepFailed(*compressed);
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    // The plain start is valid UTF-8 and holds nothing to remove: only the rest, which starts
    // on a character's first byte, is checked.
    const std::string_view rest = text.substr(plainXMLPrefixLength(text));
    // Has to come before the character scan, which assumes valid UTF-8. Broken encoding fails the
    // save, whereas forbidden characters are merely removed.
    if (!pf::isValidUTF8(rest))
        return stepFailed(*bytes);
    // The text is only a view of the inflated bytes, which end with this function, so the result
    // needs its own copy.
    if (!holdsNonXMLCharacters(rest))
        return std::string(text);
    // Filters the whole text, not just the remainder, so the plain start is kept in the result.
    return qv_stringByRemovingCharactersInSet(text, &invalidCharacters);
}

// The number is sent as a JSON string: version 3 gives {"version":"3"}.
std::string revisionAnswer(std::int32_t version)
{
    return "{\"version\":\"" + std::to_string(version) + "\"}";
}

} // namespace

// Every collaborator is required and asserted. Only the asset folder is optional, and leaving it
// out selects the package in the main bundle.
std::shared_ptr<QVRESTStorageService> QVRESTStorageService::initWithKevraManager(std::shared_ptr<QVKevraManagerProtocol> kevraManager,
    std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils, std::shared_ptr<QVThumbnailCache> thumbnailCache,
    std::shared_ptr<QVKevraXMLParserFactory> xmlParserFactory, std::shared_ptr<QVFileManager> fileManager,
    std::shared_ptr<QVGuestKevraDownloaderProtocol> guestKevraDownloader, std::optional<std::filesystem::path> assetPackageFolder)
{
    KEVRA_ASSERT(kevraManager, "aKevraManager");
    KEVRA_ASSERT(kevraStorageUtils, "aKevraStorageUtils");
    KEVRA_ASSERT(thumbnailCache, "aThumbnailCache");
    KEVRA_ASSERT(xmlParserFactory, "aXMLParserFactory");
    KEVRA_ASSERT(fileManager, "aFileManager");
    KEVRA_ASSERT(guestKevraDownloader, "aGuestKevraDownloader");
    return std::shared_ptr<QVRESTStorageService>(new QVRESTStorageService(std::move(kevraManager), std::move(kevraStorageUtils),
        std::move(thumbnailCache), std::move(xmlParserFactory), std::move(fileManager), std::move(guestKevraDownloader),
        assetPackageFolder ? *assetPackageFolder : bundledAssetPackageFolder()));
}

// The set of forbidden characters is the inverse of the XML set. It is computed once here and
// reused by each save.
QVRESTStorageService::QVRESTStorageService(std::shared_ptr<QVKevraManagerProtocol> kevraManager,
    std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils, std::shared_ptr<QVThumbnailCache> thumbnailCache,
    std::shared_ptr<QVKevraXMLParserFactory> xmlParserFactory, std::shared_ptr<QVFileManager> fileManager,
    std::shared_ptr<QVGuestKevraDownloaderProtocol> guestKevraDownloader, std::filesystem::path assetPackageFolder)
    : m_kevraManager(std::move(kevraManager))
    , m_kevraStorageUtils(std::move(kevraStorageUtils))
    , m_thumbnailCache(std::move(thumbnailCache))
    , m_xmlParserFactory(std::move(xmlParserFactory))
    , m_fileManager(std::move(fileManager))
    , m_guestKevraDownloader(std::move(guestKevraDownloader))
    , m_assetPackageFolder(std::move(assetPackageFolder))
    , m_invalidXMLCharacters(QVCharacterSet::qv_xmlCharacterSet().inverted())
{
}

std::shared_ptr<QVRESTStorageService> QVRESTStorageService::self()
{
    return std::static_pointer_cast<QVRESTStorageService>(shared_from_this());
}

// Each handler takes self() while the table is being built, so the owning shared pointer must
// already exist.
QVRESTDispatchTable QVRESTStorageService::makeDispatchTable()
{
    return QVRESTDispatchTable({
        { { qv_routes::storage::kPresentation, presentationHandler() } },
        { { qv_routes::storage::kVersion, versionHandler() } },
        { { qv_routes::storage::kPreview, previewHandler() } },
    });
}

// Expects a std::string and yields a KevraPtr. The managers are captured instead of the service,
// so a chain can still finish after the service has gone. Input of another type gives an empty
// value and leaves the error unset.
QVContinuation QVRESTStorageService::cont_kevraForStorageID()
{
    return QVContinuationCreate([manager = m_kevraManager, guests = m_guestKevraDownloader](const std::any& input, Error* error) -> std::any {
        const auto* storageID = std::any_cast<std::string>(&input);
        if (!storageID)
            return {};
        // Both are asked every time: a followed live presentation is shown from its guest copy.
        auto own = manager->kevraForStorageID(*storageID);
        auto guest = guests->kevraForStorageID(*storageID);
        // The guest copy wins when both exist. The value has to stay exactly a KevraPtr, because
        // the later steps cast it by that type and std::any does no conversion.
        if (auto found = guest ? guest : own)
            return found;
        *error = QVRESTServiceErrorCreate(QVRESTServiceErrorNotFound, { { kQVRESTServiceErrorKeyHint, *storageID } });
        return {};
    });
}

// Passes the ID through four steps: find the kevra, read its XML, serialize the revision, wrap the
// data in a response.
Signal<QVRESTResponse> QVRESTStorageService::cont_loadXMLWithStorageID(const std::string& storageID)
{
    auto readRevision = QVContinuationCreate([storage = m_kevraStorageUtils](const std::any& input, Error* error) -> std::any {
        const auto* kevra = std::any_cast<KevraPtr>(&input);
        if (!kevra || !*kevra || !(*kevra)->descriptor())
            return {};
        auto descriptor = *(*kevra)->descriptor();
        // Storage is opened with the ID from the kevra's descriptor, not with the one requested. A
        // missing or empty ID skips the read and ends in the same error as an XML file that could
        // not be read.
        auto ownStorageID = descriptor.storageID().value_or("");
        std::optional<std::string> xml;
        if (!ownStorageID.empty())
            xml = storage->xmlStorageUtilsWithStorageID(ownStorageID)->xml();
        if (!xml) {
            *error = QVRESTServiceErrorCreate(QVRESTServiceErrorFailed, { { kQVRESTServiceErrorKeyHint, ownStorageID } });
            return {};
        }
        // The text travels together with the descriptor's current version.
        return QVKevraXMLRevision(std::move(*xml), descriptor.currentVersion());
    });
    return qv_services::respond(storageID,
        { cont_kevraForStorageID(), readRevision, QVKevraXMLRevision::serializedRepresentationFromRevision(), QVRESTResponse::responseFromData() });
}

// Serves both reading and saving on one route. The method is checked first, and only then does the
// request branch.
QVRESTRequestHandler QVRESTStorageService::presentationHandler()
{
    return qv_services::weakHandler(self(), [](QVRESTStorageService& service, const QVRESTRequest& request) {
        auto storageID = request.pathVariables().at("storageID");
        auto checked = qv_appendChain(Signal<std::any>::just(std::any(request)), { QVRESTRequest::assertMethod({ QVRequestMethodGET, QVRequestMethodPOST }) });
        // The service reference is good only during the handler call, while this step may run
        // later. It therefore holds a weak pointer and answers with an error if the service has
        // gone.
        return checked.flatMap([weak = std::weak_ptr<QVRESTService>(service.shared_from_this()), storageID](const std::any& value) {
            auto self = std::static_pointer_cast<QVRESTStorageService>(weak.lock());
            if (!self)
                return Signal<QVRESTResponse>::error(QVRESTServiceErrorCreate(QVRESTServiceErrorFailed));
            // Relies on the method check passing the request on unchanged; a value of another type
            // would make the cast throw.
            const auto& checkedRequest = std::any_cast<const QVRESTRequest&>(value);
            if (checkedRequest.method() == QVRequestMethodGET)
                return self->cont_loadXMLWithStorageID(storageID);
            // A missing body counts as an empty one, so the save itself refuses it for lack of the
            // document field.
            return self->cont_saveXMLWithStorageIDAndData(storageID, checkedRequest.data().value_or(""));
        });
    });
}

// Answers with the revision number alone. Only the descriptor is consulted, so no XML is read.
QVRESTRequestHandler QVRESTStorageService::versionHandler()
{
    return qv_services::weakHandler(self(), [](QVRESTStorageService& service, const QVRESTRequest& request) {
        auto revisionDictionary = QVContinuationCreate([](const std::any& input, Error*) -> std::any {
            const auto* kevra = std::any_cast<KevraPtr>(&input);
            if (!kevra || !*kevra || !(*kevra)->descriptor())
                return {};
            return platform::foundation::PropertyDictionary { { "revisionNumber", static_cast<std::int64_t>((*kevra)->descriptor()->currentVersion()) } };
        });
        // Copied out first, because the chain starts with the request for the method check, while
        // the kevra lookup needs a string. The small step in the middle swaps one for the other.
        auto storageID = request.pathVariables().at("storageID");
        return qv_services::respond(request,
            { QVRESTRequest::assertMethod({ QVRequestMethodGET }),
                QVContinuationCreate([storageID](const std::any&, Error*) -> std::any { return storageID; }), service.cont_kevraForStorageID(),
                revisionDictionary, QVRESTResponse::responseFromModelDictionaryOfClass<QVRemoteKevraRevision>() });
    });
}

// Runs the lookup continuation and takes its first result at once, so that saveXML() and
// storePreviews() can be written as straight sequential code.
Expected<KevraPtr> QVRESTStorageService::kevraForStorageID(const std::string& storageID)
{
    auto found = cont_kevraForStorageID()(std::any(storageID)).first();
    if (!found)
        return found.error();
    return std::any_cast<KevraPtr>(*found);
}

QVContinuation QVRESTStorageService::cont_xmlFromParams()
{
    return QVContinuationCreate([invalid = m_invalidXMLCharacters](const std::any& input, Error* error) -> std::any {
        const auto* params = std::any_cast<FormParameters>(&input);
        if (!params)
            return {};
        auto xml = documentFromParameters(*params, invalid);
        if (!xml) {
            // The failed step's own error, without wrapping it twice.
            if (auto nested = xml.error().errorValue(QVContinuationErrorNestedErrorKey))
                *error = *nested;
            return {};
        }
        return std::move(*xml);
    });
}

// The save runs as soon as this is called. The returned signal only carries the finished result or
// the error.
Signal<QVRESTResponse> QVRESTStorageService::cont_saveXMLWithStorageIDAndData(const std::string& storageID, const std::string& body)
{
    auto saved = saveXML(storageID, body);
    if (!saved)
        return Signal<QVRESTResponse>::error(saved.error());
    return Signal<QVRESTResponse>::just(QVRESTResponse::jsonResponseWithData(std::move(*saved)));
}

// Works in phases whose order matters: decode and parse, plan the media changes, read package
// files, write media, write XML, notify the editor, remove replaced files, update the descriptor.
// A failure before the first write leaves storage untouched.
Expected<std::string> QVRESTStorageService::saveXML(const std::string& storageID, const std::string& body)
{
    auto kevra = kevraForStorageID(storageID);
    if (!kevra)
        return kevra.error();
    const auto descriptor = *(*kevra)->descriptor();
    KEVRA_ASSERT(descriptor.storageID().has_value(), "kevra.descriptor.storageID");
    // All storage below is addressed by the descriptor's own ID, which is kept apart from the ID
    // the caller passed in.
    const auto ownStorageID = *descriptor.storageID();

    // Base64 uses "+" as a digit. Reading it as a space, as form decoding usually does, would
    // corrupt the document.
    auto params = qv_parameterDictionaryFromQuery(std::string_view(body), QVPlusSign::Literal);
    auto xml = documentFromParameters(params, m_invalidXMLCharacters);
    if (!xml)
        return xml.error();
    // The parser depends on the schema version in the descriptor, not on anything in the posted
    // text.
    auto parser = m_xmlParserFactory->parserForXMLSchemaVersion(descriptor.xmlSchemaVersion());
    if (!parser)
        return stepFailed(descriptor.xmlSchemaVersion().value_or(""));
    Error parseError;
    auto dom = parser->domFromXMLString(*xml, &parseError);
    if (!dom)
        return stepFailed(*xml, &parseError);
    // Taken from the document as it was posted, before any media names are rewritten. It goes into
    // the descriptor at the end.
    const auto checksum = dom->checksum();

    auto media = m_kevraStorageUtils->mediaStorageUtilsWithStorageID(ownStorageID);

    // The media pass, planned: entities the editor names by a remote address get it as their
    // local name (with the stored bytes copied over) or as their resource URL.
    struct Change {
        QVKevraDOMMediaEntity oldEntity;
        QVKevraDOMMediaEntity newEntity;
        // Empty when only the resource URL is filled in, because no file has to be copied then.
        std::optional<pf::Data> bytes;
    };
    std::vector<Change> changes;
    // Keyed by the old local name. The list above has one entry per changed entity, while this map
    // holds one per name, and the last entity with that name wins.
    QVKevraDOMMediaEntityMap replacements;
    for (const auto& entity : dom->containedMediaEntities()) {
        auto resource = entity.resourceURLString();
        auto localName = entity.localName().value_or("");
        // The entity has a resource URL that differs from its local name. With local name "old"
        // and resource "new", the bytes stored under "old" are planned to go under "new", which
        // also becomes the local name.
        if (resource && *resource != localName) {
            auto oldURL = URL::parse(localName);
            auto stored = oldURL ? media->mediaContentsForURL(*oldURL) : std::nullopt;
            // With nothing stored under the old name there is nothing to copy, so the entity keeps
            // its names.
            if (!stored)
                continue;
            auto replaced = entity;
            replaced.setLocalName(*resource);
            changes.push_back({ entity, replaced, std::move(stored) });
            replacements[localName] = replaced;
        } else if (!resource) {
            // Compares the first four characters without regard to case, which covers both http
            // and https. A shorter name simply does not match.
            std::string lower = localName.substr(0, 4);
            for (auto& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (lower != "http")
                continue;
            auto replaced = entity;
            // The local name is already the remote address, so it is only repeated as the resource
            // URL. The name stays the same and no bytes move.
            replaced.setResourceURLString(localName);
            changes.push_back({ entity, replaced, std::nullopt });
            replacements[localName] = replaced;
        }
    }

    // The package files the document uses, read before anything is written.
    std::vector<std::pair<URL, pf::Data>> assets;
    for (const auto& url : dom->mediaURLs()) {
        auto text = url.absoluteString();
        auto scheme = text.find("://");
        auto key = scheme == std::string::npos ? text : text.substr(scheme + 3);
        auto keyURL = URL::parse(key);
        // A file that is already stored needs no copy from the package.
        if (!keyURL || media->mediaExistsForURL(*keyURL))
            continue;
        // Symbols are searched before templates, so a key found in both tables takes the symbol's
        // path.
        const auto* path = [&]() -> const std::string* {
            if (auto hit = QVDesktopSymbolResources::map().find(key); hit != QVDesktopSymbolResources::map().end())
                return &hit->second;
            if (auto hit = QVDesktopTemplateResources::map().find(key); hit != QVDesktopTemplateResources::map().end())
                return &hit->second;
            return nullptr;
        }();
        // A URL in neither table is no package file and is passed over without failing the save.
        if (!path)
            continue;
        auto bytes = m_fileManager->qv_dataWithContentsOfURLOptions(URL::fileURL(m_assetPackageFolder / *path), 0);
        // A listed file that cannot be read does fail the save, at a point where nothing has been
        // written.
        if (!bytes)
            return stepFailed(text, &bytes.error());
        assets.emplace_back(url, std::move(*bytes));
    }

    // Most saves change no media: the document is then stored as it came, without a copy.
    std::optional<std::string> rewritten;
    if (!replacements.empty()) {
        rewritten = parser->updateXMLWithMediaEntities(*xml, replacements);
        if (!rewritten)
            return stepFailed(*xml);
    }
    const std::string& stored = rewritten ? *rewritten : *xml;

    // The media the new document names are stored before it: a copy that fails fails the
    // save, and the old document, still in place, keeps every file it names. The files a
    // failed save added go again.
    std::vector<URL> added;
    // Stores one file and notes whether this save created it. Existence must be asked before
    // writing, since afterwards the answer would not tell a new file from an old one.
    auto persist = [&](const pf::Data& bytes, const URL& url) {
        bool existed = media->mediaExistsForURL(url);
        if (!media->persistMediaContentsForURL(bytes, url))
            return false;
        if (!existed)
            added.push_back(url);
        return true;
    };
    // Removes the files this save created and hands the error back, so that a failing step can
    // undo and return in one statement. Files that existed before are not on the list and stay.
    auto undo = [&](Error error) {
        for (const auto& url : added)
            media->removeMediaForURL(url);
        return error;
    };
    for (const auto& change : changes) {
        if (!change.bytes)
            continue;
        // The local name is always set here, because only changes that were given a new one carry
        // bytes.
        auto newURL = URL::parse(*change.newEntity.localName());
        if (!newURL || !persist(*change.bytes, *newURL))
            return undo(stepFailed(*change.newEntity.localName()));
    }
    for (const auto& [url, bytes] : assets)
        if (!persist(bytes, url))
            return undo(stepFailed(url.absoluteString()));
    // Written after all the media, so a document in storage does not name a file whose copy failed
    // in this save.
    if (auto written = m_kevraStorageUtils->xmlStorageUtilsWithStorageID(ownStorageID)->writeXML(stored); !written)
        return undo(stepFailed(stored, &written.error()));

    // The document is stored: the editor hears of each change, and the files only the old
    // document named go.
    for (const auto& change : changes)
        postUpdateMediaEntity(change.oldEntity, change.newEntity);
    // Goes through the map instead of the list of changes, so each old name is handled once.
    for (const auto& [oldName, replaced] : replacements) {
        auto oldURL = URL::parse(oldName);
        if (!oldURL || !replaced.localName())
            continue;
        auto newURL = URL::parse(*replaced.localName());
        if (!newURL)
            continue;
        auto oldFile = media->fileURLForMediaWithURL(*oldURL);
        // Files are compared, not names. Where only the resource URL was filled in, the old and
        // new names lead to the same file, and removing it would delete media the document still
        // uses.
        if (oldFile && oldFile != media->fileURLForMediaWithURL(*newURL))
            media->removeMediaForURL(*oldURL);
    }

    // A document without a checksum sets the property to null, so the previous document's checksum
    // does not linger.
    pf::PropertyDictionary updates { { "lastModifyDate", QVWholeSecondDate(pf::Date::now()) },
        { "checksum", checksum ? pf::PropertyValue(*checksum) : pf::PropertyValue(nullptr) } };
    // Only a kevra still at version 0 is moved, to version 1. A save at version 7 leaves it at 7
    // and answers "7".
    if (descriptor.currentVersion() == 0)
        updates.emplace("currentVersion", 1);
    auto updated = descriptor.modelByUpdatingPropertiesWithDictionary(updates);
    // The document is already stored here, so a rejected descriptor update is treated as a
    // programming error and not as a failed save.
    KEVRA_ASSERT(updated.has_value(), "newDescriptor");
    auto localID = updated->localID().value_or("");
    m_kevraManager->setDescriptorForKevraWithLocalID(*updated, localID);
    m_kevraManager->setOnlineStateForKevraWithLocalID(1, localID);
    return revisionAnswer(updated->currentVersion());
}

void QVRESTStorageService::postUpdateMediaEntity(const QVKevraDOMMediaEntity& oldEntity, const QVKevraDOMMediaEntity& newEntity)
{
    // The window is held weakly: once the document has closed, nobody is told.
    if (auto delegate = contextDelegate())
        delegate->handleServiceEvent(std::make_shared<QVRESTStorageServiceEventUpdateMediaEntity>(oldEntity, newEntity));
}

// Only the final character counts: "data_3" gives 3, "data" gives 0 and "data_12" gives 2. A name
// without the "data" prefix gives no type, which makes storePreviews() refuse the whole body.
std::optional<long> QVRESTStorageService::previewTypeForFieldName(const std::string& name)
{
    if (!name.starts_with("data"))
        return std::nullopt;
    // The type is the name's last character; "data" and any other non-digit ending give 0.
    unsigned char last = static_cast<unsigned char>(name.back());
    return std::isdigit(last) ? static_cast<long>(last - '0') : 0L;
}

// Decodes every field before storing any of them, then picks one image as the thumbnail and
// updates the modification date.
Expected<void> QVRESTStorageService::storePreviews(const std::string& storageID, const std::string& body)
{
    auto kevra = kevraForStorageID(storageID);
    if (!kevra)
        return kevra.error();
    // A kevra made on this machine has no thumbnail address until it syncs: its previews are
    // still kept and its date touched, only the dashboard's cache entry has no key to go under.
    auto thumbnailURL = (*kevra)->descriptor()->thumbnailURL();

    // The values are base64 here as well, so "+" must stay as it is.
    auto params = qv_parameterDictionaryFromQuery(std::string_view(body), QVPlusSign::Literal);
    // Editor input: every field must name a preview, or nothing is stored.
    std::vector<std::pair<long, pf::Data>> previews;
    // The same images again, by field name, because the thumbnail is chosen by name. The type
    // would not do: "data" and "data_0" both have type 0.
    std::map<std::string, pf::Data> decoded;
    for (const auto& [name, value] : params) {
        auto type = previewTypeForFieldName(name);
        if (!type)
            return stepFailed(name);
        auto bytes = pf::base64Decode(value);
        if (!bytes)
            return stepFailed(std::make_pair(name, value), &bytes.error());
        // Copied into the list first and moved into the map second; the other order would put an
        // emptied value into the list.
        previews.emplace_back(*type, *bytes);
        decoded[name] = std::move(*bytes);
    }
    auto previewStorage = m_kevraStorageUtils->previewStorageUtilsWithStorageID(storageID);
    for (const auto& [type, bytes] : previews)
        previewStorage->setPreviewContentsForType(bytes, type);

    const pf::Data* chosen = nullptr;
    // Tried in order of preference, so "data_0" serves only when "data_3" is absent, and "data"
    // only when both are.
    for (const auto* name : { "data_3", "data_0", "data" }) {
        if (auto found = decoded.find(name); found != decoded.end()) {
            chosen = &found->second;
            break;
        }
    }
    if (!chosen)
        return stepFailed(decoded);
    // The bytes must decode to an image before the thumbnail cache or the descriptor is touched.
    auto image = platform::ui::Image::fromData(*chosen);
    if (!image || !*image)
        return stepFailed(*chosen);

    // Looked up again, so the date is set on the descriptor as it is now and not on the one read
    // before the previews were stored.
    auto again = kevraForStorageID(storageID);
    if (!again)
        return again.error();
    // The cache key is the thumbnail address read at the start. An entry already under that key
    // gives way to the new image.
    if (thumbnailURL)
        m_thumbnailCache->setObjectForKeyedSubscript(*image, thumbnailURL->absoluteString());
    auto updated = (*again)->descriptor()->modelByUpdatingPropertiesWithDictionary({ { "lastModifyDate", QVWholeSecondDate(pf::Date::now()) } });
    KEVRA_ASSERT(updated.has_value(), "newDescriptor");
    m_kevraManager->setDescriptorForKevraWithLocalID(*updated, updated->localID().value_or(""));
    return {};
}

// Checks the method and stores the previews within the handler call itself. Nothing runs later, so
// no weak pointer has to be captured as in presentationHandler().
QVRESTRequestHandler QVRESTStorageService::previewHandler()
{
    return qv_services::weakHandler(self(), [](QVRESTStorageService& service, const QVRESTRequest& request) {
        auto checked = QVRESTRequest::assertMethod({ QVRequestMethodPOST })(std::any(request)).first();
        if (!checked)
            return Signal<QVRESTResponse>::error(checked.error());
        auto stored = service.storePreviews(request.pathVariables().at("storageID"), request.data().value_or(""));
        if (!stored)
            return Signal<QVRESTResponse>::error(stored.error());
        return Signal<QVRESTResponse>::just(QVRESTResponse::emptyJSONResponse());
    });
}
