/*
 * Checks how the IO manager turns the reports of a job into a progress signal. The test operation
 * does no work, so the tests call the manager's delegate methods themselves and record what
 * subscribers see through watch(). Tests that enqueue jobs first suspend the queue, so that it
 * does not start a job between two reports, and cancel the accepted jobs before resuming it.
 * Exports are looked up by kevra and imports by URL, and much of the checking is about when such a
 * key is taken and when it is free again.
 */
#include <app/transfer/kevra_io_manager.h>

#include <app/library/kevra.h>

#include <platform/base/assert.h>

#include <testing/foundation/log_capture.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <vector>

using platform::foundation::URL;

namespace {

// The title is there to be searched for later: the stray completion test proves that it does not
// reach the log.
std::shared_ptr<QVKevra> kevraWithLocalID(const std::string& localID)
{
    auto kevra = QVKevra::create();
    kevra->setDescriptor(*QVKevraDescriptor::modelWithDictionary(
        { { "localID", localID }, { "ownerUserID", 7 }, { "currentVersion", 1 }, { "xmlSchemaVersion", "0" }, { "title", "Secret plans" } }));
    return kevra;
}

// A job that does nothing by itself: the test reports for it.
class TestOperation final : public QVKevraIOOperation {
public:
    TestOperation(unsigned kind, URL url, std::shared_ptr<QVKevra> kevra) : m_kind(kind), m_url(std::move(url)), m_kevra(std::move(kevra)) {}
    unsigned kind() const override { return m_kind; }
    URL url() const override { return m_url; }
    std::shared_ptr<QVKevra> kevra() const override { return m_kevra; }
    // Always zero, so the progress values seen by subscribers come from the reports made by the
    // tests.
    float progress() const override { return 0; }

private:
    unsigned m_kind;
    URL m_url;
    std::shared_ptr<QVKevra> m_kevra;
};

// The output URL is the same for each export, so it is the kevra that tells export jobs apart
// here.
std::shared_ptr<TestOperation> exportOf(const std::shared_ptr<QVKevra>& kevra)
{
    return std::make_shared<TestOperation>(QVKevraIOOperationKindExport, URL::fileURL("/tmp/out.kvb"), kevra);
}

// An import has no kevra yet, which leaves the URL as its identity.
std::shared_ptr<TestOperation> importOf(const std::string& path)
{
    return std::make_shared<TestOperation>(QVKevraIOOperationKindImport, URL::fileURL(path), nullptr);
}

// What one subscription saw.
struct Seen {
    std::vector<float> values;
    bool completed = false;
    std::optional<Error> error;
};

// The handlers share ownership of the record, so it stays valid even if the signal outlives the
// test's own pointer. Values sent during subscribe() are already in it on return.
std::shared_ptr<Seen> watch(const QVKevraIOManager::ProgressSignal& signal)
{
    auto seen = std::make_shared<Seen>();
    signal.subscribe([seen](float v) { seen->values.push_back(v); }, [seen](const Error& e) { seen->error = e; }, [seen] { seen->completed = true; });
    return seen;
}

class KevraIOManagerTest : public ::testing::Test {
public:
    // A new manager for each test, with no services, so no key is left over from another test.
    std::shared_ptr<QVKevraIOManager> manager = QVKevraIOManager::create({});
    std::shared_ptr<QVKevra> kevra = kevraWithLocalID("L1");
};

TEST_F(KevraIOManagerTest, ALateSubscriberSeesOnlyTheLastProgressThenTheEnd)
{
    auto op = exportOf(kevra);
    manager->queue()->setSuspended(true);
    auto early = watch(manager->enqueueOperation(op));
    EXPECT_EQ(op->delegate(), manager);
    manager->ioOperationDidUpdateProgress(*op, 0.25f);
    manager->ioOperationDidUpdateProgress(*op, 0.5f);
    auto late = watch(manager->exportProgressSignalForKevra(*kevra));
    manager->ioOperationDidUpdateProgress(*op, 0.75f);
    manager->ioOperationDidFinish(*op);
    EXPECT_EQ(early->values, (std::vector<float> { 0.25f, 0.5f, 0.75f }));
    // The late subscriber joined after 0.25 and 0.5 were reported: it is given the latest value,
    // 0.5, at once and then follows live with 0.75.
    EXPECT_EQ(late->values, (std::vector<float> { 0.5f, 0.75f }));
    EXPECT_TRUE(late->completed);
    EXPECT_FALSE(late->error);
    auto after = watch(manager->exportProgressSignalForKevra(*kevra));
    EXPECT_TRUE(after->completed) << "no job is left: the signal completes at once";
    EXPECT_TRUE(after->values.empty());
    // The finish was only reported by hand and the operation itself has not run, so it is
    // cancelled before the queue resumes.
    op->cancel();
    manager->queue()->setSuspended(false);
}

TEST_F(KevraIOManagerTest, NoRunningJobGivesASignalThatCompletesAtOnce)
{
    auto exported = watch(manager->exportProgressSignalForKevra(*kevra));
    auto imported = watch(manager->importProgressSignalForURL(URL::fileURL("/tmp/none.kvb")));
    EXPECT_TRUE(exported->completed && exported->values.empty());
    EXPECT_TRUE(imported->completed && imported->values.empty());
}

struct EndCase {
    const char* name;
    int end; // 0 finish, 1 cancel, 2 failure
};

// Joins the fixture with the parameter, so each way of ending runs against a new manager.
class KevraIOManagerEndTest : public KevraIOManagerTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(KevraIOManagerEndTest, OnlyFailureSendsAnErrorAndEveryEndFreesTheKey)
{
    manager->queue()->setSuspended(true);
    // The unary plus turns each lambda into a plain function pointer. Without it the two would
    // have different closure types and the braced list could not be deduced. The test is passed in
    // because such lambdas cannot capture it.
    for (auto* make : { +[](KevraIOManagerEndTest& t) { return std::shared_ptr<TestOperation>(exportOf(t.kevra)); },
             +[](KevraIOManagerEndTest&) { return std::shared_ptr<TestOperation>(importOf("/tmp/in.kvb")); } }) {
        auto op = make(*this);
        auto seen = watch(manager->enqueueOperation(op));
        switch (GetParam().end) {
        case 0: manager->ioOperationDidFinish(*op); break;
        case 1: manager->ioOperationDidCancel(*op); break;
        default: manager->ioOperationDidFailWithError(*op, Error("JobDomain", -7)); break;
        }
        // A failure ends the signal with the job's own error, unchanged, and without a completion;
        // finish and cancel both look like a normal completion to subscribers.
        if (GetParam().end == 2) {
            ASSERT_TRUE(seen->error);
            EXPECT_TRUE(seen->error->matches("JobDomain", -7));
            EXPECT_FALSE(seen->completed);
        } else {
            EXPECT_TRUE(seen->completed);
            EXPECT_FALSE(seen->error);
        }
        // Uses the same key as the job that just ended. If any of the three endings left the key
        // taken, this enqueue would raise an assertion.
        auto again = make(*this);
        auto next = watch(manager->enqueueOperation(again));
        EXPECT_FALSE(next->completed) << "a new job on the same key is accepted and has its own signal";
        manager->ioOperationDidFinish(*again);
        op->cancel();
        again->cancel();
    }
    manager->queue()->setSuspended(false);
}

// The case name becomes the suffix of the test name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Ends, KevraIOManagerEndTest,
    ::testing::Values(EndCase { "finish", 0 }, EndCase { "cancel", 1 }, EndCase { "failure", 2 }),
    [](auto& info) { return std::string(info.param.name); });

