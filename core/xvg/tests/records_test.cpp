/*
 * Builds SWF records as raw bytes with a bit writer, parses them with the record types and checks
 * the decoded fields. A Reader ties the bytes, the memory stream and the SWF stream together, and
 * each record constructor pulls its fields straight from that stream. Many tests put the byte 0xEE
 * after the record and read it back, so a parser that takes too few or too many bytes fails even
 * when its fields look right. The later shape tests turn a whole record list into text and compare
 * a plain read with buffered, chunked and batched reads of the same bytes.
 */
#include "swf_writer.h"

#include <xvg/stream/buffered_stream_reader.h>
#include <xvg/stream/input_memory_stream.h>
#include <xvg/swf/action_records.h>
#include <xvg/swf/button_records.h>
#include <xvg/swf/filter_records.h>
#include <xvg/swf/geometry_records.h>
#include <xvg/swf/shape.h>
#include <xvg/swf/swf_stream.h>
#include <xvg/swf/swf_stream_listener.h>
#include <xvg/swf/text_records.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace xvg;
using namespace xvg::swf;
using namespace xvg::testing;

namespace {

// A stream over built bytes that lives as long as the fixture.
struct Reader {
    // Members are initialised in declaration order, so bytes must stay ahead of memory, which
    // points into it, and memory ahead of stream, which holds its address.
    explicit Reader(Bytes b) : bytes(std::move(b)), memory(bytes.data(), bytes.size()), stream(&memory) {}
    Bytes bytes;
    InputMemoryStream memory;
    SWFStream stream;
};

} // namespace

TEST(GeometryRecords, RectAndMatrix)
{
    {
        Reader r(Bytes { 0x00, 0xAA });
        RECT rect(&r.stream);
        EXPECT_EQ(rect.xmin.Raw(), 0);
        EXPECT_EQ(rect.ymax.Raw(), 0);
        EXPECT_EQ(r.stream.ReadU8(), 0xAA); // bit count 0 took one byte only
    }
    {
        BitWriter w;
        // The order is xmin, xmax, ymin, ymax. The last value lies below ymin on purpose of the
        // check: the reader must return it as stored and not swap or clamp the pair.
        w.Rect(-20, 400, 30, -60);
        Reader r(w.bytes());
        RECT rect(&r.stream);
        EXPECT_EQ(rect.xmin.Raw(), -20);
        EXPECT_EQ(rect.xmax.Raw(), 400);
        EXPECT_EQ(rect.ymin.Raw(), 30);
        EXPECT_EQ(rect.ymax.Raw(), -60);
    }
    {
        BitWriter w;
        w.Matrix(100, -50);
        Reader r(w.bytes());
        MATRIX m(&r.stream);
        // 65536 is 1.0 in 16.16 fixed point, so a matrix written without a scale must come back as
        // the identity scale with no rotation.
        EXPECT_EQ(m.x_scale.Raw(), 65536);
        EXPECT_EQ(m.y_scale.Raw(), 65536);
        EXPECT_EQ(m.rotate_skew0.Raw(), 0);
        EXPECT_EQ(m.translate_x.Raw(), 100);
        EXPECT_EQ(m.translate_y.Raw(), -50);
    }
    {
        BitWriter w;
        // The pair is in 16.16 as well: 131072 / 65536 = 2.0 and -32768 / 65536 = -0.5.
        w.Matrix(0, 0, std::make_pair(2 * 65536, -65536 / 2));
        Reader r(w.bytes());
        MATRIX m(&r.stream);
        EXPECT_DOUBLE_EQ(m.x_scale.ToDouble(), 2.0);
        EXPECT_DOUBLE_EQ(m.y_scale.ToDouble(), -0.5);
    }
}

TEST(ColorRecords, PackingAndTransforms)
{
    // Three reads share these ten bytes in sequence, so each one also checks how much the one
    // before it consumed.
    Reader r(Bytes { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 });
    // RGB stores no alpha and packs as opaque: bytes 1, 2, 3 give 0x010203 with FF in the low
    // byte.
    EXPECT_EQ(RGB(&r.stream).ToInt(), 0x010203FFu);
    EXPECT_EQ(RGBA(&r.stream).ToInt(), 0x04050607u);
    // RGB and RGBA took seven bytes, which leaves 8, 9 and 10. Alpha comes first and is 8, red is
    // 9, green is 10, and blue lies past the end and reads as 0, hence 0x090A0008.
    ARGB argb(&r.stream);
    EXPECT_EQ(argb.a, 8);
    EXPECT_EQ(argb.ToInt(), 0x090A0008u);

    BitWriter w;
    // has_add, has_mul, 10 bits: multipliers 256 128 64 32, adders -1 2 -3 4.
    w.U(1, 1).U(1, 1).U(4, 10).S(10, 256).S(10, 128).S(10, 64).S(10, 32).S(10, -1).S(10, 2).S(10, -3).S(10, 4);
    Reader c(w.bytes());
    CXFORMALPHA cx(&c.stream);
    EXPECT_TRUE(cx.has_mul && cx.has_add && cx.with_alpha);
    EXPECT_EQ(cx.red_mul, 256);
    EXPECT_EQ(cx.alpha_mul, 32);
    EXPECT_EQ(cx.red_add, -1);
    EXPECT_EQ(cx.alpha_add, 4);

    BitWriter n;
    // Here the add flag is clear, so only multipliers follow. Built with false, the transform
    // holds three terms per group, not four, and alpha_mul keeps the value 1 without being read.
    n.U(1, 0).U(1, 1).U(4, 9).S(9, 10).S(9, 20).S(9, 30);
    Reader d(n.bytes());
    CXFORM plain(&d.stream, false);
    EXPECT_EQ(plain.blue_mul, 30);
    EXPECT_EQ(plain.alpha_mul, 1);
    EXPECT_FALSE(plain.has_add);
}

