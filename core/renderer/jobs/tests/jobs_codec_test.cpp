/*
 * Sends each kind of value through its writer and reader and compares the outcome, mostly by way
 * of RoundTrip. Several tests also pin the exact byte count, which catches a field added, dropped
 * or resized on both sides at once, something a plain comparison could miss. The remaining checks
 * cover short streams, an excessive count and the loss of precision in points.
 */
#include "log_capture.h"

#include <kevra/foundation/memory_stream.h>
#include <kevra/foundation/size_calculator_stream.h>
#include <kevra/renderer/jobs/jobs_codec.h>

#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <vector>

using namespace kevra;
using namespace kevra::render;
using namespace kevra::render::jobs;

namespace {

// A path's commands and points as values gtest compares and prints.
template <typename T>
std::vector<T> Vec(std::span<const T> items)
{
    // The iterators do not convert to T, so the braces select the range constructor and not a list
    // of two elements.
    return { items.begin(), items.end() };
}
// Writes with `write`, checks the size against the size-calculating stream, and reads back with `read`.
template <typename Write, typename Read>
auto RoundTrip(Write write, Read read, int64_t* size = nullptr)
{
    // Running the writer twice also shows that writing leaves the value unchanged in size. The
    // callable must therefore be repeatable.
    SizeCalculatorStream counter;
    write(counter);
    MemoryStream out(1024, 1024);
    write(out);
    EXPECT_EQ(out.Length(), counter.Length()) << "both passes write the same bytes";
    if (size)
        *size = out.Length();
    // Writing leaves the position at the end, so without this the reader would find nothing.
    out.Seek(0, SEEK_SET);
    return read(out);
}

// Rewinds before reading and leaves the position behind the last float, so a caller that reads
// again must seek first.
std::vector<float> Floats(Stream& stream, int count)
{
    stream.Seek(0, SEEK_SET);
    std::vector<float> out(static_cast<std::size_t>(count));
    for (float& f : out)
        stream.ReadFloat(f);
    return out;
}

void ExpectSameShape(const Shape2D& a, const Shape2D& b)
{
    EXPECT_EQ(a.GetFillStyles(), b.GetFillStyles());
    EXPECT_EQ(a.GetLineStyles(), b.GetLineStyles());
    // An assertion, since the loop indexes both lists with one counter. It returns from this
    // helper only, not from the calling test.
    ASSERT_EQ(a.GetPaths().size(), b.GetPaths().size());
    for (std::size_t i = 0; i < a.GetPaths().size(); ++i) {
        const Path2D& p = a.GetPaths()[i];
        const Path2D& q = b.GetPaths()[i];
        EXPECT_EQ(Vec(p.GetCommands()), Vec(q.GetCommands())) << i;
        EXPECT_EQ(Vec(p.GetPoints()), Vec(q.GetPoints())) << i;
        EXPECT_EQ(p.GetFillStyleIndex(), q.GetFillStyleIndex()) << i;
        EXPECT_EQ(p.GetLineStyleIndex(), q.GetLineStyleIndex()) << i;
        EXPECT_EQ(p.GetWinding(), q.GetWinding()) << i;
        EXPECT_EQ(p.IsClosed(), q.IsClosed()) << i;
    }
}
} // namespace

