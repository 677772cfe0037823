#pragma once

#include "swf_writer.h"

#include <xvg/stream/input_memory_stream.h>
#include <xvg/swf/swf_parser.h>
#include <xvg/swf/swf_stream.h>

#include <memory>

namespace xvg::testing {

// Parses the first tag of a file built from `tags`; the parser lives as long as the fixture,
// so the tag's stream can still be read.
struct ParsedTag {
    explicit ParsedTag(const std::vector<SwfTag>& tags, const SwfOptions& options = {})
        : file(BuildSwf(tags, options))
        , memory(file.data(), file.size())
        , parser(&memory, nullptr)
        , tag(parser.ReadNextTag())
    {
    }
    explicit ParsedTag(const SwfTag& one) : ParsedTag(std::vector<SwfTag> { one, EndTag() }) {}

    template <typename T>
    T* As() { return dynamic_cast<T*>(tag.tag.get()); }
    swf::SWFStream* stream() { return tag.stream.get(); }

    Bytes file;
    InputMemoryStream memory;
    swf::SWFParser parser;
    swf::TagStream tag;
};

} // namespace xvg::testing
