#include <app/editor/services/rest_interop_service.h>

#include <app/editor/services/coedit_session_manager.h>
#include <app/editor/services/rest_service_routes.h>

#include <app/editor/host/rest_service_event.h>
#include <app/foundation/values/model_value.h>
#include <app/foundation/values/text_helpers.h>
#include <app/foundation/values/url_helpers.h>
#include <app/library/kevra.h>
#include <app/shell/url_opener.h>

#include <platform/base/assert.h>

#include <json/reader.h>

#include <cctype>

namespace pf = platform::foundation;
using platform::reactive::Signal;

namespace {

constexpr const char* kEventNameKey = "eventName";
constexpr const char* kExtraKey = "extra";

Signal<QVRESTResponse> failure(const std::string& hint)
{
    return Signal<QVRESTResponse>::error(QVRESTServiceErrorCreate(QVRESTServiceErrorFailed, { { kQVRESTServiceErrorKeyHint, hint } }));
}

std::optional<Signal<QVRESTResponse>> refuseUnless(const QVRESTRequest& request, unsigned method)
{
    auto checked = QVRESTRequest::assertMethod({ method })(std::any(request)).first();
    if (checked)
        return std::nullopt;
    return Signal<QVRESTResponse>::error(checked.error());
}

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
    return qv_parameterDictionaryFromQuery(std::string_view(*text), QVPlusSign::Literal);
}

std::optional<Json::Value> jsonBody(const QVRESTRequest& request)
{
    auto data = request.data();
    if (!data)
        return std::nullopt;
    Json::Value json;
    Json::CharReaderBuilder builder;
    builder["failIfExtra"] = true;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (!reader->parse(data->data(), data->data() + data->size(), &json, &errors) || !(json.isObject() || json.isArray()))
        return std::nullopt;
    return json;
}

} // namespace

std::shared_ptr<QVRESTInteropService> QVRESTInteropService::initWithCoeditSessionManager(
    std::shared_ptr<QVCoeditSessionManager> coeditSessionManager, std::shared_ptr<QVURLOpenerProtocol> urlOpener)
{
    KEVRA_ASSERT(coeditSessionManager, "aCoeditSessionManager");
    KEVRA_ASSERT(urlOpener, "aURLOpener");
    return std::shared_ptr<QVRESTInteropService>(new QVRESTInteropService(std::move(coeditSessionManager), std::move(urlOpener)));
}

QVRESTInteropService::QVRESTInteropService(std::shared_ptr<QVCoeditSessionManager> coeditSessionManager,
    std::shared_ptr<QVURLOpenerProtocol> urlOpener)
    : m_coeditSessionManager(std::move(coeditSessionManager))
    , m_urlOpener(std::move(urlOpener))
{
}

std::shared_ptr<QVRESTInteropService> QVRESTInteropService::self()
{
    return std::static_pointer_cast<QVRESTInteropService>(shared_from_this());
}

QVRESTDispatchTable QVRESTInteropService::makeDispatchTable()
{
    namespace r = qv_routes::interop;
    return QVRESTDispatchTable({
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

std::optional<std::string> QVRESTInteropService::currentKevraOID() const
{
    auto window = contextDelegate();
    auto kevra = window ? window->kevra() : nullptr;
    if (!kevra || !kevra->descriptor())
        return std::nullopt;
    return kevra->descriptor()->oid();
}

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
    return [weak, postEvent](const QVRESTRequest&) {
        if (auto service = weak.lock())
            postEvent(*service);
        return QVRESTInteropService::emptyResponseSignal();
    };
}

} // namespace

QVRESTRequestHandler QVRESTInteropService::openURLHandler()
{
    return [weak = std::weak_ptr<QVRESTInteropService>(self())](const QVRESTRequest& request) {
        auto service = weak.lock();
        if (!service)
            return failure("service gone");
        if (auto refused = refuseUnless(request, QVRequestMethodPOST))
            return *refused;
        auto form = formBody(request);
        if (!form)
            return failure("body");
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
        if (!service->m_urlOpener->openURL(*url))
            return failure(text->second);
        return emptyResponseSignal();
    };
}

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
        if (!json->isObject() || !(*json)["name"].isString() || (json->isMember("args") && !(*json)["args"].isObject()))
            return failure("event");
        pf::PropertyDictionary event { { kEventNameKey, pf::PropertyValue((*json)["name"].asString()) } };
        if (json->isMember("args"))
            event.emplace(kExtraKey, qv_propertyValueFromJSON((*json)["args"]));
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
    return dirtyReportHandler(self(), "saveNeeded", &QVRESTInteropService::boolValueOfText);
}

QVRESTRequestHandler QVRESTInteropService::saveOnExitResultHandler()
{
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
    return noticeHandler(self(), [](QVRESTInteropService& s) { s.post(std::make_shared<QVRESTInteropServiceEventSetIsDocumentDirty>(true)); });
}

QVRESTRequestHandler QVRESTInteropService::collabMultiUserModeActivated()
{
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
        if (!formBody(request))
            return failure("body");
        return emptyResponseSignal();
    };
}

QVRESTRequestHandler QVRESTInteropService::collabLastUserLeftHandler()
{
    return noticeHandler(self(), [](QVRESTInteropService& s) { s.m_coeditSessionManager->removeID(s.currentKevraOID()); });
}
