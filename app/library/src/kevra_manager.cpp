#include <app/library/kevra_manager.h>

#include <platform/base/assert.h>
#include <platform/base/hooks.h>
#include <platform/base/log_sink.h>
#include <platform/dispatch/memory.h>
#include <platform/foundation/errors.h>
#include <platform/foundation/files.h>
#include <platform/foundation/property_list.h>
#include <platform/foundation/text.h>

#include <app/foundation/values/json_writer.h>

#include <algorithm>
#include <iterator>
#include <array>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

using platform::base::HookScope;
using platform::base::LogLevel;
using platform::base::logMessage;
using platform::dispatch::seconds;
using platform::reactive::Scheduler;
using platform::reactive::Signal;
namespace pf = platform::foundation;

namespace {

constexpr const char* kKeptLocalFileName = "kept_local.plist";
constexpr const char* kKeptLocalSourceKey = "source";
constexpr const char* kKeptLocalCopyKey = "copy";

void fire(const char* point, platform::base::HookArguments arguments = {})
{
    HookScope hook(point, std::move(arguments));
}

// The kevras less the server's kevras that an unanswered create of a stored kevra made: that
// kevra is the one they stand for, and its upload goes on into them. Records are read only when
// the list holds a kevra whose create carried a token.
QVKevraSet withoutKevrasOfUnfinishedCreates(const QVKevraSet& kevras, const std::map<std::string, QVRemoteKevraMeta>& metas,
    const std::vector<QVKevraDescriptor>& descriptors, QVKevraStorageUtils* storage)
{
    // A service that does not treat the token as once-only may list more than one such kevra.
    std::unordered_multimap<std::string, std::string> oidByToken;
    for (const auto& [oid, meta] : metas)
        if (meta.creationToken())
            oidByToken.emplace(*meta.creationToken(), oid);
    if (oidByToken.empty() || !storage)
        return kevras;
    std::unordered_set<std::string> hidden;
    for (const auto& d : descriptors) {
        if (d.oid() || !d.storageID() || !d.localID())
            continue;
        if (auto unfinished = storage->unfinishedCreateForStorageIDLocalID(*d.storageID(), *d.localID()))
            for (auto [found, end] = oidByToken.equal_range(unfinished->creationToken); found != end; ++found)
                hidden.insert(found->second);
    }
    if (hidden.empty())
        return kevras;
    QVKevraSet result;
    result.reserve(kevras.size());
    for (const auto& kevra : kevras) {
        auto descriptor = kevra->sharedDescriptor();
        if (descriptor && descriptor->oid() && hidden.count(*descriptor->oid()) && kevra->localState() == QVKevraLocalStateNotStored)
            continue;
        result.push_back(kevra);
    }
    return result;
}

// The version a create gives a kevra at most; an upload into a kevra listed (not created) here
// makes the one after the listed one.
constexpr std::int32_t kCreatedVersion = 1;

// The server's kevras that a create of a stored kevra made besides it: on a service that does
// not treat a create's token as once-only, a create carried out late (after a retry with the same
// token made the stored kevra) makes a second kevra with that token. Where kevras share a token
// and exactly one of them is a stored kevra's, the others are its twins; of those only one nobody
// can have worked on counts: the signed-in user's, still at the version its create gave it and
// holding no document (the service lists a content hash for a kevra a document was uploaded
// into, so a twin another computer stored and worked on never counts, nor the kevra it stands
// beside there). Tokens no stored kevra's server id names are no one's to judge.
std::set<std::string> twinsOfStoredKevras(const std::map<std::string, QVRemoteKevraMeta>& metas,
    const std::vector<QVKevraDescriptor>& descriptors, std::optional<std::int64_t> userID)
{
    std::set<std::string> twins;
    if (!userID)
        return twins;
    // Each token once, as the records hold it; the kevras of a token listed more than once
    // aside, which is seldom.
    using Listed = std::pair<const std::string, QVRemoteKevraMeta>;
    std::unordered_map<std::string_view, const Listed*> firstByToken;
    std::unordered_map<std::string_view, std::vector<const Listed*>> byToken;
    for (const auto& listed : metas) {
        if (!listed.second.creationToken())
            continue;
        auto [first, added] = firstByToken.emplace(*listed.second.creationToken(), &listed);
        if (added)
            continue;
        auto& shared = byToken[first->first];
        if (shared.empty())
            shared.push_back(first->second);
        shared.push_back(&listed);
    }
    std::unordered_set<std::string> stored;
    for (const auto& [token, shared] : byToken) {
        if (stored.empty())
            for (const auto& d : descriptors)
                if (d.oid() && d.storageID())
                    stored.insert(*d.oid());
        auto known = std::count_if(shared.begin(), shared.end(), [&](const Listed* listed) { return stored.count(listed->first) > 0; });
        if (known != 1)
            continue;
        for (const auto* listed : shared) {
            const auto& meta = listed->second;
            if (!stored.count(listed->first) && meta.ownerUserID() == *userID && meta.currentVersion() <= kCreatedVersion
                && !meta.contentHash())
                twins.insert(listed->first);
        }
    }
    return twins;
}

// The kevras less the twins of stored kevras, which are never shown.
QVKevraSet withoutTwins(QVKevraSet kevras, const std::set<std::string>& twins)
{
    if (twins.empty())
        return kevras;
    std::erase_if(kevras, [&](const std::shared_ptr<const QVKevra>& kevra) {
        auto descriptor = kevra->sharedDescriptor();
        return descriptor && descriptor->oid() && twins.count(*descriptor->oid()) && kevra->localState() == QVKevraLocalStateNotStored;
    });
    return kevras;
}

// The kevras as the outbox still has them: a pending delete's kevra left out, a pending
// rename's title and date shown. Every other kevra stays the object it was.
QVKevraSet withStagedOperations(const QVKevraSet& kevras, const std::vector<QVKevraDescriptor>& deleted,
    const std::vector<QVKevraDescriptor>& renamed)
{
    std::unordered_set<std::string> deletedOIDs;
    for (const auto& d : deleted)
        if (d.oid())
            deletedOIDs.insert(*d.oid());
    std::unordered_map<std::string, const QVKevraDescriptor*> renamedByOID;
    for (const auto& d : renamed)
        if (d.oid())
            renamedByOID.emplace(*d.oid(), &d);
    QVKevraSet result;
    result.reserve(kevras.size());
    for (const auto& kevra : kevras) {
        auto descriptor = kevra->sharedDescriptor();
        const auto* oid = descriptor && descriptor->oid() ? &*descriptor->oid() : nullptr;
        if (oid && deletedOIDs.count(*oid))
            continue;
        auto rename = oid ? renamedByOID.find(*oid) : renamedByOID.end();
        if (rename == renamedByOID.end()
            || (descriptor->title() == rename->second->title() && descriptor->lastModifyDate() == rename->second->lastModifyDate())) {
            result.push_back(kevra);
            continue;
        }
        PropertyDictionary changes { { "title", rename->second->title().value_or("") } };
        if (rename->second->lastModifyDate())
            changes.emplace("lastModifyDate", *rename->second->lastModifyDate());
        auto shown = descriptor->modelByUpdatingPropertiesWithDictionary(changes);
        if (!shown) {
            result.push_back(kevra);
            continue;
        }
        auto changed = kevra->copy();
        changed->setDescriptor(std::move(*shown));
        result.push_back(std::move(changed));
    }
    return result;
}

bool hasLocalPart(unsigned method)
{
    return method == QVKevraDeleteMethodLocal || method == QVKevraDeleteMethodLocalAndRemote;
}

bool hasServerPart(unsigned method)
{
    return method == QVKevraDeleteMethodRemote || method == QVKevraDeleteMethodLocalAndRemote;
}

bool hasUnsyncedChanges(const QVKevra& kevra)
{
    return kevra.onlineState() == QVKevraOnlineStateLocalChanges || kevra.onlineState() == kQVKevraOnlineStateConflict;
}

// A stored kevra with changes the server never saw, whose server copy is gone: it stays, as
// a kevra of this machine only, so the user's work is not deleted with the server's copy.
std::shared_ptr<const QVKevra> keptAsLocalOnly(const QVKevra& kevra)
{
    auto copy = kevra.copy();
    if (auto descriptor = kevra.descriptor()) {
        if (auto local = descriptor->modelByUpdatingPropertiesWithDictionary({ { "oid", pf::PropertyValue() } }))
            copy->setDescriptor(*local);
    }
    copy->setOnlineState(QVKevraOnlineStateLocalOnly);
    return copy;
}

// The signed-in user's folders as they were when the user's library was opened: the path
// locator follows the login manager, which may already name the next user while this one's
// last writes are still queued, and those must not land in the next user's folder.
class PinnedUserLocator final : public QVPathLocatorProtocol {
public:
    explicit PinnedUserLocator(std::shared_ptr<QVPathLocatorProtocol> base)
        : m_base(std::move(base))
        , m_storageRoot(m_base->storageRootFolderURLForCurrentUser())
        , m_stageFolder(m_base->remoteOperationStageFolderURLForCurrentUser())
    {
    }
    URL bundledFontsFolderURL() const override { return m_base->bundledFontsFolderURL(); }
    URL deployedFontsFolderURL() const override { return m_base->deployedFontsFolderURL(); }
    URL deployedStylesFolderURL() const override { return m_base->deployedStylesFolderURL(); }
    URL thumbnailCacheFolderURL() const override { return m_base->thumbnailCacheFolderURL(); }
    URL cookieCacheFolderURL() const override { return m_base->cookieCacheFolderURL(); }
    std::optional<URL> storageRootFolderURLForCurrentUser() const override { return m_storageRoot; }
    std::optional<URL> remoteOperationStageFolderURLForCurrentUser() const override { return m_stageFolder; }

private:
    std::shared_ptr<QVPathLocatorProtocol> m_base;
    std::optional<URL> m_storageRoot;
    std::optional<URL> m_stageFolder;
};

// The records a list leaves as they were stay those the library holds, walking both sorted maps
// side by side. An equal record's texts are as long as the held ones, so taking it allocates
// nothing, and the answer's copies go with the answer.
std::map<std::string, QVRemoteKevraMeta> withHeldRecordsKept(std::map<std::string, QVRemoteKevraMeta> metas,
    const std::map<std::string, QVRemoteKevraMeta>& held)
{
    auto was = held.begin();
    for (auto& [oid, meta] : metas) {
        while (was != held.end() && was->first < oid)
            ++was;
        if (was != held.end() && was->first == oid && was->second == meta)
            meta = was->second;
    }
    return metas;
}

} // namespace

// --- scheduler and reload

std::shared_ptr<QVQueueScheduler> QVQueueScheduler::create(std::string name, std::shared_ptr<platform::dispatch::Queue> queue)
{
    KEVRA_ASSERT(queue, "aQueue");
    return std::shared_ptr<QVQueueScheduler>(new QVQueueScheduler(std::move(name), replacementQueueForQueue(std::move(queue)), nullptr));
}

