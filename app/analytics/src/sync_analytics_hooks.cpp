/*
 * Turns the callbacks of an upload into log lines that are tied together by a short process ID.
 * Enqueuing a kevra opens its funnel and stores the ID under its localID in the owner's state;
 * later callbacks look the ID up, write their line with it, and write no funnel line when none is
 * open. Success, failure or cancellation of the whole process closes the funnel, so a later
 * enqueue gets a new ID. The map lives in the owner's shared state, not in this class, and is read
 * and changed under the owner's stateMutex.
 */
#include <app/analytics/sync_analytics_hooks.h>

#include <app/analytics/osx_event_logger.h>

#include <app/foundation/diagnostics/diagnostic_log.h>

#include <platform/foundation/uuid.h>

#include <eventry/log_line_sync.h>
#include <eventry/log_line_upload.h>

#include <array>
#include <map>

namespace {

const std::string kFunnelDomain = "syncManager";
const std::string kFunnelKey = "uploadState";
const std::string kXMLConverterErrorDomain = "QVKevraXMLConverterErrorDomain";
constexpr std::size_t kShortMessageLength = 200;

using FunnelMap = std::map<std::string, std::string>;

// Returns a copy of the map from localID to process ID. It takes no lock itself: callers hold
// stateMutex. A value that was never set, or has another type, counts as an empty map, since the
// pointer form of any_cast gives null where the reference form would throw.
FunnelMap funnelMap(const QVOSXEventLogger& owner)
{
    auto value = owner.stateValue(kFunnelDomain, kFunnelKey);
    if (!value)
        return {};
    const auto* map = std::any_cast<FunnelMap>(&*value);
    return map ? *map : FunnelMap {};
}

// A null or empty error yields nullopt, so the failed line is told that there is no code.
std::optional<std::string> errorCode(const Error* error)
{
    if (!error || error->isEmpty())
        return std::nullopt;
    return QVOSXEventLogger::errorCodeText(*error);
}

// One row per upload stage 1 to 8: the lines of its four events.
struct StageLines {
    using Plain = void (*)(QVOSXEventLogger&, const std::string&);
    using Failed = void (*)(QVOSXEventLogger&, const std::string&, const std::optional<std::string>&);
    // Function pointers let lines of different types share one table; failed has its own signature
    // because it also takes the error code.
    Plain started;
    Plain successful;
    Plain cancelled;
    Failed failed;
};

template <typename Line>
void writePlain(QVOSXEventLogger& owner, const std::string& processID)
{
    owner.logger()->logString(Line(processID, owner).jsonRepresentation());
}

template <typename Line>
void writeFailed(QVOSXEventLogger& owner, const std::string& processID, const std::optional<std::string>& code)
{
    owner.logger()->logString(Line(processID, code, owner).jsonRepresentation());
}

// Builds one row by pasting the stage name into the four line types, so UploadXML gives
// UploadFunnelUploadXMLStarted and its Successful, Cancelled and Failed siblings. A stage that
// lacks one of the four does not compile.
#define KEVRA_STAGE_LINES(Stage)                                                                                                  \
    StageLines                                                                                                                    \
    {                                                                                                                             \
        &writePlain<eventry::LogLine::Upload::UploadFunnel##Stage##Started>,                                                     \
            &writePlain<eventry::LogLine::Upload::UploadFunnel##Stage##Successful>,                                              \
            &writePlain<eventry::LogLine::Upload::UploadFunnel##Stage##Cancelled>,                                               \
            &writeFailed<eventry::LogLine::Upload::UploadFunnel##Stage##Failed>                                                  \
    }

// The order is the stage number: stage n is row n - 1, so stage 3 is ReadXMLFromFile at index 2.
// Reordering rows would log stages under wrong names without a compile error.
const std::array<StageLines, 8> kStageLines { KEVRA_STAGE_LINES(CheckOnlineKevraHash), KEVRA_STAGE_LINES(CreateNewKevra),
    KEVRA_STAGE_LINES(ReadXMLFromFile), KEVRA_STAGE_LINES(CheckOnlineMediaAvailability), KEVRA_STAGE_LINES(UploadMediaFiles),
    KEVRA_STAGE_LINES(UploadXML), KEVRA_STAGE_LINES(SaveUploadedXML), KEVRA_STAGE_LINES(UploadPreview) };

#undef KEVRA_STAGE_LINES

} // namespace

