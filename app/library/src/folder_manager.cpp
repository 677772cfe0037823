#include <app/library/folder_manager.h>

#include <app/library/descriptor_utils.h>

#include <app/foundation/net/request.h>

#include <platform/base/assert.h>
#include <platform/base/hooks.h>
#include <platform/base/log_sink.h>
#include <platform/foundation/errors.h>
#include <platform/net/http_types.h>

#include <any>

#include <algorithm>

using platform::base::HookScope;
using platform::base::LogLevel;
using platform::base::logMessage;
using platform::reactive::Scheduler;
using platform::reactive::Signal;
using platform::reactive::Unit;

namespace {

constexpr const char* kFolderCacheFileName = "folders.plist";
constexpr const char* kPendingMovesFileName = "folder_moves.json";

// An empty hook body: analytics attaches before and after it.
void fire(const char* point, platform::base::HookArguments arguments)
{
    HookScope hook(point, std::move(arguments));
}

std::string uuidOf(const QVFolder& folder)
{
    return folder.remoteFolder() && folder.remoteFolder()->uuid() ? *folder.remoteFolder()->uuid() : std::string();
}

// Entries are matched by uuid, not by every field: a refresh may have replaced the entry with
// a newer value of the same folder while the command ran, and both must not stay listed.
std::vector<QVFolder> without(const std::vector<QVFolder>& folders, const QVFolder& folder)
{
    auto uuid = uuidOf(folder);
    std::vector<QVFolder> kept;
    for (const auto& f : folders)
        if (!(f == folder) && (uuid.empty() || uuidOf(f) != uuid))
            kept.push_back(f);
    return kept;
}

std::vector<QVRemoteKevraMeta> kevrasOf(const std::optional<QVRemoteKevraListResult>& answer)
{
    // An answer without a body lists nothing.
    return answer ? answer->objects() : std::vector<QVRemoteKevraMeta>();
}

// Marks a failure after which the request's fate is not known.
constexpr const char* kUntoldKey = "qv_untold";

// The HTTP status of the answer, looked for through the errors nested in this one.
std::optional<int> statusOf(const Error& error)
{
    if (const auto* value = error.value(kQVRequestErrorResponseKey))
        if (const auto* any = std::get_if<std::any>(value))
            if (const auto* response = std::any_cast<platform::net::HTTPResponse>(any))
                return response->statusCode;
    for (const char* key : { "error", platform::base::kUnderlyingErrorKey })
        if (const auto* value = error.value(key))
            if (const auto* nested = std::get_if<std::shared_ptr<const Error>>(value); nested && *nested)
                if (auto status = statusOf(**nested))
                    return status;
    return std::nullopt;
}

// The service answered, if only to refuse: it will not act on the request later, so nothing
// is left to finish. Any other failure may have come after the service acted.
bool answered(const Error& error)
{
    if (error.value(kUntoldKey))
        return false;
    if (error.domain() != kQVServiceErrorDomain)
        return true; // refused before anything was sent
    return error.code() == -3 || error.code() == -1;
}

Signal<Unit> asUnit(const Signal<bool>& signal)
{
    return signal.ignoreValues().then(Signal<Unit>::empty());
}

// The addition, unless the folder lists the kevra already: one asked before may have been made
// with its answer lost. A folder gone is told by the addition's own refusal; any other failure
// of the look leaves the addition's fate untold, to be finished later.
Signal<bool> addedUnlessListed(const std::shared_ptr<QVGroupService>& service, const std::string& oid, const std::string& folderUUID)
{
    using Contents = std::optional<QVRemoteKevraListResult>;
    return service->getKevrasInFolderWithUUID(folderUUID)
        .catchError([](const Error& error) {
            if (statusOf(error) == 404)
                return Signal<Contents>::just(std::nullopt);
            auto info = error.userInfo();
            info[kUntoldKey] = true;
            return Signal<Contents>::error(Error(error.domain(), error.code(), std::move(info)));
        })
        .flattenMap([service, oid, folderUUID](const Contents& answer) {
            for (const auto& kevra : kevrasOf(answer))
                if (kevra.oid() == oid)
                    return Signal<bool>::just(true);
            return service->addKevraWithOID(oid, folderUUID);
        });
}

} // namespace

