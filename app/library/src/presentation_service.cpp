// g++ 12 sees the list answer's variant of models as maybe uninitialised where the request
// layer destroys it after a move; a known false alarm of that compiler for std::variant.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <app/library/presentation_service.h>

#include <app/foundation/net/path_segment.h>
#include <app/foundation/net/request_input.h>
#include <app/foundation/net/response_output.h>
#include <app/foundation/net/service_error_code_mapper.h>
#include <app/foundation/net/service_utils.h>
#include <app/foundation/values/unique_string.h>

#include <platform/base/assert.h>
#include <platform/base/log_sink.h>
#include <platform/foundation/errors.h>
#include <platform/foundation/uuid.h>
#include <platform/reactive/subject.h>

#include <json/writer.h>

using platform::reactive::Signal;
namespace pf = platform::foundation;
using PlatformLogLevel = platform::base::LogLevel;
using platform::base::logMessage;

namespace {

// The placeholder takes one path segment, filled in by qv_endpointWithPathSegment. When that gives
// nothing for an OID, the methods using this path return refusedID and build no request.
constexpr const char* kKevraPath = "/api/v4/presentation/%@/";

std::optional<std::string> privacyWord(unsigned privacy)
{
    // The range is checked before the cast, so a number above the private value never becomes an
    // enumerator. It gives no word, and both callers then leave the privacy field out of what they
    // send instead of failing.
    if (privacy > QVKevraPrivacyPrivate)
        return std::nullopt;
    return QVKevraPrivacyWord(static_cast<QVKevraPrivacy>(privacy));
}

template <typename T>
Signal<T> refusedID()
{
    // The refusal travels as a signal error, so a caller handles an unusable OID in the same place
    // as a network failure. T cannot be deduced from the arguments and has to be named, as in
    // refusedID<bool>().
    return Signal<T>::error(Error(pf::kURLErrorDomain, pf::kURLErrorInvalid));
}

void acceptJSON(QVRequest& request)
{
    request.headers["Accept"] = "application/json";
    request.headers["Content-Type"] = "application/json";
}

std::shared_ptr<const QVRequestInput> jsonBody(const Json::Value& json)
{
    Error error;
    auto input = QVRequestInput::inputWithJSON(json, &error);
    // The encoder's error is not passed on: a body that cannot be encoded counts as a programming
    // error, not as something a subscriber could handle.
    KEVRA_ASSERT(input != nullptr, "a JSON body");
    return input;
}

// The request layer's failure in this client's domain, with the code mapped from the system's.
Error presentationError(const QVHTTPResponse& response, const Error& error)
{
    // The request layer's error is kept whole under the underlying-error key, so the system's own
    // code can still be read after the mapping. The response is added only when there is one,
    // since a request can fail before any answer arrives.
    platform::base::ErrorUserInfo info { { platform::base::kUnderlyingErrorKey, std::make_shared<const Error>(error) } };
    if (response)
        info.emplace(kQVServiceErrorUserInfoResponseKey, std::any(*response));
    return Error(QVPresentationServiceErrorDomain, QVServiceErrorCodeMapper::serviceErrorCodeForSystemErrorCode(error.code()), std::move(info));
}

// Turns the request layer's variant answer, a single model or a list, into the one value a method
// promises. `pick` returns nothing when the answer has the wrong shape or does not convert, for
// example a list where a single kevra was asked for, and the subscriber then gets an error with
// code -1.
template <typename T>
Signal<T> one(const Signal<QVServiceModels<QVRemoteKevra>>& models, std::function<std::optional<T>(const QVServiceModels<QVRemoteKevra>&)> pick)
{
    return models.flattenMap([pick](const QVServiceModels<QVRemoteKevra>& answer) {
        if (auto value = pick(answer))
            return Signal<T>::just(std::move(*value));
        return Signal<T>::error(Error(kQVServiceErrorDomain, -1));
    });
}

// Sent on each subscription, its outcome going to a replaying channel made for this call;
// disposal does not cancel it: a delete or a checksum asked for is let run to its end.
template <typename T>
using Channel = std::shared_ptr<platform::reactive::ReplaySubject<T>>;

// Used where the outcome needs more than a plain mapping: the two handlers decide what the
// subscriber sees, so each path through them has to end the channel with a completion or an error,
// or the subscriber waits forever.
template <typename T>
Signal<T> sentOnSubscription(const std::shared_ptr<QVRequest>& request, const std::shared_ptr<QVNetworkSessionProtocol>& networkSession,
    std::function<void(const Channel<T>&, const QVHTTPResponse&, const QVRequestResult&)> onSuccess,
    std::function<void(const Channel<T>&, const QVHTTPResponse&, const Error&)> onFailure)
{
    // The request is enqueued before the subscriber is attached to this channel. Replaying keeps
    // an answer that arrives in between from being lost.
    auto channel = platform::reactive::ReplaySubject<T>::create();
    request->tag = pf::uuidString();
    request->onSuccess = [channel, onSuccess](const QVHTTPResponse& response, const QVRequestResult& result) { onSuccess(channel, response, result); };
    request->onError = [channel, onFailure](const QVHTTPResponse& response, const Error& error) { onFailure(channel, response, error); };
    // Held weakly so that a signal someone keeps does not keep the session alive with it.
    std::weak_ptr<QVNetworkSessionProtocol> weak = networkSession;
    return Signal<T>::defer([weak, request, channel] {
        auto session = weak.lock();
        // With the session gone the signal completes with no value and no error, so a subscriber
        // cannot count on receiving a value before completion.
        if (!session)
            return Signal<T>::empty();
        Error refusal;
        // A request the session refuses outright is reported here directly: the error reaches the
        // subscriber as the session gave it, not wrapped by presentationError.
        if (!session->enqueueRequest(request, &refusal))
            return Signal<T>::error(refusal);
        return channel->signal();
    });
}

} // namespace

