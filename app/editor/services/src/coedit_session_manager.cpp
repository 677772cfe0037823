/*
 * Keeps a set of ids behind a concurrent queue: lookups may overlap one another, while each insert
 * or erase runs as a barrier, alone.
 */
#include <app/editor/services/coedit_session_manager.h>

QVCoeditSessionManager::QVCoeditSessionManager()
    : m_accessQueue(platform::dispatch::ConcurrentQueue::create("com.kevra.desktop.coedit-session-manager"))
    , m_idSet(std::make_shared<std::set<std::string>>())
{
}

void QVCoeditSessionManager::addID(const std::optional<std::string>& oid)
{
    if (!oid)
        return;
    // The caller does not wait for the insert. The block holds the set, not the manager, so it can
    // still run after the manager is gone.
    m_accessQueue->asyncBarrier([ids = m_idSet, id = *oid] { ids->insert(id); });
}

void QVCoeditSessionManager::removeID(const std::optional<std::string>& oid)
{
    if (!oid)
        return;
    m_accessQueue->asyncBarrier([ids = m_idSet, id = *oid] { ids->erase(id); });
}

bool QVCoeditSessionManager::containsID(const std::string& oid) const
{
    bool contained = false;
    m_accessQueue->sync([&] { contained = m_idSet->count(oid) != 0; });
    return contained;
}

bool QVCoeditSessionManager::containsID(const std::optional<std::string>& oid) const
{
    return oid && containsID(*oid);
}
