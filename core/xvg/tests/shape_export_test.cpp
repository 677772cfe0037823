/*
 * Builds shapes in memory, exports them into a sink that logs every drawing call as a line of
 * text, and compares the log with the calls expected. Export runs the whole chain from builder
 * bytes through the SWF stream and shape header to the exporter, and also logs how many fill and
 * line styles each layer reports as used. The tests cover how edges are turned and chained into
 * outlines, which edges are dropped, where layers begin and how style indexes are resolved.
 * Coordinates in the log are absolute, while the builder takes deltas, and an outline that begins
 * at (0, 0) has no move in front of it.
 */
#include "swf_writer.h"

#include <xvg/stream/input_memory_stream.h>
#include <xvg/swf/shape_export.h>
#include <xvg/swf/swf_stream.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace xvg;
using namespace xvg::swf;
using namespace xvg::testing;

namespace {

// Writes every call as one line; fills and lines name their colour.
class RecordingSink final : public IShape {
public:
    std::vector<std::string> calls;
    int callbacks = 0;
    // One entry per layer, with the number of fills and then of lines the layer used.
    std::vector<std::pair<size_t, size_t>> usedStyles;

    void BeginShape() override { calls.push_back("BeginShape"); }
    void BeginFill() override { calls.push_back("BeginFill"); }
    void BeginPath() override { calls.push_back("BeginPath"); }
    void SetFillStyle(const FILLSTYLE& s) override { calls.push_back("Fill " + Hex(s.color.ToInt())); }
    void SetLineStyle(const LINESTYLE2& s) override { calls.push_back("Line " + Hex(s.color.ToInt())); }
    void MoveTo(const Point& p) override { calls.push_back("M " + Pt(p)); }
    void CurveTo(const Point& c, const Point& a) override { calls.push_back("C " + Pt(c) + " " + Pt(a)); }
    void LineTo(const Point& p) override { calls.push_back("L " + Pt(p)); }
    void EndPath() override { calls.push_back("EndPath"); }
    void EndFill() override { calls.push_back("EndFill"); }
    void EndShape() override { calls.push_back("EndShape"); }
    void Stroke() override { calls.push_back("Stroke"); }

    static std::string Pt(const Point& p) { return std::to_string(p.x) + "," + std::to_string(p.y); }
    // Eight digits and the terminator fit the buffer, and the fixed width keeps leading zeros, so
    // 0x0000FFFF logs as 0000FFFF.
    static std::string Hex(uint32_t v)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%08X", v);
        return text;
    }
};

// Bytes, memory stream and SWF stream stay alive as locals until the export is done, because
// constructing the shape leaves its records unread and ExportShape still takes them from the
// stream.
RecordingSink Export(ShapeBuilder& builder, int version = 3)
{
    Bytes bytes = builder.Shape();
    InputMemoryStream memory(bytes.data(), bytes.size());
    SWFStream stream(&memory, bytes.size());
    SHAPEWITHSTYLE shape(&stream, version, static_cast<int>(bytes.size()));
    RecordingSink sink;
    // The callback hands over lists of pointers to styles; only their sizes are kept, so nothing
    // in the returned sink refers to the local shape.
    ExportShape(&sink, shape, &stream, [&](const std::vector<const FILLSTYLE*>& f, const std::vector<const LINESTYLE2*>& l) {
        ++sink.callbacks;
        sink.usedStyles.emplace_back(f.size(), l.size());
    });
    return sink;
}

// Packed as red, green, blue, alpha from the high byte down, the same form that the sink prints.
constexpr uint32_t kRed = 0xFF0000FF;
constexpr uint32_t kBlue = 0x0000FFFF;

using Calls = std::vector<std::string>;

} // namespace

TEST(ExportShape, AShapeWithoutEdgesStillGivesOneLayer)
{
    ShapeBuilder b(3, { { kRed }, {} });
    RecordingSink sink = Export(b);
    EXPECT_EQ(sink.calls, (Calls { "BeginShape", "EndShape" }));
    // The callback still comes once for the empty layer, with no style in either list.
    EXPECT_EQ(sink.usedStyles, (std::vector<std::pair<size_t, size_t>> { { 0, 0 } }));
}