// The session is checked here, before the constructor stores it. Of the two hosts, the desktop one
// serves the checksum request and the presentation one serves the rest.
std::shared_ptr<QVPresentationService> QVPresentationService::create(std::shared_ptr<QVNetworkSessionProtocol> networkSession,
    QVHost presentationServiceHost, QVHost desktopAPIHost)
{
    KEVRA_ASSERT(networkSession, "aNetworkSession");
    return std::shared_ptr<QVPresentationService>(
        new QVPresentationService(std::move(networkSession), std::move(presentationServiceHost), std::move(desktopAPIHost)));
}

QVPresentationService::QVPresentationService(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost presentationServiceHost,
    QVHost desktopAPIHost)
    : m_networkSession(std::move(networkSession))
    , m_presentationServiceHost(std::move(presentationServiceHost))
    , m_desktopAPIHost(std::move(desktopAPIHost))
{
}

Signal<std::shared_ptr<const QVRemoteKevraListResult>> QVPresentationService::getRemoteKevraListWithSchemaVersion(const std::string& schemaVersion)
{
    KEVRA_ASSERT(QVXMLSchemaVersionIsZUI(schemaVersion) || QVXMLSchemaVersionIsBrio(schemaVersion),
        "QVXMLSchemaVersionIsZUI(aSchemaVersion) || QVXMLSchemaVersionIsBrio(aSchemaVersion)");
    auto request = QVRequest::create();
    request->baseURL = m_presentationServiceHost.url();
    request->endpoint = "/api/v4/presentation/";
    request->method = QVRequestMethodGET;
    request->parameters = PropertyDictionary { { "mine+shared", "true" }, { "ordering", "-modified_at" }, { "include_user_permissions", "true" },
        { "schema_version", schemaVersion } };
    // The whole library in one answer: read into models on a queue of its own, which took the
    // main thread 50 ms at 2,000 kevras, and handed to the main thread as one shared result
    // (each hop of a value copies it: 5,000 entries twice on the main thread).
    static const auto mapping = platform::reactive::Scheduler::serial("com.kevra.presentation-list");
    using Shared = std::shared_ptr<const QVRemoteKevraListResult>;
    // The mapping queue is static, so all calls share it, whichever service object they come from.
    // The hop back to the main thread comes last, after the conversion below.
    return one<Shared>(QVServiceUtils::performRequestWithResponseClass<QVRemoteKevra>(request, m_networkSession, mapping),
        [](const QVServiceModels<QVRemoteKevra>& answer) -> std::optional<Shared> {
            const auto* list = std::get_if<std::vector<QVRemoteKevra>>(&answer);
            if (!list)
                return std::nullopt;
            // The conversion succeeds or fails as a whole: when it gives nothing, the subscriber
            // gets an error and no partial list.
            auto converted = QVRemoteKevraListResult::remoteKevraListResultFromRemoteKevras(*list);
            if (!converted)
                return std::nullopt;
            return std::make_shared<const QVRemoteKevraListResult>(std::move(*converted));
        })
        .deliverOnMainThread();
}

