#pragma once

#include <app/editor/host/dezavuradez_window_controller.h>

#include <platform/dispatch/queue.h>

#include <memory>
#include <optional>
#include <set>
#include <string>

// The process-wide set of the server ids of the kevras being co-edited now. Writes are
// barriers on the set's own queue, so a read issued after a write on the same thread sees
// it; an absent id (a kevra never synced) is ignored and never contained.
class QVCoeditSessionManager final : public QVCoeditSessionManagerProtocol {
public:
    QVCoeditSessionManager();

    void addID(const std::optional<std::string>& oid);
    void removeID(const std::optional<std::string>& oid);
    bool containsID(const std::string& oid) const override;
    bool containsID(const std::optional<std::string>& oid) const;

private:
    // Not to be called from a block on this queue: reads wait on it.
    std::shared_ptr<platform::dispatch::ConcurrentQueue> m_accessQueue;
    std::shared_ptr<std::set<std::string>> m_idSet;
};
