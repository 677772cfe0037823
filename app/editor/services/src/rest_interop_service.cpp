/*
 * Answers the requests by which the editor page reaches its window: links, file dialogs, clipboard
 * media, shared media, save state, conflicts and co-editing. Small helpers check the method and
 * read the body; the handler then posts an event to the window or does the work itself. Where a
 * dialog has to decide, the signal stays open until the dialog's completion answers. Handlers hold
 * the service weakly, and what a closed document gives, an error, an empty answer or a bare
 * completion, depends on the helper. Loading a file relies on the paths picked earlier and on this
 * window's stage folder.
 */
#include <app/editor/services/rest_interop_service.h>

#include <app/editor/services/coedit_session_manager.h>
#include <app/editor/services/rest_service_routes.h>

#include <app/editor/host/rest_service_event.h>
#include <app/foundation/values/file_manager.h>
#include <app/foundation/values/model_value.h>
#include <app/foundation/values/text_helpers.h>
#include <app/foundation/values/url_helpers.h>
#include <app/foundation/services/asset_service.h>
#include <app/foundation/environment/path_locator.h>
#include <app/foundation/values/json_writer.h>
#include <app/foundation/services/connection_manager.h>
#include <app/library/kevra.h>
#include <app/library/kevra_storage_utils.h>
#include <app/library/media_storage_utils.h>
#include <app/shell/url_opener.h>

#include <platform/base/assert.h>
#include <platform/dispatch/queue.h>
#include <platform/foundation/bundle.h>
#include <platform/foundation/files.h>
#include <platform/foundation/json_text.h>
#include <platform/ui/alert.h>
#include <platform/ui/button.h>
#include <platform/ui/file_panels.h>
#include <platform/ui/notification_center.h>

#include <json/reader.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <set>
#include <system_error>
#include <unistd.h>

#include "service_chain.h"

namespace pf = platform::foundation;
using platform::reactive::Signal;

namespace {

constexpr const char* kEventNameKey = "eventName";
constexpr const char* kExtraKey = "extra";

// The hint says what failed: the name of a missing field, such as "url", or the value that was
// refused.
Signal<QVRESTResponse> failure(const std::string& hint)
{
    return Signal<QVRESTResponse>::error(QVRESTServiceErrorCreate(QVRESTServiceErrorFailed, { { kQVRESTServiceErrorKeyHint, hint } }));
}

// No value means that the request may go on; otherwise the caller returns the signal it holds as
// its own result.
std::optional<Signal<QVRESTResponse>> refuseUnless(const QVRESTRequest& request, unsigned method)
{
    auto checked = QVRESTRequest::assertMethod({ method })(std::any(request)).first();
    if (checked)
        return std::nullopt;
    return Signal<QVRESTResponse>::error(checked.error());
}

// A missing body and one that is not UTF-8 both give no value, so callers cannot tell them apart.
std::optional<std::string> utf8Body(const QVRESTRequest& request)
{
    auto data = request.data();
    if (!data)
        return std::nullopt;
    return qv_stringWithUTF8Data(pf::Data(data->begin(), data->end()));
}

// The body as form parameters; none without a body or when it is not UTF-8.
std::optional<std::map<std::string, std::string>> formBody(const QVRESTRequest& request)
{
    auto text = utf8Body(request);
    if (!text)
        return std::nullopt;
    // A plus sign stays a plus sign: "name=a+b" gives "a+b", not "a b".
    return qv_parameterDictionaryFromQuery(std::string_view(*text), QVPlusSign::Literal);
}

std::optional<Json::Value> jsonBody(const QVRESTRequest& request)
{
    auto data = request.data();
    if (!data)
        return std::nullopt;
    Json::Value json;
    Json::CharReaderBuilder builder;
    // Without this the reader would stop after the first value and accept a body such as "{} x". A
    // bare number or text is refused by the test below, since callers expect an object or an
    // array.
    builder["failIfExtra"] = true;
    if (!pf::readJSONText(builder, *data, json) || !(json.isObject() || json.isArray()))
        return std::nullopt;
    return json;
}

// A POST-only route that needs its service: once the document has closed it fails.
template <typename Body>
QVRESTRequestHandler postRoute(const std::weak_ptr<QVRESTInteropService>& weak, Body body)
{
    // The service is locked before the method is checked, so a closed document gives "service
    // gone" whatever the method. The lock lasts only while body runs; a body that goes on later
    // has to take a weak pointer of its own.
    return [weak, body](const QVRESTRequest& request) {
        auto service = weak.lock();
        if (!service)
            return failure("service gone");
        if (auto refused = refuseUnless(request, QVRequestMethodPOST))
            return *refused;
        return body(*service, request);
    };
}

} // namespace

std::shared_ptr<QVRESTInteropService> QVRESTInteropService::initWithConnectionManager(
    std::shared_ptr<QVConnectionManagerProtocol> connectionManager, std::shared_ptr<QVOSXPathLocator> pathLocator,
    std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils, std::shared_ptr<QVAssetService> assetService,
    std::shared_ptr<QVCoeditSessionManager> coeditSessionManager, std::shared_ptr<QVURLOpenerProtocol> urlOpener)
{
    KEVRA_ASSERT(connectionManager, "aConnectionManager");
    // The constructor already uses the locator to work out the stage folder, so this has to be
    // checked before it runs.
    KEVRA_ASSERT(pathLocator, "[aPathLocator isKindOfClass:[QVOSXPathLocator class]]");
    KEVRA_ASSERT(kevraStorageUtils, "aKevraStorageUtils");
    KEVRA_ASSERT(assetService, "aAssetService");
    KEVRA_ASSERT(coeditSessionManager, "aCoeditSessionManager");
    KEVRA_ASSERT(urlOpener, "aURLOpener");
    return std::shared_ptr<QVRESTInteropService>(new QVRESTInteropService(std::move(connectionManager), std::move(pathLocator), std::move(kevraStorageUtils),
        std::move(assetService), std::move(coeditSessionManager), std::move(urlOpener)));
}