QVSyncAnalyticsHooks::QVSyncAnalyticsHooks(QVOSXEventLogger& owner)
    : m_owner(owner)
{
}

std::optional<std::string> QVSyncAnalyticsHooks::enterUploadFunnel(const std::string& localID)
{
    // Lookup and insert share one lock, so two enqueues of the same localID cannot both open a
    // funnel. The second gets nullopt and the first ID stays in place.
    return m_owner.stateMutex().withLock([&]() -> std::optional<std::string> {
        auto map = funnelMap(m_owner);
        if (map.count(localID))
            return std::nullopt;
        // Only the first eight characters of the UUID are kept, so the ID ties lines together but
        // is not guaranteed to be unique.
        auto processID = platform::foundation::uuidString().substr(0, 8);
        map.emplace(localID, processID);
        m_owner.setStateValue(std::any(std::move(map)), kFunnelDomain, kFunnelKey);
        return processID;
    });
}

void QVSyncAnalyticsHooks::leaveUploadFunnel(const std::string& localID)
{
    m_owner.stateMutex().withLock([&] {
        auto map = funnelMap(m_owner);
        // The map is a copy, so the removal takes effect only once it is stored back; for an
        // unknown localID nothing is stored.
        if (map.erase(localID))
            m_owner.setStateValue(std::any(std::move(map)), kFunnelDomain, kFunnelKey);
    });
}

std::optional<std::string> QVSyncAnalyticsHooks::uploadProcessID(const std::string& localID) const
{
    // The lock covers only the copy; the search and the caller's logging run outside it.
    auto map = m_owner.stateMutex().withLock([&] { return funnelMap(m_owner); });
    auto found = map.find(localID);
    if (found == map.end())
        return std::nullopt;
    return found->second;
}

