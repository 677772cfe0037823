#pragma once

#include <platform/reactive/signal.h>

#include <functional>
#include <optional>
#include <string>

// A signed coediting policy for one kevra, as the coediting service grants it.
struct QVCoeditCollabToken {
    std::string hostName;
    std::string policy;
    std::string signature;
};

// What the coediting synchroniser answers to a kevra's XML.
struct QVCoeditSyncResult {
    bool success = false;
    std::optional<std::string> xml;
    std::optional<std::string> syncInfo;
    std::optional<std::string> contentHash;
};

// What the coedit XML upload stage needs of the coediting service: the token first, then the
// synchronisation with it. The sharing module's client of that service provides it.
class QVCoeditServiceProtocol {
public:
    virtual ~QVCoeditServiceProtocol() = default;
    virtual platform::reactive::Signal<QVCoeditCollabToken> getCollabTokenForKevraWithOID(const std::string& oid) = 0;
    virtual platform::reactive::Signal<QVCoeditSyncResult> syncKevraXML(const std::string& xml, const std::optional<std::string>& syncInfo,
        const QVCoeditCollabToken& token, std::function<void(float)> progressBlock) = 0;
};
