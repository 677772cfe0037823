/*
 * Turns the sync manager's download events into log lines tied together by a process id for each
 * kevra, its funnel. Enqueuing a download opens a funnel with a new id, later steps look that id
 * up, and finishing, failing or cancelling closes it. A change of priority keeps the current id
 * aside under a second key so that the next funnel can name the one it replaces. The hooks only
 * capture arguments and pass the work to one serial queue, which keeps the steps in the order they
 * were fired; the ids are guarded by a lock of their own.
 */
#include "hook_arguments.h"

#include <app/analytics/log_descriptor.h>

#include <app/foundation/diagnostics/leveled_log.h>

#include <platform/foundation/uuid.h>

#include <algorithm>
#include <cctype>
#include <map>

using platform::base::HookArguments;

namespace {

// Takes the part of the UUID before its first dash and puts it in capitals: "3f2a9c1e-..." becomes
// "3F2A9C1E". Eight hexadecimal digits tell funnels apart in a log but do not promise uniqueness.
std::string newProcessID()
{
    auto id = platform::foundation::uuidString().substr(0, 8);
    // The parameter is unsigned char because std::toupper is undefined for negative values other
    // than EOF.
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return id;
}

// What a pipeline stage is called in the log: the action and the object it acts on.
struct Stage {
    QVLogFieldBase action;
    QVLogFieldBase object;
};

// The pipeline stages that log; media conversion, the XML write and the rest do not.
const std::map<std::int64_t, Stage>& stageTable()
{
    // Keyed by the stage number that arrives as the hook's first argument. Number 5 is left out on
    // purpose of the rule above, and a number not found here makes the stage hook return without a
    // line.
    static const std::map<std::int64_t, Stage> table {
        { 1, { QVActionLogField::downloadValue(), QVObjectLogField::xmlValue() } },
        { 2, { QVActionLogField::parseValue(), QVObjectLogField::xmlValue() } },
        { 3, { QVActionLogField::checkValue(), QVObjectLogField::mediaAvailabilityValue() } },
        { 4, { QVActionLogField::downloadValue(), QVObjectLogField::mediaFilesValue() } },
        { 6, { QVActionLogField::createValue(), QVObjectLogField::mediaThumbnailsValue() } },
        { 7, { QVActionLogField::downloadValue(), QVObjectLogField::fontValue() } },
        { 8, { QVActionLogField::downloadValue(), QVObjectLogField::previewValue() } },
    };
    return table;
}

} // namespace

// Assignment replaces an id that is already there, so enqueuing again starts a new funnel. Steps
// that arrive afterwards are logged under the new id.
void QVLogDescriptor::enqueueDownloadFunnelForLocalID(const std::string& localID)
{
    std::lock_guard guard(m_stateLock);
    m_downloadState[localID] = newProcessID();
}

// Erasing an unknown key does nothing, so closing a funnel twice is harmless. The id set aside
// under the history key is not touched.
void QVLogDescriptor::leaveDownloadFunnelForLocalID(const std::string& localID)
{
    std::lock_guard guard(m_stateLock);
    m_downloadState.erase(localID);
}

// Returns a copy made under the lock, so the caller's id stays valid when the entry is replaced or
// erased.
std::optional<std::string> QVLogDescriptor::downloadProcessIDForLocalID(const std::string& localID) const
{
    std::lock_guard guard(m_stateLock);
    auto found = m_downloadState.find(localID);
    return found == m_downloadState.end() ? std::nullopt : std::optional(found->second);
}

// If "k1" has the id "A1B2C3D4", that id is also stored under "k1" plus the suffix and stays there
// until the next enqueue has used it. Without an open funnel there is nothing to set aside.
void QVLogDescriptor::stashDownloadProcessIDForLocalID(const std::string& localID)
{
    std::lock_guard guard(m_stateLock);
    auto found = m_downloadState.find(localID);
    // The first superseded id is the one the next funnel links to.
    if (found != m_downloadState.end())
        m_downloadState.emplace(localID + kHistorySuffix, found->second);
}

