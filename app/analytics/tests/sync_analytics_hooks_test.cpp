/*
 * Drives the sync analytics hooks through upload events and checks the JSON lines that the logger
 * writes for them. Queuing a kevra opens a funnel, a run of lines sharing one process id, and
 * finishing, failing or cancelling the upload process closes it. Tests feed events in by local id,
 * then read back either the parsed lines or the funnel's current process id. Lines accumulate
 * within a test, so checks depend on event order and on counts taken beforehand. The error tests
 * also cover how an error becomes text and which failures reach the diagnostic log.
 */
#include "event_logger_fixture.h"

#include <app/analytics/sync_analytics_hooks.h>

#include <json/reader.h>

#include <gtest/gtest.h>

#include <regex>
#include <thread>

using namespace analytics_test;

namespace {

constexpr unsigned kUpload = kQVSyncOperationKindUpload;

class SyncHooksTest : public EventLoggerTest {
protected:
    QVSyncAnalyticsHooks& hooks() { return *logger().syncAnalyticsHooks(); }

    // The oid is derived from the local id, so "L1" gives "O-L1" and a test can predict both from
    // one string. Queuing is what opens a funnel; without it the later events for that id write
    // nothing.
    void enqueue(const std::string& localID, QVSyncManagerUploadTrigger trigger = kQVSyncManagerUploadTriggerNormal)
    {
        hooks().didEnqueueUploadForKevraWithDescriptorTrigger(descriptor({ { "localID", localID }, { "oid", "O-" + localID }, { "ownerUserID", 4711 } }), trigger);
    }

    // Each written line as JSON.
    std::vector<Json::Value> parsed() { return parsedLines(); }

