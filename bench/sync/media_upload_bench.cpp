// Uploading a large media file to the service double's storage host through the media
// service (a multipart form streamed from disk) against a plain libcurl multipart upload
// (curl_mime) of the same file to the same route, in the same run. The growth of the peak
// resident size over the run shows what the upload holds in memory; it does not follow the
// file's size.
#include <app/sync/media_service.h>

#include <testing/service/media_routes.h>

#include <platform/dispatch/queue.h>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <filesystem>

using namespace platform;

namespace {

// The storage host runs in a child process of its own, so the peak resident size measured here
// is the uploader's alone: the double keeps every body it takes in memory.
const std::string& storageHostURL()
{
    static const std::string url = [] {
        int channel[2];
        if (pipe(channel) != 0)
            std::abort();
        pid_t child = fork();
        if (child < 0)
            std::abort();
        if (child == 0) {
            close(channel[0]);
            auto desk = std::make_shared<testing::service::MediaDesk>();
            auto host = testing::service::ServiceDouble::start({}, { testing::service::mediaRoutes(desk) });
            auto line = host->baseURL() + "\n";
            if (write(channel[1], line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                _exit(1);
            close(channel[1]);
            for (;;)
                pause();
        }
        close(channel[1]);
        std::string text;
        for (char c; read(channel[0], &c, 1) == 1 && c != '\n';)
            text += c;
        close(channel[0]);
        static pid_t server = child;
        std::atexit([] {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        });
        return text;
    }();
    return url;
}

const std::filesystem::path& mediaFile(std::int64_t megabytes)
{
    static std::map<std::int64_t, std::filesystem::path> files;
    auto& path = files[megabytes];
    if (path.empty()) {
        path = std::filesystem::temp_directory_path() / ("kevra-bench-media-" + std::to_string(megabytes) + ".bin");
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            std::abort();
        std::string block(1 << 20, 'm');
        for (std::int64_t i = 0; i < megabytes; ++i)
            if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
                std::abort();
        // On disk before the first timed upload: otherwise the write-back of the fresh file
        // runs during whichever side reads it first, and only that side pays for it.
        if (fdatasync(fd) != 0)
            std::abort();
        close(fd);
    }
    return path;
}

double peakResidentMB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void throughMediaService(benchmark::State& state)
{
    const auto& base = storageHostURL(); // first: the host forks before this process has threads
    dispatch::mainQueue()->bindToCurrentThread();
    static auto session = QVNetworkSession::create(QVHTTPSessionManager::create(nullptr, nullptr, 6, 600, "Kevra/bench", {}), nullptr,
        *URL::parse(base));
    static auto media = QVMediaService::create(session, *QVHost::hostWithString(base));
    const auto& file = mediaFile(state.range(0));
    auto uploadURL = *URL::parse(base + "/media/bucket");
    double before = peakResidentMB();
    for (auto _ : state) {
        bool done = false;
        media->uploadMediaFileAtPath(file, std::nullopt, uploadURL, { { "key", "k1" } })
            .subscribe(nullptr, [&](const Error&) { done = true; }, [&] { done = true; });
        dispatch::mainQueue()->runUntil([&] { return done; }, dispatch::seconds(600));
    }
    state.counters["peak_growth_MB"] = peakResidentMB() - before;
    state.SetBytesProcessed(state.iterations() * state.range(0) * (1 << 20));
}

void throughCurlMime(benchmark::State& state)
{
    const auto& file = mediaFile(state.range(0));
    auto url = storageHostURL() + "/media/bucket";
    double before = peakResidentMB();
    for (auto _ : state) {
        CURL* curl = curl_easy_init();
        curl_mime* mime = curl_mime_init(curl);
        auto* key = curl_mime_addpart(mime);
        curl_mime_name(key, "key");
        curl_mime_data(key, "k1", CURL_ZERO_TERMINATED);
        auto* part = curl_mime_addpart(mime);
        curl_mime_name(part, "file");
        curl_mime_filedata(part, file.c_str());
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
        curl_easy_perform(curl);
        curl_mime_free(mime);
        curl_easy_cleanup(curl);
    }
    state.counters["goal"] = 1.0 / 0.9;
    state.counters["peak_growth_MB"] = peakResidentMB() - before;
    state.SetBytesProcessed(state.iterations() * state.range(0) * (1 << 20));
}

} // namespace

BENCHMARK(throughMediaService)->Name("upload of 200 MB/ours:QVMediaService")->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(throughCurlMime)->Name("upload of 200 MB/reference:curl_mime")->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(throughMediaService)->Name("upload of 20 MB/ours:QVMediaService")->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
