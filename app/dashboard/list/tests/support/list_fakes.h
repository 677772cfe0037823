/*
 * Gives the list tests kevras built from short specs, fakes for the services around the list's
 * commands, and a rig that joins them to a real command factory. Most fakes record their calls in
 * public members and answer at once; some operations are parked instead until the test finishes
 * them. Several share one CallLog, so the order of calls across services can be compared.
 * FactoryRig builds the fakes first, then the upload guard and the factory; makeListViewModel adds
 * the view model on top, and publishTitledKevras fills the library it watches.
 */
#pragma once

// The collaborators of the list's commands: the library, transfers, sign-in, requests and
// thumbnails as the tests set them up. Documents, the document controller, the upload guard,
// the storage folders and the thumbnail cache are the real ones.
#include <app/dashboard/list/list_command_factory.h>
#include <app/dashboard/list/ui/list_view_controller.h>

#include <app/foundation/environment/memory_cache.h>
#include <app/foundation/diagnostics/diagnostic_log.h>
#include <app/library/descriptor_utils.h>
#include <app/library/kevra_manager.h>
#include <app/shell/features.h>
#include <app/shell/update_manager.h>

#include <platform/base/hooks.h>
#include <platform/reactive/subject.h>
#include <platform/ui/document.h>

#include <testing/foundation/switched_connection.h>
#include <testing/support/main_queue_pump.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

using platform::foundation::PropertyDictionary;
using platform::foundation::PropertyValue;
using platform::foundation::URL;
using platform::reactive::Signal;
using platform::reactive::Unit;
using KevraPtr = std::shared_ptr<const QVKevra>;

// The fields of a kevra that a test cares about, to be set with designated initializers in the
// order declared here. An optional left empty keeps its field out of the descriptor altogether,
// which is different from an empty string. The default oid is the same for every spec, so tests
// that look kevras up by oid have to set their own.
struct KevraSpec {
    std::string localID = "k1";
    std::optional<std::string> oid = "abcdefghijkl";
    std::optional<std::string> title = "Plan";
    std::optional<std::string> description;
    unsigned privacy = 0;
    unsigned localState = 1;
    unsigned onlineState = 2;
    unsigned syncState = 0;
    unsigned exportState = 0;
    // When true, the descriptor gets a storageID derived from the local id, "s-k1" for "k1"; when
    // false it gets none.
    bool storage = true;
    std::optional<std::string> thumbnailURL;
    // Seconds since 1970; later ones list first.
    std::optional<double> modified;
};

// A kevra of the descriptor these fields make, in the given states.
inline std::shared_ptr<QVKevra> kevraFrom(const PropertyDictionary& fields, unsigned localState, unsigned onlineState, unsigned syncState)
{
    auto descriptor = QVKevraDescriptor::modelWithDictionary(fields);
    // The error text is streamed only when the check fails, so error() is not asked for on a good
    // result. After a failure the kevra is still returned with its states set, but with no
    // descriptor given to it.
    EXPECT_TRUE(descriptor) << descriptor.error().description();
    auto kevra = QVKevra::create();
    if (descriptor)
        kevra->setDescriptor(*descriptor);
    kevra->setLocalState(localState);
    kevra->setOnlineState(onlineState);
    kevra->setSyncState(syncState);
    return kevra;
}

// The participants record of one kevra with this one user.
inline std::optional<QVParticipants> participantsWith(const Json::Value& user)
{
    Json::Value json;
    // The same oid as KevraSpec's default, so the record belongs to a kevra made without an oid of
    // its own.
    json["oid"] = "abcdefghijkl";
    json["users"] = Json::Value(Json::arrayValue);
    json["users"].append(user);
    auto made = QVParticipants::modelFromJSONDictionary(json);
    EXPECT_TRUE(made) << made.error().description();
    // A record that cannot be parsed has already been reported as a test failure; the caller then
    // gets an empty optional.
    return made ? std::optional<QVParticipants>(*made) : std::nullopt;
}

// Builds the descriptor fields from the spec and hands them to kevraFrom. The fixed fields are the
// same for every kevra, while the optional ones are added only when the spec has a value.
inline KevraPtr makeKevra(const KevraSpec& spec)
{
    PropertyDictionary fields { { "localID", spec.localID }, { "ownerUserID", 7 }, { "currentVersion", 3 }, { "xmlSchemaVersion", "0" },
        { "isEditable", true }, { "privacy", static_cast<std::int64_t>(spec.privacy) }, { "ownerFirstName", "Ada" } };
    if (spec.title)
        fields.emplace("title", *spec.title);
    if (spec.description)
        fields.emplace("description", *spec.description);
    if (spec.oid)
        fields.emplace("oid", *spec.oid);
    if (spec.storage)
        fields.emplace("storageID", "s-" + spec.localID);
    if (spec.thumbnailURL)
        fields.emplace("thumbnailURL", *spec.thumbnailURL);
    if (spec.modified)
        fields.emplace("lastModifyDate", platform::foundation::Date::fromTimeIntervalSince1970(*spec.modified));
    auto kevra = kevraFrom(fields, spec.localState, spec.onlineState, spec.syncState);
    // The export state is set by key name and only when it is not zero, as kevraFrom takes just
    // the other three states.
    if (spec.exportState)
        kevra->setValueForKey("exportState", spec.exportState);
    return kevra;
}

