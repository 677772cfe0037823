// The revision envelope of a 5 MB document against zlib's own one-call compress2 (same
// level) and uncompress of the same bytes, in the same run: what the envelope adds.
#include <app/sync/kevra_xml_revision.h>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <string>

namespace {

// A zooming document of about 5 MB whose texts and numbers vary as real ones do.
const std::string& document()
{
    // Built once, on the first call, and shared by all four benchmarks. Each of them calls
    // document() before its timed loop, so the generation is never timed.
    static const std::string text = [] {
        std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><kevra><objects>";
        unsigned seed = 7;
        // The size is tested before each object is added, so the text ends slightly above 5 MiB,
        // by at most one object and the closing tags.
        for (int i = 0; body.size() < 5 * 1024 * 1024; ++i) {
            // Unsigned arithmetic wraps, which is well defined, so with 32-bit unsigned the
            // sequence is the same in every run. The first step turns 7 into 3429651764, giving x
            // 1332, y 3157, scale 1.66 and font size 26.
            seed = seed * 1103515245u + 12345u;
            std::string id = std::to_string(i);
            body += "<object id=\"o" + id + "\" type=\"text\" x=\"" + std::to_string(seed % 4096) + "\" y=\"" + std::to_string((seed >> 8) % 4096)
                + "\" scale=\"1." + std::to_string(seed % 97) + "\"><p><ft s=\"" + std::to_string(12 + seed % 30) + "\" c=\"#"
                + std::to_string(100000 + seed % 899999) + "\">Paragraph " + id + " of the quarterly review, item " + std::to_string(seed % 1000)
                + "</ft></p></object>";
        }
        return body + "</objects></kevra>";
    }();
    return text;
}

constexpr double kGoal = 1.1;

void envelopeWriteOurs(benchmark::State& state)
{
    QVKevraXMLRevision revision(document(), 12);
    for (auto _ : state)
        benchmark::DoNotOptimize(revision.serializedRepresentation());
    // Counts the uncompressed text, as the reference does, so the two throughputs compare
    // directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}

void envelopeWriteReference(benchmark::State& state)
{
    const auto& text = document();
    for (auto _ : state) {
        // Holds the buffer's capacity going into compress2 and the packed size coming out, so it
        // must be set afresh in each iteration. compressBound gives the worst case, so the output
        // fits.
        uLongf length = compressBound(static_cast<uLong>(text.size()));
        std::string out(length, '\0');
        compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()),
            Z_DEFAULT_COMPRESSION);
        out.resize(length);
        benchmark::DoNotOptimize(out);
    }
    state.counters["goal"] = kGoal;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void envelopeReadOurs(benchmark::State& state)
{
    // Packed ahead of the loop, so only the reading is timed.
    auto data = QVKevraXMLRevision(document(), 12).serializedRepresentation();
    for (auto _ : state)
        benchmark::DoNotOptimize(QVKevraXMLRevision::revisionWithData(data));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}

void envelopeReadReference(benchmark::State& state)
{
    const auto& text = document();
    uLongf packed = compressBound(static_cast<uLong>(text.size()));
    std::string compressed(packed, '\0');
    compress2(reinterpret_cast<Bytef*>(compressed.data()), &packed, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()),
        Z_DEFAULT_COMPRESSION);
    // Cuts the unused worst-case room, so uncompress is given exactly the packed bytes.
    compressed.resize(packed);
    for (auto _ : state) {
        // The reader knows no length ahead, so it is given the same room the envelope starts with.
        uLongf length = static_cast<uLongf>(text.size());
        // The allocation and zero fill are inside the loop and count towards the reference's time.
        // This capacity is exactly the unpacked size, so the whole text fits.
        std::string out(length, '\0');
        uncompress(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(compressed.data()),
            static_cast<uLong>(compressed.size()));
        benchmark::DoNotOptimize(out);
    }
    state.counters["goal"] = kGoal;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

} // namespace

// The part of the name before the slash is the same for a measurement and its reference;
// UseRealTime makes both report by wall clock.
BENCHMARK(envelopeWriteOurs)->Name("revision envelope write of 5 MB/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(envelopeWriteReference)->Name("revision envelope write of 5 MB/reference:zlib compress2")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(envelopeReadOurs)->Name("revision envelope read of 5 MB/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(envelopeReadReference)->Name("revision envelope read of 5 MB/reference:zlib uncompress")->Unit(benchmark::kMillisecond)->UseRealTime();