Signal<QVRemoteKevraMeta> QVPresentationService::getRemoteKevraWithOID(const std::string& oid, std::string* requestTag)
{
    auto endpoint = qv_endpointWithPathSegment(kKevraPath, oid);
    if (!endpoint)
        return refusedID<QVRemoteKevraMeta>();
    auto request = QVRequest::create();
    request->baseURL = m_presentationServiceHost.url();
    request->endpoint = *endpoint;
    request->method = QVRequestMethodGET;
    request->tag = pf::uuidString();
    // Written before the signal is returned, so the caller can identify the request from the
    // start. When the OID was refused above, the caller's string is left untouched.
    if (requestTag)
        *requestTag = *request->tag;
    return one<QVRemoteKevraMeta>(QVServiceUtils::performRequestWithResponseClass<QVRemoteKevra>(request, m_networkSession),
        [](const QVServiceModels<QVRemoteKevra>& answer) -> std::optional<QVRemoteKevraMeta> {
            const auto* kevra = std::get_if<QVRemoteKevra>(&answer);
            // Nothing comes back both for a list answer and for a kevra that does not convert to
            // its meta form; `one` reports the two alike.
            return kevra ? QVRemoteKevraMeta::remoteKevraMetaFromRemoteKevra(*kevra) : std::nullopt;
        });
}

// Optional fields are left out of the body when they have no value, never sent empty or null, so
// the service can tell them from values that were given.
Signal<QVRemoteKevraMeta> QVPresentationService::createNewKevra(const std::string& title, const std::string& description, std::int64_t ownerID,
    std::optional<unsigned> privacy, const std::string& schemaVersion, const std::optional<std::string>& creationToken)
{
    KEVRA_ASSERT(!schemaVersion.empty(), "aSchemaVersion");
    Json::Value body(Json::objectValue);
    body["title"] = title;
    body["owner_id"] = Json::Int64(ownerID);
    body["schema_version"] = schemaVersion;
    if (privacy) {
        // An absent privacy and one out of range end the same way: the field is missing and the
        // kevra is still created, with no error to the caller.
        if (auto word = privacyWord(*privacy))
            body["privacy"] = *word;
    }
    if (!description.empty())
        body["description"] = description;
    if (creationToken)
        body["creation_token"] = *creationToken;
    auto request = QVRequest::create();
    request->baseURL = m_presentationServiceHost.url();
    request->endpoint = "/api/v4/presentation/create/";
    request->method = QVRequestMethodPOST;
    // Set on every request here except the two GETs, the list and the single kevra.
    request->sendsCSRFToken = true;
    request->input = jsonBody(body);
    acceptJSON(*request);
    return one<QVRemoteKevraMeta>(QVServiceUtils::performRequestWithResponseClass<QVRemoteKevra>(request, m_networkSession),
        [](const QVServiceModels<QVRemoteKevra>& answer) -> std::optional<QVRemoteKevraMeta> {
            const auto* kevra = std::get_if<QVRemoteKevra>(&answer);
            return kevra ? QVRemoteKevraMeta::remoteKevraMetaFromRemoteKevra(*kevra) : std::nullopt;
        });
}

