#pragma once

#include <app/sync/sync_manager.h>
#include <app/sync/sync_operation.h>

#include <cstdint>
#include <optional>
#include <string>

class QVOSXEventLogger;

// The upload funnel: one process id per upload, from queuing to its closing line, every line
// of that upload carrying it. The event logger composes this and owns it; it keeps the open
// funnels in the logger's state table, so the sync engine needs nothing of analytics.
// Hooks run on the reporting thread; the funnel map is only touched under the state lock.
class QVSyncAnalyticsHooks final : public QVSyncManagerEventDelegate, public QVUploadLogDelegate {
public:
    // Lives no longer than `owner`.
    explicit QVSyncAnalyticsHooks(QVOSXEventLogger& owner);

    void didEnqueueUploadForKevraWithDescriptorTrigger(const QVKevraDescriptor& descriptor, QVSyncManagerUploadTrigger trigger) override;

    void didStartExecutionOfUploadWithLocalID(const std::string& localID) override;
    void didStartUploadProcessForKevraWithLocalID(const std::string& localID) override;
    void didFinishUploadProcessForKevraWithDescriptorIsFirstUpload(const QVKevraDescriptor& descriptor, bool isFirstUpload) override;
    // An empty error stands for none.
    void didFailUploadProcessForKevraWithLocalIDWithError(const std::string& localID, const Error& error) override;
    void didCancelUploadProcessForKevraWithLocalID(const std::string& localID) override;
    void didStartUploadStageOfOperationOfTypeForKevraWithLocalID(std::int64_t stage, unsigned type, const std::string& localID) override;
    void didFinishUploadStageOfOperationOfTypeForKevraWithLocalID(std::int64_t stage, unsigned type, const std::string& localID) override;
    void didFailUploadStageOfOperationOfTypeForKevraWithLocalIDWithError(std::int64_t stage, unsigned type, const std::string& localID,
        const Error& error) override;
    void didCancelUploadStageOfOperationOfTypeForKevraWithLocalID(std::int64_t stage, unsigned type, const std::string& localID) override;
    void willRetryUploadStageOfOperationOfTypeForKevraWithLocalID(std::int64_t, unsigned, const std::string&) override { }

    // A new process id when the kevra had no open funnel; none, and nothing changed, when it had.
    std::optional<std::string> enterUploadFunnel(const std::string& localID);
    void leaveUploadFunnel(const std::string& localID);
    std::optional<std::string> uploadProcessID(const std::string& localID) const;

    // The "errorcode" text: domain, code and message only; user info may hold response
    // bodies and signed URLs, which never go to analytics.
    static std::string errorCodeText(const Error& error);

private:
    enum class StageEvent { started, successful, cancelled, failed };
    void writeStageLine(std::int64_t stage, StageEvent event, const std::string& localID, const Error* error);

    QVOSXEventLogger& m_owner;
};