std::shared_ptr<QVFolderManager> QVFolderManager::create(std::shared_ptr<QVGroupService> groupService, std::shared_ptr<QVFileManager> fileManager,
    std::shared_ptr<QVPathLocatorProtocol> pathLocator, std::shared_ptr<QVAuthorizerProtocol> authorizer)
{
    return create(std::move(groupService), std::move(fileManager), std::move(pathLocator), Scheduler::serial("folderManager.scheduler"),
        std::move(authorizer));
}

std::shared_ptr<QVFolderManager> QVFolderManager::create(std::shared_ptr<QVGroupService> groupService, std::shared_ptr<QVFileManager> fileManager,
    std::shared_ptr<QVPathLocatorProtocol> pathLocator, std::shared_ptr<Scheduler> scheduler, std::shared_ptr<QVAuthorizerProtocol> authorizer)
{
    KEVRA_ASSERT(groupService, "aGroupService");
    KEVRA_ASSERT(fileManager, "aFileManager");
    KEVRA_ASSERT(pathLocator, "aPathLocator");
    KEVRA_ASSERT(scheduler, "aScheduler");
    KEVRA_ASSERT(authorizer, "aAuthorizer");
    std::shared_ptr<QVFolderManager> manager(
        new QVFolderManager(std::move(groupService), std::move(fileManager), std::move(pathLocator), std::move(scheduler)));
    manager->makeCommands();
    authorizer->addSubscriber(manager);
    return manager;
}

QVFolderManager::QVFolderManager(std::shared_ptr<QVGroupService> groupService, std::shared_ptr<QVFileManager> fileManager,
    std::shared_ptr<QVPathLocatorProtocol> pathLocator, std::shared_ptr<Scheduler> scheduler)
    : m_groupService(std::move(groupService))
    , m_fileManager(std::move(fileManager))
    , m_pathLocator(std::move(pathLocator))
    , m_scheduler(std::move(scheduler))
    , m_pendingMoves(m_pathLocator, kPendingMovesFileName)
{
}

std::optional<URL> QVFolderManager::persistedFolderListURL() const
{
    auto root = m_pathLocator->storageRootFolderURLForCurrentUser();
    if (!root)
        return std::nullopt;
    return root->appendingPathComponent(kFolderCacheFileName);
}

void QVFolderManager::authorizeWithUserAccount(const QVUserAccount&)
{
    auto generation = ++m_generation;
    auto cached = loadCachedFolders();
    std::weak_ptr<QVFolderManager> weak = weak_from_this();
    // Queued before the refresh starts, so the cache always shows before the server's list.
    m_scheduler->perform([weak, cached = std::move(cached), generation] {
        if (auto self = weak.lock(); self && self->m_generation == generation)
            self->assignFolders(cached);
    });
    m_refreshFoldersCommand->execute();
}

void QVFolderManager::deauthorize()
{
    auto generation = ++m_generation;
    std::weak_ptr<QVFolderManager> weak = weak_from_this();
    m_scheduler->perform([weak, generation] {
        if (auto self = weak.lock(); self && self->m_generation == generation)
            self->assignFolders(std::nullopt);
    });
}

std::vector<QVFolder> QVFolderManager::loadCachedFolders() const
{
    auto url = persistedFolderListURL();
    KEVRA_ASSERT(url.has_value(), "fileURL");
    auto text = m_fileManager->qv_stringWithContentsOfURL(*url, QVStringEncoding::UTF8);
    if (!text)
        return {};
    auto folders = QVFoldersFromCacheText(*text);
    if (!folders) {
        logMessage(LogLevel::Warning, "couldn't read the folder cache " + url->absoluteString() + ": " + folders.error().description());
        return {};
    }
    return std::move(*folders);
}

