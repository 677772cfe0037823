/*
 * Takes the log entries the editor posts to two local routes and hands them to the application's
 * loggers. A post to log/ passes through cont_transformLegacyLogEntry, which unpacks the batch,
 * stamps its entries with facts about the session and packs it again for the legacy logger. A post
 * to log/json/ is only parsed and goes to the structured logger. The factory fixes the log locale
 * and starts the subscription that keeps the reachability flag current.
 */
#include <app/editor/services/rest_log_service.h>

#include <app/foundation/diagnostics/logger.h>
#include <app/foundation/environment/localizer.h>
#include <app/foundation/environment/system_info.h>
#include <app/foundation/environment/version_tracker.h>
#include <app/foundation/services/connection_manager.h>
#include <app/foundation/values/data_encoding.h>
#include <app/foundation/values/json_writer.h>
#include <app/foundation/values/model_value.h>
#include <app/foundation/values/url_helpers.h>
#include <app/library/kevra.h>
#include <app/library/kevra_descriptor.h>

#include <platform/base/assert.h>
#include <platform/foundation/base64.h>
#include <platform/foundation/text.h>

#include <cctype>
#include <map>

#include "service_chain.h"

namespace pf = platform::foundation;
using platform::reactive::Signal;
using Answer = Signal<QVRESTResponse>;

namespace {

// nested stays null where the failing call reports no error of its own, as with the inflate and
// deflate steps below.
Signal<std::any> stepFailed(std::any input, const Error* nested = nullptr)
{
    return Signal<std::any>::error(QVContinuationErrorCreateUnknown(std::move(input), nested));
}

// The Base64 alphabet only: the editor's text may carry line breaks or blanks.
std::string base64Characters(const std::string& text)
{
    std::string kept;
    // Whatever lies outside the alphabet is dropped, so "QU\r\nJD" becomes "QUJD". isalnum needs
    // the cast because a negative char is undefined input for it.
    for (char c : text)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=')
            kept += c;
    return kept;
}

Answer success()
{
    Json::Value ok(Json::objectValue);
    ok["success"] = true;
    return Answer::just(QVRESTResponse::jsonResponseWithData(qv_compactJSONString(ok)));
}

} // namespace

// The lookup is exact: "de" gives "de_DE", while "nl", "de-DE" or an empty code falls back to
// "en_US".
std::string QVRESTLogService::legacyLogLocaleFromLanguage(const std::string& language)
{
    static const std::map<std::string, std::string> locales { { "es", "es_ES" }, { "ko", "ko_KR" }, { "ja", "ja_JP" }, { "de", "de_DE" },
        { "fr", "fr_FR" }, { "pt", "pt_PT" }, { "hu", "hu_HU" }, { "it", "it_IT" } };
    auto found = locales.find(language);
    return found == locales.end() ? "en_US" : found->second;
}

// Five collaborators are required; connectionManager may be null, and then the reachability flag
// keeps its starting value. The locale is worked out once here, so a later change of language does
// not reach the log entries.
std::shared_ptr<QVRESTLogService> QVRESTLogService::initWithLegacyLogger(std::shared_ptr<QVLogger> legacyLogger,
    std::shared_ptr<QVStructuredLogger> structuredLogger, std::shared_ptr<QVVersionTracker> versionTracker, std::shared_ptr<QVLocalizer> localizer,
    std::shared_ptr<QVSystemInfoProtocol> systemInfo, std::shared_ptr<QVConnectionManagerProtocol> connectionManager)
{
    KEVRA_ASSERT(legacyLogger, "aLegacyLogger");
    KEVRA_ASSERT(structuredLogger, "aStructuredLogger");
    KEVRA_ASSERT(versionTracker, "aVersionTracker");
    KEVRA_ASSERT(localizer, "aLocalizer");
    KEVRA_ASSERT(systemInfo, "aSystemInfo");
    auto service = std::shared_ptr<QVRESTLogService>(new QVRESTLogService(std::move(legacyLogger), std::move(structuredLogger),
        std::move(versionTracker), std::move(systemInfo), legacyLogLocaleFromLanguage(qv_services::languageCodeOf(localizer->languageCode()))));
    if (connectionManager) {
        // The subscription captures the shared flag and not the service, so it neither keeps the
        // service alive nor touches it after its end.
        auto flag = service->m_reachable;
        service->m_reachabilityBinding = connectionManager->isReachableSignal().subscribe([flag](const bool& reachable) { flag->store(reachable); });
    }
    return service;
}

QVRESTLogService::QVRESTLogService(std::shared_ptr<QVLogger> legacyLogger, std::shared_ptr<QVStructuredLogger> structuredLogger,
    std::shared_ptr<QVVersionTracker> versionTracker, std::shared_ptr<QVSystemInfoProtocol> systemInfo, std::string localeID)
    : m_legacyLogger(std::move(legacyLogger))
    , m_structuredLogger(std::move(structuredLogger))
    , m_versionTracker(std::move(versionTracker))
    , m_systemInfo(std::move(systemInfo))
    , m_legacyLogLocaleID(std::move(localeID))
{
}

std::shared_ptr<QVRESTLogService> QVRESTLogService::self()
{
    return std::static_pointer_cast<QVRESTLogService>(shared_from_this());
}

QVRESTDispatchTable QVRESTLogService::makeDispatchTable()
{
    return QVRESTDispatchTable({
        { { "^log/$", legacyLogHandler() } },
        { { "^log/json/$", structuredLogHandler() } },
    });
}

