// Parsing a generated 20 MB CWS file against zlib inflating the same body alone.
#include "../../core/xvg/tests/swf_writer.h"

#include <xvg/stream/input_memory_stream.h>
#include <xvg/swf/bitmap_tags.h>
#include <xvg/swf/display_list_tags.h>
#include <xvg/swf/swf_parser.h>
#include <xvg/swf/swf_stream.h>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>

using namespace xvg::testing;

namespace {

// A compressed movie of shapes and bitmaps is generated once in memory, and three benchmarks read
// the same bytes: one walks the tags, one also pulls out shape records and bitmap data, and one
// only inflates. All three give their rate in compressed bytes, so the figures compare directly.
// The generators take their seeds from the loop index, which makes the file the same in every run.
// The noise made here fills the bitmaps and takes the top byte of each step, because the low bits
// of such a generator repeat after short cycles.
Bytes Noise(size_t n, uint32_t seed)
{
    Bytes data(n);
    for (auto& b : data) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    return data;
}

// A shape of many short straight and curved edges with a few style changes, as drawn art has.
SwfTag Shape(uint16_t id, int edges, uint32_t seed)
{
    BitWriter w;
    w.U16(id).Rect(0, 20000, 0, 20000);
    // Two fill styles: a solid colour, then a linear gradient with stops at 0 and 255. Tag 32 is
    // DefineShape3, so each colour has four bytes, alpha included.
    w.U8(2).U8(0).Raw({ 10, 20, 30, 255 }).U8(0x10).Matrix(0, 0).U(2, 0).U(2, 0).U(4, 2).U8(0).Raw({ 1, 2, 3, 255 }).U8(255).Raw({ 4, 5, 6, 255 });
    w.U8(1).U16(40).Raw({ 0, 0, 0, 255 });
    // Fill indices take 2 bits and line indices 1 bit from here on; the style changes in the loop
    // must write exactly these widths.
    w.U(4, 2).U(4, 1);
    for (int i = 0; i < edges; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // Both deltas lie between -400 and 399, which fits the 11 signed bits of an edge; the
        // format stores that width less two, hence the 9. Moves are ten times larger, -4000 to
        // 3990, and use 15 bits.
        int dx = static_cast<int>(seed >> 20) % 800 - 400;
        int dy = static_cast<int>(seed >> 8 & 0xFFF) % 800 - 400;
        // True for i = 0 as well, so the styles are selected before the first edge. 3,000 records
        // contain 60 such changes, whose flags announce a move, a first fill and a line style.
        if (i % 50 == 0)
            w.U(1, 0).U(5, 0x0B).U(5, 15).S(15, dx * 10).S(15, dy * 10).U(2, 1).U(1, 1);
        else if (i % 3 == 0)
            w.U(1, 1).U(1, 0).U(4, 9).S(11, dx).S(11, dy).S(11, dy).S(11, dx);
        else
            w.U(1, 1).U(1, 1).U(4, 9).U(1, 1).S(11, dx).S(11, dy);
    }
    // A zero type bit and five zero flags end the shape; without them a reader would run on into
    // the padding.
    w.U(1, 0).U(5, 0);
    return { 32, w.bytes() };
}

SwfTag Bitmap(uint16_t id, uint32_t seed)
{
    BitWriter w;
    // Four bytes per pixel: 128 x 128 x 4 = 65,536, the 64 KB of noise. Random bytes hardly
    // compress, so bitmaps keep the file large.
    w.U16(id).U8(5).U16(128).U16(128).Raw(Noise(64 * 1024, seed));
    return { 36, w.bytes() };
}

struct Fixture {
    Bytes file;
    size_t bodySize = 0;
};

const Fixture& File20MB()
{
    static const Fixture fixture = [] {
        std::vector<SwfTag> tags;
        uint16_t id = 1;
        size_t bytes = 0;
        // The limit counts uncompressed tag bodies, not the compressed result. It is reached after
        // several hundred tags, every third one a bitmap, so the 16-bit id does not wrap.
        for (int i = 0; bytes < 19u * 1024 * 1024; ++i) {
            SwfTag tag = i % 3 == 2 ? Bitmap(id, static_cast<uint32_t>(i)) : Shape(id, 3000, static_cast<uint32_t>(i));
            // The size has to be read before the tag is moved into the list.
            bytes += tag.body.size();
            tags.push_back(std::move(tag));
            tags.push_back(PlaceObject2Tag(id, id));
            ++id;
        }
        tags.push_back(ShowFrameTag());
        tags.push_back(EndTag());
        Fixture f;
        f.bodySize = SwfBody(tags).size();
        f.file = BuildSwf(tags, SwfOptions { .compression = Compression::Zlib });
        return f;
    }();
    return fixture;
}

// The parser's work: every tag header and every tag's own fields (shape styles, placements,
// bitmap headers), the rest of each tag inflated and skipped.
void BM_ParseCWS(benchmark::State& state)
{
    const Fixture& f = File20MB();
    for (auto _ : state) {
        // Stream and parser are used up by a pass, so each iteration starts with new ones.
        xvg::InputMemoryStream memory(f.file.data(), f.file.size());
        xvg::swf::SWFParser parser(&memory, nullptr);
        size_t tags = 0;
        for (;; ++tags) {
            xvg::swf::TagStream tag = parser.ReadNextTag();
            // The End tag is the only way out of this loop, so the generated file must finish with
            // one.
            if (tag.tag->code == xvg::swf::kTagEnd)
                break;
        }
        benchmark::DoNotOptimize(tags);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.file.size()));
    state.counters["file_MB"] = static_cast<double>(f.file.size()) / 1e6;
    state.counters["body_MB"] = static_cast<double>(f.bodySize) / 1e6;
}

