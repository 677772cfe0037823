#include <app/library/remote_operation_stage.h>

#include <app/foundation/net/service_utils.h>
#include <app/foundation/values/json_writer.h>

#include <platform/base/assert.h>
#include <platform/base/log_sink.h>
#include <platform/foundation/errors.h>
#include <platform/foundation/files.h>
#include <platform/foundation/property_list.h>
#include <platform/net/http_types.h>

#include <atomic>
#include <mutex>

using platform::reactive::Signal;
namespace pf = platform::foundation;
using platform::base::LogLevel;
using platform::base::logMessage;

namespace {

constexpr const char* kStagedDeletesFileName = "staged_deletes.plist";
constexpr const char* kStagedRenamesFileName = "staged_renames.plist";
constexpr const char* kPendingSuffix = ".pending";

// Server id to the descriptor's JSON text, the form "descriptor.json" keeps.
PropertyDictionary fileForm(const std::map<std::string, QVKevraDescriptor>& staged)
{
    PropertyDictionary form;
    for (const auto& [oid, descriptor] : staged) {
        auto json = descriptor.JSONDictionary();
        auto text = json ? qv_dataWithJSONObject(*json) : Expected<std::string>(json.error());
        if (!text) {
            logMessage(LogLevel::Error, "couldn't serialize staged operation for " + oid + ": " + text.error().description());
            continue;
        }
        form.emplace(oid, std::move(*text));
    }
    return form;
}

// Keeps a file that does not read back beside the outbox, for whoever wants to look: the
// outbox must neither fail for ever on it nor overwrite what could still be recovered.
void setAside(const std::filesystem::path& path)
{
    // Beside the copies kept before: each may hold operations the others do not.
    auto aside = path;
    aside += ".corrupt";
    auto kept = pf::moveItemToFreeName(path, aside);
    if (kept)
        logMessage(
            LogLevel::Warning, "staged operations file " + path.string() + " is damaged; kept as " + kept->string());
    else
        logMessage(LogLevel::Error, "staged operations file " + path.string() + " is damaged and cannot be kept aside: " + kept.error().description());
}

bool writeForm(const PropertyDictionary& form, const URL& file)
{
    auto path = file.filePath();
    return path && pf::writePropertyList(PropertyValue(form), *path);
}

// The copy of a file with damaged entries, made once per damage: a file whose rewrite did not
// land is read again at every start, and holds then what the newest copy holds. False when no
// copy holds the file as it is.
bool keepDamagedCopy(const std::filesystem::path& path)
{
    auto bytes = pf::readFile(path);
    if (!bytes) {
        logMessage(LogLevel::Error, "staged operations file " + path.string() + " is damaged and cannot be kept aside: " + bytes.error().description());
        return false;
    }
    auto aside = path;
    aside += ".corrupt";
    std::optional<std::filesystem::path> newest;
    for (unsigned n = 1;; ++n) {
        auto candidate = aside;
        if (n > 1)
            candidate += "." + std::to_string(n);
        if (!pf::fileExists(candidate))
            break;
        newest = candidate;
    }
    if (newest && pf::readFile(*newest).valueOr({}) == *bytes)
        return true;
    auto kept = pf::copyItemToFreeName(path, aside);
    if (!kept) {
        logMessage(LogLevel::Error, "staged operations file " + path.string() + " is damaged and cannot be kept aside: " + kept.error().description());
        return false;
    }
    logMessage(LogLevel::Warning, "staged operations file " + path.string() + " is damaged; kept as " + kept->string());
    return true;
}

// A missing file is an empty outbox. An entry that does not read back is logged and left out,
// so one damaged entry does not cost the others; a file read whole that does not parse is
// moved aside rather than taken for an empty one and overwritten. A file that could not be
// read (no permission, no descriptor left, an I/O error) is not damaged: it stays as it is,
// `unread` says so, and it is read again before anything is written over it.
// The property list a file holds: none for a missing file, for one that could not be read
// (`failure` then says why) and for one moved aside as damaged.
std::optional<PropertyValue> readPropertyListFile(const URL& file, std::string& failure)
{
    failure.clear();
    auto path = file.filePath();
    if (!path)
        return std::nullopt;
    auto bytes = pf::readFile(*path);
    if (!bytes) {
        if (!bytes.error().matches(pf::kFileErrorDomain, pf::kFileErrorNoSuchFile))
            failure = bytes.error().description();
        return std::nullopt;
    }
    auto parsed = pf::parsePropertyList(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!parsed || !parsed->dictionary()) {
        logMessage(LogLevel::Warning, "couldn't read staged operations from " + file.absoluteString()
                + (parsed ? std::string(": not a dictionary") : ": " + parsed.error().description()));
        setAside(*path);
        return std::nullopt;
    }
    return std::move(*parsed);
}

// The operations of a file form; `damaged` tells that an entry did not read back.
std::map<std::string, QVKevraDescriptor> operationsOf(const PropertyDictionary& dictionary, const URL& file, bool& damaged)
{
    std::map<std::string, QVKevraDescriptor> staged;
    for (const auto& [oid, value] : dictionary) {
        const std::string* text = value.string();
        auto json = text ? qv_JSONObjectWithData(*text) : Expected<Json::Value>(Error(QVJSONErrorDomain, QVJSONErrorUnparsable));
        auto descriptor = json ? QVKevraDescriptor::modelFromJSONDictionary(*json) : Expected<QVKevraDescriptor>(json.error());
        if (oid.empty() || !descriptor || descriptor->oid() != oid) {
            logMessage(LogLevel::Warning, "couldn't read staged operation for " + oid + " from " + file.absoluteString());
            damaged = true;
            continue;
        }
        staged.emplace(oid, std::move(*descriptor));
    }
    return staged;
}

std::map<std::string, QVKevraDescriptor> readStaged(const URL& file, std::optional<PropertyDictionary>& written, bool& unread, std::string& failure)
{
    std::map<std::string, QVKevraDescriptor> staged;
    written.reset();
    auto read = readPropertyListFile(file, failure);
    unread = !failure.empty();
    if (!read)
        return staged;
    const PropertyDictionary* dictionary = read->dictionary();
    auto path = file.filePath();
    bool damaged = false;
    staged = operationsOf(*dictionary, file, damaged);
    if (!damaged) {
        written = *dictionary;
        return staged;
    }
    // Kept as it was, then written without the damaged entries at once: with nothing staged
    // no save may come, and each outbox made meanwhile would find the same damage again.
    if (!keepDamagedCopy(*path))
        return staged;
    PropertyDictionary readable;
    for (const auto& [oid, value] : *dictionary)
        if (staged.count(oid))
            readable.emplace(oid, value);
    if (writeForm(readable, file))
        written = std::move(readable);
    else
        logMessage(LogLevel::Warning, "couldn't write " + file.absoluteString() + " without its damaged entries");
    return staged;
}

// The files stay where the user's folder was when the outbox was made.
URL stageFileURL(const QVPathLocatorProtocol& locator, const char* name)
{
    auto folder = locator.remoteOperationStageFolderURLForCurrentUser();
    KEVRA_ASSERT(folder.has_value(), "pathLocator.remoteOperationStageFolderURLForCurrentUser");
    return folder->appendingPathComponent(name);
}

constexpr const char* kPendingOperationsKey = "operations";
constexpr const char* kPendingDecidedKey = "decided";

// The pending file's form: the operations in the outbox file's own form and the decided ids.
PropertyValue pendingForm(const PropertyDictionary& operations, const std::set<std::string>& decided)
{
    PropertyArray ids;
    for (const auto& oid : decided)
        ids.emplace_back(oid);
    PropertyDictionary form;
    form.emplace(kPendingOperationsKey, PropertyValue(operations));
    form.emplace(kPendingDecidedKey, PropertyValue(std::move(ids)));
    return PropertyValue(std::move(form));
}

// A file already holding this form is left alone: a rewrite could only fail and cost it.
bool writeFormIfChanged(const PropertyDictionary& form, const URL& file, std::optional<PropertyDictionary>& written)
{
    if (written && *written == form)
        return true;
    if (!writeForm(form, file))
        return false;
    written = form;
    return true;
}

// What the next start makes of a file holding `base` with a pending file holding `pending`
// beside it: the pending file's operations win, and its decided ids leave the file's.
PropertyDictionary mergedForm(PropertyDictionary base, const PropertyValue& pending)
{
    const auto* form = pending.dictionary();
    const auto* operations
        = form && form->count(kPendingOperationsKey) ? form->at(kPendingOperationsKey).dictionary() : nullptr;
    const auto* decided = form && form->count(kPendingDecidedKey) ? form->at(kPendingDecidedKey).array() : nullptr;
    if (decided)
        for (const auto& oid : *decided)
            if (const auto* text = oid.string())
                base.erase(*text);
    if (operations)
        for (const auto& [oid, value] : *operations)
            base.insert_or_assign(oid, value);
    return base;
}

// The HTTP status the service answered with, wherever in the error's chain its response is kept.
std::optional<long> statusOf(const Error& error)
{
    std::shared_ptr<const Error> cause;
    const Error* current = &error;
    for (int depth = 0; current && depth < 8; ++depth) {
        for (const char* key : { kQVServiceErrorUserInfoResponseKey, kQVRequestErrorResponseKey }) {
            const auto* value = current->value(key);
            const auto* any = value ? std::get_if<std::any>(value) : nullptr;
            if (const auto* response = any ? std::any_cast<platform::net::HTTPResponse>(any) : nullptr)
                return response->statusCode;
            if (const auto* held = any ? std::any_cast<QVHTTPResponse>(any) : nullptr; held && *held)
                return (*held)->statusCode;
        }
        cause = current->underlyingError();
        current = cause.get();
    }
    return std::nullopt;
}

const char* kindOf(bool deletes) { return deletes ? "delete" : "rename"; }

} // namespace