// countBytes is the encoded count exactly as it stands in the stream, and expected is the number
// of styles it must decode to.
struct StyleCountCase {
    const char* name;
    bool lineStyles;
    int version;
    Bytes countBytes;
    size_t expected;
};

class StyleArrayCountTest : public ::testing::TestWithParam<StyleCountCase> {};

// Count 255 means a 16-bit count follows for fill styles from version 2 on, and for line
// styles always.
TEST_P(StyleArrayCountTest, ReadsTheCountByVersion)
{
    auto& c = GetParam();
    BitWriter w;
    w.Raw(c.countBytes);
    // A line style is a 2-byte width and a colour, a fill style a type byte and a colour; the
    // colour grows from 3 to 4 bytes at version 3. Zero bytes therefore form valid styles, since
    // fill type 0 is solid. The version 1 fill case needs 255 * 4 = 1020 of them.
    size_t styleBytes = c.lineStyles ? 2 + (c.version >= 3 ? 4 : 3) : 1 + (c.version >= 3 ? 4 : 3);
    w.Raw(Bytes(c.expected * styleBytes, 0));
    // A count decoded wrongly leaves the stream among the zero bytes or beyond this one, so the
    // last check catches it.
    w.U8(0xEE);
    Reader r(w.bytes());
    size_t count = c.lineStyles ? LINESTYLEARRAY(&r.stream, c.version).styles.size()
                                : FILLSTYLEARRAY(&r.stream, c.version).styles.size();
    EXPECT_EQ(count, c.expected);
    EXPECT_EQ(r.stream.ReadU8(), 0xEE);
}

// The bytes after 255 are a little-endian 16-bit count: 255, 3, 0 means 3 styles. In the version 1
// fill case there are none, because 255 is itself the count.
INSTANTIATE_TEST_SUITE_P(Styles, StyleArrayCountTest, ::testing::Values(
    StyleCountCase { "fill_v1_255_is_a_count", false, 1, { 255 }, 255 },
    StyleCountCase { "fill_v2_255_reads_long", false, 2, { 255, 3, 0 }, 3 },
    StyleCountCase { "fill_v3_255_reads_long", false, 3, { 255, 2, 0 }, 2 },
    StyleCountCase { "line_v1_255_reads_long", true, 1, { 255, 4, 0 }, 4 },
    StyleCountCase { "line_v3_plain", true, 3, { 2 }, 2 }),
    [](auto& info) { return std::string(info.param.name); });