TEST(JobsCodec, ColoursPutAlphaFirstAndGradientsCarryTheirStops)
{
    MemoryStream out(64, 64);
    WriteColor(out, Color { 1, 0, 0, 0.5f });
    // Red 1 and alpha 0.5 differ, so the expected order 0.5, 1, 0, 0 proves that alpha leads.
    EXPECT_EQ(Floats(out, 4), (std::vector<float> { 0.5f, 1, 0, 0 }));
    out.Seek(0, SEEK_SET);
    EXPECT_EQ(ReadColor(out), (Color { 1, 0, 0, 0.5f }));

    Gradient empty;
    int64_t size = 0;
    Gradient back = RoundTrip([&](Stream& s) { WriteGradient(s, empty); }, [](Stream& s) { return ReadGradient(s); }, &size);
    // Seven 4-byte fields, the stop count and a 36-byte matrix: 28 + 4 + 36.
    EXPECT_EQ(size, 68);
    EXPECT_EQ(back, empty);

    // GetIf returns a pointer into a temporary fill; indexing it with 0 copies the gradient out
    // before that temporary is destroyed.
    Gradient three = CreateLinearGradient(0, 0, 1, 1, { { { 1, 0, 0, 1 }, 0 }, { { 0, 1, 0, 1 }, 0.5f }, { { 0, 0, 1, 1 }, 1 } },
        kSpreadReflect, kUnitPoint)
                         .GetIf<Gradient>()[0];
    // A single cell off the diagonal makes the matrix asymmetric, so swapping rows and columns on
    // one side would show.
    three.matrix[2][0] = 7;
    back = RoundTrip([&](Stream& s) { WriteGradient(s, three); }, [](Stream& s) { return ReadGradient(s); }, &size);
    // The 68 bytes from above plus three stops of 20.
    EXPECT_EQ(size, 128);
    EXPECT_EQ(back, three);
}

TEST(JobsCodec, FillsAndLineStylesRoundTrip)
{
    glm::mat3 transform(2.0f);
    // Replaces the third column, giving a scale of 2 with a translation of (3, 4).
    transform[2] = glm::vec3(3, 4, 1);
    int marker = 0;
    // The address of a local gives the fill a non-null image, so the null check below shows that
    // the pointer was not carried over.
    FillStyle bitmap = CreateBitmapFill(42, reinterpret_cast<ImageModel*>(&marker), kFillClamp, transform);
    int64_t size = 0;
    FillStyle back = RoundTrip([&](Stream& s) { WriteFillStyle(s, bitmap); }, [](Stream& s) { return ReadFillStyle(s); }, &size);
    EXPECT_EQ(size, 4 + 44);
    ASSERT_TRUE(back.Is<BitmapFillDef>());
    EXPECT_EQ(back.GetIf<BitmapFillDef>()->character_id, 42);
    EXPECT_EQ(back.GetIf<BitmapFillDef>()->wrap, kFillClamp);
    // Compared with the matrix the fill holds, not with transform, so the check concerns the codec
    // alone.
    EXPECT_EQ(back.GetIf<BitmapFillDef>()->matrix, bitmap.GetIf<BitmapFillDef>()->matrix);
    EXPECT_EQ(back.GetIf<BitmapFillDef>()->image, nullptr) << "the image model stays behind";

    // Has to exist before the round trip, because the style's empty fill logs its warning while
    // being written and read.
    LogCapture log;
    LineStyle style;
    style.width = 2.5f;
    style.non_scaling = true;
    style.miter_limit = 4;
    style.start_cap = kCapSquare;
    style.end_cap = kCapButt;
    style.join = kJoinMiter;
    style.dash = DashedLineStyleParams { 3, 0.25f, 2 };
    LineStyle readBack = RoundTrip([&](Stream& s) { WriteLineStyle(s, style); }, [](Stream& s) { return ReadLineStyle(s); }, &size);
    // 4 bytes for the empty fill's index, then 4 + 1 + 4 + 12 for the style's own fields and 12
    // for the dash.
    EXPECT_EQ(size, 4 + 33);
    EXPECT_EQ(readBack, style);
    EXPECT_TRUE(readBack.fill.IsEmpty());
    EXPECT_EQ(log.LevelOf("Empty fill style!"), static_cast<int>(LOG_WARN));

    // A short stream leaves the starting values.
    MemoryStream nothing(reinterpret_cast<const unsigned char*>(""), 0);
    // The initialiser lists pattern index, offset and scale, while the stream holds offset, scale
    // and index.
    EXPECT_EQ(ReadDashedLineStyleParams(nothing), (DashedLineStyleParams { -1, 0, 1 }));
    EXPECT_EQ(ReadMatrix3x3(nothing), glm::mat3(1.0f));
}