// The first failure of a commit that leaves its operation staged.
struct QVRemoteOperationStage::CommitFailure {
    std::mutex lock;
    std::optional<Error> first;
    void note(const Error& error)
    {
        std::lock_guard guard(lock);
        if (!first)
            first = error;
    }
    std::optional<Error> taken()
    {
        std::lock_guard guard(lock);
        return first;
    }
};

bool QVRemoteOperationStage::isPermanentRefusal(const Error& error, bool deleting)
{
    auto status = statusOf(error);
    if (!status)
        return false;
    return *status == 403 || *status == 410 || *status == 422 || (*status == 404 && !deleting);
}

std::shared_ptr<QVRemoteOperationStage> QVRemoteOperationStage::operationStageWithPathLocator(std::shared_ptr<QVPathLocatorProtocol> pathLocator,
    std::shared_ptr<QVFileManager> fileManager)
{
    KEVRA_ASSERT(pathLocator, "aPathLocator");
    KEVRA_ASSERT(fileManager, "aFileManager");
    std::shared_ptr<QVRemoteOperationStage> stage(new QVRemoteOperationStage(std::move(pathLocator), std::move(fileManager)));
    std::weak_ptr<QVRemoteOperationStage> weak = stage;
    stage->m_commitCommand = CommitCommand::create([weak](const std::monostate&) {
        auto self = weak.lock();
        return self ? self->commit() : Signal<std::monostate>::empty();
    });
    return stage;
}

