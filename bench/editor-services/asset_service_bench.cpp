// 1,000 package answers of the asset service (route match, table lookup, mapped read) against
// mapped reads of the same files, in the same run. Goal: at most 1.3x.
#include <app/editor/services/rest_asset_service.h>

#include <app/foundation/values/file_manager.h>
#include <app/library/kevra_storage_utils.h>

#include <platform/foundation/files.h>
#include <testing/foundation/test_storage_locator.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

namespace pf = platform::foundation;

namespace {

// KEVRA_SOURCE_DIR has to be a string literal, since it is joined to the path by the compiler.
const std::filesystem::path kPackage = KEVRA_SOURCE_DIR "/resources/dezavuradez-flash-assets.bundle/Contents/Resources";

// One answer seen from both sides: path is what the service is asked for, and file is the package
// file, relative to kPackage, that the reference reads for it. An entry changed on one side must
// change on the other, or the two loops read different data.
struct Request {
    std::string path;
    std::string file;
};

// Every kind of package answer: table hits on each route, the lists and a diagram.
std::vector<Request> requests()
{
    const auto& hosts = QVAssetHosts::current();
    // The storage host is part of the requested path. With a host "h", the first request begins
    // kevratemplates/templateadmin-symbol/h/kevratemplates/templateadmin-symbol/.
    const std::string symbols = hosts.storageHost + "/kevratemplates/templateadmin-symbol/";
    return {
        { "kevratemplates/templateadmin-symbol/" + symbols + "279-c869116e4ad22cc72424a09dc99b5f0e.xml", "symbols/shapes-rect4.xml" },
        { "kevratemplates/templateadmin-symbol/" + symbols + "279-0d45dde7a3a79024095b007437be3427.png", "symbolthumbnails/shapes-rect4.png" },
        { hosts.mediaBucketName + "/" + hosts.storageHost + "/" + hosts.mediaBucketName + "/media/f/d/0/e470951f53dc012808afcab473990c8cde854.swf",
            "symbols-plus/kevralight-woman-01.swf" },
        { "fonts/NanumGothic.swf", "assets/fonts-editor-ui/NanumGothic.swf" },
        { "assets/symbols/list/" + symbols + "list-de.json", "symbols/list.json" },
        { "assets/diagrams/cycle.xml", "diagrams/cycle.xml" },
    };
}

void BM_AssetServicePackageAnswers(benchmark::State& state)
{
    auto root = std::filesystem::temp_directory_path() / "kevra-bench-asset-service";
    auto service = QVRESTAssetService::initWithFileManager(QVFileManager::defaultManager(),
        QVKevraStorageUtils::create(std::make_shared<TestStorageLocator>(root), QVFileManager::defaultManager()), kPackage);
    // Made before the loop, so building the strings is not timed.
    const auto all = requests();
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (int i = 0; i < 1000; ++i) {
            // Takes the six requests in turn. 1,000 is 166 × 6 + 4, so the first four are asked
            // 167 times and the last two 166 times; the reference uses the same index and so reads
            // the same mix.
            QVRESTService::restServiceHandleRequest(*service, QVRequestMethodGET, all[i % all.size()].path, { { "urlScheme", "https://" } }, {}, {})
                .subscribe([&](const QVRESTResponse& response) { bytes += response.data().size(); }, [](const Error&) {});
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_ReferenceMappedReads(benchmark::State& state)
{
    const auto all = requests();
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (int i = 0; i < 1000; ++i) {
            auto mapped = pf::MappedFile::open(kPackage / all[i % all.size()].file);
            // The answer owns its bytes, as the service's does.
            std::string copy(mapped->view());
            bytes += copy.size();
        }
        // Using the total keeps the compiler from removing the reads and copies as dead work.
        benchmark::DoNotOptimize(bytes);
    }
    // Counts single answers, so the reported rate is answers per second and not rounds.
    state.SetItemsProcessed(state.iterations() * 1000);
}

} // namespace

BENCHMARK(BM_AssetServicePackageAnswers)->Name("1,000 asset package answers/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReferenceMappedReads)->Name("1,000 asset package answers/reference mapped reads")->Unit(benchmark::kMillisecond)->UseRealTime();