TEST_F(KevraIOManagerTest, TwoJobsOnOneKeyAreAProgrammingError)
{
    manager->queue()->setSuspended(true);
    auto first = exportOf(kevra);
    manager->enqueueOperation(first);
    // A different kevra object with the same local ID still collides, so object identity does not
    // decide the key.
    EXPECT_THROW(manager->enqueueOperation(exportOf(kevraWithLocalID("L1"))), platform::base::AssertionFailure);
    auto import = importOf("/tmp/a.kvb");
    manager->enqueueOperation(import);
    EXPECT_THROW(manager->enqueueOperation(importOf("/tmp/a.kvb")), platform::base::AssertionFailure);
    first->cancel();
    import->cancel();
    manager->queue()->setSuspended(false);
}

TEST_F(KevraIOManagerTest, ACompletionMayStartTheNextExportOfTheSameKevra)
{
    manager->queue()->setSuspended(true);
    auto first = exportOf(kevra);
    auto second = exportOf(kevra);
    std::shared_ptr<Seen> chained;
    // The handler runs inside ioOperationDidFinish and enqueues on the same key. The manager must
    // therefore free the key before it completes the signal; in the opposite order the second
    // enqueue would hit the assertion for two jobs on one key.
    manager->enqueueOperation(first).subscribeCompleted([&] { chained = watch(manager->enqueueOperation(second)); });
    manager->ioOperationDidFinish(*first);
    // Set only if the handler ran during the finish call, so completion is delivered
    // synchronously.
    ASSERT_TRUE(chained);
    manager->ioOperationDidUpdateProgress(*second, 0.5f);
    EXPECT_EQ(chained->values, (std::vector<float> { 0.5f }));
    // A late report of the first job does not reach the second's signal.
    DiagnosticLogRecorder::shared().start();
    // Both jobs have the same kevra, so a lookup by key alone would fail the second job's signal.
    // The manager has to compare the operation too, and logs the report as stray.
    manager->ioOperationDidFailWithError(*first, Error("JobDomain", -1));
    auto records = DiagnosticLogRecorder::shared().stop();
    EXPECT_FALSE(chained->error);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text, "stray failure for nonregistered IO job");
    manager->ioOperationDidFinish(*second);
    EXPECT_TRUE(chained->completed);
    first->cancel();
    second->cancel();
    manager->queue()->setSuspended(false);
}

