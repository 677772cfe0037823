#pragma once

#include <kevra/viewer/common/mipmap_service_protocol.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kevra::common_viewer {

// Package names to URLs, in answer order, each name once.
using UrlMapping = std::vector<std::pair<std::string, std::string>>;

// The service writes each image's description compactly: integers, names without escapes. Read
// in that form straight into the record, a description costs no JSON tree of its own (which took
// more time than the whole answer's tree). Any other text, valid or not, is declined (false, the
// record untouched) and left to the general reader, which is also the one that says what is
// wrong: so this accepts only what that reader reads to the same record, and logs nothing.
bool ScanMipmapDescription(std::string_view text, const UrlMapping& mapping, PackagedMipmapData& out);

} // namespace kevra::common_viewer