TEST(StyleRecords, ColourByVersionGradientsAndBitmaps)
{
    {
        Reader r(Bytes { 0x00, 10, 20, 30, 0xEE });
        FILLSTYLE solid(&r.stream, 1);
        // 10, 20 and 30 are 0x0A, 0x14 and 0x1E, and FF is the alpha supplied for a three-byte
        // colour.
        EXPECT_EQ(solid.color.ToInt(), 0x0A141EFFu);
        EXPECT_EQ(r.stream.ReadU8(), 0xEE);
    }
    {
        Reader r(Bytes { 0x00, 10, 20, 30, 40, 0xEE });
        FILLSTYLE solid(&r.stream, 3);
        // From version 3 on the fourth byte belongs to the colour: 40 is 0x28 and becomes the
        // alpha.
        EXPECT_EQ(solid.color.ToInt(), 0x0A141E28u);
        EXPECT_EQ(r.stream.ReadU8(), 0xEE);
    }
    // Both types share one layout up to the last gradient record; only 0x13 goes on with a 16-bit
    // focal point. Running both shows that it is read for one and left alone for the other.
    for (uint8_t type : { uint8_t { 0x12 }, uint8_t { 0x13 } }) {
        BitWriter w;
        // After the matrix, one byte packs spread 1 (2 bits), interpolation 0 (2 bits) and count 2
        // (4 bits). Each record is then a ratio byte and an RGBA colour, as the style is read as
        // version 3.
        w.U8(type).Matrix(0, 0).U(2, 1).U(2, 0).U(4, 2).U8(0).Raw({ 1, 2, 3, 4 }).U8(255).Raw({ 5, 6, 7, 8 });
        if (type == 0x13)
            w.U16(0x0080);
        w.U8(0xEE);
        Reader r(w.bytes());
        FILLSTYLE gradient(&r.stream, 3);
        EXPECT_TRUE(gradient.HasGradient());
        EXPECT_EQ(gradient.gradient.count, 2);
        EXPECT_EQ(gradient.gradient.spread, 1);
        EXPECT_EQ(gradient.gradient.records[1].ratio, 255);
        EXPECT_EQ(gradient.gradient.records[1].color.ToInt(), 0x05060708u);
        EXPECT_EQ(gradient.gradient.focal, type == 0x13);
        // 0x0080 is 8.8 fixed point: 128 / 256 = 0.5. Without a focal field the value must stay 0.
        EXPECT_FLOAT_EQ(gradient.gradient.focus_point.ToFloat(), type == 0x13 ? 0.5f : 0.0f);
        EXPECT_EQ(r.stream.ReadU8(), 0xEE);
    }
    {
        BitWriter w;
        // A bitmap fill holds an id and a matrix but no colour, so the byte after the matrix must
        // be the next one read.
        w.U8(0x41).U16(7).Matrix(20, 40).U8(0xEE);
        Reader r(w.bytes());
        FILLSTYLE bitmap(&r.stream, 2);
        EXPECT_TRUE(bitmap.HasBitmap());
        EXPECT_EQ(bitmap.bitmap_id, 7);
        EXPECT_EQ(bitmap.matrix.translate_y.Raw(), 40);
        EXPECT_EQ(r.stream.ReadU8(), 0xEE);
    }
}

TEST(StyleRecords, LineStyle2ReadsMiterOnlyForMiterJoins)
{
    for (int join : { 0, 2 }) {
        BitWriter w;
        // The fields after the width add up to 16 bits: start cap, join, has-fill, two scaling
        // flags, pixel hinting, five reserved bits, no-close and end cap. The has-fill bit is 0,
        // so a colour follows and not a fill style.
        w.U16(40).U(2, 1).U(2, static_cast<uint32_t>(join)).U(1, 0).U(1, 1).U(1, 0).U(1, 0).U(5, 0).U(1, 1).U(2, 2);
        if (join == 2)
            w.U16(0x0300);
        w.Raw({ 1, 2, 3, 4 }).U8(0xEE);
        Reader r(w.bytes());
        LINESTYLE2 style(&r.stream, 4);
        EXPECT_EQ(style.width, 40);
        EXPECT_EQ(style.start_cap, 1);
        EXPECT_EQ(style.join, join);
        EXPECT_TRUE(style.no_hscale);
        EXPECT_TRUE(style.no_close);
        EXPECT_EQ(style.end_cap, 2);
        // With join 0 the field is absent from the stream and the limit stays 0. Reading it anyway
        // would swallow the first two colour bytes.
        EXPECT_EQ(style.miter_limit, join == 2 ? 0x0300 : 0);
        EXPECT_EQ(style.color.ToInt(), 0x01020304u);
        EXPECT_EQ(r.stream.ReadU8(), 0xEE);
    }
}

namespace {

// Index widths, then a move with fill0 and line, a vertical edge, a curve, new styles, a
// fill1 in the new widths and the end; a byte after them.
Bytes ShapeRecordBytes()
{
    // A move stores its bit size as it is, so 4 means 4 bits, while an edge stores it less two, so
    // 2 means 4 bits. Four signed bits hold -8 to 7, enough for the deltas used here.
    BitWriter w;
    // One-bit indexes can only name style 0 or 1. The flag values below combine 0x01 move, 0x02
    // fill0, 0x04 fill1, 0x08 line and 0x10 new styles, so 0x0B is move, fill0 and line.
    w.U(4, 1).U(4, 1); // fill and line index widths
    // Style: move to (5, -6), fill0 = 1, line = 1.
    w.U(1, 0).U(5, 0x0B).U(5, 4).S(4, 5).S(4, -6).U(1, 1).U(1, 1);
    // Vertical straight edge of 7, 4 bits.
    w.U(1, 1).U(1, 1).U(4, 2).U(1, 0).U(1, 1).S(4, 7);
    // Curve.
    w.U(1, 1).U(1, 0).U(4, 2).S(4, 1).S(4, 2).S(4, -3).S(4, -4);
    // New styles: one solid fill, no lines, then 2-bit fill indexes, then fill1 = 3.
    w.U(1, 0).U(5, 0x10).Align().U8(1).U8(0).Raw({ 9, 9, 9 }).U8(0).U(4, 2).U(4, 0);
    // Index 3 needs both bits. Read with the old one-bit width it would come out as 1 and shift
    // all later fields.
    w.U(1, 0).U(5, 0x04).U(2, 3);
    // A zero type bit followed by five zero flags is the end record.
    w.U(1, 0).U(5, 0);
    w.U8(0xEE);
    return w.bytes();
}

// Counts the record sections a traced read reports.
class SectionCounter final : public ISWFStreamListener {
public:
    int records = 0;
    void OnAlign() override {}
    void OnInteger(const char*, int32_t, const char*) override {}
    void OnUnsigned(const char*, uint32_t, const char*) override {}
    void OnFloat(const char*, const char*, float) override {}
    void OnDouble(const char*, const char*, double) override {}
    void OnString(const char*, const char*, const char*) override {}
    void OnFixed8(const char*, Fixed8, const char*) override {}
    void OnFixed(const char*, Fixed, const char*) override {}
    void OnData(const char*, const uint8_t*, int, int, const char*) override {}
    // A section is reported at its start and at its end; counting only the start gives one per
    // record, and the name is not looked at on the closing call.
    void OnSection(const char* name, bool begin) override { records += begin && std::string(name) == "SHAPERECORD"; }
    void OnInfo(const char*, const char*) override {}
    void OnInfo(const char*, int) override {}
};

} // namespace

