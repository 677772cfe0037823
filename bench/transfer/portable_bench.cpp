// A Windows portable package of 100 MB of content (the whole export: staging copy, stored 7z
// with the player, self-extractor assembly, move) against libarchive writing the same stored
// 7z of the same files, alone and flushed before its rename as the package is, in the same run.
#include <app/transfer/portable_kevra_exporter.h>

#include <app/library/kevra_xml_parser_factory.h>
#include <app/library/media_storage_utils.h>
#include <app/library/xml_storage_utils.h>
#include <app/sync/flash_video_migrator.h>
#include <app/sync/sync_kevra_xml_handler.h>

#include "../../app/transfer/tests/transfer_fixture.h"

#include <testing/foundation/test_storage_locator.h>
#include <testing/support/temp_dir.h>

#include <platform/foundation/bundle.h>
#include <platform/foundation/files.h>

#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace pf = platform::foundation;
using platform::foundation::URL;

namespace {

constexpr int kFileCount = 20;
constexpr std::size_t kFileSize = 5u << 20;
const std::string kCDN = "https://cdn.test/media/";

class Document final : public QVKevraDocumentProtocol {
public:
    bool hasUnknownElements() const override { return false; }
    bool hasVoiceOver() const override { return false; }
    bool hasBackgroundAudio() const override { return false; }
    bool hasVideos() const override { return false; }
    std::vector<QVAssetInfo> getAssetsInfoWithURLPolicy(unsigned) const override { return assets; }
    std::vector<QVAssetInfo> assets;
};

class Documents final : public QVKevraDocumentFactoryProtocol {
public:
    std::shared_ptr<QVKevraDocumentProtocol> documentWithXMLPath(const std::filesystem::path&) override { return document; }
    std::shared_ptr<Document> document = std::make_shared<Document>();
};

class SameXML final : public QVXMLConverter {
public:
    std::optional<std::string> convertXMLString(std::string_view xml, Error*) override { return std::string(xml); }
};

class NoUploads final : public QVMediaUploaderProtocol {
public:
    platform::reactive::Signal<std::vector<QVKevraDOMMediaEntity>> uploadMediaFilesForEntities(const std::vector<QVKevraDOMMediaEntity>&,
        const std::string&, double, bool, ProgressBlock) override
    {
        return platform::reactive::Signal<std::vector<QVKevraDOMMediaEntity>>::error(Error("BenchDomain", -1));
    }
};

class NoFrames final : public QVVideoThumbnailGenerator {
public:
    platform::reactive::Signal<pf::Data> thumbnailDataForVideoFileAtURL(const URL&) override
    {
        return platform::reactive::Signal<pf::Data>::error(Error("BenchDomain", -1));
    }
};

// Nothing is downloaded: every asset is stored.
class NoNetwork final : public QVNetworkSessionProtocol {
public:
    std::vector<platform::net::HTTPCookie> httpCookies() const override { return {}; }
    bool enqueueRequest(const std::shared_ptr<QVRequest>&, Error*) override { return false; }
    void cancelAllRequestsWithTag(const std::string&) override {}
    void cancelAllRequests() override {}
    void removeSessionCookies() override {}
};

struct Fixture {
    testing::support::TempDir dir;
    std::shared_ptr<QVKevraStorageUtils> storage;
    std::shared_ptr<QVKevra> kevra = QVKevra::create();
    std::shared_ptr<Documents> documents = std::make_shared<Documents>();
    std::vector<std::filesystem::path> mediaFiles;
    std::vector<std::string> mediaNames;
    std::filesystem::path player;