namespace {

// Folder names are this prefix, the process ID, a dash and the window's number: the second window
// of process 4711 gets "window-4711-2". The clean-up functions find folders by this form, so the
// parts have to change together.
constexpr const char* kStageFolderPrefix = "window-";

// Removes this process's stage folders below the root.
void removeOwnStageFolders(const std::filesystem::path& root)
{
    // The closing dash keeps process 12 from taking "window-123-1" for its own.
    const std::string own = kStageFolderPrefix + std::to_string(::getpid()) + "-";
    std::error_code error;
    // Errors go to the code instead of being thrown: a root that does not exist simply ends the
    // loop.
    for (std::filesystem::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        // A folder that cannot be removed has an error code of its own, so the loop goes on to the
        // next one.
        std::error_code ignored;
        if (it->path().filename().string().rfind(own, 0) == 0)
            std::filesystem::remove_all(it->path(), ignored);
    }
}

// Staged media live as long as the run that staged them, for a paste into any window of it:
// the folders of runs that are gone go when the first window's service is made, this run's
// when the application quits.
void takeCareOfStageFoldersOfRuns(const std::filesystem::path& root)
{
    static std::mutex lock;
    static std::set<std::filesystem::path> roots;
    {
        std::lock_guard guard(lock);
        // Only the first window that names a root gets past this line. Later ones return at once,
        // which keeps the observer below from being added again for each window.
        if (!roots.insert(root).second)
            return;
    }
    qv_removeFoldersOfEndedProcesses(root, kStageFolderPrefix);
    // Kept for the process's lifetime.
    (void)platform::reactive::NotificationCenter::defaultCenter()->addObserver(platform::ui::notifications::ApplicationWillTerminate,
        static_cast<const void*>(nullptr), [root](const platform::reactive::Notification&) { removeOwnStageFolders(root); });
}

std::filesystem::path windowStageFolder(const QVOSXPathLocator& locator)
{
    // Counts across the whole process and starts at 1, so two windows of one run do not share a
    // folder.
    static std::atomic<unsigned> windows { 0 };
    auto root = locator.flashClipboardStageFolderURL().filePath().value_or(std::filesystem::path());
    if (!root.empty())
        takeCareOfStageFoldersOfRuns(root);
    return root / (kStageFolderPrefix + std::to_string(::getpid()) + "-" + std::to_string(++windows));
}

} // namespace

// The stage folder is worked out from the m_pathLocator member, because the parameter has been
// moved from by then. Members are initialised in the order the class declares them, so
// m_pathLocator has to stay declared before m_stageFolder. The folder is only named here;
// clipboardStageHandler creates it.
QVRESTInteropService::QVRESTInteropService(std::shared_ptr<QVConnectionManagerProtocol> connectionManager,
    std::shared_ptr<QVOSXPathLocator> pathLocator, std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils,
    std::shared_ptr<QVAssetService> assetService, std::shared_ptr<QVCoeditSessionManager> coeditSessionManager,
    std::shared_ptr<QVURLOpenerProtocol> urlOpener)
    : m_connectionManager(std::move(connectionManager))
    , m_pathLocator(std::move(pathLocator))
    , m_kevraStorageUtils(std::move(kevraStorageUtils))
    , m_assetService(std::move(assetService))
    , m_coeditSessionManager(std::move(coeditSessionManager))
    , m_urlOpener(std::move(urlOpener))
    , m_stageFolder(windowStageFolder(*m_pathLocator))
{
}

// Needs the object to be owned by a shared pointer already, as it is after
// initWithConnectionManager; it cannot be called from the constructor.
std::shared_ptr<QVRESTInteropService> QVRESTInteropService::self()
{
    return std::static_pointer_cast<QVRESTInteropService>(shared_from_this());
}

// Each handler is made once, with the table, so whatever depends on the open document has to be
// read when a request comes in. Both share routes lead to the same dialog.
QVRESTDispatchTable QVRESTInteropService::makeDispatchTable()
{
    namespace r = qv_routes::interop;
    return QVRESTDispatchTable({
        { { r::kFileBrowse, fileBrowseHandler() } },
        { { r::kFileLoad, fileLoadHandler() } },
        { { r::kFileBrowseAndSave, fileBrowseAndSaveHandler() } },
        { { r::kInsertionAllowed, insertionAllowedHandler() } },
        { { r::kClipboardStage, clipboardStageHandler() } },
        { { r::kClipboardRefs, clipboardReferencesHandler() } },
        { { r::kOpenURL, openURLHandler() } },
        { { r::kLoadingCompleted, loadingCompletedHandler() } },
        { { r::kJSEvent, jsEventHandler() } },
        { { r::kSaveNeeded, saveNeededHandler() } },
        { { r::kSavingBeforeClosing, saveOnExitResultHandler() } },
        { { r::kSimpleShare, shareHandler() } },
        { { r::kSimpleShareCollab, shareHandler() } },
        { { r::kPresent, presentLinkHandler() } },
        { { r::kSaveACopy, saveCopyHandler() } },
        { { r::kDiscardMyChanges, discardMyChangesHandler() } },
        { { r::kKeepMyVersion, keepMyVersionHandler() } },
        { { r::kCollabConnectionOnline, collabConnectOnlineHandler() } },
        { { r::kCollabConnectionOffline, collabConnectOfflineHandler() } },
        { { r::kCollabAssetAdded, collabAssetAddedHandler() } },
        { { r::kCollabSaveNeeded, collabSaveNeededHandler() } },
        { { r::kCollabMultiUserModeActivated, collabMultiUserModeActivated() } },
        { { r::kCollabNewUserEntered, collabNewUserEnteredHandler() } },
        { { r::kCollabUserLeft, collabUserLeftHandler() } },
        { { r::kCollabLastUserLeft, collabLastUserLeftHandler() } },
    });
}