TEST(Shape, RecordsEdgesStylesAndTheEnd)
{
    Reader r(ShapeRecordBytes());
    // The last argument is the end position. At 1000 it lies far beyond the data, so the end
    // record is what stops the reading.
    SHAPE shape(&r.stream, 1, 1000);
    auto records = shape.ReadRecords(&r.stream);
    ASSERT_EQ(records.size(), 6u);
    auto* move = static_cast<STYLE_RECORD*>(records[0].get());
    // The cast above is unchecked, so this must abort the test on a wrong type before any field
    // that only a style record has is read.
    ASSERT_EQ(move->type, SHAPE::STYLE);
    EXPECT_TRUE(move->state_move_to);
    EXPECT_EQ(move->move_x, 5);
    EXPECT_EQ(move->move_y, -6);
    EXPECT_EQ(move->fillstyle0, 1u);
    EXPECT_EQ(move->linestyle, 1u);
    auto* edge = static_cast<STRAIGHT_EDGE_RECORD*>(records[1].get());
    ASSERT_EQ(edge->type, SHAPE::STRAIGHT_EDGE);
    // A vertical edge stores only its y delta; x must be filled in as 0.
    EXPECT_EQ(edge->delta_x, 0);
    EXPECT_EQ(edge->delta_y, 7);
    auto* curve = static_cast<CURVED_EDGE_RECORD*>(records[2].get());
    ASSERT_EQ(curve->type, SHAPE::CURVED_EDGE);
    EXPECT_EQ(curve->control_delta_y, 2);
    EXPECT_EQ(curve->anchor_delta_y, -4);
    auto* styles = static_cast<STYLE_RECORD*>(records[3].get());
    ASSERT_EQ(styles->fill_styles.size(), 1u);
    // The new widths in the fourth record replace the shape's own, and the fifth record depends on
    // them to read its index.
    EXPECT_EQ(shape.fill_bits, 2);
    auto* fill1 = static_cast<STYLE_RECORD*>(records[4].get());
    EXPECT_EQ(fill1->fillstyle1, 3u);
    EXPECT_EQ(records[5]->type, SHAPE::END);
    EXPECT_TRUE(shape.finished);
    // Once the end record is read, a further call returns null and takes no bytes, so the
    // following byte is still there.
    EXPECT_EQ(shape.ReadNextRecord(&r.stream), nullptr);
    EXPECT_EQ(r.stream.ReadU8(), 0xEE);
}

