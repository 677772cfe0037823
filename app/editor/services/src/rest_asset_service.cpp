/*
 * Answers the editor's asset requests from the package folder, and goes to the network only for an
 * address no mapping table knows. makeDispatchTable ties each route to one of three kinds of
 * handler: a fixed list file, a path taken from the request, or a remote address looked up in
 * mapping tables. The first two, and a hit in the third, read through getAssetDataResponseForPath;
 * a miss goes on to fetchMissedAsset, which may also keep the result in the open kevra's media
 * store. Handlers hold the service weakly and give an empty signal once it is gone.
 */
#include <app/editor/services/rest_asset_service.h>

#include <app/editor/services/rest_service_routes.h>

#include <app/foundation/async/continuation.h>
#include <app/foundation/diagnostics/diagnostic_log.h>
#include <app/foundation/net/http_request_utils.h>
#include <app/foundation/values/file_manager.h>
#include <app/library/kevra.h>
#include <app/library/kevra_descriptor.h>
#include <app/library/kevra_storage_utils.h>
#include <app/library/media_storage_utils.h>

#include <platform/base/assert.h>
#include <platform/foundation/bundle.h>
#include <platform/foundation/files.h>
#include <platform/foundation/user_defaults.h>

#include <cctype>

#include "service_chain.h"

namespace pf = platform::foundation;
using platform::reactive::Signal;
using Answer = Signal<QVRESTResponse>;

namespace {

// Read whole, mapped into memory where that is safe.
constexpr unsigned kReadMappedIfSafe = 1;

// None when there is no main bundle or no package in it; the service is still created then, and
// each package read fails on its own.
std::optional<std::filesystem::path> bundledPackageFolder()
{
    auto bundle = pf::Bundle::main();
    auto package = bundle ? bundle->pathForResource(kQVAssetPackageName, kQVAssetPackageExtension) : std::nullopt;
    if (!package)
        return std::nullopt;
    return *package / "Contents" / "Resources";
}

std::string escaped(const std::string& text)
{
    return qv_services::escapedPatternText(text);
}

void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    // An empty search text is found at every position, so the loop below would never end.
    if (from.empty())
        return;
    // The search goes on behind the inserted text, so a replacement that contains the search text
    // is not replaced again.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Captured media the editor can ask for again offline; lists and pages of a converted PDF
// are fetched anew each time.
bool keepsMissedMedia(const URL& requested)
{
    const auto extension = requested.pathExtension();
    if (extension == "json")
        return false;
    // Both conditions must hold: "a_pdf_page_2.png" is not kept, "a_pdf_page_2.jpg" is.
    if (extension == "png" && requested.deletingPathExtension().lastPathComponent().find("_pdf_page_") != std::string::npos)
        return false;
    return true;
}

// An explicit null keeps the key in the log entry when the value is missing.
pf::PropertyValue orNull(const std::optional<std::string>& value)
{
    return value ? pf::PropertyValue(*value) : pf::PropertyValue(nullptr);
}

void logFailedDownload(const Error& error, const std::string& url, const std::shared_ptr<QVKevra>& kevra)
{
    // The kevra may be null or have no descriptor; the address is logged all the same, with nulls
    // beside it.
    const auto descriptor = kevra ? kevra->descriptor() : std::nullopt;
    pf::PropertyDictionary context { { "media_url", url },
        { "kevra_oid", orNull(descriptor ? descriptor->oid() : std::nullopt) },
        { "kevra_descriptor", descriptor ? pf::PropertyValue(descriptor->debugDescription()) : pf::PropertyValue(nullptr) } };
    logError("Could not download media.", { QVKevraLogTagCrashReport, QVKevraLogTagInvestigate },
        { { KevraLogUserInfoKey::error, error }, { KevraLogUserInfoKey::additionalInfo, pf::PropertyValue(context) } });
}

} // namespace

std::shared_ptr<QVRESTAssetService> QVRESTAssetService::initWithFileManager(std::shared_ptr<QVFileManager> fileManager,
    std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils, std::optional<std::filesystem::path> packageFolder, QVAssetHosts hosts,
    std::optional<QVMediaAddressSettings> mediaAddresses)
{
    KEVRA_ASSERT(fileManager, "aFileManager");
    KEVRA_ASSERT(kevraStorageUtils, "aKevraStorageUtils");
    if (!packageFolder)
        packageFolder = bundledPackageFolder();
    auto addresses = mediaAddresses ? *mediaAddresses : QVMediaAddressSettings::fromDefaults(*pf::UserDefaults::standard());
    return std::shared_ptr<QVRESTAssetService>(new QVRESTAssetService(
        std::move(fileManager), std::move(kevraStorageUtils), std::move(packageFolder), std::move(hosts), std::move(addresses)));
}

