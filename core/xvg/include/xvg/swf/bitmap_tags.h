#pragma once

#include <xvg/swf/tag.h>

#include <cstdint>
#include <vector>

namespace xvg::swf {

// The bitmap tags read only their header in Read; their image bytes stay in the tag's stream
// and are fetched with the tag's own operations right after Read, before the parser moves on.

class DEFINEBITS final : public Tag {
public:
    int Read(SWFStream* stream) override;
    // A whole JPEG file: the shared tables joined with this tag's cleaned bytes.
    std::vector<uint8_t> ReadJpegData(SWFStream* stream, const std::vector<uint8_t>& tables) const;

    uint16_t id = 0;
    uint32_t data_position = 0;
};

class JPEGTABLES final : public Tag {
public:
    int Read(SWFStream* stream) override;
    std::vector<uint8_t> ReadJpegTable(SWFStream* stream) const;

    uint32_t data_position = 0;
};

class DEFINEBITSLOSSLESS final : public Tag {
public:
    int Read(SWFStream* stream) override;
    // The zlib-compressed pixel data (and colour table for format 3).
    std::vector<uint8_t> ReadBitmap(SWFStream* stream) const;

    uint8_t version = 1;
    uint16_t id = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t format = 0;
    uint8_t max_col_index = 0;
    uint32_t data_position = 0;
    bool has_alpha = false;
};

class DEFINEBITSJPEG final : public Tag {
public:
    int Read(SWFStream* stream) override;

    bool HasAlpha() const;
    std::vector<uint8_t> ReadBitmap(SWFStream* stream) const;
    // The zlib-compressed alpha plane; call right after ReadBitmap.
    std::vector<uint8_t> ReadAlpha(SWFStream* stream) const;
    uint8_t ReadFormat(SWFStream* stream);

    uint16_t id = 0;
    uint32_t alpha_data_offset = 0;
    uint16_t deblock_param = 0;
    uint32_t data_position = 0;
    uint8_t version = 2;
    uint8_t format = 0;
    std::vector<uint8_t> first_bytes;
};

} // namespace xvg::swf