TEST(Shape, OneBufferReadsTheSameRecordsWithAndWithoutAListener)
{
    for (bool traced : { false, true }) {
        SCOPED_TRACE(traced ? "traced" : "plain");
        Reader r(ShapeRecordBytes());
        SectionCounter counter;
        if (traced)
            r.stream.SetListener(&counter);
        SHAPE shape(&r.stream, 1, 1000);
        // One buffer serves all records of a pass, so each read has to reset what an earlier
        // record of the same kind left in it.
        SHAPE::RecordBuffer buffer;
        std::vector<SHAPE::RecordType> types;
        // END is delivered like any other record and is pushed to the list; only the call after it
        // returns NONE and ends the loop.
        for (SHAPE::RecordType type; (type = shape.ReadNextRecord(&r.stream, buffer)) != SHAPE::NONE;) {
            types.push_back(type);
            if (types.size() == 1) {
                EXPECT_EQ(buffer.style.move_x, 5);
                EXPECT_EQ(buffer.style.move_y, -6);
            } else if (types.size() == 2) {
                EXPECT_EQ(buffer.straight.delta_x, 0);
                EXPECT_EQ(buffer.straight.delta_y, 7);
            } else if (types.size() == 3) {
                EXPECT_EQ(buffer.curved.control_delta_x, 1);
                EXPECT_EQ(buffer.curved.anchor_delta_y, -4);
            } else if (types.size() == 4) {
                EXPECT_EQ(buffer.style.fill_styles.size(), 1u);
            } else if (types.size() == 5) {
                // Nothing of the records before it stays in the reused style record.
                EXPECT_TRUE(buffer.style.fill_styles.empty());
                EXPECT_FALSE(buffer.style.state_new_styles || buffer.style.state_move_to);
                EXPECT_EQ(buffer.style.move_x, 0);
                EXPECT_EQ(buffer.style.fillstyle0, 0u);
                EXPECT_EQ(buffer.style.fillstyle1, 3u);
            }
        }
        EXPECT_EQ(types, (std::vector<SHAPE::RecordType> { SHAPE::STYLE, SHAPE::STRAIGHT_EDGE, SHAPE::CURVED_EDGE, SHAPE::STYLE,
                             SHAPE::STYLE, SHAPE::END }));
        // The end record opens a section too, which makes six. The untraced pass never attaches
        // the counter.
        EXPECT_EQ(counter.records, traced ? 6 : 0);
        EXPECT_EQ(r.stream.ReadU8(), 0xEE);
    }
}

namespace {

// Hands out at most `chunk` bytes per read, so a buffer over it refills inside records.
class ChunkedReader final : public IStreamReader {
public:
    ChunkedReader(const Bytes& bytes, int chunk) : m_bytes(bytes), m_chunk(chunk) {}
    int32_t Tell() override { return static_cast<int32_t>(m_at); }
    int Read(void* dst, int count) override
    {
        // The smallest of the request, the rest and the chunk wins. As m_at never passes the size,
        // the subtraction cannot wrap, and at the end this gives 0.
        size_t n = std::min({ static_cast<size_t>(count), m_bytes.size() - m_at, static_cast<size_t>(m_chunk) });
        // A null destination skips: the position moves on but nothing is copied.
        if (dst)
            std::memcpy(dst, m_bytes.data() + m_at, n);
        m_at += n;
        return static_cast<int>(n);
    }

private:
    // Only a reference is held, so the bytes must outlive the reader.
    const Bytes& m_bytes;
    int m_chunk;
    size_t m_at = 0;
};

// Every record of a shape as text, and the byte after it.
// With `batch`, runs of edges are read up to that many at once before each record, as the
// exporter reads them; the text must be the same.
std::string DescribeRecords(SWFStream& stream, size_t size, size_t batch = 0)
{
    // The size is handed over as the end position, so a caller can make the shape stop before its
    // end record by passing a smaller one.
    SHAPEWITHSTYLE shape(&stream, 3, static_cast<int>(size));
    SHAPE::RecordBuffer b;
    std::string text;
    std::vector<SHAPE::EdgeDeltas> edges(batch);
    for (SHAPE::RecordType type;;) {
        if (batch > 0) {
            // This may return fewer edges than asked for, even none. Edges it delivers are written
            // in the same form as those from ReadNextRecord; a straight one has its delta in the
            // anchor fields.
            size_t count = shape.ReadBufferedEdges(&stream, edges.data(), batch);
            for (size_t i = 0; i < count; ++i) {
                const SHAPE::EdgeDeltas& e = edges[i];
                if (e.curved)
                    text += "C" + std::to_string(e.control_x) + "," + std::to_string(e.control_y) + "," + std::to_string(e.anchor_x) + ","
                        + std::to_string(e.anchor_y) + " ";
                else
                    text += "L" + std::to_string(e.anchor_x) + "," + std::to_string(e.anchor_y) + " ";
            }
            // A full batch may have more edges behind it, so ask again. A short one falls through
            // to the single-record read, which handles styles, the end and edges the batch did not
            // take, and so keeps the loop moving.
            if (count == batch)
                continue;
        }
        if ((type = shape.ReadNextRecord(&stream, b)) == SHAPE::NONE)
            break;
        if (type == SHAPE::STRAIGHT_EDGE)
            text += "L" + std::to_string(b.straight.delta_x) + "," + std::to_string(b.straight.delta_y) + " ";
        else if (type == SHAPE::CURVED_EDGE)
            text += "C" + std::to_string(b.curved.control_delta_x) + "," + std::to_string(b.curved.control_delta_y) + ","
                + std::to_string(b.curved.anchor_delta_x) + "," + std::to_string(b.curved.anchor_delta_y) + " ";
        else if (type == SHAPE::STYLE)
            text += "S" + std::to_string(b.style.move_x) + "," + std::to_string(b.style.move_y) + ","
                + std::to_string(b.style.fillstyle1) + "," + std::to_string(b.style.fill_styles.size()) + " ";
        else
            text += "E ";
    }
    // Whether the records themselves ran past the window, then the byte after them.
    text += stream.ReadPastEnd() ? "(past) " : "";
    // The past-end state was noted before this read because the read itself may run past the end,
    // which is reported separately below.
    text += std::to_string(stream.ReadU8());
    return text + (stream.ReadPastEnd() ? " past the end" : "");
}

} // namespace