QVRESTAssetService::QVRESTAssetService(std::shared_ptr<QVFileManager> fileManager, std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils,
    std::optional<std::filesystem::path> packageFolder, QVAssetHosts hosts, QVMediaAddressSettings mediaAddresses)
    : m_fileManager(std::move(fileManager))
    , m_kevraStorageUtils(std::move(kevraStorageUtils))
    , m_packageFolder(std::move(packageFolder))
    , m_hosts(std::move(hosts))
    , m_mediaAddresses(std::move(mediaAddresses))
{
}

std::shared_ptr<QVRESTAssetService> QVRESTAssetService::self()
{
    // Works only once a shared pointer owns the service, so handlers cannot be made in the
    // constructor.
    return std::static_pointer_cast<QVRESTAssetService>(shared_from_this());
}

QVRESTDispatchTable QVRESTAssetService::makeDispatchTable()
{
    using namespace qv_routes::asset;
    // Escaped because the dots of a host name would otherwise match any character in the route
    // patterns.
    const auto storage = escaped(m_hosts.storageHost);
    const auto bucket = escaped(m_hosts.mediaBucketName);
    // The remote host is anchored: the storage host or one of its sub-domains, or the static
    // media bucket on its own or virtual-hosted on the storage host.
    const std::string onStorage = "(?:[^/]*\\.)?" + storage + "/";
    // With bucket b and storage host s, the group takes "b/x.png", "b.s/x.png" and "s/b/x.png". It
    // leaves out the scheme, which fetchMissedAsset therefore has to get from the request's
    // parameters.
    const std::string staticMedia = "^" + escaped(qv_services::staticMediaPrefix(m_hosts.mediaBucketName)) + "/(?P<url>(?:" + bucket + "(?:\\." + storage
        + ")?|" + storage + "/" + bucket + ")/.*)";
    // The handlers keep these pointers, not copies of the tables, so the tables must outlive them.
    const auto* symbols = &QVDesktopSymbolResources::map();
    const auto* templates = &QVDesktopTemplateResources::map();
    return QVRESTDispatchTable({
        { { kSymbolCategories, assetListHandlerWithPath("symbols/categories.json") } },
        { { kSymbolList, assetListHandlerWithPath("symbols/list.json") } },
        { { kTemplateCategories, assetListHandlerWithPath("templates/categories.json") } },
        { { kTemplateList, assetListHandlerWithPath("templates/list.json") } },
        { { std::string(kSymbolPrefix) + "(?P<url>" + onStorage + "kevratemplates/templateadmin-symbol/.*)", assetHandlerWithMappings({ symbols }) } },
        { { std::string(kTemplatePrefix) + "(?P<url>" + onStorage + "kevratemplates/templateadmin/.*)", assetHandlerWithMappings({ templates }) } },
        { { staticMedia, assetHandlerWithMappings({ symbols, templates, &QVDesktopRecommendedImageResources::map() }) } },
        { { kFonts, assetHandlerWithMappings({ &QVEditorUIFontResources::map() }) } },
        { { kDiagramList, assetHandler() } },
        { { kDiagramImage, assetHandler() } },
        { { kDiagramXML, assetHandler() } },
        { { kLayoutList, assetHandler() } },
        { { kLayoutImage, assetHandler() } },
        { { kLayoutXML, assetHandler() } },
    });
}

Answer QVRESTAssetService::getAssetDataResponseForPath(const std::string& filePath)
{
    // Copied out of the service because the read runs on subscription, when the service may be
    // gone; each subscription reads the file anew.
    auto fileManager = m_fileManager;
    auto folder = m_packageFolder;
    return Answer::defer([fileManager, folder, filePath]() -> Answer {
        // A missing package reads like a missing file inside one.
        const auto file = qv_fileURL(folder.value_or(std::filesystem::path("/nonexistent-asset-package")) / filePath);
        auto bytes = fileManager->qv_dataWithContentsOfURLOptions(file, kReadMappedIfSafe);
        if (!bytes)
            return Answer::error(QVContinuationErrorCreateUnknown(std::any(file), &bytes.error()));
        return Answer::just(QVRESTResponse::responseWithData(std::string(bytes->begin(), bytes->end())));
    });
}

QVRESTRequestHandler QVRESTAssetService::assetListHandlerWithPath(std::string filePath)
{
    KEVRA_ASSERT(!filePath.empty(), "aFilePath");
    return [weak = std::weak_ptr<QVRESTAssetService>(self()), filePath](const QVRESTRequest&) {
        auto service = weak.lock();
        return service ? service->getAssetDataResponseForPath(filePath) : Answer::empty();
    };
}

QVRESTRequestHandler QVRESTAssetService::assetHandler()
{
    return [weak = std::weak_ptr<QVRESTAssetService>(self())](const QVRESTRequest& request) {
        auto service = weak.lock();
        if (!service)
            return Answer::empty();
        // A route given this handler must have a group named path in its pattern.
        auto path = request.pathVariables().find("path");
        KEVRA_ASSERT(path != request.pathVariables().end(), "filePath");
        // The path comes from the page: it must not climb out of the package.
        auto inside = pf::pathUnderRoot("package", path->second);
        if (!inside)
            return Answer::error(QVContinuationErrorCreateUnknown(std::any(path->second), &inside.error()));
        return service->getAssetDataResponseForPath(path->second);
    };
}

