#pragma once

#include <kevra/foundation/bounds.h>
#include <kevra/foundation/color.h>
#include <kevra/foundation/stream.h>
#include <kevra/renderer/fill_style.h>
#include <kevra/renderer/shape2d/shape2d.h>
#include <kevra/text/font_face_id.h>

#include <glm/mat3x3.hpp>
#include <glm/vec2.hpp>

#include <cstdint>
#include <vector>

// Byte forms of the vector-shape values that jobs carry: little-endian records, simply
// concatenated, written and read by the same build only. Nothing checks the stream: a
// short read leaves a field at the reader's starting value.
namespace kevra::render::jobs {

void WriteColor(Stream& stream, const Color& color);
Color ReadColor(Stream& stream);
void WriteMatrix3x3(Stream& stream, const glm::mat3& matrix);
glm::mat3 ReadMatrix3x3(Stream& stream);
void WriteGradient(Stream& stream, const Gradient& gradient);
Gradient ReadGradient(Stream& stream);
// Without its image model, which the receiver finds by the bitmap's id.
void WriteBitmapFillDef(Stream& stream, const BitmapFillDef& fill);
BitmapFillDef ReadBitmapFillDef(Stream& stream);
void WriteFillStyle(Stream& stream, const FillStyle& fill);
FillStyle ReadFillStyle(Stream& stream);
void WriteDashedLineStyleParams(Stream& stream, const DashedLineStyleParams& params);
DashedLineStyleParams ReadDashedLineStyleParams(Stream& stream);
void WriteLineStyle(Stream& stream, const LineStyle& style);
LineStyle ReadLineStyle(Stream& stream);
// Points travel as floats.
void WriteShape(Stream& stream, const Shape2D& shape);
Shape2D ReadShape(Stream& stream);
void WriteFontFaceId(Stream& stream, const FontFaceId& face);
FontFaceId ReadFontFaceId(Stream& stream);
void WriteVec2(Stream& stream, const glm::vec2& point);
glm::vec2 ReadVec2(Stream& stream);
void WriteBounds2D(Stream& stream, const TBounds2D<float>& bounds);
TBounds2D<float> ReadBounds2D(Stream& stream);

// A counted array: an int32 count, then the elements. A count of zero or less reads none.
std::vector<PathCommandType> ReadCommandVector(Stream& stream);
std::vector<uint8_t> ReadByteVector(Stream& stream);
std::vector<glm::dvec2> ReadPointVector(Stream& stream);

} // namespace kevra::render::jobs