TEST(Shape, RecordsReadTheSameWhereverTheBufferRefills)
{
    // Long enough to cross buffer refills, with coordinates of every width up to 31 bits.
    ShapeBuilder b(3, { { 0xFF0000FF }, {} });
    // 1 << 29 needs 31 bits with its sign, the most that the five-bit size field of a move can
    // express.
    b.Style({ .fill1 = 1, .move = std::pair { -(1 << 29), 1 << 29 } });
    for (int i = 0; i < 5000; ++i) {
        // d spreads over -32767 to 32767, so record lengths keep changing: i = 0 gives -32767 and
        // i = 1 gives 7919 - 32767 = -24848. One in five records is a curve, one a vertical line
        // and three are lines with a y delta of -5 to 5.
        int32_t d = (i * 7919 % 65535) - 32767;
        if (i % 5 == 0)
            b.Curve(d, -d / 3, d / 7, 1 + i % 3);
        else if (i % 5 == 1)
            b.Edge(0, d);
        else
            b.Edge(d, i % 11 - 5);
        // Long moves in between put style records among the edges; the largest x is 4500 << 16,
        // which is 294912000 and still fits.
        if (i % 500 == 0)
            b.Style({ .fill1 = 1, .move = std::pair { i << 16, -i << 14 } });
    }
    Bytes bytes = b.Shape();
    bytes.push_back(0xEE);
    // Without this size the buffer might never refill inside a record and the comparisons below
    // would prove little.
    ASSERT_GT(bytes.size(), size_t { 2 * BufferedStreamReader::kBufferSize });

    InputMemoryStream memory(bytes.data(), bytes.size());
    SWFStream plain(&memory, bytes.size());
    // The appended byte is left out of the shape's size, so it is what remains after the end
    // record.
    const std::string expected = DescribeRecords(plain, bytes.size() - 1);
    // 238 is 0xEE. The text must end this way with no past-end mark, or the reference itself would
    // be wrong.
    EXPECT_EQ(expected.substr(expected.size() - 5), "E 238");
    // Chunks of one byte refill at nearly every step, while 1 << 20 lets the buffer take all it
    // asks for. Batch 0 turns batched reading off.
    for (int chunk : { 1, 5, 16, 23, 100, 1 << 20 }) {
        for (size_t batch : { 0, 1, 7, 64 }) {
            ChunkedReader source(bytes, chunk);
            BufferedStreamReader buffered(&source);
            SWFStream stream(&buffered, bytes.size());
            EXPECT_EQ(DescribeRecords(stream, bytes.size() - 1, batch), expected) << "chunks of " << chunk << ", batch " << batch;
        }
    }
    // A shape whose end position comes before its records do: edges read at once stop there too.
    for (size_t end : { size_t { 20 }, bytes.size() / 3, bytes.size() / 2 + 1 }) {
        InputMemoryStream again(bytes.data(), bytes.size());
        SWFStream plainEnd(&again, bytes.size());
        const std::string cut = DescribeRecords(plainEnd, end);
        for (size_t batch : { 1, 64 }) {
            ChunkedReader source(bytes, 100);
            BufferedStreamReader buffered(&source);
            SWFStream stream(&buffered, bytes.size());
            EXPECT_EQ(DescribeRecords(stream, end, batch), cut) << "end " << end << ", batch " << batch;
        }
    }
}

// A window that ends inside a record: its fields read as zero bits past the end, as the plain
// reads have them, whether the buffer still holds bytes beyond the window or not.
TEST(Shape, ARecordCutByItsWindowReadsAsThePlainReadsDo)
{
    ShapeBuilder b(3, { { 0xFF0000FF }, {} });
    b.Style({ .fill1 = 1, .move = std::pair { 300, -300 } });
    for (int i = 0; i < 40; ++i) {
        // Odd values of i give horizontal lines and even ones a power of two up to 1 << 14, so the
        // records near the cuts differ in length and form.
        if (i % 3 == 0)
            b.Curve(1000 + i, -7 * i, i - 20, 4000);
        else
            b.Edge(i * 97 - 2000, i % 2 ? 0 : 1 << (i % 15)); // within the 17 bits an edge can take
    }
    Bytes bytes = b.Shape();
    // Bytes other than zero behind the shape expose a reader that looks beyond its window: it
    // would pick up one bits where zeros are due.
    for (int byte = 0; byte < 32; ++byte)
        bytes.push_back(0xEE);
    const size_t records = bytes.size() - 32;
    // These windows cut the shape at various distances before its end, and one leaves a single
    // extra byte after it.
    std::vector<size_t> windows { records - 1, records - 2, records - 5, records - 9, records - 17, records + 1 };
    // Every cut within the longest record's length of the end, where a cursor over the rest
    // of the window reads the last records.
    for (size_t cut = 3; cut <= 20; ++cut)
        windows.push_back(records - cut);
    windows.push_back(records);
    for (size_t window : windows) {
        InputMemoryStream memory(bytes.data(), bytes.size());
        SWFStream plain(&memory, window);
        // The end position is past every window here, so it is the window and not the shape's own
        // limit that cuts the records.
        const std::string expected = DescribeRecords(plain, bytes.size());
        for (int chunk : { 3, 1 << 20 }) {
            for (size_t batch : { 0, 5, 64 }) {
                ChunkedReader source(bytes, chunk);
                BufferedStreamReader buffered(&source);
                SWFStream stream(&buffered, window);
                EXPECT_EQ(DescribeRecords(stream, bytes.size(), batch), expected)
                    << "window " << window << ", chunks of " << chunk << ", batch " << batch;
            }
        }
    }
}