QVKevraManagerState QVPureKevraManager::localReloadWithDescriptorStore(const std::shared_ptr<QVKevraDescriptorStore>& descriptorStore,
    const QVKevraManagerState& state) const
{
    KEVRA_ASSERT(descriptorStore, "descriptorStore");
    descriptorStore->reload();
    auto descriptors = descriptorStore->descriptors();
    auto localOnly = QVKevraPureMerger::numberOfLocalOnlyDescriptorsInArray(descriptors);
    return state.resetLocalDescriptors(std::move(descriptors)).resetLocalOnlyCount(static_cast<std::int64_t>(localOnly));
}

// --- construction

namespace {
enum LookupField { kByLocalID = 0, kByOID = 1, kByStorageID = 2, kLookupFields = 3 };
}

// Kept in step with the list by what changed: a setter replaces one kevra, so an update costs
// a walk over the list's pointers and a few map changes, and no descriptor is copied.
struct QVKevraManager::Index {
    // A key where the descriptor it was read from holds it, which the entry keeps; none when
    // the descriptor has none. A library's kevras are filed without a copy of their ids.
    using Key = const std::string*;
    struct Entry {
        KevraPtr kevra;
        // The descriptor the keys were read from: while the kevra still carries it, they hold.
        std::shared_ptr<const QVKevraDescriptor> descriptor;
        std::array<Key, kLookupFields> keys;
    };
    struct Filed {
        KevraPtr kevra;
        Key key; // its entry's
    };
    // A key's kevras in list order. Nearly every key has one, held in the map's node itself;
    // only the others take a block of their own.
    class FiledList {
    public:
        bool empty() const { return !m_first.kevra; }
        const Filed& front() const { return m_first; }
        void push_back(Filed filed)
        {
            if (empty()) {
                m_first = std::move(filed);
                return;
            }
            if (!m_rest)
                m_rest = std::make_unique<std::vector<Filed>>();
            m_rest->push_back(std::move(filed));
        }
        // Every one filed for `kevra` leaves; the rest keep their order.
        void remove(const KevraPtr& kevra)
        {
            if (m_rest)
                std::erase_if(*m_rest, [&](const Filed& filed) { return filed.kevra == kevra; });
            if (m_first.kevra == kevra) {
                m_first = Filed {};
                if (m_rest && !m_rest->empty()) {
                    m_first = std::move(m_rest->front());
                    m_rest->erase(m_rest->begin());
                }
            }
            if (m_rest && m_rest->empty())
                m_rest.reset();
        }
        // The first, in list order, that `holds`; none when none does.
        template <typename Holds>
        const Filed* findFirst(Holds&& holds) const
        {
            if (empty())
                return nullptr;
            if (holds(m_first))
                return &m_first;
            if (m_rest)
                for (const auto& filed : *m_rest)
                    if (holds(filed))
                        return &filed;
            return nullptr;
        }
        template <typename Visit>
        void forEach(Visit&& visit)
        {
            if (empty())
                return;
            visit(m_first);
            if (m_rest)
                for (auto& filed : *m_rest)
                    visit(filed);
        }

    private:
        Filed m_first;
        std::unique_ptr<std::vector<Filed>> m_rest;
    };
    using FiledMap = std::unordered_map<std::string_view, FiledList>;
    // The list's kevras in its order, each with the keys it is filed under.
    std::vector<Entry> entries;
    // Per field, each key's kevras in list order: the first answers, as a walk of the list would.
    // A key is seen through the key of one of its kevras.
    FiledMap byField[kLookupFields];

    static std::optional<std::string> keyOf(const KevraPtr& kevra, int field) { return keyOf(kevra->sharedDescriptor(), field); }

    static std::optional<std::string> keyOf(const std::shared_ptr<const QVKevraDescriptor>& descriptor, int field)
    {
        if (!descriptor)
            return std::nullopt;
        return keyIn(*descriptor, field);
    }

    static const std::optional<std::string>& keyIn(const QVKevraDescriptor& descriptor, int field)
    {
        switch (field) {
        case kByOID:
            return descriptor.oid();
        case kByStorageID:
            return descriptor.storageID();
        default:
            return descriptor.localID();
        }
    }

    // A kevra's descriptor can be replaced in place, between two changes of the list: only a
    // filed kevra that still carries the key answers.
    KevraPtr find(int field, const std::string& key) const
    {
        auto found = byField[field].find(std::string_view(key));
        if (found == byField[field].end())
            return nullptr;
        const Filed* filed = found->second.findFirst([&](const Filed& one) { return keyOf(one.kevra, field) == key; });
        return filed ? filed->kevra : nullptr;
    }

    // The same, else the first kevra of the list whose descriptor took the key in place: what a
    // walk of the list the index holds would find.
    KevraPtr findInEntries(int field, const std::string& key) const
    {
        if (auto found = find(field, key))
            return found;
        for (const auto& entry : entries)
            if (keyOf(entry.kevra, field) == key)
                return entry.kevra;
        return nullptr;
    }

    static Entry entryFor(const KevraPtr& kevra)
    {
        Entry entry { kevra, kevra->sharedDescriptor(), {} };
        for (int field = 0; field < kLookupFields; ++field) {
            const std::optional<std::string>* key = entry.descriptor ? &keyIn(*entry.descriptor, field) : nullptr;
            entry.keys[field] = key && *key ? &**key : nullptr;
        }
        return entry;
    }

    static bool sameKeys(const Entry& a, const Entry& b)
    {
        for (int field = 0; field < kLookupFields; ++field) {
            Key x = a.keys[field];
            Key y = b.keys[field];
            if ((x == nullptr) != (y == nullptr) || (x && *x != *y))
                return false;
        }
        return true;
    }

    // The map's key is seen through one filed kevra's key: once that one no longer holds it,
    // through that of the first kevra filed.
    static void rekey(FiledMap& map, FiledMap::iterator found, Key gone)
    {
        if (found->first.data() != gone->data())
            return;
        auto node = map.extract(found);
        node.key() = *node.mapped().front().key;
        map.insert(std::move(node));
    }

    void unfile(const Entry& entry)
    {
        for (int field = 0; field < kLookupFields; ++field) {
            if (!entry.keys[field])
                continue;
            auto& map = byField[field];
            auto found = map.find(std::string_view(*entry.keys[field]));
            if (found == map.end())
                continue;
            auto& filed = found->second;
            filed.remove(entry.kevra);
            if (filed.empty())
                map.erase(found);
            else
                rekey(map, found, entry.keys[field]);
        }
    }

    void file(const Entry& entry)
    {
        for (int field = 0; field < kLookupFields; ++field)
            if (entry.keys[field])
                byField[field][std::string_view(*entry.keys[field])].push_back({ entry.kevra, entry.keys[field] });
    }

    // The entry takes the descriptor of `fresh`, whose keys are equal: filed where it was, now
    // seen through the new descriptor's keys, as the old one is let go.
    void repoint(Entry& entry, Entry&& fresh)
    {
        for (int field = 0; field < kLookupFields; ++field) {
            if (!entry.keys[field])
                continue;
            auto& map = byField[field];
            auto found = map.find(std::string_view(*entry.keys[field]));
            if (found != map.end()) {
                found->second.forEach([&](Filed& filed) {
                    if (filed.kevra == entry.kevra)
                        filed.key = fresh.keys[field];
                });
                rekey(map, found, entry.keys[field]);
            }
        }
        entry.descriptor = std::move(fresh.descriptor);
        entry.keys = fresh.keys;
    }

    // The list's changes keep the order of the kevras that stay and add new ones at the end, so
    // one walk pairs the kept ones; the rest of the old entries left, the rest of the list joined.
    // Under the lock throughout: lookups from other threads walk the entries too.
    void update(const QVKevraSet& kevras, std::mutex& lock)
    {
        std::lock_guard guard(lock);
        std::size_t kept = 0;
        while (kept < entries.size() && kept < kevras.size() && entries[kept].kevra == kevras[kept])
            ++kept;
        std::vector<Entry> left;
        std::size_t next = kept;
        for (std::size_t i = kept; i < entries.size(); ++i) {
            if (next < kevras.size() && entries[i].kevra == kevras[next]) {
                if (i != next)
                    entries[next] = std::move(entries[i]);
                ++next;
            } else {
                left.push_back(std::move(entries[i]));
            }
        }
        entries.resize(next);
        std::size_t joinedFrom = next;
        // Exactly the list's size: grown a kevra at a time, a library's would keep up to as
        // much again unused.
        entries.reserve(kevras.size());
        for (std::size_t j = next; j < kevras.size(); ++j)
            entries.push_back(entryFor(kevras[j]));
        for (const auto& entry : left)
            unfile(entry);
        // A kevra that stayed may carry another descriptor by now: file it under its keys again.
        for (std::size_t j = 0; j < joinedFrom; ++j) {
            if (entries[j].kevra->sharedDescriptor() == entries[j].descriptor)
                continue;
            auto fresh = entryFor(entries[j].kevra);
            if (sameKeys(fresh, entries[j])) {
                repoint(entries[j], std::move(fresh));
                continue;
            }
            unfile(entries[j]);
            entries[j] = std::move(fresh);
            file(entries[j]);
        }
        for (std::size_t j = joinedFrom; j < entries.size(); ++j)
            file(entries[j]);
    }
};

std::shared_ptr<QVKevraManager> QVKevraManager::create(std::shared_ptr<QVLoginManagerProtocol> loginManager,
    std::shared_ptr<QVPresentationService> presentationService, std::shared_ptr<QVConnectionManagerProtocol> connectionManager,
    std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils, std::shared_ptr<QVPathLocatorProtocol> pathLocator,
    std::shared_ptr<QVFileManager> fileManager, std::shared_ptr<QVKevraPureMerger> kevraPureMerger,
    std::shared_ptr<QVPureKevraManager> pureKevraManager, std::shared_ptr<QVKevraManagerCommandFactory> kevraManagerCommandFactory)
{
    KEVRA_ASSERT(loginManager, "aLoginManager");
    KEVRA_ASSERT(presentationService, "aPresentationService");
    KEVRA_ASSERT(connectionManager, "aConnectionManager");
    KEVRA_ASSERT(kevraStorageUtils, "aKevraStorageUtils");
    KEVRA_ASSERT(pathLocator, "aPathLocator");
    KEVRA_ASSERT(fileManager, "aFileManager");
    KEVRA_ASSERT(kevraPureMerger, "aKevraPureMerger");
    KEVRA_ASSERT(pureKevraManager, "aPureKevraManager");
    KEVRA_ASSERT(kevraManagerCommandFactory, "aKevraManagerCommandFactory");
    std::shared_ptr<QVKevraManager> manager(new QVKevraManager(std::move(presentationService), std::move(connectionManager), std::move(kevraStorageUtils),
        std::move(pathLocator), std::move(fileManager), std::move(kevraPureMerger), std::move(pureKevraManager), std::move(kevraManagerCommandFactory)));
    manager->start(loginManager);
    return manager;
}