Signal<QVRESTResponse> QVRESTInteropService::emptyResponseSignal()
{
    return Signal<QVRESTResponse>::just(QVRESTResponse::emptyResponse());
}

// Skips leading blanks, one sign and any zeros, then judges by the next character alone: Y, T in
// either case or a digit from 1 to 9 is true. " -007" is true by its 7, and "Yes" by its Y; "000",
// "no" and an empty text are false.
bool QVRESTInteropService::boolValueOfText(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    while (i < text.size() && text[i] == '0')
        ++i;
    if (i == text.size())
        return false;
    const char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// No value when the window is gone, has no document open or the document has no descriptor.
std::optional<std::string> QVRESTInteropService::currentKevraOID() const
{
    auto window = contextDelegate();
    auto kevra = window ? window->kevra() : nullptr;
    if (!kevra || !kevra->descriptor())
        return std::nullopt;
    return kevra->descriptor()->oid();
}

// Null unless the window has an open document with a storage ID; both the clipboard and the
// co-editing handlers have to test for it.
std::shared_ptr<QVMediaStorageUtils> QVRESTInteropService::openKevraMedia() const
{
    auto window = contextDelegate();
    auto kevra = window ? window->kevra() : nullptr;
    if (!kevra || !kevra->descriptor() || !kevra->descriptor()->storageID())
        return nullptr;
    return m_kevraStorageUtils->mediaStorageUtilsWithStorageID(*kevra->descriptor()->storageID());
}

// Does nothing once the window is gone, so callers need no test of their own.
void QVRESTInteropService::post(std::shared_ptr<const QVRESTServiceEvent> event) const
{
    // The window runs its handler on the main queue; the answer does not wait for it.
    if (auto window = contextDelegate())
        window->handleServiceEvent(std::move(event));
}

namespace {

// Posts its event at once and always answers, also when the document has closed (then
// nothing is posted).
QVRESTRequestHandler postingHandler(const std::weak_ptr<QVRESTInteropService>& weak, std::function<void(QVRESTInteropService&)> postEvent)
{
    // The request is not looked at: any method and any body post the event.
    return [weak, postEvent](const QVRESTRequest&) {
        if (auto service = weak.lock())
            postEvent(*service);
        return QVRESTInteropService::emptyResponseSignal();
    };
}

} // namespace

QVRESTRequestHandler QVRESTInteropService::openURLHandler()
{
    return postRoute(self(), [](QVRESTInteropService& service, const QVRESTRequest& request) {
        auto form = formBody(request);
        if (!form)
            return failure("body");
        // A missing field is reported by its name, an address that is refused by its text.
        auto text = form->find("url");
        if (text == form->end())
            return failure("url");
        auto url = pf::URL::parse(text->second);
        if (!url)
            return failure(text->second);
        // Only web pages: the page is outside input, and another scheme would start another
        // kind of handler on the desktop.
        const auto scheme = url->scheme().value_or("");
        if (scheme != "http" && scheme != "https")
            return failure(text->second);
        // The page learns whether the opener took the address; a refusal there is a failure too.
        if (!service.m_urlOpener->openURL(*url))
            return failure(text->second);
        return emptyResponseSignal();
    });
}

// Only acknowledges the notice; no event is posted and no state changes.
QVRESTRequestHandler QVRESTInteropService::loadingCompletedHandler()
{
    return [weak = std::weak_ptr<QVRESTInteropService>(self())](const QVRESTRequest&) {
        if (!weak.lock())
            return Signal<QVRESTResponse>::empty();
        return emptyResponseSignal();
    };
}

QVRESTRequestHandler QVRESTInteropService::jsEventHandler()
{
    return [weak = std::weak_ptr<QVRESTInteropService>(self())](const QVRESTRequest& request) {
        if (auto refused = refuseUnless(request, QVRequestMethodPOST))
            return *refused;
        auto json = jsonBody(request);
        if (!json)
            return failure("body");
        // isObject comes first, as looking up a name in an array is an error in jsoncpp. "args" is
        // tested with isMember before it is read, because reading a missing name would add it as
        // null. It may be left out, but when present it has to be an object.
        if (!json->isObject() || !(*json)["name"].isString() || (json->isMember("args") && !(*json)["args"].isObject()))
            return failure("event");
        // {"name":"zoom","args":{"level":2}} becomes eventName "zoom" and extra with level 2.
        // Without args the event has no extra entry at all.
        pf::PropertyDictionary event { { kEventNameKey, pf::PropertyValue((*json)["name"].asString()) } };
        if (json->isMember("args"))
            event.emplace(kExtraKey, qv_propertyValueFromJSON((*json)["args"]));
        // The body has been checked by now, so a malformed event fails even after the document has
        // closed, while a good one is answered and dropped.
        if (auto service = weak.lock())
            service->post(std::make_shared<QVRESTInteropServiceEventHandleJSEvent>(std::move(event)));
        return emptyResponseSignal();
    };
}

namespace {

// Reads one form key and posts "setIsDocumentDirty" with what `isDirty` makes of it.
QVRESTRequestHandler dirtyReportHandler(const std::weak_ptr<QVRESTInteropService>& weak, const char* key,
    std::function<bool(const std::string&)> isDirty)
{
    // The key is kept as a bare pointer for as long as the handler lives, so callers have to pass
    // a string literal.
    return [weak, key, isDirty](const QVRESTRequest& request) {
        if (auto refused = refuseUnless(request, QVRequestMethodPOST))
            return *refused;
        auto form = formBody(request);
        if (!form)
            return failure("body");
        auto value = form->find(key);
        if (value == form->end())
            return failure(key);
        if (auto service = weak.lock()) {
            if (auto window = service->contextDelegate())
                window->handleServiceEvent(std::make_shared<QVRESTInteropServiceEventSetIsDocumentDirty>(isDirty(value->second)));
        }
        return QVRESTInteropService::emptyResponseSignal();
    };
}

} // namespace

QVRESTRequestHandler QVRESTInteropService::saveNeededHandler()
{
    // "saveNeeded=1" marks the document as changed and "saveNeeded=0" marks it as unchanged.
    return dirtyReportHandler(self(), "saveNeeded", &QVRESTInteropService::boolValueOfText);
}

QVRESTRequestHandler QVRESTInteropService::saveOnExitResultHandler()
{
    // Only the exact text "completed" clears the mark. Any other result, even "Completed", leaves
    // the document dirty, so a save that did not finish is not taken for a finished one.
    return dirtyReportHandler(self(), "result", [](const std::string& result) { return result != "completed"; });
}

QVRESTRequestHandler QVRESTInteropService::shareHandler()
{
    return postingHandler(
        self(), [](QVRESTInteropService& s) { s.post(std::make_shared<QVRESTInteropServiceEventShowShareDialog>()); });
}

QVRESTRequestHandler QVRESTInteropService::presentLinkHandler()
{
    return postingHandler(
        self(), [](QVRESTInteropService& s) { s.post(std::make_shared<QVRESTInteropServiceEventShowPresentLinkDialog>()); });
}

namespace {

// Runs `work` with the service and answers empty; completes without an answer once the
// document has closed.
QVRESTRequestHandler noticeHandler(const std::weak_ptr<QVRESTInteropService>& weak, std::function<void(QVRESTInteropService&)> work)
{
    // Differs from postingHandler in one case: with the service gone the signal completes without
    // a value, where that one still answers.
    return [weak, work](const QVRESTRequest&) {
        auto service = weak.lock();
        if (!service)
            return Signal<QVRESTResponse>::empty();
        work(*service);
        return QVRESTInteropService::emptyResponseSignal();
    };
}

} // namespace

QVRESTRequestHandler QVRESTInteropService::saveCopyHandler()
{
    return noticeHandler(self(), [](QVRESTInteropService& s) { s.post(std::make_shared<QVRESTInteropServiceEventResolveConflictBySavingACopy>()); });
}

QVRESTRequestHandler QVRESTInteropService::discardMyChangesHandler()
{
    return noticeHandler(
        self(), [](QVRESTInteropService& s) { s.post(std::make_shared<QVRESTInteropServiceEventResolveConflictByDiscardingChanges>()); });
}

QVRESTRequestHandler QVRESTInteropService::keepMyVersionHandler()
{
    return noticeHandler(
        self(), [](QVRESTInteropService& s) { s.post(std::make_shared<QVRESTInteropServiceEventResolveConflictByKeepingLocalVersion>()); });
}

// Going online or offline is only acknowledged; the session manager is not told.
QVRESTRequestHandler QVRESTInteropService::collabConnectOnlineHandler()
{
    return noticeHandler(self(), [](QVRESTInteropService&) {});
}

QVRESTRequestHandler QVRESTInteropService::collabConnectOfflineHandler()
{
    return noticeHandler(self(), [](QVRESTInteropService&) {});
}

QVRESTRequestHandler QVRESTInteropService::collabSaveNeededHandler()
{
    // The notice itself means that there is something to save, so the body is not read, unlike in
    // saveNeededHandler.
    return noticeHandler(self(), [](QVRESTInteropService& s) { s.post(std::make_shared<QVRESTInteropServiceEventSetIsDocumentDirty>(true)); });
}

QVRESTRequestHandler QVRESTInteropService::collabMultiUserModeActivated()
{
    // The ID is read when the notice arrives, not when the handler is made, so it belongs to the
    // document open at that moment.
    return noticeHandler(self(), [](QVRESTInteropService& s) { s.m_coeditSessionManager->addID(s.currentKevraOID()); });
}

QVRESTRequestHandler QVRESTInteropService::collabNewUserEnteredHandler()
{
    return noticeHandler(self(), [](QVRESTInteropService& s) { s.m_coeditSessionManager->addID(s.currentKevraOID()); });
}

QVRESTRequestHandler QVRESTInteropService::collabUserLeftHandler()
{
    // Others may still be in the session: the set keeps the id.
    return [weak = std::weak_ptr<QVRESTInteropService>(self())](const QVRESTRequest& request) {
        if (!weak.lock())
            return Signal<QVRESTResponse>::empty();
        if (auto refused = refuseUnless(request, QVRequestMethodPOST))
            return *refused;
        // The form's fields are not used, but a body that cannot be read as a form is still
        // refused.
        if (!formBody(request))
            return failure("body");
        return emptyResponseSignal();
    };
}

QVRESTRequestHandler QVRESTInteropService::collabLastUserLeftHandler()
{
    // The counterpart of the two handlers that add the ID; it is taken out only when the last
    // other user has left.
    return noticeHandler(self(), [](QVRESTInteropService& s) { s.m_coeditSessionManager->removeID(s.currentKevraOID()); });
}

// The body is the bare address, neither a form nor JSON, so it is parsed as it stands.
std::optional<pf::URL> QVRESTInteropService::assetURLFromCollabAddedRequest(const QVRESTRequest& request)
{
    auto text = utf8Body(request);
    if (!text || text->empty())
        return std::nullopt;
    auto url = pf::URL::parse(*text);
    if (!url)
        return std::nullopt;
    return *url;
}

// Holds for https addresses on one of the asset service's own hosts. The listed hosts have to
// match exactly; the static media domain also takes its sub-domains.
bool QVRESTInteropService::isServiceMediaURL(const pf::URL& url) const
{
    if (url.scheme() != "https" || !url.host())
        return false;
    const std::string host = *url.host();
    const auto& a = m_assetService->mediaAddresses();
    // A host that is not configured is empty and is skipped, so it cannot match anything.
    for (const auto* known : { &a.storageHost, &a.regionalStorageHost, &a.bucket1, &a.bucket2, &a.bucket3, &a.bucket4, &a.mediaDeliveryHost })
        if (!known->empty() && host == *known)
            return true;
    // The added dot keeps the match to whole labels: for the domain "media.test", "a.media.test"
    // passes and "amedia.test" does not. With an empty domain the suffix would be a lone dot,
    // hence the first test.
    return !a.staticMediaDomain.empty() && (host == a.staticMediaDomain || host.ends_with("." + a.staticMediaDomain));
}

QVRESTRequestHandler QVRESTInteropService::collabAssetAddedHandler()
{
    return [weak = std::weak_ptr<QVRESTInteropService>(self())](const QVRESTRequest& request) {
        auto service = weak.lock();
        if (!service)
            return Signal<QVRESTResponse>::empty();
        auto assetURL = assetURLFromCollabAddedRequest(request);
        // A notice without a usable address is answered as done and nothing is fetched; the same
        // goes for one that has no canonical form.
        if (!assetURL || !assetURL->host() || assetURL->host()->empty())
            return emptyResponseSignal();
        auto canonical = qv_canonicalS3URL(*assetURL, service->m_assetService->mediaAddresses());
        if (!canonical)
            return emptyResponseSignal();
        // Has to come before the host check, which accepts nothing but https.
        const auto download = qv_secureURL(*canonical);
        // The URL comes from the page: only the service's own media hosts are fetched, so it
        // cannot make the application reach into the user's network.
        if (!service->isServiceMediaURL(download))
            return failure(assetURL->absoluteString());
        // Taken before the download starts and kept by the closure, so the bytes go into the store
        // of the document that was open when the notice came, even if the window closes meanwhile.
        auto media = service->openKevraMedia();
        if (!media)
            return failure("no media storage");
        // Stored under the URL the editor posted: that is the key it asks for the asset by.
        return service->m_assetService->downloadBinaryForURLWithPriority(download, 0)
            .collect()
            .flattenMap([media, posted = *assetURL](const std::vector<std::filesystem::path>& paths) {
                if (paths.empty()) // cancelled
                    return emptyResponseSignal();
                // collect() gives one list when the download has ended, and its last path is the
                // file that is read. A file that cannot be read or stored fails with the address
                // the page posted.
                auto bytes = pf::readFile(paths.back());
                if (!bytes || !media->persistMediaContentsForURL(*bytes, posted))
                    return failure(posted.absoluteString());
                return emptyResponseSignal();
            });
    };
}

std::optional<std::filesystem::path> QVRESTInteropService::stagedFileURLForMediaURL(const pf::URL& url, const std::filesystem::path& folder)
{
    std::string name;
    for (char c : url.absoluteString()) {
        if (c == '/')
            name += "%2F";
        else if (c == ':')
            name += "%3A";
        else
            name += c;
    }
    // These names would mean the folder itself or its parent instead of a file in it.
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    auto path = pf::pathUnderRoot(folder, name);
    if (!path)
        return std::nullopt;
    return *path;
}

std::optional<std::filesystem::path> QVRESTInteropService::stagedFileURLForMediaURL(const pf::URL& url) const
{
    return stagedFileURLForMediaURL(url, m_stageFolder);
}

// Tries this window's folder first and then its neighbours under the same root, so media copied in
// one window can be pasted in another.
std::optional<std::filesystem::path> QVRESTInteropService::stagedFileOfAnyWindow(const pf::URL& url) const
{
    std::error_code error;
    // The name can be worked out for any address, so the file itself has to be looked for as well.
    if (auto own = stagedFileURLForMediaURL(url); own && std::filesystem::is_regular_file(*own, error))
        return own;
    for (const auto& entry : std::filesystem::directory_iterator(m_stageFolder.parent_path(), error)) {
        if (!entry.is_directory(error))
            continue;
        if (auto other = stagedFileURLForMediaURL(url, entry.path()); other && std::filesystem::is_regular_file(*other, error))
            return other;
    }
    return std::nullopt;
}

namespace {

// The media URLs of a clipboard request: a JSON array of texts that are URLs.
std::optional<std::vector<pf::URL>> mediaURLsOfBody(const QVRESTRequest& request)
{
    // One element that is not a text or not an address refuses the whole list, so an answer never
    // covers just part of a request. An empty array is valid and gives an empty list.
    auto json = jsonBody(request);
    if (!json || !json->isArray())
        return std::nullopt;
    std::vector<pf::URL> urls;
    for (const auto& element : *json) {
        if (!element.isString())
            return std::nullopt;
        auto url = pf::URL::parse(element.asString());
        if (!url)
            return std::nullopt;
        urls.push_back(*url);
    }
    return urls;
}

Signal<QVRESTResponse> jsonAnswer(const Json::Value& json)
{
    return Signal<QVRESTResponse>::just(QVRESTResponse::jsonResponseWithData(qv_compactJSONString(json)));
}

} // namespace

// Copies the listed media out of the document's store into this window's stage folder, where
// clipboardReferencesHandler finds them at a paste.
QVRESTRequestHandler QVRESTInteropService::clipboardStageHandler()
{
    return postRoute(self(), [](QVRESTInteropService& service, const QVRESTRequest& request) {
        auto urls = mediaURLsOfBody(request);
        if (!urls)
            return failure("body");
        std::error_code error;
        // Each copy replaces the one before, so files from an earlier copy do not stay behind.
        std::filesystem::remove_all(service.m_stageFolder, error);
        // create_directories returns false without an error when the folder is already there.
        // After the removal above that means old files may remain, so it counts as a failure too.
        if (!std::filesystem::create_directories(service.m_stageFolder, error) || error)
            return failure("stage folder: " + error.message());
        if (urls->empty())
            return jsonAnswer(Json::Value(Json::objectValue));
        auto media = service.openKevraMedia();
        for (const auto& url : *urls) {
            auto bytes = media ? media->mediaContentsForURL(url) : std::nullopt;
            // Also reached for the first address when no document store is open. Files written
            // before a failure stay in the folder until the next copy clears it.
            if (!bytes)
                return failure("not stored: " + url.absoluteString());
            auto staged = service.stagedFileURLForMediaURL(url);
            if (!staged)
                return failure(url.absoluteString());
            if (!pf::writeFile(*staged, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), false))
                return failure("write: " + staged->string());
        }
        return jsonAnswer(Json::Value(Json::objectValue));
    });
}

