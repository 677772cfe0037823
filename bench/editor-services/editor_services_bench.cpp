// The storage service's save of a 5 MB document (form parse, Base64 decode, inflate,
// character filtering, document parse and atomic write) against zlib's uncompress of the
// same stream, pugixml's parse of it and a synced atomic write, in the same run. Goal: at most 1.5x.
#include <app/editor/services/rest_storage_service.h>

#include <app/foundation/environment/memory_cache.h>
#include <app/foundation/values/data_encoding.h>
#include <app/foundation/values/file_manager.h>
#include <app/library/kevra_storage_utils.h>
#include <app/library/kevra_xml_parser_factory.h>

#include <platform/foundation/base64.h>
#include <platform/foundation/files.h>
#include <platform/foundation/percent_encoding.h>
#include <platform/ui/image.h>
#include <testing/foundation/test_storage_locator.h>

#include "test_library.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>
#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

namespace pf = platform::foundation;
using namespace services_test;

namespace {

struct Fixture {
    std::filesystem::path root = std::filesystem::temp_directory_path() / "kevra-bench-editor-services";
    std::string xml;
    pf::Data compressed;
    // A form of one field. Base64 can contain +, / and =, which are escaped here; a bare + would
    // be read as a space by a form parser.
    std::string form;
    std::shared_ptr<TestKevraManager> manager = std::make_shared<TestKevraManager>();
    std::shared_ptr<QVRESTStorageService> service;

    Fixture()
    {
        // Clears what an earlier run left, so each run starts from the same empty store. The
        // folder BENCH matches the storageID below and the name in the save's path.
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "BENCH" / "kevra");
        xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zuikevra version=\"0\">\n";
        // Adds objects until the text reaches 5,242,880 bytes, so the document ends up slightly
        // larger than 5 MiB. The x values wrap at 1000: object 143 gets 1001 % 1000 = 1.
        for (int i = 0; xml.size() < 5 * 1024 * 1024; ++i)
            xml += "  <object id=\"t" + std::to_string(i) + "\" type=\"text\" x=\"" + std::to_string(i * 7 % 1000)
                + "\"><text>Paragraph " + std::to_string(i) + " of the quarterly review, with figures " + std::to_string(i * 31)
                + "</text></object>\n";
        // The hash is the last element, and the reference looks for it after parsing.
        xml += "  <hash>bench</hash>\n</zuikevra>\n";
        // Both sides start from this one stream: the service gets it inside the form, the
        // reference inflates it directly.
        compressed = *qv_zlibDeflate(pf::Data(xml.begin(), xml.end()));
        // The browser percent-encodes the Base64 text in the form.
        form = "b64_zipped_xml_content=" + pf::percentEncode(pf::base64Encode(compressed), pf::AsciiSet::unreserved());

        auto descriptor = QVKevraDescriptor::modelWithDictionary({ { "localID", "L-BENCH" }, { "storageID", "BENCH" },
            { "xmlSchemaVersion", "0" }, { "currentVersion", 3 }, { "ownerUserID", 7 } });
        auto kevra = QVKevra::create();
        kevra->setDescriptor(*descriptor);
        manager->add(kevra);
        auto storage = QVKevraStorageUtils::create(std::make_shared<TestStorageLocator>(root), QVFileManager::defaultManager());
        auto thumbnails = std::make_shared<QVThumbnailCache>(
            [](const platform::ui::Image& image) -> std::optional<pf::Data> { return image.pngData(); },
            [](const pf::Data&) -> std::shared_ptr<platform::ui::Image> { return nullptr; });
        thumbnails->setLevel1Cache(std::make_shared<QVMemoryCache>());
        thumbnails->setLevel2Cache(std::make_shared<QVMemoryCache>());
        service = QVRESTStorageService::initWithKevraManager(manager, storage, thumbnails, std::make_shared<QVKevraXMLParserFactory>(),
            QVFileManager::defaultManager(), std::make_shared<TestGuestKevraDownloader>(), root / "no-assets");
    }
};

Fixture& fixture()
{
    // Both benchmarks call this before their loops, so building and compressing the document is
    // never timed.
    static Fixture f;
    return f;
}

void BM_SaveOf5MBDocument(benchmark::State& state)
{
    auto& f = fixture();
    // Built once and reused, so making the request body is not part of the save's time.
    std::vector<QVRequestBodyPart> body { QVRequestBodyPart(QVRequestBodyPart::Bytes, f.form) };
    for (auto _ : state) {
        // Reset for each save and set only by a response. It is checked right after subscribing,
        // so the save has to finish within that call; an error leaves it false and marks the run
        // as failed.
        bool ok = false;
        QVRESTService::restServiceHandleRequest(*f.service, QVRequestMethodPOST, "presentation/BENCH/", {}, {}, body)
            .subscribe([&](const QVRESTResponse&) { ok = true; });
        if (!ok)
            state.SkipWithError("the save failed");
    }
    // Counts the plain XML and not the shorter compressed form, as the reference does, so the two
    // rates can be compared.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.xml.size()));
}

// What any save must do, with the bare libraries: inflate, parse the document (its checksum
// and media come from the parse) and store it durably (temporary file, fsync, rename, folder
// flushed), as the service's write does.
void BM_ReferenceUncompressParseAndSyncedWrite(benchmark::State& state)
{
    auto& f = fixture();
    auto file = f.root / "reference.xml";
    auto temporary = f.root / ".reference.xml.tmp";
    // Exactly the size of the original text. uncompress needs the whole result to fit and reports
    // an error when the buffer is too small.
    std::vector<Bytef> out(f.xml.size());
    for (auto _ : state) {
        // Goes in as the room in the buffer and comes back as the number of bytes written, so it
        // is set again on every pass.
        uLongf length = static_cast<uLongf>(out.size());
        if (uncompress(out.data(), &length, f.compressed.data(), static_cast<uLong>(f.compressed.size())) != Z_OK)
            state.SkipWithError("uncompress failed");
        pugi::xml_document document;
        // The default options drop the declaration, doctype, comments, processing instructions and
        // text made only of white space. With these flags the tree also keeps, for example, the
        // line break and indent between two objects.
        constexpr unsigned options = pugi::parse_default | pugi::parse_declaration | pugi::parse_doctype | pugi::parse_comments
            | pugi::parse_pi | pugi::parse_ws_pcdata;
        // load_buffer parses a copy of its own, so out still holds the unchanged text for the
        // write below.
        if (!document.load_buffer(out.data(), length, options, pugi::encoding_utf8) || !document.child("zuikevra").child("hash"))
            state.SkipWithError("parse failed");
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // The tests run from left to right and stop at the first failure. A write that takes fewer
        // bytes than asked counts as failed, and the sync comes before the rename so that the
        // final name never stands for data not yet on disk.
        bool written = fd >= 0 && ::write(fd, out.data(), length) == static_cast<ssize_t>(length) && ::fsync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        // Both names are in the same folder, so the rename replaces the copy of the previous pass
        // in one step.
        if (!written || ::rename(temporary.c_str(), file.c_str()) != 0)
            state.SkipWithError("write failed");
        // Syncing the file does not cover its name; the folder is synced so that the rename lasts
        // too.
        int folder = ::open(f.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.xml.size()));
    state.counters["goal"] = 1.5;
}

} // namespace

// Measured in wall-clock time, because a thread waiting for the disk in a sync uses almost no CPU
// time.
BENCHMARK(BM_SaveOf5MBDocument)->Name("editor save of a 5 MB document/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReferenceUncompressParseAndSyncedWrite)
    ->Name("editor save of a 5 MB document/reference:zlib uncompress + pugixml parse + synced write")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