// The library as the commands see it. Duplications wait until the test finishes or fails
// them; a failure is reported the way the real manager reports it, to its hook point only.
class FakeKevraManager final : public QVKevraManagerProtocol {
public:
    FakeKevraManager()
    {
        // The command and deleteKevraWithDescriptor both write to `deleted` and both honour
        // deleteError, but only the latter can be held. The block captures this, so the command
        // may run only while the fake is alive.
        m_delete = DeleteCommand::create([this](const DeleteInput& input) {
            // Recorded before the error is looked at, so a delete that fails is listed as well.
            // The kevra must have a descriptor with a local id.
            deleted.push_back({ *input.first->descriptor()->localID(), input.second });
            if (deleteError)
                return Signal<std::monostate>::error(*deleteError);
            return Signal<std::monostate>::empty();
        });
    }

    // A copy request that waits: the kevra to copy and the block to call with the result.
    struct Duplication {
        KevraPtr source;
        Completion completion;
    };

    // Completes the oldest waiting duplication with a local copy (new ids, no server id).
    KevraPtr finishDuplication(std::optional<std::string> thumbnailURL = std::nullopt)
    {
        // For "k1" the copy gets the local id "copy-k1" and the storage id "s-copy-k1", keeps
        // title and privacy, and takes the spec's defaults for the rest. The completion runs
        // before this returns. The copy is put neither into kevraSet nor into `stored`; a test
        // that needs it in the library adds it itself.
        auto duplication = takeDuplication();
        auto copy = makeKevra({ .localID = "copy-" + *duplication.source->descriptor()->localID(),
            .oid = std::nullopt,
            .title = duplication.source->descriptor()->title(),
            .privacy = duplication.source->descriptor()->privacy(),
            .thumbnailURL = std::move(thumbnailURL) });
        duplication.completion(copy);
        return copy;
    }
    void failDuplication(const Error& error)
    {
        // Takes the oldest request out of the queue and drops its completion, so code that waits
        // for the block hears nothing from this call.
        auto duplication = takeDuplication();
        platform::base::HookScope(QVKevraManager::kDidFailDuplicatingHook, { *duplication.source->descriptor(), error });
    }

    KevraPtr kevraForOID(const std::string& oid) override
    {
        // Searches only the published set, not `stored`, and returns the first match. A kevra
        // without an oid never matches, because an empty optional is not equal to a string.
        for (const auto& kevra : kevraSet.value())
            if (kevra->descriptor()->oid() == oid)
                return kevra;
        return nullptr;
    }
    KevraPtr kevraForStorageID(const std::string&) override { return nullptr; }
    KevraPtr kevraForLocalID(const std::string& localID) override
    {
        // The store answers lookups before the next publication of the set.
        if (auto found = stored.find(localID); found != stored.end())
            return found->second;
        // The published set is only the second source: where both hold the same local id, the
        // kevra in `stored` wins, even if the set still lists an older one.
        for (const auto& kevra : kevraSet.value())
            if (kevra->descriptor()->localID() == localID)
                return kevra;
        return nullptr;
    }
    void resetWithPublishingChanges(bool) override {}
    void fetchWithPublishingChanges(bool publish) override { fetches.push_back(publish); }
    void removeKevraFromLocalStorageOnly(const KevraPtr&, bool) override {}
    void renameKevraToTitle(const KevraPtr& kevra, const std::string& title) override
    {
        renames.push_back({ *kevra->descriptor()->localID(), title });
    }
    // The completion is dropped, so a create started through this fake never answers.
    void createKevraWithDescriptor(const QVKevraDescriptor&, Completion) override {}
    // Nothing is copied yet: the request waits until finishDuplication or failDuplication takes
    // it, oldest first.
    void duplicateKevra(const KevraPtr& kevra, Completion completion) override { duplications.push_back({ kevra, std::move(completion) }); }
    void setDescriptorForKevraWithLocalID(const QVKevraDescriptor&, const std::string&) override {}
    void updateDescriptorBySettingFieldsFromDescriptorForKevraWithLocalID(const std::vector<std::string>& fields,
        const QVKevraDescriptor& descriptor, const std::string& localID) override
    {
        // Only records the update; the kevra in the set keeps its descriptor, so a test that needs
        // the new values has to publish them.
        updates.push_back({ fields, descriptor, localID });
    }
    void updateRemoteKevraMeta(const QVRemoteKevraMeta&) override {}
    void removeRemoteKevraMetaForOID(const std::string&) override {}
    void setLocalStateForKevraWithLocalID(unsigned, const std::string&) override {}
    void setOnlineStateForKevraWithLocalID(unsigned, const std::string&) override {}
    void setSyncStateForKevraWithLocalID(unsigned, const std::string&) override {}
    void setExportStateForKevraWithLocalID(unsigned, const std::string&) override {}
    void setLastSyncResultForKevraWithLocalID(unsigned result, const std::string& localID) override
    {
        lastSyncResults.push_back({ localID, result });
    }
    const platform::reactive::Property<QVKevraSet>& kevras() const override { return kevraSet; }
    std::map<std::string, QVRemoteKevraMeta> remoteKevraMetas() override
    {
        // Counted so that a test can tell a copy of the whole map from a lookup of one oid through
        // remoteKevraMetaForOID, which leaves the counter alone.
        ++wholeListCopies;
        return metas;
    }
    std::optional<QVRemoteKevraMeta> remoteKevraMetaForOID(const std::string& oid) override
    {
        auto found = metas.find(oid);
        return found == metas.end() ? std::nullopt : std::optional(found->second);
    }
    // Copies of the whole cached list handed out: a library of hundreds copies it in full each time.
    int wholeListCopies = 0;
    // Caches the server metadata of this kevra, as a fetch would.
    void cacheMetaOf(const KevraPtr& kevra)
    {
        // Needs a kevra with an oid, which is the key in the map; an entry already there is
        // replaced. The assertion leaves only this function, so the calling test goes on after a
        // failure.
        auto meta = QVDescriptorUtils::remoteKevraMetaPlaceholderFromDescriptor(*kevra->descriptor());
        ASSERT_TRUE(meta);
        metas.insert_or_assign(*kevra->descriptor()->oid(), *meta);
    }
    const platform::reactive::Property<std::int64_t>& totalCount() const override { return total; }
    const platform::reactive::Property<bool>& fetchCycleInProgress() const override { return fetching; }
    const std::shared_ptr<DeleteCommand>& deleteKevraCommand() const override { return m_delete; }
    platform::reactive::Signal<QVRefusedRemoteOperation> refusedRemoteOperations() const override { return refusals->signal(); }
    // The delete itself, never refused; held while `holdDeletes` says so, as a slow service holds it.
    Signal<std::monostate> deleteKevraWithDescriptor(const QVKevraDescriptor& descriptor, unsigned method) override
    {
        // Every call is recorded, whatever its outcome, with an empty string for a descriptor
        // without a local id.
        deleted.push_back({ descriptor.localID().value_or(""), method });
        // An error set by the test comes before holdDeletes, so a failing delete is never held.
        if (deleteError)
            return Signal<std::monostate>::error(*deleteError);
        if (holdDeletes) {
            // Each held delete gets its own subject, kept in the order of the calls; the test ends
            // the delete through heldDeletes. A replay subject also serves a subscriber that comes
            // after the test has completed it.
            heldDeletes.push_back(platform::reactive::ReplaySubject<std::monostate>::create());
            return heldDeletes.back()->signal();
        }
        return Signal<std::monostate>::empty();
    }
    const platform::reactive::Property<QVPendingRemoteOperations>& pendingRemoteOperations() const override { return pending; }