QVKevraManager::QVKevraManager(std::shared_ptr<QVPresentationService> presentationService, std::shared_ptr<QVConnectionManagerProtocol> connectionManager,
    std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils, std::shared_ptr<QVPathLocatorProtocol> pathLocator, std::shared_ptr<QVFileManager> fileManager,
    std::shared_ptr<QVKevraPureMerger> kevraPureMerger, std::shared_ptr<QVPureKevraManager> pureKevraManager,
    std::shared_ptr<QVKevraManagerCommandFactory> kevraManagerCommandFactory)
    : m_presentationService(std::move(presentationService))
    , m_connectionManager(std::move(connectionManager))
    , m_kevraStorageUtils(std::move(kevraStorageUtils))
    , m_pathLocator(std::move(pathLocator))
    , m_fileManager(std::move(fileManager))
    , m_kevraPureMerger(std::move(kevraPureMerger))
    , m_pureKevraManager(std::move(pureKevraManager))
    , m_commandFactory(std::move(kevraManagerCommandFactory))
    , m_index(std::make_unique<Index>())
{
    m_manageQueue = platform::dispatch::SerialQueue::create("op.manage_queue");
    m_scheduler = QVQueueScheduler::create("KevraManagerScheduler", m_manageQueue);
    m_kvoQueue = platform::dispatch::SerialQueue::create("op.kvo_queue");
    m_kvoScheduler = QVQueueScheduler::create("KevraManagerKVOScheduler", m_kvoQueue);
    m_fileScheduler = Scheduler::serial("op.file_queue");
}

QVKevraManager::~QVKevraManager()
{
    if (m_publicationTimer)
        m_publicationTimer->invalidate();
    m_retryTimer.dispose();
    m_subscriptions.dispose();
}

void QVKevraManager::start(const std::shared_ptr<QVLoginManagerProtocol>& loginManager)
{
    std::weak_ptr<QVKevraManager> weak = weak_from_this();
    m_fetchCommand = m_commandFactory->fetchCommand();

    m_subscriptions.add(m_connectionManager->isReachableSignal().subscribe([weak](const bool& reachable) {
        auto self = weak.lock();
        if (!self)
            return;
        if (self->m_lastReachability.exchange(reachable ? 1 : 0) == (reachable ? 1 : 0) && !self->m_fetchWanted.load())
            return;
        self->m_scheduler->perform([weak, reachable] {
            if (auto me = weak.lock()) {
                me->m_connected = reachable;
                me->evaluateConditions(true);
            }
        });
    }));

    // The authenticated user id: the account's id while the login manager says authenticated.
    struct Login {
        std::mutex lock;
        std::optional<std::int64_t> accountID;
        bool authenticated = false;
    };
    auto login = std::make_shared<Login>();
    auto deliver = [weak, login] {
        std::optional<std::int64_t> id;
        {
            std::lock_guard guard(login->lock);
            if (login->authenticated)
                id = login->accountID;
        }
        auto self = weak.lock();
        if (!self)
            return;
        ++self->m_userSwitchesQueued;
        self->m_scheduler->perform([weak, id] {
            auto me = weak.lock();
            if (!me)
                return;
            if (!me->m_userSwitchSeen || me->m_userID != id) {
                me->m_userSwitchSeen = true;
                me->handleSwitchToUserWithID(id);
            }
            --me->m_userSwitchesQueued;
        });
    };
    m_subscriptions.add(loginManager->userAccount().signal().subscribe([login, deliver](const std::optional<QVUserAccount>& account) {
        {
            std::lock_guard guard(login->lock);
            login->accountID = account ? std::optional<std::int64_t>(account->userID()) : std::nullopt;
        }
        deliver();
    }));
    m_subscriptions.add(loginManager->isAuthenticated().signal().subscribe([login, deliver](const bool& authenticated) {
        {
            std::lock_guard guard(login->lock);
            login->authenticated = authenticated;
        }
        deliver();
    }));

    m_deleteKevraCommand = DeleteCommand::create([weak](const DeleteInput& input) {
        auto self = weak.lock();
        if (!self || !input.first || !input.first->descriptor())
            return Signal<std::monostate>::empty();
        return self->deleteKevraWithDescriptor(*input.first->descriptor(), input.second);
    });
}

// --- queues, state and publication

void QVKevraManager::schedule(std::function<void(QVKevraManager&)> work)
{
    ++m_pending;
    std::weak_ptr<QVKevraManager> weak = weak_from_this();
    m_scheduler->perform([weak, work = std::move(work)] {
        auto self = weak.lock();
        if (!self)
            return;
        work(*self);
        --self->m_pending;
    });
}

void QVKevraManager::performSyncBlock(const std::function<void()>& block)
{
    if (m_scheduler->isCurrent())
        block();
    else
        m_manageQueue->sync(block);
}

QVKevraManagerState QVKevraManager::currentState()
{
    std::optional<QVKevraManagerState> state;
    performSyncBlock([&] { state = m_state; });
    return *state;
}

void QVKevraManager::setState(QVKevraManagerState state)
{
    bool kevrasChanged = state.kevras() != m_state.kevras();
    m_state = std::move(state);
    if (kevrasChanged)
        m_index->update(m_state.kevras(), m_indexLock);
    // The last merge is kept only while the state holds its records, descriptors and list.
    if (m_lastMerge
        && (m_lastMerge->metas != m_state.sharedRemoteKevraMetas() || m_lastMerge->descriptors != m_state.sharedLocalDescriptors()
            || (kevrasChanged && m_lastMerge->kevras != m_state.kevras())))
        m_lastMerge.reset();
    if (m_fetchCycleInProgress.value() != m_state.fetchCycleInProgress())
        m_fetchCycleInProgress.setValue(m_state.fetchCycleInProgress());
    if (m_state.isDirty())
        armPublication();
    evaluateConditions(false);
}

// The publication tick runs only while there is something to publish: the first change arms it
// for one tick, and the changes until then go out together. A clean library arms nothing, so an
// idle one costs no wake-up.
void QVKevraManager::armPublication()
{
    if (m_publicationTimer && m_publicationTimer->isValid())
        return;
    std::weak_ptr<QVKevraManager> weak = weak_from_this();
    m_publicationTimer = platform::dispatch::Timer::scheduled(m_manageQueue, seconds(kPublicationInterval), false, [weak] {
        if (auto self = weak.lock())
            self->publishChangesOnKVO();
    });
}

void QVKevraManager::evaluateConditions(bool connectionDelivered)
{
    bool authorised = m_userID.has_value();
    bool needed = m_state.needsFetch() && !m_state.fetchInProgress() && !m_backingOff
        && (!m_state.hasValidRemoteTotalCount() || m_state.remoteOffset() < m_state.remoteTotalCount());
    bool neededChanged = m_fetchNeeded != needed;
    m_fetchNeeded = needed;
    std::weak_ptr<QVKevraManager> weak = weak_from_this();
    if ((neededChanged || connectionDelivered || m_authorisationChanged) && needed && m_connected && authorised) {
        m_scheduler->perform([weak] {
            if (auto self = weak.lock())
                self->performFetch();
        });
    }
    m_authorisationChanged = false;
    m_fetchWanted.store(needed && authorised);
    bool reload = m_state.needsFetch() && !m_connected && authorised;
    if (m_localReloadCondition != reload) {
        m_localReloadCondition = reload;
        if (reload)
            m_scheduler->perform([weak] {
                if (auto self = weak.lock()) {
                    self->reloadLocalDescriptors();
                    self->setNeedsPublishing();
                }
            });
    }
}

void QVKevraManager::setNeedsPublishing()
{
    setState(m_state.resetIsDirty(true));
}

void QVKevraManager::publishChangesOnKVO()
{
    if (!m_state.isDirty())
        return;
    setState(m_state.resetIsDirty(false));
    // The state never changes a kevra it holds (a change replaces it with a changed copy), so
    // a kevra already published keeps the copy it was published as: receivers tell the
    // unchanged kevras of a large library by identity instead of comparing each one.
    QVKevraSet snapshot;
    snapshot.reserve(m_state.kevras().size());
    std::vector<PublishedKevra> published;
    published.reserve(m_state.kevras().size());
    const auto bySource = [](const PublishedKevra& a, const PublishedKevra& b) { return a.source.get() < b.source.get(); };
    for (const auto& kevra : m_state.kevras()) {
        auto found = std::lower_bound(m_published.begin(), m_published.end(), PublishedKevra { kevra, nullptr }, bySource);
        KevraPtr copy = found != m_published.end() && found->source == kevra ? found->copy : kevra->copy();
        snapshot.push_back(copy);
        published.push_back(PublishedKevra { kevra, std::move(copy) });
    }
    // A kevra listed twice keeps the copy it was published as last.
    std::stable_sort(published.begin(), published.end(), bySource);
    auto kept = published.begin();
    for (auto it = published.begin(); it != published.end(); ++it) {
        if (kept != published.begin() && std::prev(kept)->source == it->source) {
            *std::prev(kept) = std::move(*it);
            continue;
        }
        if (kept != it)
            *kept = std::move(*it);
        ++kept;
    }
    published.erase(kept, published.end());
    m_published = std::move(published);
    auto count = m_state.publishedTotalCount();
    std::weak_ptr<QVKevraManager> weak = weak_from_this();
    m_kvoScheduler->perform([weak, snapshot = std::move(snapshot), count] {
        if (auto self = weak.lock()) {
            self->m_totalCount.setValue(count);
            self->m_kevras.setValue(snapshot);
        }
    });
}

void QVKevraManager::reloadLocalDescriptors()
{
    fire(kDidStartLocalRefreshHook);
    if (m_descriptorStore) {
        auto reloaded = m_pureKevraManager->localReloadWithDescriptorStore(m_descriptorStore, m_state);
        // Descriptors read again as they were stay the list the state holds, so that what was
        // worked out from them is known to hold still.
        if (reloaded.localDescriptors() == m_state.localDescriptors())
            reloaded = reloaded.resetLocalDescriptors(m_state.sharedLocalDescriptors());
        setState(std::move(reloaded));
    }
    fire(kDidFinishLocalRefreshHook);
}

void QVKevraManager::resetWithPublishingChanges(bool shouldPublishChanges)
{
    if (m_scheduler->isCurrent())
        resetStateWithPublishingChanges(shouldPublishChanges);
    else
        schedule([shouldPublishChanges](QVKevraManager& self) { self.resetStateWithPublishingChanges(shouldPublishChanges); });
}

void QVKevraManager::resetStateWithPublishingChanges(bool shouldPublishChanges)
{
    auto state = QVKevraManagerState::defaultState().resetShouldPublishChanges(shouldPublishChanges).resetNeedsFetch(false);
    if (shouldPublishChanges)
        state = state.resetIsDirty(true);
    setState(std::move(state));
}

