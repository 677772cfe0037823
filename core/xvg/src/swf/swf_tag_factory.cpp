/*
 * Turns the next tag header in a stream into a tag object paired with a window over its body. The
 * tag parses its own fields from that window in Read, and whatever it leaves there can be read
 * later through the returned TagStream. The window shares the parent's source, so the parent
 * stands wherever the window's reads stopped.
 */
#include <xvg/swf/bitmap_tags.h>
#include <xvg/swf/display_list_tags.h>
#include <xvg/swf/font_text_tags.h>
#include <xvg/swf/swf_stream.h>
#include <xvg/swf/swf_tag_factory.h>

namespace xvg::swf {

namespace {

// Related codes share one class, which can tell them apart by tag->code. An unlisted code gets a
// plain Tag, so the result is not null.
std::unique_ptr<Tag> MakeTag(Tagcode code)
{
    switch (code) {
    case 2: case 22: case 32: case 83:
        return std::make_unique<DEFINESHAPE>();
    case 4: case 26: case 70:
        return std::make_unique<PLACEOBJECT>();
    case 5: case 28:
        return std::make_unique<REMOVEOBJECT>();
    case 6:
        return std::make_unique<DEFINEBITS>();
    case 7: case 34:
        return std::make_unique<DEFINEBUTTON>();
    case 8:
        return std::make_unique<JPEGTABLES>();
    case 9:
        return std::make_unique<SETBACKGROUNDCOLOR>();
    case 10: case 48: case 75:
        return std::make_unique<DEFINEFONT>();
    case 11: case 33:
        return std::make_unique<DEFINETEXT>();
    case 20: case 36:
        return std::make_unique<DEFINEBITSLOSSLESS>();
    case 21: case 35: case 90:
        return std::make_unique<DEFINEBITSJPEG>();
    case 37:
        return std::make_unique<DEFINEEDITTEXT>();
    case 39:
        return std::make_unique<DEFINESPRITE>();
    case 56:
        return std::make_unique<EXPORTASSETS>();
    case 78:
        return std::make_unique<DEFINESCALINGGRID>();
    default:
        return std::make_unique<Tag>();
    }
}

} // namespace

TagStream SWFTagFactory::ParseTag(SWFStream* stream)
{
    uint16_t header = stream->ReadU16_();
    // The code is in the upper 10 bits and the length in the lower 6: 0x0243 is code 9 with length
    // 3.
    Tagcode code = static_cast<Tagcode>(header >> 6);
    uint32_t length = header & 63;
    bool longForm = length == 63;
    if (longForm)
        length = stream->ReadU32_();
    stream->Info("header", longForm ? 6 : 2);

    TagStream result;
    result.tag = MakeTag(code);
    // These fields must be set before Read is called, because a tag may need its code and its end
    // to parse the body.
    result.tag->code = code;
    result.tag->length = length;
    result.tag->position = static_cast<uint32_t>(stream->Tell());
    // Exact, so that a tag of length 0 gets an empty window rather than an unlimited one
    // that would read into the tags after it.
    result.stream = SWFStream::TagWindow(stream, length);
    result.stream->Info("tag", TagString(code));
    result.stream->Info("length", static_cast<int>(length));
    result.tag->Read(result.stream.get());
    return result;
}

} // namespace xvg::swf