TEST(ExportShape, FillStyleOneAndZeroWalkASquareInOppositeDirections)
{
    ShapeBuilder right(3, { { kRed }, {} });
    right.Style({ .fill1 = 1 }).Square(100, 100, 50);
    EXPECT_EQ(Export(right).calls, (Calls { "BeginShape", "BeginFill", "BeginPath", "Fill FF0000FF", "M 100,100", "L 150,100",
                                       "L 150,150", "L 100,150", "L 100,100", "EndPath", "EndFill", "EndShape" }));

    // The same square as fill0 has its edges turned round, so the walk goes down first where the
    // other goes right first. Start and end point stay the same.
    ShapeBuilder left(3, { { kRed }, {} });
    left.Style({ .fill0 = 1 }).Square(100, 100, 50);
    EXPECT_EQ(Export(left).calls, (Calls { "BeginShape", "BeginFill", "BeginPath", "Fill FF0000FF", "M 100,100", "L 100,150",
                                      "L 150,150", "L 150,100", "L 100,100", "EndPath", "EndFill", "EndShape" }));
}

TEST(ExportShape, TwoFillsSharingAnEdgeWalkItBothWays)
{
    // Red on the left square, blue on the right; the middle edge has red on one side and
    // blue on the other.
    ShapeBuilder b(3, { { kRed, kBlue }, {} });
    // From (100, 100) these edges reach (0, 100), (0, 0) and (100, 0) with red as fill1, so they
    // keep their drawn direction.
    b.Style({ .fill0 = 0, .fill1 = 1, .move = std::pair { 100, 100 } }).Edge(-100, 0).Edge(0, -100).Edge(100, 0);
    // The shared edge runs from (100, 0) to (100, 100). Red takes it as drawn and closes its
    // outline; blue, as fill0, takes it from (100, 100) to (100, 0).
    b.Style({ .fill0 = 2, .fill1 = 1 }).Edge(0, 100);
    // Blue is fill0 here as well, so these edges are turned round too and run from (100, 0) over
    // (200, 0) and (200, 100) back to (100, 100), joining up with the reversed shared edge.
    b.Style({ .fill0 = 2, .fill1 = 0 }).Edge(100, 0).Edge(0, -100).Edge(-100, 0);
    RecordingSink sink = Export(b);
    Calls expected { "BeginShape", "BeginFill",
        // Red: the left outer edges, then the shared edge downwards.
        "BeginPath", "Fill FF0000FF", "M 100,100", "L 0,100", "L 0,0", "L 100,0", "L 100,100", "EndPath",
        // Blue: the outer edges walked back, then the shared edge upwards.
        "BeginPath", "Fill 0000FFFF", "M 100,100", "L 100,0", "L 200,0", "L 200,100", "L 100,100", "EndPath", "EndFill",
        "EndShape" };
    EXPECT_EQ(sink.calls, expected);
    EXPECT_EQ(sink.usedStyles, (std::vector<std::pair<size_t, size_t>> { { 2, 0 } }));
}

TEST(ExportShape, EdgesThatCannotEncloseAFillAreDropped)
{
    struct Case {
        const char* name;
        StyleChange style;
        Calls calls;
    };
    // With one fill on both sides an edge is no border of that fill and vanishes. A lone open edge
    // cannot bound an area, so its fill goes but its stroke stays.
    const Case cases[] = {
        { "the same fill on both sides", { .fill0 = 1, .fill1 = 1 }, { "BeginShape", "EndShape" } },
        { "an open edge with a fill and a line", { .fill1 = 1, .line = 1 },
            { "BeginShape", "Line 0000FFFF", "L 30,0", "Stroke", "EndShape" } },
        { "no style at all", {}, { "BeginShape", "EndShape" } },
    };
    for (const Case& c : cases) {
        // The builder defines one fill and one line for every case, so the outcome depends only on
        // the indexes the case selects.
        ShapeBuilder b(3, { { kRed }, { { 20, kBlue } } });
        b.Style(c.style).Edge(30, 0);
        EXPECT_EQ(Export(b).calls, c.calls) << c.name;
    }
}