QVRemoteOperationStage::QVRemoteOperationStage(std::shared_ptr<QVPathLocatorProtocol> pathLocator, std::shared_ptr<QVFileManager> fileManager)
    : m_pathLocator(std::move(pathLocator))
    , m_fileManager(std::move(fileManager))
    , m_stagedDeletesFileURL(stageFileURL(*m_pathLocator, kStagedDeletesFileName))
    , m_stagedRenamesFileURL(stageFileURL(*m_pathLocator, kStagedRenamesFileName))
    , m_deletesFile(m_stagedDeletesFileURL, stageFileURL(*m_pathLocator, (std::string(kStagedDeletesFileName) + kPendingSuffix).c_str()))
    , m_renamesFile(m_stagedRenamesFileURL, stageFileURL(*m_pathLocator, (std::string(kStagedRenamesFileName) + kPendingSuffix).c_str()))
{
    load(true);
    load(false);
    // Files written by hand or by an older build may name one kevra in both; the delete wins.
    for (const auto& [oid, descriptor] : m_stagedDeletes)
        m_stagedRenames.erase(oid);
}

void QVRemoteOperationStage::load(bool deletes)
{
    auto& file = fileOf(deletes);
    auto& staged = stagedOf(deletes);
    staged = readStaged(file.url, file.written, file.unread, file.readFailure);
    if (file.unread)
        logMessage(LogLevel::Error, "couldn't read staged operations from " + file.url.absoluteString() + ": " + file.readFailure);
    std::string failure;
    auto pending = readPropertyListFile(file.pendingURL, failure);
    if (!failure.empty()) {
        logMessage(LogLevel::Error, "couldn't read staged operations from " + file.pendingURL.absoluteString() + ": " + failure);
        // It may hold what is newer than the file: nothing is written before it is read again.
        file.pendingPresent = true;
        file.pendingUnread = true;
        return;
    }
    if (!pending)
        return;
    // What went beside the file is newer than anything the file holds for the same kevras.
    file.pendingPresent = true;
    file.pendingWritten = *pending;
    takePendingIn(deletes, *pending);
    // Taken in whole: the file gets what is staged now and the pending file goes.
    if (!file.unread)
        save(deletes);
}