    struct Update {
        std::vector<std::string> fields;
        QVKevraDescriptor descriptor;
        std::string localID;
    };

    platform::reactive::Property<QVKevraSet> kevraSet;
    // The renames and deletes not accepted yet, as the test sets them.
    platform::reactive::Property<QVPendingRemoteOperations> pending;
    // Kevras by local id that the store knows ahead of the published set. No method here fills it;
    // tests insert what kevraForLocalID should find.
    std::map<std::string, KevraPtr> stored;
    platform::reactive::Property<std::int64_t> total { 0 };
    platform::reactive::Property<bool> fetching { false };
    std::vector<bool> fetches;
    std::vector<std::pair<std::string, std::string>> renames;
    std::vector<Duplication> duplications;
    std::vector<Update> updates;
    std::vector<std::pair<std::string, unsigned>> deleted;
    std::vector<std::pair<std::string, unsigned>> lastSyncResults;
    std::map<std::string, QVRemoteKevraMeta> metas;
    std::optional<Error> deleteError;
    bool holdDeletes = false;
    std::shared_ptr<platform::reactive::Subject<QVRefusedRemoteOperation>> refusals = platform::reactive::Subject<QVRefusedRemoteOperation>::create();
    std::vector<std::shared_ptr<platform::reactive::ReplaySubject<std::monostate>>> heldDeletes;

private:
    Duplication takeDuplication()
    {
        EXPECT_FALSE(duplications.empty());
        // A duplication has to be waiting, since front() needs an element and the check above only
        // records a failure. The entry is moved out of the queue before its completion runs, so a
        // completion that starts another duplication can append to the vector without harm.
        auto duplication = duplications.front();
        duplications.erase(duplications.begin());
        return duplication;
    }
    std::shared_ptr<DeleteCommand> m_delete;
};

// Records every call in order, as "cancelUpload k1", "uploadKevra k1" …
struct CallLog {
    // In call order across every fake that shares this log, so a test can check, for instance,
    // that uploads are cancelled before the sign-out.
    std::vector<std::string> calls;
    void add(std::string call) { calls.push_back(std::move(call)); }
};