    // "<_action> <object> <status>" of each line; the status is left out where a line has none.
    std::vector<std::string> shapes()
    {
        // Reduces a line to what an order check needs: a queued upload gives "create syncjob" with
        // no status, a started first stage gives "check online_hash started".
        std::vector<std::string> out;
        for (const auto& line : parsed()) {
            auto shape = line["_action"].asString() + " " + line["object"].asString();
            if (line.isMember("status"))
                shape += " " + line["status"].asString();
            out.push_back(shape);
        }
        return out;
    }
};

TEST_F(SyncHooksTest, QueuingOpensOneFunnelWithAnUpperCaseHexProcessID)
{
    struct Case {
        QVSyncManagerUploadTrigger trigger;
        const char* syncTrigger;
    };
    for (const auto& c : { Case { kQVSyncManagerUploadTriggerNormal, "autosync" }, Case { kQVSyncManagerUploadTriggerForced, "resolve_conflict" } }) {
        SCOPED_TRACE(c.syncTrigger);
        // Each trigger gets its own local id, because the first case's funnel is still open when
        // the second runs and the same id would join it instead of writing a line.
        const std::string localID = std::string("L-") + c.syncTrigger;
        auto before = lines().size();
        enqueue(localID, c.trigger);
        auto written = parsed();
        // Stops the test here on a wrong count, since back() on an empty vector is undefined.
        ASSERT_EQ(written.size(), before + 1);
        const auto& line = written.back();
        EXPECT_EQ(line["_action"].asString(), "create");
        EXPECT_EQ(line["object"].asString(), "syncjob");
        EXPECT_EQ(line["jobtype"].asString(), "upload");
        EXPECT_EQ(line["sync_trigger"].asString(), c.syncTrigger);
        EXPECT_EQ(line["kevra_local_id"].asString(), localID);
        EXPECT_EQ(line["kevra_oid"].asString(), "O-" + localID);
        auto processID = line["process_id"].asString();
        // regex_match has to cover the whole string, so a lower-case digit or a ninth character
        // fails.
        EXPECT_TRUE(std::regex_match(processID, std::regex("[0-9A-F]{8}"))) << processID;
        EXPECT_EQ(hooks().uploadProcessID(localID), processID);

        // A second upload queued before the first closes joins its funnel.
        enqueue(localID, c.trigger);
        EXPECT_EQ(lines().size(), before + 1);
        EXPECT_EQ(hooks().uploadProcessID(localID), processID);
    }
}

TEST_F(SyncHooksTest, ASuccessfulUploadIsOneFunnelUnderOneProcessID)
{
    enqueue("L1");
    hooks().didStartExecutionOfUploadWithLocalID("L1");
    hooks().didStartUploadProcessForKevraWithLocalID("L1");
    // Stages are numbered from 1 to 8, and each is finished before the next starts. The last has
    // no successor in the loop, so it is finished after it.
    for (std::int64_t stage = 1; stage <= 8; ++stage) {
        if (stage > 1)
            hooks().didFinishUploadStageOfOperationOfTypeForKevraWithLocalID(stage - 1, kUpload, "L1");
        hooks().didStartUploadStageOfOperationOfTypeForKevraWithLocalID(stage, kUpload, "L1");
    }
    hooks().didFinishUploadStageOfOperationOfTypeForKevraWithLocalID(8, kUpload, "L1");
    hooks().didFinishUploadProcessForKevraWithDescriptorIsFirstUpload(descriptor({ { "localID", "L1" }, { "ownerUserID", 4711 } }), true);

    std::vector<std::string> expected { "create syncjob", "execute syncjob", "upload kevra started" };
    const std::vector<std::string> stages { "check online_hash", "create kevra", "load xml", "check online_media_availability",
        "upload media_file", "upload xml", "update xml", "upload preview" };
    // Stage n is entry n - 1 of the list, so stage 3 is "load xml". With three opening lines, two
    // per stage and one closing line, 20 lines are expected.
    for (const auto& stage : stages) {
        expected.push_back(stage + " started");
        expected.push_back(stage + " successful");
    }
    expected.push_back("upload kevra successful");
    EXPECT_EQ(shapes(), expected);

    auto written = parsed();
    for (const auto& line : written)
        EXPECT_EQ(line["process_id"], written.front()["process_id"]) << line.toStyledString();
    // Index 3 is the start of stage 1, right after the three opening lines. Stage lines and the
    // closing process line carry different features.
    EXPECT_EQ(written[3]["feature"].asString(), "upload");
    EXPECT_EQ(written.back()["feature"].asString(), "sync");
    // Finishing the process closes the funnel, so the id no longer resolves.
    EXPECT_FALSE(hooks().uploadProcessID("L1"));
}

TEST_F(SyncHooksTest, NothingIsWrittenOutsideAnOpenFunnelOrTheUploadStages)
{
    // Never queued.
    hooks().didStartExecutionOfUploadWithLocalID("L1");
    hooks().didStartUploadStageOfOperationOfTypeForKevraWithLocalID(1, kUpload, "L1");
    hooks().didFailUploadProcessForKevraWithLocalIDWithError("L1", Error("D", -1));
    EXPECT_TRUE(lines().empty());

    enqueue("L1");
    // The funnel is open here, so the silence comes from the stage number alone: 0 and -1 lie
    // below the range 1 to 8, and 9 lies above it.
    for (std::int64_t stage : { 0, 9, -1 })
        hooks().didStartUploadStageOfOperationOfTypeForKevraWithLocalID(stage, kUpload, "L1");
    // A retry writes no line even for a valid stage in an open funnel.
    hooks().willRetryUploadStageOfOperationOfTypeForKevraWithLocalID(3, kUpload, "L1");
    hooks().didCancelUploadProcessForKevraWithLocalID("L1");
    EXPECT_EQ(shapes(), (std::vector<std::string> { "create syncjob", "upload kevra cancelled" }));

    // Closed: later events of the kevra are dropped until it is queued again.
    hooks().didFinishUploadStageOfOperationOfTypeForKevraWithLocalID(2, kUpload, "L1");
    hooks().didCancelUploadProcessForKevraWithLocalID("L1");
    EXPECT_EQ(lines().size(), 2u);
    enqueue("L1");
    hooks().didCancelUploadStageOfOperationOfTypeForKevraWithLocalID(2, kUpload, "L1");
    auto written = parsed();
    // Two lines from the first funnel, then the second "create syncjob" and its cancelled stage.
    // Index 3 therefore belongs to the second funnel and index 0 to the first, which is why their
    // process ids must differ.
    ASSERT_EQ(written.size(), 4u);
    EXPECT_EQ(written[3]["status"].asString(), "cancelled");
    EXPECT_NE(written[3]["process_id"], written[0]["process_id"]);
}

TEST_F(SyncHooksTest, FailedLinesCarryOnlyTheErrorsDomainCodeAndMessage)
{
    enqueue("L1");
    // An empty error still writes a failed line, but one without an errorcode member.
    hooks().didFailUploadStageOfOperationOfTypeForKevraWithLocalIDWithError(4, kUpload, "L1", Error());
    // Only the localized description may reach the log. The other two user info entries hold a
    // marker word that the check below looks for.
    const Error error("QVRemoteServiceErrorDomain", -1011,
        { { platform::base::kLocalizedDescriptionKey, std::string("The server refused the media.") },
            { "NSErrorFailingURLStringKey", std::string("https://127.0.0.1/media?auth_key=SECRET") },
            { "responseBody", std::string("{\"token\":\"SECRET\"}") } });
    hooks().didFailUploadStageOfOperationOfTypeForKevraWithLocalIDWithError(5, kUpload, "L1", error);
    hooks().didFailUploadProcessForKevraWithLocalIDWithError("L1", error);

    auto written = parsed();
    ASSERT_EQ(written.size(), 4u);
    EXPECT_EQ(written[1]["status"].asString(), "failed");
    EXPECT_FALSE(written[1].isMember("errorcode")) << written[1].toStyledString();
    const std::string expected = "Error Domain=QVRemoteServiceErrorDomain Code=-1011 \"The server refused the media.\"";
    EXPECT_EQ(written[2]["errorcode"].asString(), expected);
    EXPECT_EQ(written[3]["errorcode"].asString(), expected);
    // Searches the raw text instead of chosen members, so the marker is found in whichever field
    // it turns up.
    for (const auto& line : lines())
        EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
    EXPECT_FALSE(hooks().uploadProcessID("L1"));
}

TEST_F(SyncHooksTest, ALongMessageIsCutOnACharacterBoundary)
{
    std::string message;
    for (int i = 0; i < 150; ++i)
        message += "é";
    auto text = QVSyncAnalyticsHooks::errorCodeText(Error("D", 1, { { platform::base::kLocalizedDescriptionKey, message } }));
    // The message is 300 bytes, and the text adds a domain and code prefix to it, so a result
    // below 300 proves that the message was cut.
    EXPECT_LT(text.size(), message.size());
    Json::Value value(text);
    EXPECT_EQ(value.asString(), text);
    // The cut keeps whole two-byte characters: "é" repeated, then the ellipsis.
    auto quoted = text.substr(text.find('"') + 1);
    EXPECT_EQ(quoted.substr(0, 2), "é");
    // An even offset means that whole two-byte characters precede the match. A missing match fails
    // too, because npos is the largest size_t value and therefore odd.
    EXPECT_EQ(quoted.find("é…") % 2, 0u);
}

TEST_F(SyncHooksTest, AnXMLConverterFailureAlsoGoesToTheDiagnosticLog)
{
    struct Case {
        const char* domain;
        bool inFunnel;
        std::size_t records;
    };
    // The converter domain is recorded with or without an open funnel, while the other domain
    // writes its analytics line and no record.
    for (const auto& c : { Case { "QVKevraXMLConverterErrorDomain", true, 1 }, Case { "QVKevraXMLConverterErrorDomain", false, 1 },
             Case { "QVRemoteServiceErrorDomain", true, 0 } }) {
        SCOPED_TRACE(std::string(c.domain) + (c.inFunnel ? " in funnel" : " closed"));
        if (c.inFunnel)
            enqueue("L1");
        auto before = lines().size();
        // Recording starts after the queuing and stops before any check, so it covers just the
        // failing call and a failed assertion can't leave the shared recorder running.
        DiagnosticLogRecorder::shared().start();
        hooks().didFailUploadStageOfOperationOfTypeForKevraWithLocalIDWithError(3, kUpload, "L1", Error(c.domain, 7));
        auto records = DiagnosticLogRecorder::shared().stop();
        EXPECT_EQ(lines().size(), before + (c.inFunnel ? 1 : 0));
        ASSERT_EQ(records.size(), c.records);
        if (c.records) {
            EXPECT_EQ(records[0].tags, (std::vector<std::string> { QVKevraLogTagCrashReport, QVKevraLogTagInvestigate }));
            EXPECT_TRUE(records[0].userInfo.count(KevraLogUserInfoKey::error));
        }
        // A failed stage leaves the funnel open. Without this cancel, the second case would find
        // the first one's funnel and write a line where none is expected.
        hooks().didCancelUploadProcessForKevraWithLocalID("L1");
    }
}

TEST_F(SyncHooksTest, FunnelsOfKevrasQueuedOnTwoThreadsAreAllKept)
{
    constexpr int kPerThread = 50;
    // Called before the threads start, so that they don't both trigger that first use.
    hooks(); // the fixture makes the logger on first use
    auto queue = [this](const std::string& prefix) {
        for (int i = 0; i < kPerThread; ++i)
            enqueue(prefix + std::to_string(i));
    };
    std::thread a(queue, "A"), b(queue, "B");
    // Both threads must have ended before the funnels and lines are read. The prefixes keep their
    // ids apart, giving 100 separate funnels.
    a.join();
    b.join();
    for (int i = 0; i < kPerThread; ++i) {
        EXPECT_TRUE(hooks().uploadProcessID("A" + std::to_string(i))) << i;
        EXPECT_TRUE(hooks().uploadProcessID("B" + std::to_string(i))) << i;
    }
    // One line per funnel, so a lost or doubled write changes the total of 100.
    EXPECT_EQ(lines().size(), 2u * kPerThread);
}

} // namespace