void QVFolderManager::assignFolders(Folders folders)
{
    if (!folders) {
        m_serverFolders.reset();
        m_folders.setValue(std::nullopt);
        return;
    }
    auto sorted = qv_sortedByFolderName(std::move(*folders));
    m_serverFolders = sorted;
    m_folders.setValue(qv_sortedByFolderName(withPendingMoves(sorted)));
    auto url = persistedFolderListURL();
    if (!url)
        return;
    // The cache holds the server's list: the pending moves are shown from their own record.
    auto text = QVFolderCacheText(sorted);
    if (!text) {
        logMessage(LogLevel::Warning, "couldn't turn the folder list into JSON: " + text.error().description());
        return;
    }
    // A user's first sign-in lists the folders before anything else was stored for the user:
    // the storage root is made here, as the server list's writer makes it, or the list the
    // server gave would never reach the cache.
    if (auto file = url->filePath(); file && !m_fileManager->isDirectoryAtPath(file->parent_path()))
        (void)m_fileManager->createDirectoryAtPath(file->parent_path(), true);
    // A failed write leaves the previous file, if any.
    if (auto written = m_fileManager->qv_writeStringToURL(*text, *url, true, QVStringEncoding::UTF8); !written)
        logMessage(LogLevel::Warning, "couldn't write the folder cache " + url->absoluteString() + ": " + written.error().description());
}

void QVFolderManager::republish()
{
    if (m_serverFolders)
        m_folders.setValue(qv_sortedByFolderName(withPendingMoves(*m_serverFolders)));
}

namespace {

std::optional<QVFolderManager::Move> moveFromRecord(const Json::Value& record)
{
    if (!record.isObject() || !record["folder"].isString() || !record["oid"].isString() || !record["move"].isString())
        return std::nullopt;
    return QVFolderManager::Move { record["move"].asString() == "add", record["folder"].asString(), record["oid"].asString(), record["kevra"] };
}

Json::Value recordOfMove(const QVFolderManager::Move& move)
{
    Json::Value record(Json::objectValue);
    record["move"] = move.adding ? "add" : "remove";
    record["folder"] = move.folderUUID;
    record["oid"] = move.oid;
    if (move.adding && !move.kevra.isNull())
        record["kevra"] = move.kevra;
    return record;
}

} // namespace

std::vector<QVFolder> QVFolderManager::withPendingMoves(std::vector<QVFolder> folders) const
{
    for (const auto& record : m_pendingMoves.read()) {
        auto move = moveFromRecord(record);
        if (!move)
            continue;
        for (auto& folder : folders) {
            if (uuidOf(folder) != move->folderUUID)
                continue;
            auto kevras = folder.remoteKevras();
            auto listed = std::find_if(kevras.begin(), kevras.end(), [&](const QVRemoteKevraMeta& k) { return k.oid() == move->oid; });
            if (!move->adding && listed != kevras.end()) {
                std::erase_if(kevras, [&](const QVRemoteKevraMeta& k) { return k.oid() == move->oid; });
            } else if (move->adding && listed == kevras.end()) {
                auto meta = QVRemoteKevraMeta::modelFromJSONDictionary(move->kevra);
                if (!meta)
                    continue;
                kevras.push_back(std::move(*meta));
            } else {
                continue;
            }
            folder = folder.folderByReplacingRemoteKevras(std::move(kevras));
        }
    }
    return folders;
}

bool QVFolderManager::stageMove(const Move& move, bool& again)
{
    std::lock_guard guard(m_movesLock);
    Json::Value kept(Json::arrayValue);
    again = false;
    for (const auto& record : m_pendingMoves.read()) {
        auto staged = moveFromRecord(record);
        // The latest wish for a kevra in a folder is the one to finish.
        if (staged && staged->folderUUID == move.folderUUID && staged->oid == move.oid) {
            again = again || staged->key() == move.key();
            continue;
        }
        kept.append(record);
    }
    kept.append(recordOfMove(move));
    if (!m_pendingMoves.write(kept))
        return false;
    m_movesInFlight.insert(move.key());
    return true;
}