void QVRemoteOperationStage::takePendingIn(bool deletes, const PropertyValue& pending)
{
    auto& file = fileOf(deletes);
    auto& staged = stagedOf(deletes);
    const auto* form = pending.dictionary();
    const auto* operations = form->count(kPendingOperationsKey) ? form->at(kPendingOperationsKey).dictionary() : nullptr;
    const auto* decided = form->count(kPendingDecidedKey) ? form->at(kPendingDecidedKey).array() : nullptr;
    std::set<std::string> ids;
    if (decided)
        for (const auto& oid : *decided)
            if (const auto* text = oid.string())
                ids.insert(*text);
    bool damaged = false;
    auto newer = operations ? operationsOf(*operations, file.pendingURL, damaged) : Staged();
    for (auto& [oid, descriptor] : newer)
        ids.insert(oid);
    // What this outbox decided since it was made is newer still.
    for (const auto& oid : ids)
        if (!file.decided.count(oid))
            staged.erase(oid);
    for (auto& [oid, descriptor] : newer)
        if (!file.decided.count(oid)) {
            if (deletes)
                m_stagedRenames.erase(oid);
            if (deletes || !m_stagedDeletes.count(oid))
                staged.insert_or_assign(oid, std::move(descriptor));
        }
    file.decided.insert(ids.begin(), ids.end());
}

bool QVRemoteOperationStage::takeInPendingIfUnread(bool deletes)
{
    return m_lock.withLock([&] {
        auto& file = fileOf(deletes);
        if (!file.pendingUnread)
            return true;
        std::string failure;
        auto read = readPropertyListFile(file.pendingURL, failure);
        if (failure.empty()) {
            file.pendingUnread = false;
            file.pendingPresent = read.has_value();
            if (read) {
                logMessage(LogLevel::Info,
                    "staged operations from " + file.pendingURL.absoluteString() + " could be read again");
                file.pendingWritten = *read;
                takePendingIn(deletes, *read);
            }
            return true;
        }
        // Left in place it would pass at the next start for newer than all written from now on.
        auto path = file.pendingURL.filePath();
        auto aside = *path;
        aside += ".unread";
        auto kept = pf::moveItemToFreeName(*path, aside);
        if (!kept) {
            logMessage(LogLevel::Error,
                "couldn't move " + file.pendingURL.absoluteString() + " aside: " + kept.error().description());
            return false;
        }
        logMessage(LogLevel::Warning,
            "staged operations file " + file.pendingURL.absoluteString() + " cannot be read (" + failure + "); kept as "
                + kept->string());
        file.pendingUnread = false;
        file.pendingPresent = false;
        file.pendingWritten.reset();
        return true;
    });
}

bool QVRemoteOperationStage::writePending(StageFile& file, const PropertyValue& pending)
{
    auto path = file.pendingURL.filePath();
    if (!path || !pf::writePropertyList(pending, *path)) {
        logMessage(LogLevel::Error, "couldn't save staged operations to " + file.pendingURL.absoluteString());
        return false;
    }
    file.pendingPresent = true;
    file.pendingWritten = pending;
    return true;
}

bool QVRemoteOperationStage::removePending(StageFile& file)
{
    auto path = file.pendingURL.filePath();
    auto removed = path ? pf::removeItem(*path) : Expected<void>();
    if (!removed) {
        // Still there, so still taken as newer at the next start: kept in step until it goes.
        logMessage(LogLevel::Error,
            "couldn't remove " + file.pendingURL.absoluteString() + ": " + removed.error().description());
        return false;
    }
    file.pendingPresent = false;
    file.pendingWritten.reset();
    return true;
}