    Fixture()
    {
        auto files = QVFileManager::defaultManager();
        storage = QVKevraStorageUtils::create(std::make_shared<TestStorageLocator>(dir.path() / "storage"), files);
        (void)storage->createDirectoryStructureForStorageID("S");
        (void)storage->xmlStorageUtilsWithStorageID("S")->writeXML(R"(<zuikevra version="0"><hash>0</hash></zuikevra>)");
        kevra->setDescriptor(*QVKevraDescriptor::modelWithDictionary(
            { { "localID", "L" }, { "storageID", "S" }, { "xmlSchemaVersion", "0" }, { "currentVersion", 1 }, { "ownerUserID", 1 } }));
        std::string bytes(kFileSize, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
        auto media = storage->mediaStorageUtilsWithStorageID("S");
        for (int i = 0; i < kFileCount; ++i) {
            auto name = "media" + std::to_string(i) + ".bin";
            bytes[0] = static_cast<char>(i);
            (void)media->persistMediaContentsForURL(pf::Data(bytes.begin(), bytes.end()), *URL::parse(kCDN + name));
            documents->document->assets.push_back({ "media/" + name, kCDN + name, 3 });
            mediaFiles.push_back(*media->fileURLForMediaWithURL(*URL::parse(kCDN + name))->filePath());
            mediaNames.push_back("contents.portable/media/" + name);
        }
        player = *pf::Bundle::main()->pathForResource("portable-windows-without-cef", "7z", "portable");
        std::filesystem::create_directories(dir.path() / "tmp");
        std::filesystem::create_directories(dir.path() / "out");
        ::sync();
    }

    QVPortableKevraExporterCollaborators collaborators()
    {
        auto files = QVFileManager::defaultManager();
        auto assets = QVAssetService::create(std::make_shared<NoNetwork>(), QVMediaAddressSettings {});
        return { storage, std::make_shared<SameXML>(), files, QVCancellableFileManager::sharedInstance(),
            [](const std::string&) { return std::optional<std::filesystem::path>(); }, std::make_shared<QVArchiverFactory>(),
            std::make_shared<QVVideoThumbnailURLProvider>(), std::make_shared<NoFrames>(), assets,
            std::make_shared<QVFlashVideoMigrator>(std::make_shared<NoUploads>(), std::make_shared<QVKevraXMLParserFactory>(),
                std::make_shared<QVSyncKevraXMLHandler>()),
            std::make_shared<RecordingKevraManager>(), documents, pf::Bundle::main() };
    }
};

Fixture& fixture()
{
    static Fixture made;
    return made;
}

// One stored 7z of the player entry and the files, as the reference writes it.
void writeReference(Fixture& f, const std::filesystem::path& target, std::vector<char>& buffer)
{
    struct archive* a = archive_write_new();
    archive_write_set_format_7zip(a);
    archive_write_set_format_option(a, "7zip", "compression", "store");
    archive_write_open_filename(a, target.c_str());
    auto add = [&](const std::string& name, const std::filesystem::path& file) {
        struct archive_entry* e = archive_entry_new();
        archive_entry_set_pathname_utf8(e, name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, static_cast<la_int64_t>(std::filesystem::file_size(file)));
        archive_write_header(a, e);
        std::ifstream in(file, std::ios::binary);
        while (in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            if (in.gcount() > 0)
                archive_write_data(a, buffer.data(), static_cast<std::size_t>(in.gcount()));
        }
        archive_entry_free(e);
    };
    add("Kevra Player/player.txt", f.player);
    for (int i = 0; i < kFileCount; ++i)
        add(f.mediaNames[static_cast<std::size_t>(i)], f.mediaFiles[static_cast<std::size_t>(i)]);
    archive_write_close(a);
    archive_write_free(a);
}

// The same archive under a temporary name, flushed, then renamed into place and its folder
// flushed: what the export does with its package so that a power loss leaves the old one or the
// whole new one.
void writeFlushedReference(Fixture& f, const std::filesystem::path& target, std::vector<char>& buffer)
{
    auto partial = target.parent_path() / ("." + target.filename().string() + ".part");
    writeReference(f, partial, buffer);
    int fd = ::open(partial.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0)
        std::abort();
    ::close(fd);
    std::filesystem::rename(partial, target);
    int folder = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

// Each iteration one reference archive written by `write`, removed outside the timing.
void referenceRuns(benchmark::State& state, void (*write)(Fixture&, const std::filesystem::path&, std::vector<char>&))
{
    auto& f = fixture();
    auto target = f.dir.path() / "out" / "reference.7z";
    std::vector<char> buffer(64 * 1024);
    for (auto _ : state) {
        write(f, target, buffer);
        state.PauseTiming();
        std::filesystem::remove(target);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileCount * kFileSize));
}

void BM_Libarchive7z(benchmark::State& state)
{
    referenceRuns(state, writeReference);
}
BENCHMARK(BM_Libarchive7z)->Name("Windows portable package, 100 MB/reference:libarchive stored 7z alone")->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Libarchive7zFlushed(benchmark::State& state)
{
    referenceRuns(state, writeFlushedReference);
    state.counters["goal"] = 1.1;
}
BENCHMARK(BM_Libarchive7zFlushed)
    ->Name("Windows portable package, 100 MB/reference:libarchive stored 7z, flushed before its rename as the package is")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The whole export of the package; false with the error's description when it failed.
bool exportPackage(Fixture& f, const QVPortableKevraExporterCollaborators& collaborators, const std::filesystem::path& target,
    std::string& failure)
{
    QVPortableKevraExporterSettings settings;
    settings.temporaryDirectory = [&f] { return f.dir.path() / "tmp"; };
    QVPortableKevraExporter exporter(QVPortableKevraPlatformWindows, collaborators, settings);
    Error error;
    if (exporter.exportKevraToURL(*f.kevra, URL::fileURL(target), false, nullptr, &error))
        return true;
    failure = error.description();
    return false;
}

void BM_PortableExport(benchmark::State& state)
{
    auto& f = fixture();
    auto collaborators = f.collaborators();
    auto target = f.dir.path() / "out" / "Show";
    std::string failure;
    for (auto _ : state) {
        if (!exportPackage(f, collaborators, target, failure))
            state.SkipWithError(failure.c_str());
        state.PauseTiming();
        std::filesystem::remove(f.dir.path() / "out" / "Show.exe");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileCount * kFileSize));
}
BENCHMARK(BM_PortableExport)->Name("Windows portable package, 100 MB/ours")->Unit(benchmark::kMillisecond)->Iterations(3);

// Both in turn, the order swapped every pair, the disk synced before each: the medians of each
// side and their ratio, so that a phase of a busy machine falls on both alike.
void BM_PortableInTurn(benchmark::State& state)
{
    auto& f = fixture();
    auto collaborators = f.collaborators();
    auto reference = f.dir.path() / "out" / "reference.7z";
    auto target = f.dir.path() / "out" / "Show";
    std::vector<char> buffer(64 * 1024);
    std::vector<double> ours, theirs;
    std::string failure;
    bool oursFirst = true;
    for (auto _ : state) {
        double pair = 0;
        for (int side = 0; side < 2; ++side) {
            bool isOurs = (side == 0) == oursFirst;
            ::sync();
            auto start = std::chrono::steady_clock::now();
            if (isOurs && !exportPackage(f, collaborators, target, failure)) {
                state.SkipWithError(failure.c_str());
                return;
            }
            if (!isOurs)
                writeFlushedReference(f, reference, buffer);
            double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            (isOurs ? ours : theirs).push_back(seconds);
            pair += seconds;
            std::filesystem::remove(isOurs ? f.dir.path() / "out" / "Show.exe" : reference);
        }
        oursFirst = !oursFirst;
        state.SetIterationTime(pair);
    }
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    state.counters["ours_ms"] = median(ours) * 1000;
    state.counters["reference_ms"] = median(theirs) * 1000;
    state.counters["time_ratio"] = median(theirs) > 0 ? median(ours) / median(theirs) : 0;
    state.counters["goal"] = 1.1;
}
BENCHMARK(BM_PortableInTurn)->Name("Windows portable package, 100 MB/in turn")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

} // namespace
