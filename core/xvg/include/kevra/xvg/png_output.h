#pragma once

namespace xvg {
class IStreamReader;
}
namespace xvg::swf {
class LosslessBitmapStream;
}
namespace kevra {
class Path;
}

namespace kevra::xvg {

// Writes a lossless bitmap's pixels as a PNG, one row at a time, so the bitmap never exists
// whole in memory. Rows the stream could not deliver are written transparent black; the
// stream's status tells the caller. False only when the file could not be written.
bool SavePNGBitmapStream(::xvg::swf::LosslessBitmapStream& stream, const Path& png, int width, int height, bool alpha);

// Joins a JPEG written earlier with its separate alpha plane (one inflated byte per pixel,
// row by row) into an RGBA PNG.
bool SavePNGFromJpegWithAlpha(const Path& jpeg, const Path& png, ::xvg::IStreamReader* alpha);

} // namespace kevra::xvg
