#pragma once

#include <xvg/swf/tag.h>

#include <vector>

namespace xvg {
class IStreamReader;
class IStreamWriter;
} // namespace xvg

namespace xvg::swf {

// What a strip left out: whole tags, and the action blocks of buttons and placements.
struct StripCounts {
    int tags = 0;
    int actionBlocks = 0;
};

enum StripResult : int { kStripNotSWF = -1, kStripReadFailed = -2, kStripWriteFailed = -4 };

// Copies a SWF from `in` (at its current position) to `out` as a zlib-compressed file,
// leaving out every tag whose code is listed, also inside sprites. When DOACTION is listed,
// the actions of buttons and the clip actions of placements go too. A sprite nested deeper
// than the parser reads, or whose tags cannot be split, keeps no tags and counts as one tag
// left out. Returns the number of tags and action blocks left out (apart in `counts` when
// given), or a negative StripResult. With a null `out` nothing is written and the result is
// what would be left out. Input after the END tag is dropped.
int Strip(IStreamReader* in, IStreamWriter* out, const std::vector<Tagcode>& codes, StripCounts* counts = nullptr);

} // namespace xvg::swf