// Gives the path and size of each staged file, in the order of the addresses. One address without
// a staged file fails the whole request.
QVRESTRequestHandler QVRESTInteropService::clipboardReferencesHandler()
{
    return postRoute(self(), [](QVRESTInteropService& service, const QVRESTRequest& request) {
        auto urls = mediaURLsOfBody(request);
        if (!urls)
            return failure("body");
        Json::Value entries(Json::arrayValue);
        for (const auto& url : *urls) {
            auto staged = service.stagedFileOfAnyWindow(url);
            std::error_code error;
            // The size is asked for only when a file was found. The file may vanish between the
            // two steps, which is why the error is tested along with it.
            auto size = staged ? std::filesystem::file_size(*staged, error) : 0;
            if (!staged || error)
                return failure("not staged: " + url.absoluteString());
            Json::Value entry(Json::objectValue);
            entry["path"] = staged->string();
            entry["size"] = static_cast<Json::UInt64>(size);
            entries.append(entry);
        }
        return jsonAnswer(entries);
    });
}

const std::vector<std::string>& QVRESTInteropService::locallySupportedExtensions()
{
    // The comparison is exact, so entries have to be lower case and without a dot, as
    // lowerExtension returns them.
    static const std::vector<std::string> extensions { "jpg", "jpe", "jpeg", "gif", "png", "m4v", "swf", "xml", "mp4", "mp3", "f4v", "flv" };
    return extensions;
}