bool QVRemoteOperationStage::readAgainIfUnread(bool deletes)
{
    return m_lock.withLock([&] {
        auto& file = fileOf(deletes);
        if (!file.unread)
            return true;
        auto previous = file.readFailure;
        auto read = readStaged(file.url, file.written, file.unread, file.readFailure);
        if (file.unread) {
            if (file.readFailure != previous)
                logMessage(LogLevel::Error, "couldn't read staged operations from " + file.url.absoluteString() + ": " + file.readFailure);
            return false;
        }
        logMessage(LogLevel::Info, "staged operations from " + file.url.absoluteString() + " could be read again");
        // What was staged or sent since is newer than anything the file holds for the same kevra.
        for (auto& [oid, descriptor] : read)
            if (!file.decided.count(oid) && !m_stagedDeletes.count(oid) && !m_stagedRenames.count(oid))
                stagedOf(deletes).emplace(oid, std::move(descriptor));
        return true;
    });
}

bool QVRemoteOperationStage::save(bool deletes)
{
    return m_lock.withLock([&] {
        auto& file = fileOf(deletes);
        bool readable = readAgainIfUnread(deletes);
        // A pending file that could not be read is taken as newer than whatever is written now.
        if (!takeInPendingIfUnread(deletes))
            return false;
        auto form = fileForm(stagedOf(deletes));
        // The pending form overrides all the file holds: what this outbox knows better than an
        // unread file, and every entry of a file it has read.
        auto decided = file.decided;
        if (file.written)
            for (const auto& [oid, value] : *file.written)
                decided.insert(oid);
        auto pending = pendingForm(form, decided);
        if (readable) {
            // The next start takes the pending file as newer than the file: before the file moves
            // on, the pending file must say what the file is about to say, before the write and
            // after. When it takes no write both stay as they are, older but in step.
            bool agrees = file.pendingWritten && file.written && mergedForm(*file.written, *file.pendingWritten) == form
                && mergedForm(form, *file.pendingWritten) == form;
            if (file.pendingPresent && !agrees && !writePending(file, pending))
                return false;
            if (writeFormIfChanged(form, file.url, file.written)) {
                if (file.pendingPresent)
                    removePending(file);
                file.decided.clear();
                return true;
            }
        }
        // The file keeps what it holds, whether it cannot be read or takes no write (a folder put
        // in its place, its rights taken): what is staged now goes beside it, read at the next start.
        if (file.pendingPresent && file.pendingWritten && *file.pendingWritten == pending)
            return true;
        bool wasPresent = file.pendingPresent;
        if (!writePending(file, pending))
            return false;
        if (!wasPresent)
            logMessage(LogLevel::Warning,
                "staged operations are kept in " + file.pendingURL.absoluteString() + " until "
                    + file.url.absoluteString()
                    + (readable ? " can be written" : " can be read (" + file.readFailure + ")"));
        return true;
    });
}

void QVRemoteOperationStage::stageRemoteDeleteWithDescriptor(const QVKevraDescriptor& descriptor)
{
    KEVRA_ASSERT(descriptor.oid() && !descriptor.oid()->empty(), "aDescriptor.oid.length > 0");
    m_lock.withLock([&] {
        noteDisplaced(descriptor, true);
        m_stagedDeletes.insert_or_assign(*descriptor.oid(), descriptor);
        m_stagedRenames.erase(*descriptor.oid());
        m_deletesFile.decided.insert(*descriptor.oid());
        m_renamesFile.decided.insert(*descriptor.oid());
        saveStagedOperations();
    });
}

void QVRemoteOperationStage::stageRemoteRenameWithDescriptor(const QVKevraDescriptor& descriptor)
{
    KEVRA_ASSERT(descriptor.oid() && !descriptor.oid()->empty(), "aDescriptor.oid.length > 0");
    m_lock.withLock([&] {
        // The newest operation wins: a delete the server keeps refusing must not block the
        // user's later rename of the same kevra for ever.
        noteDisplaced(descriptor, false);
        m_stagedDeletes.erase(*descriptor.oid());
        m_stagedRenames.insert_or_assign(*descriptor.oid(), descriptor);
        m_deletesFile.decided.insert(*descriptor.oid());
        m_renamesFile.decided.insert(*descriptor.oid());
        saveStagedOperations();
    });
}

