/*
 * Builds the descriptors, kevras and server records that sync tests use, and replaces what a sync
 * manager works with: the operation factories, the operations and the kevra library. The manager
 * asks the factory for an operation, the factory keeps a pointer to it, and the test finds it
 * there and ends it by hand. The library double turns the changes asked of it into text lines in
 * call order. Test threads and queue threads both reach these objects, so the shared lists sit
 * behind mutexes and the operation's flags are atomic. One logger, registered once per process,
 * captures diagnostic records between start and stop.
 */
#pragma once

#include <app/sync/sync_manager.h>

#include <app/foundation/diagnostics/diagnostic_log.h>
#include <app/foundation/values/unique_string.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

using platform::foundation::PropertyValue;

// One storage id per local id, made by the library's own namer: as long as real ones, so none
// lives inside the string object and a reference to a gone copy shows.
inline const std::string& storageIDForLocalID(const std::string& localID)
{
    // Function statics make the mapping last for the whole process, so a descriptor and a later
    // folder lookup for the same local id agree. Map nodes do not move on insertion, so the
    // returned reference stays good after the lock is released and more ids are added.
    static std::mutex lock;
    static std::map<std::string, std::string> ids;
    std::lock_guard guard(lock);
    // An existing entry is left alone and the namer runs for a first request alone: asking for "a"
    // twice gives the same id.
    auto [it, added] = ids.try_emplace(localID);
    if (added)
        it->second = QVUniqueString::uniqueString();
    return it->second;
}

// Without an oid the key is left out of the dictionary altogether, which is how the tests describe
// a kevra that has no server id yet.
inline QVKevraDescriptor makeDescriptor(const std::string& localID, std::optional<std::string> oid, std::int32_t version = 3)
{
    platform::foundation::PropertyDictionary fields { { "localID", PropertyValue(localID) }, { "ownerUserID", PropertyValue(42) },
        { "currentVersion", PropertyValue(version) }, { "xmlSchemaVersion", PropertyValue("0") }, { "storageID", PropertyValue(storageIDForLocalID(localID)) },
        { "title", PropertyValue("Title " + localID) } };
    if (oid)
        fields.emplace("oid", PropertyValue(*oid));
    auto made = QVKevraDescriptor::modelWithDictionary(fields);
    // ASSERT_TRUE cannot be used in a function that returns a value, so the failure is recorded
    // with the model's own error text.
    EXPECT_TRUE(made) << made.error().description();
    return *made;
}

inline std::shared_ptr<const QVKevra> makeKevra(const QVKevraDescriptor& descriptor, unsigned onlineState = 0)
{
    auto kevra = QVKevra::create();
    kevra->setDescriptor(descriptor);
    kevra->setOnlineState(onlineState);
    return kevra;
}

inline QVRemoteKevraMeta makeMeta(const std::string& oid)
{
    Json::Value json(Json::objectValue);
    json["id"] = oid;
    json["owner_id"] = 1;
    json["public"] = true;
    json["showcase_prohibited"] = false;
    json["copyright"] = 0;
    json["schema_version"] = "0";
    auto meta = QVRemoteKevraMeta::modelFromJSONDictionary(json);
    EXPECT_TRUE(meta) << meta.error().description();
    return *meta;
}