// The history lives in the same map under a longer key. This method takes no lock itself, because
// the one it calls does.
std::optional<std::string> QVLogDescriptor::previousDownloadProcessIDForLocalID(const std::string& localID) const
{
    return downloadProcessIDForLocalID(localID + kHistorySuffix);
}

void QVLogDescriptor::removePreviousDownloadProcessIDForLocalID(const std::string& localID)
{
    leaveDownloadFunnelForLocalID(localID + kHistorySuffix);
}

// Gives a step something to log under in any case: the open funnel's id, or a warning and the
// fixed unknown id.
std::string QVLogDescriptor::processIDForStep(const std::string& localID, const char* step) const
{
    if (auto id = downloadProcessIDForLocalID(localID))
        return *id;
    // A step of a download whose funnel a later enqueue or end already replaced: logged, not
    // fatal, since the sync engine's order is not the analytics' to enforce.
    LeveledLog::shared()->log(true, QVLogFlagWarning, QVLogFlagWarning,
        std::string("download step ") + step + " of " + localID + " without an open funnel", __FILE__, "QVLogDescriptor");
    return kUnknownProcessID;
}

// Queues an empty step and waits for it. As the queue is serial, the steps queued earlier have run
// by then; steps added afterwards are not covered.
void QVLogDescriptor::waitForDownloadLogs() const
{
    m_downloadQueue->sync([] {});
}

// Queues work without keeping the descriptor alive. A step whose turn comes after the descriptor's
// end is dropped, and while a step runs the locked pointer keeps the descriptor in place.
void QVLogDescriptor::onDownloadQueue(std::function<void(QVLogDescriptor&)> step)
{
    auto weak = weakSelf();
    m_downloadQueue->async([weak, step = std::move(step)] {
        if (auto self = weak.lock())
            step(*self);
    });
}