class FakeSyncManager final : public QVListSyncManagerProtocol {
public:
    // Takes the log from outside, because the order of sync calls matters relative to those of the
    // login, network and export fakes.
    explicit FakeSyncManager(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}
    Signal<float> uploadKevra(const KevraPtr& kevra) override
    {
        m_log->add("uploadKevra " + *kevra->descriptor()->localID());
        // An upload is over at once: it reports 1.0 and completes. Downloads answer through a
        // subject of the test instead, if there is one.
        return Signal<float>::just(1.0f);
    }
    Signal<float> downloadKevra(const KevraPtr& kevra) override
    {
        m_log->add("downloadKevra " + *kevra->descriptor()->localID());
        // Looks for "started k1" and not "download k1", so a test can drive the download started
        // here apart from the one reported by downloadProgressSignalForLocalID.
        return progress("started", *kevra->descriptor()->localID());
    }
    Signal<float> downloadKevraExpedited(const KevraPtr& kevra) override
    {
        m_log->add("downloadKevraExpedited " + *kevra->descriptor()->localID());
        return progress("started", *kevra->descriptor()->localID());
    }
    // The local ids whose kevras have a create the service may have acted on.
    std::set<std::string> unfinishedCreates;
    bool hasUnfinishedCreateForKevra(const KevraPtr& kevra) const override
    {
        // Answers false for a kevra without a descriptor or local id, as neither can be in the
        // set.
        auto descriptor = kevra->sharedDescriptor();
        return descriptor && descriptor->localID() && unfinishedCreates.count(*descriptor->localID()) > 0;
    }
    void cancelUploadForLocalID(const std::string& localID) override { m_log->add("cancelUpload " + localID); }
    void cancelDownloadForLocalID(const std::string& localID) override { m_log->add("cancelDownload " + localID); }
    void cancelAllDownloads() override { m_log->add("cancelAllDownloads"); }
    void cancelAllUploads() override { m_log->add("cancelAllUploads"); }
    Signal<long> pendingOperationCount() const override { return pending.signal(); }
    platform::reactive::Property<long> pending { 0 };
    Signal<float> downloadProgressSignalForLocalID(const std::string& localID) override { return progress("download", localID); }
    Signal<float> uploadProgressSignalForLocalID(const std::string& localID) override { return progress("upload", localID); }
    // The transfers the test drives, by "download k1" / "upload k1" (running ones) and "started k1"
    // (one a download call starts); none answers an empty signal.
    std::map<std::string, std::shared_ptr<platform::reactive::Subject<float>>> transfers;
    Signal<float> progress(const std::string& kind, const std::string& localID)
    {
        // The lookup happens at the time of the call: a subject put into `transfers` later is not
        // picked up by a signal already handed out. Kind "download" and id "k1" give the key
        // "download k1".
        auto found = transfers.find(kind + " " + localID);
        return found == transfers.end() ? Signal<float>::empty() : found->second->signal();
    }
    void resolveConflictForKevraWithStrategyNewTitleNewKevraHandler(const KevraPtr& kevra, unsigned strategy,
        const std::optional<std::string>& newTitle, KevraHandler handler, FailureHandler failure) override
    {
        // Neither handler is called here. The test picks the outcome by calling `handler` or
        // `failure` of the stored entry.
        resolutions.push_back({ kevra, strategy, newTitle, std::move(handler), std::move(failure) });
    }

    struct Resolution {
        KevraPtr kevra;
        unsigned strategy;
        std::optional<std::string> title;
        KevraHandler handler;
        FailureHandler failure;
    };
    std::vector<Resolution> resolutions;

private:
    std::shared_ptr<CallLog> m_log;
};

class FakeLoginManager final : public QVListLoginManagerProtocol {
public:
    explicit FakeLoginManager(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}
    const platform::reactive::Property<std::optional<QVUserAccount>>& userAccount() const override { return account; }
    const platform::reactive::Property<unsigned>& loginMethod() const override { return method; }
    // This and the next two answer with the same property, so a test that sets `authenticated` to
    // false changes all three at once.
    const platform::reactive::Property<bool>& hasValidKevraAuth() const override { return authenticated; }
    const platform::reactive::Property<bool>& hasValidReauthSession() const override { return authenticated; }
    const platform::reactive::Property<bool>& isAuthenticated() const override { return authenticated; }
    Signal<Unit> deauthenticate() override
    {
        // Logged even when the sign-out is set to fail. The `authenticated` and `account`
        // properties stay as they are, so a test that needs the signed-out state sets them itself.
        m_log->add("deauthenticate");
        return deauthenticateError ? Signal<Unit>::error(*deauthenticateError) : Signal<Unit>::just(Unit {});
    }

    platform::reactive::Property<std::optional<QVUserAccount>> account;
    platform::reactive::Property<unsigned> method { 1 };
    platform::reactive::Property<bool> authenticated { true };
    std::optional<Error> deauthenticateError;

private:
    std::shared_ptr<CallLog> m_log;
};

class FakeNetworkSession final : public QVNetworkSessionProtocol {
public:
    explicit FakeNetworkSession(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}
    std::vector<platform::net::HTTPCookie> httpCookies() const override { return {}; }
    // Refuses every request and leaves the error argument untouched, so nothing goes out to a
    // network and no response ever comes.
    bool enqueueRequest(const std::shared_ptr<QVRequest>&, Error*) override { return false; }
    void cancelAllRequestsWithTag(const std::string&) override {}
    // The only call of this fake that reaches the log; cancelling by tag and removing cookies
    // leave no trace.
    void cancelAllRequests() override { m_log->add("cancelAllRequests"); }
    void removeSessionCookies() override {}

private:
    std::shared_ptr<CallLog> m_log;
};

class FakeFolderManager final : public QVListFolderManagerProtocol {
public:
    // Counts the calls and does nothing else; changes of membership and refusals come only from
    // the subjects below, when a test sends them.
    void refreshFolders() override { ++refreshes; }
    Signal<Unit> membershipChangeStarted() const override { return membershipChanges->signal(); }
    Signal<QVRefusedRemoteOperation> refusedChanges() const override { return refusals->signal(); }
    int refreshes = 0;
    std::shared_ptr<platform::reactive::Subject<QVRefusedRemoteOperation>> refusals = platform::reactive::Subject<QVRefusedRemoteOperation>::create();
    std::shared_ptr<platform::reactive::Subject<Unit>> membershipChanges = platform::reactive::Subject<Unit>::create();
};