void QVKevraManager::handleSwitchToUserWithID(std::optional<std::int64_t> userID)
{
    // Whatever was asked of the server for the previous user is no longer wanted.
    ++m_generation;
    m_removingTwins.clear();
    m_backingOff = false;
    m_retryTimer.dispose();
    m_retryDelay = kFetchRetryDelay;
    resetStateWithPublishingChanges(true);
    if (m_descriptorStore)
        m_descriptorStore->commit();
    m_descriptorStore.reset();
    m_remoteOperationStage.reset();
    {
        // The previous user's requests are no longer this user's to wait for.
        std::lock_guard guard(m_sendingLock);
        m_sending.clear();
    }
    m_userStorage.reset();
    {
        std::lock_guard guard(m_keptLocalLock);
        m_keptLocalFile.reset();
    }
    m_authorisationChanged = m_userID.has_value() != userID.has_value() || m_userID != userID;
    m_userID = userID;
    if (!userID) {
        publishPendingRemoteOperations();
        evaluateConditions(false);
        return;
    }
    auto userLocator = std::make_shared<PinnedUserLocator>(m_pathLocator);
    m_userStorage = QVKevraStorageUtils::create(userLocator, m_kevraStorageUtils->fileManager());
    m_descriptorStore = QVScatteredDiskStore::diskStoreWithKevraStorageUtils(m_userStorage);
    m_descriptorStore->cleanUpStorage();
    m_remoteOperationStage = QVRemoteOperationStage::operationStageWithPathLocator(userLocator, m_fileManager);
    std::weak_ptr<QVKevraManager> weak = weak_from_this();
    m_remoteOperationStage->setCommitDeleteBlock([weak](const QVKevraDescriptor& descriptor) {
        auto self = weak.lock();
        return self ? self->performRemoteDeleteForDescriptor(descriptor) : Signal<bool>::empty();
    });
    // With the manager gone a step sends nothing, and nothing is no answer: the operation stays.
    m_remoteOperationStage->setCommitRenameBlock([weak](const QVKevraDescriptor& descriptor) {
        auto self = weak.lock();
        return self ? self->performRemoteRenameForDescriptor(descriptor) : Signal<bool>::empty();
    });
    m_remoteOperationStage->setRefusalHandler([weak](const QVKevraDescriptor& descriptor, bool deleting, const Error& error) {
        auto self = weak.lock();
        if (!self)
            return;
        if (!deleting)
            self->schedule([descriptor](QVKevraManager& me) { me.restoreServerTitleAfterRefusedRename(descriptor); });
        self->m_refusals->sendNext({ descriptor, deleting, error });
    });
    if (auto folder = userLocator->remoteOperationStageFolderURLForCurrentUser(); folder && folder->filePath()) {
        std::lock_guard guard(m_keptLocalLock);
        m_keptLocalFile = *folder->filePath() / kKeptLocalFileName;
    }
    // Before the library is read: a copy kept on this computer is there without its source, or
    // its source is there without it.
    finishKeptLocal();
    publishPendingRemoteOperations();
    resetWithRemoteKevraMetas(m_userStorage->persistedRemoteKevraMetas());
}

void QVKevraManager::publishPendingRemoteOperations()
{
    QVPendingRemoteOperations pending;
    if (m_remoteOperationStage) {
        pending.deletes = m_remoteOperationStage->deletedDescriptors();
        pending.renames = m_remoteOperationStage->renamedDescriptors();
    }
    {
        // A request still on its way: an unreachable server may take long to refuse it.
        std::lock_guard guard(m_sendingLock);
        for (const auto& [token, sending] : m_sending) {
            // Staged before it left, it is listed once, as the outbox has it.
            auto& group = sending.deleting ? pending.deletes : pending.renames;
            if (std::find(group.begin(), group.end(), sending.descriptor) == group.end())
                group.push_back(sending.descriptor);
        }
    }
    if (!(pending == m_pendingRemoteOperations.value()))
        m_pendingRemoteOperations.setValue(pending);
}

template <typename T>
void QVKevraManager::publishPendingRemoteOperationsAfter(const Signal<T>& attempt, const std::optional<QVKevraDescriptor>& sent, bool deleting)
{
    std::weak_ptr<QVKevraManager> weak = weak_from_this();
    auto publish = [weak] {
        if (auto self = weak.lock())
            self->m_scheduler->perform([weak] {
                if (auto me = weak.lock())
                    me->publishPendingRemoteOperations();
            });
    };
    std::optional<std::uint64_t> token;
    if (sent) {
        std::lock_guard guard(m_sendingLock);
        token = ++m_sendingCount;
        m_sending.emplace(*token, Sending { *sent, deleting });
    }
    // A refused request is staged before the attempt ends, so it never goes unlisted between.
    auto ended = [weak, token, publish] {
        if (auto self = weak.lock(); self && token) {
            std::lock_guard guard(self->m_sendingLock);
            self->m_sending.erase(*token);
        }
        publish();
    };
    if (sent)
        publish();
    attempt.subscribe(nullptr, [ended](const Error&) { ended(); }, ended);
}

void QVKevraManager::resetWithRemoteKevraMetas(std::optional<std::map<std::string, QVRemoteKevraMeta>> metas)
{
    reloadLocalDescriptors();
    QVKevraSet kevras;
    auto state = m_state;
    if (metas) {
        auto shared = std::make_shared<const std::map<std::string, QVRemoteKevraMeta>>(std::move(*metas));
        kevras = mergedWithRemoteKevraMetas(shared, {});
        kevras = withoutKevrasOfUnfinishedCreates(kevras, *shared, state.localDescriptors(), m_userStorage.get());
        kevras = withoutTwins(std::move(kevras), twinsOfStoredKevras(*shared, state.localDescriptors(), m_userID));
        auto deleted = m_remoteOperationStage ? m_remoteOperationStage->deletedDescriptors() : std::vector<QVKevraDescriptor>();
        auto renamed = m_remoteOperationStage ? m_remoteOperationStage->renamedDescriptors() : std::vector<QVKevraDescriptor>();
        kevras = QVKevraPureMerger::updatedKevrasWithSyncedDeletedDescriptorsSyncedRenamedDescriptorsOldKevras(deleted, renamed, kevras);
        // Moved: the records read at the start are the state's own.
        state = state.resetRemoteKevraMetas(std::move(shared)).resetHasValidRemoteTotalCount(false).resetRemoteTotalCount(0);
    } else {
        kevras = QVKevraPureMerger::kevrasWithLocalDescriptors(state.localDescriptors());
    }
    setState(state.resetKevras(kevras).resetNeedsFetch(true).resetIsDirty(true));
}

// --- fetch cycle

void QVKevraManager::fetchWithPublishingChanges(bool shouldPublishChanges)
{
    schedule([shouldPublishChanges](QVKevraManager& self) {
        const auto& state = self.m_state;
        if (!state.fetchInProgress()) {
            self.setState(state.resetShouldPublishChanges(shouldPublishChanges)
                              .resetHasValidRemoteTotalCount(false)
                              .resetRemoteTotalCount(0)
                              .resetRemoteOffset(0)
                              .resetNeedsFetch(true));
        } else if (!state.shouldPublishChanges() && shouldPublishChanges) {
            self.setState(state.resetShouldPublishChanges(true));
        }
        fire(kDidReceiveFetchRequestHook);
    });
}

void QVKevraManager::performFetch()
{
    // The condition may have gone while this waited on the queue.
    if (!m_userID || !m_connected || !m_fetchNeeded.value_or(false))
        return;
    // With renames or deletes staged, the list is asked for once they have been sent: a list
    // answered beside them could show a renamed kevra's old title after the rename has left
    // the outbox, and take it for the newer one.
    std::optional<Signal<std::monostate>> committed;
    if (m_remoteOperationStage) {
        bool staged = !m_remoteOperationStage->deletedDescriptors().empty() || !m_remoteOperationStage->renamedDescriptors().empty();
        auto commit = m_remoteOperationStage->commitCommand()->execute();
        publishPendingRemoteOperationsAfter(commit);
        if (staged)
            committed = commit.catchTo(Signal<std::monostate>::empty()).deliverOn(m_scheduler);
    }
    auto offset = static_cast<std::uint64_t>(m_state.remoteOffset());
    bool wasRunning = m_fetchCommand->isExecuting();
    bool wasEnabled = m_fetchCommand->isEnabled();
    auto fetchCommand = m_fetchCommand;
    auto outcome = committed ? committed->then([fetchCommand] { return fetchCommand->execute(); }) : m_fetchCommand->execute();
    if (!m_state.fetchCycleInProgress())
        fire(kDidBeginFetchCycleHook);
    setState(m_state.resetFetchInProgress(true).resetFetchCycleInProgress(true));
    fire(kDidStartRemoteRefreshHook, { offset });
    auto generation = m_generation;
    if (wasEnabled)
        m_requestGeneration = generation;
    std::weak_ptr<QVKevraManager> weak = weak_from_this();
    outcome.deliverOn(m_scheduler)
        .subscribe(
            [weak, generation, offset](const std::shared_ptr<const QVRemoteKevraListResult>& list) {
                if (auto self = weak.lock())
                    self->handleFetchResult(generation, *list, offset);
            },
            [weak, generation, offset, wasRunning, wasEnabled](const Error& error) {
                auto self = weak.lock();
                if (!self)
                    return;
                if (!wasEnabled && error.matches(platform::reactive::kCommandErrorDomain, platform::reactive::kCommandErrorNotEnabled))
                    self->handleRefusedFetch(wasRunning);
                else
                    self->handleFetchEnd(generation, error, offset);
            },
            [weak, generation, offset] {
                if (auto self = weak.lock())
                    self->handleFetchEnd(generation, std::nullopt, offset);
            });
}

void QVKevraManager::handleRefusedFetch(bool becauseRunning)
{
    if (!becauseRunning) {
        // Refused because the connection has just gone: no request runs, so nothing else
        // would clear the flags, and later fetches would never start.
        setState(m_state.resetFetchInProgress(false).resetFetchCycleInProgress(false));
        return;
    }
    // The request under way belongs to an earlier user: this user's fetch waits for its end.
    if (m_requestGeneration != m_generation)
        m_awaitingStaleRequest = true;
}

bool QVKevraManager::dropStaleOutcome(std::uint64_t generation)
{
    if (generation == m_generation)
        return false;
    if (m_requestGeneration == generation)
        m_requestGeneration.reset();
    return true;
}

void QVKevraManager::handleFetchResult(std::uint64_t generation, const QVRemoteKevraListResult& result, std::uint64_t offset)
{
    if (generation != m_generation || !m_descriptorStore) {
        // For another user, or nobody: dropped.
        fire(kDidEndFetchCycleHook);
        return;
    }
    fire(kDidFinishRemoteRefreshHook, { offset });
    processRemoteKevraListResult(result);
    if (m_state.shouldPublishChanges())
        setNeedsPublishing();
}

