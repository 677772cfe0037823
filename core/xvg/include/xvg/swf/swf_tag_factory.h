#pragma once

#include <xvg/swf/tag.h>

namespace xvg::swf {

class SWFStream;

struct SWFTagFactory final {
    // Reads one tag header, makes the object for its code and lets it read its fields from a
    // child stream limited to the tag's bytes. The tag is never null.
    static TagStream ParseTag(SWFStream* stream);
};

} // namespace xvg::swf