TEST_F(KevraIOManagerTest, AStrayCompletionIsRecordedWithoutTheDescriptor)
{
    // Never enqueued, so the manager knows nothing of it when the finish is reported.
    auto op = exportOf(kevra);
    DiagnosticLogRecorder::shared().start();
    manager->ioOperationDidFinish(*op);
    auto records = DiagnosticLogRecorder::shared().stop();
    ASSERT_EQ(records.size(), 1u);
    const auto& record = records[0];
    EXPECT_EQ(record.text, "stray completion for nonregistered IO job");
    EXPECT_EQ(record.level, Log::Level::error);
    EXPECT_EQ(record.tags, (std::vector<std::string> { QVKevraLogTagCrashReport, QVKevraLogTagInvestigate }));
    auto it = record.userInfo.find(KevraLogUserInfoKey::additionalInfo);
    ASSERT_NE(it, record.userInfo.end());
    const auto* details = std::get<PropertyValue>(it->second).dictionary();
    ASSERT_TRUE(details);
    EXPECT_EQ(*details->at("Descriptor.localID").string(), "L1");
    EXPECT_EQ(*details->at("Operation.URL").string(), URL::fileURL("/tmp/out.kvb").absoluteString());
    EXPECT_EQ(*details->at("Operation.kind").integer(), 1);
    // Exactly the three details checked above, so a field added to the record later has to be
    // considered here as well.
    EXPECT_EQ(details->size(), 3u);
    // Searches the whole rendered record, not only the details, for the kevra's title.
    EXPECT_EQ(describeLogUserInfo(record.userInfo).find("Secret plans"), std::string::npos);
    EXPECT_TRUE(watch(manager->exportProgressSignalForKevra(*kevra))->completed) << "nothing else changed";
}

TEST_F(KevraIOManagerTest, AJobCancelledBeforeItStartsEndsItsSignal)
{
    manager->queue()->setSuspended(true);
    auto op = exportOf(kevra);
    // The end may be delivered on another thread, so the test waits for it. The 30 seconds are
    // only an upper limit.
    std::promise<void> ended;
    auto seen = std::make_shared<Seen>();
    manager->enqueueOperation(op).subscribe([seen](float v) { seen->values.push_back(v); }, [seen](const Error& e) { seen->error = e; },
        [seen, &ended] {
            // Set before the promise is fulfilled, so the waiting thread is sure to see it.
            seen->completed = true;
            ended.set_value();
        });
    // The queue is still suspended, so the signal has to end through the cancellation alone, with
    // no report from the test.
    op->cancel();
    ASSERT_EQ(ended.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(seen->completed);
    EXPECT_FALSE(seen->error);
    // Has to return while the queue is suspended, which means that a cancelled job leaves it
    // without a resume.
    manager->queue()->waitUntilAllOperationsAreFinished();
    auto again = exportOf(kevra);
    EXPECT_FALSE(watch(manager->enqueueOperation(again))->completed) << "the key is free again";
    again->cancel();
    manager->queue()->setSuspended(false);
    // Lets the second job leave the queue before the fixture and its manager are destroyed.
    manager->queue()->waitUntilAllOperationsAreFinished();
}

TEST_F(KevraIOManagerTest, ServicesAreFoundByNameAndTheLaterOfTwoWins)
{
    struct Service final : QVKevraIOService {
        explicit Service(std::string n) : name(std::move(n)) {}
        std::string serviceName() const override { return name; }
        std::string name;
    };
    auto a = std::make_shared<Service>("kvbExport");
    auto b = std::make_shared<Service>("kvbExport");
    auto c = std::make_shared<Service>("kvbImport");
    // a and b share a name, so the order of this list decides, and b replaces a.
    auto m = QVKevraIOManager::create({ a, b, c });
    EXPECT_EQ(m->serviceForKey("kvbExport"), b);
    // The template form returns the service under its concrete type.
    EXPECT_EQ(m->serviceForKey<Service>("kvbImport"), c);
    // An unknown name gives null and no assertion, so callers can test whether a service is
    // present.
    EXPECT_EQ(m->serviceForKey("portableExport"), nullptr);
}

} // namespace