TEST(ExportShape, OutlinesThatMeetThemselvesTurnAtTheMeetingPoint)
{
    // Fill 1 and line 1 from (0, 0) unless the case says otherwise. An outline that never
    // meets itself keeps its order; one through an earlier point is chained there anew.
    struct Case {
        const char* name;
        std::function<void(ShapeBuilder&)> draw;
        Calls calls;
    };
    const Case cases[] = {
        { "a figure eight through (100, 100) closes each loop before the other",
            [](ShapeBuilder& b) {
                // The path runs to (100, 100), around the lower right loop back to that point and
                // then home. The export closes the first loop through (0, 100) to (0, 0) and only
                // then moves to (100, 100) for the second, for the fill and the line alike.
                b.Style({ .fill1 = 1, .line = 1, .move = std::pair { 0, 0 } }).Edge(100, 0).Edge(0, 100).Edge(100, 0).Edge(0, 100);
                b.Edge(-100, 0).Edge(0, -100).Edge(-100, 0).Edge(0, -100);
            },
            { "BeginShape", "BeginFill", "BeginPath", "Fill FF0000FF", "L 100,0", "L 100,100", "L 0,100", "L 0,0", "M 100,100",
                "L 200,100", "L 200,200", "L 100,200", "L 100,100", "EndPath", "EndFill", "Line 0000FFFF", "L 100,0", "L 100,100",
                "L 0,100", "L 0,0", "M 100,100", "L 200,100", "L 200,200", "L 100,200", "L 100,100", "Stroke", "EndShape" } },
        { "a line back through its start turns into the second loop backwards",
            [](ShapeBuilder& b) {
                // The first loop returns to (0, 0) and the second was drawn over (-100, 0) and
                // then (-100, -100). The export leaves the start by the other end, so those two
                // points appear in reverse order, and no move is needed between the loops.
                b.Style({ .line = 1, .move = std::pair { 0, 0 } }).Edge(100, 0).Edge(0, 100).Edge(-100, -100);
                b.Edge(-100, 0).Edge(0, -100).Edge(100, 100);
            },
            { "BeginShape", "Line 0000FFFF", "L 100,0", "L 100,100", "L 0,0", "L -100,-100", "L -100,0", "L 0,0", "Stroke",
                "EndShape" } },
        { "a lasso ending on an inner point keeps its order",
            [](ShapeBuilder& b) {
                // The path passes its start again and ends at (100, 0), a point it has already
                // crossed. No later edge leaves from there, and the expected calls follow the
                // drawn order.
                b.Style({ .fill1 = 1, .line = 1, .move = std::pair { 0, 0 } }).Edge(100, 0).Edge(0, 100).Edge(-50, 0);
                b.Edge(-50, -100).Edge(100, 0);
            },
            { "BeginShape", "BeginFill", "BeginPath", "Fill FF0000FF", "L 100,0", "L 100,100", "L 50,100", "L 0,0", "L 100,0",
                "EndPath", "EndFill", "Line 0000FFFF", "L 100,0", "L 100,100", "L 50,100", "L 0,0", "L 100,0", "Stroke",
                "EndShape" } },
        { "an open outline and one after a move stay apart",
            [](ShapeBuilder& b) {
                // A curve gives its control point relative to the pen and its anchor relative to
                // the control point: from (100, 0) they are (150, 50) and (100, 100).
                b.Style({ .line = 1, .move = std::pair { 0, 0 } }).Edge(100, 0).Curve(50, 50, -50, 50).Edge(0, 30);
                // This style record only moves the pen. The line style stays in force, so both
                // outlines land in one stroke with a move between them.
                b.Style({ .move = std::pair { 500, 500 } }).Edge(10, 0).Edge(0, 10);
            },
            { "BeginShape", "Line 0000FFFF", "L 100,0", "C 150,50 100,100", "L 100,130", "M 500,500", "L 510,500", "L 510,510",
                "Stroke", "EndShape" } },
    };
    for (const Case& c : cases) {
        ShapeBuilder b(3, { { kRed }, { { 20, kBlue } } });
        c.draw(b);
        EXPECT_EQ(Export(b).calls, c.calls) << c.name;
    }
}