// Waits, without sleeping, for work on the queue's threads.
inline bool eventually(const std::function<bool()>& done)
{
    // The steady clock is not moved by changes to the wall clock. The condition is tested before
    // the deadline, so one that already holds returns true at once. It is called over and over on
    // the caller's thread, so a condition with side effects must bear being repeated.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// An operation whose stages the test drives: it starts at stage 0 and waits to be ended;
// cancelled while executing, it winds down as a real one does.
class ScriptedOperation final : public QVSyncOperation {
public:
    ScriptedOperation(QVSyncOperationKind kind, QVKevraDescriptor descriptor, std::optional<QVRemoteKevraMeta> meta)
        : QVSyncOperation(std::move(descriptor), std::move(meta))
        , m_kind(kind)
    {
    }

    QVSyncOperationKind kind() const override { return m_kind; }
    // The two members have different types, so one branch is cast to the common base to give the
    // conditional expression a single type.
    const QVStageState& stageState() const override { return m_kind == kQVSyncOperationKindDownload ? static_cast<const QVStageState&>(m_download) : m_upload; }

    // The base class goes first, because windDownIfCancelled() returns early unless isCancelled()
    // is already true. An operation that is not executing yet is left alone here; run() looks
    // again when its turn comes.
    void cancel() override
    {
        QVSyncOperation::cancel();
        windDownIfCancelled();
    }
    void succeed()
    {
        // finishedState() reports m_outcome, so it is set before done() ends the operation.
        m_outcome = kQVSyncOperationStateFinished;
        enterStage(m_kind == kQVSyncOperationKindDownload ? std::int64_t(QVDownloadStageFinished) : std::int64_t(QVUploadStageFinished));
        done();
    }
    void fail(Error error)
    {
        m_outcome = kQVSyncOperationStateFailed;
        // The error is stored before the error stage is entered, so whoever reacts to that stage
        // can already read it.
        setError(error);
        enterStage(kQVSyncStageError);
        enterStage(kQVSyncStageFailed);
        done();
    }
    void stage(std::int64_t value, float fraction = 0)
    {
        enterStage(value);
        // With the default of 0 the stage is entered and no progress is set.
        if (fraction > 0)
            setStageProgress(fraction);
    }
    void publish(const QVMediaEntityUpdate& update) { sendMediaEntityUpdate(update); }

    // Set on the queue's thread once the start stage has been entered. Tests poll it before they
    // end the operation, so that the start stage cannot come after the final one.
    std::atomic<bool> ran { false };
    // A canceller on another thread may end the operation while its stages still run.
    std::atomic<bool> inRun { false };
    // The delegate's answer at the moment of winding down. It stays empty when the operation was
    // never wound down or its delegate was gone.
    std::optional<bool> hadSuccessor;

protected:
    unsigned finishedState() const override { return m_outcome; }
    void run() override
    {
        // Raised before ran and lowered last. A thread that reads ran as true and then inRun as
        // false therefore knows that run() has passed its stages.
        inRun = true;
        enterStage(kQVSyncStageStart);
        ran = true;
        // If not cancelled, run() returns with the operation still executing, and it stays so
        // until succeed(), fail() or cancel().
        windDownIfCancelled(); // cancelled while it was starting
        inRun = false;
    }
    void windDownIfCancelled()
    {
        std::lock_guard g(m_windDown);
        // Both cancel() and run() come here, possibly at once from two threads. The lock and the
        // flag let one of them do the work; the other finds the operation wound down and leaves.
        if (!isCancelled() || !isExecuting() || isFinished() || m_woundDown)
            return;
        m_woundDown = true;
        // Asked before done(), so the answer describes the time when the cancelled operation has
        // not ended yet.
        if (auto d = delegate().lock())
            hadSuccessor = d->syncOperationHasSuccessorAfterCancellation(*this);
        enterStage(kQVSyncStageCancelled);
        done();
    }
    QVStageState& mutableStageState() override { return m_stateFor(); }

private:
    QVStageState& m_stateFor() { return m_kind == kQVSyncOperationKindDownload ? static_cast<QVStageState&>(m_download) : m_upload; }
    QVSyncOperationKind m_kind;
    QVDownloadState m_download;
    QVUploadState m_upload;
    std::atomic<unsigned> m_outcome { kQVSyncOperationStateFinished };
    // Recursive because the delegate, the stage change and done() are called with it held: a
    // cancel() that comes back on the same thread must get through to the m_woundDown check, not
    // deadlock.
    std::recursive_mutex m_windDown;
    bool m_woundDown = false;
};

class ScriptedFactory final : public QVDownloadOperationFactory, public QVUploadOperationFactory {
public:
    std::shared_ptr<QVSyncOperation> downloadOperationForKevraDescriptorRemoteKevraMeta(const QVKevraDescriptor& descriptor,
        const QVRemoteKevraMeta& meta) override
    {
        return made(std::make_shared<ScriptedOperation>(kQVSyncOperationKindDownload, descriptor, meta));
    }
    std::shared_ptr<QVSyncOperation> uploadOperationForKevraDescriptorRemoteKevraMetaForced(const QVKevraDescriptor& descriptor,
        const std::optional<QVRemoteKevraMeta>& meta, bool forced) override
    {
        {
            // The lock has a scope of its own because made() takes the same mutex, which is not
            // recursive; holding it across that call would deadlock.
            std::lock_guard g(lock);
            forcedFlags.push_back(forced);
        }
        return made(std::make_shared<ScriptedOperation>(kQVSyncOperationKindUpload, descriptor, meta));
    }
    // Returns a copy, so a test can end operations while looping over it. Ending one may make the
    // manager ask for another, and made() would then need the lock and change the list.
    std::vector<std::shared_ptr<ScriptedOperation>> operations()
    {
        std::lock_guard g(lock);
        return m_made;
    }
    std::shared_ptr<ScriptedOperation> last()
    {
        std::lock_guard g(lock);
        return m_made.empty() ? nullptr : m_made.back();
    }
    std::mutex lock;
    // One entry per upload, in the order they were made; downloads add nothing.
    std::vector<bool> forcedFlags;

private:
    // Downloads and uploads go into the same list, so its order is the order in which the manager
    // asked for them.
    std::shared_ptr<ScriptedOperation> made(std::shared_ptr<ScriptedOperation> operation)
    {
        std::lock_guard g(lock);
        m_made.push_back(operation);
        return operation;
    }
    std::vector<std::shared_ptr<ScriptedOperation>> m_made;
};

// Stands in for the presentation manager: records every change asked of it and publishes
// the set of kevras the test gives it.
class FakeKevraManager final : public QVSyncKevraManager {
public:
    void setSyncStateForKevraWithLocalID(unsigned state, const std::string& localID) override { note("syncState", state, localID); }
    void setOnlineStateForKevraWithLocalID(unsigned state, const std::string& localID) override { note("onlineState", state, localID); }
    void setLastSyncResultForKevraWithLocalID(unsigned result, const std::string& localID) override { note("lastSyncResult", result, localID); }
    void setLocalStateForKevraWithLocalID(unsigned state, const std::string& localID) override { note("localState", state, localID); }
    // The descriptor is recorded and not applied: byLocalID keeps the kevra it was given. A test
    // that wants the library to hold something newer calls add() again.
    void setDescriptorForKevraWithLocalID(const QVKevraDescriptor& descriptor, const std::string& localID) override
    {
        std::lock_guard g(lock);
        descriptors.emplace_back(localID, descriptor);
        calls.push_back("descriptor " + localID);
    }
    void updateDescriptorBySettingFieldsFromDescriptorForKevraWithLocalID(const std::vector<std::string>& fields,
        const QVKevraDescriptor& descriptor, const std::string& localID) override
    {
        std::lock_guard g(lock);
        updatedFields = fields;
        descriptors.emplace_back(localID, descriptor);
        calls.push_back("update " + localID);
    }
    std::map<std::string, QVRemoteKevraMeta> remoteKevraMetas() override
    {
        std::lock_guard g(lock);
        return metas;
    }
    void updateRemoteKevraMeta(const QVRemoteKevraMeta& meta) override
    {
        std::lock_guard g(lock);
        metas.insert_or_assign(meta.oid().value_or(""), meta);
        calls.push_back("meta " + meta.oid().value_or(""));
    }
    void removeRemoteKevraMetaForOID(const std::string& oid) override
    {
        std::lock_guard g(lock);
        metas.erase(oid);
        calls.push_back("removeMeta " + oid);
    }
    // Gives nullptr for a local id that was never added.
    KevraPtr kevraForLocalID(const std::string& localID) override
    {
        std::lock_guard g(lock);
        auto found = byLocalID.find(localID);
        return found == byLocalID.end() ? nullptr : found->second;
    }
    // Sends what a test puts into published. Neither add() nor the recorded setters publish
    // anything, so a test decides when the library is seen to change.
    platform::reactive::Signal<std::vector<KevraPtr>> kevras() override { return published.signal(); }
    // The callbacks are kept and not called, so the test chooses when the copy ends and whether it
    // succeeds. A second request would replace the first one's callbacks.
    void duplicateKevraCompletion(const KevraPtr& kevra, std::function<void(const KevraPtr&)> completion,
        std::function<void(const Error&)> failure) override
    {
        std::lock_guard g(lock);
        duplicated = kevra;
        duplicateCompletion = std::move(completion);
        duplicateFailure = std::move(failure);
    }

    // Passing false for withMeta gives a kevra that has a server id but is missing from the remote
    // list.
    void add(const KevraPtr& kevra, bool withMeta = true)
    {
        std::lock_guard g(lock);
        byLocalID[*kevra->descriptor()->localID()] = kevra;
        // A second add() replaces the kevra above, while emplace keeps the server record that is
        // already there.
        if (withMeta && kevra->descriptor()->oid())
            metas.emplace(*kevra->descriptor()->oid(), makeMeta(*kevra->descriptor()->oid()));
    }
    // Picks lines by their ending and cuts off the id and the space before it. For "a", the 13
    // characters of "syncState=1 a" are cut to 13 - 1 - 1 = 11, which leaves "syncState=1".
    std::vector<std::string> callsFor(const std::string& localID)
    {
        std::lock_guard g(lock);
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c.size() > localID.size() && c.compare(c.size() - localID.size(), localID.size(), localID) == 0)
                out.push_back(c.substr(0, c.size() - localID.size() - 1));
        return out;
    }

    std::mutex lock;
    std::vector<std::string> calls;
    std::map<std::string, QVRemoteKevraMeta> metas;
    std::map<std::string, KevraPtr> byLocalID;
    std::vector<std::pair<std::string, QVKevraDescriptor>> descriptors;
    std::vector<std::string> updatedFields;
    KevraPtr duplicated;
    std::function<void(const KevraPtr&)> duplicateCompletion;
    std::function<void(const Error&)> duplicateFailure;
    platform::reactive::Property<std::vector<KevraPtr>> published;

private:
    void note(const char* what, unsigned value, const std::string& localID)
    {
        std::lock_guard g(lock);
        calls.push_back(std::string(what) + "=" + std::to_string(value) + " " + localID);
    }
};