// Thumbnails by URL; each request answers with the bytes the test gives, on the calling thread.
class FakeThumbnailManager final : public QVThumbnailManagerProtocol {
public:
    Signal<QVCacheObject> thumbnailWithURLForKeyForceUpdate(const URL& url, const std::string& key, bool force) override
    {
        // Recorded before answering, with the force flag, so tests can check which thumbnails were
        // asked for and whether a cached one was to be bypassed. Each URL gets the same three
        // bytes.
        requests.push_back({ url.absoluteString(), key, force });
        return Signal<QVCacheObject>::just(std::make_shared<const platform::foundation::Data>(platform::foundation::Data { 1, 2, 3 }));
    }
    Signal<QVCacheObject> thumbnailWithURLForKey(const URL& url, const std::string& key) override
    {
        // Goes through the other method, so a plain request is listed in `requests` too, with
        // force false.
        return thumbnailWithURLForKeyForceUpdate(url, key, false);
    }
    void removeThumbnailForKey(const std::string&) override {}

    struct Request {
        std::string url;
        std::string key;
        bool force;
    };
    std::vector<Request> requests;
};

// The import and export jobs: each call gets a subject the test drives.
class FakeIOManager final : public QVListKevraIOManagerProtocol {
public:
    explicit FakeIOManager(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}
    using Job = std::shared_ptr<platform::reactive::ReplaySubject<float>>;

    Signal<float> exportKevraAsKvb(const QVKevra& kevra, bool ignoring, const URL& url) override
    {
        // The word "ignoring " appears only when the flag is set: "kvb k1 ignoring /tmp/a" against
        // "kvb k1 /tmp/a". Tests compare these strings as a whole.
        m_log->add("kvb " + *kevra.descriptor()->localID() + " " + (ignoring ? "ignoring " : "") + url.path());
        return add();
    }
    Signal<float> exportKevraAsPortable(const QVKevra& kevra, long platform, const URL& url, bool ignoring) override
    {
        // The platform number comes after the local id, as in "portable k1 2 /tmp/a", with
        // "ignoring " before the path when the flag is set.
        m_log->add("portable " + *kevra.descriptor()->localID() + " " + std::to_string(platform) + " " + (ignoring ? "ignoring " : "")
            + url.path());
        return add();
    }
    Signal<float> createStorageSnapshotForKevra(const QVKevra& kevra, const URL& url) override
    {
        m_log->add("snapshot " + *kevra.descriptor()->localID());
        // The log line for a snapshot has no path, so the target URL is kept here for tests that
        // need it.
        snapshotURLs.push_back(url);
        return add();
    }
    Signal<float> exportProgressSignalForKevra(const QVKevra& kevra) const override
    {
        // Reads only `exports`, which add() does not fill: a job started through this fake shows
        // up as a running export only if the test enters it under the local id.
        auto found = exports.find(*kevra.descriptor()->localID());
        return found == exports.end() ? Signal<float>::empty() : found->second->signal();
    }

    std::vector<Job> jobs;
    // Running exports by local id.
    std::map<std::string, Job> exports;
    std::vector<URL> snapshotURLs;

private:
    Signal<float> add()
    {
        // Jobs are kept in the order of the calls, whatever their kind, so the test drives the
        // last one through jobs.back(). With a replay subject, progress sent before anyone
        // subscribes is not lost.
        jobs.push_back(platform::reactive::ReplaySubject<float>::create());
        return jobs.back()->signal();
    }
    std::shared_ptr<CallLog> m_log;
};

// An open kevra document. It refuses to close while it has unsaved changes; its save answers
// at once unless the test holds it (a document whose editor cannot save never answers).
class FakeKevraDocument final : public platform::ui::Document, public QVKevraDocument {
public:
    explicit FakeKevraDocument(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}
    void saveWithCompletionHandler(std::function<void()> completion) override
    {
        // The save leaves the edited mark alone, so an edited document still refuses to close
        // after its completion ran, unless the test clears the mark. With answersSave false the
        // completion is dropped and cannot be called later.
        m_log->add("save");
        if (answersSave)
            completion();
    }
    void resumeShutdown() override {}
    void abortShutdown() override {}
    // Follows the document's own edited mark, as does isSafeToClose with the opposite answer, so
    // updateChangeCount() drives both and they cannot disagree.
    bool hasUnsavedChanges() const override { return isDocumentEdited(); }
    bool isSafeToClose() const override { return !isDocumentEdited(); }
    bool isSafeToSync() const override { return true; }
    unsigned shutdownAction() const override { return action; }
    void setShutdownAction(unsigned value) override { action = value; }
    std::shared_ptr<QVNetworkSession> networkSession() const override { return nullptr; }

    bool answersSave = true;
    unsigned action = 0;

private:
    std::shared_ptr<CallLog> m_log;
};

// Reports each pair of descriptors as synced, whatever they hold, so the upload guard built on it
// gets no conflict from the comparison.
class NoConflicts final : public QVKevraConflictCheckerProtocol {
public:
    QVKevraOnlineState updatedOnlineStateOfKevraWithLocalDescriptorComparedToRemoteDescriptor(const QVKevraDescriptor&,
        const QVKevraDescriptor&) const override
    {
        return QVKevraOnlineStateSynced;
    }
};

