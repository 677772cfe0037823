// Reading a generated 5 MB document into a Kevra document (model, style cache and scene)
// against the bare document-model read of the same text, in the same run.

#include <kevra/foundation/path.h>
#include <kevra/viewer/kevra_document.h>

#include <core/kdom/model.h>
#include <core/kdom/xml/deserialize.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string GeneratedDocument()
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kevra><zObjects><array>\n";
    for (int i = 0; text.size() < 5u * 1024 * 1024; ++i) {
        std::string id = std::to_string(i);
        text += "<zImage><id><string value=\"i" + id + "\"/></id><onlineAssetId><string value=\"a" + id
            + "\"/></onlineAssetId><onlineAssetUrl><string value=\"https://media.example/" + id
            + ".jpg\"/></onlineAssetUrl><width><double value=\"200\"/></width><height><double value=\"100\"/></height>"
            + "<localToWorld><transform2D x=\"" + id + "\" y=\"5\" rotation=\"0\" scale=\"1\"/></localToWorld></zImage>\n"
            + "<zRectangleFrame><id><string value=\"r" + id + "\"/></id><width><double value=\"300\"/></width>"
            + "<height><double value=\"50\"/></height></zRectangleFrame>\n";
    }
    return text + "</array></zObjects></kevra>\n";
}

struct Fixture {
    Fixture() : text(GeneratedDocument()), file(std::filesystem::temp_directory_path() / "kevra_document_bench.xml")
    {
        std::ofstream(file) << text;
    }
    ~Fixture() { std::filesystem::remove(file); }
    std::string text;
    std::filesystem::path file;
};

Fixture& Shared()
{
    static Fixture fixture;
    return fixture;
}

void BM_KevraDocumentFromFile(benchmark::State& state)
{
    Fixture& f = Shared();
    kevra::Path path(kevra::NONE, f.file.string());
    for (auto _ : state)
        benchmark::DoNotOptimize(kevra::viewer::KevraDocument::FromFile(path, kevra::Path(kevra::DEFAULT)));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.text.size()));
}

void BM_BareDocumentModelRead(benchmark::State& state)
{
    Fixture& f = Shared();
    for (auto _ : state) {
        tinykdom2::Kevra model;
        benchmark::DoNotOptimize(tinykdom2::xml::Deserialize(f.text, model));
    }
    state.counters["goal"] = 1.5; // the largest ratio of our time to this one's
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.text.size()));
}

BENCHMARK(BM_KevraDocumentFromFile)->Name("viewer document read of 5 MB/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareDocumentModelRead)->Name("viewer document read of 5 MB/reference:bare document-model read")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