Signal<bool> QVPresentationService::changeTitleOfKevraWithOIDToString(const std::string& oid, const std::string& title)
{
    // Two separate checks: an empty OID is a caller's mistake and asserts, while one that cannot
    // stand as a path segment is refused through the signal.
    KEVRA_ASSERT(!oid.empty(), "aOID.length > 0");
    auto endpoint = qv_endpointWithPathSegment(kKevraPath, oid);
    if (!endpoint)
        return refusedID<bool>();
    Json::Value body(Json::objectValue);
    body["title"] = title;
    auto request = QVRequest::create();
    request->baseURL = m_presentationServiceHost.url();
    request->endpoint = *endpoint;
    request->method = QVRequestMethodPUT;
    request->sendsCSRFToken = true;
    request->input = jsonBody(body);
    request->output = QVResponseOutput::outputToMemoryWithFormat(QVResponseOutput::JSON);
    acceptJSON(*request);
    // The content of the answer is ignored; getting one at all means true. Failures keep the
    // request layer's own error, unlike those of the delete and the checksum, which go through
    // presentationError.
    return QVServiceUtils::performRequest(request, m_networkSession).map([](const QVRequestResult&) { return true; });
}

// Deleting is repeatable: if a first delete went through but its answer was lost, the second meets
// a 404 and still reports true.
Signal<bool> QVPresentationService::deleteKevraWithOID(const std::string& oid)
{
    KEVRA_ASSERT(!oid.empty(), "aOID.length > 0");
    auto endpoint = qv_endpointWithPathSegment(kKevraPath, oid);
    if (!endpoint)
        return refusedID<bool>();
    auto request = QVRequest::create();
    request->baseURL = m_presentationServiceHost.url();
    request->endpoint = *endpoint;
    request->method = QVRequestMethodDELETE;
    request->sendsCSRFToken = true;
    request->output = QVResponseOutput::outputToMemoryWithFormat(QVResponseOutput::JSON);
    acceptJSON(*request);
    return sentOnSubscription<bool>(
        request, m_networkSession,
        [](const Channel<bool>& subscriber, const QVHTTPResponse&, const QVRequestResult&) {
            logMessage(PlatformLogLevel::Debug, "Delete kevra response");
            subscriber->sendNext(true);
            subscriber->sendCompleted();
        },
        [](const Channel<bool>& subscriber, const QVHTTPResponse& response, const Error& error) {
            // The response is tested first because a failure such as a lost connection can come
            // without one.
            if (response && response->statusCode == 404) {
                logMessage(PlatformLogLevel::Warning, "Tried to delete nonexistent kevra - report success anyway.");
                subscriber->sendNext(true);
                subscriber->sendCompleted();
                // Without this return the channel would also be sent the error below, after it has
                // completed.
                return;
            }
            logMessage(PlatformLogLevel::Error, "Delete kevra error: " + error.description());
            subscriber->sendError(presentationError(response, error));
        });
}

