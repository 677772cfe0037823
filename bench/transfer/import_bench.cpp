// A kvb import of a bundle holding 200 MB of media (50 stored files of 4 MB), through the
// import operation into a fresh library folder, against libzip extracting the same entries to
// disk in the same run: the stages around the media (document, descriptor, thumbnails,
// previews, the move into storage) must cost little beside the copy itself.
#include <app/transfer/kvb_import_operation.h>

#include "../../app/transfer/tests/transfer_fixture.h"

#include <app/foundation/environment/memory_cache.h>
#include <app/foundation/net/cookie_storage.h>
#include <app/foundation/net/csrf_token_manager.h>
#include <app/foundation/net/http_session_manager.h>
#include <app/foundation/net/network_session.h>
#include <app/foundation/net/private_file_cache.h>

#include <testing/foundation/test_login_manager.h>
#include <testing/foundation/test_storage_locator.h>
#include <testing/support/temp_dir.h>

#include <platform/foundation/files.h>

#include <benchmark/benchmark.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using platform::foundation::URL;
namespace pf = platform::foundation;

namespace {

constexpr int kMediaCount = 50;
constexpr std::size_t kMediaSize = 4u << 20;

// Answers at once; the bundle names no fonts anyway.
class NoFonts final : public QVFontAvailabilityProtocol {
public:
    platform::reactive::Signal<std::vector<std::filesystem::path>> ensureAvailabilityOfFontFiles(const std::vector<std::string>&, bool) override
    {
        return platform::reactive::Signal<std::vector<std::filesystem::path>>::empty();
    }
};

struct Bundle {
    testing::support::TempDir dir;
    std::filesystem::path file = dir.path() / "talk.kvb";

    Bundle()
    {
        std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?><zuikevra version="0">)";
        std::vector<std::shared_ptr<QVArchiveEntry>> entries;
        std::string bytes(kMediaSize, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
        auto add = [&](const std::string& name, const std::string& content) {
            auto source = dir.path() / ("source-" + std::to_string(entries.size()));
            (void)pf::writeFile(source, content, false);
            entries.push_back(qv_zipArchiver()->archiveEntryWithName(name, 0, URL::fileURL(source)));
        };
        for (int i = 0; i < kMediaCount; ++i) {
            auto name = "m" + std::to_string(i) + ".jpg";
            xml += R"(<object id="o)" + std::to_string(i) + R"(" type="image"><source><url>)" + name + "</url></source></object>";
            bytes[0] = static_cast<char>(i);
            add("kevra/repo/" + name, bytes);
        }
        xml += "<hash>0badf00d</hash></zuikevra>";
        add("kevra/content.xml", xml);
        add("kevra/preview.png", std::string(20000, 'P'));
        auto archive = qv_zipArchiver()->archiveWithURL(URL::fileURL(file), true);
        if (!archive || !(*archive)->updateEntries(entries))
            std::abort();
        ::sync();
    }
};

Bundle& bundle()
{
    static Bundle made;
    return made;
}

void BM_LibzipExtract(benchmark::State& state)
{
    state.counters["goal"] = 1.3; // the largest ratio of our time to this one's
    auto& b = bundle();
    for (auto _ : state) {
        state.PauseTiming();
        testing::support::TempDir out;
        state.ResumeTiming();
        int error = 0;
        zip_t* archive = zip_open(b.file.c_str(), ZIP_RDONLY, &error);
        if (!archive) {
            state.SkipWithError("cannot open the bundle");
            break;
        }
        std::vector<char> chunk(1 << 20);
        zip_int64_t count = zip_get_num_entries(archive, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            zip_file_t* entry = zip_fopen_index(archive, i, 0);
            auto target = out.path() / ("entry-" + std::to_string(i));
            std::FILE* file = std::fopen(target.c_str(), "wb");
            zip_int64_t read;
            while ((read = zip_fread(entry, chunk.data(), chunk.size())) > 0)
                std::fwrite(chunk.data(), 1, static_cast<std::size_t>(read), file);
            std::fclose(file);
            zip_fclose(entry);
        }
        zip_discard(archive);
        state.PauseTiming();
        ::sync();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMediaSize * kMediaCount));
}
BENCHMARK(BM_LibzipExtract)->Name("import of a 200 MB bundle/reference:libzip extracting the entries")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_KvbImport(benchmark::State& state)
{
    auto& b = bundle();
    testing::support::TempDir home;
    auto files = QVFileManager::defaultManager();
    auto login = std::make_shared<TestLoginManager>();
    login->publish(*QVUserAccount::modelWithDictionary({ { "userID", 7 }, { "email", "ada@example.com" } }));
    auto jar = QVCookieStorage::create(QVPrivateFileCache::create(home.path() / "cookies"));
    auto http = QVHTTPSessionManager::create(jar, QVCSRFTokenManager::create(), 20, 120, "Kevra/1.0 bench", {});
    auto archivers = std::make_shared<QVArchiverFactory>();
    QVKvbImportCollaborators c;
    c.fileManager = files;
    c.kvbUtils = QVKvbUtils::create(files, archivers);
    c.xmlParserFactory = std::make_shared<QVKevraXMLParserFactory>();
    c.loginManager = login;
    c.kevraManager = std::make_shared<RecordingKevraManager>();
    c.thumbnailCache = std::make_shared<QVMemoryCache>();
    c.archiverFactory = archivers;
    c.fontManager = std::make_shared<NoFonts>();
    c.videoThumbnailURLProvider = std::make_shared<QVVideoThumbnailURLProvider>();
    c.videoThumbnailGenerator = QVFFmpegVideoThumbnailGenerator::create(files);
    c.assetService = QVAssetService::create(QVNetworkSession::create(http, jar, *URL::parse("https://127.0.0.1:9/")));
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        c.kevraStorageUtils = QVKevraStorageUtils::create(std::make_shared<TestStorageLocator>(home.path() / ("storage" + std::to_string(++run))), files);
        auto operation = QVKvbImportOperation::create(URL::fileURL(b.file), c, false, false);
        state.ResumeTiming();
        operation->start();
        state.PauseTiming();
        if (!operation->kevra())
            state.SkipWithError(operation->error() ? operation->error()->description().c_str() : "no kevra");
        ::sync();
        std::filesystem::remove_all(home.path() / ("storage" + std::to_string(run)));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMediaSize * kMediaCount));
}
BENCHMARK(BM_KvbImport)->Name("import of a 200 MB bundle/ours")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