namespace {

std::string localized(const std::string& key)
{
    return pf::Bundle::main()->localizedString(key, "");
}

std::shared_ptr<platform::ui::Alert> makeAlert(const std::string& dialog)
{
    // The texts are looked up by the dialog's name: "goOnline" leads to the key
    // "editor.dialog[goOnline].title" and the matching message. A new dialog needs both keys.
    auto alert = platform::ui::Alert::create();
    alert->setMessageText(localized("editor.dialog[" + dialog + "].title"));
    alert->setInformativeText(localized("editor.dialog[" + dialog + "].message"));
    return alert;
}

// The extension of the name's last path component, lower-cased; none without a ".".
std::optional<std::string> lowerExtension(const std::string& fileName)
{
    // Cutting the folders off first keeps a dot in one of them from counting: "v1.2/photo" has no
    // extension. "a/B.PNG" gives "png", and "photo." gives an empty extension rather than none.
    auto name = fileName.substr(fileName.find_last_of('/') == std::string::npos ? 0 : fileName.find_last_of('/') + 1);
    auto dot = name.find_last_of('.');
    if (dot == std::string::npos)
        return std::nullopt;
    auto extension = name.substr(dot + 1);
    // tolower is undefined for negative values, which a plain char can hold outside ASCII.
    for (auto& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

QVRESTResponse insertionAnswer(bool allowed, const char* errorMessage = nullptr)
{
    Json::Value json(Json::objectValue);
    json["allowed"] = allowed;
    // The message is left out when there is none, so an allowed insertion is just
    // {"allowed":true}.
    if (errorMessage)
        json["errorMessage"] = errorMessage;
    return QVRESTResponse::jsonResponseWithData(qv_compactJSONString(json));
}

} // namespace

void QVRESTInteropService::showOfflineAlert() const
{
    auto alert = makeAlert("goOnline");
    // The key equivalent is the Escape character, so Escape closes the alert. No completion is
    // passed: the request is answered without waiting for the user.
    alert->addButtonWithTitle(localized("editor.dialog[goOnline].cancelButton.title"))->setKeyEquivalent("\033");
    post(std::make_shared<QVRESTDialogEventShowAlert>(alert));
}

// Asks whether a file may be converted online and hands the button's number to the completion. The
// allow button is added first and Escape belongs to cancel, so leaving the alert by the keyboard
// does not give consent.
void QVRESTInteropService::showAllowConversionDialogWithCompletionHandler(std::function<void(long)> completion) const
{
    auto alert = makeAlert("allowOnlineConversion");
    alert->addButtonWithTitle(localized("editor.dialog[allowOnlineConversion].allowButton.title"));
    alert->addButtonWithTitle(localized("editor.dialog[allowOnlineConversion].cancelButton.title"))->setKeyEquivalent("\033");
    post(std::make_shared<QVRESTDialogEventShowAlert>(alert, std::move(completion)));
}

// Answers at once for a file the editor handles itself. For any other it checks the connection,
// then an earlier consent, and only then asks the user; "scan.tiff" goes that way, while
// "photo.JPG" is allowed at once.
QVRESTRequestHandler QVRESTInteropService::insertionAllowedHandler()
{
    return [weak = std::weak_ptr<QVRESTInteropService>(self())](const QVRESTRequest& request) {
        auto service = weak.lock();
        if (!service)
            return failure("service gone");
        if (auto refused = refuseUnless(request, QVRequestMethodGET))
            return *refused;
        auto name = request.parameters().find("fileName");
        // Without a name or an extension there is nothing to judge by, and the insertion is
        // allowed.
        auto extension = name == request.parameters().end() ? std::nullopt : lowerExtension(name->second);
        const auto& local = locallySupportedExtensions();
        if (!extension || std::find(local.begin(), local.end(), *extension) != local.end())
            return Signal<QVRESTResponse>::just(insertionAnswer(true));
        // Anything else is converted by the online service: it needs a connection and consent.
        auto connectionManager = service->m_connectionManager;
        return Signal<QVRESTResponse>::create([weak, connectionManager](platform::reactive::SubscriberPtr<QVRESTResponse> subscriber) {
            connectionManager->checkReachability([weak, subscriber](bool reachable) {
                // The result moves to the main queue, where the alerts are built and the session's
                // consent is read and set.
                platform::dispatch::mainQueue()->async([weak, subscriber, reachable] {
                    // The document may have closed while the connection was being checked, so the
                    // service is locked afresh; without it the signal completes with no answer.
                    auto service = weak.lock();
                    if (!service) {
                        subscriber->sendCompleted();
                        return;
                    }
                    auto answer = [subscriber](QVRESTResponse response) {
                        subscriber->sendNext(response);
                        subscriber->sendCompleted();
                    };
                    if (!reachable) {
                        // The alert only informs, so the refusal goes back to the page right after
                        // it is posted.
                        service->showOfflineAlert();
                        answer(insertionAnswer(false, "No connection"));
                    } else if (service->alreadyAllowedForThisSession()) {
                        answer(insertionAnswer(true));
                    } else {
                        // The signal stays open until the user has chosen; the completion holds
                        // the service weakly, so a waiting alert does not keep it alive.
                        service->showAllowConversionDialogWithCompletionHandler([weak, answer](long response) {
                            if (response == 1000) {
                                // The consent is remembered, so later insertions in this session
                                // skip the question. If the service has gone meanwhile, this one
                                // is still answered as allowed.
                                if (auto allowing = weak.lock())
                                    allowing->setAlreadyAllowedForThisSession(true);
                                answer(insertionAnswer(true));
                            } else {
                                answer(insertionAnswer(false, "Access denied by user"));
                            }
                        });
                    }
                });
            });
        });
    };
}

namespace {

// "*.png;*.jpg" → png, jpg.
std::vector<std::string> fileTypesOfFilter(std::string filter)
{
    for (auto at = filter.find("*."); at != std::string::npos; at = filter.find("*."))
        filter.erase(at, 2);
    std::vector<std::string> types;
    std::size_t start = 0;
    // Cuts at each semicolon and takes the rest as the last type. "png;jpg" is cut at 3, the next
    // search starts at 4, and "jpg" is added before the loop ends. A filter without a semicolon
    // gives one type.
    for (auto end = filter.find(';'); ; end = filter.find(';', start)) {
        types.push_back(filter.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return types;
}


// No value when the size cannot be read, for example because the file is gone.
std::optional<Json::Value> fileEntry(const std::filesystem::path& path)
{
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    if (error)
        return std::nullopt;
    Json::Value entry(Json::objectValue);
    entry["path"] = path.string();
    entry["size"] = static_cast<Json::UInt64>(size);
    return entry;
}

// Sends one value and completes, so it may be called only once for a subscriber; the panel
// completions return straight after it.
void answerOnce(const platform::reactive::SubscriberPtr<QVRESTResponse>& subscriber, const Json::Value& json)
{
    subscriber->sendNext(QVRESTResponse::jsonResponseWithData(qv_compactJSONString(json)));
    subscriber->sendCompleted();
}

Json::Value actionObject(const char* action)
{
    Json::Value json(Json::objectValue);
    json["action"] = action;
    return json;
}

} // namespace

// Decides whether the page may read a path: it has to be a file picked in a panel of this window
// or one that lies directly in its stage folder.
bool QVRESTInteropService::mayLoadFile(const std::filesystem::path& path) const
{
    std::error_code error;
    // Resolves links and ".." first, so a path is judged by where it leads and not by how it is
    // written. A file that does not exist fails here.
    auto canonical = std::filesystem::canonical(path, error);
    if (error)
        return false;
    {
        // The picked paths are added in a panel's completion and read while a request is handled,
        // so both sides take this lock. They are stored in canonical form, which is what makes a
        // plain lookup enough.
        std::lock_guard guard(m_pickedLock);
        if (m_pickedPaths.count(canonical))
            return true;
    }
    // The weak form is used because the stage folder may not exist before the first copy.
    auto stage = std::filesystem::weakly_canonical(m_stageFolder, error);
    return !error && canonical.parent_path() == stage;
}

QVRESTRequestHandler QVRESTInteropService::fileBrowseHandler()
{
    return postRoute(self(), [](QVRESTInteropService& service, const QVRESTRequest& request) {
        auto form = formBody(request);
        if (!form)
            return failure("body");
        // Without a "filters" field the panel gets no type list at all, which is not the same as
        // an empty one.
        std::optional<std::vector<std::string>> types;
        if (auto filters = form->find("filters"); filters != form->end())
            types = fileTypesOfFilter(filters->second);
        auto multiple = form->find("multiple");
        // Only the value 1 allows several files; a missing field or another number means a single
        // one.
        const bool allowsMultiple = multiple != form->end() && qv_services::integerValueOfText(multiple->second) == 1;
        // The reference to the service holds only during this call, while the panel opens later,
        // so the closures get a weak pointer.
        std::weak_ptr<QVRESTInteropService> weak = service.self();
        return Signal<QVRESTResponse>::create([weak, types, allowsMultiple](platform::reactive::SubscriberPtr<QVRESTResponse> subscriber) {
            platform::dispatch::mainQueue()->async([weak, types, allowsMultiple, subscriber] {
                auto service = weak.lock();
                if (!service) {
                    subscriber->sendCompleted();
                    return;
                }
                // Made on the main queue, where user interface objects belong. The completion also
                // holds the panel, since it reads the chosen files from it.
                auto panel = platform::ui::OpenPanel::openPanel();
                panel->setCanChooseFiles(true);
                panel->setCanChooseDirectories(false);
                panel->setAllowsMultipleSelection(allowsMultiple);
                if (types)
                    panel->setAllowedFileTypes(*types);
                service->post(std::make_shared<QVRESTDialogEventShowFilePanel>(panel, [weak, panel, subscriber](long response) {
                    Json::Value cancel = actionObject("cancel");
                    cancel["status_code"] = 200;
                    auto chosen = response == 1 ? panel->URLs() : std::vector<std::filesystem::path> {};
                    if (chosen.empty())
                        return answerOnce(subscriber, cancel);
                    Json::Value files(Json::arrayValue);
                    std::vector<std::filesystem::path> picked;
                    for (const auto& path : chosen) {
                        auto entry = fileEntry(path);
                        std::error_code error;
                        auto canonical = std::filesystem::canonical(path, error);
                        // One file that has gone or cannot be resolved cancels the whole choice,
                        // so the page never gets a partial list.
                        if (!entry || error)
                            return answerOnce(subscriber, cancel);
                        files.append(*entry);
                        picked.push_back(canonical);
                    }
                    if (auto service = weak.lock()) {
                        // The paths are recorded before the answer goes out, because the page may
                        // ask to load a file as soon as it has the list. fileLoadHandler would
                        // refuse it otherwise.
                        std::lock_guard guard(service->m_pickedLock);
                        service->m_pickedPaths.insert(picked.begin(), picked.end());
                    }
                    Json::Value open = actionObject("open");
                    open["status_code"] = 200;
                    open["files"] = files;
                    answerOnce(subscriber, open);
                }));
            });
        });
    });
}

QVRESTRequestHandler QVRESTInteropService::fileLoadHandler()
{
    return [weak = std::weak_ptr<QVRESTInteropService>(self())](const QVRESTRequest& request) {
        auto service = weak.lock();
        if (!service)
            return failure("service gone");
        if (auto refused = refuseUnless(request, QVRequestMethodGET))
            return *refused;
        auto path = request.parameters().find("path");
        if (path == request.parameters().end())
            return failure("path");
        // The page names the path: only what the user picked here, or this window staged.
        if (!service->mayLoadFile(path->second))
            return failure("not offered: " + path->second);
        // A file can pass the check and still be unreadable, for lack of permission or because it
        // has just been removed.
        auto bytes = pf::readFile(path->second);
        if (!bytes)
            return failure("unreadable: " + path->second);
        return Signal<QVRESTResponse>::just(QVRESTResponse::responseWithData(std::string(bytes->begin(), bytes->end())));
    };
}

// Saves content the page sends in a binary body: a two-byte length and the file name, a two-byte
// length and the filter, then the content up to the end. The content is held back until the user
// has chosen a place in the save panel.
QVRESTRequestHandler QVRESTInteropService::fileBrowseAndSaveHandler()
{
    return postRoute(self(), [](QVRESTInteropService& service, const QVRESTRequest& request) {
        auto body = request.data();
        if (!body)
            return failure("body");
        auto length = [&](std::size_t at) {
            // The high byte comes first: the bytes 1 and 2 give 258. The casts keep a byte above
            // 127 from turning negative and spoiling the sum.
            return (static_cast<std::size_t>(static_cast<unsigned char>((*body)[at])) << 8) | static_cast<unsigned char>((*body)[at + 1]);
        };
        if (body->size() < 4)
            return failure("short body");
        const auto nameLength = length(0);
        // Makes sure that the second length can be read, as it ends at byte nameLength + 4. Each
        // length is checked against the body before anything behind it is touched.
        if (body->size() < nameLength + 4)
            return failure("short body");
        const auto filterLength = length(2 + nameLength);
        if (body->size() < nameLength + filterLength + 4)
            return failure("short body");
        auto name = qv_stringWithUTF8Data(pf::Data(body->begin() + 2, body->begin() + 2 + nameLength));
        // With the name "a.txt" and the filter "*.txt", 5 bytes each, the name starts at 2, the
        // filter at 9 and the content at 14.
        auto filter = qv_stringWithUTF8Data(pf::Data(body->begin() + 4 + nameLength, body->begin() + 4 + nameLength + filterLength));
        // A name or filter that is not UTF-8 is answered like a cancelled panel, not as a failure.
        if (!name || !filter)
            return jsonAnswer(actionObject("cancel"));
        // Shared, because the closures below are copied on their way to the panel and the content
        // may be large.
        auto content = std::make_shared<std::string>(body->substr(4 + nameLength + filterLength));
        std::weak_ptr<QVRESTInteropService> weak = service.self();
        return Signal<QVRESTResponse>::create([weak, name = *name, types = fileTypesOfFilter(*filter), content](
                                                  platform::reactive::SubscriberPtr<QVRESTResponse> subscriber) {
            platform::dispatch::mainQueue()->async([weak, name, types, content, subscriber] {
                auto service = weak.lock();
                if (!service) {
                    subscriber->sendCompleted();
                    return;
                }
                auto panel = platform::ui::SavePanel::savePanel();
                panel->setAllowedFileTypes(types);
                panel->setNameFieldStringValue(name);
                service->post(std::make_shared<QVRESTDialogEventShowFilePanel>(panel, [panel, content, subscriber](long response) {
                    auto chosen = panel->URL();
                    if (response != 1 || !chosen)
                        return answerOnce(subscriber, actionObject("cancel"));
                    Json::Value saved = actionObject("save");
                    // Replaced whole, through a link to where it points: a failed write keeps
                    // the user's old file and its permissions.
                    std::error_code unresolved;
                    auto target = std::filesystem::is_symlink(*chosen, unresolved) ? std::filesystem::weakly_canonical(*chosen, unresolved) : *chosen;
                    // When the link cannot be resolved, the write goes to the path just as the
                    // user chose it.
                    if (unresolved)
                        target = *chosen;
                    // A failed write is still an answer, with "success" false, so the page can
                    // tell it from a cancelled panel.
                    saved["success"] = static_cast<bool>(pf::writeFileAtomically(target, std::string_view(*content)));
                    answerOnce(subscriber, saved);
                }));
            });
        });
    });
}