void QVRemoteOperationStage::noteDisplaced(const QVKevraDescriptor& descriptor, bool deletes)
{
    const auto& oid = *descriptor.oid();
    const auto& other = stagedOf(!deletes);
    if (auto found = other.find(oid); found != other.end()) {
        m_displaced.insert_or_assign(oid, Displaced { descriptor, found->second, deletes });
        return;
    }
    // Staged again over the one that displaced: taking the newer back still gives it back.
    auto displaced = m_displaced.find(oid);
    if (displaced != m_displaced.end() && displaced->second.byDelete == deletes && stagedOf(deletes).count(oid))
        displaced->second.by = descriptor;
    else if (displaced != m_displaced.end())
        m_displaced.erase(displaced);
}

void QVRemoteOperationStage::setRefusalHandler(RefusalHandler handler)
{
    m_lock.withLock([&] { m_refusalHandler = std::move(handler); });
}

std::vector<QVKevraDescriptor> QVRemoteOperationStage::deletedDescriptors() const
{
    return m_lock.withLock([&] {
        std::vector<QVKevraDescriptor> values;
        for (const auto& [oid, descriptor] : m_stagedDeletes)
            values.push_back(descriptor);
        return values;
    });
}

std::vector<QVKevraDescriptor> QVRemoteOperationStage::renamedDescriptors() const
{
    return m_lock.withLock([&] {
        std::vector<QVKevraDescriptor> values;
        for (const auto& [oid, descriptor] : m_stagedRenames)
            values.push_back(descriptor);
        return values;
    });
}

void QVRemoteOperationStage::setCommitDeleteBlock(CommitBlock block)
{
    m_lock.withLock([&] { m_commitDeleteBlock = std::move(block); });
}

void QVRemoteOperationStage::setCommitRenameBlock(CommitBlock block)
{
    m_lock.withLock([&] { m_commitRenameBlock = std::move(block); });
}

QVRemoteOperationStage::CommitBlock QVRemoteOperationStage::commitDeleteBlock() const
{
    return m_lock.withLock([&] { return m_commitDeleteBlock; });
}

QVRemoteOperationStage::CommitBlock QVRemoteOperationStage::commitRenameBlock() const
{
    return m_lock.withLock([&] { return m_commitRenameBlock; });
}

void QVRemoteOperationStage::saveStagedOperations()
{
    // Read and written under one hold, so that no older list lands over a newer one.
    m_lock.withLock([&] {
        auto folder = m_pathLocator->remoteOperationStageFolderURLForCurrentUser();
        auto folderPath = folder ? folder->filePath() : std::nullopt;
        if (!folderPath || !m_fileManager->createDirectoryAtPath(*folderPath, true)) {
            logMessage(LogLevel::Warning, "couldn't create folder for staged operations");
            return;
        }
        if (!save(true))
            logMessage(LogLevel::Warning, "couldn't save staged deletes to file");
        if (!save(false))
            logMessage(LogLevel::Warning, "couldn't save staged renames to file");
    });
}

Signal<std::monostate> QVRemoteOperationStage::commit()
{
    // A file that could not be read when the outbox was made may read now: its operations go too.
    readAgainIfUnread(true);
    readAgainIfUnread(false);
    takeInPendingIfUnread(true);
    takeInPendingIfUnread(false);
    auto [deletes, renames, deleteBlock, renameBlock] = m_lock.withLock(
        [&] { return std::make_tuple(m_stagedDeletes, m_stagedRenames, m_commitDeleteBlock, m_commitRenameBlock); });
    KEVRA_ASSERT(deleteBlock && renameBlock, "commitDeleteBlock && commitRenameBlock");
    // Nothing staged, nothing to write: a rewrite could only lose what the files hold.
    if (deletes.empty() && renames.empty())
        return Signal<std::monostate>::empty();
    std::weak_ptr<QVRemoteOperationStage> weak = weak_from_this();
    auto failure = std::make_shared<CommitFailure>();
    // The renames go whatever became of the deletes: a change to one kevra never waits on
    // another's refusal.
    return sendGroup(std::move(deletes), true, deleteBlock, failure)
        .then([weak, renames = std::move(renames), renameBlock = renameBlock, failure] {
            auto self = weak.lock();
            if (!self)
                return Signal<std::monostate>::empty();
            return self->sendGroup(renames, false, renameBlock, failure);
        })
        .then([failure] {
            auto first = failure->taken();
            return first ? Signal<std::monostate>::error(*first) : Signal<std::monostate>::empty();
        });
}

