#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace xvg::swf {

class SWFStream;

using Tagcode = uint16_t;

// The codes the library models or acts on by name.
enum TagCodes : Tagcode {
    kTagEnd = 0,
    kTagShowFrame = 1,
    kTagDefineShape = 2,
    kTagPlaceObject = 4,
    kTagRemoveObject = 5,
    kTagDefineBits = 6,
    kTagDefineButton = 7,
    kTagJPEGTables = 8,
    kTagSetBackgroundColor = 9,
    kTagDefineFont = 10,
    kTagDefineText = 11,
    kTagDoAction = 12,
    kTagDefineBitsLossless = 20,
    kTagDefineBitsJPEG2 = 21,
    kTagDefineShape2 = 22,
    kTagPlaceObject2 = 26,
    kTagRemoveObject2 = 28,
    kTagDefineShape3 = 32,
    kTagDefineText2 = 33,
    kTagDefineButton2 = 34,
    kTagDefineBitsJPEG3 = 35,
    kTagDefineBitsLossless2 = 36,
    kTagDefineEditText = 37,
    kTagDefineSprite = 39,
    kTagDefineFont2 = 48,
    kTagExportAssets = 56,
    kTagDoInitAction = 59,
    kTagPlaceObject3 = 70,
    kTagDefineFont3 = 75,
    kTagSymbolClass = 76,
    kTagDefineScalingGrid = 78,
    kTagDoABC = 82,
    kTagDefineShape4 = 83,
    kTagDefineBitsJPEG4 = 90,
};

// A tag as the file holds it: its code, its data length and where its data begin (the
// stream position right after its header). Subclasses read their fields in Read, which
// returns 0, or 1 when the object was made for a code it does not read.
class Tag {
public:
    Tag() = default;
    virtual ~Tag() = default;
    Tag(const Tag&) = default;
    Tag& operator=(const Tag&) = default;

    virtual int Read(SWFStream*) { return 0; }

    // Saturates rather than wrap, so a huge length never puts a tag's end before its start.
    uint32_t TagEndPosition() const
    {
        uint64_t end = uint64_t { position } + length;
        return end > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(end);
    }
    // Reads `size` bytes from the stream's current position; a size of 0 means the rest of
    // the tag counted from `from`. The result holds only the bytes the data really had: its
    // storage grows as they arrive, so a length claimed by the file allocates nothing ahead.
    std::vector<uint8_t> ReadData(SWFStream* stream, int from, int size) const;

    Tagcode code = 0;
    uint32_t length = 0;
    uint32_t position = 0;
};

// One parsed tag and its own stream, limited to the tag's bytes and reading through the
// parser's stream: its bytes must be consumed before the parser moves on.
struct TagStream final {
    std::unique_ptr<Tag> tag;
    std::unique_ptr<SWFStream> stream;

    // Skips whatever is left of the tag.
    void Flush();
};

// The tag's name for tracing; "?" for unassigned codes and codes above 93.
const char* TagString(unsigned short code);

} // namespace xvg::swf