TEST(Shape, StopsAtItsEndPositionWithoutAnEndRecord)
{
    BitWriter w;
    w.U(4, 0).U(4, 0);
    // A stored size of 0 means 2-bit deltas, so the bits are 1 + 1 + 4 + 1 + 2 + 2 = 11. With the
    // widths byte before them that makes 19 bits, which end within the third byte.
    w.U(1, 1).U(1, 1).U(4, 0).U(1, 1).S(2, 1).S(2, 1); // general line: 11 bits
    // These bytes start with two one bits and would parse as another straight edge, so only the
    // end position of 3 keeps the list at one record.
    w.Align().U8(0xFF).U8(0xFF);
    Reader r(w.bytes());
    SHAPE shape(&r.stream, 1, 3);
    auto records = shape.ReadRecords(&r.stream);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->type, SHAPE::STRAIGHT_EDGE);
    // Running out of room is not the same as reading an end record, and this flag stays false to
    // tell the two apart.
    EXPECT_FALSE(shape.finished);
}

TEST(ActionRecords, GetURLIsKeptAndOtherPayloadsSkipped)
{
    BitWriter w;
    // Codes from 0x80 up carry a 16-bit length, and the record keeps the code without its high
    // bit: 0x81 becomes 1.
    w.U8(0x81).U16(2).U8(0x11).U8(0x22);                       // GotoFrame with 2 payload bytes
    // The length counts both terminators: 8 + 1 for the address and 2 + 1 for the target make 12.
    w.U8(0x83).U16(12).Str("http://a").Str("_b");              // GetURL
    w.U8(0x07);                                                // Stop, no payload
    // Code 0 ends the list and is consumed but not stored, which leaves three actions.
    w.U8(0x00).U8(0xEE);
    Reader r(w.bytes());
    auto actions = ReadActionList(&r.stream);
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[0]->action_code, 1);
    auto* url = dynamic_cast<GETURL_ACTIONRECORD*>(actions[1].get());
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(url->action_code, 3);
    EXPECT_EQ(url->url, "http://a");
    EXPECT_EQ(url->target, "_b");
    // Cloning through the base pointer must yield the derived type with its strings, or the cast
    // below would be invalid.
    auto copy = actions[1]->Clone();
    EXPECT_EQ(static_cast<GETURL_ACTIONRECORD*>(copy.get())->url, "http://a");
    EXPECT_EQ(r.stream.ReadU8(), 0xEE);
}

TEST(ButtonRecords, ConditionBitsAndRecords)
{
    BitWriter w;
    // The condition bytes are read high byte first: 0x08, 0x00 becomes 0x0800, unlike the
    // little-endian 16-bit fields elsewhere. One action and its end code follow.
    w.U16(0).U8(0x08).U8(0x00).U8(0x07).U8(0x00);
    Reader r(w.bytes());
    BUTTONCONDACTION cond(&r.stream);
    EXPECT_EQ(cond.flags, 0x0800);
    EXPECT_EQ(cond.flags & CondOverDownToOverUp, CondOverDownToOverUp);
    EXPECT_EQ(cond.actions.size(), 1u);

    // A version 2 record has a colour transform after its matrix; here it is six zero bits and
    // padding, yet has_cxform must be true.
    BitWriter b;
    // flags 0x30 | up: a filter list (one blur) and a blend mode.
    b.U8(0x31).U16(4).U16(2).Matrix(0, 0).U(1, 0).U(1, 0).U(4, 0).Align();
    // One filter with id 1: blur sizes 1.0 and 2.0 in 16.16, then five bits for the passes and
    // three unused. The blend mode comes directly after the list, so a filter read short would
    // spoil it.
    b.U8(1).U8(1).U32(0x10000).U32(0x20000).U(5, 1).U(3, 0);
    b.U8(5).U8(0xEE);
    Reader rr(b.bytes());
    BUTTONRECORD record(&rr.stream, 2);
    EXPECT_EQ(record.character_id, 4);
    EXPECT_EQ(record.depth, 2);
    EXPECT_TRUE(record.has_cxform);
    EXPECT_EQ(record.blend_mode, 5);
    EXPECT_EQ(rr.stream.ReadU8(), 0xEE);
}

