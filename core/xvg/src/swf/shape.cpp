#include <xvg/swf/shape.h>
#include <xvg/swf/swf_stream.h>

namespace xvg::swf {

SHAPE::SHAPE(int shapeVersion, int endPosition)
    : version(shapeVersion)
    , end(endPosition)
{
}

SHAPE::SHAPE(SWFStream* stream, int shapeVersion, int endPosition)
    : version(shapeVersion)
    , end(endPosition)
{
    fill_bits = static_cast<uint8_t>(stream->ReadU(4, "fill_bits"));
    line_bits = static_cast<uint8_t>(stream->ReadU(4, "line_bits"));
}

SHAPEWITHSTYLE::SHAPEWITHSTYLE(SWFStream* stream, int shapeVersion, int endPosition)
    : SHAPE(shapeVersion, endPosition)
    , fill_styles(stream, shapeVersion)
    , line_styles(stream, shapeVersion)
{
    fill_bits = static_cast<uint8_t>(stream->ReadU(4, "fill_bits"));
    line_bits = static_cast<uint8_t>(stream->ReadU(4, "line_bits"));
}

std::unique_ptr<SHAPE::RECORD> SHAPE::ReadNextRecord(SWFStream* stream)
{
    if (finished)
        return nullptr;
    if (static_cast<uint32_t>(stream->Tell()) >= static_cast<uint32_t>(end))
        return nullptr;
    StreamSection section(stream, "SHAPERECORD");
    if (!stream->ReadU1("edge_flag")) {
        uint32_t flags = stream->ReadU(5, "flags");
        if (flags == 0) {
            finished = true;
            stream->Info("type", "END");
            return std::make_unique<END_RECORD>();
        }
        stream->Info("type", "STYLE");
        auto record = std::make_unique<STYLE_RECORD>();
        record->state_new_styles = flags & 0x10;
        record->state_line_style = flags & 0x08;
        record->state_fill_style1 = flags & 0x04;
        record->state_fill_style0 = flags & 0x02;
        record->state_move_to = flags & 0x01;
        if (record->state_move_to) {
            int bits = static_cast<int>(stream->ReadU(5, "bits"));
            record->move_x = stream->ReadS(bits, "move_x");
            record->move_y = stream->ReadS(bits, "move_y");
        }
        if (record->state_fill_style0)
            record->fillstyle0 = stream->ReadU(fill_bits, "fillstyle0");
        if (record->state_fill_style1)
            record->fillstyle1 = stream->ReadU(fill_bits, "fillstyle1");
        if (record->state_line_style)
            record->linestyle = stream->ReadU(line_bits, "linestyle");
        if (record->state_new_styles) {
            stream->Align();
            record->fill_styles = FILLSTYLEARRAY(stream, version).styles;
            record->line_styles = LINESTYLEARRAY(stream, version).styles;
            fill_bits = static_cast<uint8_t>(stream->ReadU(4, "fill_bits"));
            line_bits = static_cast<uint8_t>(stream->ReadU(4, "line_bits"));
        }
        return record;
    }
    if (stream->ReadU1("straight_flag")) {
        stream->Info("type", "STRAIGHT_EDGE");
        auto record = std::make_unique<STRAIGHT_EDGE_RECORD>();
        int bits = static_cast<int>(stream->ReadU(4, "bits - 2")) + 2;
        if (stream->ReadU1("general_flag")) {
            record->delta_x = stream->ReadS(bits, "x");
            record->delta_y = stream->ReadS(bits, "y");
        } else if (stream->ReadU1("vertical_flag")) {
            record->delta_y = stream->ReadS(bits, "y");
        } else {
            record->delta_x = stream->ReadS(bits, "x");
        }
        return record;
    }
    stream->Info("type", "CURVED_EDGE");
    auto record = std::make_unique<CURVED_EDGE_RECORD>();
    int bits = static_cast<int>(stream->ReadU(4, "bits - 2")) + 2;
    record->control_delta_x = stream->ReadS(bits, "cp_x");
    record->control_delta_y = stream->ReadS(bits, "cp_y");
    record->anchor_delta_x = stream->ReadS(bits, "x");
    record->anchor_delta_y = stream->ReadS(bits, "y");
    return record;
}

std::vector<std::unique_ptr<SHAPE::RECORD>> SHAPE::ReadRecords(SWFStream* stream)
{
    std::vector<std::unique_ptr<RECORD>> records;
    while (auto record = ReadNextRecord(stream)) {
        bool isEnd = record->type == END;
        records.push_back(std::move(record));
        if (isEnd)
            break;
    }
    return records;
}

} // namespace xvg::swf