Signal<std::monostate> QVRemoteOperationStage::sendGroup(
    Staged snapshot, bool deletes, const CommitBlock& block, std::shared_ptr<CommitFailure> failure)
{
    // Marked as on its way only once subscribed, so that the mark always has its end.
    std::weak_ptr<QVRemoteOperationStage> weak = weak_from_this();
    return Signal<std::monostate>::defer([weak, snapshot = std::move(snapshot), deletes, block, failure] {
        auto self = weak.lock();
        return self ? self->sendGroupNow(snapshot, deletes, block, failure) : Signal<std::monostate>::empty();
    });
}

Signal<std::monostate> QVRemoteOperationStage::sendGroupNow(
    Staged snapshot, bool deletes, const CommitBlock& block, const std::shared_ptr<CommitFailure>& failure)
{
    // A kevra another send has on its way is left to that send: the two would cross.
    auto done = platform::reactive::ReplaySubject<std::monostate>::create();
    m_lock.withLock([&] {
        for (auto it = snapshot.begin(); it != snapshot.end();) {
            if (m_sending.count(it->first)) {
                it = snapshot.erase(it);
                continue;
            }
            m_sending.emplace(it->first, done);
            ++it;
        }
    });
    // Each ends on its own: a failure neither stops the others nor costs them their answers.
    std::vector<Signal<std::monostate>> requests;
    std::vector<std::string> oids;
    for (const auto& [oid, descriptor] : snapshot) {
        oids.push_back(oid);
        requests.push_back(answered(block(descriptor), descriptor, deletes).ignoreValues().then(Signal<std::monostate>::empty()).catchError(
            [failure, deletes](const Error& error) {
                if (!isPermanentRefusal(error, deletes))
                    failure->note(error);
                return Signal<std::monostate>::empty();
            }));
    }
    std::weak_ptr<QVRemoteOperationStage> weak = weak_from_this();
    return Signal<std::monostate>::merge(std::move(requests)).finally([weak, oids = std::move(oids), done] {
        if (auto self = weak.lock())
            self->m_lock.withLock([&] {
                for (const auto& oid : oids)
                    if (auto found = self->m_sending.find(oid); found != self->m_sending.end() && found->second == done)
                        self->m_sending.erase(found);
            });
        done->sendCompleted();
    });
}

Signal<bool> QVRemoteOperationStage::answered(Signal<bool> request, const QVKevraDescriptor& descriptor, bool deletes)
{
    std::weak_ptr<QVRemoteOperationStage> weak = weak_from_this();
    auto accepted = std::make_shared<std::atomic<bool>>(false);
    return request.doNext([accepted](const bool& value) {
                      if (value)
                          accepted->store(true);
                  })
        .doError([weak, descriptor, deletes](const Error& error) {
            auto self = weak.lock();
            if (!self || !isPermanentRefusal(error, deletes))
                return;
            const auto& oid = *descriptor.oid();
            // Sent again it would be refused again, and it would hold the user's later changes.
            if (!self->unstage({ { oid, descriptor } }, deletes))
                return;
            logMessage(LogLevel::Warning, std::string("the service refused the ") + kindOf(deletes) + " of " + oid
                    + " for good (" + error.description() + "); it is no longer staged");
            auto handler = self->m_lock.withLock([&] { return self->m_refusalHandler; });
            if (handler)
                handler(descriptor, deletes, error);
        })
        .doCompleted([weak, descriptor, deletes, accepted] {
            auto self = weak.lock();
            if (!self)
                return;
            if (accepted->load())
                self->unstage({ { *descriptor.oid(), descriptor } }, deletes);
            else
                logMessage(LogLevel::Warning, std::string("the ") + kindOf(deletes) + " of " + *descriptor.oid()
                        + " ended without the service's answer; it stays staged");
        });
}

bool QVRemoteOperationStage::unstage(const Staged& sent, bool deletes, bool takenBack)
{
    // One hold for the removal and the write: an operation staged in between would otherwise
    // be written over by this older list and lost at the next start.
    return m_lock.withLock([&] {
        // A file that reads again now is taken in before what was sent leaves, so that its
        // older operations on the same kevras are not taken for new ones.
        readAgainIfUnread(deletes);
        auto& current = stagedOf(deletes);
        bool changed = false;
        bool restored = false;
        // Only what was sent leaves: an operation staged anew meanwhile is newer.
        for (const auto& [oid, descriptor] : sent) {
            auto found = current.find(oid);
            if (found == current.end() || !(found->second == descriptor))
                continue;
            current.erase(found);
            fileOf(deletes).decided.insert(oid);
            changed = true;
            auto displaced = m_displaced.find(oid);
            if (displaced == m_displaced.end())
                continue;
            // A change that did not happen gives back what it had replaced: the user's rename
            // of a kevra whose delete failed here is still to be sent.
            if (takenBack && displaced->second.byDelete == deletes && displaced->second.by == descriptor
                && !stagedOf(!deletes).count(oid)) {
                stagedOf(!deletes).emplace(oid, displaced->second.was);
                fileOf(!deletes).decided.insert(oid);
                restored = true;
            }
            m_displaced.erase(displaced);
        }
        if (changed)
            save(deletes);
        if (restored)
            save(!deletes);
        return changed;
    });
}