// Yields a step that takes a std::any holding a string map and gives back a map with just source
// and data; other fields of the post are dropped. The step holds the service weakly and ends
// without a value once the service is gone.
QVContinuation QVRESTLogService::cont_transformLegacyLogEntry()
{
    std::weak_ptr<QVRESTLogService> weak = self();
    return [weak](const std::any& input) -> Signal<std::any> {
        auto service = weak.lock();
        if (!service)
            return Signal<std::any>::empty();
        // The pointer form of any_cast gives null for another type instead of throwing.
        const auto* parameters = std::any_cast<std::map<std::string, std::string>>(&input);
        if (!parameters)
            return stepFailed(input);
        // Without a descriptor there is no ID to stamp, so the step fails before any unpacking.
        auto delegate = service->contextDelegate();
        auto kevra = delegate ? delegate->kevra() : nullptr;
        auto descriptor = kevra ? kevra->descriptor() : std::nullopt;
        if (!descriptor)
            return Signal<std::any>::error(Error(kErrorDomain, -1));
        auto data = parameters->find("data");
        if (data == parameters->end())
            return stepFailed(input);
        // The layers come off in the reverse order of packing: Base64, gzip, then a JSON array. A
        // failure in any of them reports the field as it was posted.
        auto packed = pf::base64Decode(base64Characters(data->second));
        if (!packed)
            return stepFailed(std::any(data->second), &packed.error());
        auto unpacked = qv_gzipInflate(*packed);
        if (!unpacked)
            return stepFailed(std::any(data->second));
        auto entries = qv_JSONObjectWithData(std::string_view(reinterpret_cast<const char*>(unpacked->data()), unpacked->size()));
        if (!entries)
            return stepFailed(std::any(data->second), &entries.error());
        if (!entries->isArray())
            return stepFailed(std::any(data->second));

        const std::string kevraID = descriptor->oid() ? *descriptor->oid() : descriptor->localID().value_or("");
        Json::Value rewritten(Json::arrayValue);
        // One entry that is not an object fails the whole batch, and nothing of it is logged.
        for (const auto& entry : *entries) {
            if (!entry.isObject())
                return stepFailed(std::any(data->second));
            // The stamped fields overwrite fields of the same name in the posted entry. The
            // network status is the one at the time of this step, not of the logged event.
            Json::Value copy = entry;
            copy["kevraId"] = kevraID;
            copy["desktopNetworkStatus"] = service->isReachable() ? "online" : "offline";
            copy["desktopSessionId"] = service->m_versionTracker->appSessionID();
            copy["desktopVersion"] = service->m_versionTracker->currentVersion();
            copy["desktopLocale"] = service->m_legacyLogLocaleID;
            // Kept in the one field the log readers know; the platform is named in it.
            copy["desktopOS"] = "Linux_" + service->m_systemInfo->operatingSystemVersion();
            rewritten.append(copy);
        }
        auto text = qv_compactJSONString(rewritten);
        auto gzipped = qv_gzipDeflate(pf::Data(text.begin(), text.end()));
        if (!gzipped)
            return stepFailed(std::any(text));
        return Signal<std::any>::just(std::any(std::map<std::string, std::string> { { "source", "desktop" }, { "data", pf::base64Encode(*gzipped) } }));
    };
}

QVRESTRequestHandler QVRESTLogService::legacyLogHandler()
{
    return qv_services::weakHandler(self(), [](QVRESTLogService& service, const QVRESTRequest& request) -> Answer {
        if (auto refused = qv_services::refuseUnless(request, { QVRequestMethodPOST }))
            return *refused;
        auto body = request.data();
        if (!body || !pf::isValidUTF8(*body))
            return Answer::error(QVContinuationErrorCreateUnknown(std::any(request), nullptr));
        // The plus sign must stay literal: it is a Base64 character, and read as a blank it would
        // be stripped by base64Characters and spoil the data.
        auto parameters = qv_parameterDictionaryFromQuery(std::string_view(*body), QVPlusSign::Literal);
        auto logger = service.m_legacyLogger;
        return service.cont_transformLegacyLogEntry()(std::any(parameters)).flattenMap([logger](const std::any& value) {
            // The cast by value throws on another type, so it relies on the transform step
            // yielding a string map.
            logger->logString(qv_queryFromParameterDictionary(std::any_cast<std::map<std::string, std::string>>(value)));
            // Rolled at once so the shipping can upload the post.
            logger->flushLogsWithCompletionBlock(nullptr);
            return success();
        });
    });
}

QVRESTRequestHandler QVRESTLogService::structuredLogHandler()
{
    return qv_services::weakHandler(self(), [](QVRESTLogService& service, const QVRESTRequest& request) -> Answer {
        if (auto refused = qv_services::refuseUnless(request, { QVRequestMethodPOST }))
            return *refused;
        auto body = request.data();
        if (!body)
            return Answer::error(QVContinuationErrorCreateUnknown(std::any(request), nullptr));
        auto json = qv_JSONObjectWithData(*body);
        // A bare number or string is refused even if it parses. The nested error exists only when
        // parsing itself failed.
        if (!json || !(json->isArray() || json->isObject()))
            return Answer::error(QVContinuationErrorCreateUnknown(std::any(*body), json ? nullptr : &json.error()));
        service.m_structuredLogger->logJSON(qv_propertyValueFromJSON(*json));
        return success();
    });
}