void QVKevraManager::handleFetchEnd(std::uint64_t generation, const std::optional<Error>& error, std::uint64_t offset)
{
    if (dropStaleOutcome(generation)) {
        if (m_awaitingStaleRequest) {
            m_awaitingStaleRequest = false;
            setState(m_state.resetFetchInProgress(false).resetFetchCycleInProgress(false));
        }
        return;
    }
    m_requestGeneration.reset();
    if (error) {
        fire(kDidFailRemoteRefreshHook, { offset, *error });
        if (m_descriptorStore && !m_state.hasValidRemoteTotalCount())
            reloadLocalDescriptors();
        fire(kDidEndFetchCycleHook);
        // Tried again after a pause that doubles with each failure, not at once for ever.
        m_backingOff = true;
        auto delay = m_retryDelay;
        m_retryDelay = std::min(m_retryDelay * 2, kFetchRetryDelayCap);
        std::weak_ptr<QVKevraManager> weak = weak_from_this();
        m_retryTimer = m_scheduler->after(seconds(delay), [weak, generation] {
            auto self = weak.lock();
            if (!self || self->m_generation != generation)
                return;
            self->m_backingOff = false;
            self->evaluateConditions(true);
        });
        setState(m_state.resetFetchInProgress(false).resetFetchCycleInProgress(false));
        return;
    }
    if (m_state.hasValidRemoteTotalCount() && m_state.remoteOffset() >= m_state.remoteTotalCount()) {
        m_retryDelay = kFetchRetryDelay;
        setState(m_state.resetNeedsFetch(false)
                     .resetRecentRemoteOIDs({})
                     .resetHasValidRemoteTotalCount(false)
                     .resetRemoteOffset(0)
                     .resetRemoteTotalCount(0));
        removeRemotelyDeletedKevras();
        updateLocalDescriptors();
        setNeedsPublishing();
        setState(m_state.resetFetchCycleInProgress(false));
        fire(kDidEndFetchCycleHook);
    }
    setState(m_state.resetFetchInProgress(false));
}

void QVKevraManager::restartFetchCycle()
{
    setState(m_state.resetHasValidRemoteTotalCount(false).resetRemoteTotalCount(0).resetRecentRemoteOIDs({}).resetRemoteOffset(0));
}

void QVKevraManager::processRemoteKevraListResult(const QVRemoteKevraListResult& result)
{
    KEVRA_ASSERT(m_descriptorStore != nullptr, "self.descriptorStore");
    std::int64_t total = result.meta() ? result.meta()->totalCount() : static_cast<std::int64_t>(result.objects().size());
    if (m_state.hasValidRemoteTotalCount() && total != m_state.remoteTotalCount()) {
        restartFetchCycle();
        return;
    }
    std::set<std::string> partIDs;
    for (const auto& meta : result.objects())
        partIDs.insert(meta.oid().value_or(""));
    const auto& recent = m_state.recentRemoteOIDs();
    bool overlaps = std::any_of(partIDs.begin(), partIDs.end(), [&](const std::string& oid) { return recent.count(oid) > 0; });
    if (partIDs.size() < result.objects().size() || overlaps) {
        restartFetchCycle();
        return;
    }
    // The first part of a cycle is all the cycle has received yet: its ids are taken, not copied.
    std::set<std::string> received;
    if (recent.empty()) {
        received = std::move(partIDs);
    } else {
        received = recent;
        received.insert(partIDs.begin(), partIDs.end());
    }
    if (!m_state.hasValidRemoteTotalCount())
        reloadLocalDescriptors();

    // An answer whose every record the library holds already, as it is, merges into the records
    // the library has: they are kept, not copied entry by entry (a returning start's answer is
    // mostly such a list).
    const auto& held = m_state.remoteKevraMetas();
    const bool answerHeld = std::all_of(result.objects().begin(), result.objects().end(), [&](const QVRemoteKevraMeta& meta) {
        auto found = meta.oid() ? held.find(*meta.oid()) : held.end();
        return found != held.end() && found->second == meta;
    });
    auto sharedMetas = answerHeld ? m_state.sharedRemoteKevraMetas()
                                  : std::make_shared<const std::map<std::string, QVRemoteKevraMeta>>(
                                        withHeldRecordsKept(QVKevraPureMerger::remoteKevraMetasByMergingNewMetasFromArrayIntoMetaDictionary(result.objects(), held), held));
    auto kevras = mergedWithRemoteKevraMetas(sharedMetas, m_state.kevras());
    kevras = withoutKevrasOfUnfinishedCreates(kevras, *sharedMetas, m_state.localDescriptors(), m_userStorage.get());
    kevras = withoutTwins(std::move(kevras), twinsOfStoredKevras(*sharedMetas, m_state.localDescriptors(), m_userID));
    // What waits in the outbox is newer than any list: a list the service made before a staged
    // rename reached it would give the kevra its old title back (and the disk with it, at the
    // cycle's end), and one made before a staged delete would show the deleted kevra again.
    if (m_remoteOperationStage) {
        auto deleted = m_remoteOperationStage->deletedDescriptors();
        auto renamed = m_remoteOperationStage->renamedDescriptors();
        if (!deleted.empty() || !renamed.empty())
            kevras = withStagedOperations(kevras, deleted, renamed);
    }
    // Transient states carry over from the list as it stands now, which may be newer than
    // what observers were last shown.
    kevras = QVKevraPureMerger::updatedKevrasWithTheStatesOfKevras(kevras, m_state.kevras());

    auto localOnlyCount = m_state.localOnlyCount();
    auto offset = m_state.remoteOffset();
    if (offset + static_cast<std::int64_t>(result.objects().size()) >= total) {
        std::set<std::string> stale;
        for (const auto& [oid, meta] : *sharedMetas)
            if (!received.count(oid))
                stale.insert(oid);
        if (!stale.empty()) {
            auto fresh = *sharedMetas;
            for (const auto& oid : stale)
                fresh.erase(oid);
            sharedMetas = std::make_shared<const std::map<std::string, QVRemoteKevraMeta>>(std::move(fresh));
        }
        const auto& metas = *sharedMetas;
        removeTwins(twinsOfStoredKevras(metas, m_state.localDescriptors(), m_userID));
        // The merge shows a stored kevra the server no longer lists as local-only; whether it
        // held unsent work is known from the list before this merge.
        std::set<std::string> unsynced;
        for (const auto& kevra : m_state.kevras())
            if (auto d = kevra->sharedDescriptor(); d && d->localID() && hasUnsyncedChanges(*kevra))
                unsynced.insert(*d->localID());
        QVKevraSet kept;
        kept.reserve(kevras.size());
        for (const auto& kevra : kevras) {
            auto descriptor = kevra->sharedDescriptor();
            bool gone = descriptor && descriptor->oid() && !metas.count(*descriptor->oid());
            if (gone && kevra->localState() == QVKevraLocalStateStored
                && (hasUnsyncedChanges(*kevra) || unsynced.count(descriptor->localID().value_or("")))) {
                kept.push_back(keptAsLocalOnly(*kevra));
                ++localOnlyCount;
            } else if (!gone || !stale.count(*descriptor->oid())) {
                kept.push_back(kevra);
            }
        }
        kevras = std::move(kept);
    }
    // A fetch that changes no record leaves the stored list as it is: writing every record again
    // at each fetch was the largest part of a returning start's work in a large library.
    const bool listChanged = sharedMetas != m_state.sharedRemoteKevraMetas() && *sharedMetas != m_state.remoteKevraMetas();
    // An equal list is the one the library holds: the merged copies share their URLs with the
    // answer's records, made among the answer's parse on every worker, and kept they would hold
    // those heaps' pages resident once the rest was freed.
    if (!listChanged)
        sharedMetas = m_state.sharedRemoteKevraMetas();
    setState(m_state.resetHasValidRemoteTotalCount(true)
                 .resetRemoteTotalCount(total)
                 .resetRemoteOffset(static_cast<std::uint64_t>(offset + static_cast<std::int64_t>(result.objects().size())))
                 .resetRemoteKevraMetas(std::move(sharedMetas))
                 .resetRecentRemoteOIDs(std::move(received))
                 .resetKevras(kevras)
                 .resetLocalOnlyCount(localOnlyCount));
    // The file queue writes the state's own entries, which no one changes: a new list replaces them.
    if (listChanged)
        persistRemoteKevraMetas(m_state.sharedRemoteKevraMetas());
    else
        m_fileScheduler->perform([] { platform::dispatch::returnFreedMemorySoon(); });
}

// Each twin the whole list showed is deleted on the server, once per list while none of its
// deletes is on its way. No record on disk is kept of it: the list is the twin's record, as a
// failed delete, a quit or a crash leaves the twin listed, and the next list finds it again.
void QVKevraManager::removeTwins(const std::set<std::string>& twins)
{
    std::weak_ptr<QVKevraManager> weak = weak_from_this();
    for (const auto& oid : twins) {
        if (!m_removingTwins.insert(oid).second)
            continue;
        auto removed = [weak, oid, generation = m_generation](bool gone) {
            auto self = weak.lock();
            if (!self || self->m_generation != generation)
                return;
            self->m_removingTwins.erase(oid);
            if (!gone)
                return;
            auto metas = self->m_state.remoteKevraMetas();
            if (metas.erase(oid))
                self->setState(self->m_state.resetRemoteKevraMetas(std::move(metas)));
        };
        logMessage(LogLevel::Info, "Removing a second server kevra made by the create of a stored kevra: " + oid);
        m_presentationService->deleteKevraWithOID(oid)
            .catchTo(Signal<bool>::just(false))
            .deliverOn(m_scheduler)
            .subscribe([removed](bool gone) { removed(gone); });
    }
}

QVKevraSet QVKevraManager::mergedWithRemoteKevraMetas(const std::shared_ptr<const std::map<std::string, QVRemoteKevraMeta>>& metas,
    const QVKevraSet& oldKevras)
{
    const auto descriptors = m_state.sharedLocalDescriptors();
    // Merged again into what it gave, the same records and descriptors give that list again:
    // each listed kevra is made as it is and kept, each other one made equal to itself.
    if (m_lastMerge && m_lastMerge->metas == metas && m_lastMerge->descriptors == descriptors && m_lastMerge->kevras == oldKevras)
        return oldKevras;
    std::size_t unmade = 0;
    auto kevras = m_kevraPureMerger->updatedKevrasWithRemoteKevraMetasByOIDDescriptorsOldKevras(*metas, *descriptors, oldKevras, &unmade);
    // An entry that makes no descriptor is logged at each merge: such a list is merged each time.
    if (unmade == 0)
        m_lastMerge = LastMerge { metas, descriptors, kevras };
    else
        m_lastMerge.reset();
    return kevras;
}

void QVKevraManager::persistRemoteKevraMetas(std::shared_ptr<const std::map<std::string, QVRemoteKevraMeta>> metas)
{
    auto storage = m_userStorage;
    if (!storage)
        return;
    m_fileScheduler->perform([storage, metas = std::move(metas)] {
        storage->persistRemoteKevraMetas(*metas);
        // Reading the list's answer (and at the start the stored list), merging it and writing it
        // here freed many times what the library keeps of it; without a trim that stays resident.
        platform::dispatch::returnFreedMemorySoon();
    });
}

void QVKevraManager::removeRemotelyDeletedKevras()
{
    auto deleted = QVKevraPureMerger::deletedDescriptorsFromRemoteKevraMetasDescriptors(m_state.remoteKevraMetas(), m_state.localDescriptors());
    for (const auto& descriptor : deleted) {
        auto kevra = findKevra(descriptor.localID().value_or(""));
        if (!kevra || kevra->syncState() == QVKevraSyncStateInProgress)
            continue;
        auto listed = kevra->descriptor();
        if (!listed || !listed->oid() || hasUnsyncedChanges(*kevra))
            continue; // kept as a kevra of this machine: its work was never sent
        deleteKevraWithDescriptor(descriptor, QVKevraDeleteMethodLocal).subscribe();
    }
}

