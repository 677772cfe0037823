#pragma once

#include <app/offline/templates/template_records.h>

#include <app/foundation/environment/host.h>
#include <app/foundation/net/network_session.h>

#include <platform/reactive/signal.h>

#include <memory>
#include <vector>

inline constexpr const char* kQVTemplateListEndpoint = "/api/v4/templates/?oldest-generation=der-aduzozur&latest-generation=topic-visual";

// Fetches the service's template list.
class QVTemplateService final {
public:
    QVTemplateService(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost templateServiceHost);

    // Cold: each subscription sends the request, its disposal cancels it. One bundle, then
    // completion, or the service layer's error.
    platform::reactive::Signal<QVTemplateBundle> fetchTemplateBundle() const;

private:
    std::shared_ptr<QVNetworkSessionProtocol> m_networkSession;
    QVHost m_templateServiceHost;
};

// Compares and merges template lists by key and version.
class QVTemplateListMerger final {
public:
    QVTemplateListMerger() = delete;

    // The remote entries whose key the local list lacks or whose version is strictly higher
    // than the local one, one per key, in the remote list's order.
    static std::vector<QVTemplateInfo> changedAndNewRemoteTemplates(const std::vector<QVTemplateInfo>& remote,
        const std::vector<QVTemplateInfo>& local);
    // The ordered list (one entry per key, the first kept) with each entry to merge put in
    // the place of the listed one of its key when its version is at least as high, or
    // appended when the key is not listed.
    static std::vector<QVTemplateInfo> templateListByMergingTemplates(const std::vector<QVTemplateInfo>& templates,
        const std::vector<QVTemplateInfo>& orderedList);
};
