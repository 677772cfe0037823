/*
 * Obtains a collaboration token for a kevra, then syncs the kevra's XML with the host that the
 * token names. getCollabTokenForKevraWithOID comes first, and its result is handed to
 * syncKevraXML, which takes the oid from the token's policy and not from the caller. The host is
 * checked against the configured domain before a request is made to it. Both answers pass through
 * mapJSON, so one without its required entries becomes an error. Apart from the assertions in
 * create, failures reach the caller through the returned signal.
 */
#include <app/sharing/coedit_service.h>

#include <app/foundation/net/path_segment.h>
#include <app/foundation/net/request_input.h>
#include <app/foundation/net/response_output.h>
#include <app/foundation/net/service_utils.h>
#include <app/foundation/values/url_helpers.h>

#include <platform/base/assert.h>
#include <platform/foundation/base64.h>
#include <platform/foundation/json_text.h>

#include <json/reader.h>
#include <json/writer.h>


using platform::reactive::Signal;

namespace {

Error invalidAnswer()
{
    return Error(kQVServiceErrorDomain, -1);
}

// The service's sync information is JSON kept as a string; read as every answer is, a string's
// ill-formed bytes and unpaired surrogates as U+FFFD, so that it goes back as the object it is.
std::optional<Json::Value> parsedJSON(const std::string& text)
{
    // When the repair of strings gives nothing, the text is parsed as it stands. No value means
    // that the text is not JSON, which syncKevraXML treats as a plain string and not as a failure.
    Json::Value value;
    const auto valid = platform::foundation::jsonTextWithValidStrings(text);
    if (!platform::foundation::readJSONText(valid ? *valid : text, value))
        return std::nullopt;
    return value;
}

std::string compactJSON(const Json::Value& value)
{
    // An empty indentation makes JsonCpp write the value on one line, without layout whitespace.
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, value);
}

// The result of the request, or none when the answer lacks a required entry.
template <typename T>
Signal<T> mapJSON(Signal<QVRequestResult> signal, std::function<std::optional<T>(const Json::Value&)> mapper)
{
    return signal.flattenMap([mapper](const QVRequestResult& result) {
        const auto* json = std::get_if<Json::Value>(&result);
        // The object check has to come before the mapper: JsonCpp does not allow lookup by key on
        // an array, a string or a number. A mapper can therefore index freely, and an absent key
        // reads as null.
        auto value = json && json->isObject() ? mapper(*json) : std::nullopt;
        return value ? Signal<T>::just(std::move(*value)) : Signal<T>::error(invalidAnswer());
    });
}

} // namespace

std::shared_ptr<QVCoeditService> QVCoeditService::create(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost esrServiceHost,
    std::string coeditDomain)
{
    KEVRA_ASSERT(networkSession, "aNetworkSession");
    // With an empty domain isHostUnderDomain would refuse every host, and no sync could succeed.
    KEVRA_ASSERT(!coeditDomain.empty(), "aCoeditDomain");
    return std::shared_ptr<QVCoeditService>(new QVCoeditService(std::move(networkSession), std::move(esrServiceHost), std::move(coeditDomain)));
}

QVCoeditService::QVCoeditService(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost esrServiceHost, std::string coeditDomain)
    : m_networkSession(std::move(networkSession))
    , m_esrServiceHost(std::move(esrServiceHost))
    , m_coeditDomain(std::move(coeditDomain))
{
}

bool QVCoeditService::isHostUnderDomain(const std::string& hostName, const std::string& domain)
{
    static constexpr const char* kAuthorityBreakers = "/@?#\\% \t\r\n";
    if (domain.empty() || domain.find_first_of(kAuthorityBreakers) != std::string::npos)
        return false;
    // An exact match is accepted first, which is how a configured "example.com:8443" may keep its
    // port.
    if (hostName == domain)
        return true;
    // A subdomain names no port of its own: only the configured domain may carry one.
    if (hostName.find_first_of(kAuthorityBreakers) != std::string::npos || hostName.find(':') < hostName.size() - domain.size())
        return false;
    // For "example.com", "a.example.com" passes, while "badexample.com" lacks the dot and
    // "a..example.com" has an empty label. The length test asks for at least one character before
    // the dot. Letters are compared as written, so a difference in case is a mismatch.
    return hostName.size() > domain.size() + 1 && hostName.ends_with("." + domain) && !hostName.starts_with(".")
        && hostName.find("..") == std::string::npos;
}

Signal<QVCoeditCollabToken> QVCoeditService::getCollabTokenForKevraWithOID(const std::string& oid)
{
    auto endpoint = qv_endpointWithPathSegment("/api/v1/esr/collab-policy-auth/%@", oid);
    // An oid that fits no endpoint is reported with the same domain and code as a malformed
    // answer, and no request is sent.
    if (!endpoint)
        return Signal<QVCoeditCollabToken>::error(Error(kQVServiceErrorDomain, -1));
    auto request = QVRequest::create();
    request->baseURL = m_esrServiceHost.url();
    request->endpoint = *endpoint;
    request->method = QVRequestMethodGET;
    request->output = QVResponseOutput::outputToMemoryWithFormat(QVResponseOutput::JSON);
    return mapJSON<QVCoeditCollabToken>(QVServiceUtils::performRequest(request, m_networkSession),
        [](const Json::Value& json) -> std::optional<QVCoeditCollabToken> {
            // A missing entry and one of the wrong type both end here, since an absent key reads
            // as null. Empty strings do pass: syncKevraXML refuses an empty policy or signature,
            // and checks the host name.
            for (const char* key : { "hostname", "policy", "signature" })
                if (!json[key].isString())
                    return std::nullopt;
            return QVCoeditCollabToken { json["hostname"].asString(), json["policy"].asString(), json["signature"].asString() };
        });
}

