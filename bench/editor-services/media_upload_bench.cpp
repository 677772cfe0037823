// A 20 MB picture uploaded through the media service's local path as the editor sends it
// (initialisation, then the multipart form to the upload URL: boundary, form parse, store
// write) against copying the same file with platform/foundation and syncing the copy, in the same run. Goals: at
// most 1.5x, and a peak of extra memory under twice the file's size.
#include <app/editor/services/rest_media_service.h>

#include <app/foundation/services/token_service.h>
#include <app/library/kevra_storage_utils.h>

#include <platform/foundation/files.h>
#include <testing/foundation/test_storage_locator.h>

#include "network_window.h"
#include "test_library.h"

#include <benchmark/benchmark.h>
#include <json/json.h>
#include <fcntl.h>
#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace pf = platform::foundation;
using namespace services_test;

namespace {

// The local path asks nothing of the network; a session that refuses every request proves it.
class NoNetwork final : public QVNetworkSessionProtocol {
public:
    std::vector<platform::net::HTTPCookie> httpCookies() const override { return {}; }
    bool enqueueRequest(const std::shared_ptr<QVRequest>&, Error* error) override
    {
        if (error)
            *error = Error("Bench", -1);
        return false;
    }
    void cancelAllRequestsWithTag(const std::string&) override {}
    void cancelAllRequests() override {}
    void removeSessionCookies() override {}
};

double statusMiB(const char* field)
{
    double kib = 0;
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        std::size_t length = std::strlen(field);
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, field, length) == 0 && line[length] == ':')
                kib = std::atof(line + length + 1);
        std::fclose(f);
    }
    return kib / 1024.0;
}

void resetPeak()
{
    malloc_trim(0);
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// Every thread's CPU time: the upload runs on the dispatcher's threads, not the timing one.
double processCPUms()
{
    timespec now {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The store's write is durable (the file and then its folder are synced before the upload is
// answered), so the copy it is measured against is made as durable: a copy left in the page
// cache would leave the disk's time out of one side only.
bool synced(const std::filesystem::path& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool done = ::fsync(fd) == 0;
    ::close(fd);
    return done;
}

const std::string kBoundary = "----BenchBoundary";
constexpr std::size_t kFileSize = 20 * 1024 * 1024;

struct Fixture {
    std::filesystem::path root = std::filesystem::temp_directory_path() / "kevra-bench-media-upload";
    std::string content;
    std::string form;
    // The form as the browser hands it over, made before the measured work starts.
    std::vector<QVRequestBodyPart> formParts;
    std::shared_ptr<QVKevraStorageUtils> storage;
    std::shared_ptr<QVRESTMediaService> service;
    std::shared_ptr<NetworkWindow> window = std::make_shared<NetworkWindow>();

    Fixture()
    {
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "BENCH" / "kevra");
        content.resize(kFileSize);
        for (std::size_t i = 0; i < content.size(); ++i)
            content[i] = static_cast<char>((i * 2654435761u) >> 13);
        if (!pf::writeFileAtomically(root / "picture.png", std::string_view(content)))
            std::fprintf(stderr, "cannot write the picture\n");
        form = "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"Filename\"\r\n\r\npicture.png\r\n--" + kBoundary
            + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"picture.png\"\r\nContent-Type: image/png\r\n\r\n" + content
            + "\r\n--" + kBoundary + "--\r\n";
        formParts.emplace_back(QVRequestBodyPart::Bytes, form);

        auto descriptor = QVKevraDescriptor::modelWithDictionary({ { "localID", "L-BENCH" }, { "storageID", "BENCH" },
            { "xmlSchemaVersion", "0" }, { "currentVersion", 3 }, { "ownerUserID", 7 } });
        auto kevra = QVKevra::create();
        kevra->setDescriptor(*descriptor);
        auto manager = std::make_shared<TestKevraManager>();
        manager->add(kevra);
        window->openKevra = kevra;
        storage = QVKevraStorageUtils::create(std::make_shared<TestStorageLocator>(root), QVFileManager::defaultManager());
        auto network = std::make_shared<NoNetwork>();
        auto host = *QVHost::hostWithString("https://127.0.0.1");
        auto tokens = QVTokenManager::create(QVTokenService::create(network, host), std::make_shared<NobodyAuthorizer>());
        service = QVRESTMediaService::initWithKevraManager(manager, storage, tokens, QVMediaService::create(network, host),
            QVAssetService::create(network), QVFileManager::defaultManager(),
            std::make_shared<QVVideoThumbnailURLProvider>(QVVideoThumbnailSettings {}),
            QVFFmpegVideoThumbnailGenerator::create(QVFileManager::defaultManager()));
        service->setContextDelegate(window);
    }

    // One upload as the editor makes it; false when any step failed.
    bool upload()
    {
        auto init = QVRESTService::restServiceHandleRequest(*service, QVRequestMethodPOST, "api/v1/job/", {}, {},
            { QVRequestBodyPart(QVRequestBodyPart::Bytes, "filename=picture.png&size=" + std::to_string(kFileSize)) })
                        .first();
        if (!init)
            return false;
        Json::Value answer;
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        reader->parse(init->data().data(), init->data().data() + init->data().size(), &answer, nullptr);
        auto id = answer["success_hmac_token"]["header"].asString();
        auto uploaded = QVRESTService::restServiceHandleRequest(*service, QVRequestMethodPOST, "upload/" + id + "/", {},
            { { "Content-Type", "multipart/form-data; boundary=" + kBoundary } }, formParts)
                            .first();
        return static_cast<bool>(uploaded);
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_LocalUploadOf20MB(benchmark::State& state)
{
    auto& f = fixture();
    double peak = 0;
    // Each upload stores a new medium; the one before goes first, as the reference's copy does,
    // so that the disk does not fill with uploads that later ones must wait behind.
    auto repository = f.root / "BENCH" / "kevra" / "repos";
    double cpu = processCPUms();
    for (auto _ : state) {
        std::filesystem::remove_all(repository);
        resetPeak();
        double before = statusMiB("VmRSS");
        if (!f.upload())
            state.SkipWithError("the upload failed");
        peak = std::max(peak, statusMiB("VmHWM") - before);
    }
    state.counters["CPU ms, all threads"] = (processCPUms() - cpu) / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
    state.counters["peak extra MiB"] = peak;
    state.counters["file MiB"] = kFileSize / (1024.0 * 1024.0);
}

void BM_ReferenceFileCopy(benchmark::State& state)
{
    auto& f = fixture();
    auto target = f.root / "copy.png";
    double cpu = processCPUms();
    for (auto _ : state) {
        std::filesystem::remove(target);
        if (!pf::copyItem(f.root / "picture.png", target) || !synced(target) || !synced(f.root))
            state.SkipWithError("the copy failed");
    }
    state.counters["CPU ms, all threads"] = (processCPUms() - cpu) / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
    state.counters["goal"] = 1.5;
}

} // namespace

BENCHMARK(BM_LocalUploadOf20MB)->Name("local media upload of 20 MB/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReferenceFileCopy)->Name("local media upload of 20 MB/reference:platform copy of the file, synced")->Unit(benchmark::kMillisecond)->UseRealTime();