// Exports a second shape from within the first one's output.
class NestingSink final : public IShape {
public:
    RecordingSink outer;
    RecordingSink inner;
    // Not owned; the builder must live until the first BeginShape call, which takes the pointer
    // and clears it.
    ShapeBuilder* nested = nullptr;

    void BeginShape() override
    {
        outer.BeginShape();
        // The pointer is cleared before the nested export starts, so later layers of the outer
        // shape, which also call BeginShape, do not run it again.
        if (ShapeBuilder* b = std::exchange(nested, nullptr))
            inner = Export(*b);
    }
    void BeginFill() override { outer.BeginFill(); }
    void BeginPath() override { outer.BeginPath(); }
    void SetFillStyle(const FILLSTYLE& s) override { outer.SetFillStyle(s); }
    void SetLineStyle(const LINESTYLE2& s) override { outer.SetLineStyle(s); }
    void MoveTo(const Point& p) override { outer.MoveTo(p); }
    void CurveTo(const Point& c, const Point& a) override { outer.CurveTo(c, a); }
    void LineTo(const Point& p) override { outer.LineTo(p); }
    void EndPath() override { outer.EndPath(); }
    void EndFill() override { outer.EndFill(); }
    void EndShape() override { outer.EndShape(); }
    void Stroke() override { outer.Stroke(); }
};

TEST(ExportShape, ASinkMayExportAnotherShapeWhileItDraws)
{
    ShapeBuilder first(3, { { kRed }, {} });
    // Clearing all styles between the two squares makes a second layer, so the outer export still
    // has work to do after the nested one has finished.
    first.Style({ .fill1 = 1 }).Square(0, 0, 10);
    first.Style({ .fill0 = 0, .fill1 = 0, .line = 0 });
    first.Style({ .fill1 = 1 }).Square(20, 0, 10);
    ShapeBuilder second(3, { { kBlue }, {} });
    second.Style({ .fill0 = 1 }).Square(100, 100, 50);

    Bytes bytes = first.Shape();
    InputMemoryStream memory(bytes.data(), bytes.size());
    SWFStream stream(&memory, bytes.size());
    SHAPEWITHSTYLE shape(&stream, 3, static_cast<int>(bytes.size()));
    NestingSink sink;
    sink.nested = &second;
    // The nested export runs to its end inside this call, while the outer one is in the middle of
    // its output.
    ExportShape(&sink, shape, &stream);

    ShapeBuilder again(3, { { kRed }, {} });
    again.Style({ .fill1 = 1 }).Square(0, 0, 10);
    again.Style({ .fill0 = 0, .fill1 = 0, .line = 0 });
    again.Style({ .fill1 = 1 }).Square(20, 0, 10);
    // Both logs must equal those of the same shapes exported on their own. Working data shared
    // between the two exports without protection would show up as a difference here.
    EXPECT_EQ(sink.outer.calls, Export(again).calls);
    ShapeBuilder alone(3, { { kBlue }, {} });
    alone.Style({ .fill0 = 1 }).Square(100, 100, 50);
    EXPECT_EQ(sink.inner.calls, Export(alone).calls);
}

TEST(ExportShape, ZeroLengthEdgesAreNeverDrawn)
{
    ShapeBuilder b(3, { { kRed }, { { 20, kBlue } } });
    // The first curve has no extent at all. The second bends out to (63, 64) and comes back to
    // (60, 60), so its end points coincide and it is dropped too although its control point
    // differs.
    b.Style({ .fill1 = 1, .line = 1, .move = std::pair { 10, 10 } }).Edge(50, 0).Curve(0, 0, 0, 0).Edge(0, 50);
    b.Curve(3, 4, -3, -4).Edge(-50, 0).Edge(0, -50);
    RecordingSink sink = Export(b);
    // rfind with position 0 tests for a prefix only, so this means that no call is a curve.
    for (const std::string& call : sink.calls)
        EXPECT_NE(call.rfind("C ", 0), 0u) << call;
    // Once for the fill and once for the stroke: the real edges around the dropped curves must
    // survive in both.
    EXPECT_EQ(std::count(sink.calls.begin(), sink.calls.end(), "L 60,10"), 2);
}