Signal<QVCoeditSyncResult> QVCoeditService::syncKevraXML(const std::string& xml, const std::optional<std::string>& syncInfo,
    const QVCoeditCollabToken& token, std::function<void(float)> progressBlock)
{
    // The token comes from the service: an unusable one is a failure, not a reason to end the program.
    if (token.policy.empty() || token.signature.empty())
        return Signal<QVCoeditSyncResult>::error(Error(kQVCoeditServiceErrorDomain, QVCoeditServiceErrorInvalidPolicy));
    // The policy is base64 around a query string: one that decodes to "oid=abc&x=1" leads to
    // "/api/v1/presentation/abc/sync". Text that does not decode or holds no oid leaves it unset,
    // which ends in the invalid policy error below.
    auto decoded = platform::foundation::base64Decode(token.policy);
    std::optional<std::string> oid;
    if (decoded) {
        auto entries = qv_parameterDictionaryFromQuery(std::string(decoded->begin(), decoded->end()));
        if (auto it = entries.find("oid"); it != entries.end())
            oid = it->second;
    }
    auto endpoint = oid ? qv_endpointWithPathSegment("/api/v1/presentation/%@/sync", *oid) : std::nullopt;
    if (!endpoint)
        return Signal<QVCoeditSyncResult>::error(Error(kQVCoeditServiceErrorDomain, QVCoeditServiceErrorInvalidPolicy));
    // The host name is the service's answer and the request carries the token and the whole
    // document, so this check must stay ahead of building the URL.
    if (!isHostUnderDomain(token.hostName, m_coeditDomain))
        return Signal<QVCoeditSyncResult>::error(Error(kQVCoeditServiceErrorDomain, QVCoeditServiceErrorUntrustedHost));
    auto url = URL::parse("https://" + token.hostName + *endpoint);
    if (!url)
        return Signal<QVCoeditSyncResult>::error(Error(kQVCoeditServiceErrorDomain, QVCoeditServiceErrorUntrustedHost));

    Json::Value body(Json::objectValue);
    // The policy goes back in its encoded form, not as the decoded text read above, with one space
    // before the signature.
    body["token"] = token.policy + " " + token.signature;
    body["kevraXml"] = xml;
    // The entry is present in each case: no sync information is sent as null, text such as
    // {"rev":3} as an object, and text that does not parse as a string.
    if (!syncInfo)
        body["syncInfo"] = Json::Value(Json::nullValue);
    else if (auto info = parsedJSON(*syncInfo))
        body["syncInfo"] = *info;
    else
        body["syncInfo"] = *syncInfo;
    Error failure;
    // A body that cannot be encoded ends here with the encoder's own error, before a request
    // exists.
    auto input = QVRequestInput::inputWithJSON(body, &failure);
    if (!input)
        return Signal<QVCoeditSyncResult>::error(failure);

    auto request = QVRequest::create();
    // This URL already contains the path, so no endpoint is set, unlike in the token request.
    request->baseURL = *url;
    request->method = QVRequestMethodPOST;
    request->headers["Content-Type"] = "application/json";
    request->input = std::move(input);
    request->output = QVResponseOutput::outputToMemoryWithFormat(QVResponseOutput::JSON);
    if (progressBlock) {
        auto fraction = [](const platform::net::Progress& progress) {
            // A total that is zero or negative counts as no progress, which also avoids dividing
            // by zero.
            return progress.totalUnitCount > 0 ? float(progress.completedUnitCount) / float(progress.totalUnitCount) : 0.0f;
        };
        // Upload fills the first half of the scale and download the second: half uploaded reports
        // 0.25, half downloaded 0.75.
        request->onUploadProgress = [progressBlock, fraction](const platform::net::Progress& p) { progressBlock(0.5f * fraction(p)); };
        request->onDownloadProgress = [progressBlock, fraction](const platform::net::Progress& p) {
            progressBlock(0.5f + 0.5f * fraction(p));
        };
    }
    auto signal = mapJSON<QVCoeditSyncResult>(QVServiceUtils::performRequest(request, m_networkSession),
        [](const Json::Value& json) -> std::optional<QVCoeditSyncResult> {
            // The syncInfo key must be present but may be null, so its absence is told apart from
            // a service that has no sync information to give.
            if (!json["kevraXml"].isString() || !json.isMember("syncInfo") || !json["contentHash"].isString()
                || !json["syncSuccessful"].isBool())
                return std::nullopt;
            QVCoeditSyncResult result;
            result.success = json["syncSuccessful"].asBool();
            result.xml = json["kevraXml"].asString();
            // A string is kept as it is, and another value becomes compact JSON text, which
            // parsedJSON turns back into a value when the caller passes it to the next sync. Null
            // leaves the field unset.
            if (!json["syncInfo"].isNull())
                result.syncInfo = json["syncInfo"].isString() ? json["syncInfo"].asString() : compactJSON(json["syncInfo"]);
            result.contentHash = json["contentHash"].asString();
            return result;
        });
    if (!progressBlock)
        return signal;
    // Deferred so that 0 is reported on subscription, ahead of the request's own progress, and not
    // when this method is called.
    return Signal<QVCoeditSyncResult>::defer([signal, progressBlock] {
        progressBlock(0.0f);
        return signal;
    });
}