void QVFolderManager::forgetMove(const Move& move)
{
    std::lock_guard guard(m_movesLock);
    auto records = m_pendingMoves.read();
    Json::Value kept(Json::arrayValue);
    bool found = false;
    for (const auto& record : records) {
        auto staged = moveFromRecord(record);
        if (staged && staged->key() == move.key()) {
            found = true;
            continue;
        }
        kept.append(record);
    }
    if (found)
        (void)m_pendingMoves.write(kept);
}

void QVFolderManager::releaseMove(const std::string& key)
{
    std::lock_guard guard(m_movesLock);
    if (auto it = m_movesInFlight.find(key); it != m_movesInFlight.end())
        m_movesInFlight.erase(it);
}

Signal<Unit> QVFolderManager::sendMove(const Move& move)
{
    auto service = m_groupService;
    Signal<Unit> request;
    if (move.adding) {
        request = asUnit(addedUnlessListed(service, move.oid, move.folderUUID));
    } else {
        request = asUnit(service->removeKevraWithOID(move.oid, move.folderUUID));
    }
    std::weak_ptr<QVFolderManager> weak = weak_from_this();
    return request
        .catchError([](const Error& error) {
            if (answered(error))
                return Signal<Unit>::empty();
            return Signal<Unit>::error(error);
        })
        .doCompleted([weak, move] {
            if (auto self = weak.lock())
                self->forgetMove(move);
        });
}

Signal<Unit> QVFolderManager::finishPendingMoves()
{
    std::weak_ptr<QVFolderManager> weak = weak_from_this();
    return Signal<Unit>::defer([weak] {
        auto self = weak.lock();
        if (!self)
            return Signal<Unit>::empty();
        std::vector<Signal<Unit>> steps;
        for (const auto& record : self->m_pendingMoves.read()) {
            auto move = moveFromRecord(record);
            if (!move)
                continue;
            {
                std::lock_guard guard(self->m_movesLock);
                // A command of this run has it on its way; its answer settles it.
                if (self->m_movesInFlight.count(move->key()))
                    continue;
                self->m_movesInFlight.insert(move->key());
            }
            steps.push_back(self->sendMove(*move).finally([weak, key = move->key()] {
                if (auto self = weak.lock())
                    self->releaseMove(key);
            }));
        }
        if (!steps.empty())
            logMessage(LogLevel::Info, "finishing " + std::to_string(steps.size()) + " folder move(s) an earlier run left on their way");
        return Signal<Unit>::concat(std::move(steps));
    });
}

template <typename Out>
Signal<Out> QVFolderManager::applied(Signal<Out> work, std::function<std::vector<QVFolder>(const std::vector<QVFolder>&, const Out&)> change,
    std::function<void(const Out&)> finished, std::function<void(const Error&)> failed)
{
    std::weak_ptr<QVFolderManager> weak = weak_from_this();
    auto generation = m_generation.load();
    return work.deliverOn(m_scheduler)
        .doNext([weak, generation, change = std::move(change), finished = std::move(finished)](const Out& value) {
            auto self = weak.lock();
            if (!self)
                return;
            // A result of an earlier sign-in belongs to another list; the caller still gets it.
            auto current = self->m_serverFolders;
            if (self->m_generation == generation && current)
                self->assignFolders(change(*current, value));
            if (finished)
                finished(value);
        })
        .doError([failed = std::move(failed)](const Error& error) {
            if (failed)
                failed(error);
        });
}