TEST(ExportShape, AllStylesClearedStartsANewLayer)
{
    ShapeBuilder b(3, { { kRed }, {} });
    b.Style({ .fill1 = 1 }).Square(0, 0, 10);
    b.Style({ .fill0 = 0, .fill1 = 0, .line = 0 });
    // The second clearing has no edges before it, yet it also ends a layer, which gives the empty
    // middle entry below.
    b.Style({ .fill0 = 0, .fill1 = 0, .line = 0 });
    b.Style({ .fill1 = 1 }).Square(20, 0, 10);
    RecordingSink sink = Export(b);
    EXPECT_EQ(std::count(sink.calls.begin(), sink.calls.end(), "BeginShape"), 3);
    EXPECT_EQ(std::count(sink.calls.begin(), sink.calls.end(), "EndShape"), 3);
    EXPECT_EQ(sink.usedStyles, (std::vector<std::pair<size_t, size_t>> { { 1, 0 }, { 0, 0 }, { 1, 0 } }));
}

TEST(ExportShape, NewStylesAreAddressedAfterTheEarlierOnes)
{
    ShapeBuilder b(3, { { kRed }, {} });
    b.Style({ .fill1 = 1 }).Square(0, 0, 10);
    b.Style({ .newStyles = ShapeStyles { { 0x00FF00FF, kBlue }, {} } });
    // Indexes restart with the new list, so 2 means its second fill, blue. Counted over the joined
    // list of red, green and blue it is the third.
    b.Style({ .fill1 = 2 }).Square(20, 0, 10);
    RecordingSink sink = Export(b);
    EXPECT_NE(std::find(sink.calls.begin(), sink.calls.end(), "Fill FF0000FF"), sink.calls.end());
    EXPECT_NE(std::find(sink.calls.begin(), sink.calls.end(), "Fill 0000FFFF"), sink.calls.end());
    // Green would appear if index 2 were applied to the joined list without skipping the earlier
    // fill.
    EXPECT_EQ(std::find(sink.calls.begin(), sink.calls.end(), "Fill 00FF00FF"), sink.calls.end());
}

TEST(ExportShape, AStyleBeyondTheListDrawsNothing)
{
    ShapeBuilder b(3, { { kRed }, { { 20, kBlue } } });
    b.Style({ .fill1 = 1 }).Square(0, 0, 10);
    // Two new styles of each kind take two-bit indexes: 3 names a fourth style, which does not exist.
    b.Style({ .newStyles = ShapeStyles { { kRed, kRed }, { { 5, kRed }, { 5, kRed } } } });
    // One earlier style and two new ones make three, and index 3 counted after the earlier one
    // asks for a fourth. The lines are in the same position.
    b.Style({ .fill1 = 3, .line = 3 }).Square(30, 0, 10);
    RecordingSink sink = Export(b);
    // The only path is that of the first square, which shows that the missing style drops its own
    // edges and leaves earlier output alone.
    EXPECT_EQ(std::count(sink.calls.begin(), sink.calls.end(), "EndPath"), 1);
    EXPECT_EQ(std::count(sink.calls.begin(), sink.calls.end(), "Stroke"), 0);
}

TEST(ExportGlyph, UsesTheZeroedSolidStyle)
{
    ShapeBuilder glyph = ShapeBuilder::Glyph();
    glyph.Style({ .fill1 = 1 }).Square(0, -100, 100);
    RecordingSink sink;
    // Glyph data brings no style list, so fill index 1 refers to a solid style with all fields
    // zero, and the log shows colour 00000000. The outline is still walked as for any fill1.
    ExportGlyph(&sink, glyph.Shape());
    EXPECT_EQ(sink.calls, (Calls { "BeginShape", "BeginFill", "BeginPath", "Fill 00000000", "M 0,-100", "L 100,-100",
                              "L 100,0", "L 0,0", "L 0,-100", "EndPath", "EndFill", "EndShape" }));
}