void QVKevraManager::updateLocalDescriptors()
{
    if (!m_descriptorStore)
        return;
    for (const auto& kevra : m_state.kevras())
        if (kevra->localState() == QVKevraLocalStateStored && kevra->descriptor())
            m_descriptorStore->stageDescriptor(*kevra->descriptor());
    m_descriptorStore->commit();
}

// --- lookups

QVKevraManager::KevraPtr QVKevraManager::findKevra(const std::string& localID) const
{
    return findInList(kByLocalID, localID);
}

// On the manager's queue. The index answers; a kevra whose descriptor took the key in place
// since the list last changed is not filed under it yet, so a miss walks the list, which reads
// each kevra's shared descriptor and copies none.
QVKevraManager::KevraPtr QVKevraManager::findInList(int field, const std::string& key) const
{
    if (auto found = m_index->find(field, key))
        return found;
    for (const auto& kevra : m_state.kevras())
        if (Index::keyOf(kevra, field) == key)
            return kevra;
    return nullptr;
}

QVKevraManager::KevraPtr QVKevraManager::lookUp(int field, const std::string& key)
{
    if (m_scheduler->isCurrent())
        return findInList(field, key);
    {
        std::lock_guard guard(m_indexLock);
        auto found = m_index->findInEntries(field, key);
        // Nothing queued ahead of this lookup: the index holds the list it would see. Behind
        // queued work a kevra the list holds is read on the queue, which may change it first;
        // one it does not hold is answered at once, never after the queue (a whole sync), once
        // the signed-in user's library is read: until then the index holds none of it. A
        // creation queued may add it, so then a miss waits too (an import asking whether the
        // library holds its kevra), but never on the main thread.
        bool missAnswers = m_userSwitchesQueued.load() == 0
            && (m_creationsQueued.load() == 0 || platform::dispatch::isMainThread());
        if (found ? m_pending.load() == 0 : missAnswers)
            return found;
    }
    KevraPtr found;
    performSyncBlock([&] { found = findInList(field, key); });
    return found;
}

QVKevraManager::KevraPtr QVKevraManager::kevraForOID(const std::string& oid)
{
    KEVRA_ASSERT(!oid.empty(), "aOID");
    return lookUp(kByOID, oid);
}

QVKevraManager::KevraPtr QVKevraManager::kevraForStorageID(const std::string& storageID)
{
    KEVRA_ASSERT(!storageID.empty(), "aStorageID");
    return lookUp(kByStorageID, storageID);
}

QVKevraManager::KevraPtr QVKevraManager::kevraForLocalID(const std::string& localID)
{
    KEVRA_ASSERT(!localID.empty(), "aLocalID");
    return lookUp(kByLocalID, localID);
}

std::map<std::string, QVRemoteKevraMeta> QVKevraManager::remoteKevraMetas()
{
    std::map<std::string, QVRemoteKevraMeta> metas;
    performSyncBlock([&] { metas = m_state.remoteKevraMetas(); });
    return metas;
}

std::optional<QVRemoteKevraMeta> QVKevraManager::remoteKevraMetaForOID(const std::string& oid)
{
    std::optional<QVRemoteKevraMeta> meta;
    performSyncBlock([&] {
        const auto& metas = m_state.remoteKevraMetas();
        if (auto found = metas.find(oid); found != metas.end())
            meta = found->second;
    });
    return meta;
}

// --- setters

void QVKevraManager::replaceKevra(const KevraPtr& old, const KevraPtr& replacement)
{
    setState(m_state.replaceInKevras(old, replacement));
}

void QVKevraManager::setDescriptorForKevraWithLocalID(const QVKevraDescriptor& descriptor, const std::string& localID)
{
    KEVRA_ASSERT(!localID.empty(), "aLocalID");
    schedule([descriptor, localID](QVKevraManager& self) {
        auto kevra = self.findKevra(localID);
        if (!kevra)
            return;
        if (kevra->localState() == QVKevraLocalStateStored && self.m_descriptorStore) {
            self.m_descriptorStore->stageDescriptor(descriptor);
            self.m_descriptorStore->commit();
        }
        auto changed = kevra->copy();
        changed->setDescriptor(descriptor);
        self.replaceKevra(kevra, changed);
        self.setNeedsPublishing();
    });
}

void QVKevraManager::updateDescriptorBySettingFieldsFromDescriptorForKevraWithLocalID(const std::vector<std::string>& fields,
    const QVKevraDescriptor& descriptor, const std::string& localID)
{
    KEVRA_ASSERT(!localID.empty(), "aLocalID");
    auto source = descriptor.dictionaryValue();
    pf::PropertyDictionary copied;
    std::vector<std::string> cleared;
    for (const auto& name : fields) {
        if (name == "localID")
            continue; // a kevra's local id is never copied
        auto found = source.find(name);
        if (found != source.end() && !found->second.isNull())
            copied.insert_or_assign(name, found->second);
        else
            cleared.push_back(name);
    }
    schedule([copied = std::move(copied), cleared = std::move(cleared), localID, fields](QVKevraManager& self) {
        auto kevra = self.findKevra(localID);
        if (!kevra || !kevra->descriptor())
            return;
        auto dictionary = kevra->descriptor()->dictionaryValue();
        for (const auto& [name, value] : copied)
            dictionary.insert_or_assign(name, value);
        for (const auto& name : cleared)
            dictionary.erase(name);
        auto updated = QVKevraDescriptor::modelWithDictionary(dictionary);
        KEVRA_ASSERT(updated.hasValue(), "failed to update the descriptor: " + (updated ? std::string() : updated.error().description()) + ", "
                + kevra->descriptor()->debugDescription() + ", " + toPath(fields));
        if (kevra->localState() == QVKevraLocalStateStored && self.m_descriptorStore) {
            self.m_descriptorStore->stageDescriptor(*updated);
            self.m_descriptorStore->commit();
        }
        auto changed = kevra->copy();
        changed->setDescriptor(*updated);
        self.replaceKevra(kevra, changed);
        self.setNeedsPublishing();
    });
}

void QVKevraManager::setValueForKeyForKevraWithLocalID(unsigned value, const std::string& key, const std::string& localID)
{
    KEVRA_ASSERT(!key.empty(), "aKey.length > 0");
    schedule([value, key, localID](QVKevraManager& self) {
        if (!self.m_descriptorStore)
            return;
        auto kevra = self.findKevra(localID);
        if (!kevra)
            return;
        auto changed = kevra->copy();
        changed->setValueForKey(key, std::any(value));
        self.replaceKevra(kevra, changed);
        self.setNeedsPublishing();
    });
}

void QVKevraManager::setLocalStateForKevraWithLocalID(unsigned state, const std::string& localID)
{
    if (state == QVKevraLocalStateStored) {
        // Its "descriptor.json" exists before it counts as stored.
        schedule([localID](QVKevraManager& self) {
            auto kevra = self.findKevra(localID);
            if (!kevra || !kevra->descriptor() || !self.m_descriptorStore)
                return;
            self.m_descriptorStore->stageDescriptor(*kevra->descriptor());
            self.m_descriptorStore->commit();
        });
    }
    setValueForKeyForKevraWithLocalID(state, "localState", localID);
}

void QVKevraManager::setOnlineStateForKevraWithLocalID(unsigned state, const std::string& localID)
{
    setValueForKeyForKevraWithLocalID(state, "onlineState", localID);
}

void QVKevraManager::setSyncStateForKevraWithLocalID(unsigned state, const std::string& localID)
{
    setValueForKeyForKevraWithLocalID(state, "syncState", localID);
}

void QVKevraManager::setExportStateForKevraWithLocalID(unsigned state, const std::string& localID)
{
    setValueForKeyForKevraWithLocalID(state, "exportState", localID);
}

void QVKevraManager::setLastSyncResultForKevraWithLocalID(unsigned result, const std::string& localID)
{
    setValueForKeyForKevraWithLocalID(result, "lastSyncResult", localID);
}

void QVKevraManager::updateRemoteKevraMeta(const QVRemoteKevraMeta& meta)
{
    KEVRA_ASSERT(meta.oid() && !meta.oid()->empty(), "aRemoteKevraMeta");
    schedule([meta](QVKevraManager& self) {
        auto metas = self.m_state.remoteKevraMetas();
        metas.insert_or_assign(*meta.oid(), meta);
        self.setState(self.m_state.resetRemoteKevraMetas(std::move(metas)));
    });
}

void QVKevraManager::removeRemoteKevraMetaForOID(const std::string& oid)
{
    KEVRA_ASSERT(!oid.empty(), "aOID");
    schedule([oid](QVKevraManager& self) {
        auto metas = self.m_state.remoteKevraMetas();
        metas.erase(oid);
        self.setState(self.m_state.resetRemoteKevraMetas(std::move(metas)));
    });
}

// --- create, duplicate, rename, delete

void QVKevraManager::createKevraWithDescriptor(const QVKevraDescriptor& descriptor, Completion completion)
{
    createKevraWithDescriptorReportingFailure(descriptor,
        [completion = std::move(completion)](const KevraPtr& created, const std::optional<Error>&) {
            if (completion)
                completion(created);
        });
}

