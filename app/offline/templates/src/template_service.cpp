/*
 * Fetches the template bundle from the service and combines template lists. The merging functions
 * keep no state and work on copies: they match entries with isEqualToTemplate and then let the
 * version decide which one counts.
 */
#include <app/offline/templates/template_service.h>

#include <app/foundation/net/service_utils.h>

#include <platform/base/assert.h>

#include <algorithm>

using platform::reactive::Signal;

QVTemplateService::QVTemplateService(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost templateServiceHost)
    : m_networkSession(std::move(networkSession))
    , m_templateServiceHost(std::move(templateServiceHost))
{
    KEVRA_ASSERT(m_networkSession, "networkSession");
}

Signal<QVTemplateBundle> QVTemplateService::fetchTemplateBundle() const
{
    auto request = QVRequest::create();
    request->baseURL = m_templateServiceHost.url();
    request->endpoint = kQVTemplateListEndpoint;
    request->method = QVRequestMethodGET;
    return QVServiceUtils::performRequestWithResponseClass<QVTemplateBundle>(request, m_networkSession)
        .flattenMap([](const QVServiceModels<QVTemplateBundle>& answer) {
            if (const auto* bundle = std::get_if<QVTemplateBundle>(&answer))
                return Signal<QVTemplateBundle>::just(*bundle);
            // The answer is a variant, and any alternative other than a single bundle becomes an
            // error with code -1.
            return Signal<QVTemplateBundle>::error(Error(kQVServiceErrorDomain, -1));
        });
}

namespace {

// Keeps the first of the entries that the set holds equal, in list order. A later duplicate is
// dropped even if its version is higher.
std::vector<QVTemplateInfo> uniqueByKey(const std::vector<QVTemplateInfo>& list)
{
    std::vector<QVTemplateInfo> result;
    QVTemplateInfoSet seen;
    for (const auto& entry : list) {
        if (seen.insert(entry).second)
            result.push_back(entry);
    }
    return result;
}

} // namespace

// Starts from the remote list and removes what is already held locally at the same or a higher
// version. Remote A3 B1 C1 against local A2 B1 gives A3 C1.
std::vector<QVTemplateInfo> QVTemplateListMerger::changedAndNewRemoteTemplates(const std::vector<QVTemplateInfo>& remote,
    const std::vector<QVTemplateInfo>& local)
{
    auto result = uniqueByKey(remote);
    for (const auto& localEntry : local) {
        auto it = std::find_if(result.begin(), result.end(), [&](const QVTemplateInfo& r) { return r.isEqualToTemplate(localEntry); });
        if (it != result.end() && localEntry.version() >= it->version())
            result.erase(it);
    }
    return result;
}

// Positions come from orderedList, and unmatched templates go to the end. Merging E1 A2 B1 into C1
// A5 B1 gives C1 A5 B1 E1: A5 outranks A2, while the equal B1 is replaced in place.
std::vector<QVTemplateInfo> QVTemplateListMerger::templateListByMergingTemplates(const std::vector<QVTemplateInfo>& templates,
    const std::vector<QVTemplateInfo>& orderedList)
{
    auto result = uniqueByKey(orderedList);
    for (const auto& entry : templates) {
        auto it = std::find_if(result.begin(), result.end(), [&](const QVTemplateInfo& listed) { return listed.isEqualToTemplate(entry); });
        if (it == result.end())
            result.push_back(entry);
        else if (entry.version() >= it->version())
            *it = entry;
    }
    return result;
}