bool QVRemoteOperationStage::isStaged(const QVKevraDescriptor& descriptor, bool deletes) const
{
    return m_lock.withLock([&] {
        const auto& staged = deletes ? m_stagedDeletes : m_stagedRenames;
        auto found = staged.find(descriptor.oid().value_or(""));
        return found != staged.end() && found->second == descriptor;
    });
}

Signal<bool> QVRemoteOperationStage::sendRemoteDeleteWithDescriptor(const QVKevraDescriptor& descriptor)
{
    return sendAtOnce(descriptor, true);
}

Signal<bool> QVRemoteOperationStage::sendRemoteRenameWithDescriptor(const QVKevraDescriptor& descriptor)
{
    return sendAtOnce(descriptor, false);
}

void QVRemoteOperationStage::unstageRemoteDeleteWithDescriptor(const QVKevraDescriptor& descriptor)
{
    KEVRA_ASSERT(descriptor.oid() && !descriptor.oid()->empty(), "aDescriptor.oid.length > 0");
    unstage({ { *descriptor.oid(), descriptor } }, true, true);
}

void QVRemoteOperationStage::unstageRemoteRenameWithDescriptor(const QVKevraDescriptor& descriptor)
{
    KEVRA_ASSERT(descriptor.oid() && !descriptor.oid()->empty(), "aDescriptor.oid.length > 0");
    unstage({ { *descriptor.oid(), descriptor } }, false, true);
}

Signal<bool> QVRemoteOperationStage::sendAtOnce(const QVKevraDescriptor& descriptor, bool deletes)
{
    // On disk before the first byte leaves: a quit or a crash while it is on its way leaves it
    // to the next start's commit.
    if (deletes)
        stageRemoteDeleteWithDescriptor(descriptor);
    else
        stageRemoteRenameWithDescriptor(descriptor);
    std::weak_ptr<QVRemoteOperationStage> weak = weak_from_this();
    return Signal<bool>::defer([weak, descriptor, deletes] {
        auto self = weak.lock();
        return self ? self->sendStaged(descriptor, deletes) : Signal<bool>::empty();
    });
}

Signal<bool> QVRemoteOperationStage::sendStaged(const QVKevraDescriptor& descriptor, bool deletes)
{
    const auto oid = *descriptor.oid();
    auto done = platform::reactive::ReplaySubject<std::monostate>::create();
    auto [before, block] = m_lock.withLock([&] {
        std::shared_ptr<platform::reactive::ReplaySubject<std::monostate>> earlier;
        if (auto found = m_sending.find(oid); found != m_sending.end())
            earlier = found->second;
        m_sending.insert_or_assign(oid, done);
        return std::make_pair(earlier, deletes ? m_commitDeleteBlock : m_commitRenameBlock);
    });
    KEVRA_ASSERT(static_cast<bool>(block), "commitBlock");
    std::weak_ptr<QVRemoteOperationStage> weak = weak_from_this();
    auto send = Signal<bool>::defer([weak, descriptor, deletes, block = block] {
        auto self = weak.lock();
        // Sent meanwhile by the send before, or replaced by a newer operation that goes next.
        if (!self || !self->isStaged(descriptor, deletes))
            return Signal<bool>::empty();
        return self->answered(block(descriptor), descriptor, deletes);
    });
    auto ordered = before ? before->signal().then(send) : send;
    return ordered.finally([weak, oid, done] {
        if (auto self = weak.lock())
            self->m_lock.withLock([&] {
                if (auto found = self->m_sending.find(oid); found != self->m_sending.end() && found->second == done)
                    self->m_sending.erase(found);
            });
        done->sendCompleted();
    });
}