TEST(JobsCodec, ShapesComeBackWithSinglePrecisionPoints)
{
    Shape2D fresh;
    int64_t size = 0;
    Shape2D back = RoundTrip([&](Stream& s) { WriteShape(s, fresh); }, [](Stream& s) { return ReadShape(s); }, &size);
    // The three counts take only 12 bytes, so the other 50 are content that a newly made shape
    // already has.
    EXPECT_EQ(size, 62);
    ExpectSameShape(back, fresh);

    Shape2D shape;
    shape.BeginPath(FillStyle(Color { 0, 0, 1, 1 }));
    shape.SetWinding(kWindingNonZero);
    shape.SetLineStyle(FillStyle(Color { 1, 0, 0, 1 }), 2, kCapRound, kJoinRound, 3);
    // Neither 0.1 nor 0.2 is exact in binary, so float and double hold different values; whole
    // numbers such as those in the curve below would hide the narrowing.
    shape.MoveTo(0.1, 0.2);
    shape.CubicCurveTo(1, 2, 3, 4, 5, 6);
    shape.ArcTo(0, 0, 45);
    shape.EndPath();
    shape.DrawLine(10, 10, 20, 20);
    back = RoundTrip([&](Stream& s) { WriteShape(s, shape); }, [](Stream& s) { return ReadShape(s); });
    // ExpectSameShape would fail here, as it compares points exactly, so the parts are checked one
    // by one.
    ASSERT_EQ(back.GetPaths().size(), shape.GetPaths().size());
    EXPECT_EQ(back.GetPaths()[0].GetPoints()[0], glm::dvec2(0.1f, 0.2f));
    // Guards the check above: it would prove nothing if both precisions gave the same value.
    EXPECT_NE(back.GetPaths()[0].GetPoints()[0], glm::dvec2(0.1, 0.2));
    EXPECT_EQ(back.GetFillStyles(), shape.GetFillStyles());
    EXPECT_EQ(back.GetLineStyles(), shape.GetLineStyles());
    EXPECT_EQ(back.GetPaths()[0].GetWinding(), kWindingNonZero);
    EXPECT_TRUE(back.GetPaths()[0].IsClosed());
    EXPECT_EQ(Vec(back.GetPaths()[1].GetCommands()), Vec(shape.GetPaths()[1].GetCommands()));
}

TEST(JobsCodec, FacesPointsAndBounds)
{
    FontFaceId face("Serif Sans", 3);
    FontFaceId faceBack = RoundTrip([&](Stream& s) { WriteFontFaceId(s, face); }, [](Stream& s) { return ReadFontFaceId(s); });
    EXPECT_EQ(faceBack.GetFamily(), "Serif Sans");
    EXPECT_EQ(faceBack.GetFlags(), 3);

    // Minimums above maximums would be changed by a constructor or reader that sorted the corners.
    TBounds2D<float> inverted(glm::vec2(5, 6), glm::vec2(1, 2));
    int64_t size = 0;
    TBounds2D<float> bounds = RoundTrip([&](Stream& s) { WriteBounds2D(s, inverted); }, [](Stream& s) { return ReadBounds2D(s); }, &size);
    EXPECT_EQ(size, 16);
    EXPECT_EQ(bounds, inverted) << "no reordering";

    // A forged count larger than the stream reads only what is there.
    MemoryStream forged(64, 64);
    // The count claims 8000000000 bytes, but only the two floats follow it. The 8 bytes left allow
    // one point; the limit comes from the 12 bytes written, not from the 64 reserved.
    forged.WriteInt(1000000000);
    forged.WriteFloat(1);
    forged.WriteFloat(2);
    forged.Seek(0, SEEK_SET);
    EXPECT_EQ(ReadPointVector(forged), (std::vector<glm::dvec2> { { 1, 2 } }));
}
