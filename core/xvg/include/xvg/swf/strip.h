#pragma once

#include <xvg/swf/tag.h>

#include <vector>

namespace xvg {
class IStreamReader;
class IStreamWriter;
} // namespace xvg

namespace xvg::swf {

enum StripResult : int { kStripNotSWF = -1, kStripReadFailed = -2, kStripWriteFailed = -4 };

// Copies a SWF from `in` (at its current position) to `out` as a zlib-compressed file,
// leaving out every tag whose code is listed, also inside sprites. When DOACTION is listed,
// the actions of buttons and the clip actions of placements go too. Returns the number of
// tags and action blocks left out, or a negative StripResult. With a null `out` nothing is
// written and the result is what would be left out. Input after the END tag is dropped.
int Strip(IStreamReader* in, IStreamWriter* out, const std::vector<Tagcode>& codes);

} // namespace xvg::swf