std::string QVSyncAnalyticsHooks::errorCodeText(const Error& error)
{
    auto message = error.localizedDescription();
    if (message.size() > kShortMessageLength) {
        // Cut on a character boundary so the line stays valid UTF-8.
        auto end = kShortMessageLength;
        // Bytes of the form 10xxxxxx continue a character. If byte 200 is the second byte of a
        // character that starts at 199, end moves to 199 and that character is dropped whole.
        // Reading message[end] is in range because the message is longer than 200 bytes.
        while (end > 0 && (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80)
            --end;
        message = message.substr(0, end) + "…";
    }
    return "Error Domain=" + error.domain() + " Code=" + std::to_string(error.code()) + " \"" + message + "\"";
}

void QVSyncAnalyticsHooks::didEnqueueUploadForKevraWithDescriptorTrigger(const QVKevraDescriptor& descriptor, QVSyncManagerUploadTrigger trigger)
{
    // A second enqueue while the funnel is open gets no ID and so writes no second SyncJobCreated
    // line.
    auto processID = enterUploadFunnel(descriptor.localID().value_or(""));
    if (!processID)
        return;
    auto kevraInfo = m_owner.kevraInfoProvider(descriptor);
    // Every trigger but the forced one is logged as autosync.
    auto syncTrigger = trigger == kQVSyncManagerUploadTriggerForced ? eventry::LogField::SyncTriggerValue::resolveConflict
                                                                    : eventry::LogField::SyncTriggerValue::autosync;
    m_owner.logger()->logString(
        eventry::LogLine::Sync::SyncJobCreated(eventry::LogField::JobtypeValue::upload, *processID, syncTrigger, *kevraInfo, m_owner)
            .jsonRepresentation());
}

void QVSyncAnalyticsHooks::didStartExecutionOfUploadWithLocalID(const std::string& localID)
{
    if (auto processID = uploadProcessID(localID))
        m_owner.logger()->logString(eventry::LogLine::Sync::SyncJobExecutionStarted(*processID, m_owner).jsonRepresentation());
}

void QVSyncAnalyticsHooks::didStartUploadProcessForKevraWithLocalID(const std::string& localID)
{
    if (auto processID = uploadProcessID(localID))
        writePlain<eventry::LogLine::Sync::UploadFunnelBackgroundProcessStarted>(m_owner, *processID);
}

void QVSyncAnalyticsHooks::didFinishUploadProcessForKevraWithDescriptorIsFirstUpload(const QVKevraDescriptor& descriptor, bool)
{
    auto localID = descriptor.localID().value_or("");
    auto processID = uploadProcessID(localID);
    if (!processID)
        return;
    writePlain<eventry::LogLine::Sync::UploadFunnelBackgroundProcessSuccessful>(m_owner, *processID);
    // Closing the funnel silences stage callbacks that arrive later for this upload and lets the
    // next enqueue start a new process ID.
    leaveUploadFunnel(localID);
}

void QVSyncAnalyticsHooks::didFailUploadProcessForKevraWithLocalIDWithError(const std::string& localID, const Error& error)
{
    auto processID = uploadProcessID(localID);
    if (!processID)
        return;
    writeFailed<eventry::LogLine::Sync::UploadFunnelBackgroundProcessFailed>(m_owner, *processID, errorCode(&error));
    leaveUploadFunnel(localID);
}

void QVSyncAnalyticsHooks::didCancelUploadProcessForKevraWithLocalID(const std::string& localID)
{
    auto processID = uploadProcessID(localID);
    if (!processID)
        return;
    writePlain<eventry::LogLine::Sync::UploadFunnelBackgroundProcessCancelled>(m_owner, *processID);
    leaveUploadFunnel(localID);
}

void QVSyncAnalyticsHooks::didStartUploadStageOfOperationOfTypeForKevraWithLocalID(std::int64_t stage, unsigned, const std::string& localID)
{
    writeStageLine(stage, StageEvent::started, localID, nullptr);
}

void QVSyncAnalyticsHooks::didFinishUploadStageOfOperationOfTypeForKevraWithLocalID(std::int64_t stage, unsigned, const std::string& localID)
{
    writeStageLine(stage, StageEvent::successful, localID, nullptr);
}

void QVSyncAnalyticsHooks::didCancelUploadStageOfOperationOfTypeForKevraWithLocalID(std::int64_t stage, unsigned, const std::string& localID)
{
    writeStageLine(stage, StageEvent::cancelled, localID, nullptr);
}

void QVSyncAnalyticsHooks::didFailUploadStageOfOperationOfTypeForKevraWithLocalIDWithError(std::int64_t stage, unsigned,
    const std::string& localID, const Error& error)
{
    writeStageLine(stage, StageEvent::failed, localID, &error);
    // Converter failures point at documents we cannot read back: worth a crash report even
    // when the funnel is closed.
    if (error.domain() == kXMLConverterErrorDomain)
        logError("", { QVKevraLogTagCrashReport, QVKevraLogTagInvestigate }, { { KevraLogUserInfoKey::error, error } });
}

void QVSyncAnalyticsHooks::writeStageLine(std::int64_t stage, StageEvent event, const std::string& localID, const Error* error)
{
    // Stages outside the table, such as 0 or 9, are dropped; without this check stage - 1 would
    // index outside the array.
    if (stage < 1 || stage > static_cast<std::int64_t>(kStageLines.size()))
        return;
    auto processID = uploadProcessID(localID);
    if (!processID)
        return;
    const auto& lines = kStageLines[static_cast<std::size_t>(stage - 1)];
    switch (event) {
    case StageEvent::started:
        return lines.started(m_owner, *processID);
    case StageEvent::successful:
        return lines.successful(m_owner, *processID);
    case StageEvent::cancelled:
        return lines.cancelled(m_owner, *processID);
    // Only this event comes with an error; the other three callers pass nullptr.
    case StageEvent::failed:
        return lines.failed(m_owner, *processID, errorCode(error));
    }
}