Signal<QVFolder> QVFolderManager::folderWithKevrasReadAfresh(const QVFolder& folder) const
{
    return m_groupService->getKevrasInFolderWithUUID(uuidOf(folder)).map([folder](const std::optional<QVRemoteKevraListResult>& answer) {
        return folder.folderByReplacingRemoteKevras(kevrasOf(answer));
    });
}

Signal<std::vector<QVFolder>> QVFolderManager::refresh()
{
    auto service = m_groupService;
    // Moves an earlier run left unfinished reach the service before its list is trusted.
    auto fetched = finishPendingMoves().then(service->getFolderList()).flattenMap([service](const QVRemoteFolderListResult& list) {
        std::vector<Signal<QVFolder>> contents;
        for (const auto& remote : list.objects())
            contents.push_back(service->getKevrasInFolderWithUUID(remote.uuid().value_or(""))
                                   .map([remote](const std::optional<QVRemoteKevraListResult>& answer) {
                                       return QVFolder::folderWithRemoteFolder(remote, kevrasOf(answer));
                                   }));
        // All in flight together; the first failure ends the merge and drops the others.
        return Signal<QVFolder>::merge(std::move(contents)).collect();
    });
    std::weak_ptr<QVFolderManager> weak = weak_from_this();
    auto generation = m_generation.load();
    return fetched.deliverOn(m_scheduler).doNext([weak, generation](const std::vector<QVFolder>& folders) {
        // The server's list replaces the current one whole, unless the user changed meanwhile.
        if (auto self = weak.lock(); self && self->m_generation == generation)
            self->assignFolders(folders);
    });
}

