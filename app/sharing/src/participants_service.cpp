/*
 * Asks the participants service who is in a set of kevras and delivers one map from kevra id to
 * its participants. The ids are sorted, freed of duplicates and joined into a single GET
 * parameter. The JSON answer is then parsed element by element, so one bad element costs its own
 * entry and not the whole answer. Transport errors reach the subscriber in this service's own
 * error domain, with the first error attached.
 */
#include <app/sharing/participants_service.h>

#include <app/foundation/diagnostics/diagnostic_log.h>
#include <app/foundation/net/response_output.h>
#include <app/foundation/net/service_error_code_mapper.h>
#include <app/foundation/net/service_utils.h>

#include <platform/base/assert.h>

#include <json/writer.h>

#include <algorithm>
#include <vector>

using platform::reactive::Signal;
using platform::reactive::SubscriberPtr;

std::shared_ptr<QVParticipantsService> QVParticipantsService::create(std::shared_ptr<QVNetworkSessionProtocol> networkSession,
    QVHost participantsServiceHost)
{
    KEVRA_ASSERT(networkSession, "aNetworkSession");
    return std::shared_ptr<QVParticipantsService>(new QVParticipantsService(std::move(networkSession), std::move(participantsServiceHost)));
}

QVParticipantsService::QVParticipantsService(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost participantsServiceHost)
    : m_networkSession(std::move(networkSession))
    , m_participantsServiceHost(std::move(participantsServiceHost))
{
}

// An answer that is no JSON array yields an empty map and completes normally.
Signal<QVParticipantsByOID> QVParticipantsService::getParticipantsInKevrasWithOIDs(const std::vector<std::string>& oids)
{
    // The ids in order, each once, joined without a copy of each: a poll of a large library
    // makes hundreds of these every few seconds.
    std::vector<const std::string*> distinct;
    distinct.reserve(oids.size());
    std::size_t length = 0;
    for (const auto& oid : oids) {
        // These pointers reach into the caller's vector, so they must not be kept past the joining
        // below; the request's handlers do not capture them.
        distinct.push_back(&oid);
        // One extra character per id covers the separator. Duplicates are counted too, so the sum
        // is an upper bound.
        length += oid.size() + 1;
    }
    std::sort(distinct.begin(), distinct.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    // std::unique drops only neighbours that are equal, so the sort must come first. For "b", "a",
    // "b" the sorted list is a, b, b and the joined string is "a;b".
    distinct.erase(std::unique(distinct.begin(), distinct.end(), [](const std::string* a, const std::string* b) { return *a == *b; }),
        distinct.end());
    std::string joined;
    joined.reserve(length);
    for (const auto* oid : distinct) {
        if (!joined.empty())
            joined += ';';
        joined += *oid;
    }
    auto request = QVRequest::create();
    request->baseURL = m_participantsServiceHost.url();
    request->endpoint = "/api/v1/follow/participants";
    request->method = QVRequestMethodGET;
    request->priority = 8;
    request->parameters = PropertyDictionary { { "oids", joined } };
    request->headers["Accept"] = "application/json";
    request->output = QVResponseOutput::outputToMemoryWithFormat(QVResponseOutput::JSON);
    return QVServiceUtils::performTaggedRequest<QVParticipantsByOID>(
        request, m_networkSession,
        [](const SubscriberPtr<QVParticipantsByOID>& subscriber, const QVHTTPResponse&, const QVRequestResult& result) {
            QVParticipantsByOID participants;
            const auto* json = std::get_if<Json::Value>(&result);
            if (json && json->isArray()) {
                for (const auto& element : *json) {
                    auto model = QVParticipants::modelFromJSONDictionary(element);
                    if (!model) {
                        Json::StreamWriterBuilder writer;
                        writer["indentation"] = "";
                        logError("Failed to parse participants dictionary " + Json::writeString(writer, element) + " received error "
                                + model.error().description(),
                            {});
                        continue;
                    }
                    // If two elements carry the same id, the later one replaces the earlier.
                    participants.insert_or_assign(model->oid(), std::move(*model));
                }
            }
            subscriber->sendNext(participants);
            subscriber->sendCompleted();
        },
        [](const SubscriberPtr<QVParticipantsByOID>& subscriber, const QVHTTPResponse&, const Error& error) {
            subscriber->sendError(Error(kQVParticipantsServiceErrorDomain,
                QVServiceErrorCodeMapper::serviceErrorCodeForSystemErrorCode(error.code()), { { "error", std::make_shared<const Error>(error) } }));
        });
}
