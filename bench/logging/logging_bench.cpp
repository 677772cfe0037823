/*
 * Times batches of log lines on their way to disk, through the application's structured logger and
 * through spdlog's basic file sink as the reference. Stubs for reachability, upload and tokens
 * answer at once, so no network takes part. The log manager is shared by the file logger and the
 * structured logger, and the framework that carries the lines is flushed at the end of each batch.
 * Both sides write the same line into a temporary directory.
 */
#include <app/foundation/diagnostics/logger.h>

#include <platform/foundation/files.h>
#include <testing/support/temp_dir.h>

#include <benchmark/benchmark.h>

#include <spdlog/logger.h>
#include <spdlog/sinks/basic_file_sink.h>

namespace {

// One analytics line as the event logger writes it.
const std::string kLine = R"({"version":1,"_action":"open","object":"kevra","trigger":"double_click","platform":"linux",)"
                          R"("_category":"dashboard","feature":"list","app_version":"6.1.0","os_version":"12",)"
                          R"("session_id":"8C1F2E4A-33B1-4C1D-9A0E-6F2B1D3C4E5F","kevra_oid":"k1x9qz7bm2aa","position":12})";
// The benchmark names spell this number out, so they must change with it.
constexpr int kLinesPerIteration = 10000;

class Reachable final : public QVLoggerNetworkReachability {
public:
    void checkReachability(std::function<void(bool)> callback) override { callback(true); }
};

// Reports success without reading the stream; the completion runs on the caller's thread before
// the call returns.
class NoService final : public QVLoggerServiceProtocol {
public:
    void sendLogsFromStream(std::shared_ptr<std::istream>, std::uint64_t, std::shared_ptr<const QVServiceToken>, QVLogUploadCompletion completion) override
    {
        completion(true, std::nullopt);
    }
};

// Hands back a null token with no error, also before the call returns.
class NoTokens final : public QVServiceTokenProvider {
public:
    void getServiceTokenWithCompletionHandler(std::function<void(std::shared_ptr<const QVServiceToken>, std::optional<Error>)> completion) override
    {
        completion(nullptr, std::nullopt);
    }
};

// The pipeline: lines handed to the structured logger, through the framework's thread,
// into the rolling file sink (102400-byte files, as the application sets them), until the
// last one is on disk.
void BM_StructuredPipelineToRollingFile(benchmark::State& state)
{
    // Declared first and so destroyed last, after the loggers whose files lie in it.
    testing::support::TempDir dir;
    auto framework = LeveledLog::create();
    auto manager = QVLogManager::create(std::make_shared<NoService>(), std::make_shared<NoTokens>(), "structured", QVFileManager::defaultManager(), dir / "logs");
    auto fileLogger = QVFileLogger::create(manager, framework);
    auto logger = QVStructuredLogger::create(manager, fileLogger, nullptr, std::make_shared<Reachable>(), QVLogFlagStructured);
    logger->setMaximumFileSize(state.range(0));
    logger->setRollingInterval(60);
    logger->setMaximumNumberOfLogFiles(10);
    for (auto _ : state) {
        for (int i = 0; i < kLinesPerIteration; ++i)
            logger->logString(kLine);
        // Part of the timed work: without it an iteration could end with lines still waiting for
        // the framework's thread.
        framework->flush();
    }
    state.SetItemsProcessed(state.iterations() * kLinesPerIteration);
    state.counters["inMemory"] = static_cast<double>(logger->bufferedLines().size());
    state.counters["files"] = static_cast<double>(manager->unsortedLogFilePaths().size());
}
// A line is about 265 bytes, so one iteration writes some 2.65 MB, or about 26 files' worth at
// this size. Real time is used because the CPU time of the calling thread would miss the work done
// on the framework's thread.
BENCHMARK(BM_StructuredPipelineToRollingFile)
    ->Name("10,000 analytics lines to files/ours:102,400-byte files, 10 kept")
    ->Arg(102400)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// 1 << 30 is 1 GiB, which takes roughly 400 iterations of these lines to fill.
BENCHMARK(BM_StructuredPipelineToRollingFile)->Name("10,000 analytics lines to files/ours:no roll")->Arg(1 << 30)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: spdlog's own basic file sink writing the same lines, message only, then
// flushed.
void BM_SpdlogBasicFileSink(benchmark::State& state)
{
    state.counters["goal"] = 1.5; // the largest ratio of our time to this one's
    testing::support::TempDir dir;
    // The true truncates an existing file, and the _st sink takes no lock, which suits this
    // single-threaded loop.
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_st>((dir / "basic.log").string(), true);
    spdlog::logger logger("bench", sink);
    logger.set_pattern("%v");
    for (auto _ : state) {
        // The line is passed as a plain message, not as a format string, so its JSON braces are
        // left alone.
        for (int i = 0; i < kLinesPerIteration; ++i)
            logger.info(kLine);
        logger.flush();
    }
    state.SetItemsProcessed(state.iterations() * kLinesPerIteration);
}
BENCHMARK(BM_SpdlogBasicFileSink)->Name("10,000 analytics lines to files/reference:spdlog basic file sink")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