inline std::shared_ptr<QVListThumbnailCache> makeThumbnailCache()
{
    // The cache gets its two conversions from outside: image to PNG bytes, which may yield
    // nothing, and PNG bytes back to an image.
    auto cache = std::make_shared<QVListThumbnailCache>(
        [](const platform::ui::Image& image) -> std::optional<platform::foundation::Data> { return image.pngData(); },
        [](const platform::foundation::Data& bytes) -> std::shared_ptr<platform::ui::Image> {
            auto image = platform::ui::Image::fromPNGData(bytes);
            // Bytes that do not decode give a null image, not an error, so the caller has to
            // expect null.
            return image ? *image : nullptr;
        });
    // Each level has its own memory cache. A test can therefore tell the levels apart, and no
    // image is written to a cache on disk.
    cache->setLevel1Cache(std::make_shared<QVMemoryCache>());
    cache->setLevel2Cache(std::make_shared<QVMemoryCache>());
    return cache;
}

// Counts the background update checks asked for.
class FakeUpdateManager final : public QVUpdateManagerProtocol {
public:
    // The handler is dropped, so a check never reports a result; only the flag is kept, one entry
    // for each call.
    void checkForUpdatesInBackgroundWithHandler(bool inBackground, CheckHandler) override { checks.push_back(inBackground); }
    unsigned state() const override { return 0; }
    const platform::reactive::Property<unsigned>& stateProperty() const override { return m_state; }
    std::vector<bool> checks;

private:
    platform::reactive::Property<unsigned> m_state { 0 };
};

// One factory over the fakes, in the edition `kind` says.
struct FactoryRig {
    testing::support::TempDir storage;
    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    std::shared_ptr<FakeKevraManager> kevraManager = std::make_shared<FakeKevraManager>();
    std::shared_ptr<FakeSyncManager> syncManager = std::make_shared<FakeSyncManager>(log);
    std::shared_ptr<SwitchedConnection> connection = std::make_shared<SwitchedConnection>();
    std::shared_ptr<FakeFolderManager> folderManager = std::make_shared<FakeFolderManager>();
    // The sharing changes' refusals, as the invitation outbox tells them.
    std::shared_ptr<platform::reactive::Subject<QVRefusedRemoteOperation>> sharingRefusals
        = platform::reactive::Subject<QVRefusedRemoteOperation>::create();
    std::shared_ptr<FakeLoginManager> loginManager = std::make_shared<FakeLoginManager>(log);
    std::shared_ptr<FakeNetworkSession> networkSession = std::make_shared<FakeNetworkSession>(log);
    std::shared_ptr<QVKevraStorageUtils> storageUtils;
    std::shared_ptr<QVListThumbnailCache> thumbnailCache = makeThumbnailCache();
    std::shared_ptr<FakeThumbnailManager> thumbnailManager = std::make_shared<FakeThumbnailManager>();
    std::shared_ptr<FakeIOManager> ioManager = std::make_shared<FakeIOManager>(log);
    std::shared_ptr<QVDocumentController> documentController = QVDocumentController::create();
    std::shared_ptr<FakeUpdateManager> updateManager = std::make_shared<FakeUpdateManager>();
    // Read anew each time the guard or the factory asks, so a test may change the edition after
    // the rig is built.
    unsigned kind = 1;
    std::shared_ptr<QVUploadGuard> uploadGuard;
    std::shared_ptr<QVListCommandFactory> factory;

    FactoryRig();
    // The first controller made is the process's shared one: it must not keep the test's documents.
    ~FactoryRig()
    {
        // Works on a copy of the list, since removeDocument changes the controller's own list
        // while the loop runs.
        auto open = documentController->documents();
        for (const auto& document : open)
            documentController->removeDocument(*document);
    }
    // Opens a document for the kevra's local id in the real document controller.
    std::shared_ptr<FakeKevraDocument> openDocument(const std::string& localID, bool edited = false);
};

#include <app/foundation/values/file_manager.h>
#include <testing/foundation/test_storage_locator.h>

inline FactoryRig::FactoryRig()
{
    // Depends on the temporary folder, so it is made here in the body, after the members, and
    // before the factory that takes it.
    storageUtils = QVKevraStorageUtils::create(std::make_shared<TestStorageLocator>(storage.path()), std::make_shared<QVFileManager>());
    // The guard shares the document controller and the library fake with the factory, so both see
    // the same open documents and the same kevras. It has to exist before the factory, which takes
    // it as an argument.
    uploadGuard = std::make_shared<QVUploadGuard>(documentController, std::make_shared<NoConflicts>(), kevraManager, [this] { return kind; });
    // The connection is reported as reachable before the factory is made, so the rig starts
    // online; a test goes offline by sending false.
    connection->reachable->sendNext(true);
    factory = QVListCommandFactory::create(syncManager, connection, kevraManager, folderManager, loginManager, networkSession, storageUtils,
        thumbnailCache, thumbnailManager, ioManager, std::string("0"), uploadGuard, documentController, [this] { return kind; });
}

inline std::shared_ptr<FakeKevraDocument> FactoryRig::openDocument(const std::string& localID, bool edited)
{
    auto document = std::make_shared<FakeKevraDocument>(log);
    // The URL carries the local id, which ties the document to its kevra. It is set before the
    // document is added, so the controller never holds one without a URL.
    document->setFileURL(QVDocumentController::urlForOpeningKevraWithLocalID(localID, QVShowCanvasParams::paramsForOpeningKevraInMode(1)));
    if (edited)
        document->updateChangeCount(platform::ui::DocumentChange::Done);
    documentController->addDocument(document);
    return document;
}