// consumed leaves out the id byte, which the test adds itself.
struct FilterCase {
    const char* name;
    uint8_t id;
    Bytes data;
    size_t consumed;
};

class FilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterTest, ReadsItsWholeLayout)
{
    auto& c = GetParam();
    BitWriter w;
    // The padding gives a filter that reads too much real bytes to take, so its position shows the
    // excess.
    w.U8(c.id).Raw(c.data).Raw(Bytes(64, 0xEE));
    Reader r(w.bytes());
    auto filter = SWFFilterFactory::Create(&r.stream);
    // Ids 0 to 7 have a type. Any higher one gives null after only the id is read, as its length
    // cannot be known.
    if (c.id > 7) {
        EXPECT_EQ(filter, nullptr);
    } else {
        ASSERT_NE(filter, nullptr);
        EXPECT_EQ(filter->filter_id, c.id);
    }
    EXPECT_EQ(static_cast<size_t>(r.stream.Tell()), 1 + c.consumed);
}

Bytes GradientFilterData()
{
    // A count of 2, two RGBA colours and two ratios make 11 bytes. Four 16.16 values, a 2-byte
    // strength and a flag byte add 19, for a total of 30.
    Bytes d = { 2, 1, 2, 3, 4, 5, 6, 7, 8, 0, 255 };
    d.resize(d.size() + 16 + 2 + 1, 0);
    return d;
}

// The convolution size depends on its matrix: 2 size bytes, 8 for divisor and bias, 2 * 1 floats
// of 4 bytes, 4 for the colour and 1 for flags make 23.
INSTANTIATE_TEST_SUITE_P(Filters, FilterTest, ::testing::Values(
    FilterCase { "drop_shadow_23_bytes", 0, Bytes(23, 0), 23 },
    FilterCase { "blur_9_bytes", 1, Bytes(9, 0), 9 },
    FilterCase { "glow_15_bytes", 2, Bytes(15, 0), 15 },
    FilterCase { "bevel_27_bytes", 3, Bytes(27, 0), 27 },
    FilterCase { "gradient_glow_30_bytes", 4, GradientFilterData(), 30 },
    FilterCase { "gradient_bevel_30_bytes", 7, GradientFilterData(), 30 },
    FilterCase { "convolution_2x1", 5, Bytes { 2, 1, 0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 0 }, 23 },
    FilterCase { "color_matrix_80_bytes", 6, Bytes(80, 0), 80 },
    FilterCase { "unknown_id_reads_nothing", 9, Bytes {}, 0 }),
    [](auto& info) { return std::string(info.param.name); });

TEST(TextRecords, RecordGlyphsAndKerning)
{
    BitWriter w;
    // flags 0x0C: font, colour (RGB in version 1), height, no offsets; two glyphs of 6/7 bits.
    w.U8(0x8C).U16(3).Raw({ 1, 2, 3 }).U16(240).U8(2).U(6, 5).S(7, -10).U(6, 63).S(7, 20);
    w.U8(0xEE);
    Reader r(w.bytes());
    // 6 and 7 are the bit widths of glyph index and advance. The values test their range: 63 is
    // the largest six-bit index, and -10 needs sign extension from seven bits.
    TEXTRECORD record(&r.stream, 1, 6, 7);
    EXPECT_EQ(record.font, 3);
    EXPECT_EQ(record.color.ToInt(), 0x010203FFu);
    EXPECT_EQ(record.height, 240);
    EXPECT_EQ(record.x_offset, 0);
    ASSERT_EQ(record.glyphs.size(), 2u);
    EXPECT_EQ(record.glyphs[0].advance, -10);
    EXPECT_EQ(record.glyphs[1].index, 63u);
    EXPECT_EQ(r.stream.ReadU8(), 0xEE);

    // Wide codes take two bytes each and the adjustment is always a signed 16-bit value, so the
    // first record uses 6 bytes and 0xFFFE reads as -2. The narrow record takes the other 4.
    Reader k(Bytes { 1, 0, 2, 0, 0xFE, 0xFF, 3, 4, 5, 0 });
    KERNINGRECORD wide(&k.stream, true);
    EXPECT_EQ(wide.code2, 2);
    EXPECT_EQ(wide.adjustment, -2);
    EXPECT_EQ(k.stream.Tell(), 6);
    KERNINGRECORD narrow(&k.stream, false);
    EXPECT_EQ(narrow.code1, 3);
    EXPECT_EQ(narrow.adjustment, 5);
    EXPECT_EQ(k.stream.Tell(), 10);
}