void QVLogDescriptor::setUpDownloadLogs()
{
    // Created before the early return, so that waitForDownloadLogs() has a queue even when there
    // is no sync manager to hook.
    m_downloadQueue = platform::dispatch::SerialQueue::create("QVLogDescriptor.download");
    auto syncManager = m_components.syncManager.lock();
    if (!syncManager)
        return;
    auto weak = weakSelf();
    // Every hook only captures its arguments; the work runs on the descriptor's queue.
    auto hook = [this, &syncManager, weak](const char* selector, std::function<void(QVLogDescriptor&, const HookArguments&)> step) {
        logBlockWithArgs(selector, syncManager, HookPosition::before, [weak, step](const HookArguments& arguments) {
            // The arguments are copied into the queued step, since the hooked call will have
            // returned by the time it runs. Pointers that the steps take from them point into that
            // copy.
            if (auto self = weak.lock())
                self->onDownloadQueue([step, arguments](QVLogDescriptor& descriptor) { step(descriptor, arguments); });
        });
    };
    // The kevra's fields and the funnel's id, or nothing when the kevra is gone.
    auto kevraFields = [](QVLogDescriptor& self, const std::string& localID, const char* step) -> std::optional<std::vector<QVLogFieldBase>> {
        const auto& lookup = self.m_components.kevraForLocalID;
        auto descriptor = lookup ? lookup(localID) : std::nullopt;
        if (!descriptor)
            return std::nullopt;
        std::vector<QVLogFieldBase> fields { QVProcessIDLogField::logFieldWithProcessID(self.processIDForStep(localID, step)),
            QVKevraLocalIDLogField::logFieldWithLocalID(localID) };
        // Optional because a kevra can be known locally without having an oid; its lines then
        // carry the local id alone.
        if (descriptor->oid())
            fields.push_back(QVKevraOIDLogField::logFieldWithOID(*descriptor->oid()));
        return fields;
    };
    // Takes the first list by value and returns it extended, so each hook can put its own fields
    // ahead of the shared ones.
    auto append = [](std::vector<QVLogFieldBase> fields, const std::vector<QVLogFieldBase>& more) {
        fields.insert(fields.end(), more.begin(), more.end());
        return fields;
    };

    // One event in the life of a whole download. closes marks the three endings, and failed says
    // that an error follows the local id among the arguments.
    struct Process {
        const char* selector;
        QVLogFieldBase status;
        bool closes;
        bool failed;
    };
    for (const auto& process : { Process { "didStartDownloadProcessForKevraWithLocalID", QVStatusLogField::startedValue(), false, false },
             Process { "didFinishDownloadProcessForKevraWithLocalID", QVStatusLogField::successfulValue(), true, false },
             Process { "didFailDownloadProcessForKevraWithLocalIDWithError", QVStatusLogField::failedValue(), true, true },
             Process { "didCancelDownloadProcessForKevraWithLocalID", QVStatusLogField::cancelledValue(), true, false } }) {
        hook(process.selector, [process, kevraFields, append](QVLogDescriptor& self, const HookArguments& arguments) {
            // Null when the argument is absent or not a string; the event is then ignored.
            const auto* localID = qv_hook_arguments::stringArgument(arguments, 0);
            if (!localID)
                return;
            auto kevra = kevraFields(self, *localID, process.selector);
            if (!kevra)
                return; // the funnel stays open until the kevra is queued again
            std::vector<QVLogFieldBase> fields { QVTriggerLogField::syncManagerValue(), QVActionLogField::downloadValue(),
                QVObjectLogField::kevraValue(), process.status };
            if (process.failed)
                fields.push_back(QVErrorCodeLogField::logFieldWithErrorString(qv_hook_arguments::errorText(arguments, 1)));
            logFields(self.weakSelf(), append(std::move(fields), *kevra));
            // Done last, after the line has been built with the funnel's id.
            if (process.closes)
                self.leaveDownloadFunnelForLocalID(*localID);
        });
    }
    // One event of a single stage. None of them closes the funnel, not even a failure, because the
    // process events above decide when the download ends.
    struct StageEvent {
        const char* selector;
        QVLogFieldBase status;
        bool failed;
    };
    for (const auto& event : { StageEvent { "didStartDownloadStageForKevraWithLocalID", QVStatusLogField::startedValue(), false },
             StageEvent { "didFinishDownloadStageForKevraWithLocalID", QVStatusLogField::successfulValue(), false },
             StageEvent { "didFailDownloadStageForKevraWithLocalIDWithError", QVStatusLogField::failedValue(), true },
             StageEvent { "didCancelDownloadStageForKevraWithLocalID", QVStatusLogField::cancelledValue(), false },
             StageEvent { "willRetryDownloadStageForKevraWithLocalID", QVStatusLogField::retryValue(), false } }) {
        hook(event.selector, [event, kevraFields, append](QVLogDescriptor& self, const HookArguments& arguments) {
            // The arguments are shifted against the process events: stage number, local id, then
            // the error. A missing number becomes -1, which the table does not hold, so the event
            // is skipped.
            auto stage = stageTable().find(qv_hook_arguments::integerArgument(arguments, 0).value_or(-1));
            const auto* localID = qv_hook_arguments::stringArgument(arguments, 1);
            if (stage == stageTable().end() || !localID)
                return;
            auto kevra = kevraFields(self, *localID, event.selector);
            if (!kevra)
                return;
            std::vector<QVLogFieldBase> fields { QVTriggerLogField::syncManagerValue(), stage->second.action, stage->second.object, event.status };
            if (event.failed)
                fields.push_back(QVErrorCodeLogField::logFieldWithErrorString(qv_hook_arguments::errorText(arguments, 2)));
            logFields(self.weakSelf(), append(std::move(fields), *kevra));
        });
    }
    hook("didEnqueueDownloadForLocalIDTrigger", [kevraFields, append](QVLogDescriptor& self, const HookArguments& arguments) {
        const auto* localID = qv_hook_arguments::stringArgument(arguments, 0);
        if (!localID)
            return;
        // An id is found here only if a change of priority set one aside. The main key cannot
        // serve for this, since the next line overwrites it.
        auto previous = self.previousDownloadProcessIDForLocalID(*localID);
        self.enqueueDownloadFunnelForLocalID(*localID);
        // Read after the new funnel is opened, so both lines below carry the new id; the old one
        // appears only as the previous process id.
        auto kevra = kevraFields(self, *localID, "didEnqueueDownloadForLocalIDTrigger");
        if (previous) {
            if (kevra) {
                logFields(self.weakSelf(), append({ QVActionLogField::prioritizeValue(), QVObjectLogField::syncJobValue(),
                                                      QVTriggerLogField::syncManagerValue(), QVOldProcessIDLogField::logFieldWithProcessID(*previous) },
                                               *kevra));
            }
            // Removed even when the kevra is gone and no line was written, so that a later enqueue
            // does not link to an outdated funnel.
            self.removePreviousDownloadProcessIDForLocalID(*localID);
        }
        if (!kevra)
            return;
        // 0 an expedited download, 2 an expedited one of a kevra in conflict, else the queue's own.
        auto trigger = qv_hook_arguments::integerArgument(arguments, 1).value_or(1);
        auto type = trigger == 0 ? QVTypeLogField::manualValue() : trigger == 2 ? QVTypeLogField::resolveConflictValue() : QVTypeLogField::autosyncValue();
        logFields(self.weakSelf(), append({ QVActionLogField::createValue(), QVObjectLogField::syncJobValue(), QVTriggerLogField::syncManagerValue(),
                                              QVJobTypeLogField::downloadValue(), type },
                                       *kevra));
    });
    hook("didStartExecutionOfDownloadWithLocalID", [kevraFields, append](QVLogDescriptor& self, const HookArguments& arguments) {
        const auto* localID = qv_hook_arguments::stringArgument(arguments, 0);
        // A missing local id and a missing kevra end the same way, as an empty optional and no
        // line.
        auto kevra = localID ? kevraFields(self, *localID, "didStartExecutionOfDownloadWithLocalID") : std::nullopt;
        if (kevra) {
            logFields(self.weakSelf(),
                append({ QVActionLogField::executeValue(), QVObjectLogField::syncJobValue(), QVTriggerLogField::syncManagerValue() }, *kevra));
        }
    });
    // Queued like the other steps, so the id is set aside before an enqueue fired later replaces
    // it.
    hook("willChangeDownloadPriorityForLocalID", [](QVLogDescriptor& self, const HookArguments& arguments) {
        if (const auto* localID = qv_hook_arguments::stringArgument(arguments, 0))
            self.stashDownloadProcessIDForLocalID(*localID);
    });
    // The report on a kevra's media files, logged apart from the funnel.
    struct Media {
        const char* selector;
        QVLogFieldBase status;
        bool failed;
    };
    for (const auto& media : { Media { "didStartMediaDownloadForLocalID", QVStatusLogField::startedValue(), false },
             Media { "didFinishMediaDownloadForLocalID", QVStatusLogField::successfulValue(), false },
             Media { "didFailMediaDownloadForLocalIDWithError", QVStatusLogField::failedValue(), true } }) {
        hook(media.selector, [media](QVLogDescriptor& self, const HookArguments& arguments) {
            const auto* localID = qv_hook_arguments::stringArgument(arguments, 0);
            const auto& lookup = self.m_components.kevraForLocalID;
            // The kevra is looked up only to see that it still exists. These lines carry neither
            // process id nor local id, so kevraFields is not used and no warning about a missing
            // funnel can arise.
            if (!localID || !lookup || !lookup(*localID))
                return;
            std::vector<QVLogFieldBase> fields { QVActionLogField::reportValue(), QVObjectLogField::mediaFilesValue(),
                QVTriggerLogField::machineValue(), media.status };
            if (media.failed)
                fields.push_back(QVErrorCodeLogField::logFieldWithErrorString(qv_hook_arguments::errorText(arguments, 1)));
            logFields(self.weakSelf(), std::move(fields));
        });
    }
}