// Every capability answers the status the test chose for it, by name.
class FakeFeatures final : public QVFeaturesProtocol {
public:
    bool isReachable() const override { return true; }
    FeatureStatus canComment() const override { return FeatureStatus::available; }
    FeatureStatus canCreateKevra() const override { return FeatureStatus::available; }
    FeatureStatus canDoLiveKevra() const override { return FeatureStatus::available; }
    FeatureStatus canImportKevra() const override { return FeatureStatus::available; }
    FeatureStatus canImportPPT() const override { return FeatureStatus::available; }
    FeatureStatus canMoveKevraBetweenSyncedAndLocal() const override { return FeatureStatus::available; }
    FeatureStatus canUseAnalytics() const override { return FeatureStatus::available; }
    bool isPublicKevrasDisabled() const override { return false; }
    StatusSignal canDeleteSignalForKevra(const std::shared_ptr<QVKevra>& k) override { return answer("delete", k); }
    StatusSignal canCopySignalForKevra(const std::shared_ptr<QVKevra>& k) override { return answer("copy", k); }
    StatusSignal canAddToFolderSignalForKevra(const std::shared_ptr<QVKevra>& k) override { return answer("addToFolder", k); }
    StatusSignal canSetPrivacySignalForKevra(const std::shared_ptr<QVKevra>& k) override { return answer("privacy", k); }
    StatusSignal canMoveToSyncedSignalForKevra(const std::shared_ptr<QVKevra>& k) override { return answer("moveToSynced", k); }
    StatusSignal canMoveToLocalSignalForKevra(const std::shared_ptr<QVKevra>& k) override { return answer("moveToLocal", k); }
    StatusSignal canRenameSignalForKevra(const std::shared_ptr<QVKevra>& k) override { return answer("rename", k); }
    StatusSignal canEditSignalForKevra(const std::shared_ptr<QVKevra>& k) override { return answer("edit", k); }
    StatusSignal canSaveSignalForKevra(const std::shared_ptr<QVKevra>& k) override { return answer("save", k); }
    StatusSignal canExportSignalForKevra(const std::shared_ptr<QVKevra>& k) override { return answer("export", k); }
    StatusSignal canExportToPDFSignalForKevra(const std::shared_ptr<QVKevra>& k) override { return answer("pdf", k); }
    StatusSignal canEditFolderSignalForFolder(const QVFolder&) override { return StatusSignal::just(FeatureStatus::available); }
    StatusSignal canShareSignalForKevra(const std::shared_ptr<QVKevra>& k) override { return answer("share", k); }
    StatusSignal canStartLiveKevraSignalForKevra(const std::shared_ptr<QVKevra>& k) override { return answer("live", k); }

    // By kevra: its title's last character picks the status of every capability ("…1" disabled).
    StatusSignal answer(const std::string& name, const std::shared_ptr<QVKevra>& kevra)
    {
        // Only the name is noted, one entry for each question, without the kevra it was about.
        asked.push_back(name);
        auto title = kevra->descriptor()->title().value_or("");
        // Only the last character counts: "Title 1" and "Title 11" are disabled, "Title 10" is
        // available. A kevra with an empty title or none is available, and back() is not called on
        // an empty string.
        auto status = StatusSignal::just(title.empty() || title.back() != '1' ? FeatureStatus::available : FeatureStatus::disabled);
        // With `deliver` set, the test decides when the finished answer arrives, which lets it
        // check what is shown while the status is still unknown.
        return deliver ? deliver(status) : status;
    }
    std::vector<std::string> asked;
    // How the answers come when set (later, on a scheduler of the test); at once otherwise.
    std::function<StatusSignal(const StatusSignal&)> deliver;
};

// The warnings of the application's log while `listening`; one logger for the whole process.
class WarningCapture final : public Log::DebugLogger {
public:
    void didLogMessage(const Log::Message& message) override
    {
        // Takes warnings only, not errors or lower levels, and only while a test has switched
        // `listening` on.
        if (listening && message.level == Log::Level::warning)
            messages.push_back(message.text);
    }
    static std::shared_ptr<WarningCapture> shared()
    {
        // The static is initialized once, so the logger is added a single time however often
        // shared() is called. It stays for the life of the process, and so do its messages: a test
        // clears them before it listens and switches `listening` off afterwards.
        static auto capture = [] {
            auto made = std::make_shared<WarningCapture>();
            KevraLog::shared().addLogger(made);
            return made;
        }();
        return capture;
    }
    bool listening = false;
    std::vector<std::string> messages;
};

// The dashboard's collaborators the list controllers need only to exist.
class NoOnboarding final : public QVListOnboardingManagerProtocol {
public:
    const platform::reactive::Property<std::optional<QVOnboardingStatus>>& onboardingStatus() const override { return status; }
    // Starts out empty, so the list sees no onboarding status until a test sets one.
    platform::reactive::Property<std::optional<QVOnboardingStatus>> status;
};

class NoTemplateUpdates final : public QVListTemplateUpdateControllerProtocol {
public:
    const platform::reactive::Property<bool>& isUpdating() const override { return updating; }
    platform::reactive::Property<bool> updating { false };
};

class NoExports final : public QVPortableExportStarting {
public:
    // Ignores the request, so choosing a portable export in a test opens nothing and starts no
    // job.
    void startForWindow(const std::shared_ptr<platform::ui::Window>&, const std::shared_ptr<const QVKevra>&) override {}
};

