#pragma once

#include <app/library/kevra.h>
#include <app/library/kevra_descriptor.h>
#include <app/library/remote_kevra.h>

#include <platform/base/error.h>
#include <platform/reactive/signal.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the sync engine asks of the presentation manager, the only writer of kevra states:
// state changes are scheduled on its queue in the order asked and return at once.
class QVSyncKevraManager {
public:
    using KevraPtr = std::shared_ptr<const QVKevra>;

    virtual ~QVSyncKevraManager() = default;
    virtual void setSyncStateForKevraWithLocalID(unsigned state, const std::string& localID) = 0;
    virtual void setOnlineStateForKevraWithLocalID(unsigned state, const std::string& localID) = 0;
    virtual void setLastSyncResultForKevraWithLocalID(unsigned result, const std::string& localID) = 0;
    virtual void setLocalStateForKevraWithLocalID(unsigned state, const std::string& localID) = 0;
    virtual void setDescriptorForKevraWithLocalID(const QVKevraDescriptor& descriptor, const std::string& localID) = 0;
    virtual void updateDescriptorBySettingFieldsFromDescriptorForKevraWithLocalID(const std::vector<std::string>& fields,
        const QVKevraDescriptor& descriptor, const std::string& localID) = 0;
    // The cached remote list: server id to the server's view.
    virtual std::map<std::string, QVRemoteKevraMeta> remoteKevraMetas() = 0;
    // One server id's entry of that list, without a copy of the whole list.
    virtual std::optional<QVRemoteKevraMeta> remoteKevraMetaForOID(const std::string& oid)
    {
        auto metas = remoteKevraMetas();
        auto found = metas.find(oid);
        return found == metas.end() ? std::nullopt : std::optional(found->second);
    }
    virtual void updateRemoteKevraMeta(const QVRemoteKevraMeta& meta) = 0;
    virtual void removeRemoteKevraMetaForOID(const std::string& oid) = 0;
    virtual KevraPtr kevraForLocalID(const std::string& localID) = 0;
    // The present set of kevras, then the set after every published change.
    virtual platform::reactive::Signal<std::vector<KevraPtr>> kevras() = 0;
    // Calls back once: `completion` with the local copy when it exists, else `failure` with why not.
    virtual void duplicateKevraCompletion(const KevraPtr& kevra, std::function<void(const KevraPtr&)> completion,
        std::function<void(const platform::base::Error&)> failure) = 0;
};