void QVKevraManager::createKevraWithDescriptorReportingFailure(const QVKevraDescriptor& descriptor, CreationCompletion completion)
{
    ++m_creationsQueued;
    schedule([descriptor, completion = std::move(completion)](QVKevraManager& self) {
        // Counted until the kevra is in the list, or refused.
        std::shared_ptr<void> counted(nullptr, [&self](void*) { --self.m_creationsQueued; });
        auto failed = [&](const Error& error) {
            // Told all the same, so that a caller waiting for the kevra (an import) can end.
            if (completion)
                self.m_kvoScheduler->perform([completion, error] { completion(nullptr, error); });
        };
        if (!self.m_descriptorStore) {
            logMessage(LogLevel::Warning, "no kevra can be created while nobody is signed in");
            failed(Error(pf::kFileErrorDomain, pf::kFileErrorNoSuchFile,
                { { platform::base::kLocalizedFailureReasonKey, std::string("nobody is signed in") } }));
            return;
        }
        // Two imports of one bundle may both have looked before either was made: the second
        // is refused here, where creations are one at a time, with the kevra it would repeat.
        if (auto held = descriptor.localID() ? self.findKevra(*descriptor.localID()) : nullptr) {
            logMessage(LogLevel::Warning, "the library already holds a kevra with the local id " + *descriptor.localID());
            failed(Error(kErrorDomain, kErrorLocalIDTaken,
                { { platform::base::kLocalizedFailureReasonKey, std::string("the library already holds this kevra") },
                    { kHeldKevraKey, std::any(held) } }));
            return;
        }
        self.m_descriptorStore->addDescriptor(descriptor);
        self.m_descriptorStore->commit();
        if (descriptor.localID() && self.m_descriptorStore->hasUncommittedChangeForLocalID(*descriptor.localID())) {
            // A folder without its descriptor is removed at the next start, media and all: the
            // kevra is not made at all, rather than shown now and gone then.
            logMessage(LogLevel::Error, "the descriptor of the new kevra " + descriptor.storageID().value_or("") + " could not be written");
            self.m_descriptorStore->removeDescriptor(descriptor);
            self.m_descriptorStore->commit();
            if (descriptor.storageID() && self.m_userStorage)
                (void)self.m_userStorage->deleteDirectoryStructureForStorageID(*descriptor.storageID());
            failed(Error(pf::kFileErrorDomain, pf::kFileErrorWrite,
                { { platform::base::kLocalizedFailureReasonKey, std::string("the kevra's descriptor could not be written") } }));
            return;
        }
        auto made = QVKevraPureMerger::kevrasWithLocalDescriptors({ descriptor });
        KEVRA_ASSERT(made.size() == 1, "kevras.count == 1");
        auto kevra = made[0]->copy();
        kevra->setLocalState(QVKevraLocalStateStored);
        // A kevra that keeps its server id (an import of a listed one) is linked, not local only.
        kevra->setOnlineState(descriptor.privacy() == QVKevraPrivacyLocal ? QVKevraOnlineStateLocalOnly : QVKevraOnlineStateSynced);
        KevraPtr created = kevra;
        auto descriptors = self.m_state.localDescriptors();
        descriptors.push_back(descriptor);
        self.setState(self.m_state.addToKevras(created)
                          .resetLocalDescriptors(std::move(descriptors))
                          .resetLocalOnlyCount(self.m_state.localOnlyCount() + (descriptor.privacy() == QVKevraPrivacyLocal ? 1 : 0))
                          .resetIsDirty(true));
        self.publishChangesOnKVO();
        if (completion)
            self.m_kvoScheduler->perform([completion, created] { completion(created, std::nullopt); });
    });
}

void QVKevraManager::duplicateKevra(const KevraPtr& kevra, Completion completion)
{
    duplicate(kevra, nullptr, std::move(completion));
}

void QVKevraManager::duplicate(const KevraPtr& kevra, std::function<bool(const QVKevraDescriptor&)> beforeCreating, Completion completion)
{
    KEVRA_ASSERT(kevra && kevra->descriptor(), "aKevra.descriptor");
    auto source = *kevra->descriptor();
    auto command = m_commandFactory->duplicateCommand();
    fire(kDidStartDuplicatingHook, { source });
    std::weak_ptr<QVKevraManager> weak = weak_from_this();
    auto storage = m_kevraStorageUtils;
    command->execute(source).subscribe(
        [weak, source, completion, beforeCreating, storage](const QVKevraDescriptor& duplicate) {
            auto self = weak.lock();
            if (!self)
                return;
            if (beforeCreating && !beforeCreating(duplicate)) {
                // Never listed without its descriptor, the copy's folder goes now rather than at the next start.
                if (duplicate.storageID())
                    (void)storage->deleteDirectoryStructureForStorageID(*duplicate.storageID());
                fire(kDidFailDuplicatingHook, { source, Error(pf::kFileErrorDomain, pf::kFileErrorWrite) });
                if (completion)
                    completion(nullptr);
                return;
            }
            self->createKevraWithDescriptorReportingFailure(duplicate,
                [source, completion](const KevraPtr& created, const std::optional<Error>& error) {
                    if (created)
                        fire(kDidFinishDuplicatingHook, { source });
                    else
                        fire(kDidFailDuplicatingHook, { source, error.value_or(Error(pf::kFileErrorDomain, pf::kFileErrorWrite)) });
                    if (completion)
                        completion(created);
                });
        },
        [source](const Error& error) { fire(kDidFailDuplicatingHook, { source, error }); });
}

void QVKevraManager::moveKevraToLocal(const KevraPtr& kevra, Completion completion)
{
    KEVRA_ASSERT(kevra && kevra->descriptor(), "aKevra.descriptor");
    auto source = *kevra->descriptor();
    auto localID = source.localID().value_or("");
    std::weak_ptr<QVKevraManager> weak = weak_from_this();
    duplicate(
        kevra,
        [weak, source](const QVKevraDescriptor& copy) {
            // Written down before the copy's descriptor is: a whole copy never stays beside its source.
            auto self = weak.lock();
            return self && self->recordKeptLocal(source, copy);
        },
        [weak, source, localID, completion](const KevraPtr& copy) {
            auto self = weak.lock();
            if (self && !copy)
                self->strikeKeptLocal(localID);
            if (self && copy) {
                // Its server half is staged before its local half runs; once both ended, the
                // record has nothing left to finish.
                auto strike = [weak, localID] {
                    if (auto me = weak.lock())
                        me->strikeKeptLocal(localID);
                };
                self->deleteKevraWithDescriptor(source, QVKevraDeleteMethodLocalAndRemote)
                    .subscribe(nullptr, [strike](const Error&) { strike(); }, strike);
            }
            if (completion)
                completion(copy);
        });
}

