#pragma once

#include <xvg/swf/tag.h>

#include <vector>

namespace kevra {
class Path;
}

namespace kevra::swf {

// DOACTION, DOINITACTION, SYMBOLCLASS and DOABC.
extern const std::vector<::xvg::swf::Tagcode> kScriptTagcodes;

// Rewrites the file in place without the listed tags, through a temporary file beside it that
// replaces it only after a complete writing pass. Returns the count removed when the file was
// rewritten; 0 when it could not be opened, needed no change, or no temporary file could be
// made; a negative strip error when it could not be parsed or written, or could not be replaced.
// A file that needed stripping and could not be stripped is removed, so that none of its
// scripts reaches the player.
int StripTags(const Path& file, const std::vector<::xvg::swf::Tagcode>& codes);

} // namespace kevra::swf