std::optional<std::string> QVRESTAssetService::packagePathForURL(const std::string& url, const std::vector<const QVAssetTable*>& mappings) const
{
    // The same object has two spellings: "s/b/x.png" becomes "b.s/x.png" for storage host s and
    // bucket b. A table keyed by the second form thus answers both; a key in the first form is
    // found only by a request in that form.
    std::string virtualHosted = url;
    replaceAll(virtualHosted, m_hosts.storageHost + "/" + m_hosts.mediaBucketName, m_hosts.mediaBucketName + "." + m_hosts.storageHost);
    // Tables are tried in the order given, and both spellings in one before the next, so an
    // earlier table wins over an exact match in a later one.
    for (const auto* table : mappings)
        for (const std::string* key : { &url, static_cast<const std::string*>(&virtualHosted) })
            if (auto found = table->find(*key); found != table->end())
                return found->second;
    return std::nullopt;
}

QVRESTRequestHandler QVRESTAssetService::assetHandlerWithMappings(std::vector<const QVAssetTable*> mappings)
{
    KEVRA_ASSERT(!mappings.empty(), "aMappings.count > 0");
    return [weak = std::weak_ptr<QVRESTAssetService>(self()), mappings](const QVRESTRequest& request) {
        auto url = request.pathVariables().find("url");
        KEVRA_ASSERT(url != request.pathVariables().end(), "url");
        auto service = weak.lock();
        if (!service)
            return Answer::empty();
        // A mapped address whose package file cannot be read ends in an error; only an address
        // without a mapping goes to the network.
        if (auto packagePath = service->packagePathForURL(url->second, mappings))
            return service->getAssetDataResponseForPath(*packagePath);
        return service->fetchMissedAsset(request, url->second);
    };
}

Answer QVRESTAssetService::fetchMissedAsset(const QVRESTRequest& request, const std::string& url)
{
    auto scheme = request.parameters().find("urlScheme");
    // Only the page's own web schemes: the scheme is outside input naming what is fetched.
    if (scheme == request.parameters().end() || (scheme->second != "https://" && scheme->second != "http://"))
        return Answer::error(QVContinuationErrorCreateUnknown(std::any(request), nullptr));
    auto requested = URL::parse(scheme->second + url);
    auto delegate = contextDelegate();
    auto utils = delegate ? delegate->httpRequestUtils() : nullptr;
    auto canonical = requested ? qv_canonicalS3URL(qv_secureURL(*requested), m_mediaAddresses) : std::nullopt;
    // Without a delegate utils is null too, so this return also guards the use of delegate below.
    if (!canonical || !utils)
        return Answer::error(QVContinuationErrorCreateUnknown(std::any(scheme->second + url), nullptr));

    auto kevra = delegate->kevra();
    auto storageID = kevra && kevra->descriptor() ? kevra->descriptor()->storageID() : std::nullopt;
    // Stays null when no kevra is open or it has no storage id; the asset is then answered but not
    // kept.
    auto media = storageID ? m_kevraStorageUtils->mediaStorageUtilsWithStorageID(*storageID) : nullptr;
    // Copied because the closures below may run after the request reference has ended.
    auto headers = request.headers();
    auto parts = request.bodyParts();
    // The canonical address is what is fetched. The error logging comes after the status and body
    // checks in the chain, so it covers their failures as well as those of the request itself; the
    // early returns above are not logged.
    return utils
        ->performHTTPRequest(request.method(), *canonical, qv_services::remoteParameters(request),
            [headers] { return std::map<std::string, std::string>(headers.begin(), headers.end()); }, [parts] { return parts; })
        .flattenMap([media, stored = *requested](const QVHTTPAnswer& answer) -> Answer {
            // A failure status (the pass-through's 408 offline among them) or an empty body is
            // no asset: kept as media it would hide the real one for good.
            if (auto failed = qv_services::remoteFailure(answer))
                return Answer::error(*failed);
            // Reached with a status that passed the check above, so the error can carry a success
            // code such as 200.
            if (answer.second.empty())
                return Answer::error(QVRESTServiceErrorCreate(QVRESTServiceErrorFailed, { { "statusCode", static_cast<std::int64_t>(answer.first->statusCode) } }));
            // Stored under the address the page asked for, not the canonical one that was fetched.
            if (media && keepsMissedMedia(stored))
                media->persistMediaContentsForURL(pf::Data(answer.second.begin(), answer.second.end()), stored);
            return Answer::just(QVRESTResponse::responseWithData(answer.second));
        })
        .doError([url, kevra](const Error& error) { logFailedDownload(error, url, kevra); });
}