namespace {

// The records; none when the file could not be read (it stays as it is and nothing is written
// over it). A file read whole that is no dictionary of records is kept aside whole, beside what
// earlier damage kept, and reads as none kept; when it cannot be moved aside, as unread.
std::optional<PropertyDictionary> readKeptLocal(const std::filesystem::path& file)
{
    auto bytes = pf::readFile(file);
    if (!bytes) {
        if (bytes.error().matches(pf::kFileErrorDomain, pf::kFileErrorNoSuchFile))
            return PropertyDictionary();
        logMessage(LogLevel::Error, "couldn't read " + file.string() + ": " + bytes.error().description());
        return std::nullopt;
    }
    auto read = pf::parsePropertyList(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (read && read->dictionary())
        return std::move(*read->dictionary());
    auto aside = file;
    aside += ".corrupt";
    auto kept = pf::moveItemToFreeName(file, aside);
    if (!kept) {
        logMessage(LogLevel::Error, file.string() + " is damaged and cannot be kept aside: " + kept.error().description());
        return std::nullopt;
    }
    logMessage(LogLevel::Error, file.string() + " is damaged; kept as " + kept->string());
    return PropertyDictionary();
}

} // namespace

bool QVKevraManager::recordKeptLocal(const QVKevraDescriptor& source, const QVKevraDescriptor& copy)
{
    std::lock_guard guard(m_keptLocalLock);
    auto json = source.JSONDictionary();
    auto text = json ? qv_dataWithJSONObject(*json) : Expected<std::string>(json.error());
    if (!m_keptLocalFile || !text || !source.localID() || !copy.storageID())
        return false;
    auto records = readKeptLocal(*m_keptLocalFile);
    if (!records)
        return false;
    // A descriptor with a text that is not UTF-8 (a server's title, byte for byte) goes as bytes:
    // a property list's text holds only UTF-8, and the record must read back.
    auto sourceValue = pf::isValidUTF8(*text) ? PropertyValue(*text) : PropertyValue(pf::Data(text->begin(), text->end()));
    PropertyDictionary record { { kKeptLocalSourceKey, std::move(sourceValue) }, { kKeptLocalCopyKey, *copy.storageID() } };
    records->insert_or_assign(*source.localID(), PropertyValue(std::move(record)));
    std::error_code ignored;
    std::filesystem::create_directories(m_keptLocalFile->parent_path(), ignored);
    if (auto written = pf::writePropertyList(PropertyValue(*records), *m_keptLocalFile); !written) {
        logMessage(LogLevel::Error, "couldn't write " + m_keptLocalFile->string() + ": " + written.error().description());
        return false;
    }
    return true;
}

void QVKevraManager::strikeKeptLocal(const std::string& sourceLocalID)
{
    std::lock_guard guard(m_keptLocalLock);
    if (!m_keptLocalFile)
        return;
    auto records = readKeptLocal(*m_keptLocalFile);
    if (!records || !records->erase(sourceLocalID))
        return;
    if (auto written = pf::writePropertyList(PropertyValue(*records), *m_keptLocalFile); !written)
        logMessage(LogLevel::Warning, "couldn't write " + m_keptLocalFile->string() + ": " + written.error().description());
}

void QVKevraManager::finishKeptLocal()
{
    std::lock_guard guard(m_keptLocalLock);
    if (!m_keptLocalFile || !m_userStorage)
        return;
    auto records = readKeptLocal(*m_keptLocalFile);
    if (!records || records->empty())
        return;
    bool allRead = true;
    for (const auto& [localID, value] : *records) {
        const auto* record = value.dictionary();
        const auto* sourceValue = record && record->count(kKeptLocalSourceKey) ? &record->at(kKeptLocalSourceKey) : nullptr;
        std::optional<std::string> sourceText;
        if (sourceValue && sourceValue->string())
            sourceText = *sourceValue->string();
        else if (sourceValue && sourceValue->data())
            sourceText = std::string(sourceValue->data()->begin(), sourceValue->data()->end());
        const auto* copyID = record && record->count(kKeptLocalCopyKey) ? record->at(kKeptLocalCopyKey).string() : nullptr;
        auto json = sourceText ? qv_JSONObjectWithData(*sourceText) : Expected<Json::Value>(Error(QVJSONErrorDomain, QVJSONErrorUnparsable));
        auto source = json ? QVKevraDescriptor::modelFromJSONDictionary(*json) : Expected<QVKevraDescriptor>(json.error());
        if (!source || !copyID) {
            logMessage(LogLevel::Error, "couldn't read the copy kept on this computer of " + localID + " from " + m_keptLocalFile->string());
            allRead = false;
            continue;
        }
        // The start's clean-up has removed a copy cut short: what still has its descriptor is whole.
        if (m_userStorage->descriptorUtils()->hasDescriptorForStorageID(*copyID)) {
            if (source->oid() && !source->oid()->empty() && m_remoteOperationStage)
                m_remoteOperationStage->stageRemoteDeleteWithDescriptor(*source);
            if (source->storageID())
                (void)m_userStorage->deleteDirectoryStructureForStorageID(*source->storageID());
            logMessage(LogLevel::Info, "kept " + *copyID + " on this computer only; its source " + localID + " is deleted");
        } else {
            (void)m_userStorage->deleteDirectoryStructureForStorageID(*copyID);
            logMessage(LogLevel::Info, "the copy " + *copyID + " of " + localID + " was cut short; the kevra stays as it was");
        }
    }
    // A record that did not read is kept in a copy of the file as it was, or the file stays.
    if (!allRead) {
        auto aside = *m_keptLocalFile;
        aside += ".corrupt";
        auto kept = pf::copyItemToFreeName(*m_keptLocalFile, aside);
        if (!kept) {
            logMessage(LogLevel::Error, "couldn't keep " + m_keptLocalFile->string() + " aside: " + kept.error().description());
            return;
        }
        logMessage(LogLevel::Error, "kept " + m_keptLocalFile->string() + " as " + kept->string() + " for the records that did not read");
    }
    if (auto written = pf::writePropertyList(PropertyValue(PropertyDictionary()), *m_keptLocalFile); !written)
        logMessage(LogLevel::Warning, "couldn't write " + m_keptLocalFile->string() + ": " + written.error().description());
}

void QVKevraManager::renameKevraToTitle(const KevraPtr& kevra, const std::string& title)
{
    KEVRA_ASSERT(kevra && kevra->descriptor(), "aKevra.descriptor");
    KEVRA_ASSERT(!title.empty(), "aTitle.length > 0");
    auto descriptor = kevra->descriptor()->modelByUpdatingPropertiesWithDictionary(
        { { "title", title }, { "lastModifyDate", QVWholeSecondDate(pf::Date::now()) } });
    KEVRA_ASSERT(descriptor.has_value(), "newDescriptor");
    auto renamed = *descriptor;
    auto localID = kevra->descriptor()->localID().value_or("");
    schedule([renamed, localID](QVKevraManager& self) {
        std::weak_ptr<QVKevraManager> weak = self.weak_from_this();
        auto stage = self.m_remoteOperationStage;
        auto factory = self.m_commandFactory;
        // The server's half is on disk before the local half starts, as a delete's is.
        bool staged = stage && renamed.privacy() != QVKevraPrivacyLocal && renamed.oid() && !renamed.oid()->empty();
        if (staged) {
            stage->stageRemoteRenameWithDescriptor(renamed);
            self.publishPendingRemoteOperations();
        }
        Signal<std::monostate> local = renamed.storageID() && self.m_descriptorStore
            ? factory->localRenameCommandWithDescriptorStore(self.m_descriptorStore, self.m_scheduler)->execute(renamed)
            : Signal<std::monostate>::empty();
        fire(kDidStartLocalRenameHook, { renamed });
        local.subscribe(nullptr,
            [weak, renamed, stage, staged](const Error& error) {
                fire(kDidFailLocalRenameHook, { renamed, error });
                if (staged) {
                    stage->unstageRemoteRenameWithDescriptor(renamed);
                    if (auto self = weak.lock())
                        self->publishPendingRemoteOperations();
                }
            },
            [weak, renamed, localID, stage, factory] {
                fire(kDidFinishLocalRenameHook, { renamed });
                auto self = weak.lock();
                if (!self)
                    return;
                self->m_scheduler->perform([weak, renamed, localID] {
                    auto me = weak.lock();
                    if (!me)
                        return;
                    // A new kevra replaces the old: members of a set are never changed.
                    if (auto current = me->findKevra(localID)) {
                        auto changed = current->copy();
                        changed->setDescriptor(renamed);
                        me->replaceKevra(current, changed);
                        me->setNeedsPublishing();
                    }
                });
                if (renamed.privacy() == QVKevraPrivacyLocal || !stage)
                    return;
                auto remote = factory->remoteRenameCommandWithRemoteOperationStage(stage);
                if (renamed.oid()) {
                    self->publishPendingRemoteOperationsAfter(remote->execute(renamed), renamed, false);
                    return;
                }
                // Not uploaded yet: sent once the list shows the kevra with its server id.
                self->m_kevras.signal()
                    .map([localID](const QVKevraSet& kevras) -> std::optional<std::string> {
                        auto kevra = QVKevraPureMerger::kevraForLocalIDFromKevraSet(localID, kevras);
                        auto listed = kevra ? kevra->descriptor() : std::nullopt;
                        return listed ? listed->oid() : std::nullopt;
                    })
                    .filter([](const std::optional<std::string>& oid) { return oid.has_value() && !oid->empty(); })
                    .take(1)
                    .subscribe([weak, remote, renamed](const std::optional<std::string>& oid) {
                        auto withOID = renamed.modelByUpdatingPropertiesWithDictionary({ { "oid", *oid } });
                        if (!withOID)
                            return;
                        auto sent = remote->execute(*withOID);
                        if (auto self = weak.lock())
                            self->publishPendingRemoteOperationsAfter(sent, *withOID, false);
                    });
            });
    });
}

Signal<std::monostate> QVKevraManager::deleteKevraWithDescriptor(const QVKevraDescriptor& descriptor, unsigned method)
{
    auto local = platform::reactive::ReplaySubject<std::monostate>::create();
    schedule([descriptor, method, local](QVKevraManager& self) {
        std::weak_ptr<QVKevraManager> weak = self.weak_from_this();
        // The server's half is on disk before the local half starts: a kill between the two
        // would otherwise leave the server's copy to come back at the next start.
        auto stage = hasServerPart(method) && descriptor.oid() && !descriptor.oid()->empty() ? self.m_remoteOperationStage : nullptr;
        if (stage) {
            stage->stageRemoteDeleteWithDescriptor(descriptor);
            self.publishPendingRemoteOperations();
        }
        Signal<std::monostate> part = hasLocalPart(method) && descriptor.storageID() && self.m_descriptorStore
            ? self.m_commandFactory->localDeleteCommandWithDescriptorStore(self.m_descriptorStore, self.m_scheduler)->execute(descriptor)
            : Signal<std::monostate>::empty();
        fire(kDidStartLocalDeleteHook, { descriptor });
        part.subscribe(nullptr,
            [weak, descriptor, local, stage](const Error& error) {
                fire(kDidFailLocalDeleteHook, { descriptor, error });
                // No server part follows a failed local one.
                if (stage) {
                    stage->unstageRemoteDeleteWithDescriptor(descriptor);
                    if (auto self = weak.lock())
                        self->publishPendingRemoteOperations();
                }
                local->sendError(error.withValue(kFailedLocalDeleteDescriptorKey, platform::base::ErrorValue(std::any(descriptor))));
            },
            [weak, descriptor, method, local] {
                fire(kDidFinishLocalDeleteHook, { descriptor });
                auto self = weak.lock();
                if (!self) {
                    local->sendCompleted();
                    return;
                }
                self->m_scheduler->perform([weak, descriptor, method, local] {
                    auto me = weak.lock();
                    if (me)
                        me->updateStateAfterLocalDelete(descriptor, method);
                    local->sendCompleted();
                });
            });
    });
    std::weak_ptr<QVKevraManager> weak = weak_from_this();
    return local->signal().then([weak, descriptor, method]() -> Signal<std::monostate> {
        auto self = weak.lock();
        // Read where the local part ended: on the manager's queue.
        auto stage = self ? self->m_remoteOperationStage : nullptr;
        if (!self || !hasServerPart(method) || !descriptor.oid() || !stage)
            return Signal<std::monostate>::empty();
        auto sent = self->m_commandFactory->remoteDeleteCommandWithRemoteOperationStage(stage)->execute(descriptor);
        self->publishPendingRemoteOperationsAfter(sent, descriptor, true);
        return sent.ignoreValues().then(Signal<std::monostate>::empty());
    });
}

void QVKevraManager::restoreServerTitleAfterRefusedRename(const QVKevraDescriptor& refused)
{
    // The service keeps its title for good: the card and the file show it again, unless the
    // user has renamed the kevra once more since.
    auto kevra = findKevra(refused.localID().value_or(""));
    const auto& metas = m_state.remoteKevraMetas();
    auto meta = refused.oid() ? metas.find(*refused.oid()) : metas.end();
    if (!kevra || !kevra->descriptor() || kevra->descriptor()->title() != refused.title() || meta == metas.end() || !meta->second.title())
        return;
    auto restored = kevra->descriptor()->modelByUpdatingPropertiesWithDictionary({ { "title", *meta->second.title() } });
    if (!restored)
        return;
    if (kevra->localState() == QVKevraLocalStateStored && m_descriptorStore) {
        m_descriptorStore->stageDescriptor(*restored);
        m_descriptorStore->commit();
    }
    auto changed = kevra->copy();
    changed->setDescriptor(*restored);
    replaceKevra(kevra, changed);
    setNeedsPublishing();
}

void QVKevraManager::updateStateAfterLocalDelete(const QVKevraDescriptor& descriptor, unsigned method)
{
    auto kevra = findKevra(descriptor.localID().value_or(""));
    if (!kevra)
        return;
    const auto& oid = descriptor.oid();
    bool known = oid && m_state.remoteKevraMetas().count(*oid) > 0;
    auto count = m_state.localOnlyCount();
    auto descriptors = m_state.localDescriptors();
    auto state = m_state;
    if (hasLocalPart(method)) {
        descriptors.erase(std::remove(descriptors.begin(), descriptors.end(), descriptor), descriptors.end());
        // Only a kevra without a server id was counted as local-only; a local-only delete of
        // a synced kevra leaves the count alone.
        bool wasLocalOnly = method == QVKevraDeleteMethodLocal ? !oid : !(known && hasServerPart(method));
        if (wasLocalOnly)
            --count;
        state = state.removeFromKevras(kevra);
    } else if (known) {
        descriptors.push_back(descriptor);
        ++count;
    }
    state = state.resetLocalDescriptors(std::move(descriptors)).resetLocalOnlyCount(count);
    if (known && hasServerPart(method)) {
        auto metas = state.remoteKevraMetas();
        metas.erase(*oid);
        state = state.resetRemoteKevraMetas(std::move(metas));
        persistRemoteKevraMetas(state.sharedRemoteKevraMetas());
    }
    setState(state.resetIsDirty(true));
}

void QVKevraManager::removeKevraFromLocalStorageOnly(const KevraPtr& kevra, bool localStorageOnly)
{
    KEVRA_ASSERT(kevra && kevra->descriptor(), "aKevra.descriptor");
    deleteKevraWithDescriptor(*kevra->descriptor(), localStorageOnly ? QVKevraDeleteMethodLocal : QVKevraDeleteMethodLocalAndRemote).subscribe();
}

Signal<bool> QVKevraManager::performRemoteDeleteForDescriptor(const QVKevraDescriptor& descriptor)
{
    KEVRA_ASSERT(descriptor.oid() && !descriptor.oid()->empty(), "[aDescriptor.oid length] > 0");
    auto service = m_presentationService;
    return Signal<bool>::defer([service, descriptor] {
        fire(kDidStartRemoteDeleteHook, { descriptor });
        return service->deleteKevraWithOID(*descriptor.oid())
            .doError([descriptor](const Error& error) { fire(kDidFailRemoteDeleteHook, { descriptor, error }); })
            .doCompleted([descriptor] { fire(kDidFinishRemoteDeleteHook, { descriptor }); });
    });
}

Signal<bool> QVKevraManager::performRemoteRenameForDescriptor(const QVKevraDescriptor& descriptor)
{
    KEVRA_ASSERT(descriptor.oid() && !descriptor.oid()->empty(), "aDescriptor.oid.length > 0");
    auto service = m_presentationService;
    return Signal<bool>::defer([service, descriptor] {
        fire(kDidStartRemoteRenameHook, { descriptor });
        return service->changeTitleOfKevraWithOIDToString(*descriptor.oid(), descriptor.title().value_or(""))
            .doError([descriptor](const Error& error) { fire(kDidFailRemoteRenameHook, { descriptor, error }); })
            .doCompleted([descriptor] { fire(kDidFinishRemoteRenameHook, { descriptor }); });
    });
}