// Hears every report of the list and of its delete confirmation and keeps none; recorders
// override the reports they check.
class SilentListEvents : public QVListViewControllerEventDelegate, public QVDeleteKevraUIFlowEventDelegate {
public:
    void listViewControllerDidClickEditForKevra(const void*, const QVKevra&) override {}
    void listViewControllerDidClickCommentForKevra(const void*, const QVKevra&) override {}
    void listViewControllerDidClickPresentForKevra(const void*, const QVKevra&) override {}
    void listViewControllerDidClickOpenAnalytics(const void*) override {}
    void listViewControllerDidSelectPresentForKevraFromContextMenu(const void*, const QVKevra&, bool) override {}
    void listViewControllerDidInvokeContextMenuForKevra(const void*, const QVKevra&) override {}
    void listViewControllerDidOpenPrivacyWindowForKevra(const void*, const QVKevra&) override {}
    void listViewControllerDidClosePrivacyWindowForKevra(const void*, const QVKevra&) override {}
    void listViewControllerDidOpenPDFExportWindowForKevra(const void*, const QVKevra&) override {}
    void listViewControllerDidSelectShareViewLinkForKevra(const void*, const QVKevra&) override {}
    void listViewControllerDidOpenCollaboratorsDialogForKevra(const void*, const QVKevra&) override {}
    void listViewControllerDidRenameKevra(const void*, const QVKevra&) override {}
    void listViewControllerDidSelectMakeACopyForKevra(const void*, const QVKevra&) override {}
    void listViewControllerDidOpenAddToFolderDialogForKevra(const void*, const QVKevra&) override {}
    void listViewControllerDidClickOpenOnboardingVideoURL(const void*, const platform::foundation::URL&) override {}
    void deleteKevraUIFlowDidShowDialogForKevra(const void*, const QVKevra&) override {}
    void deleteKevraUIFlowDidConfirmDeletionForKevra(const void*, const QVKevra&) override {}
    void deleteKevraUIFlowDidCancelDeletionForKevra(const void*, const QVKevra&) override {}
};

#include <app/foundation/environment/host.h>
#include <app/sharing/participants_service.h>
#include <platform/foundation/bundle.h>
#include <platform/foundation/user_defaults.h>

// The list view model over a factory rig's fakes, with an English localizer and UTC times.
struct ListViewModelParts {
    std::shared_ptr<QVLocalizer> localizer;
    std::shared_ptr<QVRelativeTimeFormatter> timeFormatter;
    std::shared_ptr<QVListItemConfigurator> configurator;
    std::shared_ptr<QVListViewModel> model;
};

// The rig must outlive the parts, because the factory's blocks refer back to it. `dir` is where
// the defaults file goes, and a test that gives a folder of its own shares no settings with
// others.
inline ListViewModelParts makeListViewModel(FactoryRig& rig, const std::filesystem::path& dir,
    std::shared_ptr<QVListOnboardingManagerProtocol> onboarding, std::shared_ptr<QVFeaturesProtocol> features,
    std::shared_ptr<QVListTemplateUpdateControllerProtocol> templateUpdates, std::shared_ptr<QVURLOpenerProtocol> urlOpener,
    QVListViewModel::KindProvider kind = nullptr)
{
    ListViewModelParts parts;
    parts.localizer = std::make_shared<QVLocalizer>(platform::foundation::UserDefaults::create(dir / "defaults.json"),
        platform::foundation::Bundle::main(), std::vector<std::string> { "en" });
    parts.timeFormatter = std::make_shared<QVRelativeTimeFormatter>(parts.localizer, "UTC");
    auto configurator = QVListItemConfigurator::create(parts.timeFormatter, parts.localizer, rig.thumbnailCache, rig.thumbnailManager, rig.storageUtils);
    parts.configurator = configurator;
    // The participants service runs over the fake session, which refuses each request, so the
    // loopback address is never contacted.
    auto participants = QVParticipantsManager::create(
        QVParticipantsService::create(rig.networkSession, *QVHost::hostWithString("https://127.0.0.1")), rig.connection);
    parts.model = QVListViewModel::create(rig.connection, rig.kevraManager, configurator, rig.factory, participants, std::move(onboarding),
        std::move(features), rig.syncManager, std::move(urlOpener), std::move(templateUpdates), rig.folderManager, rig.ioManager,
        rig.documentController, rig.uploadGuard, rig.updateManager, std::move(kind));
    // The model takes the factory as an argument and the factory takes the model as its delegate,
    // so this link can be closed only once both exist.
    rig.factory->setDelegate(parts.model);
    // Connects the rig's subject for refused sharing changes, so a test can send a refusal there
    // and watch how the model reports it.
    parts.model->addRefusedChanges(rig.sharingRefusals->signal());
    return parts;
}

// Publishes kevras k0 … k(n-1), titled "Title 0" … with a thumbnail each, as the library would.
inline void publishTitledKevras(FactoryRig& rig, int count)
{
    // With a count of 2 this makes k0 "Title 0" and k1 "Title 1"; under FakeFeatures the second
    // has its capabilities disabled. All of them carry the default oid, so they can be told apart
    // by local id but not by oid.
    QVKevraSet kevras;
    for (int i = 0; i < count; ++i)
        kevras.push_back(makeKevra({ .localID = "k" + std::to_string(i), .title = "Title " + std::to_string(i),
            .thumbnailURL = "https://127.0.0.1/t/" + std::to_string(i) + ".png" }));
    // The total is set before the kevras, so whoever reacts to the new set already reads the
    // matching count.
    rig.kevraManager->total.setValue(count);
    rig.kevraManager->kevraSet.setValue(kevras);
    // Runs the work queued on the main queue, so the model has taken in the new set when this
    // returns and tests can check it straight away.
    testing::support::drainMain();
}