// Beyond the parser: also every shape record pulled and every bitmap's bytes copied out, as
// the converter does.
void BM_ParseCWSWithRecords(benchmark::State& state)
{
    const Fixture& f = File20MB();
    for (auto _ : state) {
        xvg::InputMemoryStream memory(f.file.data(), f.file.size());
        xvg::swf::SWFParser parser(&memory, nullptr);
        size_t records = 0;
        for (;;) {
            xvg::swf::TagStream tag = parser.ReadNextTag();
            if (auto* shape = dynamic_cast<xvg::swf::DEFINESHAPE*>(tag.tag.get())) {
                while (auto record = shape->shape.ReadNextRecord(tag.stream.get()))
                    ++records;
            } else if (auto* bitmap = dynamic_cast<xvg::swf::DEFINEBITSLOSSLESS*>(tag.tag.get())) {
                // This adds bytes to a count of records. The sum has no meaning of its own; it
                // only keeps the work from being optimised away.
                records += bitmap->ReadBitmap(tag.stream.get()).size();
            }
            if (tag.tag->code == xvg::swf::kTagEnd)
                break;
        }
        benchmark::DoNotOptimize(records);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.file.size()));
}

// The reference: inflating the same compressed body into a reused buffer, nothing else.
void BM_InflateBody(benchmark::State& state)
{
    state.counters["goal"] = 1.5; // the largest ratio of our time to this one's
    const Fixture& f = File20MB();
    Bytes out(64 * 1024);
    for (auto _ : state) {
        z_stream zs {};
        inflateInit(&zs);
        // The first 8 bytes of a CWS file, signature, version and length, are not compressed; the
        // zlib stream starts right after them.
        zs.next_in = const_cast<Bytef*>(f.file.data() + 8);
        zs.avail_in = static_cast<uInt>(f.file.size() - 8);
        size_t total = 0;
        int ret;
        do {
            // Output goes to the start of the same 64 KB buffer each round, and the total grows by
            // the part that was filled. The loop ends when inflate returns anything but Z_OK,
            // which at the end of the data is Z_STREAM_END.
            zs.next_out = out.data();
            zs.avail_out = static_cast<uInt>(out.size());
            ret = inflate(&zs, Z_NO_FLUSH);
            total += out.size() - zs.avail_out;
        } while (ret == Z_OK);
        inflateEnd(&zs);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.file.size()));
}

} // namespace

BENCHMARK(BM_InflateBody)->Name("SWF parse of 19.9 MB/reference:zlib inflate of the body")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseCWS)->Name("SWF parse of 19.9 MB/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseCWSWithRecords)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