// There are three outcomes: a checksum, an empty optional when the service says the kevra does not
// exist, and an error for everything else. A caller must therefore look inside the value it
// receives before using it.
Signal<std::optional<QVRemoteKevraChecksum>> QVPresentationService::getChecksumForKevraWithOID(const std::string& oid)
{
    KEVRA_ASSERT(!oid.empty(), "aOID.length > 0");
    using Answer = std::optional<QVRemoteKevraChecksum>;
    auto request = QVRequest::create();
    request->baseURL = m_desktopAPIHost.url();
    request->endpoint = "/api/desktop/hash/json/";
    request->method = QVRequestMethodPOST;
    request->sendsCSRFToken = true;
    // The OID travels as a form parameter, not in the path, so no path segment is built or refused
    // here.
    request->parameters = PropertyDictionary { { "oid", oid } };
    request->output = QVResponseOutput::outputToMemoryWithFormat(QVResponseOutput::JSON);
    // The service reads the form body whatever the header says; the header is what it expects.
    acceptJSON(*request);
    return sentOnSubscription<Answer>(
        request, m_networkSession,
        [](const Channel<Answer>& subscriber, const QVHTTPResponse& response, const QVRequestResult& result) {
            logMessage(PlatformLogLevel::Debug, "get kevra checksum response");
            const auto* json = std::get_if<Json::Value>(&result);
            // The service reports a missing kevra inside a successful answer, so it is recognised
            // by this exact text; a change of wording would turn it into the error below. The type
            // is tested before asString, which throws in JsonCpp for an array or object, and a
            // missing key reads as null and fails that test.
            if (json && json->isObject() && (*json)["error"].isString() && (*json)["error"].asString() == "ERROR: KEVRA DOES NOT EXIST") {
                subscriber->sendNext(Answer());
                subscriber->sendCompleted();
                return;
            }
            // An answer that is not a JSON object never reaches the model. It gets a stand-by
            // error so that both failures meet in the single check below.
            auto checksum = json && json->isObject() ? QVRemoteKevraChecksum::modelFromJSONDictionary(*json)
                                                     : Expected<QVRemoteKevraChecksum>(Error(kQVServiceErrorDomain, -1));
            if (!checksum) {
                // The error of the failed conversion is not forwarded: the subscriber gets code -1
                // in this client's domain, with the result's error value and the response in its
                // user info.
                subscriber->sendError(Error(QVPresentationServiceErrorDomain, -1,
                    QVServiceUtils::userInfoWithDataResponseError(QVServiceUtils::errorValueOfResult(result), response, std::nullopt)));
                return;
            }
            subscriber->sendNext(Answer(std::move(*checksum)));
            subscriber->sendCompleted();
        },
        [](const Channel<Answer>& subscriber, const QVHTTPResponse& response, const Error& error) {
            logMessage(PlatformLogLevel::Error, "get kevra checksum error: " + error.description());
            subscriber->sendError(presentationError(response, error));
        });
}

Signal<bool> QVPresentationService::setPrivacyCopyrightForKevraWithOID(unsigned privacy, unsigned copyright, const std::string& oid)
{
    KEVRA_ASSERT(!oid.empty(), "aOID");
    PropertyDictionary parameters { { "id", oid }, { "copyright", static_cast<std::int64_t>(copyright) } };
    if (auto word = privacyWord(privacy))
        parameters.emplace("privacy", *word);
    auto request = QVRequest::create();
    request->baseURL = m_presentationServiceHost.url();
    request->endpoint = "/api/presentations/privacy/";
    request->method = QVRequestMethodPOST;
    request->sendsCSRFToken = true;
    request->parameters = std::move(parameters);
    // Taken as text because nothing in the answer is used: success alone gives true.
    request->output = QVResponseOutput::outputToMemoryWithFormat(QVResponseOutput::String);
    return QVServiceUtils::performRequest(request, m_networkSession).map([](const QVRequestResult&) { return true; });
}

Signal<bool> QVPresentationService::setBrioPrivacyForKevraWithOID(bool isPublic, const std::string& oid)
{
    KEVRA_ASSERT(!oid.empty(), "aOID");
    Json::Value entry(Json::objectValue);
    entry["oid"] = oid;
    entry["privacy"] = isPublic ? "public" : "private";
    // The endpoint takes a list of changes, so even a single one is wrapped in an array. For a
    // public kevra with OID abc the body is [{"oid":"abc","privacy":"public"}].
    Json::Value body(Json::arrayValue);
    body.append(entry);
    auto request = QVRequest::create();
    request->baseURL = m_presentationServiceHost.url();
    // The same path as the library list; the POST method is what makes it a change.
    request->endpoint = "/api/v4/presentation/";
    request->method = QVRequestMethodPOST;
    request->sendsCSRFToken = true;
    request->input = jsonBody(body);
    request->output = QVResponseOutput::outputToMemoryWithFormat(QVResponseOutput::String);
    // Set by hand instead of through acceptJSON, which would also ask for a JSON answer, while
    // this one is read as text.
    request->headers["Content-Type"] = "application/json";
    // The service's web site, as the editor's own page would send it.
    request->headers["Referer"] = m_presentationServiceHost.url().absoluteString();
    return QVServiceUtils::performRequest(request, m_networkSession).map([](const QVRequestResult&) { return true; });
}