// Lines noted from any thread, read back in order.
class LineRecorder {
public:
    std::vector<std::string> lines()
    {
        std::lock_guard g(m_lineLock);
        return m_lines;
    }

protected:
    // Protected, so lines come from a derived class, while lines() hands anyone a copy taken under
    // the lock.
    void note(std::string line)
    {
        std::lock_guard g(m_lineLock);
        m_lines.push_back(std::move(line));
    }

private:
    std::mutex m_lineLock;
    std::vector<std::string> m_lines;
};

// Error records of the process's diagnostic log while one of these lives.
class DiagnosticCapture final : public Log::DebugLogger {
public:
    void didLogMessage(const Log::Message& message) override
    {
        std::lock_guard g(m_lock);
        if (m_listening)
            m_messages.push_back(message);
    }
    std::vector<Log::Message> messages()
    {
        std::lock_guard g(m_lock);
        return m_messages;
    }
    // Clearing here means a test sees the records of its own run and none left by the test before
    // it.
    void start()
    {
        std::lock_guard g(m_lock);
        m_listening = true;
        m_messages.clear();
    }
    // What was captured stays readable until the next start().
    void stop()
    {
        std::lock_guard g(m_lock);
        m_listening = false;
    }
    // The log keeps its loggers: one of these serves the whole test program.
    static std::shared_ptr<DiagnosticCapture> shared()
    {
        // The initialiser of a function static runs once even when threads race for it, so the
        // logger is registered a single time however often shared() is called.
        static auto capture = [] {
            auto made = std::make_shared<DiagnosticCapture>();
            KevraLog::shared().addLogger(made);
            return made;
        }();
        return capture;
    }

private:
    std::mutex m_lock;
    bool m_listening = false;
    std::vector<Log::Message> m_messages;
};