void QVFolderManager::makeCommands()
{
    std::weak_ptr<QVFolderManager> weak = weak_from_this();
    m_refreshFoldersCommand = RefreshCommand::create([weak](const std::monostate&) {
        auto self = weak.lock();
        return self ? self->refresh() : Signal<std::vector<QVFolder>>::empty();
    });

    m_createFolderCommand = CreateCommand::create([weak](const std::string& name) {
        KEVRA_ASSERT(!name.empty(), "name");
        auto self = weak.lock();
        if (!self)
            return Signal<QVFolder>::empty();
        fire(kDidStartCreatingFolderHook, { name });
        auto made = self->m_groupService->createNewFolderWithName(name).map(
            [](const QVRemoteFolder& remote) { return QVFolder::folderWithRemoteFolder(remote, {}); });
        return self->applied<QVFolder>(
            made,
            [](const std::vector<QVFolder>& folders, const QVFolder& folder) {
                auto changed = folders;
                changed.push_back(folder);
                return changed;
            },
            [name](const QVFolder&) { fire(kDidFinishCreatingFolderHook, { name }); },
            [name](const Error& error) { fire(kDidFailCreatingFolderHook, { name, error }); });
    });

    m_deleteFolderCommand = DeleteCommand::create([weak](const QVFolder& folder) {
        auto self = weak.lock();
        if (!self)
            return Signal<bool>::empty();
        fire(kDidStartDeletingFolderHook, { folder });
        auto sent = self->m_groupService->deleteFolderWithUUID(uuidOf(folder)).ignoreValues().then(Signal<bool>::just(true));
        return self->applied<bool>(
            sent, [folder](const std::vector<QVFolder>& folders, const bool&) { return without(folders, folder); },
            [folder](const bool&) { fire(kDidFinishDeletingFolderHook, { folder }); },
            [folder](const Error& error) { fire(kDidFailDeletingFolderHook, { folder, error }); });
    });

    m_renameFolderCommand = RenameCommand::create([weak](const std::pair<QVFolder, std::string>& input) {
        const auto& folder = input.first;
        const auto& name = input.second;
        KEVRA_ASSERT(!name.empty(), "name");
        auto self = weak.lock();
        if (!self)
            return Signal<QVFolder>::empty();
        fire(kDidStartRenamingFolderHook, { folder, name });
        auto renamed = self->m_groupService->renameFolderWithUUID(uuidOf(folder), name).map(
            [folder](const QVRemoteFolder& remote) { return QVFolder::folderWithRemoteFolder(remote, folder.remoteKevras()); });
        return self->applied<QVFolder>(
            renamed,
            [folder](const std::vector<QVFolder>& folders, const QVFolder& newFolder) {
                auto changed = without(folders, folder);
                changed.push_back(newFolder);
                return changed;
            },
            [folder, name](const QVFolder&) { fire(kDidFinishRenamingFolderHook, { folder, name }); },
            [folder, name](const Error& error) { fire(kDidFailRenamingFolderHook, { folder, name, error }); });
    });

    struct Points {
        const char* start;
        const char* finish;
        const char* fail;
    };
    auto kevraCommand = [weak](bool adding) {
        Points points = adding ? Points { kDidStartAddingKevraHook, kDidFinishAddingKevraHook, kDidFailAddingKevraHook }
                               : Points { kDidStartRemovingKevraHook, kDidFinishRemovingKevraHook, kDidFailRemovingKevraHook };
        return KevraFolderCommand::create([weak, adding, points](const KevraInFolder& input) {
            const auto& kevra = input.first;
            const auto& folder = input.second;
            auto descriptor = kevra ? kevra->descriptor() : std::nullopt;
            KEVRA_ASSERT(descriptor && descriptor->oid() && !descriptor->oid()->empty(), "kevra.descriptor.oid");
            auto self = weak.lock();
            if (!self)
                return Signal<QVFolder>::empty();
            fire(points.start, { kevra, folder });
            const auto& oid = *descriptor->oid();
            Move move { adding, uuidOf(folder), oid, Json::Value() };
            if (adding)
                if (auto meta = QVDescriptorUtils::remoteKevraMetaPlaceholderFromDescriptor(*descriptor))
                    if (auto json = meta->JSONDictionary())
                        move.kevra = *json;
            // On disk before the request leaves, or not sent at all.
            bool again = false;
            if (!self->stageMove(move, again)) {
                Error error(platform::foundation::kFileErrorDomain, platform::foundation::kFileErrorWrite);
                fire(points.fail, { kevra, folder, error });
                return Signal<QVFolder>::error(error);
            }
            self->m_scheduler->perform([weak] {
                if (auto self = weak.lock())
                    self->republish();
            });
            auto service = self->m_groupService;
            Signal<bool> sent = adding ? service->addKevraWithOID(oid, uuidOf(folder)) : service->removeKevraWithOID(oid, uuidOf(folder));
            if (adding && again)
                sent = addedUnlessListed(service, move.oid, move.folderUUID);
            // The folder as the server lists it afterwards, not the old list with one change.
            auto reread = sent.ignoreValues().then(self->folderWithKevrasReadAfresh(folder));
            return self
                ->applied<QVFolder>(
                    reread,
                    [folder](const std::vector<QVFolder>& folders, const QVFolder& newFolder) {
                        auto changed = without(folders, folder);
                        changed.push_back(newFolder);
                        return changed;
                    },
                    [weak, move, points, kevra, folder](const QVFolder&) {
                        // Forgotten only once the server's list with it is stored.
                        if (auto self = weak.lock()) {
                            self->forgetMove(move);
                            self->republish();
                        }
                        fire(points.finish, { kevra, folder });
                    },
                    [weak, move, points, kevra, folder](const Error& error) {
                        // A refusal is the service's last word; a lost answer is finished by the next refresh.
                        if (auto self = weak.lock(); self && answered(error)) {
                            self->forgetMove(move);
                            self->republish();
                        }
                        fire(points.fail, { kevra, folder, error });
                    })
                .finally([weak, key = move.key()] {
                    if (auto self = weak.lock())
                        self->releaseMove(key);
                });
        });
    };
    m_addKevraToFolderCommand = kevraCommand(true);
    m_removeKevraFromFolderCommand = kevraCommand(false);
}
